// DOS files over the real file system: the DOS codes that real failures give, find first with
// its mask and wildcards, sharing locks and their retries, and the one-step replacement.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "tests/support/scratch_directory.h"

namespace {

// Drives the DOS file calls against real files, mounts and locks and compares the codes they
// return with the DOS errors expected, 0 being success. Relative names resolve in the scratch
// directory that the base fixture supplies. A save goes from Dos_Begin_Replace through writes to
// the Handle it fills in, and ends in Dos_Commit_Replace or Dos_Abandon_Replace; a read goes
// through Dos_Open_Read, Dos_Read and Dos_Close. In the sharing tests a second descriptor or a
// Lock_Holder plays the other program, and directory listings show whether temporary files were
// left behind.
class DosFiles : public Scratch_Directory_Test {};

// One name with the code expected from each of the two calls, as opening for reading and starting
// a replacement can judge the same name differently. The text in what only labels a failed check.
struct Open_Case {
    const char *what;
    const char *name;
    uint16_t open_code;
    uint16_t replace_code;
};

// A missing file fails to open but can be replaced, since a save may create it. The mode 0444 file
// opens but refuses replacement; root passes the kernel's permission check, so for root that
// refusal has to come from looking at the mode itself.
TEST_F(DosFiles, ErrorCodesOfRealFiles) {
    Write_File("plain", "plain bytes");
    Write_File("locked", "kept");
    ASSERT_EQ(chmod("locked", 0444), 0);
    ASSERT_EQ(mkdir("folder", 0755), 0);
    static const Open_Case Cases[] = {
        {"a missing file", "missing", DosFileNotFound, 0},
        {"a missing directory", "nowhere/file", DosPathNotFound, DosPathNotFound},
        {"a file used as a directory", "plain/file", DosPathNotFound, DosPathNotFound},
        {"a directory", "folder", DosAccessDenied, DosAccessDenied},
        {"a read-only file, also for root", "locked", 0, DosAccessDenied},
        {"an empty name", "", DosFileNotFound, DosFileNotFound},
        {"a writable file", "plain", 0, 0},
    };
    for (const Open_Case &c : Cases) {
        // Starts at -1 in each pass, so that a value of 0 or more afterwards means this open
        // succeeded and there is a handle to close.
        int handle = -1;
        EXPECT_EQ(Dos_Open_Read(c.name, handle), c.open_code) << "open " << c.what;
        if (handle >= 0) {
            EXPECT_EQ(Dos_Close(handle), 0);
        }
        Dos_Replacement replacement;
        EXPECT_EQ(Dos_Begin_Replace(c.name, replacement), c.replace_code) << "replace " << c.what;
        // Runs whether or not the start succeeded, so abandoning has to cope with a replacement
        // that was refused as well as one in progress.
        Dos_Abandon_Replace(replacement);
    }
    EXPECT_EQ(Read_File("locked"), "kept") << "a refused replacement changes nothing";
    EXPECT_EQ(Read_File("plain"), "plain bytes") << "an abandoned replacement changes nothing";
}

// Linux lets a process remove its own working directory, and names looked up there then fail with
// the same errno as a missing file. The expected code differs from the DosFileNotFound of a
// missing file in a live directory, so the calls have to tell the two cases apart.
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

TEST_F(DosFiles, ReadWriteAndTheirFailures) {
    Dos_Replacement replacement;
    ASSERT_EQ(Dos_Begin_Replace("data", replacement), 0);
    // Keeps the number past the commit, so that closing it again can be tried. No other file is
    // opened in between, as a new one could take the same number and make that close succeed.
    int handle = replacement.Handle;
    EXPECT_EQ(Dos_Write(handle, "abc\r\n", 5), 0);
    EXPECT_EQ(Dos_Commit_Replace(replacement), 0);
    EXPECT_EQ(Dos_Close(handle), DosInvalidHandle) << "closing what the commit closed";
    uint16_t done = 7;

    ASSERT_EQ(Dos_Open_Read("data", handle), 0);
    EXPECT_EQ(Dos_Write(handle, "x", 1), DosAccessDenied) << "writing a file opened for reading";
    char bytes[16];
    // The buffer holds 16 bytes and the file 5, so this read is short yet succeeds, with 5 in
    // done. The next read also returns 0 and shows the end of the file only by setting done to 0.
    EXPECT_EQ(Dos_Read(handle, bytes, sizeof bytes, done), 0);
    EXPECT_EQ(std::string(bytes, done), "abc\r\n");
    EXPECT_EQ(Dos_Read(handle, bytes, sizeof bytes, done), 0);
    EXPECT_EQ(done, 0) << "the end of the file";
    EXPECT_EQ(Dos_Close(handle), 0);

    EXPECT_EQ(Dos_Read(-1, bytes, 1, done), DosInvalidHandle);
    EXPECT_EQ(Dos_Write(-1, bytes, 1), DosInvalidHandle);
}

TEST_F(DosFiles, DeviceErrors) {
    // /dev/full takes nothing: every write is a full disk. (Handles are descriptors.)
    int handle = open("/dev/full", O_WRONLY | O_CLOEXEC);
    // Where the device cannot be opened, this part is left out and the FIFO checks below still
    // run.
    if (handle >= 0) {
        EXPECT_EQ(Dos_Write(handle, "x", 1), DosDiskFull);
        close(handle);
    }
    // A FIFO is no file to replace, and nothing hangs; read with nobody writing, it ends.
    ASSERT_EQ(mkfifo("pipe", 0644), 0);
    Dos_Replacement replacement;
    EXPECT_EQ(Dos_Begin_Replace("pipe", replacement), DosAccessDenied);
    Dos_Abandon_Replace(replacement);
    // A plain blocking open of a FIFO for reading waits until somebody opens it for writing.
    // Nobody does here, so an open that blocked would hang the test.
    ASSERT_EQ(Dos_Open_Read("pipe", handle), 0);
    // Starts at 1 so that the 0 expected below can only come from the read.
    uint16_t done = 1;
    char byte;
    EXPECT_EQ(Dos_Read(handle, &byte, 1, done), 0);
    EXPECT_EQ(done, 0);
    Dos_Close(handle);
}

// Opens one file again and again under a lowered descriptor limit until the call fails. Handles
// are descriptors and have to be below 64, so with 0, 1 and 2 in use at most 61 opens succeed.
TEST_F(DosFiles, TooManyOpenFiles) {
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old_limit), 0);
    struct rlimit low = old_limit;
    // Only the soft limit is lowered; the hard one stays, so the old value can be put back without
    // privileges.
    low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    Write_File("many", "x");
    std::vector<int> handles;
    uint16_t code = 0;
    // The cap of 100 is above the limit of 64, so the loop also ends if the limit has no effect,
    // and code is then still 0 and fails the check.
    while (code == 0 && handles.size() < 100) {
        int handle = -1;
        code = Dos_Open_Read("many", handle);
        if (code == 0) handles.push_back(handle);
    }
    // The handles are closed and the limit restored before the code is checked, so a failed check
    // does not leave later tests short of descriptors.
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
    // A name that does not exist yet gets the same code as an existing file, because creating it
    // would write to the disk too. Reading, checked below, still works.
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
    // 64 blocks of 4096 bytes are 256 KiB, four times the size of the disk, so the disk fills well
    // before the count runs out. The count only stops a run in which no write ever fails.
    for (int count = 0; code == 0 && count < 64; ++count) {
        code = Dos_Write(handle, block.data(), static_cast<uint16_t>(block.size()));
    }
    EXPECT_EQ(code, DosDiskFull);
    Dos_Abandon_Replace(replacement);
}

