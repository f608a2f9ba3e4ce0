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
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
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
constexpr size_t ReadChunk = 4096;        // the old contents are read this much at a time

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

// Whether the directory that should hold the path is there: 0 when it is, ENOENT when it is
// missing, not a directory, or removed while it was still the working directory (its link
// count has dropped to 0), and the errno of a failed look (an I/O error, a denied search),
// which must never be taken for a missing directory.
static int Directory_Error(const char *path) {
    char directory[PathLimit];
    Directory_Of(path, directory, sizeof directory);
    struct stat status;
    if (stat(directory, &status) != 0) {
        int error = errno;
        return error == ENOTDIR ? ENOENT : error;
    }
    if (!S_ISDIR(status.st_mode) || status.st_nlink == 0) return ENOENT;
    if (path[0] != '/') {
        char cwd[PathLimit];
        if (getcwd(cwd, sizeof cwd) == nullptr && errno == ENOENT) return ENOENT;
    }
    return 0;
}

static uint16_t Dos_Code(int error, const char *path);

// The code of a name that is not there: no more files (or the file not found) when its
// directory is there, 3 when the directory is missing, or the error of the look at it.
static uint16_t Absent_Code(const char *path, uint16_t absent) {
    int error = Directory_Error(path);
    if (error == 0) return absent;
    return error == ENOENT ? DosPathNotFound : Dos_Code(error, nullptr);
}

// The one errno to DOS switch. The path, when there is one, tells a missing file (2) from a
// missing directory (3).
static uint16_t Dos_Code(int error, const char *path) {
    switch (error) {
    case 0:
        return 0;
    case ENOENT:
        return path != nullptr ? Absent_Code(path, DosFileNotFound) : DosFileNotFound;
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
        if (error == ENOLCK || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS) return 0;
        if (error != EWOULDBLOCK) return Dos_Code(error, nullptr);
        if (attempt >= retries) return DosSharingViolation;
        Sharing_Pause(pause);
    }
}

