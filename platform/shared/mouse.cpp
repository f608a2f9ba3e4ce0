// platform/shared/mouse.cpp: the mouse driver (interrupt 33h functions 0, 3, 4, 5) over the
// host's mouse reports: the terminal's, or the Windows console's records made into the same.
// The driver is a motion sensor: its virtual position (8 units per cell) moves by the
// pointer's motion in cells, whatever cell the pointer is in.
#include "platform/shared/shared.h"

#include <algorithm>
#include <cstdlib>

bool Mouse_Sensor_Available = false;
bool Mouse_Sensor_Reporting = false;
int Mouse_Sensor_Columns = 0;
int Mouse_Sensor_Rows = 0;

namespace {

constexpr uint16_t DriverVectorOffset = 0x0128; // any non-zero offset says "installed"
constexpr uint16_t DriverInstalled = 0xFFFF;
constexpr int UnitsPerCell = 8;
constexpr int VirtualWidth = 640;
constexpr uint16_t LeftButton = 1;
constexpr uint16_t RightButton = 2;
constexpr int ButtonCount = 2;

int Virtual_X = 0;
int Virtual_Y = 0;
bool Pointer_Known = false; // the cell of the last report is known
int Pointer_Column = 0;
int Pointer_Row = 0;
uint16_t Buttons_Held = 0;
uint16_t Buttons_Latched = 0; // pressed since the last function 3, perhaps released already
uint16_t Presses[ButtonCount] = {0, 0};
uint64_t Last_Report_Ms = 0;
// A press that came with a motion (a terminal that reports no motion, mlterm): the motion is
// seen by one function 3 first, the button by the next, so that neither hides the other.
uint16_t Deferred_Latched = 0;
uint16_t Deferred_Held = 0; // the part of it not released yet
// A pointer seen again after this long, more than a cell from where it was seen last, has
// been outside the window (or was put there): a hand moving inside the window is reported
// at every cell it crosses, or at the rate of the pointer's motion events.
constexpr uint64_t ReentryGapMs = 40;

int Virtual_Height() {
    return Pc_Rows * UnitsPerCell;
}

void Clamp_Position() {
    Virtual_X = std::clamp(Virtual_X, 0, VirtualWidth - 1);
    Virtual_Y = std::clamp(Virtual_Y, 0, Virtual_Height() - 1);
}

uint16_t Button_Bit(uint16_t report_button) {
    if (report_button == 0) return LeftButton;
    if (report_button == ReportRight) return RightButton;
    return 0; // middle and none
}

// Whether a cell lies within reach cells of the window's outer rows and columns.
bool Near_Edge(int column, int row, int reach) {
    auto near_end = [reach](int at, int size) { return at <= reach || at >= size - 1 - reach; };
    return near_end(column, Mouse_Sensor_Columns) || near_end(row, Mouse_Sensor_Rows);
}

// Whether the pointer's way from the last report's cell to this one is no motion of the
// person's hand inside the window. A terminal that reports the pointer outside its window
// (alacritty) puts it on the nearest edge cell, so a way that runs from one edge cell to
// another may be outside: not counted. A terminal that sends nothing while the pointer is
// outside and nothing as it comes back (kitty) shows the pointer jumping from near the edge
// where it left to where it came in: a jump of more than a cell from next to an edge is a new
// place to count from. A pointer that leaves the window and comes back is no motion; what is
// lost is a motion made along the outermost rows and columns only.
// A pointer flicked out of the window and back in elsewhere may have been seen last far from
// the edge: a jump of more than a cell after a pause (ReentryGapMs) is a new place too.
bool Outside_Window(int column, int row, uint64_t gap_ms) {
    bool jump = std::abs(column - Pointer_Column) > 1 || std::abs(row - Pointer_Row) > 1;
    if (jump && gap_ms >= ReentryGapMs) return true;
    if (Mouse_Sensor_Columns <= 0 || Mouse_Sensor_Rows <= 0) return false; // no size known
    if (Near_Edge(Pointer_Column, Pointer_Row, 0) && Near_Edge(column, row, 0)) return true;
    return jump && Near_Edge(Pointer_Column, Pointer_Row, 1);
}

// Brings the reports up to date without waiting.
void Pump() {
    if (Host_Taken) Pump_Input(0);
}

} // namespace

