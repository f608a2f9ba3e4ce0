// Validation of integer fields with its two prompts, Esc in a prompt, commit and clear.
#include "tests/form/form_fixture.h"

#include <vector>

// What the prompt row shows each time the program waits for a key there, with the screen
// cursor at that moment.
struct Prompt_Seen {
    std::string Text;
    uint8_t Attr;
    uint8_t Cursor_Column;
    uint8_t Cursor_Row;
};

// The tests run in a fixed order: Watch_Prompts first, to take the baseline and install the hook,
// then the form and its scripted keys, then checks on Seen and on row 24. Expect_Row_24_Restored
// compares with that baseline, so it means nothing without Watch_Prompts.
class ValidationTest : public Form_Test {
  protected:
    std::vector<Prompt_Seen> Seen;
    std::string Row_24_Before;
    std::string Attrs_24_Before;
    std::string Last_Row;

    void Watch_Prompts() {
        // The row gets visible text in its own colours because a blank row could not show whether
        // a prompt put back what it covered.
        Put_Text(1, 24, 11, 0, "the help line that the prompts cover");
        Row_24_Before = Test_Screen_Text(1, 24, 80, 24);
        Attrs_24_Before = Test_Screen_Attrs(1, 24, 80, 24);
        Last_Row = Row_24_Before;
        Test_On_Wait_For_Key([this] {
            std::string row = Test_Screen_Text(1, 24, 80, 24);
            // The hook can run several times while one prompt is up; only a change of the row
            // counts, so each appearance gives one entry.
            if (row == Last_Row) return;
            // This must come before the baseline test. When the help line returns it becomes
            // Last_Row, so a second prompt with the same text is recorded again;
            // SixDigitNumberInAOneToNineFieldIsRefusedWhole counts two that way.
            Last_Row = row;
            if (row == Row_24_Before) return;
            Seen.push_back({row, Test_Attr_At(1, 24), Screen_Cursor_Column(), Screen_Cursor_Row()});
        });
    }

    void Expect_Row_24_Restored() {
        EXPECT_EQ(Test_Screen_Text(1, 24, 80, 24), Row_24_Before);
        EXPECT_EQ(Test_Screen_Attrs(1, 24, 80, 24), Attrs_24_Before);
    }

    // All keys are queued before the form starts, so the list must end with a key that ends the
    // form. A key left over means that the form ended too early.
    static void Run_Keys(const std::vector<uint16_t> &keys, uint8_t start = 1) {
        for (uint16_t key : keys) Test_Push_Key(key);
        Run_Form(start);
        EXPECT_EQ(Test_Keys_Waiting(), 0u) << "the form ended before its last key";
    }
};

TEST_F(ValidationTest, RangePromptKeepsTheTextAndTheCursor) {
    Watch_Prompts();
    Vars.Numbers[4] = 3;
    Build_Ring_Form({{"***"}, {"***"}, {"***"}, {"#", true, 1, 9, 36, 10}, {"***"}}, Vars);
    // The 0 replaces the 3, and Tab is refused because 0 is below 1. The x only closes the prompt
    // and is not typed into the field; Esc then ends the form without storing, so the variable
    // keeps 3.
    Run_Keys({Key_Of('0'), BiosTab, Key_Of('x'), BiosEsc}, 4);
    // ASSERT rather than EXPECT, since the lines below index Seen[0].
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].Text,
              "       Error value must be in the range 1 to 9 - press any key & correct");
    // Foreground 14 on background 4: 4 * 16 + 14 = 0x4E.
    EXPECT_EQ(Seen[0].Attr, 0x4E);
    EXPECT_EQ(Seen[0].Cursor_Column, 36);
    EXPECT_EQ(Seen[0].Cursor_Row, 10);
    Expect_Row_24_Restored();
    EXPECT_EQ(Table().Current_Field, 4);
    EXPECT_EQ(Field(4).Edit_Text, "0");
    EXPECT_EQ(Vars.Numbers[4], 3);
    EXPECT_EQ(Screen_Cursor_Column(), 36);
    EXPECT_EQ(Screen_Cursor_Row(), 10);
    EXPECT_EQ(Test_Tones(), std::vector<uint16_t>{750});
}

