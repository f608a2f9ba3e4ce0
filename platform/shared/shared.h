// platform/shared/shared.h: what the two hosts' consoles share: the BIOS scan codes and the
// keystrokes built from them, one decoded piece of input, the display as both read it (the
// visible rows, the cursor's shape, the blank start), the keyboard buffer with the bell and the
// break checks, the mouse driver's motion sensor and the notice of a screen too small for the
// form. Each host (the Linux terminal in platform/linux/, the Windows console in
// platform/windows/) includes this header and gives the Host_ hooks declared near its end; the
// shared code calls nothing else of the host's. Calls going up (the program's Console_,
// Mouse_ and Dos_ operations of platform.h) are made here; calls going down are Host_.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/pc_machine.h"

// BIOS scan codes, the same for the terminal's keys and the Windows console's key records.
constexpr uint8_t ScanEsc = 1;
constexpr uint8_t ScanCtrl2 = 3;
constexpr uint8_t ScanBackspace = 14;
constexpr uint8_t ScanTab = 15; // Shift-Tab: 0, then 15
constexpr uint8_t ScanEnter = 28;
constexpr uint8_t ScanF1 = 59; // F1-F10: 59-68
constexpr uint8_t ScanHome = 71;
constexpr uint8_t ScanUp = 72;
constexpr uint8_t ScanPgUp = 73;
constexpr uint8_t ScanLeft = 75;
constexpr uint8_t ScanRight = 77;
constexpr uint8_t ScanEnd = 79;
constexpr uint8_t ScanDown = 80;
constexpr uint8_t ScanPgDn = 81;
constexpr uint8_t ScanIns = 82;
constexpr uint8_t ScanDel = 83;
constexpr uint8_t ScanShiftF1 = 84; // Shift-F1 to F10: 84-93
constexpr uint8_t ScanCtrlF1 = 94;  // Ctrl-F1 to F10: 94-103
constexpr uint8_t ScanAltF1 = 104;  // Alt-F1 to F10: 104-113
constexpr uint8_t ScanCtrlLeft = 115;
constexpr uint8_t ScanCtrlRight = 116;
constexpr uint8_t ScanCtrlEnd = 117;
constexpr uint8_t ScanCtrlPgDn = 118;
constexpr uint8_t ScanCtrlHome = 119;
constexpr uint8_t ScanAlt1 = 120; // Alt-1 to Alt-9: 120-128, Alt-0 129
constexpr uint8_t ScanAlt0 = 129;
constexpr uint8_t ScanAltMinus = 130;
constexpr uint8_t ScanAltEquals = 131;
constexpr uint8_t ScanCtrlPgUp = 132;
constexpr int FunctionKeysDelivered = 10; // F11 and F12 are not seen by function 00h

// A mouse report as the terminal sends it (SGR or X10), and as the Windows host makes its mouse
// records into: the button byte's meaning, the cell (0-based) and whether a button went up.
struct Mouse_Report {
    uint16_t Button_Code; // low 2 bits the button (3: none), 32 motion, 64 wheel, 4-16 modifiers
    uint16_t Column;
    uint16_t Row;
    bool Release;
};
// The codes of a report's button byte: the low two bits the button, then the motion and wheel
// bits.
constexpr uint16_t ReportLeft = 0;
constexpr uint16_t ReportMiddle = 1;
constexpr uint16_t ReportRight = 2;
constexpr uint16_t ReportNoButton = 3;
constexpr uint16_t ReportButtonMask = 3;
constexpr uint16_t ReportMotion = 32;
constexpr uint16_t ReportWheel = 64;

// A cursor-position report (CPR, "CSI row ; column R", both counted from 1): the terminal's
// answer to the renderer's probes. Only a report of row 2 or below is one: "CSI 1 ; n R" is
// also F3 with modifiers, so the probes stay off the first row.
struct Cursor_Report {
    uint16_t Row;
    uint16_t Column;
};

enum Shared_Input_Kind : uint8_t { InputKeystroke, InputMouse, InputBreak, InputCursorReport };

// One decoded piece of input.
struct Shared_Input {
    Shared_Input_Kind Kind;
    uint16_t Keystroke;        // (scan << 8) | character, for InputKeystroke
    Mouse_Report Mouse;        // for InputMouse
    Cursor_Report Report = {}; // for InputCursorReport
};

// --- keystrokes.cpp: the keystrokes both hosts build ---

