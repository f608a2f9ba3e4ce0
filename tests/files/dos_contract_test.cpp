// The promises of the DOS file services that both hosts keep, built and run on each: the codes
// of missing files, missing directories and directories; bytes read back as written; a file
// that another program holds is a sharing violation; a read-only file refused before anything
// is made; the save in one step, abandoned or committed, and in place for a file with another
// name; the check of the target under the save's lock; a break at any file call; find first
// whatever the case of the name. What only one host
// has (its locks or share modes, its devices and file systems) is tested in that host's suite.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "tests/support/host_scratch.h"
#include "tests/support/test_backend.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/scratch_directory.h"
#endif

namespace {

// --- What differs between the hosts, behind one function each ---

#ifdef _WIN32
const char *const Separator = "\\";

// Another program that has the file open: for reading and writing with no sharing, or for
// reading only, sharing it with readers.
struct Other_Program {
    HANDLE Handle = INVALID_HANDLE_VALUE;
};
bool Hold_File(Other_Program &other, const char *name, bool for_writing) {
    other.Handle =
        for_writing
            ? CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)
            : CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    return other.Handle != INVALID_HANDLE_VALUE;
}
void Let_Go(Other_Program &other) {
    if (other.Handle != INVALID_HANDLE_VALUE) CloseHandle(other.Handle);
    other.Handle = INVALID_HANDLE_VALUE;
}

bool Make_Read_Only(const char *name) {
    return SetFileAttributesA(name, FILE_ATTRIBUTE_READONLY) != 0;
}

// What another program reads of the target while a save runs: nothing, as the save holds it
// so that no other program reads it half-way through.
const char *const OldFileSeenDuringASave = "";
#else
const char *const Separator = "/";

// Another process with a lock on the file: an exclusive one as a writer takes, or a shared one
// as a reader takes.
struct Other_Program {
    Lock_Holder Holder;
};
bool Hold_File(Other_Program &other, const char *name, bool for_writing) {
    return Hold_Lock(other.Holder, name, for_writing ? FlockExclusive : FlockShared);
}
void Let_Go(Other_Program &other) {
    Release_Lock(other.Holder);
}

bool Make_Read_Only(const char *name) {
    return chmod(name, 0444) == 0;
}

// What another program reads of the target while a save runs: the old contents, until the
// rename puts the new file in its place.
const char *const OldFileSeenDuringASave = "old";
#endif

// --- A directory of the test's own ---

class DosContract : public Host_Scratch_Test {
  protected:
    // The whole file as Dos_Open_Read and Dos_Read give it.
    static std::string Read_Through_Dos(const char *name) {
        int handle = -1;
        EXPECT_EQ(Dos_Open_Read(name, handle), 0) << name;
        std::string bytes;
        char part[7]; // small, so that the reads end mid-line
        uint16_t done = 0;
        while (Dos_Read(handle, part, sizeof part, done) == 0 && done > 0) bytes.append(part, done);
        EXPECT_EQ(done, 0) << "the end of " << name;
        EXPECT_EQ(Dos_Close(handle), 0);
        return bytes;
    }
    static uint16_t Save(const char *name, const std::string &bytes) {
        Dos_Replacement replacement;
        uint16_t code = Dos_Begin_Replace(name, replacement);
        if (code == 0)
            code = Dos_Write(replacement.Handle, bytes.data(), static_cast<uint16_t>(bytes.size()));
        if (code == 0) code = Dos_Commit_Replace(replacement);
        Dos_Abandon_Replace(replacement);
        return code;
    }
};

std::string In(const char *directory, const char *name) {
    return std::string(directory) + Separator + name;
}

// --- Error codes ---

