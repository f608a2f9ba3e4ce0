// app/app.h: the configuration editor: program flow, the configuration record and file, the
// configuration screen and the 24-field form.
#pragma once
#include <cstdint>

#include "platform/platform.h"
#include "text/text.h"

// --- config_file.cpp ---
struct Config_Record {
    Short_String<15> Sysop_First_Name;
    Short_String<15> Sysop_Last_Name;
    Short_String<35> BBS_Name;
    int16_t Call_Tries;
    int16_t Carrier_Wait_Secs;
    Short_String<1> Allow_LD_Callback;
    Short_String<1> Auto_LD_Upgrade;
    Short_String<10> Auto_LD_Level;
    Short_String<1> Let_User_Change;
};
struct Level_Entry {
    Short_String<10> Old_Level;
    Short_String<10> New_Level;
    Short_String<3> New_Time;
};
constexpr uint8_t LevelRows = 5;
struct Level_Table_Record {
    Level_Entry Rows[LevelRows + 1]; // 1 to 5
};

extern Config_Record Config;
extern Level_Table_Record Level_Table;
extern const char *const ConfigFileName; // "dorvance.cfg"

// What the load found under the name: the file it read, or none. F10 compares the file there
// now with it, and the save checks it once more under its lock.
extern Dos_File_Identity Loaded_Config_File;

void Empty_Config();
// Whether there is a file to load: File_Exists, and where it finds nothing while another
// editor's save is under way beside the name, once more after that save (bounded), so that a
// name missed during another program's rename never starts an empty form.
bool Config_File_Found();
void Load_Config();
// Whether the file under the name is still the one loaded (or still none); now is what is
// there. A failure to look stops the program with its code.
bool Config_File_Unchanged(Dos_File_Identity &now);
// Writes the file. With expected given: false, with nothing written, when the check under the
// save's lock finds the file no longer that (the file the sysop agreed to replace, or none).
bool Save_Config(const Dos_File_Identity *expected = nullptr);
uint8_t Word_Start(uint8_t start, uint8_t n, const String255 &text);
String255 Extract_Word(uint8_t n, uint8_t k, const String255 &text);

// --- config_screen.cpp ---
// The entries of the colour scheme (1 to 9).
constexpr uint8_t SchemeWindowFg = 1;
constexpr uint8_t SchemeLabelFg = 2;
constexpr uint8_t SchemeWindowBg = 3; // the labels' background too
constexpr uint8_t SchemePromptFg = 4;
constexpr uint8_t SchemePromptBg = 5;
constexpr uint8_t SchemeCurrentFg = 6; // the field the cursor is in
constexpr uint8_t SchemeCurrentBg = 7;
constexpr uint8_t SchemeFieldFg = 8; // the other fields
constexpr uint8_t SchemeFieldBg = 9;
constexpr uint8_t SchemeEntries = 10;
struct Color_Scheme_Record {
    uint8_t Entries[SchemeEntries]; // 1 to 9
};
extern Color_Scheme_Record Color_Scheme;

void Choose_Colors();
void Draw_Config_Screen();

// --- config_form.cpp ---
void Define_Config_Form();
uint8_t Edit_Config();
// Runs the form again where it ended, with what it held (typed text too).
uint8_t Resume_Config_Form();
void Release_Config_Form();

// --- runtime_error.cpp ---
// What the run-time error stop says in words besides its code: the file in hand, the line of
// the file where the failure lies (0: none) and, for a number line that holds no number, the
// text read there (its first characters; Text_Cut when there was more).
constexpr uint8_t ErrorTextLimit = 32;
// The run-time error code of a number line that holds no number.
constexpr uint16_t InvalidNumericFormat = 106;
struct Error_Context_Record {
    const char *File_Name; // nullptr: no file in hand
    uint32_t Line;
    char Text[ErrorTextLimit];
    uint8_t Text_Length;
    bool Text_Cut;
    bool Temp_Removed = false; // a save's temporary file was removed by another program
};
extern Error_Context_Record Error_Context;
// The stop's second line, without a line end: "dorvcfg: ", the file, its line where there is
// one, and what is wrong, for the DOS code given (at most 79 characters, the text's bytes
// shown as Shown_Byte shows them). Returns its length.
size_t Runtime_Error_Words(uint16_t code, char *words, size_t size);
// The run-time error stop: the screen cleared, "Runtime error NNN at SSSS:OOOO." and CR LF on
// its top row, the words of Runtime_Error_Words and CR LF on the row below, then the code as
// exit code.
[[noreturn]] void Runtime_Error(uint16_t code, uint16_t location);

// --- program_flow.cpp ---
// Starts every subsystem in the fixed order the rest relies on: run-time support, console,
// screen output, start-up environment, key reader, windows, form engine.
void Start_Subsystems();
// One run of the program, start-up to exit.
[[noreturn]] void Run_Program();