// The characters that both hosts' keys give a meaning of their own.
constexpr uint8_t EscCharacter = 0x1B;
constexpr uint8_t DelCharacter = 0x7F;           // Backspace on most terminals
constexpr uint8_t CtrlBackslashCharacter = 0x1C; // the break key

// A keystroke as the BIOS keyboard read gives it: (scan << 8) | character, with character 0
// for an extended key.
constexpr uint16_t Extended_Keystroke(uint8_t scan) {
    return static_cast<uint16_t>(scan << 8);
}
constexpr uint16_t Plain_Keystroke(uint8_t scan, uint8_t character) {
    return static_cast<uint16_t>((scan << 8) | character);
}

struct Key_Modifiers {
    bool Shift;
    bool Ctrl;
    bool Alt;
};
// F1 to F10 (number 1-10) with Alt, else Ctrl, else Shift; 0 for any other number.
uint16_t Function_Keystroke(int number, Key_Modifiers mods);
// Alt with a letter (either case), a digit, "-" or "="; 0 where the PC has none.
uint16_t Alt_Keystroke(uint8_t character);
// The cursor-pad keys.
enum Nav_Key : uint8_t {
    NavHome,
    NavUp,
    NavPgUp,
    NavLeft,
    NavRight,
    NavEnd,
    NavDown,
    NavPgDn,
    NavIns,
    NavDel
};
// A cursor-pad key plain (or with Shift, which the grey keys ignore) or with Ctrl; 0 where the
// PC has none (Alt with any of them, Ctrl with Up, Down, Ins or Del).
uint16_t Nav_Keystroke(Nav_Key key, Key_Modifiers mods);

// --- display.cpp: the emulated display as both hosts read it ---

// The most rows of a terminal or window that a host keeps a picture of.
constexpr int MaxHostRows = 255;
// The screen's rows and columns that a host's window of that size shows.
int Visible_Rows(int host_rows);
int Visible_Columns(int host_columns);
// The emulated cursor's shape from its scan lines (as set with interrupt 10h, AH = 01h):
// hidden by the start line's bit 5 or by a start below the end; the lines counted in a cell
// of the current mode (8, or 14 in the monochrome mode).
struct Cursor_Shape {
    bool Visible;
    int First_Line; // the start and end scan lines, as given (0-31)
    int Last_Line;
    int Cell_Lines;
};
Cursor_Shape Emulated_Cursor_Shape();
// Every cell of the display's rows blank in the attribute: the screen the console starts with.
void Blank_Display(uint8_t attribute);

// The least terminal or window that shows the form: it uses rows 1 to 24 (its prompts go to
// row 24) and leaves row 25 blank. A smaller one shows a notice instead of the screen.
constexpr int NeededColumns = PcScreenColumns;
constexpr int NeededRows = PcScreenRows - 1;

// --- mouse.cpp ---

// Whether the host can report the mouse, decided at start-up.
extern bool Mouse_Sensor_Available;
// Whether function 0 has switched the reports on.
extern bool Mouse_Sensor_Reporting;
// The window's size in cells, where the console knows it (0: unknown), for telling a pointer
// outside the window from motion inside it.
extern int Mouse_Sensor_Columns;
extern int Mouse_Sensor_Rows;

void Mouse_Sensor_Start(bool available);
// The window's new size in cells (0: unknown).
void Mouse_Sensor_Resize(int columns, int rows);
// One report from the terminal: moves the virtual position, counts presses. Only a press
// holds a button, until a release or a motion report with no button held: the motion reports
// in between may name any button. A press at a new cell moves the pointer there first (as a
// motion would, counted or not), and is seen by the function 3 after the one that sees the
// motion. A pointer seen again more than a cell away after a pause has left the window and
// come back: no motion.
void Mouse_Sensor_Report(const Mouse_Report &report);
// The same, at a given time of Host_Now_Ms.
void Mouse_Sensor_Report_At(const Mouse_Report &report, uint64_t now_ms);

// --- keyboard_buffer.cpp ---
// The keyboard buffer, the bell and Ctrl-Break, the same on both hosts; it also gives the platform
// interface's keyboard, speaker, pause, break check, CGA status and DOS version calls.

// The keyboard buffer. While it is full the host's input is not read: the host holds the rest,
// so a paste of any length arrives whole and in order.
constexpr size_t KeyboardBufferSize = 256;
extern std::deque<uint16_t> Keyboard_Buffer; // keystrokes typed and not read yet
extern int Pending_Scan;                     // the scan code of an extended key, read next
extern bool Break_Key;                       // Ctrl-\ (or Ctrl-Break) came as input
extern bool Notice_Escape;                   // Esc was typed while the too-small notice showed
// Mouse reports taken in so far. A key test that took in a report answers "no" once, so that
// the key reader looks at the mouse before it takes a key that came in behind the report.
extern uint32_t Mouse_Reports_Seen;