// --- Find first ---

TEST_F(DosFiles, FindFirst) {
    Write_File("plain.txt", "");
    Write_File("README", "");
    Write_File(".hidden", "");
    Write_File("locked.cfg", "");
    ASSERT_EQ(chmod("locked.cfg", 0444), 0);
    ASSERT_EQ(mkdir("sub", 0755), 0);
    Write_File("sub/inner.dat", "");
    // The entry exists in the directory but its target does not. The table expects no match, so a
    // find has to judge what a link leads to and not the link itself.
    ASSERT_EQ(symlink("nowhere", "dangling"), 0);
    const std::string long_name(100, 'L');
    Write_File(long_name, "");

    // A hidden entry or a directory is found only if the mask has its bit; plain files are found
    // with any mask used here, and a read-only file needs no bit either.
    constexpr uint8_t Normal = 0x00;
    constexpr uint8_t Hidden = 0x02;
    constexpr uint8_t Directory = 0x10;
    static const struct {
        const char *name;
        uint8_t mask;
        uint16_t code;
    } Cases[] = {
        {"plain.txt", FindAnyEntry, 0},
        {"plain.txt", Normal, 0},
        {"missing.txt", FindAnyEntry, DosNoMoreFiles},
        {"PLAIN.TXT", FindAnyEntry, 0}, // DOS names know no case
        {"Plain.Txt", Normal, 0},
        {"*.TXT", FindAnyEntry, 0},
        {"P?AIN.*", FindAnyEntry, 0},
        {"locked.cfg", Normal, 0},
        {".hidden", FindAnyEntry, 0},
        {".hidden", Hidden, 0},
        {".hidden", Normal, DosNoMoreFiles},
        {"sub", FindAnyEntry, 0},
        {"sub", Directory, 0},
        {"sub", Normal, DosNoMoreFiles},
        {"dangling", FindAnyEntry, DosNoMoreFiles}, // a link to nothing is no file yet
        {"*", FindAnyEntry, 0},
        {"*.txt", FindAnyEntry, 0},
        {"*.dat", FindAnyEntry, DosNoMoreFiles},
        {"sub/*.dat", FindAnyEntry, 0},
        {"sub/inner.dat", FindAnyEntry, 0},
        {"p?ain.txt", FindAnyEntry, 0},
        {"p?in.txt", FindAnyEntry, DosNoMoreFiles},
        {"plain.tx?", FindAnyEntry, 0},
        {"plain.txt?", FindAnyEntry, DosNoMoreFiles},
        {"*ain*", FindAnyEntry, 0},
        {"READ*.*", FindAnyEntry, 0}, // "*.*" also matches a name without an extension
        {"*.*", Normal, 0},
        {".h*", FindAnyEntry, 0},
        {".h*", Normal, DosNoMoreFiles},
        {"su?", FindAnyEntry, 0},
        {"su?", Normal, DosNoMoreFiles},
        {"nowhere/*", FindAnyEntry, DosPathNotFound},
        {"nowhere/x", FindAnyEntry, DosPathNotFound},
        {"plain.txt/x", FindAnyEntry, DosPathNotFound},
        {"sub/", FindAnyEntry, DosPathNotFound},
        {"", FindAnyEntry, DosPathNotFound},
    };
    for (const auto &c : Cases) {
        // The mask is cast to int because a uint8_t would be printed as a character.
        EXPECT_EQ(Dos_Find_First(c.name, c.mask), c.code)
            << "'" << c.name << "' with mask " << std::hex << int(c.mask);
    }

    // A name is searched by its first 79 characters.
    EXPECT_EQ(Dos_Find_First(long_name.c_str(), FindAnyEntry), DosNoMoreFiles);
    // The star is character 79 and survives the cut, so it matches the remaining 22 letters of the
    // 100-letter name. In the next check the ? is character 80 and is dropped, leaving 79 letters
    // that name no file.
    EXPECT_EQ(Dos_Find_First((std::string(78, 'L') + "*").c_str(), FindAnyEntry), 0);
    EXPECT_EQ(Dos_Find_First((std::string(79, 'L') + "?").c_str(), FindAnyEntry), DosNoMoreFiles);
    // Now a file has exactly the shortened name, so the 100-letter name finds this one, although
    // it is not the file asked for in full.
    Write_File(std::string(79, 'L'), "");
    EXPECT_EQ(Dos_Find_First(long_name.c_str(), FindAnyEntry), 0);
}

