// DOS files over the Linux file system, beyond the promises of both hosts that
// tests/files/dos_contract_test.cpp checks: the codes of a vanished directory, devices, the
// descriptor limit, full and read-only file systems; what find first sees of dot files and
// links; every kind of POSIX lock and the sharing retries; temporary files through links, a
// file swapped in before the commit, those that killed saves left and one that another program
// removed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "tests/support/scratch_directory.h"

namespace {

class DosFiles : public Scratch_Directory_Test {};

// An empty name is no file (the Windows host finds no path in it: see its own suite).
TEST_F(DosFiles, AnEmptyNameIsFileNotFound) {
    int handle = 0;
    EXPECT_EQ(Dos_Open_Read("", handle), DosFileNotFound);
    EXPECT_EQ(handle, -1);
    Dos_Replacement replacement;
    EXPECT_EQ(Dos_Begin_Replace("", replacement), DosFileNotFound);
    Dos_Abandon_Replace(replacement);
    EXPECT_EQ(Directory_Entries(), std::vector<std::string>{});
}

TEST_F(DosFiles, VanishedWorkingDirectoryIsPathNotFound) {
    std::string gone = Path + "/gone";
    ASSERT_EQ(mkdir(gone.c_str(), 0755), 0);
    ASSERT_EQ(chdir(gone.c_str()), 0);
    ASSERT_EQ(rmdir(gone.c_str()), 0);
    int handle = -1;
    EXPECT_EQ(Dos_Open_Read("dorvance.cfg", handle), DosPathNotFound);
    Dos_Replacement replacement;
    EXPECT_EQ(Dos_Begin_Replace("dorvance.cfg", replacement), DosPathNotFound);
    Dos_Abandon_Replace(replacement);
    EXPECT_EQ(Dos_Find_First("dorvance.cfg", FindAnyEntry), DosPathNotFound);
    EXPECT_EQ(Dos_Find_First("*", FindAnyEntry), DosPathNotFound);
}

TEST_F(DosFiles, DeviceErrors) {
    // /dev/full takes nothing: every write is a full disk. (Handles are descriptors.)
    int handle = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (handle >= 0) {
        EXPECT_EQ(Dos_Write(handle, "x", 1), DosDiskFull);
        close(handle);
    }
    // A FIFO is no file to replace, and nothing hangs; read with nobody writing, it ends.
    ASSERT_EQ(mkfifo("pipe", 0644), 0);
    Dos_Replacement replacement;
    EXPECT_EQ(Dos_Begin_Replace("pipe", replacement), DosAccessDenied);
    Dos_Abandon_Replace(replacement);
    ASSERT_EQ(Dos_Open_Read("pipe", handle), 0);
    uint16_t done = 1;
    char byte;
    EXPECT_EQ(Dos_Read(handle, &byte, 1, done), 0);
    EXPECT_EQ(done, 0);
    Dos_Close(handle);
}

TEST_F(DosFiles, TooManyOpenFiles) {
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old_limit), 0);
    struct rlimit low = old_limit;
    low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    Write_File("many", "x");
    std::vector<int> handles;
    uint16_t code = 0;
    while (code == 0 && handles.size() < 100) {
        int handle = -1;
        code = Dos_Open_Read("many", handle);
        if (code == 0) handles.push_back(handle);
    }
    for (int handle : handles) Dos_Close(handle);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old_limit), 0);
    EXPECT_EQ(code, DosTooManyOpenFiles);
}