void Mouse_Sensor_Resize(int columns, int rows) {
    Mouse_Sensor_Columns = columns;
    Mouse_Sensor_Rows = rows;
}

void Mouse_Sensor_Start(bool available) {
    Mouse_Sensor_Available = available;
    Mouse_Sensor_Reporting = false;
    Pointer_Known = false;
    Buttons_Held = Buttons_Latched = 0;
    Deferred_Held = Deferred_Latched = 0;
    Presses[0] = Presses[1] = 0;
    Virtual_X = VirtualWidth / 2;
    Virtual_Y = Virtual_Height() / 2;
}

void Mouse_Sensor_Report(const Mouse_Report &report) {
    Mouse_Sensor_Report_At(report, Host_Now_Ms());
}

void Mouse_Sensor_Report_At(const Mouse_Report &report, uint64_t now_ms) {
    int column = report.Column;
    int row = report.Row;
    bool moved = Pointer_Known && (column != Pointer_Column || row != Pointer_Row) &&
                 !Outside_Window(column, row, now_ms - Last_Report_Ms);
    if (moved) {
        Virtual_X += (column - Pointer_Column) * UnitsPerCell;
        Virtual_Y += (row - Pointer_Row) * UnitsPerCell;
        Clamp_Position();
    }
    Pointer_Known = true;
    Pointer_Column = column;
    Pointer_Row = row;
    Last_Report_Ms = now_ms;

    uint16_t code = report.Button_Code;
    if (code & ReportWheel) return; // the wheel is no button of the PC's mouse
    uint16_t button = code & ReportButtonMask;
    uint16_t bit = Button_Bit(button);
    if (code & ReportMotion) {
        // A motion report with no button held (3) is a release the terminal did not report.
        // One that names a button presses nothing: rxvt-unicode names the button of the last
        // click in every motion after it.
        if (button == ReportNoButton) Buttons_Held = Deferred_Held = 0;
    } else if (report.Release) {
        // SGR names the button released; X10 only says "released".
        uint16_t released = button == ReportNoButton ? uint16_t{LeftButton | RightButton} : bit;
        Buttons_Held &= static_cast<uint16_t>(~released);
        Deferred_Held &= static_cast<uint16_t>(~released);
    } else if (button != ReportMiddle && bit != 0) {
        if (moved) {
            Deferred_Held |= bit;
            Deferred_Latched |= bit;
        } else {
            Buttons_Held |= bit;
            Buttons_Latched |= bit;
        }
        uint16_t &count = Presses[bit == LeftButton ? 0 : 1];
        if (count < UINT16_MAX) ++count;
    }
}

// --- the platform interface: the mouse driver ---

uint16_t Mouse_Vector_Offset() {
    return Mouse_Sensor_Available ? DriverVectorOffset : 0;
}

uint16_t Mouse_Reset() {
    if (!Mouse_Sensor_Available) return 0;
    Mouse_Sensor_Start(true);
    Mouse_Sensor_Reporting = true;
    Host_Mouse_Changed();
    return DriverInstalled;
}

void Mouse_State(uint16_t &buttons, uint16_t &x, uint16_t &y) {
    Pump();
    // A button held down repeats only while no key waits: the keys typed meanwhile go first,
    // so that a release the terminal never reported cannot shut the keyboard out.
    uint16_t held = Keystroke_Waiting() ? 0 : Buttons_Held;
    buttons = static_cast<uint16_t>(held | Buttons_Latched);
    Buttons_Latched = 0;
    x = static_cast<uint16_t>(Virtual_X);
    y = static_cast<uint16_t>(Virtual_Y);
    // The motion of a press that came with one has been seen: the press is seen next.
    Buttons_Held |= Deferred_Held;
    Buttons_Latched |= Deferred_Latched;
    Deferred_Held = Deferred_Latched = 0;
}

void Mouse_Set_Position(uint16_t x, uint16_t y) {
    Virtual_X = x;
    Virtual_Y = y;
    Clamp_Position();
}

uint16_t Mouse_Press_Count(uint16_t button) {
    if (button >= ButtonCount) return 0;
    Pump();
    uint16_t count = Presses[button];
    Presses[button] = 0;
    return count;
}
