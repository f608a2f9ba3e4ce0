// platform/dos_files.cpp: DOS file services over the real file system, shared by both
// backends. Handles are POSIX descriptors; every failure is turned into the DOS error code the
// system expects by one errno switch, with errno taken right at the failing call. Sharing is
// modelled with flock: our reads take a shared lock, our writes an exclusive one, and a lock
// that someone else holds is retried as DOS retries a sharing conflict.
#include "platform/pc_machine.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// DOS's own setting until the program changes it: three retries, one pause apart.
constexpr uint16_t DefaultSharingRetries = 3;
constexpr uint16_t DefaultSharingPause = 1;
// One unit of the sharing pause. DOS counts delay loops; a millisecond is of the same order.
constexpr long SharingPauseNanoseconds = 1000000;

constexpr size_t FindNameLimit = 79;
constexpr size_t PathLimit = 4096;
constexpr int MaxLinkDepth = 40; // as the kernel allows before ELOOP
constexpr mode_t WriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t PermissionBits = 07777;
constexpr mode_t OrdinaryFileMode = 0666; // before the umask, as open(O_CREAT) would give
constexpr char TempSuffix[] = ".XXXXXX";  // mkostemp fills in the six X

// The directory part of a path: everything before the last slash, "/" for a file in the
// root, "." for a bare name.
static void Directory_Of(const char *path, char *directory, size_t size) {
    const char *slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        std::snprintf(directory, size, ".");
    } else if (slash == path) {
        std::snprintf(directory, size, "/");
    } else {
        std::snprintf(directory, size, "%.*s", static_cast<int>(slash - path), path);
    }
}