TEST_F(DosFiles, ReadOnlyFileSystem) {
    std::string skip_reason;
    if (!Mount_Small_Disk("disk", "64k", skip_reason)) GTEST_SKIP() << skip_reason;
    std::string name = Mount_Point + "/file";
    Write_File(name, "kept");
    if (!Remount_Read_Only()) GTEST_SKIP() << "this machine does not let us remount read-only";
    Dos_Replacement replacement;
    EXPECT_EQ(Dos_Begin_Replace(name.c_str(), replacement), DosWriteProtected);
    Dos_Abandon_Replace(replacement);
    EXPECT_EQ(Dos_Begin_Replace((Mount_Point + "/new").c_str(), replacement), DosWriteProtected);
    Dos_Abandon_Replace(replacement);
    int handle = -1;
    ASSERT_EQ(Dos_Open_Read(name.c_str(), handle), 0);
    Dos_Close(handle);
}

TEST_F(DosFiles, FullDisk) {
    std::string skip_reason;
    if (!Mount_Small_Disk("disk", "64k", skip_reason)) GTEST_SKIP() << skip_reason;
    Dos_Replacement replacement;
    ASSERT_EQ(Dos_Begin_Replace((Mount_Point + "/big").c_str(), replacement), 0);
    int handle = replacement.Handle;
    const std::string block(4096, 'b');
    uint16_t code = 0;
    for (int count = 0; code == 0 && count < 64; ++count) {
        code = Dos_Write(handle, block.data(), static_cast<uint16_t>(block.size()));
    }
    EXPECT_EQ(code, DosDiskFull);
    Dos_Abandon_Replace(replacement);
}

// --- Find first ---

// What find first sees of a Linux directory beyond what both hosts promise: dot files are
// hidden entries, a dangling link is no file, a trailing separator or an empty name no path.
TEST_F(DosFiles, FindFirst) {
    Write_File(".hidden", "");
    ASSERT_EQ(mkdir("sub", 0755), 0);
    ASSERT_EQ(symlink("nowhere", "dangling"), 0);

    constexpr uint8_t Normal = 0x00;
    constexpr uint8_t Hidden = 0x02;
    static const struct {
        const char *name;
        uint8_t mask;
        uint16_t code;
    } Cases[] = {
        {".hidden", FindAnyEntry, 0},
        {".hidden", Hidden, 0},
        {".hidden", Normal, DosNoMoreFiles},
        {".h*", FindAnyEntry, 0},
        {".h*", Normal, DosNoMoreFiles},
        {"dangling", FindAnyEntry, DosNoMoreFiles}, // a link to nothing is no file yet
        {"sub/", FindAnyEntry, DosPathNotFound},
        {"", FindAnyEntry, DosPathNotFound},
    };
    for (const auto &c : Cases) {
        EXPECT_EQ(Dos_Find_First(c.name, c.mask), c.code)
            << "'" << c.name << "' with mask " << std::hex << int(c.mask);
    }
}

// --- Sizes and times beyond 32 bits ---

// A file larger than 2 GiB (here sparse) and one last changed after January 2038 are files
// like any other, on a 32-bit system as well: found, read from the start and replaced. (They
// are made with the 64-bit calls and touch, whatever the sizes of this build's types.)
TEST_F(DosFiles, LargeAndLateFilesAreFoundReadAndReplaced) {
    static const struct {
        const char *name;
        long long size;      // beyond the first line, when not 0
        const char *changed; // touch's date, when not null
    } Cases[] = {
        {"large", 3ll << 30, nullptr},
        {"late", 0, "2041-01-01"},
    };
    for (const auto &c : Cases) {
        Write_File(c.name, "first\r\n");
        if (c.size != 0) {
            ASSERT_EQ(truncate64(c.name, c.size), 0) << c.name << ": " << errno;
        }
        if (c.changed != nullptr) {
            std::string touch = std::string("touch -d ") + c.changed + " " + c.name;
            ASSERT_EQ(std::system(touch.c_str()), 0) << touch;
        }
        EXPECT_EQ(Dos_Find_First(c.name, FindAnyEntry), 0) << c.name;
        int handle = -1;
        uint16_t opened = Dos_Open_Read(c.name, handle);
        EXPECT_EQ(opened, 0) << c.name;
        if (opened != 0) continue;
        char bytes[7] = {};
        uint16_t done = 0;
        EXPECT_EQ(Dos_Read(handle, bytes, 7, done), 0) << c.name;
        EXPECT_EQ(std::string(bytes, done), "first\r\n") << c.name;
        Dos_Close(handle);
        Dos_Replacement replacement;
        EXPECT_EQ(Dos_Begin_Replace(c.name, replacement), 0) << c.name;
        EXPECT_EQ(Dos_Write(replacement.Handle, "new", 3), 0) << c.name;
        EXPECT_EQ(Dos_Commit_Replace(replacement), 0) << c.name;
        Dos_Abandon_Replace(replacement);
        EXPECT_EQ(Read_File(c.name), "new") << c.name;
    }
}

