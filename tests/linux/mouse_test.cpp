// tests/linux/mouse_test.cpp: the mouse driver over terminal reports, without a terminal.
#include "platform/linux/host.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint16_t Left = 1;
constexpr uint16_t Right = 2;

Mouse_Report Press(uint16_t button_code, uint16_t column, uint16_t row) {
    return Mouse_Report{button_code, column, row, false};
}
Mouse_Report Release(uint16_t button_code, uint16_t column, uint16_t row) {
    return Mouse_Report{button_code, column, row, true};
}
Mouse_Report Motion(uint16_t column, uint16_t row, uint16_t held_code = 3) {
    return Mouse_Report{static_cast<uint16_t>(32 + held_code), column, row, false};
}

struct State {
    uint16_t Buttons;
    uint16_t X;
    uint16_t Y;
    bool operator==(const State &) const = default;
};

std::ostream &operator<<(std::ostream &stream, const State &state) {
    return stream << "buttons " << state.Buttons << " at " << state.X << "," << state.Y;
}

State Poll() {
    State state{};
    Mouse_State(state.Buttons, state.X, state.Y);
    return state;
}

void Install() {
    Pc_Reset();
    Mouse_Sensor_Columns = 80;
    Mouse_Sensor_Rows = 25;
    Mouse_Sensor_Start(true);
    ASSERT_NE(Mouse_Vector_Offset(), 0);
    ASSERT_NE(Mouse_Reset(), 0);
}

TEST(TerminalMouse, NoDriverWhereTheTerminalCannotReport) {
    Pc_Reset();
    Mouse_Sensor_Start(false);
    EXPECT_EQ(Mouse_Vector_Offset(), 0);
    EXPECT_EQ(Mouse_Reset(), 0);
}

TEST(TerminalMouse, ThePositionMovesByThePointersMotion) {
    Install();
    Mouse_Set_Position(319, 103);
    Mouse_Sensor_Report(Motion(70, 3)); // the first report only tells where the pointer is
    EXPECT_EQ(Poll(), (State{0, 319, 103}));
    Mouse_Sensor_Report(Motion(72, 2));
    EXPECT_EQ(Poll(), (State{0, 335, 95}));
    Mouse_Set_Position(319, 103);
    Mouse_Sensor_Report(Motion(69, 6));
    EXPECT_EQ(Poll(), (State{0, 295, 135}));
}

TEST(TerminalMouse, ThePositionStaysOnTheScreen) {
    Install();
    Mouse_Sensor_Columns = Mouse_Sensor_Rows = 250; // a motion of 200 cells inside it
    Mouse_Sensor_Report(Motion(2, 2));
    Mouse_Sensor_Report(Motion(200, 200));
    EXPECT_EQ(Poll(), (State{0, 639, 199}));
    Mouse_Sensor_Report(Motion(0, 0));
    EXPECT_EQ(Poll(), (State{0, 0, 0}));
}

// A pointer that leaves the window and comes back is no motion. alacritty goes on reporting
// it outside, on the nearest edge cell; kitty sends nothing until it moves inside again.
TEST(TerminalMouse, APointerOutsideTheWindowMakesNoMotion) {
    Install();
    Mouse_Set_Position(319, 103);
    Mouse_Sensor_Report(Motion(75, 10));
    Mouse_Sensor_Report(Motion(78, 10)); // towards the right edge: a motion
    EXPECT_EQ(Poll(), (State{0, 343, 103}));
    Mouse_Sensor_Report(Motion(79, 10)); // onto the edge cell
    EXPECT_EQ(Poll(), (State{0, 351, 103}));
    for (uint16_t row : {11, 15, 20, 3}) Mouse_Sensor_Report(Motion(79, row)); // outside
    EXPECT_EQ(Poll(), (State{0, 351, 103}));
    Mouse_Sensor_Report(Motion(78, 3)); // back in, a cell from where it was reported last
    Mouse_Sensor_Report(Motion(77, 4));
    EXPECT_EQ(Poll(), (State{0, 335, 111}));
    // kitty: last seen next to the bottom edge, next seen in the middle.
    Mouse_Sensor_Report(Motion(40, 23));
    Mouse_Set_Position(319, 103);
    Mouse_Sensor_Report(Motion(10, 12)); // a new place to count from
    Mouse_Sensor_Report(Motion(11, 12));
    EXPECT_EQ(Poll(), (State{0, 327, 103}));
    // Along the left and the top edges, as along the right one.
    Mouse_Sensor_Report(Motion(0, 12));
    Mouse_Set_Position(319, 103);
    Mouse_Sensor_Report(Motion(0, 0));
    Mouse_Sensor_Report(Motion(30, 0));
    EXPECT_EQ(Poll(), (State{0, 319, 103}));
}

