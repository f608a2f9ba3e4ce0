// keyboard/key_reader.cpp: the key reader. Read_Key turns BIOS keystrokes into one-byte key
// codes and uses the mouse as a motion sensor: each call puts it back near the middle of the
// screen, and a movement past the dead zone or a button press reads as a navigation key.
#include "keyboard/keyboard.h"

#include "platform/platform.h"

static void No_Idle() {}
static void No_Key_Filter(uint8_t &code) {
    (void)code;
}

bool Mouse_Present = false;
int16_t Mouse_X_Threshold = 0;
Idle_Procedure Idle_Hook = No_Idle;
Key_Filter_Procedure Key_Filter_Hook = No_Key_Filter;
bool Last_Key_Is_Character = false;

constexpr int16_t MouseThresholdWhenPresent = 1;
constexpr int16_t MouseYThreshold = 1;

// The resting place of the mouse: column 40, row 13 (1-based) in 8 virtual units per cell,
// one unit short of the cell edge, so the reader sees column 39 and row 12.
constexpr uint16_t MouseUnitsPerCell = 8;
constexpr int16_t MouseCentreColumn = 40;
constexpr int16_t MouseCentreRow = 13;
constexpr uint16_t MouseRestX = MouseCentreColumn * MouseUnitsPerCell - 1; // 319
constexpr uint16_t MouseRestY = MouseCentreRow * MouseUnitsPerCell - 1;    // 103

constexpr uint16_t MouseLeftBit = 0x01;
constexpr uint16_t MouseRightBit = 0x02;
constexpr uint16_t MouseLeftButton = 0;
constexpr uint16_t MouseRightButton = 1;
constexpr uint32_t MouseButtonPauseMs = 200;

constexpr uint8_t ExtendedKeyBase = 128;
constexpr uint8_t HighScanShift = 6;
constexpr uint8_t ExtendedPrefix = 0;

void Init_Key_Reader() {
    Mouse_Present = false;
    Mouse_X_Threshold = 0;
    // Without a handler behind the interrupt 33h vector, the driver is never called.
    if (Mouse_Vector_Offset() != 0) Mouse_Present = Mouse_Reset() != 0;
    if (Mouse_Present) Mouse_X_Threshold = MouseThresholdWhenPresent;
    Idle_Hook = No_Idle;
    Key_Filter_Hook = No_Key_Filter;
    Last_Key_Is_Character = false;
}

// The scan codes that become 128 + s: Shift-Tab, the Alt letters, F1-F10, the cursor keys and
// the shifted, Ctrl and Alt function keys up to Alt-8.
struct Scan_Range {
    uint8_t First;
    uint8_t Last;
};
static const Scan_Range Mapped_Scans[] = {
    {15, 15}, {16, 25}, {30, 38}, {44, 50}, {59, 68}, {71, 73}, {75, 75}, {77, 77}, {79, 127},
};
// Alt-9 to Alt-F12 become s + 6, which puts them directly above the six mouse codes.
constexpr Scan_Range ShiftedScans = {128, 140};

uint8_t Map_Scan_Code(uint8_t scan) {
    for (const Scan_Range &range : Mapped_Scans) {
        if (scan >= range.First && scan <= range.Last) {
            return static_cast<uint8_t>(ExtendedKeyBase + scan);
        }
    }
    if (scan >= ShiftedScans.First && scan <= ShiftedScans.Last) {
        return static_cast<uint8_t>(scan + HighScanShift);
    }
    return 0;
}

// Calls the driver's press count for the button until it reports no more presses, so that
// presses made during the pause do not come back as further codes.
static void Drain_Presses(uint16_t button) {
    while (Mouse_Press_Count(button) != 0) {
    }
}

// One look at the mouse: sets code and event when a button or a movement gives a code.
static void Poll_Mouse(uint8_t &code, bool &event) {
    uint16_t buttons;
    uint16_t x;
    uint16_t y;
    Mouse_State(buttons, x, y);
    int16_t column = static_cast<int16_t>(x / MouseUnitsPerCell);
    int16_t row = static_cast<int16_t>(y / MouseUnitsPerCell);
    bool left = buttons & MouseLeftBit;
    bool right = buttons & MouseRightBit;
    if (left && !right) {
        code = KeyMouseLeftButton;
        event = true;
        Console_Wait(MouseButtonPauseMs);
        Drain_Presses(MouseLeftButton);
    } else if (right && !left) {
        code = KeyMouseRightButton;
        event = true;
        Console_Wait(MouseButtonPauseMs);
        Drain_Presses(MouseRightButton);
    }
    // Vertical before horizontal; a movement replaces a button code of the same look.
    if (static_cast<int16_t>(row - MouseCentreRow) > MouseYThreshold) {
        code = KeyMouseDown;
        event = true;
    } else if (static_cast<int16_t>(MouseCentreRow - row) > MouseYThreshold) {
        code = KeyMouseUp;
        event = true;
    } else if (static_cast<int16_t>(column - MouseCentreColumn) > Mouse_X_Threshold) {
        code = KeyMouseRight;
        event = true;
    } else if (static_cast<int16_t>(MouseCentreColumn - column) > Mouse_X_Threshold) {
        code = KeyMouseLeft;
        event = true;
    }
}

uint8_t Read_Key() {
    bool event = false;
    uint8_t code = 0;
    Last_Key_Is_Character = false;
    if (Mouse_Present) Mouse_Set_Position(MouseRestX, MouseRestY);
    for (;;) {
        Idle_Hook();
        if (Mouse_Present) Poll_Mouse(code, event);
        if (event || Console_Key_Available()) break;
    }
    // A mouse code is final; a keystroke waiting beside it stays for the next call.
    while (!event) {
        uint8_t character = Console_Read_Char();
        if (character != ExtendedPrefix) {
            code = character;
            Last_Key_Is_Character = true;
            break;
        }
        code = Map_Scan_Code(Console_Read_Char());
        if (code != 0) break;
        // A scan code outside the table: the keystroke is dropped and the next one read.
    }
    Key_Filter_Hook(code);
    return code;
}
