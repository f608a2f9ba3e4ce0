// platform/windows/files.cpp: DOS file services over the Windows file system. Names are the
// PC's code page 437 bytes, turned into UTF-16 through the glyph table; handles are small
// numbers into a table of Win32 handles; every failure is turned into the DOS error code the
// system expects by one GetLastError switch, with the code taken right at the failing call.
// Sharing is Windows' own: our reads let others read, our writes let nobody in, and a sharing
// violation is retried as DOS retries a sharing conflict. Every call looks for a pending break
// first, as DOS with BREAK ON does.
#include "platform/wildcards.h"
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
// The temporary file beside a target: a dot, the target's name, this program's tag, six random
// letters and digits and an ending, a name that neither a user nor another tool makes.
constexpr wchar_t TempPattern[] = L".dorvcfg-??????.tmp";
// How long a load that finds no file waits for another editor's save under way beside it.
constexpr DWORD SaveWaitMs = 2000;
constexpr DWORD SaveWaitStepMs = 10;
constexpr uint8_t AsciiLimit = 0x80;
constexpr uint8_t HiddenBit = 0x02;
constexpr uint8_t SystemBit = 0x04;
constexpr uint8_t DirectoryBit = 0x10;
constexpr DWORD CriticalFirst = ERROR_WRITE_PROTECT; // 19-31: DOS's critical errors 0-12
constexpr DWORD CriticalLast = ERROR_GEN_FAILURE;

HANDLE Handles[MaxHandles];
bool Handles_Ready = false;

} // namespace

std::wstring Pending_Temp_Name; // what Win_Pending_Temp points at while a save is under way
std::wstring Pending_Target_Name;
bool Memory_Open = false;
std::string Memory_Bytes;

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

namespace {

void Handles_Start() {
    if (Handles_Ready) return;
    for (HANDLE &handle : Handles) handle = INVALID_HANDLE_VALUE;
    Handles_Ready = true;
}

} // namespace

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

namespace {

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

} // namespace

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

namespace {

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

} // namespace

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
    // A name with wildcards is matched here, over the directory's listing, by Windows'
    // documented rules, which not every system under the program keeps alike (wine's releases
    // differ on a "?" at the end); a plain name is the system's to find.
    std::wstring directory = Directory_Part(pattern);
    std::wstring wildcards = pattern.substr(directory.size());
    bool searching = wildcards.find_first_of(L"*?") != std::wstring::npos;
    WIN32_FIND_DATAW entry;
    HANDLE search =
        FindFirstFileW(searching ? (directory + L"*").c_str() : pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) return DosNoMoreFiles;
        return Dos_Code(error);
    }
    // Letters match whatever their case, as the file system compares them.
    auto fold = [](wchar_t character) {
        return static_cast<wchar_t>(reinterpret_cast<uintptr_t>(
            CharUpperW(reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(character)))));
    };
    auto matches = [&](const WIN32_FIND_DATAW &found) {
        if (!searching) return true;
        return Wildcard_Match(wildcards.c_str(), found.cFileName, fold) ||
               (found.cAlternateFileName[0] != L'\0' &&
                Wildcard_Match(wildcards.c_str(), found.cAlternateFileName, fold));
    };
    uint16_t result = DosNoMoreFiles;
    while (!matches(entry) || !Entry_Counts(entry, attributes)) {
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