// --- Sharing ---

// Every kind of lock that programs take on Linux is a sharing conflict where DOS saw one: a
// writer's lock keeps us from reading, any lock keeps us from writing; nothing is emptied.
TEST_F(DosFiles, EveryKindOfLockOfAnotherProgramIsSeen) {
    Dos_Set_Sharing_Retries(0, 1);
    static const struct {
        Other_Lock_Kind kind;
        uint16_t open_code;
    } Cases[] = {
        {FlockShared, 0},
        {FlockExclusive, DosSharingViolation},
        {PosixRead, 0},
        {PosixWrite, DosSharingViolation},
        {LockfRange, DosSharingViolation},
        {OfdRead, 0},
        {OfdWrite, DosSharingViolation},
    };
    for (const auto &c : Cases) {
        Write_File("shared", "kept bytes");
        Lock_Holder holder;
        ASSERT_TRUE(Hold_Lock(holder, "shared", c.kind)) << Lock_Kind_Name(c.kind);
        int handle = -1;
        EXPECT_EQ(Dos_Open_Read("shared", handle), c.open_code) << Lock_Kind_Name(c.kind);
        if (handle >= 0) Dos_Close(handle);
        Dos_Replacement replacement;
        EXPECT_EQ(Dos_Begin_Replace("shared", replacement), DosSharingViolation)
            << Lock_Kind_Name(c.kind);
        Dos_Abandon_Replace(replacement);
        Release_Lock(holder);
        EXPECT_EQ(Read_File("shared"), "kept bytes") << Lock_Kind_Name(c.kind);
        EXPECT_EQ(Directory_Entries(), std::vector<std::string>{"shared"})
            << Lock_Kind_Name(c.kind);
    }
}

// Our own locks are those that every other program sees, whichever kind it takes, and they
// hold while the file is open, also when the process closes another descriptor of it (which
// drops a POSIX record lock).
TEST_F(DosFiles, OurLocksAreSeenByOtherPrograms) {
    Write_File("shared", "x");
    int handle = -1;
    ASSERT_EQ(Dos_Open_Read("shared", handle), 0);
    EXPECT_EQ(Locks_Seen_From_Outside("shared"), "flock exclusive POSIX write lock OFD write lock ")
        << "a reader lets others read";
    Dos_Close(handle);
    EXPECT_EQ(Locks_Seen_From_Outside("shared"), "");

    const std::string all = "flock shared flock exclusive POSIX read lock POSIX write lock "
                            "OFD read lock OFD write lock ";
    Dos_Replacement replacement;
    ASSERT_EQ(Dos_Begin_Replace("shared", replacement), 0);
    EXPECT_EQ(Locks_Seen_From_Outside("shared"), all) << "a writer keeps everybody out";
    close(open("shared", O_RDONLY));
    EXPECT_EQ(Locks_Seen_From_Outside("shared"), all) << "after another descriptor's close";
    EXPECT_EQ(Dos_Write(replacement.Handle, "new", 3), 0);
    EXPECT_EQ(Dos_Commit_Replace(replacement), 0);
    EXPECT_EQ(Locks_Seen_From_Outside("shared"), "") << "all let go after the save";
    EXPECT_EQ(Read_File("shared"), "new");
}

