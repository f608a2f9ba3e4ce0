// platform/windows/files.cpp: DOS file services over the Windows file system. Names are the
// PC's code page 437 bytes, turned into UTF-16 through the glyph table; handles are small
// numbers into a table of Win32 handles; every failure is turned into the DOS error code the
// system expects by one GetLastError switch, with the code taken right at the failing call.
// Sharing is Windows' own: our reads let others read, our writes let nobody in, and a sharing
// violation is retried as DOS retries a sharing conflict. Every call looks for a pending break
// first, as DOS with BREAK ON does.
#include "platform/windows/host.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

const wchar_t *volatile Win_Pending_Temp = nullptr;
SRWLOCK Win_Rewrite_Lock = SRWLOCK_INIT;

namespace {

// DOS's own setting until the program changes it: three retries, one pause apart.
constexpr size_t FindNameLimit = 79;
constexpr int MaxHandles = 20;
constexpr int FirstHandle = 5; // 0-4 are DOS's standard devices
constexpr int TempAttempts = 100;
// The temporary file beside a target: a dot, the target's name, this program's tag, six random
// letters and digits and an ending, a name that neither a user nor another tool makes.
constexpr wchar_t TempTag[] = L".dorvcfg-";
constexpr wchar_t TempEnd[] = L".tmp";
constexpr wchar_t TempPattern[] = L".dorvcfg-??????.tmp";
constexpr wchar_t TempLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int TempRandom = 6;
// How long a load that finds no file waits for another editor's save under way beside it.
constexpr DWORD SaveWaitMs = 2000;
constexpr DWORD SaveWaitStepMs = 10;
constexpr uint8_t AsciiLimit = 0x80;
constexpr uint8_t HiddenBit = 0x02;
constexpr uint8_t SystemBit = 0x04;
constexpr uint8_t DirectoryBit = 0x10;
constexpr DWORD CriticalFirst = ERROR_WRITE_PROTECT; // 19-31: DOS's critical errors 0-12
constexpr DWORD CriticalLast = ERROR_GEN_FAILURE;
constexpr DWORD ReadChunk = 4096; // the old contents are read this much at a time
// The handle of the new contents of an in-place rewrite, held in memory until the commit: one
// number past the table's, so that Dos_Write and Dos_Close know it.
constexpr int MemoryHandle = FirstHandle + MaxHandles;

HANDLE Handles[MaxHandles];
bool Handles_Ready = false;
std::wstring Pending_Temp_Name; // what Win_Pending_Temp points at while a save is under way
std::wstring Pending_Target_Name;
bool Memory_Open = false;
std::string Memory_Bytes;

} // namespace

uint16_t Win_Dos_Code(DWORD error) {
    if (error >= CriticalFirst && error <= CriticalLast)
        return static_cast<uint16_t>(DosCriticalBase + (error - CriticalFirst));
    switch (error) {
    case ERROR_SUCCESS:
        return 0;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_PARAMETER:
    case ERROR_CALL_NOT_IMPLEMENTED:
        return DosInvalidFunction;
    case ERROR_FILE_NOT_FOUND:
        return DosFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_CANT_RESOLVE_FILENAME:
        return DosPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
        return DosTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_DELETE_PENDING:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_PRIVILEGE_NOT_HELD:
        return DosAccessDenied;
    case ERROR_INVALID_HANDLE:
        return DosInvalidHandle;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
        return DosInsufficientMemory;
    case ERROR_INVALID_DATA:
        return DosInvalidData;
    case ERROR_NOT_SAME_DEVICE:
        return DosNotSameDevice;
    case ERROR_NO_MORE_FILES:
        return DosNoMoreFiles;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return DosSharingViolation;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return DosFileExists;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
        return DosDiskFull;
    default:
        // Whatever else the system reports (lost network shares, device faults) is a failure
        // of the device as far as DOS could tell.
        return DosGeneralFailure;
    }
}

