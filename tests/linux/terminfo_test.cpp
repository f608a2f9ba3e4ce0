// tests/linux/terminfo_test.cpp: the backend's own reading of the terminfo database against
// the terminfo library's, over every description the system has: the same entries found, the
// same value of every capability the backend asks for and of every extended one, and the same
// verdict on cursor addressing as the library's expansion gives. And hostile databases and
// forms: FIFOs, devices, files beyond the format's size, widths of two thousand million.
#include "platform/linux/host.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

// Last: <curses.h> and <term.h> define macros for many plain names. A cross build has no
// terminfo library of its target architecture (DORV_TERMINFO_LIBRARY 0): the comparisons with
// it are skipped there, the backend's own cases run.
#if DORV_TERMINFO_LIBRARY
#include <curses.h>
#include <term.h>
#endif

namespace {

std::string Shown(const char *value) {
    return value == nullptr ? "(none)" : "\"" + std::string(value) + "\"";
}

#if DORV_TERMINFO_LIBRARY
// Every description's name in the system's database (each directory under its first
// character or that character's code).
std::vector<std::string> Database_Names() {
    std::set<std::string> names;
    for (const char *top : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
        DIR *letters = opendir(top);
        if (letters == nullptr) continue;
        while (dirent *letter = readdir(letters)) {
            if (letter->d_name[0] == '.') continue;
            std::string folder = std::string(top) + "/" + letter->d_name;
            DIR *entries = opendir(folder.c_str());
            if (entries == nullptr) continue;
            while (dirent *entry = readdir(entries))
                if (entry->d_name[0] != '.') names.insert(entry->d_name);
            closedir(entries);
        }
        closedir(letters);
    }
    return {names.begin(), names.end()};
}

const char *const Flags[] = {"bce"};
const char *const Numbers[] = {"cols", "it", "lines", "colors"};
const char *const Strings[] = {
    "cup",  "cr",    "cud1",  "cub1", "cuf",   "cub",   "cud",   "cuu",   "ht",    "el",
    "hpa",  "vpa",   "ech",   "rep",  "kmous", "kcuu1", "kcud1", "kcuf1", "kcub1", "khome",
    "kend", "kich1", "kdch1", "kpp",  "knp",   "kcbt",  "kf1",   "kf2",   "kf3",   "kf4",
    "kf5",  "kf6",   "kf7",   "kf8",  "kf9",   "kf10",  "kf11",  "kf12",  "smkx",  "rmkx"};

// Loads the description with the library, the one loaded before freed.
bool Library_Setup(const char *name) {
    if (cur_term != nullptr) del_curterm(cur_term);
    int error = 0;
    return setupterm(name, -1, &error) == OK;
}

// The library's value of a string capability, nullptr for none.
const char *Library_String(const char *name) {
    const char *value = tigetstr(const_cast<char *>(name));
    return value == reinterpret_cast<const char *>(-1) ? nullptr : value;
}

class TerminfoDatabase : public ::testing::Test {
  protected:
    void SetUp() override {
        use_env(FALSE); // the library's cols and lines as the description has them
        Names = Database_Names();
        ASSERT_GE(Names.size(), 6u) << "the system's terminfo database is missing";
    }
    std::vector<std::string> Names;
};

TEST_F(TerminfoDatabase, EveryDescriptionReadsAsTheLibraryReadsIt) {
    int compared = 0;
    for (const std::string &name : Names) {
        bool library = Library_Setup(name.c_str());
        bool own = Terminfo_Setup(name.c_str());
        ASSERT_EQ(own, library) << name;
        if (!library) continue;
        ++compared;
        for (const char *flag : Flags)
            EXPECT_EQ(Terminfo_Flag(flag), tigetflag(const_cast<char *>(flag)) > 0)
                << name << " " << flag;
        for (const char *number : Numbers) {
            int value = tigetnum(const_cast<char *>(number));
            EXPECT_EQ(Terminfo_Number(number), value >= 0 ? value : -1) << name << " " << number;
        }
        for (const char *string : Strings)
            EXPECT_EQ(Shown(Terminfo_String(string)), Shown(Library_String(string)))
                << name << " " << string;
        // The extended capabilities, each by the name the description gives it.
        const TERMTYPE &type = cur_term->type;
        int extended = type.ext_Booleans + type.ext_Numbers + type.ext_Strings;
        for (int i = 0; i < extended; ++i) {
            const char *ext = type.ext_Names[i];
            if (i < type.ext_Booleans) {
                EXPECT_EQ(Terminfo_Flag(ext), tigetflag(const_cast<char *>(ext)) > 0)
                    << name << " " << ext;
            } else if (i < type.ext_Booleans + type.ext_Numbers) {
                int value = tigetnum(const_cast<char *>(ext));
                EXPECT_EQ(Terminfo_Number(ext), value >= 0 ? value : -1) << name << " " << ext;
            } else {
                EXPECT_EQ(Shown(Terminfo_String(ext)), Shown(Library_String(ext)))
                    << name << " " << ext;
            }
        }
        if (HasFailure()) return; // one description's differences are enough to read
    }
    EXPECT_GT(compared, 0);
}

// The textual check of cursor addressing gives, on every description, the verdict of the
// library's expansion: cup at row 5, column 10 (4 and 9 from 0), its padding aside, is the
// ANSI CUP or HVP, in 7-bit or 8-bit CSI.
TEST_F(TerminfoDatabase, CursorAddressingIsJudgedAsTheLibraryExpandsIt) {
    static const char *const AnsiForms[] = {"\x1b[5;10H", "\x1b[5;10f",
                                            "\x9b"
                                            "5;10H",
                                            "\x9b"
                                            "5;10f"};
    int compared = 0;
    int accepted = 0;
    for (const std::string &name : Names) {
        if (!Library_Setup(name.c_str())) continue;
        const char *form = Library_String("cup");
        bool ansi = false;
        if (form != nullptr) {
            const char *library = tiparm(form, 4, 9, 0, 0, 0, 0, 0, 0, 0);
            std::string sent = Terminfo_Without_Padding(library);
            for (const char *ansi_form : AnsiForms)
                if (sent == ansi_form) ansi = true;
        }
        EXPECT_EQ(Terminfo_Ansi_Cursor_Address(form), ansi) << name << " " << Shown(form);
        ++compared;
        if (ansi) ++accepted;
    }
    EXPECT_GT(accepted, 0);
    EXPECT_GT(compared, accepted);
}

#else
TEST(TerminfoDatabase, ComparedWithTheLibrary) {
    GTEST_SKIP() << "no terminfo library of this architecture to compare with (a cross build)";
}
#endif

TEST(Terminfo, NamesThatLeadOutOfTheDatabaseAreRefused) {
    for (const char *name :
         {"", ".", "..", "../x/xterm", "x/../../xterm", "/usr/share/terminfo/x/xterm"})
        EXPECT_FALSE(Terminfo_Setup(name)) << name;
    EXPECT_FALSE(Terminfo_Setup(nullptr));
    EXPECT_TRUE(Terminfo_Setup("xterm"));
}

// Where the description is looked for: $TERMINFO first, under the name's first character (or
// its code in hex, where the file system ignores case); a file that is no description is
// passed over.
TEST(Terminfo, TheEnvironmentsDatabaseComesFirst) {
    char folder[] = "/tmp/terminfo-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    ASSERT_TRUE(Terminfo_Setup("xterm"));
    const char *cup = Terminfo_String("cup");
    ASSERT_NE(cup, nullptr);
    std::string xterm_cup = cup;
    // A description of its own: the vt52's under other names.
    std::string source;
    for (const char *top : {"/usr/share/terminfo", "/lib/terminfo", "/etc/terminfo"})
        if (source.empty() && access((std::string(top) + "/v/vt52").c_str(), R_OK) == 0)
            source = std::string(top) + "/v/vt52";
    ASSERT_FALSE(source.empty());
    std::string copy = "mkdir -p " + std::string(folder) + "/m " + folder + "/68 " + folder +
                       "/x && cp " + source + " " + folder + "/m/mine && cp " + source + " " +
                       folder + "/68/hexed && printf 'not a description' >" + folder + "/x/xterm";
    ASSERT_EQ(std::system(copy.c_str()), 0);
    const char *saved = std::getenv("TERMINFO");
    std::string saved_value = saved != nullptr ? saved : "";
    setenv("TERMINFO", folder, 1);
    EXPECT_TRUE(Terminfo_Setup("mine"));
    EXPECT_FALSE(Terminfo_Ansi_Cursor_Address(Terminfo_String("cup")));
#if defined(__APPLE__) || defined(__CYGWIN__)
    EXPECT_TRUE(Terminfo_Setup("hexed")); // where the library files names by their code
#else
    EXPECT_FALSE(Terminfo_Setup("hexed"));
#endif
    EXPECT_TRUE(Terminfo_Setup("xterm")); // the broken one passed over for the system's
    EXPECT_EQ(Shown(Terminfo_String("cup")), Shown(xterm_cup.c_str()));
    EXPECT_FALSE(Terminfo_Setup("none-such-terminal"));
    EXPECT_EQ(Terminfo_String("cup"), nullptr);
    EXPECT_EQ(Terminfo_Number("cols"), -1);
    if (saved != nullptr) {
        setenv("TERMINFO", saved_value.c_str(), 1);
    } else {
        unsetenv("TERMINFO");
    }
    std::system(("rm -rf " + std::string(folder)).c_str());
}

// A case that would hang (an open that waits for ever, gigabytes of padding) ends the test
// binary when the guard's time is up, instead of holding up the suite.
constexpr unsigned HangGuardSeconds = 10;

// A compiled description of the given format (the legacy or the 32-bit magic) named name, with
// an ANSI cup and, to make it as long as wanted, a padding capability (cbt) of padding bytes.
std::string Compiled_Entry(int magic, const std::string &name, size_t padding) {
    const std::string names = name + "|a test terminal";
    const std::string cup = "\x1b[%i%p1%d;%p2%dH";
    constexpr int CupIndex = 10;
    constexpr int StringCount = CupIndex + 1;
    std::string table = cup + '\0' + std::string(padding, 'x') + '\0';
    std::string entry;
    auto put_short = [&](int value) {
        entry += static_cast<char>(value & 0xFF);
        entry += static_cast<char>((value >> 8) & 0xFF);
    };
    for (int value : {magic, static_cast<int>(names.size() + 1), 0, 0, StringCount,
                      static_cast<int>(table.size())})
        put_short(value);
    entry += names + '\0';
    if (entry.size() % 2 != 0) entry += '\0';    // no flags; the numbers (none) on an even boundary
    put_short(static_cast<int>(cup.size() + 1)); // cbt, the padding
    for (int i = 1; i < CupIndex; ++i) put_short(-1);
    put_short(0); // cup
    return entry + table;
}

void Write_File(const std::string &path, const std::string &bytes) {
    FILE *file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size()) << path;
    std::fclose(file);
}

