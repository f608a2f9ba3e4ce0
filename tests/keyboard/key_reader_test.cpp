// The key reader: BIOS keystrokes to key codes, dropped scan codes, the mouse's dead zone and
// buttons, a key waiting behind a mouse event, and the two hooks.
#include <gtest/gtest.h>

#include <vector>

#include "keyboard/keyboard.h"
#include "tests/support/test_backend.h"

namespace {

constexpr uint16_t KeyK = 0x256B; // a plain "k" behind the mouse cases

class Key_Reader : public ::testing::Test {
  protected:
    void SetUp() override {
        Test_Reset_Platform();
        Init_Key_Reader();
    }
    void With_Mouse() {
        Test_Set_Mouse(true);
        Init_Key_Reader();
    }
};

TEST_F(Key_Reader, KeystrokesTable) {
    static const struct {
        uint16_t keystroke; // (scan << 8) | character
        uint8_t code;
    } Cases[] = {
        {0x1C0D, KeyEnter},    {0x011B, KeyEsc},       {0x0E08, KeyBackspace}, {0x1E61, 'a'},
        {0x2E03, 3},   // Ctrl-C
        {0x0000, 3},   // character and scan code both 0
        {0x0082, 130}, // Alt and the keypad: unchanged, like a mouse movement left
        {0x00FF, 255},         {0x0F00, KeyShiftTab}, // scan 15
        {0x1000, 144},                                // Alt-Q, scan 16
        {0x1200, KeyAltE},     {0x1900, 153},         // Alt-P, scan 25
        {0x1E00, 158},                                // Alt-A, scan 30
        {0x2000, KeyAltD},     {0x2600, 166},         // Alt-L, scan 38
        {0x2C00, 172},                                // Alt-Z, scan 44
        {0x3200, 178},                                // Alt-M, scan 50
        {0x3B00, KeyF1},       {0x4400, KeyF10},       {0x4700, KeyHome},      {0x4800, KeyUp},
        {0x4900, KeyPgUp},     {0x4B00, KeyLeft},      {0x4D00, KeyRight},     {0x4F00, KeyEnd},
        {0x5000, KeyDown},     {0x5100, KeyPgDn},      {0x5200, KeyIns},       {0x5300, KeyDel},
        {0x5400, 212},                                                // Shift-F1
        {0x7300, KeyCtrlLeft}, {0x7400, KeyCtrlRight}, {0x7700, 247}, // Ctrl-Home
        {0x7F00, 255},                                                // Alt-8, scan 127
        {0x8000, 134}, // Alt-9, scan 128: just above the mouse codes
        {0x8400, 138}, // Ctrl-PgUp
        {0x8C00, 146}, // Alt-F12, scan 140
    };
    for (const auto &c : Cases) {
        Test_Push_Key(c.keystroke);
        EXPECT_EQ(Read_Key(), c.code) << std::hex << "keystroke 0x" << c.keystroke;
        EXPECT_EQ(Test_Keys_Waiting(), 0u) << std::hex << "keystroke 0x" << c.keystroke;
    }
}

// The same code from a character, an extended key and the mouse: only the character says so.
TEST_F(Key_Reader, LastKeyIsCharacterTellsSharedCodesApart) {
    With_Mouse();
    static const struct {
        const char *what;
        uint16_t keystroke; // 0: a mouse step instead
        Test_Mouse_Step step;
        uint8_t code;
        bool character;
    } Cases[] = {
        {"a typed \"ä\"", 0x0084, {0, 0, 0}, KeyMouseRightButton, true},
        {"the right button", 0, {0, 0, 2}, KeyMouseRightButton, false},
        {"a typed \"─\"", 0x00C4, {0, 0, 0}, KeyF10, true},
        {"F10", 0x4400, {0, 0, 0}, KeyF10, false},
        {"a typed \"é\"", 0x0082, {0, 0, 0}, KeyMouseLeft, true},
        {"a mouse movement left", 0, {-8, 0, 0}, KeyMouseLeft, false},
        {"Enter", 0x1C0D, {0, 0, 0}, KeyEnter, true},
        {"Ctrl-C", 0x2E03, {0, 0, 0}, 3, true},
        {"Shift-Tab", 0x0F00, {0, 0, 0}, KeyShiftTab, false},
    };
    for (const auto &c : Cases) {
        if (c.keystroke != 0) {
            Test_Push_Mouse({{0, 0, 0}});
            Test_Push_Key(c.keystroke);
        } else {
            Test_Push_Mouse({c.step, {0, 0, 0}});
        }
        EXPECT_EQ(Read_Key(), c.code) << c.what;
        EXPECT_EQ(Last_Key_Is_Character, c.character) << c.what;
    }
    Init_Key_Reader();
    EXPECT_FALSE(Last_Key_Is_Character);
}

TEST_F(Key_Reader, ScanCodesOutsideTheTableAreDropped) {
    static const uint8_t Dropped[] = {1,  3,  14, 26, 28, 29, 39,  43,  51, 57,
                                      58, 69, 70, 74, 76, 78, 141, 200, 255};
    for (uint8_t scan : Dropped) {
        Test_Push_Keys({static_cast<uint16_t>(scan << 8), 0x1E61});
        EXPECT_EQ(Read_Key(), 'a') << "scan " << int(scan);
        EXPECT_EQ(Map_Scan_Code(scan), 0) << "scan " << int(scan);
    }
    // Several in a row are all skipped in the same call.
    Test_Push_Keys({0x0300, 0x0300, 0x8D00, 0x4400});
    EXPECT_EQ(Read_Key(), KeyF10);
}

TEST_F(Key_Reader, NoMouseDriver) {
    EXPECT_FALSE(Mouse_Present);
    Test_Push_Mouse({{200, 0, 1}}); // never looked at
    Test_Push_Key(KeyK);
    EXPECT_EQ(Read_Key(), 'k');
    EXPECT_EQ(Test_Mouse_Steps_Waiting(), 1u);
}

TEST_F(Key_Reader, MouseDriverFound) {
    With_Mouse();
    EXPECT_TRUE(Mouse_Present);
    EXPECT_EQ(Mouse_X_Threshold, 1);
}

// From the resting cell (column 39, row 12): moves in virtual units, 8 per cell, from the
// resting place (319, 103). A key waits behind every case: it comes when the mouse gave
// nothing, and stays in the buffer when the mouse gave a code.
TEST_F(Key_Reader, MouseTable) {
    static const struct {
        const char *what;
        int16_t dx, dy;
        uint16_t buttons;
        uint8_t code;
    } Cases[] = {
        {"still", 0, 0, 0, 'k'},
        {"row 11", 0, -8, 0, KeyMouseUp},
        {"just short of row 11", 0, -7, 0, 'k'},
        {"row 14", 0, 9, 0, 'k'},
        {"end of row 14", 0, 16, 0, 'k'},
        {"row 15", 0, 17, 0, KeyMouseDown},
        {"column 38", -8, 0, 0, KeyMouseLeft},
        {"just short of column 38", -7, 0, 0, 'k'},
        {"column 41", 9, 0, 0, 'k'},
        {"end of column 41", 16, 0, 0, 'k'},
        {"column 42", 17, 0, 0, KeyMouseRight},
        {"up and right", 17, -8, 0, KeyMouseUp}, // vertical before horizontal
        {"down and left", -8, 17, 0, KeyMouseDown},
        {"far left", -319, 0, 0, KeyMouseLeft},
        {"left button", 0, 0, 1, KeyMouseLeftButton},
        {"right button", 0, 0, 2, KeyMouseRightButton},
        {"both buttons", 0, 0, 3, 'k'},
        {"middle button", 0, 0, 4, 'k'},
        {"left and middle", 0, 0, 5, KeyMouseLeftButton},
        {"left button and down", 0, 17, 1, KeyMouseDown}, // a movement replaces the button
        {"right button and left", -8, 0, 2, KeyMouseLeft},
        {"both buttons and right", 17, 0, 3, KeyMouseRight},
    };
    for (const auto &c : Cases) {
        Test_Reset_Platform();
        With_Mouse();
        Test_Push_Mouse({{c.dx, c.dy, c.buttons}});
        Test_Push_Key(KeyK);
        EXPECT_EQ(Read_Key(), c.code) << c.what;
        EXPECT_EQ(Test_Keys_Waiting(), c.code == 'k' ? 0u : 1u) << c.what;
        bool single_button = (c.buttons & 3) == 1 || (c.buttons & 3) == 2;
        // The 200 ms pause follows a single button, also when a movement replaced its code.
        EXPECT_EQ(Test_Waits(),
                  single_button ? std::vector<uint32_t>{200} : std::vector<uint32_t>{})
            << c.what;
    }
}

TEST_F(Key_Reader, KeyWaitingBehindAMouseEventComesNext) {
    With_Mouse();
    Test_Push_Key(0x4400);
    Test_Push_Mouse({{17, 0, 0}});
    EXPECT_EQ(Read_Key(), KeyMouseRight);
    EXPECT_EQ(Read_Key(), KeyF10);
}

TEST_F(Key_Reader, EachCallMeasuresFromTheRestingPlace) {
    With_Mouse();
    Test_Push_Mouse({{17, 0, 0}});
    EXPECT_EQ(Read_Key(), KeyMouseRight);
    uint16_t x, y;
    Test_Mouse_Position(x, y);
    EXPECT_EQ(x, 336);
    // Back at (319, 103), a move of one cell left reaches column 38; from 336 it would not.
    Test_Push_Mouse({{-8, 0, 0}});
    EXPECT_EQ(Read_Key(), KeyMouseLeft);
    Test_Push_Mouse({{0, 0, 0}});
    Test_Push_Key(KeyK);
    EXPECT_EQ(Read_Key(), 'k');
    Test_Mouse_Position(x, y);
    EXPECT_EQ(x, 319);
    EXPECT_EQ(y, 103);
}

TEST_F(Key_Reader, HeldButtonRepeatsAfterEachPause) {
    With_Mouse();
    Test_Push_Mouse({{0, 0, 1}});
    for (int call = 0; call < 3; ++call) EXPECT_EQ(Read_Key(), KeyMouseLeftButton);
    EXPECT_EQ(Test_Waits(), (std::vector<uint32_t>{200, 200, 200}));
    EXPECT_EQ(Test_Clock_Ms(), 600u);
}

// The press counts are read until they report none, and only for the button that gave the
// code: presses made before or during the pause do not come back as further codes.
TEST_F(Key_Reader, ButtonDrainsItsOwnPressCount) {
    With_Mouse();
    Test_Push_Mouse({{17, 0, 3}, {0, 0, 2}});
    EXPECT_EQ(Read_Key(), KeyMouseRight); // both buttons pressed, and a movement
    EXPECT_EQ(Read_Key(), KeyMouseRightButton);
    EXPECT_EQ(Mouse_Press_Count(1), 0);
    EXPECT_EQ(Mouse_Press_Count(0), 1); // the left press was not drained
}

TEST_F(Key_Reader, IdleHookRunsOncePerPass) {
    static int Idle_Calls;
    Idle_Calls = 0;
    With_Mouse();
    Idle_Hook = [] { ++Idle_Calls; };
    // Three passes of the polling loop: small mouse moves that give nothing, and the key
    // arrives at the third look at the keyboard.
    Test_Push_Mouse({{1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    int key_checks = 0;
    Test_On_Wait_For_Key([&] {
        if (++key_checks == 3) Test_Push_Key(KeyK);
    });
    EXPECT_EQ(Read_Key(), 'k');
    EXPECT_EQ(Idle_Calls, 3);
}

TEST_F(Key_Reader, KeyFilterSeesEveryCodeReturned) {
    static std::vector<uint8_t> Seen;
    Seen.clear();
    Key_Filter_Hook = [](uint8_t &code) {
        Seen.push_back(code);
        if (code == 'a') code = 'z';
    };
    Test_Push_Keys({0x0300, 0x1E61, 0x4400});
    EXPECT_EQ(Read_Key(), 'z');
    EXPECT_EQ(Read_Key(), KeyF10);
    EXPECT_EQ(Seen, (std::vector<uint8_t>{'a', KeyF10})); // not the dropped Ctrl-2

    Init_Key_Reader();
    Test_Push_Keys({0x1E61});
    EXPECT_EQ(Read_Key(), 'a');
    EXPECT_EQ(Seen.size(), 2u);
}

TEST_F(Key_Reader, CtrlBreakEndsTheProgram) {
    Test_Push_Key(0x1E61);
    Test_Request_Break();
    EXPECT_EQ(Test_Run_To_Exit([] { Read_Key(); }), 255);
}

} // namespace
