// Pictures, the merge of a text into its picture, the cursor at the end of a field, and the
// drawing of fields.
#include "tests/form/form_fixture.h"

#include <algorithm>

using DisplayTest = Form_Test;

TEST_F(DisplayTest, CountPlaceholders) {
    // Only "!", "#", "@" and "*" count. In "(@#)*!x" these are four of the seven characters, and
    // the brackets and the "x" are literals.
    static const struct {
        const char *Picture;
        uint8_t Count;
    } Cases[] = {{"!*************", 14}, {"###", 3}, {"--/..", 0}, {"", 0}, {"(@#)*!x", 4}};
    for (const auto &c : Cases) {
        EXPECT_EQ(Count_Placeholders(c.Picture), c.Count) << "picture '" << c.Picture << "'";
    }
}

TEST_F(DisplayTest, PlaceholderPosition) {
    // The position is 1-based and is that of the placeholder for the next character. With "1" in
    // "(#)-#" the second placeholder stands behind ")" and "-", at 5. When no placeholder is left
    // the result is one past the picture, so "55" and "555" in "##" both give 3 and an empty
    // picture gives 1.
    static const struct {
        const char *Text;
        const char *Picture;
        uint8_t Position;
    } Cases[] = {
        {"", "##", 1},     {"5", "##", 2},     {"55", "##", 3},  {"555", "##", 3},
        {"", "-##", 2},    {"1", "-##", 3},    {"12", "-##", 4}, {"", "(#)-#", 2},
        {"1", "(#)-#", 5}, {"12", "(#)-#", 6}, {"", "---", 4},   {"", "", 1},
    };
    for (const auto &c : Cases) {
        EXPECT_EQ(Placeholder_Position(c.Text, c.Picture), c.Position)
            << "text '" << c.Text << "' picture '" << c.Picture << "'";
    }
}

TEST_F(DisplayTest, MergePicture) {
    // Literals are copied, placeholders take the text in order, and the rest get the fill
    // character: "ab" in "!*-*!" gives "ab-..". Text beyond the last placeholder is dropped, and
    // "!" does not upper-case here, as that happens in typing.
    static const struct {
        const char *Text;
        const char *Picture;
        const char *Shown;
    } Cases[] = {
        {"5", "##", "5."},
        {"123", "##", "12"},
        {"", "###", "..."},
        {"1234", "(##)", "(12)"},
        {"ab", "!*-*!", "ab-.."},
        {"", "--", "--"},
        {"x", "", ""},
        {"abc", "*-*-*", "a-b-c"},
    };
    // The fill character belongs to the table, so a table must exist before it can be set.
    Create_Tables(1);
    Table().Fill_Char = '.';
    for (const auto &c : Cases) {
        EXPECT_EQ(Merge_Picture(c.Text, c.Picture), c.Shown)
            << "text '" << c.Text << "' picture '" << c.Picture << "'";
    }
}

TEST_F(DisplayTest, FillCharZeroShowsEmptyCellsInTheFieldsColours) {
    Create_Fields(1);
    Add_Field(1, 0, 0, 0, 0, 36, 10);
    Short_String<5> variable = "5";
    Bind_String_Field(1, Ref_Of(variable), "[##]");
    const String255 merged = Merge_Picture("5", "[##]");
    ASSERT_EQ(merged.Length, 4);
    // The third cell is the empty second placeholder; it holds character 0, not a blank.
    EXPECT_EQ(merged.At(3), 0);
    // A background of x in attribute 07 over columns 30 to 45 shows exactly which cells the
    // drawing touches: the four cells of the picture, columns 36 to 39.
    Put_Text(30, 10, 7, 0, "xxxxxxxxxxxxxxxx");
    Draw_Field_Other(1);
    EXPECT_EQ(Test_Screen_Text(30, 10, 45, 10), "xxxxxx[5 ]xxxxxx");
    // The screen text above reads this cell as a blank, so the character itself is checked too.
    EXPECT_EQ(Test_Char_At(38, 10), 0);
    EXPECT_EQ(Test_Screen_Attrs(35, 10, 40, 10), "07 71 71 71 71 07");
}

TEST_F(DisplayTest, CursorToEnd) {
    // The index counts characters and stops at the number of placeholders; the column follows the
    // picture and stops at its last position. "12" in "(###)" at column 10 gives index 3 on the
    // fourth position, 10 + 3 = 13. With "123" the index stays 3 but the cursor goes on to the
    // bracket, 14.
    static const struct {
        const char *Text;
        const char *Picture;
        uint8_t Column;
        uint8_t Index;
        uint8_t Cursor_Column;
    } Cases[] = {
        {"", "##", 36, 1, 36},
        {"5", "##", 70, 2, 71},
        {"55", "##", 70, 2, 71}, // full: the picture's last position
        {"Y", "!", 36, 1, 36},
        {"", "!", 36, 1, 36},
        {"", "(###)", 10, 1, 11}, // the first placeholder
        {"12", "(###)", 10, 3, 13},
        {"123", "(###)", 10, 3, 14}, // full, ending with a literal: on the literal
        {"Anna", "!*************", 32, 5, 36},
    };
    Create_Fields(1);
    Short_String<20> variable;
    for (const auto &c : Cases) {
        // Placed anew for each case, because the cursor column is worked out from the field's own
        // column.
        Add_Field(1, 0, 0, 0, 0, c.Column, 10);
        variable = c.Text;
        Bind_String_Field(1, Ref_Of(variable), c.Picture);
        Cursor_To_End(1);
        EXPECT_EQ(Field(1).Cursor_Index, c.Index)
            << "text '" << c.Text << "' picture '" << c.Picture << "'";
        EXPECT_EQ(Field(1).Cursor_Column, c.Cursor_Column)
            << "text '" << c.Text << "' picture '" << c.Picture << "'";
    }
}

