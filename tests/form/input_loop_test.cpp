// The input loop driven through scripted keys: typing per picture character, editing keys,
// navigation along the links, the ways out of the loop, clearing fields and the cursor shape.
#include "tests/form/form_fixture.h"

#include <vector>

// Rows of the prompt line as the loop shows them, one entry each time a text appears there.
struct Prompt_Recorder {
    std::vector<std::string> Texts;
    // Attribute of the row's first cell, taken together with the text, so both vectors share their
    // indexes.
    std::vector<uint8_t> Attrs;
    // The row at the previous wait. A prompt that stays over several waits is recorded once, and a
    // blank row in between lets the same text count again.
    std::string Last;
    // The hook runs whenever a key is waited for, the moment at which a prompt is on the screen.
    // It captures this, so the recorder must stay alive and in place through the last wait;
    // TearDown removes the hook.
    void Install() {
        Test_On_Wait_For_Key([this] {
            std::string row = Test_Screen_Text(1, 24, 80, 24);
            if (!row.empty() && row != Last) {
                Texts.push_back(row);
                Attrs.push_back(Test_Attr_At(1, 24));
            }
            Last = row;
        });
    }
};

// Queues the whole script first, because Run_Form returns only when something ends the form. The
// script must therefore contain its own ending. A key left over means that the form ended too
// early, and it would otherwise slip into the next run.
static void Run_Keys(const std::vector<uint16_t> &keys, uint8_t start = 1) {
    for (uint16_t key : keys) Test_Push_Key(key);
    Run_Form(start);
    EXPECT_EQ(Test_Keys_Waiting(), 0u) << "the form ended before its last key";
}

static std::vector<uint16_t> Text_Keys(const std::string &text) {
    std::vector<uint16_t> keys;
    for (char ch : text) keys.push_back(Key_Of(ch));
    return keys;
}

// Both lists are taken by value, so the key lists in the case tables stay as they are.
static std::vector<uint16_t> Then(std::vector<uint16_t> keys, std::vector<uint16_t> more) {
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
}

using InputLoopTest = Form_Test;

TEST_F(InputLoopTest, TypingPerPictureCharacter) {
    // "#" takes digits, "-", "." and either case of E; "@" takes letters, blanks and ", . : ;" but
    // no digit, "-" or "*". A refused character costs one beep and leaves the text alone: "1a2/3"
    // in "#####" loses "a" and "/", giving "123" and two beeps. A character too many is refused in
    // the same way.
    static const struct {
        const char *Picture;
        const char *Typed;
        const char *Text;
        size_t Beeps;
    } Cases[] = {
        {"!", "y", "Y", 0},
        {"!!!", "ab1", "AB1", 0},
        {"!*******", "anna", "Anna", 0},
        {"##", "x", "", 1},
        {"##", "-.", "-.", 0},
        {"##", "Ee", "Ee", 0},
        {"#####", "1a2/3", "123", 2},
        {"@@@@@@@@", "aZ ,.:;1", "aZ ,.:;", 1},
        {"@@", "-*", "", 2},
        {"***", "~ `", "~ `", 0},
        {"(##)", "12", "12", 0},
        {"(##)", "123", "12", 1},
        {"##", "123", "12", 1},
    };
    for (const auto &c : Cases) {
        // A fresh machine for each case, because the tones are counted from its start.
        Start_Form_Engine();
        Form_Variables vars;
        Build_Ring_Form({{c.Picture}}, vars);
        Run_Keys(Then(Text_Keys(c.Typed), {BiosEsc}));
        EXPECT_EQ(Field(1).Edit_Text, c.Text) << c.Picture << " typed " << c.Typed;
        EXPECT_EQ(Test_Tones().size(), c.Beeps) << c.Picture << " typed " << c.Typed;
        EXPECT_EQ(Last_Key, KeyEsc);
    }
}

TEST_F(InputLoopTest, InsertIntoAFullFieldBeeps) {
    Vars.Strings[1] = "1";
    Build_Ring_Form({{"##"}}, Vars);
    Run_Keys({Key_Of('5'), BiosEsc});
    EXPECT_EQ(Field(1).Edit_Text, "15");
    // The text is full, so the index stays on the last placeholder instead of going to 3.
    EXPECT_EQ(Field(1).Cursor_Index, 2);
    EXPECT_TRUE(Test_Tones().empty());
    // The second run goes on with "15" as typed, although Esc never committed it. The field is
    // full in insert mode, so "6" is refused with a beep.
    Run_Keys({Key_Of('6'), BiosEsc});
    EXPECT_EQ(Field(1).Edit_Text, "15");
    EXPECT_EQ(Test_Tones().size(), 1u);
}