TEST_F(DosContract, ErrorCodesOfOpenAndReplace) {
    Write_Bytes("plain", "plain bytes");
    Write_Bytes("locked", "kept");
    ASSERT_TRUE(Make_Read_Only("locked"));
    ASSERT_TRUE(std::filesystem::create_directory("folder"));
    const std::string missing_directory = In("nowhere", "file");
    const std::string file_as_directory = In("plain", "file");
    const struct {
        const char *what;
        const char *name;
        uint16_t open_code;
        uint16_t replace_code;
    } cases[] = {
        {"a missing file", "missing", DosFileNotFound, 0},
        {"a missing directory", missing_directory.c_str(), DosPathNotFound, DosPathNotFound},
        {"a file used as a directory", file_as_directory.c_str(), DosPathNotFound, DosPathNotFound},
        {"a directory", "folder", DosAccessDenied, DosAccessDenied},
        {"a read-only file, also for an administrator", "locked", 0, DosAccessDenied},
        {"a writable file", "plain", 0, 0},
    };
    for (const auto &c : cases) {
        int handle = 0;
        EXPECT_EQ(Dos_Open_Read(c.name, handle), c.open_code) << "open " << c.what;
        if (c.open_code != 0) {
            EXPECT_EQ(handle, -1) << "open " << c.what;
        }
        if (handle >= 0) {
            EXPECT_EQ(Dos_Close(handle), 0);
        }
        Dos_Replacement replacement;
        EXPECT_EQ(Dos_Begin_Replace(c.name, replacement), c.replace_code) << "replace " << c.what;
        Dos_Abandon_Replace(replacement);
        EXPECT_EQ(Entries(), "folder locked plain ") << "after " << c.what;
    }
    EXPECT_EQ(Read_Bytes("locked"), "kept") << "a refused replacement changes nothing";
    EXPECT_EQ(Read_Bytes("plain"), "plain bytes") << "an abandoned replacement changes nothing";
}

TEST_F(DosContract, HandlesThatAreNotOpen) {
    Write_Bytes("data", "abc");
    char bytes[4];
    uint16_t done = 7;
    EXPECT_EQ(Dos_Read(-1, bytes, 1, done), DosInvalidHandle);
    EXPECT_EQ(Dos_Write(-1, bytes, 1), DosInvalidHandle);
    int handle = -1;
    ASSERT_EQ(Dos_Open_Read("data", handle), 0);
    EXPECT_EQ(Dos_Write(handle, "x", 1), DosAccessDenied) << "writing a file opened for reading";
    EXPECT_EQ(Dos_Close(handle), 0);
    EXPECT_EQ(Dos_Close(handle), DosInvalidHandle) << "closed twice";
    EXPECT_EQ(Dos_Write(handle, "x", 1), DosInvalidHandle) << "written after its close";

    Dos_Replacement replacement;
    ASSERT_EQ(Dos_Begin_Replace("data", replacement), 0);
    handle = replacement.Handle;
    EXPECT_EQ(Dos_Write(handle, "new", 3), 0);
    EXPECT_EQ(Dos_Commit_Replace(replacement), 0);
    EXPECT_EQ(Dos_Close(handle), DosInvalidHandle) << "closing what the commit closed";
    EXPECT_EQ(Read_Bytes("data"), "new");
}

// --- Bytes as they are ---

// At this level a file is bytes: CR LF, a lone LF, Ctrl-Z (also before the end) and bytes of
// the upper half are written and read back untouched, and a longer old file leaves no tail.
TEST_F(DosContract, BytesAreWrittenAndReadBackUntouched) {
    const std::string bytes = std::string("Alice\r\nBob\n\x1a"
                                          "after the end mark\r\n\x80\xff\0z",
                                          36);
    Write_Bytes("dorvance.cfg", "old contents, much longer than the new ones will be ......");
    EXPECT_EQ(Save("dorvance.cfg", bytes), 0);
    EXPECT_EQ(Read_Bytes("dorvance.cfg"), bytes);
    EXPECT_EQ(Read_Through_Dos("dorvance.cfg"), bytes);
    EXPECT_EQ(Entries(), "dorvance.cfg ");
}

// --- Sharing ---

