// platform/linux/replace.cpp: replacing a file in one step over the Linux file system (see
// Dos_Begin_Replace): the temporary file beside the target, its attributes, the commit by
// rename or by a rewrite in place, and a save under way that another editor waits for. The
// names, locks and DOS codes are those of files.cpp.
#include "platform/linux/host.h"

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

constexpr int MaxLinkDepth = 40; // as the kernel allows before ELOOP
constexpr mode_t PermissionBits = 07777;
constexpr mode_t OrdinaryFileMode = 0666; // before the umask, as open(O_CREAT) would give
constexpr mode_t PrivateFileMode = 0600;  // a replacement's, until it has the old file's
constexpr size_t ReadChunk = 4096;        // the old contents are read this much at a time
constexpr char CapabilityAttribute[] = "security.capability";

// The temporary file beside a target: a dot, the target's name, this program's tag, six random
// letters and digits, and an ending. Neither a user nor another tool makes such a name (rsync
// and mkstemp make the name and six letters alone), so that a file left by a killed save can be
// told from everybody else's.
constexpr char TempTag[] = ".dorvcfg-";
constexpr char TempEnd[] = ".tmp";
constexpr size_t TempRandom = 6;
constexpr int TempAttempts = 100;
constexpr char TempLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// A save writes its temporary file and renames it within moments, and holds a lock on it all
// the while; a file of that name is taken for a killed save's only when nobody holds it and it
// has not changed for an hour, longer than any save can take (a lock is not seen through
// every path to a directory: a FUSE or network mount of it).
constexpr int64_t StaleTempSeconds = 3600;
// How long a load that finds no file waits for another editor's save under way beside it, in
// steps of SaveWaitStepMs.
constexpr int SaveWaitMs = 2000;
constexpr int SaveWaitStepMs = 10;

// Removes our temporary file by its name, provided the name still holds it: a file that another
// program put there after ours was removed is not ours to remove.
static void Remove_Temp(const Dos_Replacement &replacement) {
    struct stat ours;
    struct stat named;
    if (replacement.Temp_Name[0] == '\0') return;
    // Left only where the name is known to hold another file or none; a look that fails leaves
    // the name ours, as it was made.
    if (replacement.Handle >= 0 && fstat(replacement.Handle, &ours) == 0) {
        if (lstat(replacement.Temp_Name, &named) == 0 ? !Same_File(ours, named) : errno == ENOENT)
            return;
    }
    unlink(replacement.Temp_Name);
}

// Follows symbolic links from the name to the file they end at, which may not exist yet (a
// link to a file still to be created). Only for a name whose links the kernel has just let us
// follow: it tells where they lead, and its answer is checked against the file opened. Returns 0
// and the final path, with exists and status telling what is there.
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

// The old file's owner and group for the new one. owned tells whether the new file has them
// now, as the file system tells it afterwards (a refusal is never taken for done; a file system
// without owners gives every file the same). 0, or the errno of a failure other than a refusal.
static int Take_Owner(int handle, const struct stat &old, bool &owned) {
    owned = false;
    if (fchown(handle, old.st_uid, old.st_gid) != 0) {
        int error = errno;
        if (!Setting_Refused(error)) return error;
    }
    struct stat status;
    if (fstat(handle, &status) != 0) return errno;
    owned = status.st_uid == old.st_uid && status.st_gid == old.st_gid;
    return 0;
}