TEST_F(InputLoopTest, OverwriteReplacesTheCharacterAtTheCursor) {
    Vars.Strings[1] = "12";
    Build_Ring_Form({{"##"}}, Vars);
    // The full field starts with the cursor on its last character, so after Ins the "5" replaces
    // the "2" and the cursor cannot move on.
    Run_Keys({BiosIns, Key_Of('5'), BiosEsc});
    EXPECT_EQ(Field(1).Edit_Text, "15");
    // No Ins here: overwrite mode is still on from the run before. A second Ins would switch back
    // to inserting.
    Run_Keys({Key_Of('7'), BiosEsc});
    EXPECT_EQ(Field(1).Edit_Text, "17");
    Run_Keys({BiosHome, Key_Of('3'), BiosEsc});
    EXPECT_EQ(Field(1).Edit_Text, "37");
    EXPECT_EQ(Field(1).Cursor_Index, 2);
    EXPECT_TRUE(Test_Tones().empty());
}

TEST_F(InputLoopTest, OneCharacterFieldTakesTheNewCharacter) {
    Vars.Strings[1] = "N";
    Build_Ring_Form({{"!"}}, Vars);
    // In a field of one place the new character replaces the old one even in insert mode, where a
    // longer full field would beep.
    Run_Keys({Key_Of('y'), BiosEsc});
    EXPECT_EQ(Field(1).Edit_Text, "Y");
    // Overwrite mode gives the same result, and the cursor stays on the only place.
    Run_Keys({BiosIns, Key_Of('n'), BiosEsc});
    EXPECT_EQ(Field(1).Edit_Text, "N");
    EXPECT_EQ(Field(1).Cursor_Index, 1);
    EXPECT_EQ(Field(1).Cursor_Column, 10);
    EXPECT_TRUE(Test_Tones().empty());
}

TEST_F(InputLoopTest, EditingKeysAtTheEdges) {
    // All fields start at column 10. In "(###)-##" the placeholders are positions 2, 3, 4, 7 and
    // 8, so index 4 lies at 10 + 6 = 16. In "(###)" holding "123" the cursor rests on the bracket
    // at 14 with index 3: Left only steps back to 13 with the same index, and Backspace takes the
    // "3". In a full "***" it stands on the "c" instead, so Backspace takes the "b".
    static const struct {
        const char *Name;
        const char *Picture;
        const char *Start;
        std::vector<uint16_t> Keys;
        const char *Text;
        uint8_t Index;
        uint8_t Column;
    } Cases[] = {
        {"Home", "*****", "abc", {BiosHome}, "abc", 1, 10},
        {"Left at index 1", "*****", "abc", {BiosHome, BiosLeft}, "abc", 1, 10},
        {"Right after the text", "*****", "abc", {BiosRight}, "abc", 4, 13},
        {"Right to the end",
         "*****",
         "abc",
         {BiosHome, BiosRight, BiosRight, BiosRight, BiosRight},
         "abc",
         4,
         13},
        {"Backspace at index 1", "*****", "abc", {BiosHome, BiosBackspace}, "abc", 1, 10},
        {"Del after the text", "*****", "abc", {BiosDel}, "abc", 4, 13},
        {"Backspace", "*****", "abc", {BiosBackspace}, "ab", 3, 12},
        {"Del at index 1", "*****", "abc", {BiosHome, BiosDel}, "bc", 1, 10},
        {"Left, Del", "*****", "abc", {BiosLeft, BiosDel}, "ab", 3, 12},
        {"Insert at Home", "*****", "abc", {BiosHome, Key_Of('x')}, "xabc", 2, 11},
        {"End after Home", "*****", "abc", {BiosHome, BiosEnd}, "abc", 4, 13},
        {"Right in a full field", "***", "abc", {BiosRight}, "abc", 3, 12},
        {"Backspace in a full field", "***", "abc", {BiosBackspace}, "ac", 2, 11},
        {"Home over literals", "(###)-##", "123", {BiosHome}, "123", 1, 11},
        {"End over literals", "(###)-##", "123", {BiosHome, BiosEnd}, "123", 4, 16},
        {"Left over literals", "(###)-##", "123", {BiosLeft}, "123", 3, 13},
        {"Right over literals",
         "(###)-##",
         "123",
         {BiosHome, BiosRight, BiosRight, BiosRight},
         "123",
         4,
         16},
        {"End of a full field", "(###)-##", "12345", {BiosHome, BiosEnd}, "12345", 5, 17},
        {"Full, on the closing literal", "(###)", "123", {}, "123", 3, 14},
        {"Left from the closing literal", "(###)", "123", {BiosLeft}, "123", 3, 13},
        {"Backspace on the closing literal", "(###)", "123", {BiosBackspace}, "12", 3, 13},
        {"Home from the closing literal", "(###)", "123", {BiosHome}, "123", 1, 11},
        {"Typing on a literal", "(###)", "123", {BiosIns, Key_Of('9')}, "123", 3, 14},
    };
    for (const auto &c : Cases) {
        Start_Form_Engine();
        Form_Variables vars;
        vars.Strings[1] = c.Start;
        Build_Ring_Form({{c.Picture}}, vars);
        Run_Keys(Then(c.Keys, {BiosEsc}));
        EXPECT_EQ(Field(1).Edit_Text, c.Text) << c.Name;
        EXPECT_EQ(Field(1).Cursor_Index, c.Index) << c.Name;
        EXPECT_EQ(Field(1).Cursor_Column, c.Column) << c.Name;
        // The real screen cursor must agree with the column kept in the field.
        EXPECT_EQ(Screen_Cursor_Column(), c.Column) << c.Name;
        EXPECT_EQ(Screen_Cursor_Row(), 2) << c.Name;
        // Only typing on the literal is refused.
        EXPECT_EQ(Test_Tones().size(), std::string(c.Name) == "Typing on a literal" ? 1u : 0u)
            << c.Name;
    }
}

