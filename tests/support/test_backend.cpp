// tests/support/test_backend.cpp: the platform without a terminal, for the unit tests. Keys and
// mouse come from scripts, waits advance a virtual clock, the end of the program is thrown
// to the test.
#include "tests/support/test_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>

// Runs the program's platform calls against scripted input kept in file-level state, so a test
// needs no screen, keyboard or real time. A test resets that state, queues keys and mouse steps
// through the Test_ functions, runs the program, then reads back the screen cells, waits and
// tones. Each keyboard call runs the wait probe, then looks for a break, and only then answers
// from the queue. Two exceptions end a run early: Test_Program_End from Dos_Exit and
// Test_Script_End when no key is left. The state outlives a test, so Test_Reset_Platform has to
// come before each script is set up.
static std::deque<uint16_t> Keys;
// Second half of an extended key whose leading 0 has been read; -1 when there is none.
static int Pending_Scan = -1;
static bool Empty_Keyboard_Allowed = false;
static bool Break_Requested = false;
static uint32_t File_Calls = 0;         // Dos_Check_Break calls since the reset
static uint32_t Break_At_File_Call = 0; // 0: none
static std::function<void(uint32_t)> File_Call_Probe;
static bool Mouse_Installed = false;
static std::deque<Test_Mouse_Step> Mouse_Steps;
static uint16_t Mouse_X = 0;
static uint16_t Mouse_Y = 0;
static uint16_t Mouse_Buttons = 0;
static uint16_t Mouse_Presses[2] = {0, 0};
static std::vector<uint8_t> Cga_Status;
static size_t Cga_Status_Next = 0;
static uint32_t Cga_Reads = 0;
static int Max_Depth = 0;
static uint64_t Clock_Ms = 0;
static std::vector<uint32_t> Waits;
static std::vector<uint16_t> Tones;
static uint32_t Tone_Offs = 0;
static uint8_t Dos_Major = 6;
static uint8_t Dos_Minor = 22;
static bool Share = true;
static std::function<void()> Wait_Probe;

// Covers 80 x 25 cells of two bytes each, 4000 in all: a space, then attribute 0x07. Memory behind
// that is not touched here.
static void Blank_Memory(uint16_t segment) {
    uint8_t *memory = Bios_Video_Memory(segment);
    for (uint32_t offset = 0; offset < 4000; offset += 2) {
        memory[offset] = ' ';
        memory[offset + 1] = 0x07;
    }
}

// Clearing the two probes matters as much as clearing the queues: a probe left from an earlier
// test could call into variables that no longer exist.
void Test_Reset_Platform() {
    Pc_Reset();
    Blank_Memory(ColorSegment);
    Blank_Memory(MonoSegment);
    Keys.clear();
    Pending_Scan = -1;
    Empty_Keyboard_Allowed = false;
    Break_Requested = false;
    File_Calls = 0;
    Break_At_File_Call = 0;
    File_Call_Probe = nullptr;
    Mouse_Installed = false;
    Mouse_Steps.clear();
    Mouse_X = Mouse_Y = Mouse_Buttons = 0;
    Mouse_Presses[0] = Mouse_Presses[1] = 0;
    Cga_Status.clear();
    Cga_Status_Next = 0;
    Cga_Reads = 0;
    Max_Depth = 0;
    Clock_Ms = 0;
    Waits.clear();
    Tones.clear();
    Tone_Offs = 0;
    Dos_Major = 6;
    Dos_Minor = 22;
    Share = true;
    Wait_Probe = nullptr;
    Heap_Set_Budget(DefaultHeapBudget);
}

void Test_Set_Adapter(Pc_Adapter adapter, uint8_t video_mode) {
    Pc_Adapter_Kind = adapter;
    Pc_Video_Mode = video_mode;
}
void Test_Set_Rows(uint8_t rows) {
    Pc_Rows = rows;
}
void Test_Set_Dos(uint8_t major, uint8_t minor, bool share_installed) {
    Dos_Major = major;
    Dos_Minor = minor;
    Share = share_installed;
}

