// app/config_form.cpp: the editor's one form: 24 fields bound to the configuration record and
// the level table, placed beside the labels of the screen and linked into one chain.
#include "app/app.h"

#include "form/form.h"

constexpr uint8_t ConfigFieldCount = 24;
constexpr uint8_t StartField = 1;

struct Config_Field_Place {
    uint8_t Id;
    uint8_t Up;
    uint8_t Down;
    uint8_t Left;
    uint8_t Right;
    uint8_t Column;
    uint8_t Row;
};

// Up and Left go to the field before, Down and Right to the field after, 24 back to 1; field
// 1's Up and Left go to 23 and field 3's Left to 8.
static const Config_Field_Place Places[ConfigFieldCount] = {
    {1, 23, 2, 23, 2, 32, 4},     {2, 1, 3, 1, 3, 32, 5},       {3, 2, 4, 8, 4, 32, 6},
    {4, 3, 5, 3, 5, 36, 10},      {5, 4, 6, 4, 6, 70, 10},      {6, 5, 7, 5, 7, 36, 11},
    {7, 6, 8, 6, 8, 71, 11},      {8, 7, 9, 7, 9, 32, 12},      {9, 8, 10, 8, 10, 71, 12},
    {10, 9, 11, 9, 11, 25, 18},   {11, 10, 12, 10, 12, 42, 18}, {12, 11, 13, 11, 13, 64, 18},
    {13, 12, 14, 12, 14, 25, 19}, {14, 13, 15, 13, 15, 42, 19}, {15, 14, 16, 14, 16, 64, 19},
    {16, 15, 17, 15, 17, 25, 20}, {17, 16, 18, 16, 18, 42, 20}, {18, 17, 19, 17, 19, 64, 20},
    {19, 18, 20, 18, 20, 25, 21}, {20, 19, 21, 19, 21, 42, 21}, {21, 20, 22, 20, 22, 64, 21},
    {22, 21, 23, 21, 23, 25, 22}, {23, 22, 24, 22, 24, 42, 22}, {24, 23, 1, 23, 1, 64, 22},
};

static const char *const NamePicture = "!*************";
static const char *const BbsPicture = "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!";
static const char *const LevelPicture = "!!!!!!!!!!";
static const char *const TimePicture = "###";
static const char *const FlagPicture = "!";

// Binds field id to its variable, as the form's table gives it.
static void Bind_Config_Field(uint8_t id) {
    switch (id) {
    case 1:
        Bind_String_Field(id, Ref_Of(Config.Sysop_First_Name), NamePicture);
        return;
    case 2:
        Bind_String_Field(id, Ref_Of(Config.Sysop_Last_Name), NamePicture);
        return;
    case 3:
        Bind_String_Field(id, Ref_Of(Config.BBS_Name), BbsPicture);
        return;
    case 4:
        Bind_Integer_Field(id, Config.Call_Tries, "#", 1, 9);
        return;
    case 5:
        Bind_Integer_Field(id, Config.Carrier_Wait_Secs, "##", 1, 60);
        return;
    case 6:
        Bind_String_Field(id, Ref_Of(Config.Allow_LD_Callback), FlagPicture);
        return;
    case 7:
        Bind_String_Field(id, Ref_Of(Config.Auto_LD_Upgrade), FlagPicture);
        return;
    case 8:
        Bind_String_Field(id, Ref_Of(Config.Auto_LD_Level), LevelPicture);
        return;
    case 9:
        Bind_String_Field(id, Ref_Of(Config.Let_User_Change), FlagPicture);
        return;
    default:
        break;
    }
    // Fields 10 to 24: three per level row, Old_Level, New_Level, New_Time.
    Level_Entry &entry = Level_Table.Rows[(id - 10) / 3 + 1];
    switch ((id - 10) % 3) {
    case 0:
        Bind_String_Field(id, Ref_Of(entry.Old_Level), LevelPicture);
        return;
    case 1:
        Bind_String_Field(id, Ref_Of(entry.New_Level), LevelPicture);
        return;
    default:
        Bind_String_Field(id, Ref_Of(entry.New_Time), TimePicture);
        return;
    }
}

void Define_Config_Form() {
    Create_Tables(1);
    Create_Fields(ConfigFieldCount);
    const uint8_t *scheme = Color_Scheme.Entries;
    Set_Form_Colors(scheme[SchemeCurrentFg], scheme[SchemeCurrentBg], scheme[SchemeFieldFg],
                    scheme[SchemeFieldBg], scheme[SchemePromptFg], scheme[SchemePromptBg]);
    Allow_Escape(true);
    for (const Config_Field_Place &place : Places) {
        Add_Field(place.Id, place.Up, place.Down, place.Left, place.Right, place.Column, place.Row);
        Bind_Config_Field(place.Id);
    }
}

uint8_t Edit_Config() {
    Define_Config_Form();
    Run_Form(StartField);
    return Last_Key;
}

uint8_t Resume_Config_Form() {
    Run_Form(Table().Current_Field);
    return Last_Key;
}

void Release_Config_Form() {
    Dispose_fields();
    Release_Tables();
}