TEST_F(InputLoopTest, TheCurrentFieldIsDrawnInItsColoursWithTheCursor) {
    Vars.Strings[2] = "two";
    Build_Ring_Form({{"*****"}, {"*****"}, {"*****"}}, Vars);
    Run_Keys({BiosEsc}, 2);
    // The empty fields 1 and 3 read as empty rows, because trailing blanks are trimmed.
    EXPECT_EQ(Test_Screen_Text(10, 2, 20, 4), "\n"
                                              "two\n");
    // 1F marks the current field over its whole picture, including the two cells behind "two"; its
    // neighbours keep 71.
    EXPECT_EQ(Test_Screen_Attrs(10, 2, 14, 4), "71 71 71 71 71\n"
                                               "1F 1F 1F 1F 1F\n"
                                               "71 71 71 71 71");
    EXPECT_EQ(Screen_Cursor_Column(), 13);
    EXPECT_EQ(Screen_Cursor_Row(), 3);
}

// Field 3 of five has a different neighbour on each side.
TEST_F(InputLoopTest, NavigationKeysFollowTheirLinks) {
    static const struct {
        const char *Name;
        uint16_t Key;
        uint8_t Field;
    } Cases[] = {
        {"Tab", BiosTab, 4},
        {"Enter", BiosEnter, 4},
        {"Ctrl-Right", BiosCtrlRight, 4},
        {"Shift-Tab", BiosShiftTab, 2},
        {"Ctrl-Left", BiosCtrlLeft, 2},
        {"Up", BiosUp, 1},
        {"Down", BiosDown, 5},
    };
    for (const auto &c : Cases) {
        Start_Form_Engine();
        Form_Variables vars;
        Build_Ring_Form({{"***"}, {"***"}, {"***"}, {"***"}, {"***"}}, vars);
        // The ring gives Up and Left the same target, and likewise Down and Right, so a mixed-up
        // key would go unnoticed. Placing field 3 again with links 1, 5, 2 and 4 separates them;
        // column, row and binding stay as they were.
        Add_Field(3, 1, 5, 2, 4, 10, 4);
        // The "a" is typed so that leaving the field has something to commit; Esc then ends the
        // form in the target field without changing it.
        Run_Keys({Key_Of('a'), c.Key, BiosEsc}, 3);
        EXPECT_EQ(Table().Current_Field, c.Field) << c.Name;
        EXPECT_EQ(vars.Strings[3], "a") << c.Name;
        EXPECT_EQ(Screen_Cursor_Row(), c.Field + 1) << c.Name;
        // The field left behind must be redrawn in the colours of the others, not only the new one
        // in those of the current field.
        EXPECT_EQ(Test_Attr_At(10, 4), 0x71) << c.Name;
        EXPECT_EQ(Test_Attr_At(10, c.Field + 1), 0x1F) << c.Name;
    }
}