void Test_Push_Keys(std::initializer_list<uint16_t> keystrokes) {
    for (uint16_t keystroke : keystrokes) Keys.push_back(keystroke);
}
void Test_Push_Key(uint16_t keystroke) {
    Keys.push_back(keystroke);
}
void Test_Push_Text(const std::string &characters) {
    // The cast to uint8_t keeps a char above 0x7F from being sign-extended over the scan code:
    // 0xE9 becomes 0x01E9, not 0xFFE9.
    for (char ch : characters)
        Keys.push_back(static_cast<uint16_t>(0x0100 | static_cast<uint8_t>(ch)));
}
size_t Test_Keys_Waiting() {
    // An extended key of which only the 0 was read still counts as one waiting key.
    return Keys.size() + (Pending_Scan >= 0 ? 1 : 0);
}
void Test_Allow_Empty_Keyboard(bool allowed) {
    Empty_Keyboard_Allowed = allowed;
}
void Test_Request_Break() {
    Break_Requested = true;
}
void Test_Break_At_File_Call(uint32_t call) {
    Break_At_File_Call = call;
}
uint32_t Test_File_Calls() {
    return File_Calls;
}
void Test_On_File_Call(std::function<void(uint32_t)> probe) {
    File_Call_Probe = std::move(probe);
}

void Test_Set_Mouse(bool installed) {
    Mouse_Installed = installed;
}
void Test_Push_Mouse(std::initializer_list<Test_Mouse_Step> steps) {
    for (const Test_Mouse_Step &step : steps) Mouse_Steps.push_back(step);
}
void Test_Push_Mouse_Step(Test_Mouse_Step step) {
    Mouse_Steps.push_back(step);
}
size_t Test_Mouse_Steps_Waiting() {
    return Mouse_Steps.size();
}
void Test_Mouse_Position(uint16_t &x, uint16_t &y) {
    x = Mouse_X;
    y = Mouse_Y;
}

// Starts the new list at its first value, but the count of reads goes on from where it was.
void Test_Set_Cga_Status(std::vector<uint8_t> values) {
    Cga_Status = std::move(values);
    Cga_Status_Next = 0;
}
uint32_t Test_Cga_Status_Reads() {
    return Cga_Reads;
}
int Test_Max_Interrupt_Depth() {
    return Max_Depth;
}

uint64_t Test_Clock_Ms() {
    return Clock_Ms;
}
// The reference is to the live list: later waits appear in it and Test_Reset_Platform empties it.
const std::vector<uint32_t> &Test_Waits() {
    return Waits;
}
const std::vector<uint16_t> &Test_Tones() {
    return Tones;
}
uint32_t Test_Tone_Offs() {
    return Tone_Offs;
}
void Test_On_Wait_For_Key(std::function<void()> probe) {
    Wait_Probe = std::move(probe);
}

std::string Test_Glyph(uint8_t code) {
    return Pc_Glyph_Utf8(code);
}