// --- Sharing ---

TEST_F(DosFiles, LocksOfOthersAreSharingViolations) {
    Write_File("shared", "x");
    // Sets no pause and two retries, so the conflicts below fail quickly. The two checks after it
    // show that the call stores the count and marks the values as set.
    Dos_Set_Sharing_Retries(0, 2);
    EXPECT_TRUE(Pc_Sharing_Set);
    EXPECT_EQ(Pc_Sharing_Retries, 2);

    // A flock lock belongs to the open file description, not to the process, so a separate open in
    // this same process conflicts just as another program's would. Closing the descriptor releases
    // the lock.
    int other = open("shared", O_RDONLY); // another program, reading
    ASSERT_EQ(flock(other, LOCK_SH | LOCK_NB), 0);
    int handle = -1;
    EXPECT_EQ(Dos_Open_Read("shared", handle), 0) << "readers share";
    Dos_Close(handle);
    Dos_Replacement replacement;
    EXPECT_EQ(Dos_Begin_Replace("shared", replacement), DosSharingViolation)
        << "a writer waits for readers";
    Dos_Abandon_Replace(replacement);
    EXPECT_EQ(Read_File("shared"), "x") << "not changed while the lock was held by another";
    close(other);

    other = open("shared", O_RDWR); // another program, writing
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(Dos_Open_Read("shared", handle), DosSharingViolation);
    close(other);
    EXPECT_EQ(Dos_Open_Read("shared", handle), 0) << "free again";
    Dos_Close(handle);
}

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
        // Written afresh in each pass, so that a lock kind whose refusal damaged the file cannot
        // affect the next case.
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
        // The listing has to hold the target alone: a refused start may not leave a temporary file
        // beside it.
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
    // The text names the kinds of lock an outsider is refused, each followed by a space. The
    // shared and read kinds are absent because they can still be had; an empty text means that
    // nothing is locked.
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

