// tests/platform/terminfo_test.cpp: the backend's own reading of the terminfo database against
// the terminfo library's, over every description the system has: the same entries found, the
// same value of every capability the backend asks for and of every extended one, and the same
// expansion of the parameterised capabilities.
#include "platform/terminal/terminal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <set>
#include <unistd.h>
#include <string>
#include <vector>

// Last: <curses.h> and <term.h> define macros for many plain names.
#include <curses.h>
#include <term.h>

namespace {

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

std::string Shown(const char *value) {
    return value == nullptr ? "(none)" : "\"" + std::string(value) + "\"";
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

TEST_F(TerminfoDatabase, ParametersExpandAsTheLibraryExpandsThem) {
    static const struct {
        const char *Capability;
        int Parameters[TerminfoParameters];
    } Cases[] = {
        {"cup", {4, 9}},
        {"cup", {0, 0}},
        {"cup", {23, 79}},
        {"cup", {99, 131}},
        {"cuf", {7}},
        {"cub", {1}},
        {"cud", {12}},
        {"cuu", {3}},
        {"hpa", {41}},
        {"vpa", {0}},
        {"ech", {30}},
        {"csr", {2, 20}},
        {"setaf", {1}},
        {"setaf", {12}},
        {"setaf", {200}},
        {"setab", {4}},
        {"setab", {15}},
        {"setf", {3}},
        {"setb", {6}},
        {"initc", {3, 500, 0, 1000}},
        {"sgr", {1, 0, 1, 0, 1, 0, 0, 0, 1}},
        {"sgr", {0, 1, 0, 1, 0, 1, 1, 0, 0}},
        {"sgr", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"rep", {65, 12}},
        {"ich", {5}},
        {"dch", {2}},
        {"il", {3}},
        {"dl", {4}},
        {"indn", {2}},
    };
    int compared = 0;
    for (const std::string &name : Names) {
        if (!Library_Setup(name.c_str())) continue;
        for (const auto &c : Cases) {
            const char *form = Library_String(c.Capability);
            // String parameters (%s, %l) are never given by the backend.
            if (form == nullptr || std::strstr(form, "%s") != nullptr ||
                std::strstr(form, "%l") != nullptr)
                continue;
            const int *p = c.Parameters;
            const char *library =
                tiparm(form, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]);
            if (library == nullptr) continue;
            std::string expected = library;
            EXPECT_EQ(Terminfo_Expand(form, c.Parameters), expected)
                << name << " " << c.Capability << " " << form;
            ++compared;
        }
        if (HasFailure()) return;
    }
    EXPECT_GT(compared, 0);
}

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

} // namespace
