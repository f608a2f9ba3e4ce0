// platform/windows/replace.cpp: replacing a file in one step over the Windows file system (see
// Dos_Begin_Replace): the temporary file beside the target, the commit by moving it over the
// target or by a rewrite in place, and the abandon. The names, handles and DOS codes are those
// of files.cpp.
#include "platform/windows/host.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

namespace {

constexpr int TempAttempts = 100;
constexpr int TempRandom = 6;
constexpr wchar_t TempTag[] = L".dorvcfg-";
constexpr wchar_t TempEnd[] = L".tmp";
constexpr wchar_t TempLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr DWORD ReadChunk = 4096; // the old contents are read this much at a time

} // namespace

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