void Dos_Abandon_Replace(Dos_Replacement &replacement) {
    Pc_Pending_Temp = nullptr;
    if (!replacement.In_Place) Remove_Temp(replacement);
    if (replacement.Handle >= 0) close(replacement.Handle);
    replacement.Handle = -1;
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
            // A file of more than half the address space (on a 32-bit system) cannot be held.
            size_t larger = capacity == 0 ? ReadChunk : capacity > SIZE_MAX / 2 ? 0 : capacity * 2;
            auto *grown =
                larger == 0 ? nullptr : static_cast<uint8_t *>(std::realloc(bytes, larger));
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

// A file's capability (security.capability), which the kernel takes away at the first write
// to the file: read before the contents are written, given back after the last write.
struct Kept_Capability {
    char Value[64];
    ssize_t Size = -1; // -1: the file has none
};

// 0, or the errno of a failure to read it; a file system without attributes has none.
static int Keep_Capability(int handle, Kept_Capability &kept) {
    kept.Size = fgetxattr(handle, CapabilityAttribute, kept.Value, sizeof kept.Value);
    if (kept.Size >= 0) return 0;
    int error = errno;
    return error == ENODATA || error == ENOTSUP ? 0 : error;
}

static int Give_Capability(int handle, const Kept_Capability &kept) {
    if (kept.Size < 0) return 0;
    if (fsetxattr(handle, CapabilityAttribute, kept.Value, static_cast<size_t>(kept.Size), 0) != 0)
        return errno;
    return 0;
}

// Writes the bytes over the file from its start and cuts it to their length, gives back the
// capability that the write took away, then flushes it to the disk. Returns 0 or the errno of
// the step that failed.
static int Rewrite_From_Start(int handle, const uint8_t *bytes, size_t length,
                              const Kept_Capability &capability) {
    size_t done = 0;
    while (done < length) {
        ssize_t count = pwrite(handle, bytes + done, length - done, static_cast<off_t>(done));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return errno;
        if (count == 0) return ENOSPC;
        done += static_cast<size_t>(count);
    }
    if (ftruncate(handle, static_cast<off_t>(length)) != 0) return errno;
    int error = Give_Capability(handle, capability);
    if (error != 0) return error;
    if (fsync(handle) != 0) return errno;
    return 0;
}

// Whether the target, held open (or not there: -1), is still the one the caller expects: 0 and
// changed, or the errno of a failure to look.
static int Check_Expected(Dos_Replacement &replacement) {
    if (!replacement.Check_Expected) return 0;
    Dos_File_Identity now;
    if (replacement.Target_Handle >= 0) {
        struct stat status;
        if (fstat(replacement.Target_Handle, &status) != 0) return errno;
        now = Identity_Of(status);
    }
    replacement.Changed = !Dos_Same_Identity(now, replacement.Expected);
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
    Kept_Capability capability;
    int error = Check_Expected(replacement);
    uint16_t code = Dos_Code(error, nullptr);
    if (code == 0 && replacement.Changed) code = DosSharingViolation;
    if (code == 0) code = Read_Whole(replacement.Handle, bytes, length);
    if (code == 0) code = Read_Whole(replacement.Target_Handle, old_bytes, old_length);
    if (code == 0) code = Dos_Code(Keep_Capability(replacement.Target_Handle, capability), nullptr);
    // A capability that the writes would take and that we may not give back (only root may):
    // refused before anything is written, rather than saved without it.
    if (code == 0) code = Dos_Code(Give_Capability(replacement.Target_Handle, capability), nullptr);
    if (code == 0) {
        // From the first byte written to the last flush the rewrite runs to its end: a
        // hang-up or a break then would leave neither the old contents nor the new ones.
        sigset_t all;
        sigset_t old_mask;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &old_mask);
        error = Rewrite_From_Start(replacement.Target_Handle, bytes, length, capability);
        if (error != 0) {
            // Too late to report anything more than the first failure.
            (void)Rewrite_From_Start(replacement.Target_Handle, old_bytes, old_length, capability);
        } else {
            Pc_Save_Committed = 1; // the new contents are on the disk: a hang-up now says 0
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

// A path to the file open on the handle, which the kernel found by following the name's
// symbolic links: the links read again, or where they now lead elsewhere (changed since the
// open), the path the kernel tells for the descriptor; either is taken only when it leads to
// that same file. Returns 0, or -1 when no path is found to lead to it.
static int Path_Of_Open_File(int handle, const char *name, const struct stat &opened, char *path) {
    bool exists = false;
    struct stat status;
    if (Resolve_Target(name, path, exists, status) == 0 && exists && Same_File(status, opened)) {
        return 0;
    }
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", handle);
    ssize_t length = readlink(link, path, PathLimit - 1);
    if (length <= 0 || path[0] != '/') return -1;
    path[length] = '\0';
    return stat(path, &status) == 0 && Same_File(status, opened) ? 0 : -1;
}

// A buffer for one extended attribute's list or value, grown with realloc.
struct Attribute_Buffer {
    char *Bytes = nullptr;
    size_t Size = 0;
};

// fn(buffer, size) for a list or a value whose size first comes from fn(nullptr, 0): the
// length, or -1 with errno.
template <typename Query> static ssize_t Query_Attribute(Attribute_Buffer &buffer, Query fn) {
    for (;;) {
        ssize_t needed = fn(nullptr, 0);
        if (needed <= 0) return needed;
        if (static_cast<size_t>(needed) > buffer.Size) {
            auto *grown = static_cast<char *>(std::realloc(buffer.Bytes, needed));
            if (grown == nullptr) {
                errno = ENOMEM;
                return -1;
            }
            buffer.Bytes = grown;
            buffer.Size = static_cast<size_t>(needed);
        }
        ssize_t length = fn(buffer.Bytes, buffer.Size);
        if (length >= 0 || errno != ERANGE) return length; // ERANGE: it grew in between
    }
}

constexpr char AccessListAttribute[] = "system.posix_acl_access";

// Gives the new file the old one's extended attributes, its access control list among them
// (the attribute system.posix_acl_access), as they are; an access list the new file took from
// its directory's default and the old one did not have is taken away again, so that nobody
// gains a right. Returns 0, or the errno of an attribute that could not be read or given.
static int Copy_Attributes(int from, int to) {
    Attribute_Buffer list;
    Attribute_Buffer value;
    Attribute_Buffer present;
    int error = 0;
    bool access_list = false;
    ssize_t length = Query_Attribute(
        list, [&](char *bytes, size_t size) { return flistxattr(from, bytes, size); });
    if (length < 0) {
        error = errno;
        if (error == ENOTSUP) error = 0; // a file system without attributes: none to lose
        length = 0;
    }
    for (ssize_t at = 0; error == 0 && at < length;) {
        const char *name = list.Bytes + at;
        at += static_cast<ssize_t>(std::strlen(name)) + 1;
        if (std::strcmp(name, AccessListAttribute) == 0) access_list = true;
        ssize_t size = Query_Attribute(
            value, [&](char *bytes, size_t room) { return fgetxattr(from, name, bytes, room); });
        if (size < 0) {
            if (errno != ENODATA) error = errno; // ENODATA: removed since the listing
            continue;
        }
        ssize_t had = Query_Attribute(
            present, [&](char *bytes, size_t room) { return fgetxattr(to, name, bytes, room); });
        if (had == size && (size == 0 || std::memcmp(present.Bytes, value.Bytes, size) == 0)) {
            continue; // the new file has it already (a security label the system gave it)
        }
        if (fsetxattr(to, name, value.Bytes, static_cast<size_t>(size), 0) != 0) error = errno;
    }
    if (error == 0 && !access_list && fgetxattr(to, AccessListAttribute, nullptr, 0) >= 0 &&
        fremovexattr(to, AccessListAttribute) != 0 && errno != ENODATA) {
        error = errno;
    }
    std::free(list.Bytes);
    std::free(value.Bytes);
    std::free(present.Bytes);
    return error;
}

// Whether a name is that of one of our temporary files for the target: a dot, the target's
// name (whatever the case of its letters, with fold_case), the tag, six letters or digits and
// the ending.
static bool Temp_Name_Of(const char *entry, const char *base, bool fold_case = false) {
    size_t base_length = std::strlen(base);
    if (entry[0] != '.') return false;
    for (size_t index = 0; index < base_length; ++index) {
        char one = entry[1 + index];
        char other = base[index];
        if (one == '\0' || (fold_case ? Fold_Case(one) != Fold_Case(other) : one != other))
            return false;
    }
    const char *rest = entry + 1 + base_length;
    if (std::strncmp(rest, TempTag, sizeof TempTag - 1) != 0) return false;
    rest += sizeof TempTag - 1;
    for (size_t index = 0; index < TempRandom; ++index) {
        if (rest[index] == '\0' || std::strchr(TempLetters, rest[index]) == nullptr) return false;
    }
    return std::strcmp(rest + TempRandom, TempEnd) == 0;
}

// Whether another open file holds a lock of either kind on the file open on the handle.
static bool Held_By_Another(int handle) {
    struct flock record = {};
    record.l_type = F_WRLCK;
    record.l_whence = SEEK_SET;
    if (fcntl(handle, F_OFD_GETLK, &record) == 0 && record.l_type != F_UNLCK) return true;
    if (flock(handle, LOCK_SH | LOCK_NB) != 0) return errno == EWOULDBLOCK;
    flock(handle, LOCK_UN);
    return false;
}

// Removes the temporary files that saves killed outright (SIGKILL, a crash of the machine) left
// beside the target. Only a file that is unmistakably one is touched: our name for this target,
// a plain file of one link, of our own user, that nobody holds a lock on and that has not
// changed for longer than any save takes (a running save holds its lock, but a lock is not seen
// through every path to the directory). Every other file stays, whatever its name; every failure
// here leaves the file and the save goes on.
static void Remove_Stale_Temps(const char *target) {
    char directory[PathLimit];
    Directory_Of(target, directory, sizeof directory);
    const char *slash = std::strrchr(target, '/');
    const char *base = slash == nullptr ? target : slash + 1;
    DIR *listing = opendir(directory);
    if (listing == nullptr) return;
    int directory_handle = dirfd(listing);
    struct timespec now_time;
    clock_gettime(CLOCK_REALTIME, &now_time);
    const int64_t now = Nanoseconds(now_time) + Pc_Clock_Ahead_Seconds * 1000000000;
    auto stale = [&](const struct stat &status) {
        int64_t last = Nanoseconds(status.st_mtim);
        if (Nanoseconds(status.st_ctim) > last) last = Nanoseconds(status.st_ctim);
        return S_ISREG(status.st_mode) && status.st_nlink == 1 && status.st_uid == geteuid() &&
               now - last > StaleTempSeconds * 1000000000;
    };
    for (;;) {
        struct dirent *entry = readdir(listing);
        if (entry == nullptr) break;
        if (!Temp_Name_Of(entry->d_name, base)) continue;
        struct stat status;
        if (fstatat(directory_handle, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !stale(status)) {
            continue;
        }
        int handle = openat(directory_handle, entry->d_name,
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (handle < 0) continue;
        struct stat opened;
        if (fstat(handle, &opened) == 0 && Same_File(opened, status) && stale(opened) &&
            !Held_By_Another(handle) && flock(handle, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(directory_handle, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            Same_File(opened, status)) {
            unlinkat(directory_handle, entry->d_name, 0);
        }
        close(handle);
    }
    closedir(listing);
}

// Dos_Wait_For_Save, passing over our own temporary file (own, when given).
static bool Wait_For_Other_Save(const char *name, const struct stat *own) {
    char directory[PathLimit];
    Directory_Of(name, directory, sizeof directory);
    const char *slash = std::strrchr(name, '/');
    const char *base = slash == nullptr ? name : slash + 1;
    DIR *listing = opendir(directory);
    if (listing == nullptr) return false;
    int directory_handle = dirfd(listing);
    bool waited = false;
    int left = SaveWaitMs;
    for (;;) {
        struct dirent *entry = readdir(listing);
        if (entry == nullptr) break;
        if (!Temp_Name_Of(entry->d_name, base, true)) continue;
        int handle = openat(directory_handle, entry->d_name,
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (handle < 0) continue;
        struct stat status;
        if (fstat(handle, &status) == 0 && S_ISREG(status.st_mode) &&
            (own == nullptr || !Same_File(status, *own)) && Held_By_Another(handle)) {
            waited = true;
            // Until the save lets go of it (renamed into place or removed), or the time is up.
            while (left > 0 && Held_By_Another(handle) && fstat(handle, &status) == 0 &&
                   status.st_nlink > 0) {
                Dos_Check_Break();
                struct timespec step = {0, SaveWaitStepMs * 1000000L};
                nanosleep(&step, nullptr);
                left -= SaveWaitStepMs;
            }
        }
        close(handle);
    }
    closedir(listing);
    return waited;
}

bool Dos_Wait_For_Save(const char *name) {
    return Wait_For_Other_Save(name, nullptr);
}

// Six random letters and digits for a temporary file's name.
static void Random_Letters(char *letters) {
    static uint64_t state = 0;
    uint8_t bytes[TempRandom];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // No random source yet (early at boot): the clock and the process, stirred.
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        state += static_cast<uint64_t>(Nanoseconds(now)) ^ (static_cast<uint64_t>(getpid()) << 32);
        for (uint8_t &byte : bytes) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            byte = static_cast<uint8_t>(state);
        }
    }
    for (size_t index = 0; index < TempRandom; ++index)
        letters[index] = TempLetters[bytes[index] % (sizeof TempLetters - 1)];
}

// The temporary file beside the target: a hidden name of our own in its directory, so that the
// rename stays on one file system, made unpredictable and created exclusively with the mode
// given (the kernel applies the umask or the directory's default access list to it), and
// locked at once (see Dos_Wait_For_Save). Returns 0 or the errno of the creation.
static int Make_Temp(Dos_Replacement &replacement, const char *target, mode_t mode) {
    const char *slash = std::strrchr(target, '/');
    int written;
    if (slash == nullptr) {
        written = std::snprintf(replacement.Temp_Name, sizeof replacement.Temp_Name,
                                ".%s%sXXXXXX%s", target, TempTag, TempEnd);
    } else {
        written =
            std::snprintf(replacement.Temp_Name, sizeof replacement.Temp_Name, "%.*s/.%s%sXXXXXX%s",
                          static_cast<int>(slash - target), target, slash + 1, TempTag, TempEnd);
    }
    if (written >= static_cast<int>(sizeof replacement.Temp_Name)) {
        replacement.Temp_Name[0] = '\0';
        return ENAMETOOLONG;
    }
    char *letters = replacement.Temp_Name + written - (sizeof TempEnd - 1) - TempRandom;
    // No signal between the file's creation and its name's record for the handlers, which
    // remove it when a hang-up or a crash ends the program.
    sigset_t all;
    sigset_t old_mask;
    sigfillset(&all);
    int descriptor = -1;
    int error = EEXIST;
    for (int attempt = 0; attempt < TempAttempts && error == EEXIST; ++attempt) {
        Random_Letters(letters);
        sigprocmask(SIG_BLOCK, &all, &old_mask);
        do {
            descriptor = open(replacement.Temp_Name,
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
        } while (descriptor < 0 && errno == EINTR);
        error = descriptor < 0 ? errno : 0;
        if (descriptor >= 0) Pc_Pending_Temp = replacement.Temp_Name;
        sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    }
    if (descriptor < 0) {
        replacement.Temp_Name[0] = '\0';
        return error;
    }
    replacement.Handle = descriptor;
    // Nobody else knows the name yet: a conflict cannot be, and a failure is no reason to stop.
    (void)Try_Lock(descriptor, true);
    return 0;
}

// Takes the temporary file away again, for the rewrite in place.
static void Drop_Temp(Dos_Replacement &replacement) {
    Pc_Pending_Temp = nullptr;
    Remove_Temp(replacement);
    close(replacement.Handle);
    replacement.Handle = -1;
    replacement.Temp_Name[0] = '\0';
}

// What a replacement learns of its target on the way.
struct Replace_Target {
    char Host[PathLimit];  // the name as the host's
    char Path[PathLimit];  // where the file is (or is to be made): the name or a link's target
    struct stat Status;    // the file, where it exists
    bool Link = false;     // the name is a symbolic link
    bool Exists = false;   // there is a file (the link followed)
    bool Readable = false; // the old file is open for reading too, so it may be rewritten
    mode_t Mode = 0;       // the old file's permission bits, for the new one
};

// Ends a replacement that could not begin with the code.
static uint16_t Refuse_Replace(Dos_Replacement &replacement, uint16_t code) {
    Dos_Abandon_Replace(replacement);
    return code;
}

// On a FUSE file system a look at a name, an open or a rename of it, while another program
// renames another file in the same directory may miss a name that is there, for longer the
// busier the file system's own process is: a miss is looked at again after a pause that
// doubles each time (10 ms, then 20, 40, 80 and 160: at most 310 ms in all) before it counts.
constexpr int NameMissLooks = 6;
constexpr long NameMissFirstPauseMs = 10;

static void Name_Miss_Pause(int look) {
    long pause_ms = NameMissFirstPauseMs << (look - 1);
    struct timespec step = {pause_ms / 1000, (pause_ms % 1000) * 1000000L};
    nanosleep(&step, nullptr);
}

// Rewrites the target in place instead of replacing it.
static uint16_t Switch_To_In_Place(Dos_Replacement &replacement) {
    uint16_t code = Begin_In_Place(replacement);
    if (code != 0) Dos_Abandon_Replace(replacement);
    return code;
}

// The name's entry and the file it leads to. Symbolic links are followed by the kernel only,
// so that its protections hold (a link in a sticky directory that fs.protected_symlinks forbids
// us to follow is refused with EACCES: access denied, nothing written).
static uint16_t Find_Target(const char *name, Replace_Target &target) {
    uint16_t code = Host_Name(name, target.Host, sizeof target.Host);
    if (code != 0) return code;
    if (target.Host[0] == '\0') return DosFileNotFound; // no name: nothing to put in place
    struct stat entry = {};                             // no entry: no link
    if (lstat(target.Host, &entry) != 0) {
        int error = errno;
        if (error != ENOENT) return Dos_Code(error, target.Host);
        code = Absent_Code(target.Host, 0);
        if (code != 0) return code;
    }
    target.Link = S_ISLNK(entry.st_mode);
    target.Exists = stat(target.Host, &target.Status) == 0;
    if (target.Exists) return 0;
    int error = errno;
    if (error != ENOENT) return Dos_Code(error, target.Host);
    // No file, or a link to one not made yet: it is made where the name (or the link, which
    // the kernel has just let us follow) leads.
    if (target.Link) {
        code = Resolve_Target(target.Host, target.Path, target.Exists, target.Status);
        if (code != 0) return code;
        if (target.Exists) return DosSharingViolation; // made by another program meanwhile
    } else {
        std::snprintf(target.Path, sizeof target.Path, "%s", target.Host);
    }
    return 0;
}

// Opens and locks the old file. Only an ordinary file is replaced: a directory, a device or a
// FIFO of that name is refused, and so is a read-only file, before anything is created or
// opened. Opening the old file for writing asks the kernel what DOS would have answered
// (access denied, write-protected), and its locks keep us from replacing a file that another
// program is reading or writing. It is read and written through this handle only when the file
// is rewritten in place; a write-only file can only be replaced. in_place is set where the
// replacement has become a rewrite in place (the code then is its beginning's).
static uint16_t Open_Old_File(Replace_Target &target, Dos_Replacement &replacement,
                              bool &in_place) {
    in_place = false;
    struct stat &status = target.Status;
    if (!S_ISREG(status.st_mode) || Read_Only(status)) return DosAccessDenied;
    int descriptor = Open_File(target.Host, O_RDWR, 0, status);
    target.Readable = descriptor >= 0;
    if (descriptor < 0 && errno == EACCES) descriptor = Open_File(target.Host, O_WRONLY, 0, status);
    if (descriptor < 0) {
        int error = errno;
        return Dos_Code(error, target.Host);
    }
    replacement.Target_Handle = descriptor;
    if (!S_ISREG(status.st_mode)) // put there since the look at it
        return Refuse_Replace(replacement, DosAccessDenied);
    uint16_t code = Lock_File(descriptor, true);
    if (code != 0) return Refuse_Replace(replacement, code);
    target.Mode = status.st_mode & PermissionBits;
    // Where the file is: the name itself, or the file that its links led the kernel to.
    struct stat named;
    if (target.Link) {
        if (Path_Of_Open_File(descriptor, target.Host, status, target.Path) != 0) {
            // No path to it can be told: only the rewrite through the handle is sure to
            // write the file the kernel opened.
            if (!target.Readable) return Refuse_Replace(replacement, DosAccessDenied);
            std::snprintf(replacement.Target_Name, sizeof replacement.Target_Name, "%s",
                          target.Host);
            in_place = true;
            return Switch_To_In_Place(replacement);
        }
    } else if (lstat(target.Host, &named) != 0 || !Same_File(named, status)) {
        // another program swapped the name meanwhile
        return Refuse_Replace(replacement, DosSharingViolation);
    } else {
        std::snprintf(target.Path, sizeof target.Path, "%s", target.Host);
    }
    Remove_Stale_Temps(target.Path);
    return 0;
}

// Whether the process may give a new file the old one's owner and group: root may, and the
// owner may give its own file a group it is in. (A refusal despite this is seen afterwards.)
static bool Owner_Givable(const struct stat &old) {
    if (geteuid() == 0) return true;
    if (old.st_uid != geteuid()) return false;
    if (old.st_gid == getegid()) return true;
    gid_t groups[256];
    int count = getgroups(256, groups);
    for (int index = 0; index < count; ++index) {
        if (groups[index] == old.st_gid) return true;
    }
    return false;
}

// The temporary file beside the target, given the old file's owner, group, extended
// attributes, access list and permission bits; a new file gets what the kernel gives any
// program's new file there. Where the directory or the attributes do not allow a new file, the
// target is rewritten in place instead.
static uint16_t Begin_New_File(const Replace_Target &target, Dos_Replacement &replacement) {
    // Another account's file, or a group that is not ours to give: nobody's file changes hands,
    // so it is rewritten in place (a write-only one cannot be, and is refused).
    if (target.Exists && !Owner_Givable(target.Status)) {
        if (!target.Readable) return Refuse_Replace(replacement, DosAccessDenied);
        return Switch_To_In_Place(replacement);
    }
    int error =
        Make_Temp(replacement, target.Path, target.Exists ? PrivateFileMode : OrdinaryFileMode);
    if (error != 0) {
        // A writable file in a directory that is not ours to write: rewritten in place.
        if (target.Exists && target.Readable && Directory_Refuses(error))
            return Switch_To_In_Place(replacement);
        uint16_t code = error == ENAMETOOLONG ? DosPathNotFound : Dos_Code(error, target.Path);
        return Refuse_Replace(replacement, code);
    }
    int descriptor = replacement.Handle;

    // A new file is made as any program makes it: the kernel gives it its mode under the umask
    // or the directory's default access list, and the group of a setgid directory.
    if (!target.Exists) return 0;
    // The new file takes the old one's owner and group, then its extended attributes and access
    // control list, then its permission bits: chown first, as it clears the set-user-ID bits
    // and a file's capabilities, the mode last, as it is the access list's mask and must be the
    // old one. A file system without modes refuses them and the new file keeps its own; any
    // other failure (a failing device) ends the save here, so that the file is never replaced by
    // one that the door may no longer read.
    bool owned = false;
    error = Take_Owner(descriptor, target.Status, owned);
    if (error == 0 && (!owned || Copy_Attributes(replacement.Target_Handle, descriptor) != 0)) {
        // An owner, a group or an attribute that cannot be given to a new file stays with the
        // old one when it is rewritten in place: nobody's file changes hands. A write-only file
        // cannot be, and is refused rather than saved without them.
        Drop_Temp(replacement);
        if (!target.Readable) return Refuse_Replace(replacement, DosAccessDenied);
        return Switch_To_In_Place(replacement);
    }
    if (error == 0 && fchmod(descriptor, target.Mode) != 0 && !Setting_Refused(errno))
        error = errno;
    if (error != 0) return Refuse_Replace(replacement, Dos_Code(error, nullptr));
    return 0;
}

static uint16_t Begin_Replace_Once(const char *name, Dos_Replacement &replacement) {
    replacement = Dos_Replacement{}; // nothing open, no names

    Replace_Target target;
    uint16_t code = Find_Target(name, target);
    if (code != 0) return code;
    if (target.Exists) {
        bool in_place = false;
        code = Open_Old_File(target, replacement, in_place);
        if (code != 0 || in_place) return code;
    }
    std::snprintf(replacement.Target_Name, sizeof replacement.Target_Name, "%s", target.Path);

    // Another name of the same file would keep the old contents after a rename.
    if (target.Exists && target.Status.st_nlink > 1) {
        if (!target.Readable) return Refuse_Replace(replacement, DosAccessDenied);
        return Switch_To_In_Place(replacement);
    }
    return Begin_New_File(target, replacement);
}

// A file not found on the way (seen, then missed by the open; or a temporary file's name
// missed) is a name missed on FUSE, or a file that another program has just removed: the
// beginning is made again after a pause, and a file really gone is then no file to replace.
// Nothing is left open by a beginning that failed.
uint16_t Dos_Begin_Replace(const char *name, Dos_Replacement &replacement) {
    Dos_Check_Break();
    uint16_t code = Begin_Replace_Once(name, replacement);
    for (int look = 1; code == DosFileNotFound && look < NameMissLooks; ++look) {
        Name_Miss_Pause(look);
        code = Begin_Replace_Once(name, replacement);
    }
    return code;
}

// Whether the temporary file is still ours by its name: 0, or ENOENT (and Temp_Removed set)
// where another program has removed it (a sweep through a path that does not see our lock) or
// put something else there, or the errno of a failure to look.
static int Temp_Still_There(Dos_Replacement &replacement) {
    struct stat ours;
    struct stat named;
    if (fstat(replacement.Handle, &ours) != 0) return errno;
    for (int look = 1;; ++look) {
        if (lstat(replacement.Temp_Name, &named) == 0) break;
        int error = errno;
        if (error != ENOENT) return error;
        if (look == NameMissLooks) {
            replacement.Temp_Removed = true;
            return ENOENT;
        }
        Name_Miss_Pause(look);
    }
    if (ours.st_nlink > 0 && Same_File(ours, named)) return 0;
    replacement.Temp_Removed = true;
    return ENOENT;
}

// rename, or renameat2 with flags: a miss (ENOENT) while the temporary file is still ours
// under its name is tried again. errno as the last call gives it.
static int Rename_Temp(Dos_Replacement &replacement, unsigned flags) {
    for (int attempt = 1;; ++attempt) {
        int done = flags != 0 ? renameat2(AT_FDCWD, replacement.Temp_Name, AT_FDCWD,
                                          replacement.Target_Name, flags)
                              : rename(replacement.Temp_Name, replacement.Target_Name);
        if (done == 0) return 0;
        int error = errno;
        if (error != ENOENT) return error;
        if (Temp_Still_There(replacement) != 0 || attempt == NameMissLooks) return error;
        Name_Miss_Pause(attempt);
    }
}

// Puts the temporary file in place: over the old file, checked to be still the one opened
// (another program may have put something else under that name since; that is not replaced),
// or as a new file where there was none, without replacing one that another program made in
// the meantime. errno as rename gives it; a new file there is a change of what was expected.
static int Put_In_Place(Dos_Replacement &replacement) {
    int error = Temp_Still_There(replacement);
    if (error != 0) return error;
    if (replacement.Target_Handle < 0) {
        error = Rename_Temp(replacement, RENAME_NOREPLACE);
        if (error == 0) return 0;
        if (error == EEXIST) {
            replacement.Changed = replacement.Check_Expected;
            return EAGAIN;
        }
        if (error != EINVAL && error != ENOSYS) return error;
        // A file system that cannot refuse to replace (FUSE file systems among them, where a
        // look at a name that another program renames into place may also miss it): a file
        // there now, once any other save under way beside it has ended, is not replaced.
        if (replacement.Check_Expected) {
            struct stat own;
            struct stat named;
            if (fstat(replacement.Handle, &own) != 0) return errno;
            (void)Wait_For_Other_Save(replacement.Target_Name, &own);
            if (lstat(replacement.Target_Name, &named) == 0) {
                replacement.Changed = true;
                return EAGAIN;
            }
            if (errno != ENOENT) return errno;
        }
    } else {
        struct stat opened;
        struct stat named;
        if (fstat(replacement.Target_Handle, &opened) != 0) return errno;
        bool named_there = lstat(replacement.Target_Name, &named) == 0;
        if (!named_there && errno != ENOENT) return errno;
        if (!named_there || !Same_File(opened, named)) {
            // Another program put another file under the name, or took it away: a change.
            replacement.Changed = replacement.Check_Expected;
            return EAGAIN;
        }
    }
    return Rename_Temp(replacement, 0);
}

// What the contents' writes took from the new file, given back before the flush: the old
// file's capability, and set-user-ID and set-group-ID bits of its mode. 0 or an errno.
static int Give_Back_After_Writes(const Dos_Replacement &replacement) {
    if (replacement.Target_Handle < 0) return 0;
    Kept_Capability capability;
    int error = Keep_Capability(replacement.Target_Handle, capability);
    if (error == 0) error = Give_Capability(replacement.Handle, capability);
    struct stat old;
    struct stat status;
    if (error == 0 && fstat(replacement.Target_Handle, &old) == 0 &&
        fstat(replacement.Handle, &status) == 0 &&
        (status.st_mode & PermissionBits) != (old.st_mode & PermissionBits) &&
        fchmod(replacement.Handle, old.st_mode & PermissionBits) != 0 && !Setting_Refused(errno)) {
        error = errno;
    }
    return error;
}

uint16_t Dos_Commit_Replace(Dos_Replacement &replacement) {
    if (replacement.Handle < 0) return DosInvalidHandle;
    if (replacement.In_Place) return Commit_In_Place(replacement);
    if (replacement.Temp_Name[0] == '\0') return DosInvalidHandle;
    Dos_Check_Break();
    // Every attribute after the last write, and on the disk first, so that the rename can never
    // put an empty or half file in place.
    int error = Give_Back_After_Writes(replacement);
    if (error == 0 && fsync(replacement.Handle) != 0) error = errno;
    if (error != 0) {
        Dos_Abandon_Replace(replacement);
        return Dos_Code(error, nullptr);
    }
    Dos_Check_Break();
    // From the check of the target to the directory's flush nothing ends the program: once the
    // new file is in place the save is complete, and a hang-up then is honoured with exit code 0.
    sigset_t all;
    sigset_t old_mask;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old_mask);
    error = Check_Expected(replacement);
    if (error == 0 && replacement.Changed) error = EAGAIN;
    if (error == 0) error = Put_In_Place(replacement);
    if (error != 0) {
        sigprocmask(SIG_SETMASK, &old_mask, nullptr);
        Dos_Abandon_Replace(replacement);
        return replacement.Temp_Removed ? DosFileNotFound
                                        : Dos_Code(error, replacement.Target_Name);
    }
    Pc_Save_Committed = 1;
    Pc_Pending_Temp = nullptr;
    replacement.Temp_Name[0] = '\0';

    // The rename itself reaches the disk with the directory. A file system that cannot sync a
    // directory says so with EINVAL; only a real I/O error is reported, and then the new file
    // is in place already. The new file's locks are kept until then: a program that waits for
    // them reads it complete.
    uint16_t code = 0;
    char directory[PathLimit];
    Directory_Of(replacement.Target_Name, directory, sizeof directory);
    int directory_handle = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory_handle >= 0) {
        if (fsync(directory_handle) != 0 && errno == EIO) code = DosGeneralFailure;
        close(directory_handle);
    }
    Dos_Abandon_Replace(replacement); // releases the locks, the old file's last
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    return code;
}