// open(2) without the interruptions a signal can cause. O_NONBLOCK keeps a FIFO from
// hanging the open; it is taken off again for an ordinary file. A FIFO or a device keeps it,
// so that a read waits in Dos_Read, where a break still ends the program. status: what the
// descriptor is, for the caller's checks.
static int Open_File(const char *name, int flags, mode_t mode, struct stat &status) {
    int handle;
    do {
        handle = open(name, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
    } while (handle < 0 && errno == EINTR);
    if (handle < 0) return handle;
    // A failure here is the device's, not a reason to go on with the descriptor half set up.
    int status_flags = 0;
    if (fstat(handle, &status) != 0 ||
        (S_ISREG(status.st_mode) && ((status_flags = fcntl(handle, F_GETFL)) < 0 ||
                                     fcntl(handle, F_SETFL, status_flags & ~O_NONBLOCK) != 0))) {
        int error = errno;
        close(handle);
        errno = error;
        return -1;
    }
    return handle;
}

// How long a read from a FIFO or a device waits for bytes between two looks at a break.
constexpr int BreakLookMs = 50;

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

// DOS names know no case: letters compare as their upper case (ASCII letters only, as DOS's
// own names are upper case).
static char Fold_Case(char character) {
    return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A')
                                                : character;
}

static bool Same_Name_But_Case(const char *one, const char *other) {
    while (*one != '\0' && Fold_Case(*one) == Fold_Case(*other)) {
        ++one;
        ++other;
    }
    return *one == '\0' && *other == '\0';
}

// DOS wildcards over a long name: "?" is any one character, "*" any run of them (dots
// included); a pattern that ends in ".*" also matches a name without an extension, as "*.*"
// matched every file on DOS. Letters match whatever their case, as on DOS.
static bool Wildcard_Match(const char *pattern, const char *name) {
    const char *star = nullptr; // the last "*" seen, to retry from when a match fails
    const char *star_name = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            star = pattern++;
            star_name = name;
        } else if (*pattern == '?' || Fold_Case(*pattern) == Fold_Case(*name)) {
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

// The name as the directory spells it. DOS finds "DORVANCE.CFG" under the name
// "dorvance.cfg"; here an entry of exactly the given name is the file, and when there is none,
// an entry whose name differs from it only in the case of its letters is. Of several such
// entries the first in byte order (upper case before lower) is taken, so that the choice never
// changes from one run to the next. Only the last part of the name is looked up this way.
// Returns 0 with the name to use in path (the given one when nothing else fits), or the DOS
// code of a directory that cannot be searched: a fault is never taken for a missing file.
// absent, when given, is set when the directory was searched and holds no such name.
static uint16_t Host_Name(const char *name, char *path, size_t size, bool *absent = nullptr) {
    if (absent != nullptr) *absent = false;
    if (std::snprintf(path, size, "%s", name) >= static_cast<int>(size)) return DosPathNotFound;
    struct stat status;
    if (lstat(name, &status) == 0) return 0;
    int look_error = errno;
    // Any failure but a missing name is reported here: the caller's own look may well succeed
    // and must not then take the name for a missing one.
    if (look_error != ENOENT) return Dos_Code(look_error, name);
    const char *slash = std::strrchr(name, '/');
    const char *base = slash == nullptr ? name : slash + 1;
    if (*base == '\0') return 0;
    int directory_error = Directory_Error(name);
    if (directory_error == ENOENT) return 0; // the caller reports the missing directory
    if (directory_error != 0) return Dos_Code(directory_error, nullptr);
    char directory[PathLimit];
    Directory_Of(name, directory, sizeof directory);
    DIR *listing = opendir(directory);
    if (listing == nullptr) {
        int error = errno;
        return Dos_Code(error, directory);
    }
    char found[NAME_MAX + 1] = "";
    int error = 0;
    for (;;) {
        errno = 0;
        struct dirent *entry = readdir(listing);
        if (entry == nullptr) {
            error = errno;
            break;
        }
        if (Same_Name_But_Case(entry->d_name, base) &&
            (found[0] == '\0' || std::strcmp(entry->d_name, found) < 0)) {
            std::snprintf(found, sizeof found, "%s", entry->d_name);
        }
    }
    closedir(listing);
    if (error != 0) return Dos_Code(error, directory);
    if (found[0] == '\0') {
        if (absent != nullptr) *absent = true;
        return 0;
    }
    int written = slash == nullptr ? std::snprintf(path, size, "%s", found)
                                   : std::snprintf(path, size, "%.*s/%s",
                                                   static_cast<int>(slash - name), name, found);
    return written >= static_cast<int>(size) ? DosPathNotFound : 0;
}

uint16_t Dos_Find_First(const char *name, uint8_t attributes) {
    char path[FindNameLimit + 1];
    std::snprintf(path, sizeof path, "%s", name);
    const char *slash = std::strrchr(path, '/');
    const char *pattern = slash == nullptr ? path : slash + 1;
    if (*pattern == '\0') return DosPathNotFound;

    if (std::strpbrk(pattern, "*?") == nullptr) {
        // One name: the entry itself, whatever the case of its letters. A symbolic link that
        // leads nowhere is no file yet: saving creates the file it names.
        char host[PathLimit];
        bool absent = false;
        uint16_t code = Host_Name(path, host, sizeof host, &absent);
        if (code != 0) return code;
        if (absent) return DosNoMoreFiles; // its directory is there and was searched
        struct stat status;
        if (lstat(host, &status) != 0) {
            int error = errno;
            return error == ENOENT ? Absent_Code(host, DosNoMoreFiles) : Dos_Code(error, host);
        }
        if (S_ISLNK(status.st_mode)) {
            struct stat target;
            if (stat(host, &target) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
                return DosNoMoreFiles;
            }
        }
        return Entry_Counts(pattern, status, attributes) ? 0 : DosNoMoreFiles;
    }

    uint16_t directory_code = Absent_Code(path, 0);
    if (directory_code != 0) return directory_code;
    char directory[PathLimit];
    Directory_Of(path, directory, sizeof directory);
    DIR *listing = opendir(directory);
    if (listing == nullptr) {
        int error = errno;
        return error == ENOENT ? DosPathNotFound : Dos_Code(error, directory);
    }
    uint16_t result = DosNoMoreFiles;
    for (;;) {
        errno = 0;
        struct dirent *entry = readdir(listing);
        if (entry == nullptr) {
            // The end of the listing, or a failure to read it, which is no "nothing found".
            int error = errno;
            if (error != 0) result = Dos_Code(error, directory);
            break;
        }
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
    Dos_Check_Break();
    char host[PathLimit];
    uint16_t code = Host_Name(name, host, sizeof host);
    if (code != 0) return code;
    struct stat status;
    int descriptor = Open_File(host, O_RDONLY, 0, status);
    if (descriptor < 0) {
        int error = errno;
        return Dos_Code(error, host);
    }
    if (S_ISDIR(status.st_mode)) {
        // DOS cannot open a directory as a file.
        close(descriptor);
        return DosAccessDenied;
    }
    code = Lock_File(descriptor, LOCK_SH);
    if (code != 0) {
        close(descriptor);
        return code;
    }
    handle = descriptor;
    return 0;
}

uint16_t Dos_Create(const char *name, int &handle) {
    handle = -1;
    Dos_Check_Break();
    char host[PathLimit];
    uint16_t code = Host_Name(name, host, sizeof host);
    if (code != 0) return code;
    struct stat status;
    if (stat(host, &status) == 0 && (S_ISDIR(status.st_mode) || Read_Only(status))) {
        return DosAccessDenied;
    }
    // Not O_TRUNC: the file is emptied only once the lock says nobody else is using it.
    int descriptor = Open_File(host, O_WRONLY | O_CREAT, OrdinaryFileMode, status);
    if (descriptor < 0) {
        int error = errno;
        return Dos_Code(error, host);
    }
    code = Lock_File(descriptor, LOCK_EX);
    if (code == 0 && S_ISREG(status.st_mode) && ftruncate(descriptor, 0) != 0) {
        int error = errno;
        code = Dos_Code(error, host);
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
    Dos_Check_Break();
    ssize_t length;
    for (;;) {
        length = read(handle, bytes, count);
        if (length >= 0 || (errno != EINTR && errno != EAGAIN)) break;
        if (errno == EAGAIN) {
            // A FIFO or a device with nothing to read yet: wait for it, but not past a break.
            pollfd readable = {handle, POLLIN, 0};
            poll(&readable, 1, BreakLookMs);
        }
        Dos_Check_Break();
    }
    if (length < 0) {
        int error = errno;
        return Handle_Code(error, handle);
    }
    done = static_cast<uint16_t>(length);
    return 0;
}

uint16_t Dos_Write(int handle, const void *bytes, uint16_t count) {
    Dos_Check_Break();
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
            if (error != ENOENT) return Dos_Code(error, path);
            uint16_t code = Absent_Code(path, 0);
            if (code == 0) exists = false;
            return code;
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

void Pc_Discard_Pending_Temp() {
    const char *temp = Pc_Pending_Temp;
    Pc_Pending_Temp = nullptr;
    if (temp != nullptr) unlink(temp);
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
    replacement.In_Place = false;
}

// All of a file from its start, into memory allocated with malloc. Returns 0 or a DOS code.
static uint16_t Read_Whole(int handle, uint8_t *&bytes, size_t &length) {
    bytes = nullptr;
    length = 0;
    size_t capacity = 0;
    for (off_t offset = 0;;) {
        if (capacity - length < ReadChunk) {
            size_t larger = capacity == 0 ? ReadChunk : capacity * 2;
            auto *grown = static_cast<uint8_t *>(std::realloc(bytes, larger));
            if (grown == nullptr) {
                std::free(bytes);
                bytes = nullptr;
                return DosInsufficientMemory;
            }
            bytes = grown;
            capacity = larger;
        }
        ssize_t count = pread(handle, bytes + length, capacity - length, offset);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            int error = errno;
            std::free(bytes);
            bytes = nullptr;
            length = 0;
            return Handle_Code(error, handle);
        }
        if (count == 0) return 0;
        length += static_cast<size_t>(count);
        offset += count;
    }
}

// Writes the bytes over the file from its start and cuts it to their length, then flushes it
// to the disk. Returns 0 or the errno of the step that failed.
static int Rewrite_From_Start(int handle, const uint8_t *bytes, size_t length) {
    size_t done = 0;
    while (done < length) {
        ssize_t count = pwrite(handle, bytes + done, length - done, static_cast<off_t>(done));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return errno;
        if (count == 0) return ENOSPC;
        done += static_cast<size_t>(count);
    }
    if (ftruncate(handle, static_cast<off_t>(length)) != 0) return errno;
    if (fsync(handle) != 0) return errno;
    return 0;
}

// The in-place way: the new contents go to a file in memory until the commit writes them over
// the old ones. The old file stays locked meanwhile, so the commit reads the same old bytes.
static uint16_t Begin_In_Place(Dos_Replacement &replacement) {
    int descriptor = memfd_create("dorvance-new", MFD_CLOEXEC);
    if (descriptor < 0) {
        int error = errno;
        return Dos_Code(error, nullptr);
    }
    replacement.Handle = descriptor;
    replacement.In_Place = true;
    return 0;
}

static uint16_t Commit_In_Place(Dos_Replacement &replacement) {
    Dos_Check_Break();
    uint8_t *bytes = nullptr;
    size_t length = 0;
    uint8_t *old_bytes = nullptr;
    size_t old_length = 0;
    uint16_t code = Read_Whole(replacement.Handle, bytes, length);
    if (code == 0) code = Read_Whole(replacement.Target_Handle, old_bytes, old_length);
    int error = 0;
    if (code == 0) {
        // From the first byte written to the last flush the rewrite runs to its end: a
        // hang-up or a break then would leave neither the old contents nor the new ones.
        sigset_t all;
        sigset_t old_mask;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &old_mask);
        error = Rewrite_From_Start(replacement.Target_Handle, bytes, length);
        if (error != 0) {
            // Too late to report anything more than the first failure.
            (void)Rewrite_From_Start(replacement.Target_Handle, old_bytes, old_length);
        }
        sigprocmask(SIG_SETMASK, &old_mask, nullptr);
        code = Dos_Code(error, nullptr);
    }
    std::free(bytes);
    std::free(old_bytes);
    Dos_Abandon_Replace(replacement);
    return code;
}

// mkostemp's refusals that say the directory takes no new file from us, while the target
// itself may still be written.
static bool Directory_Refuses(int error) {
    return error == EACCES || error == EPERM;
}

uint16_t Dos_Begin_Replace(const char *name, Dos_Replacement &replacement) {
    replacement = Dos_Replacement{}; // nothing open, no names
    Dos_Check_Break();

    char host[PathLimit];
    uint16_t code = Host_Name(name, host, sizeof host);
    if (code != 0) return code;
    char target[PathLimit];
    bool exists = false;
    struct stat status;
    code = Resolve_Target(host, target, exists, status);
    if (code != 0) return code;

    mode_t mode;
    bool readable = false;
    if (exists) {
        // Only an ordinary file is replaced: a directory, a device or a FIFO of that name is
        // refused, and so is a read-only file, before anything is created.
        if (!S_ISREG(status.st_mode) || Read_Only(status)) return DosAccessDenied;
        // Opening the old file for writing asks the kernel what DOS would have answered
        // (access denied, write-protected), and its lock keeps us from replacing a file that
        // another program is reading or writing. It is read and written through this handle
        // only when the file is rewritten in place; a write-only file can only be replaced.
        int descriptor = Open_File(target, O_RDWR, 0, status);
        readable = descriptor >= 0;
        if (descriptor < 0 && errno == EACCES) descriptor = Open_File(target, O_WRONLY, 0, status);
        if (descriptor < 0) {
            int error = errno;
            return Dos_Code(error, target);
        }
        code = Lock_File(descriptor, LOCK_EX);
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
    std::snprintf(replacement.Target_Name, sizeof replacement.Target_Name, "%s", target);

    // Another name of the same file would keep the old contents after a rename.
    if (exists && status.st_nlink > 1) {
        if (!readable) {
            Dos_Abandon_Replace(replacement);
            return DosAccessDenied;
        }
        code = Begin_In_Place(replacement);
        if (code != 0) Dos_Abandon_Replace(replacement);
        return code;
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
        replacement.Temp_Name[0] = '\0';
        // A writable file in a directory that is not ours to write: rewritten in place.
        if (exists && readable && Directory_Refuses(error)) {
            code = Begin_In_Place(replacement);
            if (code != 0) Dos_Abandon_Replace(replacement);
            return code;
        }
        code = Dos_Code(error, target);
        Dos_Abandon_Replace(replacement);
        return code;
    }
    replacement.Handle = descriptor;
    Pc_Pending_Temp = replacement.Temp_Name;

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
    if (replacement.Handle < 0) return DosInvalidHandle;
    if (replacement.In_Place) return Commit_In_Place(replacement);
    if (replacement.Temp_Name[0] == '\0') return DosInvalidHandle;
    Dos_Check_Break();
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
    Dos_Check_Break();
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