namespace {

uint16_t Dos_Code(DWORD error) {
    return Win_Dos_Code(error);
}

// A PC name as UTF-16: ASCII as it is, the upper half through code page 437.
std::wstring Wide_Name(const char *name, size_t limit) {
    std::wstring wide;
    for (size_t i = 0; name[i] != '\0' && i < limit; ++i) {
        uint8_t byte = static_cast<uint8_t>(name[i]);
        wide += byte < AsciiLimit ? static_cast<wchar_t>(byte) : Win_Glyph(byte);
    }
    return wide;
}

// A UTF-16 name as the PC's bytes: ASCII as it is, code page 437 where it has the character,
// "?" elsewhere.
void Pc_Name(const std::wstring &wide, char *name, size_t size) {
    size_t length = 0;
    for (wchar_t unit : wide) {
        if (length + 1 >= size) break;
        int code = unit < AsciiLimit ? static_cast<int>(unit) : Pc_Glyph_Of_Code_Point(unit);
        name[length++] = code <= 0 ? '?' : static_cast<char>(code);
    }
    name[length] = '\0';
}

void Handles_Start() {
    if (Handles_Ready) return;
    for (HANDLE &handle : Handles) handle = INVALID_HANDLE_VALUE;
    Handles_Ready = true;
}

// A DOS handle for a Win32 handle; -1 when the table is full.
int Add_Handle(HANDLE handle) {
    Handles_Start();
    for (int i = 0; i < MaxHandles; ++i) {
        if (Handles[i] == INVALID_HANDLE_VALUE) {
            Handles[i] = handle;
            return FirstHandle + i;
        }
    }
    return -1;
}

HANDLE Handle_Of(int handle) {
    Handles_Start();
    if (handle < FirstHandle || handle >= FirstHandle + MaxHandles) return INVALID_HANDLE_VALUE;
    return Handles[handle - FirstHandle];
}

void Remove_Handle(int handle) {
    if (handle >= FirstHandle && handle < FirstHandle + MaxHandles)
        Handles[handle - FirstHandle] = INVALID_HANDLE_VALUE;
}

// CreateFileW, retrying a sharing violation as often as the sharing retries say. The error
// code of the last attempt is in error.
HANDLE Open_Shared(const std::wstring &name, DWORD access, DWORD share, DWORD disposition,
                   DWORD &error) {
    uint16_t retries = Pc_Sharing_Retries_Now();
    uint16_t pause = Pc_Sharing_Pause_Now();
    for (uint32_t attempt = 0;; ++attempt) {
        HANDLE handle = CreateFileW(name.c_str(), access, share, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
        if (handle != INVALID_HANDLE_VALUE) return handle;
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) return handle;
        if (attempt >= retries) return handle;
        Sleep(pause);
    }
}

// DOS lets hidden, system and directory entries through only when the mask asks for them.
bool Entry_Counts(const WIN32_FIND_DATAW &entry, uint8_t attributes) {
    if (std::wcscmp(entry.cFileName, L".") == 0 || std::wcscmp(entry.cFileName, L"..") == 0)
        return false;
    DWORD kind = entry.dwFileAttributes;
    if ((kind & FILE_ATTRIBUTE_HIDDEN) && (attributes & HiddenBit) == 0) return false;
    if ((kind & FILE_ATTRIBUTE_SYSTEM) && (attributes & SystemBit) == 0) return false;
    if ((kind & FILE_ATTRIBUTE_DIRECTORY) && (attributes & DirectoryBit) == 0) return false;
    return true;
}

// The directory part of a name, with its separator, or empty for a bare name.
std::wstring Directory_Part(const std::wstring &name) {
    size_t separator = name.find_last_of(L"\\/:");
    return separator == std::wstring::npos ? std::wstring() : name.substr(0, separator + 1);
}

// The file a name leads to: a symbolic link is followed to the file it points to, so that
// the file, not the link, is replaced. A name that leads nowhere yet stays as it is.
std::wstring Final_Name(const std::wstring &name) {
    HANDLE handle =
        CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return name;
    wchar_t path[MAX_PATH * 4];
    DWORD length = GetFinalPathNameByHandleW(handle, path, static_cast<DWORD>(std::size(path)),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(handle);
    if (length == 0 || length >= std::size(path)) return name;
    return std::wstring(path, length);
}

// The identity of an open file: the volume's serial number, the file index, the size and the
// last-write time (100 ns units as nanoseconds); Windows keeps no change time here.
bool Identity_Of(HANDLE file, Dos_File_Identity &identity) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information)) return false;
    identity = Dos_File_Identity{};
    identity.Exists = true;
    identity.Device = information.dwVolumeSerialNumber;
    identity.File =
        (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    identity.Size =
        (static_cast<uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    identity.Modified =
        static_cast<int64_t>(
            (static_cast<uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32) |
            information.ftLastWriteTime.dwLowDateTime) *
        100;
    return true;
}

// Whether the replacement's target is still what the caller expects (the old file, held open,
// unchanged, or no file); false and the error when it cannot be told.
bool Check_Expected(Dos_Replacement &replacement, DWORD &error) {
    error = ERROR_SUCCESS;
    if (!replacement.Check_Expected) return true;
    Dos_File_Identity now;
    HANDLE old = Handle_Of(replacement.Target_Handle);
    if (old != INVALID_HANDLE_VALUE && !Identity_Of(old, now)) {
        error = GetLastError();
        return false;
    }
    replacement.Changed = !Dos_Same_Identity(now, replacement.Expected);
    return true;
}

} // namespace