std::string Test_Screen_Text(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
    std::string result;
    for (uint8_t row = top; row <= bottom; ++row) {
        std::string line;
        for (uint8_t column = left; column <= right; ++column) {
            // The rectangle counts from 1 and Pc_Cell from 0. Byte 0 of a cell is the character,
            // byte 1 the attribute.
            line += Pc_Glyph_Utf8(
                Pc_Cell(static_cast<uint8_t>(column - 1), static_cast<uint8_t>(row - 1))[0]);
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        // The separator goes before each row except the first, so blank rows keep their place and
        // no newline ends the text.
        if (row != top) result += '\n';
        result += line;
        // With bottom at 255 the uint8_t row would wrap to 0 and the loop condition would stay
        // true.
        if (row == 255) break;
    }
    return result;
}

std::string Test_Screen_Attrs(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
    std::string result;
    char hex[4];
    for (uint8_t row = top; row <= bottom; ++row) {
        if (row != top) result += '\n';
        for (uint8_t column = left; column <= right; ++column) {
            std::snprintf(
                hex, sizeof hex, "%02X",
                Pc_Cell(static_cast<uint8_t>(column - 1), static_cast<uint8_t>(row - 1))[1]);
            if (column != left) result += ' ';
            result += hex;
        }
        if (row == 255) break;
    }
    return result;
}

uint8_t Test_Char_At(uint8_t column, uint8_t row) {
    return Pc_Cell(static_cast<uint8_t>(column - 1), static_cast<uint8_t>(row - 1))[0];
}
uint8_t Test_Attr_At(uint8_t column, uint8_t row) {
    return Pc_Cell(static_cast<uint8_t>(column - 1), static_cast<uint8_t>(row - 1))[1];
}

std::vector<uint8_t> Test_Video_Snapshot(uint16_t segment) {
    const uint8_t *memory = Bios_Video_Memory(segment);
    return std::vector<uint8_t>(memory, memory + VideoMemorySize);
}

int Test_Run_To_Exit(const std::function<void()> &body) {
    // Only the end of the program is caught; Test_Script_End passes on to the caller. An exit code
    // is 0 to 255, so -1 cannot be mistaken for one.
    try {
        body();
    } catch (const Test_Program_End &end) {
        return end.Exit_Code;
    }
    return -1;
}

// --- the platform interface ---

void Dos_Start_Runtime() {}

void Console_Start() {
    // Modes 0 to 3 and the monochrome text mode are kept; another mode is replaced by
    // ColorTextMode.
    if (Pc_Video_Mode > 3 && Pc_Video_Mode != MonoTextMode) Pc_Video_Mode = ColorTextMode;
    // Takes the attribute under the cursor without its top bit, for example 0x87 gives 0x07.
    Pc_Clear_Attribute = static_cast<uint8_t>(Pc_Cell(Pc_Cursor_Column, Pc_Cursor_Row)[1] & 0x7F);
}

// Ctrl-Break at a keyboard call: the buffer is emptied, "^C" written, exit code 255.
static void Check_Break() {
    if (!Break_Requested) return;
    // Cleared before Dos_Exit throws, or the next keyboard call after the test caught the exit
    // would break again.
    Break_Requested = false;
    Keys.clear();
    Pending_Scan = -1;
    Console_Write_Text("^C\r\n", 4);
    Dos_Exit(255);
}

// The count rises first, so the first call is number 1. The probe runs before the break is tested,
// so a break it requests takes effect in this same call.
void Dos_Check_Break() {
    ++File_Calls;
    if (File_Call_Probe) File_Call_Probe(File_Calls);
    if (Break_At_File_Call != 0 && File_Calls == Break_At_File_Call) Break_Requested = true;
    // Has to come before Check_Break, which leaves by an exception when a break is pending.
    if (Break_Requested) Pc_Discard_Pending_Temp();
    Check_Break();
}

static void Script_Ran_Out() {
    ADD_FAILURE() << "the key script ran out while the program waited for a key";
    throw Test_Script_End{};
}

// Keys pushed by the probe count in this same call. Waiting mouse steps give false, so that a
// polling loop can go on to read the mouse; with nothing left at all, the test fails instead of
// looping for ever.
bool Console_Key_Available() {
    if (Wait_Probe) Wait_Probe();
    Check_Break();
    if (Pending_Scan >= 0 || !Keys.empty()) return true;
    if (!Mouse_Steps.empty() || Empty_Keyboard_Allowed) return false;
    Script_Ran_Out();
    return false;
}

// An extended key takes two calls: 0x3B00 gives 0, then 0x3B. An ordinary one takes a single call,
// 0x1E61 giving 0x61 and dropping the scan code. An empty queue ends the script here even when
// Test_Allow_Empty_Keyboard is on.
uint8_t Console_Read_Char() {
    if (Wait_Probe) Wait_Probe();
    Check_Break();
    if (Pending_Scan >= 0) {
        uint8_t scan = static_cast<uint8_t>(Pending_Scan);
        Pending_Scan = -1;
        return scan;
    }
    if (Keys.empty()) Script_Ran_Out();
    uint16_t keystroke = Keys.front();
    Keys.pop_front();
    uint8_t ch = static_cast<uint8_t>(keystroke & 0xFF);
    uint8_t scan = static_cast<uint8_t>(keystroke >> 8);
    // Tested before the extended case, which would otherwise leave a scan code of 0 pending.
    if (ch == 0 && scan == 0) return 3;
    if (ch == 0) Pending_Scan = scan;
    return ch;
}

void Console_Tone_On(uint16_t hertz) {
    Tones.push_back(hertz);
}
void Console_Tone_Off() {
    ++Tone_Offs;
}
// Returns at once; apart from the reset, the virtual clock moves only here.
void Console_Wait(uint32_t milliseconds) {
    Waits.push_back(milliseconds);
    Clock_Ms += milliseconds;
}

uint8_t Port_Read_Cga_Status() {
    ++Cga_Reads;
    // The nesting depth is sampled only at reads of this port, so a section that never reads it
    // leaves no trace in Max_Depth.
    Max_Depth = std::max(Max_Depth, Pc_Interrupts_Disabled);
    if (Cga_Status_Next < Cga_Status.size()) return Cga_Status[Cga_Status_Next++];
    return 0x09;
}

uint16_t Mouse_Vector_Offset() {
    return Mouse_Installed ? 0x0128 : 0;
}
// Position and queued steps stay. With the buttons back at 0, a next step that has a button down
// counts as a new press.
uint16_t Mouse_Reset() {
    Mouse_Buttons = 0;
    Mouse_Presses[0] = Mouse_Presses[1] = 0;
    return Mouse_Installed ? 0xFFFF : 0;
}

void Mouse_State(uint16_t &buttons, uint16_t &x, uint16_t &y) {
    if (!Mouse_Steps.empty()) {
        Test_Mouse_Step step = Mouse_Steps.front();
        Mouse_Steps.pop_front();
        // The sum is made in int, so a move left from 0 gives a negative number that is clamped,
        // not a wrapped uint16_t. With 25 rows, y stays within 0 to 199.
        int new_x = std::clamp(static_cast<int>(Mouse_X) + step.Dx, 0, 639);
        int new_y = std::clamp(static_cast<int>(Mouse_Y) + step.Dy, 0, Pc_Rows * 8 - 1);
        Mouse_X = static_cast<uint16_t>(new_x);
        Mouse_Y = static_cast<uint16_t>(new_y);
        for (int button = 0; button < 2; ++button) {
            uint16_t bit = static_cast<uint16_t>(1 << button);
            // Compares with the buttons of the step before, so Mouse_Buttons may change only after
            // the loop. Steps with Buttons 1, 1, 0, 1 count two presses of button 0.
            if ((step.Buttons & bit) && !(Mouse_Buttons & bit)) ++Mouse_Presses[button];
        }
        Mouse_Buttons = step.Buttons;
    }
    buttons = Mouse_Buttons;
    x = Mouse_X;
    y = Mouse_Y;
}

void Mouse_Set_Position(uint16_t x, uint16_t y) {
    Mouse_X = x;
    Mouse_Y = y;
}

// Reading a count also clears it, so each press is reported once. The check on button keeps the
// index inside the two-element array.
uint16_t Mouse_Press_Count(uint16_t button) {
    if (button > 1) return 0;
    uint16_t count = Mouse_Presses[button];
    Mouse_Presses[button] = 0;
    return count;
}

void Dos_Version(uint8_t &major, uint8_t &minor) {
    major = Dos_Major;
    minor = Dos_Minor;
}
uint8_t Dos_Share_Check() {
    return Share ? 0xFF : 0x00;
}

// Does not return: the stack unwinds to Test_Run_To_Exit or whichever handler the test has.
void Dos_Exit(uint8_t exit_code) {
    throw Test_Program_End{exit_code};
}