// The other program lets go of its lock as soon as our open is seen pausing between two
// tries. Gives the open's code and whether a pause was seen.
uint16_t Open_While_Another_Waits_For_Our_Pause(const std::string &probe, bool &seen_pausing) {
    // The lock is taken before the thread starts and before our open, so the first try is sure to
    // meet it.
    int other = open("shared", O_RDWR);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    std::atomic<bool> done{false};
    std::atomic<bool> paused{false};
    std::thread holder([&] {
        while (!done) {
            // For a blocked thread Linux puts the system call number first in this file; for a
            // running one it holds a word, so reading a number fails and the loop looks again.
            std::ifstream status(probe);
            long number = -1;
            if (status >> number && number == SYS_clock_nanosleep) {
                paused = true;
                break;
            }
        }
        // Reached after a pause was seen or after the open returned, and it releases the lock. An
        // open that succeeds therefore implies that a pause was seen first.
        close(other);
    });
    int handle = -1;
    uint16_t code = Dos_Open_Read("shared", handle);
    // Set once the open has returned, so the thread also ends when no pause ever happens, as with
    // 0 retries. The join comes before paused is read, which makes its value final.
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
    // The probe has to watch the thread that calls Dos_Open_Read, which is this one, so its own
    // thread id goes into the path.
    const pid_t our_thread = static_cast<pid_t>(syscall(SYS_gettid));
    std::string probe = "/proc/self/task/" + std::to_string(our_thread) + "/syscall";
    if (!std::ifstream(probe).good()) GTEST_SKIP() << "no way to see our thread pausing";

    bool seen_pausing = false;
    Dos_Set_Sharing_Retries(1, 0);
    EXPECT_EQ(Open_While_Another_Waits_For_Our_Pause(probe, seen_pausing), DosSharingViolation);
    Dos_Set_Sharing_Retries(1, 60000); // a minute at most
    EXPECT_EQ(Open_While_Another_Waits_For_Our_Pause(probe, seen_pausing), 0);
    EXPECT_TRUE(seen_pausing);
}

// --- Replacing a file ---

TEST_F(DosFiles, AbandonedReplacementLeavesEverythingAsItWas) {
    Write_File("target", "old");
    Dos_Replacement replacement;
    ASSERT_EQ(Dos_Begin_Replace("target", replacement), 0);
    EXPECT_EQ(Dos_Write(replacement.Handle, "new", 3), 0);
    EXPECT_EQ(Read_File("target"), "old") << "nothing changes before the commit";
    Dos_Abandon_Replace(replacement);
    Dos_Abandon_Replace(replacement); // twice does no harm
    EXPECT_EQ(Read_File("target"), "old");
    // The temporary file is gone as well, so the target is the only entry left.
    EXPECT_EQ(Directory_Entries(), std::vector<std::string>{"target"});
}