TEST_F(InputLoopTest, MouseGesturesActLikeKeys) {
    // A step holds the horizontal movement, the vertical movement and the buttons. Negative values
    // go left or up, and the left button takes the right link, as Enter does.
    static const struct {
        const char *Name;
        Test_Mouse_Step Step;
        uint8_t Field;
    } Cases[] = {
        {"moved up", {0, -16, 0}, 1},   {"moved down", {0, 24, 0}, 5},
        {"moved left", {-16, 0, 0}, 2}, {"moved right", {24, 0, 0}, 4},
        {"left button", {0, 0, 1}, 4},
    };
    for (const auto &c : Cases) {
        // SetUp starts the engine without a mouse, so it is started again with one.
        Start_Form_Engine(true);
        Form_Variables vars;
        Build_Ring_Form({{"***"}, {"***"}, {"***"}, {"***"}, {"***"}}, vars);
        Add_Field(3, 1, 5, 2, 4, 10, 4);
        // A step without movement or button follows, so that the gesture is not the mouse's last
        // state.
        Test_Push_Mouse({c.Step, {0, 0, 0}});
        Run_Keys({BiosEsc}, 3);
        EXPECT_EQ(Table().Current_Field, c.Field) << c.Name;
    }
}

TEST_F(InputLoopTest, MouseRightButtonLeavesLikeEsc) {
    Start_Form_Engine(true);
    Vars.Strings[1] = "old";
    Build_Ring_Form({{"*****"}}, Vars);
    Test_Push_Keys({Key_Of('x')});
    Test_Push_Mouse({{0, 0, 0}, {0, 0, 2}});
    // Run directly, since the button and not a key ends the form. The "x" must have been taken
    // before it, as "oldx" shows, and the variable keeps "old" because nothing is committed.
    Run_Form(1);
    EXPECT_EQ(Last_Key, KeyMouseRightButton);
    EXPECT_EQ(Vars.Strings[1], "old");
    EXPECT_EQ(Field(1).Edit_Text, "oldx");
}

TEST_F(InputLoopTest, TabAroundTheRingCommitsAndReturnsToFieldOne) {
    Build_Ring_Form({{"***"}, {"***"}, {"***"}}, Vars);
    Run_Keys({Key_Of('c'), BiosTab, BiosEsc}, 3);
    EXPECT_EQ(Vars.Strings[3], "c");
    EXPECT_EQ(Table().Current_Field, 1);
    EXPECT_EQ(Screen_Cursor_Row(), 2);
}

TEST_F(InputLoopTest, LinkToTheSameFieldCommitsAndStays) {
    Build_Ring_Form({{"***"}, {"***"}}, Vars);
    // The right link of field 2 points to itself. Tab then commits "q" without moving, and the "r"
    // typed afterwards stays in the edit text only, as Esc does not commit.
    Add_Field(2, 1, 1, 1, 2, 10, 3);
    Run_Keys({Key_Of('q'), BiosTab, Key_Of('r'), BiosEsc}, 2);
    EXPECT_EQ(Table().Current_Field, 2);
    EXPECT_EQ(Vars.Strings[2], "q");
    EXPECT_EQ(Field(2).Edit_Text, "qr");
}

TEST_F(InputLoopTest, LinkOfZeroEndsTheFormAfterCommitting) {
    Build_Ring_Form({{"***"}, {"***"}}, Vars);
    Add_Field(1, 0, 2, 2, 2, 10, 2);
    // There is no Esc in this script: Up itself must end the form through the link of 0.
    Run_Keys({Key_Of('z'), BiosUp});
    EXPECT_EQ(Vars.Strings[1], "z");
    EXPECT_EQ(Last_Key, KeyUp);
}

TEST_F(InputLoopTest, LinkOfZeroFromARefusedFieldStays) {
    Vars.Numbers[1] = 4;
    Build_Ring_Form({{"#", true, 1, 9}, {"***"}}, Vars);
    Add_Field(1, 0, 2, 2, 2, 10, 2);
    // The one-place field takes "0" for its "4", which is below the minimum of 1. Up is refused
    // with a prompt, "x" only answers that prompt, and the form is still running to receive the
    // Esc.
    Run_Keys({Key_Of('0'), BiosUp, Key_Of('x'), BiosEsc});
    EXPECT_EQ(Vars.Numbers[1], 4);
    EXPECT_EQ(Field(1).Edit_Text, "0");
    EXPECT_EQ(Last_Key, KeyEsc);
}

TEST_F(InputLoopTest, EscLeavesTheCurrentFieldUncommitted) {
    Vars.Strings[2] = "keep";
    Build_Ring_Form({{"*****"}, {"*****"}}, Vars);
    // Tab commits field 1 on the way out, while Esc in field 2 drops the "b" from the variable but
    // not from the edit text.
    Run_Keys({Key_Of('a'), BiosTab, Key_Of('b'), BiosEsc});
    EXPECT_EQ(Last_Key, KeyEsc);
    EXPECT_EQ(Vars.Strings[1], "a");
    EXPECT_EQ(Vars.Strings[2], "keep");
    EXPECT_EQ(Field(2).Edit_Text, "keepb");
}

