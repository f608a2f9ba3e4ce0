// tests/app/scratch_directory.h: file tests run in a fresh temporary directory of their own,
// entered for the test and removed afterwards, on a freshly reset test platform. Also the
// small file helpers those tests share, and a tmpfs mount for the disk-full and read-only
// cases where the test may mount one.
#pragma once
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/test_backend.h"

class Scratch_Directory_Test : public ::testing::Test {
  protected:
    void SetUp() override {
        Test_Reset_Platform();
        Console_Start();
        char old_directory[4096];
        ASSERT_NE(getcwd(old_directory, sizeof old_directory), nullptr);
        Old_Directory = old_directory;
        char directory[] = "/tmp/dorv-files-XXXXXX";
        ASSERT_NE(mkdtemp(directory), nullptr);
        Path = directory;
        ASSERT_EQ(chdir(Path.c_str()), 0);
    }
    void TearDown() override {
        if (!Mount_Point.empty()) umount2(Mount_Point.c_str(), MNT_DETACH);
        EXPECT_EQ(chdir(Old_Directory.c_str()), 0);
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }

    // Mounts a tmpfs of the given size on a new directory in the scratch directory; false (and
    // the reason in skip_reason) where this process may not mount.
    bool Mount_Small_Disk(const std::string &name, const char *size, std::string &skip_reason) {
        if (geteuid() != 0) {
            skip_reason = "mounting a small file system needs root";
            return false;
        }
        std::string point = Path + "/" + name;
        mkdir(point.c_str(), 0755);
        std::string options = std::string("size=") + size;
        if (mount("tmpfs", point.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            skip_reason = "this machine does not let us mount a tmpfs";
            return false;
        }
        Mount_Point = point;
        Mount_Options = options;
        return true;
    }
    bool Remount_Read_Only() {
        return mount("tmpfs", Mount_Point.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                     Mount_Options.c_str()) == 0;
    }

    std::string Path;
    std::string Old_Directory;
    std::string Mount_Point;
    std::string Mount_Options;
};

inline void Write_File(const std::string &name, const std::string &bytes) {
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    file << bytes;
    ASSERT_TRUE(file.good()) << "writing " << name;
}

inline std::string Read_File(const std::string &name) {
    std::ifstream file(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The names in a directory, sorted, to see that nothing was left behind.
inline std::vector<std::string> Directory_Entries(const std::string &directory = ".") {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Bytes with CR, LF, Ctrl-Z and other control characters shown as escapes, for messages.
inline std::string Printable(const std::string &bytes) {
    std::string text;
    for (unsigned char ch : bytes) {
        if (ch == '\r') {
            text += "\\r";
        } else if (ch == '\n') {
            text += "\\n";
        } else if (ch < 32 || ch >= 127) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", ch);
            text += escape;
        } else {
            text += static_cast<char>(ch);
        }
    }
    return text;
}
