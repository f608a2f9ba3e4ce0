// platform/windows/mouse_records.cpp: the console's mouse records as the reports that the
// shared mouse driver takes (platform/shared/mouse.cpp), in the terminal's button codes. Pure.
#include "platform/windows/host.h"

namespace {

struct Button {
    DWORD Bit; // in the record's button state
    uint16_t Code;
};
constexpr Button Buttons[] = {{FROM_LEFT_1ST_BUTTON_PRESSED, ReportLeft},
                              {RIGHTMOST_BUTTON_PRESSED, ReportRight},
                              {FROM_LEFT_2ND_BUTTON_PRESSED, ReportMiddle}};
constexpr DWORD KnownButtons =
    FROM_LEFT_1ST_BUTTON_PRESSED | RIGHTMOST_BUTTON_PRESSED | FROM_LEFT_2ND_BUTTON_PRESSED;

void Report(std::vector<Shared_Input> &out, uint16_t code, int column, int row, bool release) {
    Shared_Input input{InputMouse, 0, {}};
    input.Mouse.Button_Code = code;
    input.Mouse.Column = static_cast<uint16_t>(column < 0 ? 0 : column);
    input.Mouse.Row = static_cast<uint16_t>(row < 0 ? 0 : row);
    input.Mouse.Release = release;
    out.push_back(input);
}

} // namespace

void Win_Mouse_Record(const MOUSE_EVENT_RECORD &mouse, int origin_column, int origin_row,
                      Win_Mouse_Tracker &tracker, std::vector<Shared_Input> &out) {
    if (mouse.dwEventFlags & (MOUSE_WHEELED | MOUSE_HWHEELED)) return;
    int column = mouse.dwMousePosition.X - origin_column;
    int row = mouse.dwMousePosition.Y - origin_row;
    DWORD now = mouse.dwButtonState & KnownButtons;
    DWORD before = tracker.Buttons;
    tracker.Buttons = now;

    if (mouse.dwEventFlags & MOUSE_MOVED) {
        // A movement names a button held while moving (the first one), or none.
        uint16_t held = ReportNoButton;
        for (const Button &button : Buttons) {
            if ((now & button.Bit) && (before & button.Bit)) {
                held = button.Code;
                break;
            }
        }
        Report(out, static_cast<uint16_t>(ReportMotion | held), column, row, false);
    }
    for (const Button &button : Buttons) {
        bool was = (before & button.Bit) != 0;
        bool is = (now & button.Bit) != 0;
        if (was != is) Report(out, button.Code, column, row, was);
    }
}