TEST_F(ValidationTest, EscInThePromptRestoresTheVariablesText) {
    static const struct {
        int16_t Value;
        const char *Restored;
    } Cases[] = {{0, ""}, {7, "7"}};
    for (const auto &c : Cases) {
        Start_Form_Engine();
        // Seen belongs to the fixture and outlives one pass of the loop, so without this the count
        // would include the prompts of the case before.
        Seen.clear();
        Watch_Prompts();
        Form_Variables vars;
        vars.Numbers[1] = c.Value;
        Build_Ring_Form({{"######", true, 1, 9}, {"***"}}, vars);
        // With 7 the text becomes 70, above 9, and Tab brings the prompt. The first Esc closes it
        // and restores the text; the second ends the form.
        Run_Keys({BiosEnd, Key_Of('0'), BiosTab, BiosEsc, BiosEsc});
        EXPECT_EQ(Seen.size(), 1u) << c.Value;
        EXPECT_EQ(Field(1).Edit_Text, c.Restored) << c.Value;
        EXPECT_EQ(Table().Current_Field, 1) << c.Value;
        EXPECT_EQ(vars.Numbers[1], c.Value) << c.Value;
        // The cursor goes to the end of the restored text.
        EXPECT_EQ(Field(1).Cursor_Index, c.Value == 0 ? 1 : 2) << c.Value;
        EXPECT_EQ(Screen_Cursor_Column(), c.Value == 0 ? 10 : 11) << c.Value;
        Expect_Row_24_Restored();
    }
}

TEST_F(ValidationTest, SixDigitNumberInAOneToNineFieldIsRefusedWhole) {
    Watch_Prompts();
    Vars.Numbers[1] = 4;
    Build_Ring_Form({{"######", true, 1, 9}, {"***"}}, Vars);
    // 65537 would be 1 when cut to 16 bits.
    Run_Keys({BiosBackspace, Key_Of('6'), Key_Of('5'), Key_Of('5'), Key_Of('3'), Key_Of('7'),
              BiosTab, Key_Of(' '), BiosF10, Key_Of(' '), BiosEsc});
    // Tab and F10 are each refused with a prompt, and each space closes one. The final Esc ends
    // the form with 4 still stored.
    ASSERT_EQ(Seen.size(), 2u);
    EXPECT_EQ(Seen[0].Text, Centred("Error value must be in the range 1 to 9 - press any key & "
                                    "correct"));
    EXPECT_EQ(Vars.Numbers[1], 4);
    // A key other than Esc closes the prompt but leaves the typed text to be corrected.
    EXPECT_EQ(Field(1).Edit_Text, "65537");
}

TEST_F(ValidationTest, InvalidNumbers) {
    // The # picture lets each of these characters in, so only the check on leaving the field can
    // refuse them.
    for (const char *typed : {"-", "1E", "1-", ".5", "e"}) {
        Start_Form_Engine();
        Seen.clear();
        Watch_Prompts();
        Form_Variables vars;
        Build_Ring_Form({{"##", true, 1, 60}, {"***"}}, vars);
        std::vector<uint16_t> keys;
        for (const char *ch = typed; *ch != '\0'; ++ch) keys.push_back(Key_Of(*ch));
        keys.insert(keys.end(), {BiosTab, Key_Of('k'), BiosEsc});
        Run_Keys(keys);
        ASSERT_EQ(Seen.size(), 1u) << typed;
        EXPECT_EQ(Seen[0].Text,
                  "            Invalid number - press any key ... and make correction!")
            << typed;
        EXPECT_EQ(Seen[0].Attr, 0x4E) << typed;
        EXPECT_EQ(Field(1).Edit_Text, typed);
        EXPECT_EQ(Table().Current_Field, 1) << typed;
        Expect_Row_24_Restored();
    }
}

TEST_F(ValidationTest, PromptsUseTheTablesColours) {
    Watch_Prompts();
    Build_Ring_Form({{"##", true, 1, 60}, {"***"}}, Vars);
    // The prompt takes the last pair, 0 on 3: 3 * 16 + 0 = 0x30.
    Set_Form_Colors(15, 1, 1, 7, 0, 3);
    Run_Keys({Key_Of('9'), Key_Of('9'), BiosDown, Key_Of('k'), BiosEsc});
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].Attr, 0x30);
}

