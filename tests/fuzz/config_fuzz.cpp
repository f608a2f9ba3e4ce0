// Load_Config on arbitrary file bytes: never a crash, a hang or unbounded memory; the values
// stay within their maximum lengths; the load either succeeds or ends through the run-time
// error stop with one of the codes a file read can give.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "app/app.h"
#include "platform/test_backend.h"

// The file is loaded from the current directory, so each input is loaded in a scratch
// directory; the fuzzer's own directory comes back afterwards, so that the corpus and the
// artifacts named by relative paths stay where they were.
static int Home_Directory = -1;
static char Scratch_Directory[] = "/tmp/dorvcfg-fuzz-XXXXXX";

static void Remove_Scratch_Directory() {
    std::string file = std::string(Scratch_Directory) + "/" + ConfigFileName;
    unlink(file.c_str());
    rmdir(Scratch_Directory);
}

static void Enter_Scratch_Directory() {
    if (Home_Directory < 0) {
        Home_Directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (Home_Directory < 0 || mkdtemp(Scratch_Directory) == nullptr) std::abort();
        std::atexit(Remove_Scratch_Directory);
    }
    if (chdir(Scratch_Directory) != 0) std::abort();
}

static void Leave_Scratch_Directory() {
    if (fchdir(Home_Directory) != 0) std::abort();
}

template <uint8_t Max> static void Check_Length(const Short_String<Max> &value) {
    if (value.Length > Max) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Enter_Scratch_Directory();
    FILE *file = std::fopen(ConfigFileName, "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);

    Test_Reset_Platform();
    Console_Start();
    Empty_Config();
    int code = Test_Run_To_Exit([] { Load_Config(); });
    Leave_Scratch_Directory();
    // 106: a number line that is not a number. Nothing else can fail on a readable file.
    if (code != -1 && code != 106) std::abort();

    Check_Length(Config.Sysop_First_Name);
    Check_Length(Config.Sysop_Last_Name);
    Check_Length(Config.BBS_Name);
    Check_Length(Config.Allow_LD_Callback);
    Check_Length(Config.Auto_LD_Upgrade);
    Check_Length(Config.Auto_LD_Level);
    Check_Length(Config.Let_User_Change);
    for (uint8_t row = 1; row <= LevelRows; ++row) {
        Check_Length(Level_Table.Rows[row].Old_Level);
        Check_Length(Level_Table.Rows[row].New_Level);
        Check_Length(Level_Table.Rows[row].New_Time);
    }
    return 0;
}