uint16_t Dos_Handle_Identity(int handle, Dos_File_Identity &identity) {
    identity = Dos_File_Identity{};
    HANDLE file = Handle_Of(handle);
    if (file == INVALID_HANDLE_VALUE) return DosInvalidHandle;
    if (!Identity_Of(file, identity)) return Dos_Code(GetLastError());
    return 0;
}

uint16_t Dos_Name_Identity(const char *name, Dos_File_Identity &identity) {
    identity = Dos_File_Identity{};
    Dos_Check_Break();
    // Opened for nothing but its information, so that no sharing stands in the way; a link is
    // followed to its file.
    HANDLE file = CreateFileW(Wide_Name(name, SIZE_MAX).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? 0 : Dos_Code(error);
    }
    bool known = Identity_Of(file, identity);
    DWORD error = known ? ERROR_SUCCESS : GetLastError();
    CloseHandle(file);
    return known ? 0 : Dos_Code(error);
}

bool Dos_Wait_For_Save(const char *name) {
    std::wstring target = Wide_Name(name, SIZE_MAX);
    std::wstring directory = Directory_Part(target);
    std::wstring pattern = directory + L"." + target.substr(directory.size()) + TempPattern;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return false;
    bool waited = false;
    DWORD left = SaveWaitMs;
    do {
        std::wstring temp = directory + entry.cFileName;
        // A save holds its temporary file with no sharing but delete until it moves it.
        for (;;) {
            HANDLE probe = CreateFileW(temp.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (probe != INVALID_HANDLE_VALUE) {
                CloseHandle(probe);
                break;
            }
            if (GetLastError() != ERROR_SHARING_VIOLATION || left == 0) break;
            waited = true;
            Dos_Check_Break();
            Sleep(SaveWaitStepMs);
            left = left > SaveWaitStepMs ? left - SaveWaitStepMs : 0;
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return waited;
}

// The temporary file of a save that a break cuts short; the old file stays as it was.
void Pc_Discard_Pending_Temp() {
    const wchar_t *temp = Win_Pending_Temp;
    Win_Pending_Temp = nullptr;
    Pc_Pending_Temp = nullptr;
    if (temp != nullptr) DeleteFileW(temp);
}

uint16_t Dos_Find_First(const char *name, uint8_t attributes) {
    Dos_Check_Break();
    std::wstring pattern = Wide_Name(name, FindNameLimit);
    if (pattern.empty() || pattern.back() == L'\\' || pattern.back() == L'/')
        return DosPathNotFound;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) return DosNoMoreFiles;
        return Dos_Code(error);
    }
    uint16_t result = DosNoMoreFiles;
    while (!Entry_Counts(entry, attributes)) {
        if (!FindNextFileW(search, &entry)) {
            // The end of the listing, or a failure to read it, which is no "nothing found".
            DWORD error = GetLastError();
            if (error != ERROR_NO_MORE_FILES) result = Dos_Code(error);
            FindClose(search);
            return result;
        }
    }
    FindClose(search);
    return 0;
}

uint16_t Dos_Open_Read(const char *name, int &handle) {
    handle = -1;
    Dos_Check_Break();
    DWORD error = 0;
    // Others may read the file while we do, but not change it.
    HANDLE file =
        Open_Shared(Wide_Name(name, SIZE_MAX), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, error);
    if (file == INVALID_HANDLE_VALUE) return Dos_Code(error);
    handle = Add_Handle(file);
    if (handle < 0) {
        CloseHandle(file);
        return DosTooManyOpenFiles;
    }
    return 0;
}

uint16_t Dos_Read(int handle, void *bytes, uint16_t count, uint16_t &done) {
    done = 0;
    Dos_Check_Break();
    HANDLE file = Handle_Of(handle);
    if (file == INVALID_HANDLE_VALUE) return DosInvalidHandle;
    DWORD length = 0;
    if (!ReadFile(file, bytes, count, &length, nullptr)) {
        DWORD error = GetLastError();
        if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
        return Dos_Code(error);
    }
    done = static_cast<uint16_t>(length);
    return 0;
}

uint16_t Dos_Write(int handle, const void *bytes, uint16_t count) {
    Dos_Check_Break();
    if (handle == MemoryHandle && Memory_Open) {
        try {
            Memory_Bytes.append(static_cast<const char *>(bytes), count);
        } catch (const std::bad_alloc &) {
            return DosInsufficientMemory;
        }
        return 0;
    }
    HANDLE file = Handle_Of(handle);
    if (file == INVALID_HANDLE_VALUE) return DosInvalidHandle;
    const char *next = static_cast<const char *>(bytes);
    DWORD left = count;
    while (left > 0) {
        DWORD length = 0;
        if (!WriteFile(file, next, left, &length, nullptr)) return Dos_Code(GetLastError());
        if (length == 0) return DosDiskFull;
        next += length;
        left -= length;
    }
    return 0;
}

uint16_t Dos_Close(int handle) {
    if (handle == MemoryHandle && Memory_Open) {
        Memory_Open = false;
        std::string().swap(Memory_Bytes);
        return 0;
    }
    HANDLE file = Handle_Of(handle);
    if (file == INVALID_HANDLE_VALUE) return DosInvalidHandle;
    Remove_Handle(handle);
    if (!CloseHandle(file)) return Dos_Code(GetLastError());
    return 0;
}

void Dos_Abandon_Replace(Dos_Replacement &replacement) {
    if (replacement.Handle == MemoryHandle) Dos_Close(MemoryHandle);
    HANDLE temp = Handle_Of(replacement.Handle);
    if (temp != INVALID_HANDLE_VALUE) {
        Remove_Handle(replacement.Handle);
        CloseHandle(temp);
    }
    replacement.Handle = -1;
    Win_Pending_Temp = nullptr;
    Pc_Pending_Temp = nullptr;
    if (!Pending_Temp_Name.empty()) DeleteFileW(Pending_Temp_Name.c_str());
    Pending_Temp_Name.clear();
    replacement.Temp_Name[0] = '\0';
    HANDLE target = Handle_Of(replacement.Target_Handle);
    if (target != INVALID_HANDLE_VALUE) {
        Remove_Handle(replacement.Target_Handle);
        CloseHandle(target);
    }
    replacement.Target_Handle = -1;
    replacement.In_Place = false;
}

namespace {

// All of a file from its start. Returns 0 or a DOS code.
uint16_t Read_Whole(HANDLE file, std::string &bytes) {
    bytes.clear();
    LARGE_INTEGER start = {};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return Dos_Code(GetLastError());
    for (;;) {
        size_t length = bytes.size();
        try {
            bytes.resize(length + ReadChunk);
        } catch (const std::bad_alloc &) {
            return DosInsufficientMemory;
        }
        DWORD count = 0;
        if (!ReadFile(file, &bytes[length], ReadChunk, &count, nullptr)) {
            DWORD error = GetLastError();
            bytes.resize(length);
            if (error == ERROR_HANDLE_EOF) return 0;
            return Dos_Code(error);
        }
        bytes.resize(length + count);
        if (count == 0) return 0;
    }
}

// Writes the bytes over the file from its start and ends it after them, then flushes it to the
// disk. Returns ERROR_SUCCESS or the error of the step that failed.
DWORD Rewrite_From_Start(HANDLE file, const std::string &bytes) {
    LARGE_INTEGER start = {};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return GetLastError();
    size_t done = 0;
    while (done < bytes.size()) {
        size_t left = bytes.size() - done;
        DWORD chunk = left > MAXDWORD ? MAXDWORD : static_cast<DWORD>(left);
        DWORD count = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &count, nullptr)) return GetLastError();
        if (count == 0) return ERROR_DISK_FULL;
        done += count;
    }
    if (!SetEndOfFile(file)) return GetLastError();
    if (!FlushFileBuffers(file)) return GetLastError();
    return ERROR_SUCCESS;
}

