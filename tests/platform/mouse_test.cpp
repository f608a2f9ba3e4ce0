// tests/platform/mouse_test.cpp: the mouse driver over terminal reports, without a terminal.
#include "platform/linux/terminal.h"

#include <gtest/gtest.h>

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

TEST(TerminalMouse, ResetForgetsButtonsAndCounts) {
    Install();
    Mouse_Sensor_Report(Press(0, 5, 5));
    ASSERT_NE(Mouse_Reset(), 0);
    EXPECT_EQ(Poll().Buttons, 0);
    EXPECT_EQ(Mouse_Press_Count(0), 0);
}

} // namespace