TEST(TerminalMouse, AClickBetweenTwoPollsIsSeenHeldByOnePoll) {
    Install();
    Mouse_Sensor_Report(Press(0, 10, 10));
    Mouse_Sensor_Report(Release(0, 10, 10));
    EXPECT_EQ(Poll().Buttons, Left);
    EXPECT_EQ(Poll().Buttons, 0);
}

TEST(TerminalMouse, AHeldButtonStaysHeldUntilReleased) {
    Install();
    Mouse_Sensor_Report(Press(2, 10, 10));
    EXPECT_EQ(Poll().Buttons, Right);
    Mouse_Sensor_Report(Motion(11, 10, 2)); // dragging
    EXPECT_EQ(Poll().Buttons, Right);
    Mouse_Sensor_Report(Press(0, 11, 10));
    EXPECT_EQ(Poll().Buttons, Left | Right);
    Mouse_Sensor_Report(Release(3, 11, 10)); // X10 names no button: all are up
    EXPECT_EQ(Poll().Buttons, 0);
}

TEST(TerminalMouse, PressesAreCountedPerButtonSinceTheLastCall) {
    Install();
    for (int i = 0; i < 2; ++i) {
        Mouse_Sensor_Report(Press(0, 5, 5));
        Mouse_Sensor_Report(Release(0, 5, 5));
    }
    Mouse_Sensor_Report(Press(2, 5, 5));
    EXPECT_EQ(Mouse_Press_Count(0), 2);
    EXPECT_EQ(Mouse_Press_Count(0), 0);
    EXPECT_EQ(Mouse_Press_Count(1), 1);
    EXPECT_EQ(Mouse_Press_Count(1), 0);
}

TEST(TerminalMouse, TheWheelAndTheMiddleButtonAreNoButtons) {
    Install();
    Mouse_Sensor_Report(Press(64, 5, 5)); // wheel up
    Mouse_Sensor_Report(Press(1, 5, 5));  // middle
    EXPECT_EQ(Poll().Buttons, 0);
    EXPECT_EQ(Mouse_Press_Count(0), 0);
    EXPECT_EQ(Mouse_Press_Count(1), 0);
}

// rxvt-unicode names the button of the last click in the motion reports after its release
// ("CSI < 32 ; x ; y M"): the release ends the hold all the same, and the other button is
// then seen alone.
TEST(TerminalMouse, AReleaseEndsTheHoldWhateverTheMotionReportsName) {
    Install();
    Mouse_Sensor_Report(Press(0, 10, 10));
    Mouse_Sensor_Report(Release(0, 10, 10));
    EXPECT_EQ(Poll().Buttons, Left);
    for (uint16_t column : {11, 12, 13}) Mouse_Sensor_Report(Motion(column, 10, 0));
    EXPECT_EQ(Poll().Buttons, 0);
    Mouse_Sensor_Report(Press(2, 13, 10));
    EXPECT_EQ(Poll().Buttons, Right);
    Mouse_Sensor_Report(Release(2, 13, 10));
    Mouse_Sensor_Report(Motion(13, 11, 2));
    EXPECT_EQ(Poll().Buttons, 0);
    // A motion report with no button held is a release the terminal did not report.
    Mouse_Sensor_Report(Press(0, 13, 11));
    Mouse_Sensor_Report(Motion(13, 12));
    EXPECT_EQ(Poll().Buttons, Left); // the click is still seen once
    EXPECT_EQ(Poll().Buttons, 0);
}