// The in-place way: the new contents are held in memory until the commit writes them over the
// old ones. The old file stays held with no sharing meanwhile, so the commit reads the same old
// bytes.
uint16_t Begin_In_Place(Dos_Replacement &replacement) {
    if (Memory_Open) {
        Dos_Abandon_Replace(replacement);
        return DosTooManyOpenFiles;
    }
    Memory_Open = true;
    Memory_Bytes.clear();
    replacement.Handle = MemoryHandle;
    replacement.In_Place = true;
    return 0;
}

uint16_t Commit_In_Place(Dos_Replacement &replacement) {
    Dos_Check_Break();
    HANDLE target = Handle_Of(replacement.Target_Handle);
    std::string old_bytes;
    DWORD check_error = ERROR_SUCCESS;
    uint16_t code = target == INVALID_HANDLE_VALUE ? DosInvalidHandle : 0;
    if (code == 0 && !Check_Expected(replacement, check_error)) code = Dos_Code(check_error);
    if (code == 0 && replacement.Changed) code = DosSharingViolation;
    if (code == 0) code = Read_Whole(target, old_bytes);
    if (code == 0) {
        // From the first byte written to the last flush the rewrite runs to its end: a close of
        // the console then would leave neither the old contents nor the new ones, so the
        // control handler waits for it.
        AcquireSRWLockExclusive(&Win_Rewrite_Lock);
        DWORD error = Rewrite_From_Start(target, Memory_Bytes);
        if (error != ERROR_SUCCESS) {
            // Too late to report anything more than the first failure.
            (void)Rewrite_From_Start(target, old_bytes);
        } else {
            Pc_Save_Committed = 1; // the new contents are on the disk: a close now says 0
        }
        ReleaseSRWLockExclusive(&Win_Rewrite_Lock);
        code = Dos_Code(error);
    }
    Dos_Abandon_Replace(replacement);
    return code;
}

} // namespace