TEST_F(DosContract, AFileAnotherProgramWritesIsASharingViolation) {
    Write_Bytes("dorvance.cfg", "held");
    EXPECT_EQ(Dos_Set_Sharing_Retries(0, 2), 0);
    EXPECT_TRUE(Pc_Sharing_Set);
    EXPECT_EQ(Pc_Sharing_Retries, 2);
    Other_Program writer;
    ASSERT_TRUE(Hold_File(writer, "dorvance.cfg", true));
    int handle = 0;
    EXPECT_EQ(Dos_Open_Read("dorvance.cfg", handle), DosSharingViolation);
    Dos_Replacement replacement;
    EXPECT_EQ(Dos_Begin_Replace("dorvance.cfg", replacement), DosSharingViolation);
    Dos_Abandon_Replace(replacement);
    Let_Go(writer);
    EXPECT_EQ(Read_Bytes("dorvance.cfg"), "held") << "not changed while another held it";
    EXPECT_EQ(Entries(), "dorvance.cfg ");
    EXPECT_EQ(Read_Through_Dos("dorvance.cfg"), "held") << "free again";
}

TEST_F(DosContract, AFileAnotherProgramReadsMayBeReadButNotReplaced) {
    Write_Bytes("dorvance.cfg", "read by another");
    Other_Program reader;
    ASSERT_TRUE(Hold_File(reader, "dorvance.cfg", false));
    EXPECT_EQ(Read_Through_Dos("dorvance.cfg"), "read by another") << "readers share";
    Dos_Replacement replacement;
    EXPECT_EQ(Dos_Begin_Replace("dorvance.cfg", replacement), DosSharingViolation)
        << "a writer waits for readers";
    Dos_Abandon_Replace(replacement);
    Let_Go(reader);
    EXPECT_EQ(Read_Bytes("dorvance.cfg"), "read by another");
    EXPECT_EQ(Entries(), "dorvance.cfg ");
}

// --- Replacing a file ---

TEST_F(DosContract, AReadOnlyFileIsRefusedBeforeAnythingIsCreated) {
    Write_Bytes("dorvance.cfg", "keep");
    ASSERT_TRUE(Make_Read_Only("dorvance.cfg"));
    Dos_Replacement replacement;
    EXPECT_EQ(Dos_Begin_Replace("dorvance.cfg", replacement), DosAccessDenied);
    EXPECT_EQ(Entries(), "dorvance.cfg ") << "nothing made before the refusal";
    Dos_Abandon_Replace(replacement);
    EXPECT_EQ(Read_Bytes("dorvance.cfg"), "keep");
    EXPECT_EQ(Entries(), "dorvance.cfg ");
}

TEST_F(DosContract, AReplacementGoesBesideTheTargetAndTakesItsPlaceInOneStep) {
    Write_Bytes("dorvance.cfg", "old");
    Dos_Replacement replacement;
    ASSERT_EQ(Dos_Begin_Replace("dorvance.cfg", replacement), 0);
    EXPECT_FALSE(replacement.In_Place);
    EXPECT_EQ(Dos_Write(replacement.Handle, "new\r\n", 5), 0);
    // The temporary is a dot name of this program's own beside the target (six random letters
    // and digits between its tag and its ending); the old file is still there as it was.
    std::string entries = Entries();
    EXPECT_EQ(entries.rfind(".dorvance.cfg.dorvcfg-", 0), 0u) << entries;
    EXPECT_EQ(entries.find(".tmp "), std::string(".dorvance.cfg.dorvcfg-Ab12Cd").size()) << entries;
    EXPECT_NE(entries.find(" dorvance.cfg "), std::string::npos) << entries;
    EXPECT_EQ(Read_Bytes("dorvance.cfg"), OldFileSeenDuringASave)
        << "nothing changes before the commit";
    EXPECT_EQ(Dos_Commit_Replace(replacement), 0);
    EXPECT_EQ(Read_Bytes("dorvance.cfg"), "new\r\n");
    EXPECT_EQ(Entries(), "dorvance.cfg ");
    Dos_Abandon_Replace(replacement); // after a commit: nothing more to do
    EXPECT_EQ(Read_Bytes("dorvance.cfg"), "new\r\n");
    EXPECT_EQ(Entries(), "dorvance.cfg ");
}

