// Load_Config on arbitrary file bytes: never a crash, a hang or unbounded memory; the values
// stay within their maximum lengths; the load either succeeds or ends through the run-time
// error stop with one of the codes a file read can give.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "app/app.h"
#include "platform/test_backend.h"

static void Enter_Scratch_Directory() {
    static bool entered = false;
    if (entered) return;
    static char directory[] = "/tmp/dorvcfg-fuzz-XXXXXX";
    if (mkdtemp(directory) == nullptr || chdir(directory) != 0) std::abort();
    entered = true;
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
