// The start-up environment: when the sharing retries are set, and what File_Exists finds.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "startup/startup.h"
#include "tests/support/scratch_directory.h"

namespace {

// Checks what start-up settles about file sharing, and which names a file search reports as
// present. The sharing tests put the test platform in a known state, run the code, then read back
// the flag and the values that reached the platform. The file tests build their entries in a
// scratch directory that is also the current one, so plain relative names reach them. Both use
// tables of cases, and each failure message names its case.
TEST(StartupEnvironment, SharingRetriesAreSetOnlyWithShare) {
    static const struct {
        uint8_t major;
        uint8_t minor;
        bool share;
        bool installed;
        bool set;
    } Cases[] = {
        {2, 11, true, false, false}, // SHARE is not even asked about before DOS 3
        {3, 0, false, false, false},
        {3, 30, true, true, true},
        {6, 22, true, true, true},
    };
    for (const auto &c : Cases) {
        Test_Reset_Platform();
        Share_Installed = !c.installed; // the start-up sets it whatever it was
        Test_Set_Dos(c.major, c.minor, c.share);
        Startup_Environment_Start();
        std::string dos = "DOS " + std::to_string(c.major) + "." + std::to_string(c.minor) +
                          (c.share ? " with SHARE" : " without SHARE");
        EXPECT_EQ(Share_Installed, c.installed) << dos;
        EXPECT_EQ(Pc_Sharing_Set, c.set) << dos;
        // The pause and retries mean something only if the call was made, so the other rows stop
        // at the flag.
        if (c.set) {
            EXPECT_EQ(Pc_Sharing_Pause, 10) << dos;
            EXPECT_EQ(Pc_Sharing_Retries, 8) << dos;
        }
    }
}

// Both calls pass the same arguments, so only the flag can explain the different outcome. 3 and 4
// differ from each other, which would expose swapped arguments.
TEST(StartupEnvironment, SetSharingRetriesCallsDosOnlyWithShare) {
    Test_Reset_Platform();
    Share_Installed = false;
    Set_Sharing_Retries(3, 4);
    EXPECT_FALSE(Pc_Sharing_Set);
    Share_Installed = true;
    Set_Sharing_Retries(3, 4);
    EXPECT_TRUE(Pc_Sharing_Set);
    EXPECT_EQ(Pc_Sharing_Pause, 3);
    EXPECT_EQ(Pc_Sharing_Retries, 4);
}

class FileExists : public Scratch_Directory_Test {};

TEST_F(FileExists, EntriesOfEveryKind) {
    Write_File("dorvance.cfg", "");
    Write_File(".hidden.cfg", "");
    Write_File("locked.cfg", "");
    ASSERT_EQ(chmod("locked.cfg", 0444), 0);
    ASSERT_EQ(mkdir("folder.cfg", 0755), 0);
    // Serves the two length cases. 79 n's plus "tail" is 83 characters, and its first 79 are this
    // name. 78 n's plus "?x" is 80; without the x, the "?" matches the last n.
    Write_File(std::string(79, 'n'), "");
    static const struct {
        const char *what;
        std::string name;
        bool exists;
    } Cases[] = {
        {"a file", "dorvance.cfg", true},
        {"no such file", "missing.cfg", false},
        {"a hidden file", ".hidden.cfg", true},
        {"a read-only file", "locked.cfg", true},
        {"a directory", "folder.cfg", true},
        {"a wildcard pattern", "dorv*.c?g", true},
        {"a pattern matching a hidden file", ".hid*", true},
        {"a pattern matching nothing", "*.xyz", false},
        {"a missing directory", "nowhere/dorvance.cfg", false},
        {"a name beyond 79 characters is searched by its first 79", std::string(79, 'n') + "tail",
         true},
        {"the 80th character is not searched", std::string(78, 'n') + "?x", true},
        {"an empty name", "", false},
    };
    for (const auto &c : Cases) {
        EXPECT_EQ(File_Exists(c.name.c_str()), c.exists) << c.what << ": '" << c.name << "'";
    }
}

// Only a file that is really not there is missing; a search that fails for another reason
// may hide it, and counts as finding it (the open that follows then reports the failure).
TEST_F(FileExists, OnlyAnAbsentFileIsMissing) {
    Write_File("DORVANCE.CFG", "");
    ASSERT_EQ(symlink("nowhere/at/all", "dangling.cfg"), 0);
    // A link may be made before its target; "plain" exists by the time the cases run.
    ASSERT_EQ(symlink("plain", "into-a-file.cfg"), 0);
    Write_File("plain", "");
    // "plain" is a regular file, so this lookup fails with ENOTDIR, not the ENOENT of the dangling
    // link. Both must count as missing.
    ASSERT_EQ(symlink("plain/below", "below-a-file.cfg"), 0);
    // The link names itself, so following it fails with ELOOP, which doesn't prove absence.
    ASSERT_EQ(symlink("loop.cfg", "loop.cfg"), 0);
    static const struct {
        const char *what;
        const char *name;
        bool exists;
    } Cases[] = {
        {"a name that differs only in case", "dorvance.cfg", true},
        {"a link to a file not made yet", "dangling.cfg", false},
        {"a link whose target would lie below a file", "below-a-file.cfg", false},
        {"a link to a file", "into-a-file.cfg", true},
        {"a loop of links", "loop.cfg", true},
    };
    for (const auto &c : Cases) {
        EXPECT_EQ(File_Exists(c.name), c.exists) << c.what << ": '" << c.name << "'";
    }

    // A directory that may not be searched, as another user finds it.
    ASSERT_EQ(mkdir("closed", 0700), 0);
    Write_File("closed/dorvance.cfg", "");
    // mkdtemp made the scratch directory with mode 0700. Unless others may search it, the lookup
    // would be refused here and never get to "closed".
    ASSERT_EQ(chmod(".", 0755), 0);
    // The table above has already been checked, so a skip loses only the permission part.
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to take the rights of another user";
    constexpr uid_t Nobody = 65534;
    // Only the effective user changes, which lets the process return to root below. The group
    // stays, but mode 0700 shuts that out too.
    ASSERT_EQ(seteuid(Nobody), 0);
    bool exists = File_Exists("closed/dorvance.cfg");
    bool missing_file_exists = File_Exists("closed/other.cfg");
    // Root comes back before the results are judged, as TearDown needs its rights to empty
    // "closed".
    ASSERT_EQ(seteuid(0), 0);
    EXPECT_TRUE(exists) << "permission denied is no missing file";
    EXPECT_TRUE(missing_file_exists) << "nobody can tell it is missing";
}

} // namespace
