// The console's mouse records as the shared mouse driver's reports, and what the driver makes
// of them: presses, releases, motion with and without a button, the wheel.
#include <gtest/gtest.h>

#include <vector>

#include "platform/windows/host.h"

namespace {

// Plays hand-built console records through Win_Mouse_Record and checks the Shared_Input entries it
// appends. Most checks go through Reports, which flattens those entries into comparable values.
// The last test instead hands the entries on to Mouse_Sensor_Report and reads the resulting
// position, buttons and press count back. A sequence has to share one Win_Mouse_Tracker, because
// what a record means depends on the records before it.
MOUSE_EVENT_RECORD Mouse(SHORT x, SHORT y, DWORD buttons, DWORD flags) {
    MOUSE_EVENT_RECORD mouse{};
    mouse.dwMousePosition = {x, y};
    mouse.dwButtonState = buttons;
    mouse.dwEventFlags = flags;
    return mouse;
}

struct Report {
    uint16_t Code;
    uint16_t Column;
    uint16_t Row;
    bool Release;
    bool operator==(const Report &other) const {
        return Code == other.Code && Column == other.Column && Row == other.Row &&
               Release == other.Release;
    }
};

// Each call starts with a fresh tracker, so no button carries over between expectations. Within a
// call the order matters: a release record has button state 0, so the code 0 or 2 of its report
// can only come from the earlier press. left and top are the window's origin in buffer cells.
std::vector<Report> Reports(std::initializer_list<MOUSE_EVENT_RECORD> records, int left = 0,
                            int top = 0) {
    Win_Mouse_Tracker tracker{};
    std::vector<Shared_Input> out;
    for (const MOUSE_EVENT_RECORD &record : records)
        Win_Mouse_Record(record, left, top, tracker, out);
    std::vector<Report> reports;
    for (const Shared_Input &input : out) {
        // A failed check here does not stop the loop, so the mouse fields are still read and
        // compared.
        EXPECT_EQ(input.Kind, InputMouse);
        reports.push_back(
            {input.Mouse.Button_Code, input.Mouse.Column, input.Mouse.Row, input.Mouse.Release});
    }
    return reports;
}

constexpr DWORD Left = FROM_LEFT_1ST_BUTTON_PRESSED;
constexpr DWORD Right = RIGHTMOST_BUTTON_PRESSED;

TEST(WindowsMouse, PressesReleasesAndMotionBecomeTheTerminalsReports) {
    EXPECT_EQ(Reports({Mouse(10, 5, Left, 0), Mouse(10, 5, 0, 0)}),
              (std::vector<Report>{{0, 10, 5, false}, {0, 10, 5, true}}));
    EXPECT_EQ(Reports({Mouse(3, 4, Right, 0), Mouse(3, 4, 0, 0)}),
              (std::vector<Report>{{2, 3, 4, false}, {2, 3, 4, true}}));
    // Motion without a button: code 35; dragging with the left button: code 32.
    EXPECT_EQ(Reports({Mouse(7, 8, 0, MOUSE_MOVED)}), (std::vector<Report>{{35, 7, 8, false}}));
    EXPECT_EQ(Reports({Mouse(1, 1, Left, 0), Mouse(2, 1, Left, MOUSE_MOVED)}),
              (std::vector<Report>{{0, 1, 1, false}, {32, 2, 1, false}}));
    // A double click is a second press.
    EXPECT_EQ(Reports({Mouse(1, 1, Left, 0), Mouse(1, 1, 0, 0), Mouse(1, 1, Left, DOUBLE_CLICK)}),
              (std::vector<Report>{{0, 1, 1, false}, {0, 1, 1, true}, {0, 1, 1, false}}));
}

TEST(WindowsMouse, PositionsCountFromTheWindowsTopLeftAndTheWheelIsNoButton) {
    // Column 15 - 5 = 10 and row 120 - 100 = 20.
    EXPECT_EQ(Reports({Mouse(15, 120, 0, MOUSE_MOVED)}, 5, 100),
              (std::vector<Report>{{35, 10, 20, false}}));
    // The high word 0x0078 is the wheel's movement, 120; the low word, which holds the buttons, is
    // 0.
    EXPECT_TRUE(Reports({Mouse(1, 1, 0x00780000, MOUSE_WHEELED)}).empty());
}

TEST(WindowsMouse, TheSharedDriverMovesItsVirtualPositionByTheCellsMoved) {
    Pc_Reset();
    Mouse_Sensor_Start(true);
    Win_Mouse_Tracker tracker{};
    std::vector<Shared_Input> out;
    // This first position only sets the reference: the expected values below contain no movement
    // for it.
    Win_Mouse_Record(Mouse(40, 12, 0, MOUSE_MOVED), 0, 0, tracker, out);
    Win_Mouse_Record(Mouse(43, 10, 0, MOUSE_MOVED), 0, 0, tracker, out);
    Win_Mouse_Record(Mouse(43, 10, Left, 0), 0, 0, tracker, out);
    for (const Shared_Input &input : out) Mouse_Sensor_Report(input.Mouse);
    uint16_t buttons = 0;
    uint16_t x = 0;
    uint16_t y = 0;
    Mouse_State(buttons, x, y);
    EXPECT_EQ(buttons, 1);
    // Columns 40 to 43 are 3 cells of 8 units, giving 344; rows 12 to 10 take 16 off 100, giving
    // 84. The press in the same cell adds nothing.
    EXPECT_EQ(x, 320 + 3 * 8);
    EXPECT_EQ(y, 100 - 2 * 8);
    EXPECT_EQ(Mouse_Press_Count(0), 1);
}

// The window's size reaches the mouse sensor whenever the window is set up, so its edge rules
// hold: a pointer on the outermost column (where it leaves the window) moving along it, and a
// pointer that left the window and comes back in elsewhere, move no field; the same motion
// inside the window does.
TEST(WindowsMouse, AtTheWindowsEdgeThePointerMovesNoField) {
    struct Edge_Case {
        const char *Name;
        int Columns;
        int Rows;
        std::vector<MOUSE_EVENT_RECORD> Records;
        int Cells_Right;
        int Cells_Down;
    };
    const Edge_Case cases[] = {
        {"along the right edge",
         80,
         25,
         {Mouse(79, 12, 0, MOUSE_MOVED), Mouse(79, 20, 0, MOUSE_MOVED)},
         0,
         0},
        {"along the bottom edge of a larger window",
         100,
         30,
         {Mouse(50, 29, 0, MOUSE_MOVED), Mouse(10, 29, 0, MOUSE_MOVED)},
         0,
         0},
        {"out next to the left edge, back in lower down",
         80,
         25,
         {Mouse(1, 5, 0, MOUSE_MOVED), Mouse(6, 15, 0, MOUSE_MOVED)},
         0,
         0},
        {"inside the window",
         80,
         25,
         {Mouse(40, 12, 0, MOUSE_MOVED), Mouse(40, 20, 0, MOUSE_MOVED)},
         0,
         8},
        {"the right edge's column of a wider window",
         100,
         30,
         {Mouse(79, 12, 0, MOUSE_MOVED), Mouse(78, 20, 0, MOUSE_MOVED)},
         -1,
         8},
    };
    for (const Edge_Case &edge_case : cases) {
        SCOPED_TRACE(edge_case.Name);
        Pc_Reset();
        Mouse_Sensor_Start(true);
        Win_Screen_Reset(edge_case.Columns, edge_case.Rows);
        uint16_t buttons = 0;
        uint16_t x = 0;
        uint16_t y = 0;
        Mouse_State(buttons, x, y);
        const int start_x = x;
        const int start_y = y;
        Win_Mouse_Tracker tracker{};
        std::vector<Shared_Input> out;
        for (const MOUSE_EVENT_RECORD &record : edge_case.Records)
            Win_Mouse_Record(record, 0, 0, tracker, out);
        for (const Shared_Input &input : out) Mouse_Sensor_Report(input.Mouse);
        Mouse_State(buttons, x, y);
        EXPECT_EQ(x - start_x, edge_case.Cells_Right * 8);
        EXPECT_EQ(y - start_y, edge_case.Cells_Down * 8);
    }
}

} // namespace
