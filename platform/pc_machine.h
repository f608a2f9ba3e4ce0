// platform/pc_machine.h: the emulated PC's display state that every host shares. Hosts
// and their tests include it; the system's code sees only platform.h.
#pragma once
#include "platform/platform.h"

extern uint8_t Pc_Video_Mode;
extern Pc_Adapter Pc_Adapter_Kind;
extern uint8_t Pc_Rows;            // text rows of the screen (bottom row + 1)
extern uint8_t Pc_Clear_Attribute; // taken by the console start-up
extern uint8_t Pc_Cursor_Column;   // 0-based, as the BIOS keeps it
extern uint8_t Pc_Cursor_Row;
extern uint8_t Pc_Cursor_Start; // scan lines of the cursor shape, as last set
extern uint8_t Pc_Cursor_End;
extern int Pc_Interrupts_Disabled; // nesting depth of Cpu_Disable_Interrupts
extern uint16_t Pc_Sharing_Pause;  // as set with AX = 440Bh
extern uint16_t Pc_Sharing_Retries;
extern bool Pc_Sharing_Set;
// DOS's own setting until the program changes it: three retries, one pause (a millisecond on
// both hosts) apart.
constexpr uint16_t DefaultSharingRetries = 3;
constexpr uint16_t DefaultSharingPause = 1;
// The retries and the pause that a sharing conflict gets now: as set, or DOS's own.
uint16_t Pc_Sharing_Retries_Now();
uint16_t Pc_Sharing_Pause_Now();
// The temporary file of a replacement under way, or nullptr: a hang-up or a crash removes it
// (unlink is safe in a signal handler), so that no half-written file is left beside the target.
extern const char *volatile Pc_Pending_Temp;
// Removes the temporary file of a replacement under way, when the program ends in its middle.
void Pc_Discard_Pending_Temp();
// Set once a replacement has put the new contents in place (the rename done, or the rewrite in
// place written and flushed): from then on a hang-up ends the program with 0, as the save is
// complete, instead of 255, which says that nothing was saved.
extern volatile int Pc_Save_Committed;
// How far the file services' clock is set ahead of the system's, in seconds: 0, but in the tests
// of what the age of a file decides (a temporary file left by a killed save).
extern int64_t Pc_Clock_Ahead_Seconds;

// Mode 3 on a VGA, 25 rows, clearing attribute 07h, cursor (0,0) with lines 6-7, both video
// memories zeroed, no sharing retries set.
void Pc_Reset();
// The segment that the display shows in the current mode.
uint16_t Pc_Display_Segment();
// The display's cell (0-based column and row) in the current mode's video memory.
uint8_t *Pc_Cell(uint8_t column, uint8_t row);

// --- glyphs.cpp ---
// The glyph of a code page 437 character as a Unicode code point, and as UTF-8; code 0 is a
// blank.
uint16_t Pc_Glyph_Code_Point(uint8_t code);
const char *Pc_Glyph_Utf8(uint8_t code);
// The code page 437 character 128-255 (or 32-126) whose glyph is the code point; -1 if none.
// Both hosts take a typed character through it, so that they agree on every code.
int Pc_Glyph_Of_Code_Point(uint32_t code_point);
// The keystroke that a host delivers for a typed character that code page 437 lacks (or
// -1 from Pc_Glyph_Of_Code_Point): character 127 with scan code 0, which no picture takes and no
// key of the form acts on, so that the form beeps; a prompt takes it as any other key.
constexpr uint16_t PcNoGlyphKeystroke = 0x007F;