// Whether our thread (its /proc/self/task directory given) sleeps in the kernel's nanosleep:
// the system call it is in, or, where that number is another's (under an emulator, which makes
// the host's calls), the kernel's wait channel.
bool Thread_Pausing(const std::string &task) {
    std::ifstream status(task + "/syscall");
    long number = -1;
    if (status >> number && number == SYS_clock_nanosleep) return true;
    std::ifstream channel(task + "/wchan");
    std::string where;
    return channel >> where && where.find("nanosleep") != std::string::npos;
}

// The other program lets go of its lock as soon as our open is seen pausing between two
// tries. Gives the open's code and whether a pause was seen.
uint16_t Open_While_Another_Waits_For_Our_Pause(const std::string &task, bool &seen_pausing) {
    int other = open("shared", O_RDWR);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    std::atomic<bool> done{false};
    std::atomic<bool> paused{false};
    std::thread holder([&] {
        while (!done) {
            if (Thread_Pausing(task)) {
                paused = true;
                break;
            }
        }
        close(other);
    });
    int handle = -1;
    uint16_t code = Dos_Open_Read("shared", handle);
    done = true;
    holder.join();
    if (handle >= 0) Dos_Close(handle);
    seen_pausing = paused;
    return code;
}

// The retries set are the ones used: none fails at once; enough of them wait for the other
// program to let go.
TEST_F(DosFiles, SharingRetriesWaitForTheOtherProgram) {
    Write_File("shared", "x");
    const pid_t our_thread = static_cast<pid_t>(syscall(SYS_gettid));
    std::string task = "/proc/self/task/" + std::to_string(our_thread);
    if (!std::ifstream(task + "/syscall").good())
        GTEST_SKIP() << "no way to see our thread pausing";

    bool seen_pausing = false;
    Dos_Set_Sharing_Retries(1, 0);
    EXPECT_EQ(Open_While_Another_Waits_For_Our_Pause(task, seen_pausing), DosSharingViolation);
    Dos_Set_Sharing_Retries(1, 60000); // a minute at most
    EXPECT_EQ(Open_While_Another_Waits_For_Our_Pause(task, seen_pausing), 0);
    EXPECT_TRUE(seen_pausing);
    // A pause of 2.2 s: more nanoseconds than a 32-bit long holds.
    seen_pausing = false;
    Dos_Set_Sharing_Retries(2200, 1);
    EXPECT_EQ(Open_While_Another_Waits_For_Our_Pause(task, seen_pausing), 0);
    EXPECT_TRUE(seen_pausing);
}

// --- Replacing a file ---

TEST_F(DosFiles, TemporaryFilesAreBesideTheTargetAndUnpredictable) {
    ASSERT_EQ(mkdir("door", 0755), 0);
    ASSERT_EQ(symlink("door/target", "link"), 0);
    Dos_Replacement first;
    Dos_Replacement second;
    ASSERT_EQ(Dos_Begin_Replace("link", first), 0);
    ASSERT_EQ(Dos_Begin_Replace("link", second), 0);
    EXPECT_STRNE(first.Temp_Name, second.Temp_Name);
    EXPECT_EQ(std::string(first.Temp_Name).rfind("door/", 0), 0u) << first.Temp_Name;
    EXPECT_EQ(Directory_Entries("door").size(), 2u);
    EXPECT_EQ(Dos_Write(first.Handle, "one", 3), 0);
    EXPECT_EQ(Dos_Commit_Replace(first), 0);
    Dos_Abandon_Replace(first); // after a commit: nothing left to do
    Dos_Abandon_Replace(second);
    EXPECT_EQ(Read_File("door/target"), "one");
    EXPECT_EQ(Directory_Entries("door"), std::vector<std::string>{"target"});
}

