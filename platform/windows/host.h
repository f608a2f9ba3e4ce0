// platform/windows/host.h: the inside of the Windows host. The key and mouse
// translations are pure (console records in, keystrokes and mouse reports out); the screen's
// change list keeps its own picture of the window and gives the cell writes that bring it up
// to date, writing nothing itself. So the tests drive them without a console; console.cpp and
// signals.cpp own the real console.
//
// The keyboard buffer, the mouse driver's motion sensor and the notice are the console code
// both hosts share (platform/shared/): the console's records become the same input, and this
// host gives the shared code its Host_ hooks.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/shared/shared.h"

// --- keys.cpp ---

// What the key records so far leave open: a UTF-16 character whose first half has come in a
// record of its own, and whether a number-pad key went down while Alt was held (the character
// that the record of Alt going up then carries is the one typed with Alt and the number pad).
struct Win_Key_State {
    wchar_t High_Surrogate;
    bool Alt_Number_Pad;
};

// The BIOS keystrokes of one key record (its repeat count times), appended to out; Ctrl-\ and
// Ctrl-Break as InputBreak. A key the PC's keyboard read does not deliver (F11, F12, Alt with
// a cursor key) gives nothing; a character without a code page 437 code gives
// PcNoGlyphKeystroke, as the terminal's decoder does, so that the form beeps at it. The record
// of Alt going up gives a character only after number-pad keys were pressed with Alt held:
// the console also puts a letter there that was pressed with Alt and is still held.
void Win_Key_Record(const KEY_EVENT_RECORD &key, Win_Key_State &state,
                    std::vector<Shared_Input> &out);

// --- mouse_records.cpp ---

// The buttons held at the console's last mouse record.
struct Win_Mouse_Tracker {
    DWORD Buttons;
};

// One mouse record as the reports the shared mouse driver takes: a press or a release for each
// button that changed, a motion report for a movement. Positions are made relative to the
// window's top-left cell (origin_column, origin_row). The wheel gives nothing.
void Win_Mouse_Record(const MOUSE_EVENT_RECORD &mouse, int origin_column, int origin_row,
                      Win_Mouse_Tracker &tracker, std::vector<Shared_Input> &out);

// --- render.cpp ---

// One row's run of cells to write: columns First to Last (0-based, inclusive).
struct Win_Cell_Write {
    int Row;
    int First;
    int Last;
    CHAR_INFO Cells[PcScreenColumns];
};

// The console window as the screen model believes it to be.
struct Win_Screen_State {
    int Columns; // the window's size now
    int Rows;
    bool Valid;        // false: everything is written next time
    bool Notice_Shown; // the window shows the too-small notice, not the screen
    // The console has a window of its own on the desktop, which the notice names; otherwise
    // it is drawn in a terminal (Windows Terminal, wine in a Unix terminal).
    bool Own_Window;
    CHAR_INFO Front[MaxHostRows][PcScreenColumns];
};

extern Win_Screen_State Win_Screen;

// The window's size, at start and after every change: everything is written next time, and the
// mouse sensor takes the size for its window-edge rules.
void Win_Screen_Reset(int columns, int rows);
// The writes that bring the window up to date with the display's video memory: for each row,
// the run from its first to its last changed cell; the front buffer takes them in. True when
// the whole window is to be blanked first, in the clearing attribute (everything is written,
// and the rows below the screen and the columns right of it stay blank). While the window is
// smaller than 80 x 24 it gets the terminal's notice instead (see Notice_Layout), in the
// clearing attribute, once; once it has grown, the whole screen comes back.
bool Win_Screen_Changes(std::vector<Win_Cell_Write> &out);
// Whether the window shows the notice rather than the screen.
bool Win_Screen_Too_Small();
// The last writes before the console is given back: as Win_Screen_Changes, but when the window
// is too small or the cursor stands below its last row, the window is blanked and shows the
// screen's rows up to the cursor's, as many as fit, so that the last lines written (a message,
// "^C") stay in sight. cursor_row is where the cursor goes in the window.
bool Win_Screen_Last_Changes(std::vector<Win_Cell_Write> &out, int &cursor_row);
// The console attribute of a PC attribute: the same bits (the blink bit as a bright
// background, as on a VGA with blinking switched off).
WORD Win_Attribute(uint8_t attribute);
// The console cursor for the emulated cursor shape: visible or not, and its height in percent
// of the cell (the underline of insert mode small, the block of overwrite mode full).
void Win_Cursor_Look(bool &visible, DWORD &percent);

// --- signals.cpp ---

extern volatile LONG Win_Break; // Ctrl-Break or a Ctrl-C event from outside
extern HANDLE Win_Wake_Event;   // set when a break came; the waiter wakes

// The console's control handler (Ctrl-Break, Ctrl-C events, close, log-off, shut-down) and
// the last-chance handler of a crash.
void Win_Breaks_Start();
// The console's settings at start-up, to give back on every way out.
void Win_Set_Console(HANDLE input, DWORD input_mode, HANDLE output, DWORD output_mode,
                     const CONSOLE_CURSOR_INFO &cursor);
// Gives the console back as it was (modes and cursor), once per taking; safe from the
// handler's thread.
void Win_Restore_Console();

// --- wide_glyphs.cpp ---

// The UTF-16 character that shows a code page 437 character (code 0 as a blank).
wchar_t Win_Glyph(uint8_t code);

// --- files.cpp ---

// The temporary file of a replacement under way (UTF-16), or nullptr: a close of the console
// or a crash removes it, so that no half-written file is left beside the target.
extern const wchar_t *volatile Win_Pending_Temp;
// Held while a file is rewritten in place, from the first byte written to the flush: a close
// of the console waits for it, so that the file is left with the old contents or the new.
extern SRWLOCK Win_Rewrite_Lock;
// The one GetLastError to DOS error code switch: Windows' codes 19-31 are DOS's critical
// errors 0-12 (150-162); the rest as DOS named them.
uint16_t Win_Dos_Code(DWORD error);

// --- files.cpp: what the replacement (replace.cpp) shares with the other file services ---

constexpr int MaxHandles = 20;
constexpr int FirstHandle = 5; // 0-4 are DOS's standard devices
// The handle of the new contents of an in-place rewrite, held in memory until the commit: one
// number past the table's, so that Dos_Write and Dos_Close know it.
constexpr int MemoryHandle = FirstHandle + MaxHandles;
extern std::wstring Pending_Temp_Name; // what Win_Pending_Temp points at while a save is under way
extern std::wstring Pending_Target_Name;
extern bool Memory_Open;
extern std::string Memory_Bytes;
uint16_t Dos_Code(DWORD error);
std::wstring Wide_Name(const char *name, size_t limit);
void Pc_Name(const std::wstring &wide, char *name, size_t size);
int Add_Handle(HANDLE handle);
void Remove_Handle(int handle);
HANDLE Handle_Of(int handle);
HANDLE Open_Shared(const std::wstring &name, DWORD access, DWORD share, DWORD disposition,
                   DWORD &error);
std::wstring Directory_Part(const std::wstring &name);
std::wstring Final_Name(const std::wstring &name);
bool Check_Expected(Dos_Replacement &replacement, DWORD &error);