TEST_F(InputLoopTest, EscWhenNotAllowedBeeps) {
    Start_Form_Engine(true); // the mouse's right button too
    Build_Ring_Form({{"*****"}}, Vars);
    Allow_Escape(false);
    Test_Push_Keys({BiosEsc, Key_Of('a')});
    Test_Push_Mouse({{0, 0, 2}, {0, 0, 0}});
    // With Esc barred the form needs another way to end, and F10 also commits the "a".
    Test_Push_Keys({BiosF10});
    Run_Form(1);
    EXPECT_EQ(Last_Key, KeyF10);
    EXPECT_EQ(Vars.Strings[1], "a");
    // One beep for the Esc key and one for the right button.
    EXPECT_EQ(Test_Tones().size(), 2u);
}

TEST_F(InputLoopTest, FinishKeyAcceptedCommitsAndEnds) {
    Build_Ring_Form({{"##", true, 1, 60}}, Vars);
    // The variable is 0, which shows as an empty field, so the two digits make 42 and not a longer
    // text.
    Run_Keys({Key_Of('4'), Key_Of('2'), BiosF10});
    EXPECT_EQ(Last_Key, KeyF10);
    EXPECT_EQ(Vars.Numbers[1], 42);
    EXPECT_TRUE(Test_Tones().empty());
}

TEST_F(InputLoopTest, FinishKeyRefusedPromptsThenBeepsOnceMore) {
    Prompt_Recorder prompts;
    prompts.Install();
    Vars.Numbers[1] = 5;
    Build_Ring_Form({{"##", true, 1, 60}}, Vars);
    // The blank answers the prompt and is not typed. Esc must follow because the refused F10
    // leaves the form running.
    Run_Keys({BiosBackspace, Key_Of('0'), BiosF10, Key_Of(' '), BiosEsc});
    EXPECT_EQ(Last_Key, KeyEsc);
    EXPECT_EQ(Vars.Numbers[1], 5);
    // The refused text stays in the field to be corrected, while the variable keeps 5.
    EXPECT_EQ(Field(1).Edit_Text, "0");
    ASSERT_EQ(prompts.Texts.size(), 1u);
    EXPECT_EQ(prompts.Texts[0],
              Centred("Error value must be in the range 1 to 60 - press any key & correct"));
    // One tone comes with the prompt and one more for the refused finish key.
    EXPECT_EQ(Test_Tones(), (std::vector<uint16_t>{750, 750}));
}

TEST_F(InputLoopTest, KeysWithoutAnActionBeep) {
    Vars.Strings[1] = "ab";
    Build_Ring_Form({{"*****"}}, Vars);
    // 0x007F: a character typed in the terminal that code page 437 lacks.
    Run_Keys({BiosPgUp, BiosF1, 0x0003, PcNoGlyphKeystroke, BiosEsc});
    EXPECT_EQ(Field(1).Edit_Text, "ab");
    EXPECT_EQ(Test_Tones().size(), 4u);
}

// A character of code page 437 above 127 (typed with Alt on the keypad, or as UTF-8 in the
// terminal: scan code 0) has the code of a mouse gesture or an extended key, F10 and Alt-E
// among them; it is typed all the same, and never moves, saves or ends the form.
TEST_F(InputLoopTest, EveryCharacterAbove127IsTypedNeverActedOn) {
    for (int code = 128; code < 256; ++code) {
        Start_Form_Engine();
        Form_Variables vars;
        vars.Strings[2] = "x";
        Build_Ring_Form({{"!*"}, {"*"}}, vars);
        // The scan code in the high byte is 0, unlike an extended key, which has a scan code and
        // the character 0.
        const uint16_t keystroke = static_cast<uint16_t>(code);
        // Typed twice so that the character passes both "!" and "*", neither of which may change
        // it.
        Run_Keys({keystroke, keystroke, BiosEsc});
        const std::string typed(2, static_cast<char>(code));
        EXPECT_TRUE(Field(1).Edit_Text == typed.c_str()) << "code " << code;
        EXPECT_EQ(Test_Screen_Text(10, 2, 11, 2), Test_Glyph(code) + Test_Glyph(code))
            << "code " << code;
        EXPECT_EQ(Table().Current_Field, 1) << "code " << code;
        EXPECT_EQ(Last_Key, KeyEsc) << "code " << code;
        EXPECT_TRUE(Test_Tones().empty()) << "code " << code;
        EXPECT_EQ(vars.Strings[1], "") << "code " << code;  // nothing was committed
        EXPECT_EQ(vars.Strings[2], "x") << "code " << code; // nor cleared
    }
}