namespace {

// Opens the old file. Only an ordinary file is replaced: a directory of that name is refused,
// and so is a read-only file, before anything is created. Opening the old file for writing
// asks the system what DOS would have answered, and holding it with no sharing but delete
// keeps others from reading or writing it until the new file takes its place. It is read and
// written through this handle only when the file is rewritten in place; a write-only file can
// only be replaced. links is the file's count of names.
uint16_t Open_Old_File(const std::wstring &target, DWORD attributes, Dos_Replacement &replacement,
                       bool &readable, DWORD &links) {
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DEVICE))
        return DosAccessDenied;
    DWORD error = 0;
    HANDLE old =
        Open_Shared(target, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, OPEN_EXISTING, error);
    readable = old != INVALID_HANDLE_VALUE;
    if (!readable && error == ERROR_ACCESS_DENIED)
        old = Open_Shared(target, GENERIC_WRITE, FILE_SHARE_DELETE, OPEN_EXISTING, error);
    if (old == INVALID_HANDLE_VALUE) return Dos_Code(error);
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(old, &information)) {
        error = GetLastError();
        CloseHandle(old);
        return Dos_Code(error);
    }
    replacement.Target_Handle = Add_Handle(old);
    if (replacement.Target_Handle < 0) {
        CloseHandle(old);
        return DosTooManyOpenFiles;
    }
    Pc_Name(target, replacement.Target_Name, sizeof replacement.Target_Name);
    links = information.nNumberOfLinks;
    return 0;
}