// A file put under the target's name by another program between the start of the save and
// its commit is not replaced: the save stops with a sharing violation, and the file and what
// the link leads to stay as they are.
TEST_F(DosFiles, AFileSwappedInBeforeTheCommitIsNotReplaced) {
    ASSERT_EQ(mkdir("door", 0755), 0);
    Write_File("door/target", "old");
    ASSERT_EQ(symlink("door/target", "link"), 0);
    for (const char *name : {"door/target", "link"}) {
        Dos_Replacement replacement;
        ASSERT_EQ(Dos_Begin_Replace(name, replacement), 0) << name;
        EXPECT_EQ(Dos_Write(replacement.Handle, "new", 3), 0);
        Write_File("door/other", "another program's");
        ASSERT_EQ(rename("door/other", "door/target"), 0);
        EXPECT_EQ(Dos_Commit_Replace(replacement), DosSharingViolation) << name;
        Dos_Abandon_Replace(replacement);
        EXPECT_EQ(Read_File("door/target"), "another program's") << name;
        EXPECT_EQ(Directory_Entries("door"), std::vector<std::string>{"target"}) << name;
    }
}

// Before a save, a temporary file that a killed save left beside the target is removed, but only
// one that is unmistakably that: this program's name for the target, a plain file of one link,
// the caller's own, that nobody holds and that has not changed for an hour. Look-alike names, an
// rsync temporary in flight, another editor's file and every other file stay.
TEST_F(DosFiles, TheSweepRemovesOnlyWhatAKilledSaveLeft) {
    Write_File("target", "old");
    Write_File(".target.dorvcfg-Ab12Cd.tmp", "left by a killed save");
    std::vector<std::string> kept = {
        ".target.backup", // a sysop's own copies
        ".target.orig01",
        ".target.2027ok",
        ".target.Xy12Zw",             // rsync's temporary, in flight
        ".target.dorvcfg-Ab12C.tmp",  // five letters
        ".target.dorvcfg-Ab_2Cd.tmp", // not a letter or digit
        ".target.dorvcfg-Ab12Cd.tmp~",
        ".target.dorvcfg-Ab12Cd.TMP",
        ".other.dorvcfg-Ab12Cd.tmp",  // another file's
        ".target.dorvcfg-Held00.tmp", // another editor's, being written
        ".target.dorvcfg-Links0.tmp", // two names
        "second-name",
        ".target.dorvcfg-Link00.tmp", // a symbolic link
        ".target.dorvcfg-Dir000.tmp", // a directory
    };
    for (const std::string &name : kept) Write_File(name, "not a killed save's");
    ASSERT_EQ(unlink(".target.dorvcfg-Links0.tmp"), 0);
    ASSERT_EQ(link("second-name", ".target.dorvcfg-Links0.tmp"), 0);
    ASSERT_EQ(unlink(".target.dorvcfg-Link00.tmp"), 0);
    ASSERT_EQ(symlink("second-name", ".target.dorvcfg-Link00.tmp"), 0);
    ASSERT_EQ(unlink(".target.dorvcfg-Dir000.tmp"), 0);
    ASSERT_EQ(mkdir(".target.dorvcfg-Dir000.tmp", 0755), 0);
    Lock_Holder editor;
    ASSERT_TRUE(Hold_Lock(editor, ".target.dorvcfg-Held00.tmp", OfdWrite));
    if (geteuid() == 0) {
        Write_File(".target.dorvcfg-Nobody.tmp", "another user's");
        ASSERT_EQ(chown(".target.dorvcfg-Nobody.tmp", 65534, 65534), 0);
        kept.push_back(".target.dorvcfg-Nobody.tmp");
    }
    kept.push_back("target");
    std::sort(kept.begin(), kept.end());
    // Every one of them as old as the killed save's.
    Pc_Clock_Ahead_Seconds = 2 * 3600;
    Dos_Replacement replacement;
    ASSERT_EQ(Dos_Begin_Replace("target", replacement), 0);
    EXPECT_EQ(Dos_Write(replacement.Handle, "new", 3), 0);
    EXPECT_EQ(Dos_Commit_Replace(replacement), 0);
    Release_Lock(editor);
    EXPECT_EQ(Read_File("target"), "new");
    EXPECT_EQ(Directory_Entries(), kept);
}