TEST_F(DosContract, AnAbandonedReplacementLeavesTheOldFileAndNoTemporary) {
    Write_Bytes("dorvance.cfg", "old");
    Dos_Replacement replacement;
    ASSERT_EQ(Dos_Begin_Replace("dorvance.cfg", replacement), 0);
    EXPECT_EQ(Dos_Write(replacement.Handle, "half", 4), 0);
    Dos_Abandon_Replace(replacement);
    Dos_Abandon_Replace(replacement); // twice does no harm
    EXPECT_EQ(Read_Bytes("dorvance.cfg"), "old");
    EXPECT_EQ(Entries(), "dorvance.cfg ");
    // A new file is made the same way, and an abandoned one leaves nothing.
    ASSERT_EQ(Dos_Begin_Replace("never.cfg", replacement), 0);
    Dos_Abandon_Replace(replacement);
    EXPECT_EQ(Entries(), "dorvance.cfg ");
    EXPECT_EQ(Save("new.cfg", "x"), 0);
    EXPECT_EQ(Read_Bytes("new.cfg"), "x");
    EXPECT_EQ(Entries(), "dorvance.cfg new.cfg ");
}

TEST_F(DosContract, AFileWithAnotherNameIsRewrittenInPlaceAndBothNamesSeeIt) {
    Write_Bytes("dorvance.cfg", "old contents, longer than the new\r\n");
    std::filesystem::create_hard_link("dorvance.cfg", "node2.cfg");
    Dos_Replacement replacement;
    ASSERT_EQ(Dos_Begin_Replace("dorvance.cfg", replacement), 0);
    EXPECT_TRUE(replacement.In_Place);
    EXPECT_EQ(Dos_Write(replacement.Handle, "new\r\n", 5), 0);
    EXPECT_EQ(Entries(), "dorvance.cfg node2.cfg ") << "no temporary beside it";
    EXPECT_EQ(Dos_Commit_Replace(replacement), 0);
    EXPECT_EQ(Read_Bytes("dorvance.cfg"), "new\r\n");
    EXPECT_EQ(Read_Bytes("node2.cfg"), "new\r\n");
    EXPECT_EQ(Entries(), "dorvance.cfg node2.cfg ");
    Dos_Abandon_Replace(replacement);
    // An abandoned one leaves both as they were.
    ASSERT_EQ(Dos_Begin_Replace("node2.cfg", replacement), 0);
    EXPECT_TRUE(replacement.In_Place);
    EXPECT_EQ(Dos_Write(replacement.Handle, "half", 4), 0);
    Dos_Abandon_Replace(replacement);
    EXPECT_EQ(Read_Bytes("dorvance.cfg"), "new\r\n");
    EXPECT_EQ(Read_Bytes("node2.cfg"), "new\r\n");
    EXPECT_EQ(Entries(), "dorvance.cfg node2.cfg ");
}