// True when the directory that should hold the path is not there: missing, not a directory,
// or removed while it was still the working directory (its link count has dropped to 0).
static bool Directory_Missing(const char *path) {
    char directory[PathLimit];
    Directory_Of(path, directory, sizeof directory);
    struct stat status;
    if (stat(directory, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_nlink == 0) {
        return true;
    }
    if (path[0] != '/') {
        char cwd[PathLimit];
        if (getcwd(cwd, sizeof cwd) == nullptr && errno == ENOENT) return true;
    }
    return false;
}

// The one errno to DOS switch. The path, when there is one, tells a missing file (2) from a
// missing directory (3).
static uint16_t Dos_Code(int error, const char *path) {
    switch (error) {
    case 0:
        return 0;
    case ENOENT:
        return path != nullptr && Directory_Missing(path) ? DosPathNotFound : DosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return DosPathNotFound;
    case EMFILE:
    case ENFILE:
        return DosTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
        return DosAccessDenied;
    case EBADF:
        return DosInvalidHandle;
    case ENOMEM:
        return DosInsufficientMemory;
    case EEXIST:
        return DosFileExists;
    case EXDEV:
        return DosNotSameDevice;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return DosDiskFull;
    case EROFS:
        return DosWriteProtected;
    case ENXIO:
    case ENODEV:
        return DosDriveNotReady;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
        return DosSharingViolation;
    case EINVAL:
    case ENOSYS:
    case EOPNOTSUPP:
        return DosInvalidFunction;
    case EIO:
    default:
        // Whatever else the kernel reports (stale handles, lost network shares) is a failure
        // of the device as far as DOS could tell.
        return DosGeneralFailure;
    }
}

static void Sharing_Pause(uint16_t pause) {
    long nanoseconds = static_cast<long>(pause) * SharingPauseNanoseconds;
    struct timespec wait = {nanoseconds / 1000000000L, nanoseconds % 1000000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

// Takes the lock, retrying a conflict as often as the sharing retries say, then fails with 32.
// A file system that cannot lock at all is used unlocked, as DOS without SHARE was.
static uint16_t Lock_File(int handle, int operation) {
    uint16_t retries = Pc_Sharing_Set ? Pc_Sharing_Retries : DefaultSharingRetries;
    uint16_t pause = Pc_Sharing_Set ? Pc_Sharing_Pause : DefaultSharingPause;
    for (uint32_t attempt = 0;; ++attempt) {
        if (flock(handle, operation | LOCK_NB) == 0) return 0;
        int error = errno;
        if (error == EINTR) continue;
        if (error != EWOULDBLOCK) return 0;
        if (attempt >= retries) return DosSharingViolation;
        Sharing_Pause(pause);
    }
}

// open(2) without the interruptions a signal can cause. O_NONBLOCK keeps a FIFO from
// hanging the open; it is taken off again once the descriptor is there.
static int Open_File(const char *name, int flags, mode_t mode) {
    int handle;
    do {
        handle = open(name, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
    } while (handle < 0 && errno == EINTR);
    if (handle >= 0) {
        int status_flags = fcntl(handle, F_GETFL);
        if (status_flags >= 0) fcntl(handle, F_SETFL, status_flags & ~O_NONBLOCK);
    }
    return handle;
}

// A file without write permission bits is read-only, as the DOS attribute was, for root too.
static bool Read_Only(const struct stat &status) {
    return S_ISREG(status.st_mode) && (status.st_mode & WriteBits) == 0;
}

uint16_t Dos_Set_Sharing_Retries(uint16_t pause, uint16_t retries) {
    Pc_Sharing_Pause = pause;
    Pc_Sharing_Retries = retries;
    Pc_Sharing_Set = true;
    return 0;
}

// DOS wildcards over a long name: "?" is any one character, "*" any run of them (dots
// included); a pattern that ends in ".*" also matches a name without an extension, as "*.*"
// matched every file on DOS. Names are compared case for case, as the file system opens them.
static bool Wildcard_Match(const char *pattern, const char *name) {
    const char *star = nullptr; // the last "*" seen, to retry from when a match fails
    const char *star_name = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            star = pattern++;
            star_name = name;
        } else if (*pattern == '?' || *pattern == *name) {
            ++pattern;
            ++name;
        } else if (star != nullptr) {
            pattern = star + 1;
            name = ++star_name;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    if (pattern[0] == '.' && pattern[1] == '*') {
        pattern += 2;
        while (*pattern == '*') ++pattern;
    }
    return *pattern == '\0';
}

// DOS lets hidden (here: dot files) and directory entries through only when the mask asks for
// them; ordinary files always count.
static bool Entry_Counts(const char *name, const struct stat &status, uint8_t attributes) {
    constexpr uint8_t HiddenBit = 0x02;
    constexpr uint8_t DirectoryBit = 0x10;
    if (name[0] == '.' && (attributes & HiddenBit) == 0) return false;
    if (S_ISDIR(status.st_mode) && (attributes & DirectoryBit) == 0) return false;
    return true;
}

uint16_t Dos_Find_First(const char *name, uint8_t attributes) {
    char path[FindNameLimit + 1];
    std::snprintf(path, sizeof path, "%s", name);
    const char *slash = std::strrchr(path, '/');
    const char *pattern = slash == nullptr ? path : slash + 1;
    if (*pattern == '\0') return DosPathNotFound;

    if (std::strpbrk(pattern, "*?") == nullptr) {
        // One name: the entry itself, a link that leads nowhere included.
        struct stat status;
        if (lstat(path, &status) != 0) {
            int error = errno;
            return error == ENOENT && !Directory_Missing(path) ? DosNoMoreFiles
                                                               : Dos_Code(error, path);
        }
        return Entry_Counts(pattern, status, attributes) ? 0 : DosNoMoreFiles;
    }

    if (Directory_Missing(path)) return DosPathNotFound;
    char directory[PathLimit];
    Directory_Of(path, directory, sizeof directory);
    DIR *listing = opendir(directory);
    if (listing == nullptr) {
        int error = errno;
        return error == ENOENT ? DosPathNotFound : Dos_Code(error, directory);
    }
    uint16_t result = DosNoMoreFiles;
    while (struct dirent *entry = readdir(listing)) {
        // "." and ".." are the directory's own entries, not something that matches.
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        if (!Wildcard_Match(pattern, entry->d_name)) continue;
        struct stat status;
        if (fstatat(dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (Entry_Counts(entry->d_name, status, attributes)) {
            result = 0;
            break;
        }
    }
    closedir(listing);
    return result;
}

uint16_t Dos_Open_Read(const char *name, int &handle) {
    handle = -1;
    int descriptor = Open_File(name, O_RDONLY, 0);
    if (descriptor < 0) {
        int error = errno;
        return Dos_Code(error, name);
    }
    struct stat status;
    if (fstat(descriptor, &status) != 0) {
        int error = errno;
        close(descriptor);
        return Dos_Code(error, nullptr);
    }
    if (S_ISDIR(status.st_mode)) {
        // DOS cannot open a directory as a file.
        close(descriptor);
        return DosAccessDenied;
    }
    uint16_t code = Lock_File(descriptor, LOCK_SH);
    if (code != 0) {
        close(descriptor);
        return code;
    }
    handle = descriptor;
    return 0;
}

uint16_t Dos_Create(const char *name, int &handle) {
    handle = -1;
    struct stat status;
    if (stat(name, &status) == 0 && (S_ISDIR(status.st_mode) || Read_Only(status))) {
        return DosAccessDenied;
    }
    // Not O_TRUNC: the file is emptied only once the lock says nobody else is using it.
    int descriptor = Open_File(name, O_WRONLY | O_CREAT, OrdinaryFileMode);
    if (descriptor < 0) {
        int error = errno;
        return Dos_Code(error, name);
    }
    uint16_t code = Lock_File(descriptor, LOCK_EX);
    if (code == 0 && fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
        ftruncate(descriptor, 0) != 0) {
        int error = errno;
        code = Dos_Code(error, name);
    }
    if (code != 0) {
        close(descriptor);
        return code;
    }
    handle = descriptor;
    return 0;
}

// A handle that is open but not for this direction gives EBADF on Linux; DOS said access
// denied.
static uint16_t Handle_Code(int error, int handle) {
    if (error == EBADF && fcntl(handle, F_GETFL) != -1) return DosAccessDenied;
    return Dos_Code(error, nullptr);
}

uint16_t Dos_Read(int handle, void *bytes, uint16_t count, uint16_t &done) {
    done = 0;
    ssize_t length;
    do {
        length = read(handle, bytes, count);
    } while (length < 0 && errno == EINTR);
    if (length < 0) {
        int error = errno;
        return Handle_Code(error, handle);
    }
    done = static_cast<uint16_t>(length);
    return 0;
}

uint16_t Dos_Write(int handle, const void *bytes, uint16_t count) {
    const char *next = static_cast<const char *>(bytes);
    size_t left = count;
    while (left > 0) {
        ssize_t length = write(handle, next, left);
        if (length < 0) {
            int error = errno;
            if (error == EINTR) continue;
            return Handle_Code(error, handle);
        }
        if (length == 0) return DosDiskFull;
        next += length;
        left -= static_cast<size_t>(length);
    }
    return 0;
}

uint16_t Dos_Close(int handle) {
    if (close(handle) != 0) {
        int error = errno;
        // After EINTR Linux has closed the descriptor all the same.
        if (error != EINTR) return Dos_Code(error, nullptr);
    }
    return 0;
}

// Follows symbolic links from the name to the file they end at, which may not exist yet (a
// link to a file still to be created). Returns 0 and the final path, with exists and status
// telling what is there.
static uint16_t Resolve_Target(const char *name, char *path, bool &exists, struct stat &status) {
    if (std::snprintf(path, PathLimit, "%s", name) >= static_cast<int>(PathLimit)) {
        return DosPathNotFound;
    }
    for (int depth = 0;; ++depth) {
        if (lstat(path, &status) != 0) {
            int error = errno;
            if (error == ENOENT && !Directory_Missing(path)) {
                exists = false;
                return 0;
            }
            return Dos_Code(error, path);
        }
        if (!S_ISLNK(status.st_mode)) {
            exists = true;
            return 0;
        }
        if (depth >= MaxLinkDepth) return DosPathNotFound;
        char link[PathLimit];
        ssize_t length = readlink(path, link, sizeof link - 1);
        if (length < 0) {
            int error = errno;
            return Dos_Code(error, path);
        }
        link[length] = '\0';
        const char *slash = std::strrchr(path, '/');
        char next[PathLimit];
        int written;
        if (link[0] == '/' || slash == nullptr) {
            written = std::snprintf(next, sizeof next, "%s", link);
        } else {
            written = std::snprintf(next, sizeof next, "%.*s/%s", static_cast<int>(slash - path),
                                    path, link);
        }
        if (written >= static_cast<int>(sizeof next)) return DosPathNotFound;
        std::memcpy(path, next, static_cast<size_t>(written) + 1);
    }
}

// An owner or a mode that this file system does not keep or that we may not give.
static bool Setting_Refused(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

// The old file's owner and group for the new one, or its group alone when the owner is not
// ours to give; 0, or the errno of a failure other than a refusal.
static int Take_Owner(int handle, const struct stat &old) {
    if (fchown(handle, old.st_uid, old.st_gid) == 0) return 0;
    int error = errno;
    if (!Setting_Refused(error)) return error;
    if (fchown(handle, static_cast<uid_t>(-1), old.st_gid) == 0) return 0;
    error = errno;
    return Setting_Refused(error) ? 0 : error;
}

void Dos_Abandon_Replace(Dos_Replacement &replacement) {
    if (replacement.Handle >= 0) close(replacement.Handle);
    replacement.Handle = -1;
    Pc_Pending_Temp = nullptr;
    if (replacement.Temp_Name[0] != '\0') unlink(replacement.Temp_Name);
    replacement.Temp_Name[0] = '\0';
    if (replacement.Target_Handle >= 0) close(replacement.Target_Handle);
    replacement.Target_Handle = -1;
}

uint16_t Dos_Begin_Replace(const char *name, Dos_Replacement &replacement) {
    replacement.Handle = -1;
    replacement.Target_Handle = -1;
    replacement.Temp_Name[0] = '\0';
    replacement.Target_Name[0] = '\0';

    char target[PathLimit];
    bool exists = false;
    struct stat status;
    uint16_t code = Resolve_Target(name, target, exists, status);
    if (code != 0) return code;

    mode_t mode;
    if (exists) {
        // Only an ordinary file is replaced: a directory, a device or a FIFO of that name is
        // refused, and so is a read-only file, before anything is created.
        if (!S_ISREG(status.st_mode) || Read_Only(status)) return DosAccessDenied;
        // Opening the old file for writing asks the kernel what DOS would have answered
        // (access denied, write-protected), and its lock keeps us from replacing a file that
        // another program is reading or writing. Nothing is written through this handle.
        int descriptor = Open_File(target, O_WRONLY, 0);
        if (descriptor < 0) {
            int error = errno;
            return Dos_Code(error, target);
        }
        code = Lock_File(descriptor, LOCK_EX);
        if (code == 0 && fstat(descriptor, &status) != 0) code = DosGeneralFailure;
        if (code != 0) {
            close(descriptor);
            return code;
        }
        replacement.Target_Handle = descriptor;
        mode = status.st_mode & PermissionBits;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = OrdinaryFileMode & ~mask;
    }

    // The temporary file: a hidden name beside the target, so that the rename stays on one
    // file system, made unpredictable and created exclusively by mkostemp.
    const char *slash = std::strrchr(target, '/');
    int written;
    if (slash == nullptr) {
        written = std::snprintf(replacement.Temp_Name, sizeof replacement.Temp_Name, ".%s%s",
                                target, TempSuffix);
    } else {
        written = std::snprintf(replacement.Temp_Name, sizeof replacement.Temp_Name, "%.*s/.%s%s",
                                static_cast<int>(slash - target), target, slash + 1, TempSuffix);
    }
    if (written >= static_cast<int>(sizeof replacement.Temp_Name)) {
        replacement.Temp_Name[0] = '\0';
        Dos_Abandon_Replace(replacement);
        return DosPathNotFound;
    }
    int descriptor = mkostemp(replacement.Temp_Name, O_CLOEXEC);
    if (descriptor < 0) {
        int error = errno;
        code = Dos_Code(error, replacement.Temp_Name);
        replacement.Temp_Name[0] = '\0';
        Dos_Abandon_Replace(replacement);
        return code;
    }
    replacement.Handle = descriptor;
    Pc_Pending_Temp = replacement.Temp_Name;
    std::snprintf(replacement.Target_Name, sizeof replacement.Target_Name, "%s", target);

    // The new file takes the old one's owner and group where we may set them (root may; a
    // member of the group may set the group), then its permission bits; chown first, as it
    // clears the set-user-ID bits. A file system without owners or modes refuses them and the
    // new file keeps its own; any other failure (a failing device) ends the save here, so that
    // the file is never replaced by one that the door may no longer read.
    int error = exists ? Take_Owner(descriptor, status) : 0;
    if (error == 0 && fchmod(descriptor, mode) != 0 && !Setting_Refused(errno)) error = errno;
    if (error != 0) {
        Dos_Abandon_Replace(replacement);
        return Dos_Code(error, nullptr);
    }
    return 0;
}

uint16_t Dos_Commit_Replace(Dos_Replacement &replacement) {
    if (replacement.Handle < 0 || replacement.Temp_Name[0] == '\0') return DosInvalidHandle;
    // On the disk first, so that the rename can never put an empty or half file in place.
    if (fsync(replacement.Handle) != 0) {
        int error = errno;
        Dos_Abandon_Replace(replacement);
        return Dos_Code(error, nullptr);
    }
    int descriptor = replacement.Handle;
    replacement.Handle = -1;
    if (close(descriptor) != 0 && errno != EINTR) {
        int error = errno;
        Dos_Abandon_Replace(replacement);
        return Dos_Code(error, nullptr);
    }
    if (rename(replacement.Temp_Name, replacement.Target_Name) != 0) {
        int error = errno;
        Dos_Abandon_Replace(replacement);
        return Dos_Code(error, replacement.Target_Name);
    }
    Pc_Pending_Temp = nullptr;
    replacement.Temp_Name[0] = '\0';

    // The rename itself reaches the disk with the directory. A file system that cannot sync a
    // directory says so with EINVAL; only a real I/O error is reported, and then the new file
    // is in place already.
    uint16_t code = 0;
    char directory[PathLimit];
    Directory_Of(replacement.Target_Name, directory, sizeof directory);
    int directory_handle = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory_handle >= 0) {
        if (fsync(directory_handle) != 0 && errno == EIO) code = DosGeneralFailure;
        close(directory_handle);
    }
    Dos_Abandon_Replace(replacement); // releases the old file's lock
    return code;
}
