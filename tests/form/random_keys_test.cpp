// Long random key sequences on a form like the editor's: every key code 1 to 255, extended
// keys, mouse gestures and answers to the prompts. After every key the fields must fit their
// pictures, every cursor must stand inside its field, the variables must hold only accepted
// values, and nothing may be written outside the screen. The seeds are fixed, so a failure
// can be replayed; the failure names the seed and the last keys.
#include "tests/form/form_fixture.h"

#include <cstring>
#include <deque>
#include <random>
#include <sstream>

#include "platform/platform.h"

constexpr uint16_t ScreenBytes = 4000;
constexpr size_t KeysPerSeed = 4000;
constexpr size_t RememberedKeys = 24;

// A form of 24 fields laid out like the editor's: names, a long upper-case name, two ranged
// numbers, one-character flags, levels, times; plus a letters field and a field with literals.
static std::vector<Field_Plan> Editor_Like_Form() {
    return {
        {"!*************", false, 0, 0, 32, 4},
        {"!*************", false, 0, 0, 32, 5},
        {"!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!", false, 0, 0, 32, 6},
        {"#", true, 1, 9, 36, 10},
        {"##", true, 1, 60, 70, 10},
        {"!", false, 0, 0, 36, 11},
        {"!", false, 0, 0, 71, 11},
        {"!!!!!!!!!!", false, 0, 0, 32, 12},
        {"!", false, 0, 0, 71, 12},
        {"!!!!!!!!!!", false, 0, 0, 25, 18},
        {"!!!!!!!!!!", false, 0, 0, 42, 18},
        {"###", false, 0, 0, 64, 18},
        {"!!!!!!!!!!", false, 0, 0, 25, 19},
        {"!!!!!!!!!!", false, 0, 0, 42, 19},
        {"###", false, 0, 0, 64, 19},
        {"@@@@@@@@", false, 0, 0, 25, 20},
        {"(###) ###-####", false, 0, 0, 42, 20},
        {"######", true, 0, 0, 64, 20},
        {"!!!!!!!!!!", false, 0, 0, 25, 21},
        {"######", true, -5, 0, 42, 21},
        {"[##]", true, 1, 99, 64, 21},
        {"!!!!!!!!!!", false, 0, 0, 25, 22},
        {"!!!!!!!!!!", false, 0, 0, 42, 22},
        {"###", false, 0, 0, 64, 22},
    };
}

class RandomKeysTest : public ::testing::TestWithParam<uint32_t> {
  protected:
    std::mt19937 Random{GetParam()};
    Form_Variables Vars;
    std::vector<Field_Plan> Plans = Editor_Like_Form();
    std::vector<uint8_t> Colour_Before;
    std::vector<uint8_t> Mono_Before;
    size_t Inputs_Given = 0;
    std::deque<std::string> Last_Inputs;
    bool In_Loop = false;
    bool Failed = false;