// Only the placeholders that take any character take one above 127, and "!" leaves it as it
// is; "#", "@" and literals beep at it. The same code from the mouse still acts.
TEST_F(InputLoopTest, CharactersAbove127PerPictureCharacter) {
    static const struct {
        const char *Picture;
        std::vector<uint16_t> Typed;
        const char *Text;
        size_t Beeps;
    } Cases[] = {
        {"!!!", {0x0084, 0x0081, 0x0094}, "\x84\x81\x94", 0}, // ä ü ö, not upper-cased
        {"!*******", {'J', 0x0081, 'r', 'g', 'e', 'n'}, "J\x81rgen", 0},
        {"###", {0x0084, 0x00FD}, "", 2},       // ä, ²
        {"@@@", {0x0084, 'a', 0x00E1}, "a", 2}, // ä, a, ß
        {"(*)", {0x0084}, "\x84", 0},
    };
    for (const auto &c : Cases) {
        Start_Form_Engine();
        Form_Variables vars;
        Build_Ring_Form({{c.Picture}, {"*"}}, vars);
        std::vector<uint16_t> keys;
        // Plain characters get a scan code from Key_Of; those above 127 keep scan code 0, which is
        // how they arrive when typed.
        for (uint16_t key : c.Typed)
            keys.push_back(key < 128 ? Key_Of(static_cast<char>(key)) : key);
        keys.push_back(BiosEsc);
        Run_Keys(keys);
        EXPECT_EQ(Field(1).Edit_Text, c.Text) << c.Picture;
        EXPECT_EQ(Test_Tones().size(), c.Beeps) << c.Picture;
        EXPECT_EQ(Table().Current_Field, 1) << c.Picture;
    }
}

// A prompt takes a character above 127 as any other key: it acknowledges an error and is no
// yes to the erase question, and neither it nor the key after it ends the form.
TEST_F(InputLoopTest, PromptsTakeCharactersAbove127AsAnyKey) {
    Prompt_Recorder prompts;
    prompts.Install();
    Vars.Numbers[1] = 5;
    Vars.Strings[2] = "two";
    Build_Ring_Form({{"##", true, 1, 60}, {"*****"}}, Vars);
    // 0 is out of range: Tab shows the prompt, "ä" (132, the right button's code) answers it.
    Run_Keys({BiosBackspace, Key_Of('0'), BiosTab, 0x0084, BiosAltE, 0x0098, BiosEsc});
    EXPECT_EQ(Last_Key, KeyEsc);
    EXPECT_EQ(Table().Current_Field, 1);
    EXPECT_EQ(Field(1).Edit_Text, "0");
    EXPECT_EQ(Vars.Numbers[1], 5);
    EXPECT_EQ(Vars.Strings[2], "two"); // "ÿ" is no "y"
    // Entry 0 is the range error and entry 1 the erase question, each recorded once.
    ASSERT_EQ(prompts.Texts.size(), 2u);
    EXPECT_EQ(prompts.Texts[1], Centred("Erase all entries!  Are you sure? (Y/N)"));
}

TEST_F(InputLoopTest, AltDClearsTheFieldAndItsVariableAtOnce) {
    Vars.Numbers[1] = 7;
    Vars.Strings[2] = "text";
    Build_Ring_Form({{"#", true, 1, 9}, {"*****"}}, Vars);
    // Esc does not commit, so the 0 in the variable must come from Alt-D itself. It is stored
    // although the range is 1 to 9.
    Run_Keys({BiosAltD, BiosEsc});
    EXPECT_EQ(Vars.Numbers[1], 0);
    EXPECT_EQ(Test_Screen_Text(10, 2, 10, 2), "");
    EXPECT_EQ(Test_Attr_At(10, 2), 0x1F);
    EXPECT_EQ(Field(1).Cursor_Index, 1);
    // The same in a string field.
    Run_Keys({BiosAltD, BiosEsc}, 2);
    EXPECT_EQ(Vars.Strings[2], "");
}