// $TERMINFO set to a folder of the test's own while it lives.
struct Own_Database {
    std::string Folder;
    std::string Saved;
    bool Had_Saved = false;
};

void Open_Database(Own_Database &database) {
    char folder[] = "/tmp/terminfo-hostile-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    database.Folder = folder;
    ASSERT_EQ(mkdir((database.Folder + "/h").c_str(), 0700), 0);
    const char *saved = std::getenv("TERMINFO");
    database.Had_Saved = saved != nullptr;
    if (saved != nullptr) database.Saved = saved;
    setenv("TERMINFO", folder, 1);
}

void Close_Database(Own_Database &database) {
    if (database.Had_Saved) {
        setenv("TERMINFO", database.Saved.c_str(), 1);
    } else {
        unsetenv("TERMINFO");
    }
    std::system(("rm -rf " + database.Folder).c_str());
}

// Only a regular file of at most 32768 bytes is a description: a FIFO (whose open would wait
// for a writer) and a link to one, a link to a terminal (whose read would wait for a line) and
// a longer file are passed over, as the library passes them over; links to a description are
// followed, and either format may pass the legacy format's 4096 bytes, as the library reads
// them.
TEST(Terminfo, OnlyRegularFilesWithinTheFormatsSizeAreRead) {
    alarm(HangGuardSeconds);
    Own_Database database;
    Open_Database(database);
    const std::string folder = database.Folder + "/h/";
    constexpr int Legacy = 0432;
    constexpr int Wide = 01036;
    Write_File(folder + "h-legacy", Compiled_Entry(Legacy, "h-legacy", 3000));
    Write_File(folder + "h-legacy-long", Compiled_Entry(Legacy, "h-legacy-long", 5000));
    Write_File(folder + "h-wide-long", Compiled_Entry(Wide, "h-wide-long", 20000));
    Write_File(folder + "h-too-long", Compiled_Entry(Wide, "h-too-long", 33000));
    ASSERT_EQ(mkfifo((folder + "h-fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("h-fifo", (folder + "h-fifo-link").c_str()), 0);
    ASSERT_EQ(symlink("/dev/tty", (folder + "h-tty-link").c_str()), 0);
    ASSERT_EQ(symlink("h-legacy", (folder + "h-link").c_str()), 0);
    static const struct {
        const char *Name;
        bool Read;
    } Cases[] = {
        {"h-legacy", true}, {"h-legacy-long", true}, {"h-wide-long", true}, {"h-too-long", false},
        {"h-fifo", false},  {"h-fifo-link", false},  {"h-tty-link", false}, {"h-link", true},
    };
    for (const auto &c : Cases) {
        EXPECT_EQ(Terminfo_Setup(c.Name), c.Read) << c.Name;
        EXPECT_EQ(Terminfo_Error, 0) << c.Name;
        if (c.Read) {
            EXPECT_TRUE(Terminfo_Ansi_Cursor_Address(Terminfo_String("cup"))) << c.Name;
        }
#if DORV_TERMINFO_LIBRARY
        // The library agrees, where it can be asked without waiting.
        if (std::strstr(c.Name, "fifo") == nullptr && std::strstr(c.Name, "tty") == nullptr) {
            EXPECT_EQ(Library_Setup(c.Name), c.Read) << c.Name << " (the terminfo library)";
        }
#endif
    }
    Close_Database(database);
    alarm(0);
}

// An open that fails for want of descriptors is told apart from a description not found.
TEST(Terminfo, LackOfDescriptorsIsTheReasonGiven) {
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    int lowest = dup(0);
    ASSERT_GE(lowest, 0);
    close(lowest);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowest); // no descriptor left to open
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    bool found = Terminfo_Setup("xterm");
    int error = Terminfo_Error;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_FALSE(found);
    EXPECT_EQ(error, EMFILE);
    EXPECT_TRUE(Terminfo_Setup("xterm"));
    EXPECT_EQ(Terminfo_Error, 0);
    EXPECT_FALSE(Terminfo_Setup("none-such-terminal"));
    EXPECT_EQ(Terminfo_Error, 0);
}

// Forms with widths of thousands of millions are no ANSI addressing, and are judged so at once.
TEST(Terminfo, HugeWidthsAreRefusedQuickly) {
    alarm(HangGuardSeconds);
    static const char *const Huge[] = {
        "%p1%2147483646d",
        "%p1%.2147483646d",
        "%p1%:-2147483646d|",
        "%p1%0999999999999999999999d",
        "%p1%2147483646.2147483646x",
    };
    for (const char *form : Huge) {
        const std::string cup = std::string("\x1b[%i") + form + ";%p2%dH";
        EXPECT_FALSE(Terminfo_Ansi_Cursor_Address(cup.c_str())) << cup;
    }
    alarm(0);
}

} // namespace