TEST_F(DisplayTest, VariableToText) {
    Create_Fields(3);
    Short_String<10> text = "Hello";
    int16_t number = 7;
    Add_Field(1, 0, 0, 0, 0, 1, 1);
    Add_Field(2, 0, 0, 0, 0, 1, 2);
    Bind_String_Field(1, Ref_Of(text), "**********");
    Bind_Integer_Field(2, number, "###", 0, 0);
    EXPECT_EQ(Variable_To_Text(1), "Hello");
    EXPECT_EQ(Variable_To_Text(2), "7");
    // The number changes after the binding and without a new one, so each call must read the
    // variable afresh.
    number = 0;
    EXPECT_EQ(Variable_To_Text(2), "");
    number = -32768;
    EXPECT_EQ(Variable_To_Text(2), "-32768");
    // An unbound field has no variable.
    EXPECT_EQ(Variable_To_Text(3), "");
}

TEST_F(DisplayTest, DisplayAllFieldsReloadsAndDrawsInOtherColours) {
    Build_Ring_Form({{"!!!!!"}, {"###", true, 1, 999}, {"[##]", true}}, Vars);
    // Set after the binding, and field 1 also gets a typed text below, so only a reload from the
    // variables can give the expected screen.
    Vars.Strings[1] = "ab";
    Vars.Numbers[2] = 7;
    Vars.Numbers[3] = 0;
    Field(1).Edit_Text = "typed";
    Display_All_Fields();
    EXPECT_TRUE(Table().Fields_Displayed);
    EXPECT_EQ(Field(1).Edit_Text, "ab");
    EXPECT_EQ(Field(1).Cursor_Index, 3);
    EXPECT_EQ(Test_Screen_Text(10, 2, 20, 4), "ab\n"
                                              "7\n"
                                              "[  ]");
    EXPECT_EQ(Test_Screen_Attrs(10, 2, 14, 2), "71 71 71 71 71");
    // The picture "[##]" is four cells wide, so column 14 keeps the screen's 07. The zero shows as
    // blanks between the brackets.
    EXPECT_EQ(Test_Screen_Attrs(10, 4, 14, 4), "71 71 71 71 07");
}

TEST_F(DisplayTest, CurrentFieldColours) {
    Build_Ring_Form({{"##"}}, Vars);
    // An attribute is background * 16 + foreground: 14 on 2 gives 2E for the current field, and 0
    // on 3 gives 30 for the others.
    Set_Form_Colors(14, 2, 0, 3, 15, 4);
    Vars.Strings[1] = "42";
    Display_All_Fields();
    EXPECT_EQ(Test_Screen_Attrs(10, 2, 11, 2), "30 30");
    Draw_Field_Current(1);
    EXPECT_EQ(Test_Screen_Attrs(10, 2, 12, 2), "2E 2E 07");
    EXPECT_EQ(Test_Screen_Text(10, 2, 12, 2), "42");
}

TEST_F(DisplayTest, FieldAtTheScreensEndIsCutThere) {
    Create_Fields(2);
    Short_String<40> text(std::string(20, 'z'));
    // Six cells are left from column 75 to the end of the last row, so 14 of the 20 characters
    // have no place.
    Add_Field(1, 0, 0, 0, 0, 75, 25);
    Bind_String_Field(1, Ref_Of(text), String255(std::string(20, '*')));
    Add_Field(2, 0, 0, 0, 0, 75, 24);
    Bind_String_Field(2, Ref_Of(text), String255(std::string(20, '*')));
    const std::vector<uint8_t> before = Test_Video_Snapshot(ColorSegment);
    Display_All_Fields();
    const std::vector<uint8_t> after = Test_Video_Snapshot(ColorSegment);
    // 80 columns by 25 rows at two bytes a cell make 4000 bytes. Everything behind them must be
    // unchanged, or the field was written past the visible screen.
    EXPECT_TRUE(std::equal(before.begin() + 4000, before.end(), after.begin() + 4000));
    // Field 2 runs on into row 25, field 1 then covers columns 75-80 of row 25.
    EXPECT_EQ(Test_Screen_Text(1, 24, 80, 25), std::string(74, ' ') + "zzzzzz\n" +
                                                   std::string(14, 'z') + std::string(60, ' ') +
                                                   "zzzzzz");
}