// The temporary file: a name beside the target, so that the move stays on one volume, made
// unpredictable and created exclusively. Open with delete sharing, so that a close of the
// console can remove it while it is still open. error is the last attempt's.
HANDLE Create_Temp(const std::wstring &target, std::wstring &temp_name, DWORD &error) {
    std::wstring directory = Directory_Part(target);
    std::wstring base = target.substr(directory.size());
    HANDLE temp = INVALID_HANDLE_VALUE;
    error = ERROR_FILE_EXISTS;
    static uint64_t state = 0;
    for (int attempt = 0; attempt < TempAttempts && temp == INVALID_HANDLE_VALUE; ++attempt) {
        LARGE_INTEGER counter;
        QueryPerformanceCounter(&counter);
        state += static_cast<uint64_t>(counter.QuadPart) ^
                 (static_cast<uint64_t>(GetCurrentProcessId()) << 32);
        std::wstring letters;
        for (int index = 0; index < TempRandom; ++index) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            letters += TempLetters[state % (std::size(TempLetters) - 1)];
        }
        temp_name = directory + L"." + base + TempTag + letters + TempEnd;
        temp = CreateFileW(temp_name.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (temp == INVALID_HANDLE_VALUE) error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    return temp;
}

} // namespace

uint16_t Dos_Begin_Replace(const char *name, Dos_Replacement &replacement) {
    replacement = Dos_Replacement{}; // nothing open, no names
    Pending_Temp_Name.clear();
    Dos_Check_Break();

    std::wstring target = Final_Name(Wide_Name(name, SIZE_MAX));
    DWORD attributes = GetFileAttributesW(target.c_str());
    bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    bool readable = false;
    if (!exists) {
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) return Dos_Code(error);
    }
    if (exists) {
        DWORD links = 1;
        uint16_t code = Open_Old_File(target, attributes, replacement, readable, links);
        if (code != 0) return code;
        // Another name of the same file would keep the old contents after a move.
        if (links > 1) {
            if (!readable) {
                Dos_Abandon_Replace(replacement);
                return DosAccessDenied;
            }
            return Begin_In_Place(replacement);
        }
    }

    std::wstring temp_name;
    DWORD error = 0;
    HANDLE temp = Create_Temp(target, temp_name, error);
    if (temp == INVALID_HANDLE_VALUE) {
        // A writable file in a directory that is not ours to write: rewritten in place.
        if (exists && readable && error == ERROR_ACCESS_DENIED) return Begin_In_Place(replacement);
        Dos_Abandon_Replace(replacement);
        return Dos_Code(error);
    }
    replacement.Handle = Add_Handle(temp);
    if (replacement.Handle < 0) {
        CloseHandle(temp);
        DeleteFileW(temp_name.c_str());
        Dos_Abandon_Replace(replacement);
        return DosTooManyOpenFiles;
    }
    Pending_Temp_Name = temp_name;
    Win_Pending_Temp = Pending_Temp_Name.c_str();
    Pending_Target_Name = target;
    // The PC's names of the two files, for whoever looks at the record.
    Pc_Name(temp_name, replacement.Temp_Name, sizeof replacement.Temp_Name);
    Pc_Name(target, replacement.Target_Name, sizeof replacement.Target_Name);
    return 0;
}