TEST_F(InputLoopTest, AltDInARefusedIntegerField) {
    Vars.Numbers[1] = 3;
    Build_Ring_Form({{"##", true, 1, 9}, {"*****"}}, Vars);
    // "3" and "9" make 39, which the range 1 to 9 would refuse. Alt-D blanks the field, and a
    // blank is accepted, so Tab leaves without a prompt or a beep.
    Run_Keys({Key_Of('9'), BiosAltD, BiosTab, BiosEsc});
    EXPECT_EQ(Vars.Numbers[1], 0);
    EXPECT_EQ(Table().Current_Field, 2);
    EXPECT_TRUE(Test_Tones().empty());
}

TEST_F(InputLoopTest, AltEAnsweredYesClearsEveryField) {
    for (uint16_t answer : {Key_Of('y'), Key_Of('Y')}) {
        // Both answers need full variables and a tone count from zero, so the machine and the form
        // are built anew for each.
        Start_Form_Engine();
        Form_Variables vars;
        Prompt_Recorder prompts;
        prompts.Install();
        vars.Strings[1] = "one";
        vars.Numbers[2] = 12;
        vars.Strings[3] = "three";
        Build_Ring_Form({{"*****"}, {"###", true, 1, 500}, {"*****"}}, vars);
        // Started in field 3 so that the move to field 1 after the clearing can be seen.
        Run_Keys({BiosAltE, answer, BiosEsc}, 3);
        EXPECT_EQ(vars.Strings[1], "");
        EXPECT_EQ(vars.Numbers[2], 0);
        EXPECT_EQ(vars.Strings[3], "");
        EXPECT_EQ(Table().Current_Field, 1);
        // Three blank rows: the fields are redrawn at once, not only emptied in memory.
        EXPECT_EQ(Test_Screen_Text(10, 2, 14, 4), "\n\n");
        EXPECT_EQ(Test_Attr_At(10, 2), 0x1F);
        EXPECT_EQ(Test_Attr_At(10, 4), 0x71);
        EXPECT_EQ(Screen_Cursor_Column(), 10);
        EXPECT_EQ(Screen_Cursor_Row(), 2);
        ASSERT_EQ(prompts.Texts.size(), 1u);
        EXPECT_EQ(prompts.Texts[0], Centred("Erase all entries!  Are you sure? (Y/N)"));
        // The prompt's default colours, 14 on 4.
        EXPECT_EQ(prompts.Attrs[0], 0x4E);
        // The question itself sounds one tone; the clearing adds none.
        EXPECT_EQ(Test_Tones().size(), 1u);
    }
}

TEST_F(InputLoopTest, AltEAnsweredOtherwiseChangesNothing) {
    // 0x0098, 0x0084, 0x00C4: "ÿ", "ä" and "─" typed, which have the codes of Alt-9's
    // neighbour, the right button and F10.
    for (uint16_t answer : {Key_Of('n'), BiosEsc, BiosEnter, BiosF10, uint16_t{0x0098},
                            uint16_t{0x0084}, uint16_t{0x00C4}}) {
        Start_Form_Engine();
        Form_Variables vars;
        vars.Strings[1] = "one";
        vars.Numbers[2] = 12;
        Build_Ring_Form({{"*****"}, {"###", true, 1, 500}}, vars);
        // The "!" leaves an uncommitted change that must survive the question. Esc and F10 as
        // answers only close the prompt, so the last Esc is still needed and Run_Keys finds no key
        // left.
        Run_Keys({Key_Of('!'), BiosAltE, answer, BiosEsc}, 1);
        EXPECT_EQ(vars.Strings[1], "one") << answer;
        EXPECT_EQ(vars.Numbers[2], 12) << answer;
        EXPECT_EQ(Field(1).Edit_Text, "one!") << answer;
        // Nine blanks bring the text to column 10, and both fields are as they were before the
        // question.
        EXPECT_EQ(Test_Screen_Text(1, 2, 80, 3), "         one!\n"
                                                 "         12")
            << answer;
        // The prompt line must be empty again after the answer.
        EXPECT_EQ(Test_Screen_Text(1, 24, 80, 24), "") << answer;
    }
}

TEST_F(InputLoopTest, InsSwitchesTheCursorShape) {
    std::vector<std::pair<int, int>> shapes;
    Test_On_Wait_For_Key([&] {
        std::pair<int, int> shape{Pc_Cursor_Start, Pc_Cursor_End};
        // Only changes are kept, so several waits with the same shape make one entry.
        if (shapes.empty() || shapes.back() != shape) shapes.push_back(shape);
    });
    Vars.Strings[1] = "ab";
    Build_Ring_Form({{"*****"}}, Vars);
    Block_Cursor(); // the loop's start sets the shape of its mode
    // Overwriting at Home turns "ab" into "xb" with the cursor on the "b". The second Ins returns
    // to inserting, and "y" goes in before it, giving "xyb".
    Run_Keys({BiosIns, BiosHome, Key_Of('x'), BiosIns, Key_Of('y'), BiosEsc});
    EXPECT_EQ(shapes, (std::vector<std::pair<int, int>>{{6, 7}, {0, 7}, {6, 7}}));
    EXPECT_EQ(Field(1).Edit_Text, "xyb");
    EXPECT_TRUE(Table().Insert_Mode);
}

