// The DOS file services on the Windows file system, beyond the promises of both hosts that
// tests/files/dos_contract_test.cpp checks: the old file held against others while a save
// runs (also in place), the temporary known until the commit, an in-place rewrite that fails
// and puts the old bytes back, and the code of names the file system refuses.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/host_scratch.h"
#include "tests/support/test_backend.h"
#include "platform/windows/host.h"

namespace {

class WindowsFiles : public Host_Scratch_Test {
  protected:
    static HANDLE Hold(const char *name, DWORD share) {
        return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    }
};

// While a save runs, the old file is held so that no other program opens it half-way through,
// and the temporary is known to the break handler until the commit.
TEST_F(WindowsFiles, ASaveHoldsTheOldFileAndKnowsItsTemporary) {
    Write_Bytes("dorvance.cfg", "old");
    Dos_Replacement replacement;
    ASSERT_EQ(Dos_Begin_Replace("dorvance.cfg", replacement), 0);
    EXPECT_EQ(Dos_Write(replacement.Handle, "new\r\n", 5), 0);
    EXPECT_EQ(Hold("dorvance.cfg", FILE_SHARE_READ | FILE_SHARE_WRITE), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    ASSERT_NE(Win_Pending_Temp, nullptr);
    EXPECT_EQ(Dos_Commit_Replace(replacement), 0);
    EXPECT_EQ(Win_Pending_Temp, nullptr);
    EXPECT_EQ(Read_Bytes("dorvance.cfg"), "new\r\n");
}

// An in-place rewrite holds the file too, under each of its names.
TEST_F(WindowsFiles, AnInPlaceRewriteHoldsTheFileUnderEveryName) {
    Write_Bytes("dorvance.cfg", "old contents, longer than the new\r\n");
    ASSERT_TRUE(CreateHardLinkW(L"node2.cfg", L"dorvance.cfg", nullptr));
    Dos_Replacement replacement;
    ASSERT_EQ(Dos_Begin_Replace("dorvance.cfg", replacement), 0);
    EXPECT_TRUE(replacement.In_Place);
    EXPECT_EQ(Dos_Write(replacement.Handle, "new\r\n", 5), 0);
    EXPECT_EQ(Hold("node2.cfg", FILE_SHARE_READ | FILE_SHARE_WRITE), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Read_Bytes("node2.cfg"), "");
    EXPECT_EQ(Dos_Commit_Replace(replacement), 0);
    EXPECT_EQ(Read_Bytes("node2.cfg"), "new\r\n");
}

TEST_F(WindowsFiles, AnInPlaceRewriteThatFailsPutsTheOldBytesBack) {
    // A view of the file mapped by someone keeps it from being cut shorter, though it may be
    // written: the new bytes go in, the end of file cannot be set, and the old ones must return.
    const std::string old = "old contents, longer than the new\r\n";
    Write_Bytes("dorvance.cfg", old);
    ASSERT_TRUE(CreateHardLinkW(L"node2.cfg", L"dorvance.cfg", nullptr));
    HANDLE file = CreateFileA("node2.cfg", GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(mapping, nullptr);
    void *view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    CloseHandle(mapping);
    CloseHandle(file);

    Dos_Replacement replacement;
    ASSERT_EQ(Dos_Begin_Replace("dorvance.cfg", replacement), 0);
    ASSERT_TRUE(replacement.In_Place);
    EXPECT_EQ(Dos_Write(replacement.Handle, "new\r\n", 5), 0);
    EXPECT_EQ(Dos_Commit_Replace(replacement), DosAccessDenied);
    UnmapViewOfFile(view);
    EXPECT_EQ(Read_Bytes("dorvance.cfg"), old);
    EXPECT_EQ(Read_Bytes("node2.cfg"), old);
    EXPECT_EQ(Entries(), "dorvance.cfg node2.cfg ");
    // The file is free again.
    ASSERT_EQ(Dos_Begin_Replace("node2.cfg", replacement), 0);
    Dos_Abandon_Replace(replacement);
}

// Host errors that the contract test meets on both hosts (a missing file or directory, a
// directory, a read-only file, a closed handle, another program's open) aside, those that a
// Windows program meets here: a name the file system refuses, and an empty name, which finds
// no path (the Linux host finds no file in it). (Another program's lock on a range, which
// Windows gives a read as a lock violation, is not provoked: wine does not enforce it.)
TEST_F(WindowsFiles, NamesTheFileSystemRefusesArePathNotFound) {
    for (const char *name : {"bad<name.cfg", "bad|name.cfg", ""}) {
        int handle = 0;
        EXPECT_EQ(Dos_Open_Read(name, handle), DosPathNotFound) << "'" << name << "'";
        EXPECT_EQ(handle, -1);
        Dos_Replacement replacement;
        EXPECT_EQ(Dos_Begin_Replace(name, replacement), DosPathNotFound) << "'" << name << "'";
        Dos_Abandon_Replace(replacement);
    }
    EXPECT_EQ(Entries(), "");
}

// A load that finds no file waits for another editor's save under way beside the name: one of
// this program's temporary files for it that another program holds with no sharing.
TEST_F(WindowsFiles, ASaveUnderWayBesideAMissingNameIsWaitedFor) {
    EXPECT_FALSE(Dos_Wait_For_Save("dorvance.cfg"));
    Write_Bytes(".dorvance.cfg.dorvcfg-Ab12Cd.tmp", "a save under way");
    EXPECT_FALSE(Dos_Wait_For_Save("dorvance.cfg")) << "held by nobody";
    HANDLE held = Hold(".dorvance.cfg.dorvcfg-Ab12Cd.tmp", FILE_SHARE_DELETE);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The other editor lets go a moment later, from a thread of its own.
    HANDLE renamed = CreateThread(
        nullptr, 0,
        [](LPVOID file) -> DWORD {
            Sleep(50);
            CloseHandle(static_cast<HANDLE>(file));
            return 0;
        },
        held, 0, nullptr);
    ASSERT_NE(renamed, nullptr);
    EXPECT_TRUE(Dos_Wait_For_Save("dorvance.cfg"));
    WaitForSingleObject(renamed, INFINITE);
    CloseHandle(renamed);
    EXPECT_FALSE(Dos_Wait_For_Save("dorvance.cfg")) << "let go";
}

} // namespace
