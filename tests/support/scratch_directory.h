// tests/support/scratch_directory.h: file tests run in a fresh temporary directory of their own,
// entered for the test and removed afterwards, on a freshly reset test platform. Also the
// small file helpers those tests share, and a tmpfs mount for the disk-full and read-only
// cases where the test may mount one.
#pragma once
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/test_backend.h"
#include "tests/support/printable.h"

class Scratch_Directory_Test : public ::testing::Test {
  protected:
    void SetUp() override {
        Test_Reset_Platform();
        Console_Start();
        char old_directory[4096];
        ASSERT_NE(getcwd(old_directory, sizeof old_directory), nullptr);
        Old_Directory = old_directory;
        char directory[] = "/tmp/dorv-files-XXXXXX";
        ASSERT_NE(mkdtemp(directory), nullptr);
        Path = directory;
        ASSERT_EQ(chdir(Path.c_str()), 0);
    }
    void TearDown() override {
        if (!Mount_Point.empty()) umount2(Mount_Point.c_str(), MNT_DETACH);
        EXPECT_EQ(chdir(Old_Directory.c_str()), 0);
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }

    // Mounts a tmpfs of the given size on a new directory in the scratch directory; false (and
    // the reason in skip_reason) where this process may not mount.
    bool Mount_Small_Disk(const std::string &name, const char *size, std::string &skip_reason) {
        if (geteuid() != 0) {
            skip_reason = "mounting a small file system needs root";
            return false;
        }
        std::string point = Path + "/" + name;
        mkdir(point.c_str(), 0755);
        std::string options = std::string("size=") + size;
        if (mount("tmpfs", point.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            skip_reason = "this machine does not let us mount a tmpfs";
            return false;
        }
        Mount_Point = point;
        Mount_Options = options;
        return true;
    }
    bool Remount_Read_Only() {
        return mount("tmpfs", Mount_Point.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                     Mount_Options.c_str()) == 0;
    }

    std::string Path;
    std::string Old_Directory;
    std::string Mount_Point;
    std::string Mount_Options;
};

inline void Write_File(const std::string &name, const std::string &bytes) {
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    file << bytes;
    ASSERT_TRUE(file.good()) << "writing " << name;
}

inline std::string Read_File(const std::string &name) {
    std::ifstream file(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The names in a directory, sorted, to see that nothing was left behind.
inline std::vector<std::string> Directory_Entries(const std::string &directory = ".") {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Bytes with CR, LF, Ctrl-Z and other control characters shown as escapes, for messages.

// --- Locks of another program ---

// The kinds of lock another program may hold on a file: flock's, and fcntl's record locks
// (POSIX locks, lockf's on a range of bytes, open-file-description locks).
enum Other_Lock_Kind {
    FlockShared,
    FlockExclusive,
    PosixRead,
    PosixWrite,
    LockfRange,
    OfdRead,
    OfdWrite
};

inline const char *Lock_Kind_Name(Other_Lock_Kind kind) {
    static const char *const Names[] = {"flock shared",     "flock exclusive",    "POSIX read lock",
                                        "POSIX write lock", "lockf on two bytes", "OFD read lock",
                                        "OFD write lock"};
    return Names[kind];
}

inline bool Take_Lock_Of_Kind(int handle, Other_Lock_Kind kind) {
    struct flock record = {};
    record.l_whence = SEEK_SET;
    switch (kind) {
    case FlockShared:
        return flock(handle, LOCK_SH | LOCK_NB) == 0;
    case FlockExclusive:
        return flock(handle, LOCK_EX | LOCK_NB) == 0;
    case PosixRead:
    case PosixWrite:
        record.l_type = kind == PosixRead ? F_RDLCK : F_WRLCK;
        return fcntl(handle, F_SETLK, &record) == 0;
    case LockfRange:
        return lseek(handle, 1, SEEK_SET) == 1 && lockf(handle, F_TLOCK, 2) == 0;
    case OfdRead:
    case OfdWrite:
        record.l_type = kind == OfdRead ? F_RDLCK : F_WRLCK;
        return fcntl(handle, F_OFD_SETLK, &record) == 0;
    }
    return false;
}

// Another process that holds a lock on a file until it is let go.
struct Lock_Holder {
    pid_t Pid = -1;
    int Release = -1; // closing it lets the holder end
};

// Starts a process that opens the file for reading and writing and takes the lock; false when
// it could not.
inline bool Hold_Lock(Lock_Holder &holder, const std::string &name, Other_Lock_Kind kind) {
    int ready[2];
    int release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return false;
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        close(release[1]);
        int handle = open(name.c_str(), O_RDWR);
        char answer = handle >= 0 && Take_Lock_Of_Kind(handle, kind) ? 'y' : 'n';
        if (write(ready[1], &answer, 1) != 1) _exit(1);
        char ignored;
        while (read(release[0], &ignored, 1) > 0) {
        }
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char answer = 'n';
    bool held = pid > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
    close(ready[0]);
    holder.Pid = pid;
    holder.Release = release[1];
    return held;
}

inline void Release_Lock(Lock_Holder &holder) {
    if (holder.Release >= 0) close(holder.Release);
    if (holder.Pid > 0) waitpid(holder.Pid, nullptr, 0);
    holder = Lock_Holder{};
}

// The kinds of lock that another process is kept from taking on the file now, with a space
// after each: what every other program sees of the locks held on it.
inline std::string Locks_Seen_From_Outside(const std::string &name) {
    int answer[2];
    if (pipe(answer) != 0) return "no pipe";
    pid_t pid = fork();
    if (pid == 0) {
        close(answer[0]);
        std::string seen;
        for (Other_Lock_Kind kind :
             {FlockShared, FlockExclusive, PosixRead, PosixWrite, OfdRead, OfdWrite}) {
            int handle = open(name.c_str(), O_RDWR);
            if (handle < 0) {
                seen += "no open ";
                break;
            }
            if (!Take_Lock_Of_Kind(handle, kind)) seen += std::string(Lock_Kind_Name(kind)) + " ";
            close(handle);
        }
        if (write(answer[1], seen.data(), seen.size()) < 0) _exit(1);
        _exit(0);
    }
    close(answer[1]);
    std::string seen;
    char bytes[256];
    ssize_t length;
    while ((length = read(answer[0], bytes, sizeof bytes)) > 0) seen.append(bytes, length);
    close(answer[0]);
    waitpid(pid, nullptr, 0);
    return seen;
}