// mlterm reports no motion: a press comes at a new cell. The pointer moves there (a motion,
// seen by one poll) and the press is that button, seen by the next poll; a press where the
// pointer already is, or where it is seen first, is seen at once.
TEST(TerminalMouse, APressAtANewCellIsTheMotionThenTheButton) {
    struct Case {
        uint16_t Code, Column, Row;
        State First, Second; // the polls after the press, from 319,103
        uint16_t Count;      // the presses counted
    };
    const Case cases[] = {
        {0, 10, 20, {0, 319, 183}, {Left, 319, 183}, 1}, // ten rows down, then the button
        {2, 20, 10, {0, 399, 103}, {Right, 399, 103}, 1},
        {0, 11, 10, {0, 327, 103}, {Left, 327, 103}, 1}, // a cell right
        {0, 10, 10, {Left, 319, 103}, {0, 319, 103}, 1}, // the same cell: at once
        {1, 10, 20, {0, 319, 183}, {0, 319, 183}, 0},    // the middle button: the motion only
    };
    for (const Case &c : cases) {
        Install();
        Mouse_Sensor_Report_At(Press(0, 10, 10), 1000); // the first report: where the pointer is
        Mouse_Sensor_Report_At(Release(0, 10, 10), 1010);
        Poll();
        EXPECT_EQ(Mouse_Press_Count(0), 1);
        Mouse_Set_Position(319, 103);
        Mouse_Sensor_Report_At(Press(c.Code, c.Column, c.Row), 1020);
        Mouse_Sensor_Report_At(Release(c.Code, c.Column, c.Row), 1030);
        EXPECT_EQ(Poll(), c.First) << "press " << c.Code << " at " << c.Column << "," << c.Row;
        EXPECT_EQ(Poll(), c.Second) << "press " << c.Code << " at " << c.Column << "," << c.Row;
        EXPECT_EQ(Mouse_Press_Count(0) + Mouse_Press_Count(1), c.Count);
    }
    // Held, the deferred press holds the button until its release.
    Install();
    Mouse_Sensor_Report_At(Motion(10, 10), 1000);
    Mouse_Sensor_Report_At(Press(0, 10, 14), 1010);
    EXPECT_EQ(Poll().Buttons, 0);
    EXPECT_EQ(Poll().Buttons, Left);
    EXPECT_EQ(Poll().Buttons, Left);
    Mouse_Sensor_Report_At(Release(0, 10, 14), 1020);
    EXPECT_EQ(Poll().Buttons, 0);
}

// A pointer flicked out of the window and back in elsewhere moves nothing, though it was last
// seen far from the edge; a hand's motion inside the window, reported without a pause, moves
// by every cell, also where its reports skip cells.
TEST(TerminalMouse, AReentryAfterAPauseMovesNothing) {
    struct Case {
        const char *What;
        std::vector<std::pair<uint64_t, std::pair<uint16_t, uint16_t>>> Reports; // ms, cell
        State Expected;
    };
    const std::vector<Case> cases = {
        {"flicked out at the right, back in at the bottom",
         {{0, {60, 10}}, {8, {70, 10}}, {120, {40, 22}}},
         {0, 399, 103}},
        {"back in at once after a short flick", {{0, {60, 10}}, {45, {30, 12}}}, {0, 319, 103}},
        {"a fast motion, its reports skipping cells",
         {{0, {40, 10}}, {8, {44, 10}}, {16, {49, 10}}, {24, {52, 14}}},
         {0, 415, 135}},
        {"a slow motion, cell by cell",
         {{0, {40, 10}}, {300, {41, 10}}, {600, {42, 10}}, {900, {42, 11}}},
         {0, 335, 111}},
        {"after the pause, on from the new place",
         {{0, {60, 10}}, {200, {20, 20}}, {210, {21, 20}}, {220, {22, 19}}},
         {0, 335, 95}},
    };
    for (const Case &c : cases) {
        Install();
        Mouse_Set_Position(319, 103);
        for (const auto &[ms, cell] : c.Reports)
            Mouse_Sensor_Report_At(Motion(cell.first, cell.second), 5000 + ms);
        EXPECT_EQ(Poll(), c.Expected) << c.What;
    }
}

TEST(TerminalMouse, ResetForgetsButtonsAndCounts) {
    Install();
    Mouse_Sensor_Report(Press(0, 5, 5));
    ASSERT_NE(Mouse_Reset(), 0);
    EXPECT_EQ(Poll().Buttons, 0);
    EXPECT_EQ(Mouse_Press_Count(0), 0);
}

} // namespace
