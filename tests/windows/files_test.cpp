// The DOS file services on the Windows file system: the error codes of missing files and
// directories, sharing violations, read-only files and directories; the save in one step
// through a temporary file beside the target, and in place for a file with another name; a
// break at any call; finding a name whatever its case.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/test_backend.h"
#include "platform/windows/win_console.h"

namespace {

class WindowsFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        Test_Reset_Platform();
        Dos_Set_Sharing_Retries(1, 2);
        wchar_t temp[MAX_PATH];
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        Path = std::filesystem::path(temp) /
               ("dorv-files-" + std::to_string(GetCurrentProcessId()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(Path);
        ASSERT_TRUE(std::filesystem::create_directories(Path));
        Old = std::filesystem::current_path();
        std::filesystem::current_path(Path);
    }
    void TearDown() override {
        std::filesystem::current_path(Old);
        for (const auto &entry : std::filesystem::directory_iterator(Path))
            SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }
    std::filesystem::path Path;
    std::filesystem::path Old;

    static void Write_File(const char *name, const std::string &bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    }
    static std::string Read_File(const char *name) {
        std::ifstream file(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    std::string Entries() const {
        std::string names;
        for (const auto &entry : std::filesystem::directory_iterator(Path))
            names += entry.path().filename().string() + " ";
        return names;
    }
    static HANDLE Hold(const char *name, DWORD share) {
        return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    }
};

TEST_F(WindowsFiles, MissingFilesAndDirectoriesGiveTheirCodes) {
    int handle = 0;
    EXPECT_EQ(Dos_Open_Read("nothere.cfg", handle), DosFileNotFound);
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(Dos_Open_Read("nodir\\nothere.cfg", handle), DosPathNotFound);
    Dos_Replacement replacement;
    EXPECT_EQ(Dos_Begin_Replace("nodir\\new.cfg", replacement), DosPathNotFound);
    Dos_Abandon_Replace(replacement);
    std::filesystem::create_directory("dorvance.cfg");
    EXPECT_EQ(Dos_Open_Read("dorvance.cfg", handle), DosAccessDenied);
    EXPECT_EQ(Dos_Begin_Replace("dorvance.cfg", replacement), DosAccessDenied);
    EXPECT_EQ(Entries(), "dorvance.cfg ");
}

TEST_F(WindowsFiles, AReplacementsContentsReadBack) {
    Write_File("dorvance.cfg", "old contents, longer than the new");
    Dos_Replacement replacement;
    ASSERT_EQ(Dos_Begin_Replace("dorvance.cfg", replacement), 0);
    EXPECT_EQ(Dos_Write(replacement.Handle, "Alice\r\n", 7), 0);
    EXPECT_EQ(Dos_Commit_Replace(replacement), 0);
    int handle = 0;
    ASSERT_EQ(Dos_Open_Read("dorvance.cfg", handle), 0);
    char bytes[64];
    uint16_t done = 0;
    EXPECT_EQ(Dos_Read(handle, bytes, sizeof bytes, done), 0);
    EXPECT_EQ(std::string(bytes, done), "Alice\r\n");
    EXPECT_EQ(Dos_Read(handle, bytes, sizeof bytes, done), 0);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(Dos_Close(handle), 0);
    EXPECT_EQ(Dos_Close(handle), DosInvalidHandle);
    EXPECT_EQ(Dos_Write(handle, "x", 1), DosInvalidHandle);
}

TEST_F(WindowsFiles, AFileAnotherProgramHoldsIsASharingViolation) {
    Write_File("dorvance.cfg", "held");
    HANDLE held = Hold("dorvance.cfg", 0);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    int handle = 0;
    EXPECT_EQ(Dos_Open_Read("dorvance.cfg", handle), DosSharingViolation);
    Dos_Replacement replacement;
    EXPECT_EQ(Dos_Begin_Replace("dorvance.cfg", replacement), DosSharingViolation);
    Dos_Abandon_Replace(replacement);
    CloseHandle(held);
    EXPECT_EQ(Read_File("dorvance.cfg"), "held");
    EXPECT_EQ(Entries(), "dorvance.cfg ");
    // A program that only reads it keeps a save out too, but not another reader.
    held = Hold("dorvance.cfg", FILE_SHARE_READ | FILE_SHARE_WRITE);
    CloseHandle(held);
    held = CreateFileA("dorvance.cfg", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                       nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ASSERT_EQ(Dos_Open_Read("dorvance.cfg", handle), 0);
    EXPECT_EQ(Dos_Close(handle), 0);
    EXPECT_EQ(Dos_Begin_Replace("dorvance.cfg", replacement), DosSharingViolation);
    Dos_Abandon_Replace(replacement);
    CloseHandle(held);
    EXPECT_EQ(Entries(), "dorvance.cfg ");
}

TEST_F(WindowsFiles, AReadOnlyFileIsRefusedBeforeAnythingIsCreated) {
    Write_File("dorvance.cfg", "keep");
    ASSERT_TRUE(SetFileAttributesA("dorvance.cfg", FILE_ATTRIBUTE_READONLY));
    Dos_Replacement replacement;
    EXPECT_EQ(Dos_Begin_Replace("dorvance.cfg", replacement), DosAccessDenied);
    Dos_Abandon_Replace(replacement);
    EXPECT_EQ(Read_File("dorvance.cfg"), "keep");
    EXPECT_EQ(Entries(), "dorvance.cfg ");
}

TEST_F(WindowsFiles, AReplacementGoesBesideTheTargetAndTakesItsPlaceInOneStep) {
    Write_File("dorvance.cfg", "old");
    Dos_Replacement replacement;
    ASSERT_EQ(Dos_Begin_Replace("dorvance.cfg", replacement), 0);
    EXPECT_EQ(Dos_Write(replacement.Handle, "new\r\n", 5), 0);
    // The temporary is a dot name beside the target; the old file is still there, held so
    // that no other program reads it half-way through the save.
    std::string entries = Entries();
    EXPECT_NE(entries.find(".dorvance.cfg."), std::string::npos) << entries;
    EXPECT_EQ(Hold("dorvance.cfg", FILE_SHARE_READ | FILE_SHARE_WRITE), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    ASSERT_NE(Win_Pending_Temp, nullptr);
    EXPECT_EQ(Dos_Commit_Replace(replacement), 0);
    EXPECT_EQ(Win_Pending_Temp, nullptr);
    EXPECT_EQ(Read_File("dorvance.cfg"), "new\r\n");
    EXPECT_EQ(Entries(), "dorvance.cfg ");
    Dos_Abandon_Replace(replacement); // nothing more to do
    EXPECT_EQ(Read_File("dorvance.cfg"), "new\r\n");
}

TEST_F(WindowsFiles, AnAbandonedReplacementLeavesTheOldFileAndNoTemporary) {
    Write_File("dorvance.cfg", "old");
    Dos_Replacement replacement;
    ASSERT_EQ(Dos_Begin_Replace("dorvance.cfg", replacement), 0);
    EXPECT_EQ(Dos_Write(replacement.Handle, "half", 4), 0);
    Dos_Abandon_Replace(replacement);
    Dos_Abandon_Replace(replacement);
    EXPECT_EQ(Read_File("dorvance.cfg"), "old");
    EXPECT_EQ(Entries(), "dorvance.cfg ");
    // A new file is made the same way.
    ASSERT_EQ(Dos_Begin_Replace("new.cfg", replacement), 0);
    EXPECT_EQ(Dos_Write(replacement.Handle, "x", 1), 0);
    EXPECT_EQ(Dos_Commit_Replace(replacement), 0);
    EXPECT_EQ(Read_File("new.cfg"), "x");
}

TEST_F(WindowsFiles, AFileWithAnotherNameIsRewrittenInPlaceAndBothNamesSeeIt) {
    Write_File("dorvance.cfg", "old contents, longer than the new\r\n");
    ASSERT_TRUE(CreateHardLinkW(L"node2.cfg", L"dorvance.cfg", nullptr));
    Dos_Replacement replacement;
    ASSERT_EQ(Dos_Begin_Replace("dorvance.cfg", replacement), 0);
    EXPECT_TRUE(replacement.In_Place);
    EXPECT_EQ(Dos_Write(replacement.Handle, "new\r\n", 5), 0);
    // No temporary beside it, and the old file held as in the other way.
    EXPECT_EQ(Entries(), "dorvance.cfg node2.cfg ");
    EXPECT_EQ(Hold("node2.cfg", FILE_SHARE_READ | FILE_SHARE_WRITE), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Read_File("node2.cfg"), "");
    EXPECT_EQ(Dos_Commit_Replace(replacement), 0);
    EXPECT_EQ(Read_File("dorvance.cfg"), "new\r\n");
    EXPECT_EQ(Read_File("node2.cfg"), "new\r\n");
    EXPECT_EQ(Entries(), "dorvance.cfg node2.cfg ");
    Dos_Abandon_Replace(replacement);
    // An abandoned one leaves both as they were.
    ASSERT_EQ(Dos_Begin_Replace("node2.cfg", replacement), 0);
    EXPECT_EQ(Dos_Write(replacement.Handle, "half", 4), 0);
    Dos_Abandon_Replace(replacement);
    EXPECT_EQ(Read_File("dorvance.cfg"), "new\r\n");
    EXPECT_EQ(Entries(), "dorvance.cfg node2.cfg ");
}

TEST_F(WindowsFiles, AnInPlaceRewriteThatFailsPutsTheOldBytesBack) {
    // A view of the file mapped by someone keeps it from being cut shorter, though it may be
    // written: the new bytes go in, the end of file cannot be set, and the old ones must return.
    const std::string old = "old contents, longer than the new\r\n";
    Write_File("dorvance.cfg", old);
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
    EXPECT_EQ(Read_File("dorvance.cfg"), old);
    EXPECT_EQ(Read_File("node2.cfg"), old);
    EXPECT_EQ(Entries(), "dorvance.cfg node2.cfg ");
    // The file is free again.
    ASSERT_EQ(Dos_Begin_Replace("node2.cfg", replacement), 0);
    Dos_Abandon_Replace(replacement);
}

TEST_F(WindowsFiles, EveryFileCallLooksForABreakFirst) {
    // A break that comes at any call of a save ends the program there with 255: the old file
    // as it was and no temporary left.
    Write_File("dorvance.cfg", "old");
    for (uint32_t call = 1;; ++call) {
        SCOPED_TRACE(call);
        Test_Reset_Platform();
        Test_Break_At_File_Call(call);
        Dos_Replacement replacement{};
        int exit_code = Test_Run_To_Exit([&] {
            if (Dos_Begin_Replace("dorvance.cfg", replacement) != 0) return;
            Dos_Write(replacement.Handle, "new", 3);
            Dos_Commit_Replace(replacement);
        });
        Dos_Abandon_Replace(replacement);
        if (exit_code == -1) {
            EXPECT_EQ(Read_File("dorvance.cfg"), "new");
            EXPECT_GE(call, 4u);
            break;
        }
        EXPECT_EQ(exit_code, 255);
        EXPECT_EQ(Read_File("dorvance.cfg"), "old");
        EXPECT_EQ(Entries(), "dorvance.cfg ");
    }
    // And a load: the open and each read.
    for (uint32_t call = 1; call <= 2; ++call) {
        Test_Reset_Platform();
        Test_Break_At_File_Call(call);
        int handle = -1;
        EXPECT_EQ(Test_Run_To_Exit([&] {
                      char bytes[8];
                      uint16_t done = 0;
                      if (Dos_Open_Read("dorvance.cfg", handle) == 0)
                          Dos_Read(handle, bytes, sizeof bytes, done);
                  }),
                  255);
        if (handle >= 0) Dos_Close(handle);
    }
}

TEST_F(WindowsFiles, FindFirstMatchesANameWhateverItsCaseAndWildcards) {
    Write_File("dorvance.cfg", "x");
    std::filesystem::create_directory("sub");
    const struct {
        const char *Name;
        uint8_t Attributes;
        uint16_t Code;
    } cases[] = {
        {"dorvance.cfg", FindAnyEntry, 0},
        {"DORVANCE.CFG", FindAnyEntry, 0},
        {"*.cfg", FindAnyEntry, 0},
        {"dorv?nce.*", FindAnyEntry, 0},
        {"other.cfg", FindAnyEntry, DosNoMoreFiles},
        {"sub", FindAnyEntry, 0},
        {"sub", 0, DosNoMoreFiles},
        {"nodir\\dorvance.cfg", FindAnyEntry, DosPathNotFound},
    };
    for (const auto &find_case : cases)
        EXPECT_EQ(Dos_Find_First(find_case.Name, find_case.Attributes), find_case.Code)
            << find_case.Name;
    int handle = 0;
    ASSERT_EQ(Dos_Open_Read("Dorvance.Cfg", handle), 0);
    EXPECT_EQ(Dos_Close(handle), 0);
}

TEST(WindowsErrorCodes, EveryHostErrorHasItsDosCode) {
    const struct {
        DWORD Error;
        uint16_t Code;
    } cases[] = {
        {ERROR_SUCCESS, 0},
        {ERROR_FILE_NOT_FOUND, DosFileNotFound},
        {ERROR_PATH_NOT_FOUND, DosPathNotFound},
        {ERROR_INVALID_NAME, DosPathNotFound},
        {ERROR_TOO_MANY_OPEN_FILES, DosTooManyOpenFiles},
        {ERROR_ACCESS_DENIED, DosAccessDenied},
        {ERROR_INVALID_HANDLE, DosInvalidHandle},
        {ERROR_NOT_ENOUGH_MEMORY, DosInsufficientMemory},
        {ERROR_NOT_SAME_DEVICE, DosNotSameDevice},
        {ERROR_SHARING_VIOLATION, DosSharingViolation},
        {ERROR_LOCK_VIOLATION, DosSharingViolation},
        {ERROR_FILE_EXISTS, DosFileExists},
        {ERROR_ALREADY_EXISTS, DosFileExists},
        {ERROR_DISK_FULL, DosDiskFull},
        {ERROR_HANDLE_DISK_FULL, DosDiskFull},
        {ERROR_WRITE_PROTECT, DosWriteProtected},
        {ERROR_NOT_READY, DosDriveNotReady},
        {ERROR_CRC, DosCriticalBase + 4},
        {ERROR_GEN_FAILURE, DosGeneralFailure},
        {ERROR_INVALID_FUNCTION, DosInvalidFunction},
        {ERROR_NETNAME_DELETED, DosGeneralFailure},
    };
    for (const auto &error_case : cases)
        EXPECT_EQ(Win_Dos_Code(error_case.Error), error_case.Code) << error_case.Error;
}

} // namespace