// The age that makes a temporary file a killed save's: an hour without a change. A younger one
// may be a save under way through another path, where its lock is not seen.
TEST_F(DosFiles, TheSweepLeavesATemporaryFileYoungerThanAnHour) {
    static const struct {
        int64_t age_seconds;
        bool removed;
    } Cases[] = {{0, false}, {59 * 60, false}, {61 * 60, true}, {30 * 24 * 3600, true}};
    for (const auto &c : Cases) {
        Write_File("target", "old");
        Write_File(".target.dorvcfg-Ab12Cd.tmp", "a save's");
        Pc_Clock_Ahead_Seconds = c.age_seconds;
        Dos_Replacement replacement;
        ASSERT_EQ(Dos_Begin_Replace("target", replacement), 0);
        EXPECT_EQ(Dos_Commit_Replace(replacement), 0);
        EXPECT_EQ(access(".target.dorvcfg-Ab12Cd.tmp", F_OK) != 0, c.removed) << c.age_seconds;
        unlink(".target.dorvcfg-Ab12Cd.tmp");
    }
}

// A load that finds no file asks whether a save of another editor is under way beside the name:
// one of this program's temporary files for it that another program holds. It waits for that
// save to let go and says so; without one (nothing there, a file of that name nobody holds,
// another file's temporary) it answers at once.
TEST_F(DosFiles, ASaveUnderWayBesideAMissingNameIsWaitedFor) {
    Write_File(".other.dorvcfg-Ab12Cd.tmp", "another file's save");
    Write_File(".DORVANCE.CFG.dorvcfg-Xy34Zw.tmp", "left, held by nobody");
    EXPECT_FALSE(Dos_Wait_For_Save("dorvance.cfg"));
    Write_File(".dorvance.cfg.dorvcfg-Ab12Cd.tmp", "a save under way");
    Lock_Holder editor;
    ASSERT_TRUE(Hold_Lock(editor, ".dorvance.cfg.dorvcfg-Ab12Cd.tmp", OfdWrite));
    std::thread renamed([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Release_Lock(editor);
    });
    EXPECT_TRUE(Dos_Wait_For_Save("dorvance.cfg"));
    renamed.join();
    EXPECT_FALSE(Dos_Wait_For_Save("dorvance.cfg")) << "let go";
}

// A save whose temporary file another program removed (or replaced by a file of its own) before
// the rename: the target is left as it was, the code is 2 and the save says why; the other
// program's file is not touched.
TEST_F(DosFiles, ASaveWhoseTemporaryFileWasRemovedSaysSo) {
    for (bool replaced : {false, true}) {
        Write_File("target", "old");
        Dos_Replacement replacement;
        ASSERT_EQ(Dos_Begin_Replace("target", replacement), 0);
        EXPECT_EQ(Dos_Write(replacement.Handle, "new", 3), 0);
        std::string temp = replacement.Temp_Name;
        ASSERT_EQ(unlink(temp.c_str()), 0);
        if (replaced) Write_File(temp, "another program's");
        EXPECT_EQ(Dos_Commit_Replace(replacement), DosFileNotFound) << replaced;
        EXPECT_TRUE(replacement.Temp_Removed) << replaced;
        Dos_Abandon_Replace(replacement);
        EXPECT_EQ(Read_File("target"), "old") << replaced;
        if (replaced) {
            EXPECT_EQ(Read_File(temp), "another program's");
            ASSERT_EQ(unlink(temp.c_str()), 0);
        }
        EXPECT_EQ(Directory_Entries(), std::vector<std::string>{"target"}) << replaced;
    }
}

} // namespace