// The link leads to door/target, which does not exist yet. The temporary file has to be made in
// door, where the link leads, and not beside the link: a rename within one directory stays on one
// file system and can swap the file in one step.
TEST_F(DosFiles, TemporaryFilesAreBesideTheTargetAndUnpredictable) {
    ASSERT_EQ(mkdir("door", 0755), 0);
    ASSERT_EQ(symlink("door/target", "link"), 0);
    Dos_Replacement first;
    Dos_Replacement second;
    ASSERT_EQ(Dos_Begin_Replace("link", first), 0);
    ASSERT_EQ(Dos_Begin_Replace("link", second), 0);
    EXPECT_STRNE(first.Temp_Name, second.Temp_Name);
    EXPECT_EQ(std::string(first.Temp_Name).rfind("door/", 0), 0u) << first.Temp_Name;
    // Both entries are temporary files, as the target appears only with the commit. Two saves of
    // one target can thus be under way without sharing a file.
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
    // The second pass takes the same route through the link, and its starting content is the file
    // that the first pass swapped in.
    for (const char *name : {"door/target", "link"}) {
        Dos_Replacement replacement;
        ASSERT_EQ(Dos_Begin_Replace(name, replacement), 0) << name;
        EXPECT_EQ(Dos_Write(replacement.Handle, "new", 3), 0);
        Write_File("door/other", "another program's");
        // The rename puts a different inode under the name, so a lock held on the old file does
        // not protect the name. The commit has to notice that the name now leads to another file.
        ASSERT_EQ(rename("door/other", "door/target"), 0);
        EXPECT_EQ(Dos_Commit_Replace(replacement), DosSharingViolation) << name;
        Dos_Abandon_Replace(replacement);
        EXPECT_EQ(Read_File("door/target"), "another program's") << name;
        EXPECT_EQ(Directory_Entries("door"), std::vector<std::string>{"target"}) << name;
    }
}

// A temporary file that a killed save left beside the target is removed by the next save, as
// no running editor holds it; one that another editor holds (it locks its temporary file from
// the start), another user's, and names of other patterns stay.
TEST_F(DosFiles, TemporaryFilesOfKilledSavesAreRemovedByTheNextSave) {
    Write_File("target", "old");
    // Leftovers are recognized by a dot, the target's name, another dot and six characters. Ab12Cd
    // fits and is removed; toolong1 has eight characters and stays.
    Write_File(".target.Ab12Cd", "left by a killed save");
    Write_File(".target.Held00", "another editor's, being written");
    Write_File(".target.toolong1", "not ours");
    Write_File(".other.Ab12Cd", "not this target's");
    Lock_Holder editor;
    ASSERT_TRUE(Hold_Lock(editor, ".target.Held00", FlockExclusive));
    std::vector<std::string> kept = {".other.Ab12Cd", ".target.Held00", ".target.toolong1",
                                     "target"};
    // Only root can give a file to another user, so this case is added just for root.
    if (geteuid() == 0) {
        Write_File(".target.Nobody", "another user's");
        ASSERT_EQ(chown(".target.Nobody", 65534, 65534), 0);
        // The expected list is in byte order, where capitals come before small letters: index 2
        // puts Nobody after Held00 and before toolong1.
        kept.insert(kept.begin() + 2, ".target.Nobody");
    }
    Dos_Replacement replacement;
    ASSERT_EQ(Dos_Begin_Replace("target", replacement), 0);
    EXPECT_EQ(Dos_Write(replacement.Handle, "new", 3), 0);
    EXPECT_EQ(Dos_Commit_Replace(replacement), 0);
    // Released only after the commit, so the other editor's lock stands during the whole save,
    // whenever the leftovers are removed.
    Release_Lock(editor);
    EXPECT_EQ(Read_File("target"), "new");
    EXPECT_EQ(Directory_Entries(), kept);
}

} // namespace