// All of it as at start-up.
void Keyboard_Buffer_Reset();
// Whether a keystroke waits in the keyboard buffer (or the scan code of one half read).
bool Keystroke_Waiting();
// How many more keystrokes the buffer takes.
size_t Keyboard_Room();
// Decoded input into the buffer and the mouse; a Ctrl-\ is a break.
void Dispatch(const std::vector<Shared_Input> &inputs);
// Takes in what the host's pump reads (see Host_Pump_Input), waiting at most timeout_ms, and
// dispatches it: the notice answers the runs typed while it showed.
void Pump_Input(int timeout_ms);
// A break asked for (a signal, the console's event, Ctrl-\): the buffer is emptied, "^C"
// written, a save under way loses its temporary file, and the program ends with exit code 255.
void Check_Break();

// --- bell.cpp: the speaker, paced, and the pauses ---

extern bool Bell_Pending; // a beep waits for the bell's interval to end
// The bell as at start-up.
void Bell_Reset();
// Milliseconds until a beep that waits may ring, or -1 when none waits.
int Bell_Wait_Ms();
void Ring_Bell();

// --- the Host_ hooks: what each host's console.cpp gives the shared code ---

// Whether the host has taken its console (the terminal, or the Windows console).
extern bool Host_Taken;
// The mouse driver switched the reports on (function 0): the host asks for them (the bytes that
// take the terminal again after a stop change too).
void Host_Mouse_Changed();
// How long a key test waits for input before it answers "no" (-1: until something happens).
extern const int HostIdleWaitMs;
uint64_t Host_Now_Ms(); // a monotonic clock
void Host_Render();     // brings the host's screen up to date
// Input the host decoded, in runs typed at one size of its screen.
struct Host_Input_Run {
    std::vector<Shared_Input> Inputs;
    bool At_Notice = false; // typed while the screen was too small and showed the notice
};
// Reads whatever input the host has, waiting at most timeout_ms (0: do not wait, -1: until
// something arrives), at most as much as the keyboard buffer has room for, and appends it
// decoded to runs, in order; the shared code dispatches it.
void Host_Pump_Input(int timeout_ms, std::vector<Host_Input_Run> &runs);
// Whether the host asked for a break since the last look (the flag is cleared).
bool Host_Take_Break();
void Host_Write_Bell();
[[noreturn]] void Host_No_Keys(); // the host has gone while a key is waited for
void Host_Sleep_Ms(uint32_t milliseconds);
// Whether the screen must be drawn again during a pause (after a resize or a continue).
bool Host_Redraw_Due();

// --- notice.cpp ---

// Whether a screen of that size is smaller than NeededColumns x NeededRows, and shows the
// notice instead of the form.
bool Notice_Needed(int columns, int rows);
constexpr int NoticeLineCount = 4;
constexpr int NoticeLineBytes = PcScreenColumns;
// One line of the notice: its text, cut to the width, and its place (0-based).
struct Notice_Line {
    char Text[NoticeLineBytes];
    int Length;
    int Column;
    int Row;
};
// The notice on a screen of that size, with the size needed and the size it has: each line
// centred and cut to the width, the block centred between the top and the bottom. Returns how
// many of its lines fit. The screen is named as the user sees it: a terminal, or a window.
int Notice_Layout(int columns, int rows, Notice_Line (&lines)[NoticeLineCount],
                  const char *screen_name = "terminal");
// What the input typed while the notice shows asks for.
struct Notice_Input {
    bool Escape; // Esc: leave as Esc in the form does
    bool Beep;   // any other key
};
// Takes out of inputs everything that the notice answers (every keystroke and mouse report; a
// Ctrl-\ break stays for the program) and says what it asks for.
Notice_Input Notice_Take_Input(std::vector<Shared_Input> &inputs);
// While the screen is too small for the form: takes out of inputs what the notice answers
// (see Notice_Take_Input) and answers it, Esc noted for Check_Notice_Escape, any other
// keys with the form's beep, once for a burst of them.
void Answer_Notice_Input(std::vector<Shared_Input> &inputs);
// Esc at the too-small notice: the program ends as after Esc in the form, with a blank screen,
// exit code 0 and nothing written.
void Check_Notice_Escape();
