// form/form.h: the form engine: tables and fields, binding, pictures and display, the input
// loop, validation and prompts.
#pragma once
#include <cstdint>

#include "text/text.h"

constexpr uint8_t MaxInputFields = 40;
constexpr uint8_t MaxTables = 10;
constexpr uint8_t FieldTextMax = 80;
using Field_Text = Short_String<FieldTextMax>;

// Field_Kind codes.
constexpr uint8_t FieldKindUnbound = 0;
constexpr uint8_t FieldKindString = 1;
constexpr uint8_t FieldKindInteger = 4;

// Refresh_Code values handed back by the hooks.
constexpr uint8_t RefreshNothing = 0;
constexpr uint8_t RefreshField = 1;
constexpr uint8_t RefreshAll = 2;
constexpr uint8_t RefreshAllAndEnd = 99;

// Field_Status values of Validate_Field.
constexpr uint8_t FieldAccepted = 0;
constexpr uint8_t FieldRefused = 1;
constexpr uint8_t FieldRestored = 2;

// Form_Fatal codes.
constexpr uint8_t FatalFieldCount = 1;
constexpr uint8_t FatalNoMemory = 2;
constexpr uint8_t FatalNoFields = 3;
constexpr uint8_t FatalFieldId = 4;
constexpr uint8_t FatalPlace = 6;
constexpr uint8_t FatalDisposeNone = 10;
constexpr uint8_t FatalNoTables = 14;

struct Form_Colors {
    uint8_t Current_Fg;
    uint8_t Current_Bg;
    uint8_t Other_Fg;
    uint8_t Other_Bg;
    uint8_t Prompt_Fg;
    uint8_t Prompt_Bg;
};

using Field_Hook = void (*)(uint8_t &field_id, uint8_t &code);
using Key_Hook_Procedure = void (*)(uint8_t &key, uint8_t &field_id, uint8_t &code);
using Insert_Hook_Procedure = void (*)(bool insert_mode);

// What a field reads and writes: the application's own variable.
struct Field_Target {
    String_Ref String; // Kind 1
    int16_t *Integer;  // Kind 4
};

struct Field_Options {
    bool Blank_Accepted;
    bool Zero_As_Blank;
};

struct Form_Field {
    uint8_t Up_Link;
    uint8_t Down_Link;
    uint8_t Left_Link;
    uint8_t Right_Link;
    uint8_t Column;
    uint8_t Row;
    uint8_t Cursor_Column;
    uint8_t Cursor_Index;
    uint8_t Max_Length;
    Field_Text Edit_Text;
    Field_Text Picture;
    bool Blank_Accepted;
    bool Zero_As_Blank;
    bool Options_Set;
    uint8_t Kind;
    Field_Target Target;
    int16_t Max_Value;
    int16_t Min_Value;
    // Reserved slots, kept for the engine's interface: Apply_Default_Options sets them empty or
    // off, and nothing else uses them.
    Field_Text Help_Text;
    uint8_t Help_Column;
    uint8_t Help_Row;
    bool Right_Aligned;
    bool Erase_On_First_Key;
    bool Advance_When_Full;
};

struct Form_Table {
    Form_Field *Fields[MaxInputFields + 1]; // 0 to 40; record 0 is never a field
    Form_Colors Colors;
    uint8_t Field_Count;
    uint8_t Current_Field;
    bool Escape_Allowed;
    bool Fields_Created;
    bool Fields_Displayed;
    bool Beep_On;
    char Fill_Char;
    uint8_t Prompt_Row;
    bool Insert_Mode;
    Field_Hook Leave_Hook;
    Field_Hook Enter_Hook;
    Key_Hook_Procedure Key_Hook;
    Insert_Hook_Procedure Insert_Hook;
    uint8_t Finish_Key;
};

// --- tables.cpp ---
extern uint8_t Current_Table; // kept for the engine's interface: this editor has one table
extern bool Tables_Created;
extern uint8_t Table_Count;
extern Form_Table *Tables[MaxTables + 1]; // 1 to 10
extern uint8_t Last_Key; // the last key the input loop took; Edit_Config returns it
extern const Field_Options Default_Field_Options;

// The current table (Tables[Current_Table]).
Form_Table &Table();
// Field id of the current table.
Form_Field &Field(uint8_t id);
void Reset_Table_Defaults(Form_Table &table);
void Form_Engine_Start();
void Create_Tables(uint8_t count);
void Release_Tables();
void Create_Fields(uint8_t count);
void Dispose_fields();
void Set_Form_Colors(uint8_t current_fg, uint8_t current_bg, uint8_t other_fg, uint8_t other_bg,
                     uint8_t prompt_fg, uint8_t prompt_bg);
void Allow_Escape(bool flag);
void Check_Field_Id(uint8_t id);
void Form_Beep();
[[noreturn]] void Form_Fatal(uint8_t code, double value = 0);

// --- binding.cpp ---
void Add_Field(uint8_t id, uint8_t up, uint8_t down, uint8_t left, uint8_t right, uint8_t column,
               uint8_t row);
void Bind_String_Field(uint8_t id, String_Ref variable, const String255 &picture);
void Bind_Integer_Field(uint8_t id, int16_t &variable, const String255 &picture, int16_t min,
                        int16_t max);
void Apply_Default_Options(uint8_t id);

// --- display.cpp ---
// The placeholders of a picture; every other picture character is a literal.
constexpr uint8_t PlaceholderUpper = '!';  // any character, a to z stored upper case
constexpr uint8_t PlaceholderDigit = '#';  // digits, "-", ".", "E", "e"
constexpr uint8_t PlaceholderAny = '*';    // any character 32 to 126
constexpr uint8_t PlaceholderLetter = '@'; // letters, space, ",", ".", ":", ";"

uint8_t Count_Placeholders(const String255 &picture);
uint8_t Placeholder_Position(const String255 &text, const String255 &picture);
bool Is_Placeholder(uint8_t picture_char);
void Cursor_To_End(uint8_t id);
String255 Merge_Picture(const String255 &text, const String255 &picture);
String255 Variable_To_Text(uint8_t id);
void Draw_Field_Current(uint8_t id);
void Draw_Field_Other(uint8_t id);
void Display_All_Fields();

// --- input_loop.cpp ---
// The done flag of the Run_Form call under way.
extern bool *Form_Done;

void Run_Form(uint8_t start);
void Form_Key_Step();
void Move_To_Field(uint8_t target);
void Apply_Refresh_Code(uint8_t code);
void Finish_Form();
void Erase_All_Fields();
void Insert_Char(char ch);
void Overwrite_Char(char ch);
void Cursor_Left();
void Cursor_Right();
void Cursor_Home();
void Delete_At_Cursor();
void Delete_Before_Cursor();
void Default_Insert_Hook(bool insert_mode);
void Default_Field_Hook(uint8_t &field_id, uint8_t &code);
void Default_Key_Hook(uint8_t &key, uint8_t &field_id, uint8_t &code);

// --- validation.cpp ---
// The message centred in the table's prompt row, shown until a key is pressed: that key.
uint8_t Show_Prompt(const String255 &message);
uint8_t Validate_Field(uint8_t id);
uint8_t Check_Integer_Range(uint8_t id);
uint8_t Invalid_Number_Prompt();
uint8_t Range_Error_Prompt(const String255 &low, const String255 &high);
void Commit_Field(uint8_t id);
void Clear_Field(uint8_t id);