// Checked under the save's lock, just before the rename or the rewrite: the target must still
// be the file the caller expects (or still none). Any change since sets Changed and writes
// nothing: new contents, a new modification time, a file made meanwhile.
TEST_F(DosContract, ACommitChecksThatTheTargetIsAsExpected) {
    static const struct {
        const char *what;
        bool exists;      // a file there when the caller looked
        bool second_name; // rewritten in place
        const char *change;
    } Cases[] = {
        {"unchanged", true, false, ""},
        {"unchanged, in place", true, true, ""},
        {"still none", false, false, ""},
        {"touched", true, false, "touch"},
        {"touched, in place", true, true, "touch"},
        {"rewritten", true, false, "rewrite"},
        {"made", false, false, "make"},
    };
    for (const auto &c : Cases) {
        std::error_code ignored;
        std::filesystem::remove("dorvance.cfg", ignored);
        std::filesystem::remove("node2.cfg", ignored);
        if (c.exists) Write_Bytes("dorvance.cfg", "old");
        if (c.second_name) std::filesystem::create_hard_link("dorvance.cfg", "node2.cfg");
        Dos_File_Identity expected;
        ASSERT_EQ(Dos_Name_Identity("dorvance.cfg", expected), 0) << c.what;
        EXPECT_EQ(expected.Exists, c.exists) << c.what;
        const std::string change = c.change;
        if (change == "touch") {
            auto time = std::filesystem::last_write_time("dorvance.cfg");
            std::filesystem::last_write_time("dorvance.cfg", time - std::chrono::hours(1));
        } else if (change == "rewrite") {
            Write_Bytes("dorvance.cfg", "new!");
        }
        Dos_Replacement replacement;
        ASSERT_EQ(Dos_Begin_Replace("dorvance.cfg", replacement), 0) << c.what;
        replacement.Check_Expected = true;
        replacement.Expected = expected;
        EXPECT_EQ(replacement.In_Place, c.second_name) << c.what;
        EXPECT_EQ(Dos_Write(replacement.Handle, "ours", 4), 0);
        if (change == "make") Write_Bytes("dorvance.cfg", "another program's");
        uint16_t code = Dos_Commit_Replace(replacement);
        Dos_Abandon_Replace(replacement);
        const bool changed = !change.empty();
        EXPECT_EQ(code, changed ? DosSharingViolation : 0) << c.what;
        EXPECT_EQ(replacement.Changed, changed) << c.what;
        EXPECT_EQ(Read_Bytes("dorvance.cfg") == "ours", !changed) << c.what;
        Dos_File_Identity now;
        ASSERT_EQ(Dos_Name_Identity("dorvance.cfg", now), 0);
        EXPECT_FALSE(Dos_Same_Identity(now, expected))
            << c.what << ": the save or the change shows";
        Dos_File_Identity again;
        ASSERT_EQ(Dos_Name_Identity("dorvance.cfg", again), 0);
        EXPECT_TRUE(Dos_Same_Identity(now, again)) << c.what << ": two looks, nothing between";
    }
    EXPECT_FALSE(Dos_Wait_For_Save("dorvance.cfg")) << "no save under way";
}

// A break that comes at any file call of a save ends the program there with 255: the old file
// as it was and no temporary left. A load's open and read look for one too.
TEST_F(DosContract, EveryFileCallLooksForABreakFirst) {
    Write_Bytes("dorvance.cfg", "old");
    for (uint32_t call = 1;; ++call) {
        SCOPED_TRACE(call);
        ASSERT_LT(call, 100u);
        Test_Reset_Platform();
        Test_Break_At_File_Call(call);
        Dos_Replacement replacement{};
        int exit_code = Test_Run_To_Exit([&] {
            if (Dos_Begin_Replace("dorvance.cfg", replacement) != 0) return;
            Dos_Write(replacement.Handle, "new", 3);
            Dos_Commit_Replace(replacement);
        });
        Dos_Abandon_Replace(replacement);
        if (exit_code == -1) {
            EXPECT_EQ(Read_Bytes("dorvance.cfg"), "new");
            EXPECT_GE(call, 4u) << "the begin, the write and the commit each look";
            break;
        }
        EXPECT_EQ(exit_code, 255);
        EXPECT_EQ(Read_Bytes("dorvance.cfg"), "old");
        EXPECT_EQ(Entries(), "dorvance.cfg ");
    }
    for (uint32_t call = 1; call <= 2; ++call) {
        SCOPED_TRACE(call);
        Test_Reset_Platform();
        Test_Break_At_File_Call(call);
        int handle = -1;
        EXPECT_EQ(Test_Run_To_Exit([&] {
                      char bytes[8];
                      uint16_t done = 0;
                      if (Dos_Open_Read("dorvance.cfg", handle) == 0)
                          Dos_Read(handle, bytes, sizeof bytes, done);
                  }),
                  255);
        if (handle >= 0) Dos_Close(handle);
    }
}

// --- Find first ---