// Validate_Field on texts set directly: the numbers that reach a field through its picture
// and a few that do not (leading spaces, a plus sign).
TEST_F(ValidationTest, AcceptedAndRefusedNumbers) {
    // With both bounds 0 only the 16-bit limits apply, so 32767 passes and 32768 does not. A Max
    // of 0 sets no upper limit even when Min is -5. Empty text is accepted in 1 to 9 and stores 0,
    // while a typed 0 is refused in 1 to 60.
    static const struct {
        int16_t Min, Max;
        const char *Text;
        uint8_t Status;
        // Compared only for accepted texts; in the refused rows it is a filler.
        int16_t Stored;
    } Cases[] = {
        {1, 60, "61", FieldRefused, 0},
        {1, 60, "60", FieldAccepted, 60},
        {1, 60, "1", FieldAccepted, 1},
        {1, 60, "0", FieldRefused, 0},
        {1, 9, "", FieldAccepted, 0},
        {0, 0, "32767", FieldAccepted, 32767},
        {0, 0, "-32768", FieldAccepted, -32768},
        {0, 0, "32768", FieldRefused, 0},
        {0, 0, "-32769", FieldRefused, 0},
        {0, 0, "+12", FieldAccepted, 12},
        {0, 0, "  12", FieldAccepted, 12},
        {0, 0, "12 ", FieldRefused, 0},
        {-5, 0, "-6", FieldRefused, 0},
        {-5, 0, "-5", FieldAccepted, -5},
        {-5, 0, "32767", FieldAccepted, 32767},
        {10, 5, "9", FieldRefused, 0},
        {0, 100, "0", FieldAccepted, 0},
        {0, 0, "99999999999", FieldRefused, 0},
    };
    for (const auto &c : Cases) {
        Start_Form_Engine();
        Form_Variables vars;
        Build_Ring_Form({{"######", true, c.Min, c.Max}}, vars);
        Test_Push_Key(Key_Of('k')); // the answer to a prompt, if one comes
        Field(1).Edit_Text = c.Text;
        EXPECT_EQ(Validate_Field(1), c.Status) << c.Min << ".." << c.Max << " '" << c.Text << "'";
        // The queued key shows whether a prompt came: a refusal uses it up, an acceptance leaves
        // it waiting.
        EXPECT_EQ(Test_Keys_Waiting(), c.Status == FieldAccepted ? 1u : 0u)
            << c.Min << ".." << c.Max << " '" << c.Text << "'";
        if (c.Status == FieldAccepted) {
            Commit_Field(1);
            EXPECT_EQ(vars.Numbers[1], c.Stored) << c.Min << ".." << c.Max << " '" << c.Text << "'";
        }
    }
}

TEST_F(ValidationTest, StringFieldsAcceptAnyText) {
    Build_Ring_Form({{"!*************"}}, Vars);
    for (const char *text : {"", "  x  ", "-", "1E", "~!@#$%"}) {
        Field(1).Edit_Text = text;
        EXPECT_EQ(Validate_Field(1), FieldAccepted) << text;
        Commit_Field(1);
        // The text is stored unchanged, with the spaces at both ends.
        EXPECT_EQ(Vars.Strings[1], text);
    }
}

TEST_F(ValidationTest, EmptyIntegerFieldStoresZero) {
    Vars.Numbers[1] = 5;
    Build_Ring_Form({{"##", true, 1, 60}, {"***"}}, Vars);
    // Backspace removes the 5, and Tab accepts the empty text and moves to field 2, although the
    // stored 0 lies outside 1 to 60.
    Run_Keys({BiosBackspace, BiosTab, BiosEsc});
    EXPECT_EQ(Vars.Numbers[1], 0);
    EXPECT_EQ(Table().Current_Field, 2);
}

TEST_F(ValidationTest, RangeMessageWithLongBounds) {
    Build_Ring_Form({{"*"}}, Vars);
    // The prompt is called directly and waits for a key, so its answer must be queued first.
    Test_Push_Key(Key_Of('k'));
    Watch_Prompts();
    Range_Error_Prompt("-32768", "32767");
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(
        Seen[0].Text,
        Centred("Error value must be in the range -32768 to 32767 - press any key & correct"));
    // Bounds of 80 characters each: the message is cut at 80 and fills the row.
    Seen.clear();
    // No wait happens between the two prompts, so Last_Row still holds the first message; the
    // second is recorded because its text differs.
    Test_Push_Key(Key_Of('k'));
    Range_Error_Prompt(String255(std::string(90, '1')), String255(std::string(90, '2')));
    ASSERT_EQ(Seen.size(), 1u);
    // The opening words take 33 characters, which leaves 47 of the 80 for the first bound and none
    // for the rest.
    EXPECT_EQ(Seen[0].Text, "Error value must be in the range " + std::string(47, '1'));
}

TEST_F(ValidationTest, CommitCutsAtTheVariablesCapacity) {
    Create_Fields(1);
    Add_Field(1, 0, 0, 0, 0, 1, 1);
    // The variable holds 4 characters but the picture is 10 wide, so the cut must come from the
    // variable's capacity. It must outlive the commit, which writes to it through the reference.
    Short_String<4> small = "ab";
    Bind_String_Field(1, Ref_Of(small), "**********");
    Field(1).Edit_Text = "abcdefgh";
    Commit_Field(1);
    EXPECT_EQ(small, "abcd");
}

TEST_F(ValidationTest, ClearField) {
    Vars.Strings[1] = "abc";
    Vars.Numbers[2] = -7;
    Build_Ring_Form({{"*****"}, {"###", true, 1, 9}}, Vars);
    Clear_Field(1);
    // Clearing sets the variable at once, without a commit, and to 0 even though the field's range
    // starts at 1.
    Clear_Field(2);
    EXPECT_EQ(Vars.Strings[1], "");
    EXPECT_EQ(Vars.Numbers[2], 0);
    EXPECT_TRUE(Field(2).Edit_Text.Empty());
    EXPECT_EQ(Field(2).Cursor_Index, 1);
    EXPECT_EQ(Field(2).Cursor_Column, 10);
}
