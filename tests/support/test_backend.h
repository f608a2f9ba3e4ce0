// tests/support/test_backend.h: controls of the test backend, which stands in for the terminal in
// the unit tests: scripted keystrokes and mouse, a settable adapter and DOS, an inspectable
// screen, a virtual clock, recorded tones and a captured end of program.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/pc_machine.h"

// Thrown by Dos_Exit in the test backend, so that a test sees the exit code.
struct Test_Program_End {
    uint8_t Exit_Code;
};
// Thrown when a test's key script runs out while the program waits for a key; the test has
// already been failed.
struct Test_Script_End {};

// A mouse step: applied at one Mouse_State call. The position moves by (Dx, Dy) virtual
// units (8 per cell) and the buttons become Buttons; a button that goes down counts a press.
struct Test_Mouse_Step {
    int16_t Dx;
    int16_t Dy;
    uint16_t Buttons;
};

// Everything back to a fresh machine: mode 3 on a VGA, 25 rows, no keys, no mouse, DOS 6.22
// with SHARE, the default heap budget, the clock at 0, no tones, no waits.
void Test_Reset_Platform();
void Test_Set_Adapter(Pc_Adapter adapter, uint8_t video_mode);
void Test_Set_Rows(uint8_t rows);
void Test_Set_Dos(uint8_t major, uint8_t minor, bool share_installed);

// Keystrokes as the BIOS holds them: (scan code << 8) | character.
void Test_Push_Keys(std::initializer_list<uint16_t> keystrokes);
void Test_Push_Key(uint16_t keystroke);
void Test_Push_Text(const std::string &characters); // plain characters, scan code 0x01
size_t Test_Keys_Waiting();
// When the script runs out: fail (the default) or answer like an idle keyboard for ever.
void Test_Allow_Empty_Keyboard(bool allowed);

void Test_Set_Mouse(bool installed);
void Test_Push_Mouse(std::initializer_list<Test_Mouse_Step> steps);
void Test_Push_Mouse_Step(Test_Mouse_Step step);
size_t Test_Mouse_Steps_Waiting();
void Test_Mouse_Position(uint16_t &x, uint16_t &y);

// The CGA status port answers from this list in turn (then 0x09 for ever); reads are counted.
void Test_Set_Cga_Status(std::vector<uint8_t> values);
uint32_t Test_Cga_Status_Reads();
// The greatest nesting of Cpu_Disable_Interrupts seen, and whether every disable was undone.
int Test_Max_Interrupt_Depth();

uint64_t Test_Clock_Ms();
const std::vector<uint32_t> &Test_Waits(); // every Console_Wait, in order
const std::vector<uint16_t> &Test_Tones(); // every Console_Tone_On frequency
uint32_t Test_Tone_Offs();
// Called at every Console_Key_Available and Console_Read_Char, before they answer: a test can
// look at the screen while the program waits.
void Test_On_Wait_For_Key(std::function<void()> probe);

// The screen as the display shows it: rows of the rectangle (1-based, inclusive) as UTF-8 with
// code page 437 glyphs (code 0 as a space), trailing blanks trimmed, joined by "\n".
std::string Test_Screen_Text(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);
// Attributes of the rectangle as upper-case hex pairs separated by spaces, rows by "\n".
std::string Test_Screen_Attrs(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);
uint8_t Test_Char_At(uint8_t column, uint8_t row);
uint8_t Test_Attr_At(uint8_t column, uint8_t row);
// A copy of the whole 64 KiB behind a segment, to see that nothing else changed.
std::vector<uint8_t> Test_Video_Snapshot(uint16_t segment);

// UTF-8 for one code page 437 character (code 0 as a space), as the tests write screens.
std::string Test_Glyph(uint8_t code);

// Runs body and returns the exit code it ended with, or -1 when it returned.
int Test_Run_To_Exit(const std::function<void()> &body);

// Ctrl-Break (or a break signal) as the console sees it at its next keyboard call.
void Test_Request_Break();
// A break that becomes pending at the given call of a DOS file service (1 the first), so that a
// test can break a load or a save at each of its steps; and how many such calls were made.
void Test_Break_At_File_Call(uint32_t call);
uint32_t Test_File_Calls();
// Called at every such call with its number, before the service does its work.
void Test_On_File_Call(std::function<void(uint32_t)> probe);