uint16_t Dos_Commit_Replace(Dos_Replacement &replacement) {
    if (replacement.In_Place && replacement.Handle == MemoryHandle)
        return Commit_In_Place(replacement);
    HANDLE temp = Handle_Of(replacement.Handle);
    if (temp == INVALID_HANDLE_VALUE || Pending_Temp_Name.empty()) return DosInvalidHandle;
    Dos_Check_Break();
    // On the disk first, so that the move can never put an empty or half file in place.
    if (!FlushFileBuffers(temp)) {
        uint16_t code = Dos_Code(GetLastError());
        Dos_Abandon_Replace(replacement);
        return code;
    }
    Remove_Handle(replacement.Handle);
    replacement.Handle = -1;
    if (!CloseHandle(temp)) {
        uint16_t code = Dos_Code(GetLastError());
        Dos_Abandon_Replace(replacement);
        return code;
    }
    Dos_Check_Break();
    // The target must still be what the caller expects, checked while the old file is held.
    DWORD error = ERROR_SUCCESS;
    if (!Check_Expected(replacement, error) || replacement.Changed) {
        Dos_Abandon_Replace(replacement);
        return replacement.Changed ? DosSharingViolation : Dos_Code(error);
    }
    // The old file is let go only now: a file that is open cannot be replaced.
    HANDLE old = Handle_Of(replacement.Target_Handle);
    bool had_old = old != INVALID_HANDLE_VALUE;
    if (old != INVALID_HANDLE_VALUE) {
        Remove_Handle(replacement.Target_Handle);
        CloseHandle(old);
    }
    replacement.Target_Handle = -1;
    // The move is the commit point: a close of the console waits for it, and once the new
    // file is in place it ends the program with 0, the save complete.
    // Where there was no file, one that another program made meanwhile is not replaced.
    AcquireSRWLockExclusive(&Win_Rewrite_Lock);
    DWORD flags = MOVEFILE_WRITE_THROUGH;
    if (had_old || !replacement.Check_Expected) flags |= MOVEFILE_REPLACE_EXISTING;
    if (!MoveFileExW(Pending_Temp_Name.c_str(), Pending_Target_Name.c_str(), flags)) {
        error = GetLastError();
        ReleaseSRWLockExclusive(&Win_Rewrite_Lock);
        uint16_t code = Dos_Code(error);
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
            replacement.Changed = true;
            code = DosSharingViolation;
        } else if (error == ERROR_FILE_NOT_FOUND &&
                   GetFileAttributesW(Pending_Temp_Name.c_str()) == INVALID_FILE_ATTRIBUTES) {
            replacement.Temp_Removed = true;
        }
        Dos_Abandon_Replace(replacement);
        return code;
    }
    Pc_Save_Committed = 1;
    ReleaseSRWLockExclusive(&Win_Rewrite_Lock);
    Win_Pending_Temp = nullptr;
    Pc_Pending_Temp = nullptr;
    Pending_Temp_Name.clear();
    replacement.Temp_Name[0] = '\0';
    Dos_Abandon_Replace(replacement);
    return 0;
}

bool Dos_Is_Directory(const char *name) {
    // The attributes of the file a link leads to, as the opening saw it.
    HANDLE handle = CreateFileW(Wide_Name(name, SIZE_MAX).c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information;
    bool directory = GetFileInformationByHandle(handle, &information) &&
                     (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    CloseHandle(handle);
    return directory;
}
