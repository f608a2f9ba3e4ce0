// platform/linux/files.cpp: DOS file services over the Linux file system, for the Linux host
// and the unit tests' backend. Handles are POSIX descriptors; every failure is turned into the DOS
// error code the system expects by one errno switch, with errno taken right at the failing call.
// Sharing is modelled with both kinds of lock that programs take on Linux: flock's and fcntl's
// record locks (lockf, POSIX and open-file-description locks). Our reads take shared locks of both
// kinds, our writes exclusive ones, and a lock of either kind that someone else holds is
// retried as DOS retries a sharing conflict. The one-step replacement of a file is replace.cpp.
#include "platform/linux/host.h"
#include "platform/wildcards.h"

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
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

// One unit of the sharing pause. DOS counts delay loops; a millisecond is of the same order.
constexpr int64_t SharingPauseNanoseconds = 1000000;

constexpr size_t FindNameLimit = 79;
constexpr mode_t WriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

constexpr int NameLooks = 5; // at most, for a name that another editor's save may bring

// The directory part of a path: everything before the last slash, "/" for a file in the
// root, "." for a bare name.
void Directory_Of(const char *path, char *directory, size_t size) {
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

// The code of a name that is not there: no more files (or the file not found) when its
// directory is there, 3 when the directory is missing, or the error of the look at it.
uint16_t Absent_Code(const char *path, uint16_t absent) {
    int error = Directory_Error(path);
    if (error == 0) return absent;
    return error == ENOENT ? DosPathNotFound : Dos_Code(error, nullptr);
}

// The one errno to DOS switch. The path, when there is one, tells a missing file (2) from a
// missing directory (3).
uint16_t Dos_Code(int error, const char *path) {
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

bool Same_File(const struct stat &one, const struct stat &other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

int64_t Nanoseconds(const struct timespec &time) {
    return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

static void Sharing_Pause(uint16_t pause) {
    // In 64 bits: a long of 32 bits (armhf) holds 2.1 s of nanoseconds, a pause up to 65.5 s.
    int64_t nanoseconds = int64_t{pause} * SharingPauseNanoseconds;
    struct timespec wait = {static_cast<time_t>(nanoseconds / 1000000000),
                            static_cast<long>(nanoseconds % 1000000000)};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

// A file system or a file that takes no lock of this kind: used unlocked, as DOS without
// SHARE was.
static bool Lock_Unsupported(int error) {
    return error == ENOLCK || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS;
}

// One try at both locks on the whole file: flock's, and a record lock held by the open file
// (F_OFD_SETLK), which conflicts with the record locks of every other process (lockf and
// POSIX locks as well as other open files' locks) and, unlike a POSIX lock, is not dropped
// when this process closes some other descriptor of the file. 0, EWOULDBLOCK when another
// holds a lock in the way (then neither is kept), or the errno of a failure.
int Try_Lock(int handle, bool exclusive) {
    bool flocked = flock(handle, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
    if (!flocked) {
        int error = errno;
        if (!Lock_Unsupported(error)) return error;
    }
    struct flock record = {};
    record.l_type = exclusive ? F_WRLCK : F_RDLCK;
    record.l_whence = SEEK_SET; // from the first byte to the end, however the file grows
    if (fcntl(handle, F_OFD_SETLK, &record) == 0) return 0;
    int error = errno;
    if (Lock_Unsupported(error)) return 0;
    if (flocked) flock(handle, LOCK_UN);
    // A record lock in the way may also be told with EACCES.
    return error == EACCES || error == EAGAIN ? EWOULDBLOCK : error;
}

// Takes the locks, retrying a conflict as often as the sharing retries say, then fails with 32.
uint16_t Lock_File(int handle, bool exclusive) {
    uint16_t retries = Pc_Sharing_Retries_Now();
    uint16_t pause = Pc_Sharing_Pause_Now();
    for (uint32_t attempt = 0;; ++attempt) {
        int error = Try_Lock(handle, exclusive);
        if (error == 0) return 0;
        if (error == EINTR) continue;
        if (error != EWOULDBLOCK) return Dos_Code(error, nullptr);
        if (attempt >= retries) return DosSharingViolation;
        Sharing_Pause(pause);
    }
}

// open(2) without the interruptions a signal can cause. O_NONBLOCK keeps a FIFO from
// hanging the open; it is taken off again for an ordinary file. A FIFO or a device keeps it,
// so that a read waits in Dos_Read, where a break still ends the program. status: what the
// descriptor is, for the caller's checks.
int Open_File(const char *name, int flags, mode_t mode, struct stat &status) {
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
constexpr int FifoWaitMs = 50;

// A file without write permission bits is read-only, as the DOS attribute was, for root too.
bool Read_Only(const struct stat &status) {
    return S_ISREG(status.st_mode) && (status.st_mode & WriteBits) == 0;
}

// DOS names know no case: letters compare as their upper case (ASCII letters only, as DOS's
// own names are upper case).
char Fold_Case(char character) {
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
uint16_t Host_Name(const char *name, char *path, size_t size, bool *absent) {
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
        if (!Wildcard_Match(pattern, entry->d_name, Fold_Case)) continue;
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
    code = Lock_File(descriptor, false);
    if (code != 0) {
        close(descriptor);
        return code;
    }
    handle = descriptor;
    return 0;
}

// A handle that is open but not for this direction gives EBADF on Linux; DOS said access
// denied.
uint16_t Handle_Code(int error, int handle) {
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
            poll(&readable, 1, FifoWaitMs);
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

// The identity of the file whose status this is.
Dos_File_Identity Identity_Of(const struct stat &status) {
    Dos_File_Identity identity;
    identity.Exists = true;
    identity.Device = static_cast<uint64_t>(status.st_dev);
    identity.File = static_cast<uint64_t>(status.st_ino);
    identity.Size = static_cast<uint64_t>(status.st_size);
    identity.Modified = Nanoseconds(status.st_mtim);
    identity.Changed = Nanoseconds(status.st_ctim);
    return identity;
}

uint16_t Dos_Handle_Identity(int handle, Dos_File_Identity &identity) {
    identity = Dos_File_Identity{};
    struct stat status;
    if (fstat(handle, &status) != 0) {
        int error = errno;
        return Handle_Code(error, handle);
    }
    identity = Identity_Of(status);
    return 0;
}

uint16_t Dos_Name_Identity(const char *name, Dos_File_Identity &identity) {
    identity = Dos_File_Identity{};
    Dos_Check_Break();
    // No file is looked for again after another editor's save under way beside it.
    bool second_look = false;
    for (int look = 1;; ++look) {
        char host[PathLimit];
        uint16_t code = Host_Name(name, host, sizeof host);
        if (code != 0) return code;
        struct stat status;
        if (stat(host, &status) == 0) {
            identity = Identity_Of(status);
            return 0;
        }
        int error = errno;
        // No file there, or a link to one not made yet: the directory must be there, though.
        if (error != ENOENT) return Dos_Code(error, host);
        code = Absent_Code(host, 0);
        // A miss is looked at twice, as a rename that ended meanwhile leaves no save to find.
        if (code != 0 || look == NameLooks) return code;
        if (!Dos_Wait_For_Save(name)) {
            if (second_look) return code;
            second_look = true;
        }
    }
}

// What kind of entry a name is, for the words of the run-time error stop.
bool Dos_Is_Directory(const char *name) {
    struct stat status;
    return stat(name, &status) == 0 && S_ISDIR(status.st_mode);
}