    int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(Random); }

    void Remember(const std::string &input) {
        Last_Inputs.push_back(input);
        if (Last_Inputs.size() > RememberedKeys) Last_Inputs.pop_front();
    }

    std::string Replay() const {
        std::ostringstream out;
        out << "seed " << GetParam() << ", input " << Inputs_Given << ", last inputs:";
        for (const std::string &input : Last_Inputs) out << ' ' << input;
        return out.str();
    }

    void Push_Keystroke(uint16_t keystroke) {
        Test_Push_Key(keystroke);
        std::ostringstream out;
        out << std::hex << "k" << keystroke;
        Remember(out.str());
    }

    // One random input: mostly keys of the editor, then any code at all, extended keys (with
    // a plain key after them, since a dropped scan code leaves the reader waiting on the
    // keyboard alone), and mouse gestures.
    void Push_Random_Input() {
        static const uint16_t Editing[] = {BiosTab,  BiosShiftTab, BiosEnter,    BiosBackspace,
                                           BiosDel,  BiosLeft,     BiosRight,    BiosUp,
                                           BiosDown, BiosHome,     BiosEnd,      BiosIns,
                                           BiosAltD, BiosCtrlLeft, BiosCtrlRight};
        const int choice = Uniform(0, 99);
        if (choice < 40) {
            Push_Keystroke(Key_Of(static_cast<char>(Uniform(32, 126))));
        } else if (choice < 46) {
            Push_Keystroke(Key_Of(static_cast<char>("0123456789"[Uniform(0, 9)])));
        } else if (choice < 70) {
            Push_Keystroke(Editing[Uniform(0, std::size(Editing) - 1)]);
        } else if (choice < 72) {
            Push_Keystroke(BiosAltE);
        } else if (choice < 75) {
            Push_Keystroke(Key_Of(Uniform(0, 1) ? 'y' : 'Y'));
        } else if (choice < 77) {
            Push_Keystroke(BiosF10);
        } else if (choice < 78) {
            Push_Keystroke(BiosEsc);
        } else if (choice < 86) {
            // Any character code 1 to 255 with any scan code.
            Push_Keystroke(static_cast<uint16_t>(Uniform(0, 255) << 8 | Uniform(1, 255)));
        } else if (choice < 90) {
            Push_Keystroke(static_cast<uint16_t>(Uniform(0, 255) << 8));
            Push_Keystroke(Key_Of(static_cast<char>(Uniform(32, 126))));
        } else {
            const Test_Mouse_Step step{
                static_cast<int16_t>(Uniform(-40, 40)), static_cast<int16_t>(Uniform(-40, 40)),
                static_cast<uint16_t>(Uniform(0, 5) == 0 ? Uniform(1, 3) : 0)};
            Test_Push_Mouse_Step(step);
            // Buttons let go again, so that a held button does not repeat for ever.
            if (step.Buttons != 0) Test_Push_Mouse_Step({0, 0, 0});
            std::ostringstream out;
            out << "m(" << step.Dx << "," << step.Dy << "," << step.Buttons << ")";
            Remember(out.str());
        }
        ++Inputs_Given;
    }

    void Check(bool condition, const char *what) {
        if (condition || Failed) return;
        Failed = true;
        ADD_FAILURE() << what << "; " << Replay();
    }

    void Check_Invariants() {
        const uint8_t *colour = Bios_Video_Memory(ColorSegment);
        Check(std::memcmp(colour + ScreenBytes, Colour_Before.data() + ScreenBytes,
                          VideoMemorySize - ScreenBytes) == 0,
              "written outside the screen");
        Check(std::memcmp(Bios_Video_Memory(MonoSegment), Mono_Before.data(), VideoMemorySize) == 0,
              "written into the monochrome memory");
        const Form_Table &table = Table();
        Check(table.Current_Field >= 1 && table.Current_Field <= table.Field_Count,
              "current field out of range");
        for (uint8_t id = 1; id <= table.Field_Count; ++id) {
            const Form_Field &field = Field(id);
            const Field_Plan &plan = Plans[id - 1];
            Check(field.Edit_Text.Length <= field.Max_Length, "text longer than its field");
            Check(field.Cursor_Index >= 1 && field.Cursor_Index <= field.Max_Length,
                  "cursor index outside the field");
            Check(field.Cursor_Index <= field.Edit_Text.Length + 1, "cursor index past the text");
            Check(field.Cursor_Column >= field.Column &&
                      field.Cursor_Column < field.Column + field.Picture.Length,
                  "cursor column outside the field");
            if (plan.Integer) {
                const int16_t value = Vars.Numbers[id];
                Check(value == 0 || (value >= field.Min_Value && value <= field.Max_Value),
                      "a number outside its range was stored");
            } else {
                Check(Vars.Strings[id].Length <= field.Max_Length, "a string too long was stored");
            }
        }
        // While the loop waits (prompts do not move it), the screen cursor is the field's.
        if (In_Loop) {
            const Form_Field &current = Field(table.Current_Field);
            Check(Screen_Cursor_Column() == current.Cursor_Column &&
                      Screen_Cursor_Row() == current.Row,
                  "screen cursor not on the current field's cursor");
        }
    }

    void SetUp() override {
        Start_Form_Engine(true);
        Colour_Before = Test_Video_Snapshot(ColorSegment);
        Mono_Before = Test_Video_Snapshot(MonoSegment);
        Create_Tables(1);
        Create_Fields(static_cast<uint8_t>(Plans.size()));
        Set_Form_Colors(15, 1, 0, 3, 14, 4);
        Allow_Escape(true);
        // The editor's chain: before and after, 24 back to 1, with its two exceptions.
        for (uint8_t id = 1; id <= Plans.size(); ++id) {
            const Field_Plan &plan = Plans[id - 1];
            const uint8_t before = id == 1 ? 23 : static_cast<uint8_t>(id - 1);
            const uint8_t after = id == Plans.size() ? 1 : static_cast<uint8_t>(id + 1);
            Add_Field(id, before, after, id == 3 ? 8 : before, after, plan.Column, plan.Row);
            if (plan.Integer) {
                Bind_Integer_Field(id, Vars.Numbers[id], plan.Picture, plan.Min, plan.Max);
            } else {
                Bind_String_Field(id, Ref_Of(Vars.Strings[id]), plan.Picture);
            }
        }
    }

    void TearDown() override { Test_On_Wait_For_Key(nullptr); }
};

TEST_P(RandomKeysTest, FormStaysConsistent) {
    Test_On_Wait_For_Key([this] {
        Check_Invariants();
        if (Test_Keys_Waiting() != 0 || Test_Mouse_Steps_Waiting() != 0) return;
        // After the last random input, Esc until the loop ends.
        if (Inputs_Given < KeysPerSeed) {
            Push_Random_Input();
        } else {
            Push_Keystroke(BiosEsc);
        }
    });
    while (Inputs_Given < KeysPerSeed && !Failed) {
        In_Loop = true;
        const int exit_code = Test_Run_To_Exit([] { Run_Form(1); });
        In_Loop = false;
        ASSERT_EQ(exit_code, -1) << Replay();
        Check_Invariants();
        Check(Last_Key == KeyEsc || Last_Key == KeyMouseRightButton || Last_Key == KeyF10,
              "the form ended on another key");
    }
    Test_On_Wait_For_Key(nullptr);
    // The same form ends cleanly.
    Dispose_fields();
    Release_Tables();
}

INSTANTIATE_TEST_SUITE_P(FixedSeeds, RandomKeysTest,
                         ::testing::Values(1u, 2u, 3u, 42u, 1234u, 20240601u, 987654321u, 77u));
