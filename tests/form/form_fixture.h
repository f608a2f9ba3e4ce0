// tests/form/form_fixture.h: the start-up order over the test backend, BIOS keystrokes, and a
// small form builder shared by the form engine's tests.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "form/form.h"
#include "keyboard/keyboard.h"
#include "tests/support/test_backend.h"
#include "screen/screen.h"

// Keystrokes as the BIOS holds them: (scan code << 8) | character.
constexpr uint16_t BiosEsc = 0x011B;
constexpr uint16_t BiosTab = 0x0F09;
constexpr uint16_t BiosShiftTab = 0x0F00;
constexpr uint16_t BiosEnter = 0x1C0D;
constexpr uint16_t BiosBackspace = 0x0E08;
constexpr uint16_t BiosF1 = 0x3B00;
constexpr uint16_t BiosF10 = 0x4400;
constexpr uint16_t BiosHome = 0x4700;
constexpr uint16_t BiosUp = 0x4800;
constexpr uint16_t BiosPgUp = 0x4900;
constexpr uint16_t BiosLeft = 0x4B00;
constexpr uint16_t BiosRight = 0x4D00;
constexpr uint16_t BiosEnd = 0x4F00;
constexpr uint16_t BiosDown = 0x5000;
constexpr uint16_t BiosIns = 0x5200;
constexpr uint16_t BiosDel = 0x5300;
constexpr uint16_t BiosAltE = 0x1200;
constexpr uint16_t BiosAltD = 0x2000;
constexpr uint16_t BiosCtrlLeft = 0x7300;
constexpr uint16_t BiosCtrlRight = 0x7400;

// A plain character keystroke.
inline uint16_t Key_Of(char ch) {
    return static_cast<uint16_t>(0x0100 | static_cast<uint8_t>(ch));
}

// The program's start-up order, from a fresh machine.
inline void Start_Form_Engine(bool with_mouse = false) {
    Test_Reset_Platform();
    Test_Set_Mouse(with_mouse);
    Console_Start();
    Detect_Video();
    Init_Key_Reader();
    Window_Start();
    Form_Engine_Start();
}

// The text centred in 80 columns as the prompts show it, trailing blanks trimmed.
inline std::string Centred(const std::string &text) {
    return std::string((80 - text.size()) / 2, ' ') + text;
}

// One field of a test form: a string field when Integer is false.
struct Field_Plan {
    const char *Picture;
    bool Integer = false;
    int16_t Min = 0;
    int16_t Max = 0;
    uint8_t Column = 10;
    uint8_t Row = 0; // 0: one row per field from row 2
};

// The variables of a test form, one of each kind per field id.
struct Form_Variables {
    Short_String<80> Strings[MaxInputFields + 1];
    int16_t Numbers[MaxInputFields + 1] = {};
};

// Creates one table with the fields, linked as a ring in id order (Up and Left to the field
// before, Down and Right to the field after), each bound to its variable.
inline void Build_Ring_Form(const std::vector<Field_Plan> &plans, Form_Variables &variables) {
    const uint8_t count = static_cast<uint8_t>(plans.size());
    Create_Tables(1);
    Create_Fields(count);
    for (uint8_t id = 1; id <= count; ++id) {
        const Field_Plan &plan = plans[id - 1];
        const uint8_t before = id == 1 ? count : static_cast<uint8_t>(id - 1);
        const uint8_t after = id == count ? 1 : static_cast<uint8_t>(id + 1);
        const uint8_t row = plan.Row != 0 ? plan.Row : static_cast<uint8_t>(id + 1);
        Add_Field(id, before, after, before, after, plan.Column, row);
        if (plan.Integer) {
            Bind_Integer_Field(id, variables.Numbers[id], plan.Picture, plan.Min, plan.Max);
        } else {
            Bind_String_Field(id, Ref_Of(variables.Strings[id]), plan.Picture);
        }
    }
}

// The screen cursor, 1-based.
inline uint8_t Screen_Cursor_Column() {
    return static_cast<uint8_t>(Pc_Cursor_Column + 1);
}
inline uint8_t Screen_Cursor_Row() {
    return static_cast<uint8_t>(Pc_Cursor_Row + 1);
}

class Form_Test : public ::testing::Test {
  protected:
    void SetUp() override { Start_Form_Engine(); }
    void TearDown() override { Test_On_Wait_For_Key(nullptr); }
    Form_Variables Vars;
};
