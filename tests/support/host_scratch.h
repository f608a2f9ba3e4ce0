// tests/support/host_scratch.h: a fresh directory of the test's own in the system's temporary
// folder, entered for the test and removed after it, on a freshly reset test platform, on
// either host; and the byte helpers the file tests of both hosts share.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "tests/support/test_backend.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

class Host_Scratch_Test : public ::testing::Test {
  protected:
    void SetUp() override {
        Test_Reset_Platform();
        Dos_Set_Sharing_Retries(1, 2);
        Path = std::filesystem::temp_directory_path() /
               ("dorv-files-" + std::to_string(Process_Id()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(Path);
        ASSERT_TRUE(std::filesystem::create_directories(Path));
        Old = std::filesystem::current_path();
        std::filesystem::current_path(Path);
    }
    void TearDown() override {
        std::filesystem::current_path(Old);
        std::error_code ignored;
        for (const auto &entry : std::filesystem::directory_iterator(Path, ignored))
            Make_Writable(entry.path());
        std::filesystem::remove_all(Path, ignored);
    }
    std::filesystem::path Path;
    std::filesystem::path Old;

    static void Write_Bytes(const char *name, const std::string &bytes) {
        std::ofstream file(name, std::ios::binary | std::ios::trunc);
        file << bytes;
        ASSERT_TRUE(file.good()) << "writing " << name;
    }
    static std::string Read_Bytes(const char *name) {
        std::ifstream file(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    // The names in the directory, sorted, each followed by a space.
    std::string Entries() const {
        std::set<std::string> sorted;
        for (const auto &entry : std::filesystem::directory_iterator(Path))
            sorted.insert(entry.path().filename().string());
        std::string names;
        for (const std::string &name : sorted) names += name + " ";
        return names;
    }

  private:
#ifdef _WIN32
    static unsigned long Process_Id() {
        return GetCurrentProcessId();
    }
    // A read-only file is removed only once it is writable again.
    static void Make_Writable(const std::filesystem::path &name) {
        SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
#else
    static unsigned long Process_Id() {
        return static_cast<unsigned long>(getpid());
    }
    static void Make_Writable(const std::filesystem::path &) {}
#endif
};