TEST_F(InputLoopTest, StartOutsideTheFieldsBeginsAtFieldOne) {
    Build_Ring_Form({{"***"}, {"***"}}, Vars);
    // Only two fields exist, so start 9 names none of them.
    Run_Keys({Key_Of('s'), BiosEsc}, 9);
    EXPECT_EQ(Field(1).Edit_Text, "s");
}

TEST_F(InputLoopTest, RunFormShowsTheFieldsOnlyOnce) {
    Vars.Strings[1] = "abc";
    Build_Ring_Form({{"*****"}}, Vars);
    // The first run loads "abc" from the variable and adds "d"; a reload in the second run would
    // lose that "d".
    Run_Keys({Key_Of('d'), BiosEsc});
    // The text typed before the first Esc is still there in the next run.
    Run_Keys({Key_Of('e'), BiosEsc});
    EXPECT_EQ(Field(1).Edit_Text, "abcde");
}

// --- hooks: the editor installs none, but the loop calls them at fixed points ---

static uint8_t Hook_Key_To_End = 0;
// The code is passed by reference: leaving it alone lets the loop treat the key as usual, and
// setting it asks for the redraw and the end.
static void End_On_Key(uint8_t &key, uint8_t &, uint8_t &code) {
    if (key == Hook_Key_To_End) code = RefreshAllAndEnd;
}

TEST_F(InputLoopTest, KeyHookRefreshCodeEndsTheLoop) {
    Vars.Strings[1] = "var";
    Build_Ring_Form({{"*****"}}, Vars);
    Table().Key_Hook = End_On_Key;
    Hook_Key_To_End = 'q';
    // "x" passes the hook and is typed, giving "varx"; "q" ends the loop without Esc and without a
    // commit.
    Run_Keys({Key_Of('x'), Key_Of('q')});
    EXPECT_EQ(Last_Key, 'q');
    // Display_All_Fields reloaded the field from its variable.
    EXPECT_EQ(Field(1).Edit_Text, "var");
}

// The target field comes in by reference, so writing it replaces the one the link gave.
static void Leave_To_Field_Three(uint8_t &field_id, uint8_t &) {
    field_id = 3;
}

TEST_F(InputLoopTest, LeaveHookRedirects) {
    Build_Ring_Form({{"***"}, {"***"}, {"***"}}, Vars);
    Table().Leave_Hook = Leave_To_Field_Three;
    // By its link, Tab would go to field 2, so arriving in 3 shows that the hook has the last
    // word.
    Run_Keys({BiosTab, BiosEsc});
    EXPECT_EQ(Table().Current_Field, 3);
}

// A key hook that runs a second form loop on the same table when F1 is pressed: the inner
// loop's Esc ends only the inner loop.
static void Nested_Form_On_F1(uint8_t &key, uint8_t &field_id, uint8_t &) {
    if (key != KeyF1) return;
    // The key is used up here; F1 has no action in the loop and would beep there.
    key = 0;
    // The inner loop reads from the same key queue, so it takes the "i" and the first Esc of the
    // script.
    Run_Form(2);
    // Stay where the inner loop left the cursor.
    field_id = Table().Current_Field;
}

TEST_F(InputLoopTest, DoneFlagBelongsToOneRunFormCall) {
    Build_Ring_Form({{"***"}, {"***"}}, Vars);
    Table().Key_Hook = Nested_Form_On_F1;
    // F1 opens the inner loop in field 2, where "i" is typed and Esc ends it. The outer loop goes
    // on there: Tab commits the "i" and moves to field 1, and F10 commits the "o" and ends the
    // form.
    Run_Keys({BiosF1, Key_Of('i'), BiosEsc, BiosTab, Key_Of('o'), BiosF10});
    EXPECT_EQ(Last_Key, KeyF10);
    // The pointer is null again once the outermost call has returned.
    EXPECT_EQ(Form_Done, nullptr);
    EXPECT_EQ(Field(2).Edit_Text, "i");
    // The outer loop went on after the inner Esc: Tab from field 2 committed it.
    EXPECT_EQ(Vars.Strings[2], "i");
    EXPECT_EQ(Vars.Strings[1], "o");
}