TEST_F(DosContract, FindFirstMatchesANameWhateverItsCaseAndWildcards) {
    Write_Bytes("dorvance.cfg", "x");
    Write_Bytes("README", "");
    Write_Bytes("locked.cfg", "");
    ASSERT_TRUE(Make_Read_Only("locked.cfg"));
    ASSERT_TRUE(std::filesystem::create_directory("sub"));
    Write_Bytes(In("sub", "inner.dat").c_str(), "");
    const std::string in_sub = In("sub", "inner.dat");
    const std::string wild_in_sub = In("sub", "*.dat");
    const std::string in_nowhere = In("nowhere", "dorvance.cfg");
    const std::string wild_in_nowhere = In("nowhere", "*");
    const std::string in_a_file = In("dorvance.cfg", "x");
    constexpr uint8_t Normal = 0x00;
    constexpr uint8_t Directory = 0x10;
    const struct {
        const char *name;
        uint8_t mask;
        uint16_t code;
    } cases[] = {
        {"dorvance.cfg", FindAnyEntry, 0},
        {"dorvance.cfg", Normal, 0},
        {"DORVANCE.CFG", FindAnyEntry, 0}, // DOS names know no case
        {"Dorvance.Cfg", Normal, 0},
        {"other.cfg", FindAnyEntry, DosNoMoreFiles},
        {"*.cfg", FindAnyEntry, 0},
        {"*.CFG", FindAnyEntry, 0},
        {"dorv?nce.*", FindAnyEntry, 0},
        {"D?RV?NCE.*", FindAnyEntry, 0},
        {"dorvance.cf?", FindAnyEntry, 0},
        // A "?" is one character, or none at a dot or at the end of the name, as Windows
        // matches it.
        {"dorvance.cfg?", FindAnyEntry, 0},
        {"dorvance.cfg??", FindAnyEntry, 0},
        {"dorvance?.cfg", FindAnyEntry, 0},
        {"dorvanc?.cfg", FindAnyEntry, 0},
        {"dorvance.cfg?x", FindAnyEntry, DosNoMoreFiles},
        {"dorvance?cfg", FindAnyEntry, DosNoMoreFiles}, // nor is it the dot itself
        {"dor?nce.cfg", FindAnyEntry, DosNoMoreFiles},
        {"*ance*", FindAnyEntry, 0},
        {"READ*.*", FindAnyEntry, 0}, // "*.*" also matches a name without an extension
        {"*.*", Normal, 0},
        {"*", FindAnyEntry, 0},
        {"*.dat", FindAnyEntry, DosNoMoreFiles},
        {"*.cf", FindAnyEntry, DosNoMoreFiles}, // "*." stops short of the last dot
        {"*g", FindAnyEntry, 0},
        {"locked.cfg", Normal, 0},
        {"sub", FindAnyEntry, 0},
        {"sub", Directory, 0},
        {"sub", Normal, DosNoMoreFiles},
        {"su?", FindAnyEntry, 0},
        {"su?", Normal, DosNoMoreFiles},
        {in_sub.c_str(), FindAnyEntry, 0},
        {wild_in_sub.c_str(), FindAnyEntry, 0},
        {in_nowhere.c_str(), FindAnyEntry, DosPathNotFound},
        {wild_in_nowhere.c_str(), FindAnyEntry, DosPathNotFound},
        {in_a_file.c_str(), FindAnyEntry, DosPathNotFound},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Dos_Find_First(c.name, c.mask), c.code)
            << "'" << c.name << "' with mask " << std::hex << int(c.mask);
    // And the file found is the one opened, whatever the case of its name.
    EXPECT_EQ(Read_Through_Dos("Dorvance.Cfg"), "x");
}

// A name is searched by its first 79 characters.
TEST_F(DosContract, FindFirstSearchesTheFirst79Characters) {
    const std::string long_name(100, 'L');
    Write_Bytes(long_name.c_str(), "");
    EXPECT_EQ(Dos_Find_First(long_name.c_str(), FindAnyEntry), DosNoMoreFiles);
    EXPECT_EQ(Dos_Find_First((std::string(78, 'L') + "*").c_str(), FindAnyEntry), 0);
    EXPECT_EQ(Dos_Find_First((std::string(79, 'L') + "?").c_str(), FindAnyEntry), DosNoMoreFiles);
    Write_Bytes(std::string(79, 'L').c_str(), "");
    EXPECT_EQ(Dos_Find_First(long_name.c_str(), FindAnyEntry), 0);
}

} // namespace
