// Placing fields and binding them to the application's variables.
#include "tests/form/form_fixture.h"

using BindingTest = Form_Test;

// A second Add_Field on the same id keeps the earlier link wherever the new one is above the field
// count. Of 24 fields, up link 25 and right link 255 are dropped, so 4 and 6 stay from the first
// call, while 24 is just in range and 0 replaces the old down link 6.
TEST_F(BindingTest, LinksAboveTheFieldCountAreIgnoredAndZeroIsStored) {
    Create_Fields(24);
    Add_Field(5, 4, 6, 4, 6, 70, 10);
    Add_Field(5, 25, 0, 24, 255, 1, 25);
    const Form_Field &field = Field(5);
    EXPECT_EQ(field.Up_Link, 4);
    EXPECT_EQ(field.Down_Link, 0);
    EXPECT_EQ(field.Left_Link, 24);
    EXPECT_EQ(field.Right_Link, 6);
    EXPECT_EQ(field.Column, 1);
    EXPECT_EQ(field.Row, 25);
}

TEST_F(BindingTest, RowLimitFollowsTheScreenRows) {
    // SetUp has already started the engine, but Start_Form_Engine has no step for the row count.
    // The start-up order is therefore repeated here, with the rows set after the reset and before
    // Detect_Video.
    Test_Reset_Platform();
    Test_Set_Rows(50);
    Console_Start();
    Detect_Video();
    Init_Key_Reader();
    Window_Start();
    Form_Engine_Start();
    Create_Fields(2);
    Add_Field(1, 0, 0, 0, 0, 80, 50);
    EXPECT_EQ(Field(1).Row, 50);
    // Queued ahead of the failing call, so that a wait for a key inside it finds one.
    Test_Push_Key(Key_Of(' '));
    // Row 51 is one past the 50 rows. The call runs in a lambda so that the helper can catch the
    // exit and hand back its code, 10, which is not the 6 shown in the message.
    EXPECT_EQ(Test_Run_To_Exit([] { Add_Field(2, 0, 0, 0, 0, 1, 51); }), 10);
    EXPECT_EQ(Test_Screen_Text(1, 12, 80, 12),
              "Error 6 : Invalid X or Y value defined in Add_Field ID: 2");
}

TEST_F(BindingTest, IntegerRanges) {
    // Limits 0 and 0 give the whole 16-bit range. Otherwise Min is kept, and a Max of 0 or below
    // Min opens the upper end: -5 and 0 give -5 to 32767, and 10 and 5 give 10 to 32767. A
    // negative Max not below Min stays, as does a Max equal to Min.
    static const struct {
        int16_t Min, Max, Min_Value, Max_Value;
    } Cases[] = {
        {1, 9, 1, 9},           {1, 60, 1, 60},     {0, 0, -32768, 32767},
        {0, 100, 0, 100},       {-5, 0, -5, 32767}, {10, 5, 10, 32767},
        {-100, -10, -100, -10}, {5, 5, 5, 5},       {-32768, 32767, -32768, 32767},
        {7, 0, 7, 32767},
    };
    Create_Fields(1);
    Add_Field(1, 0, 0, 0, 0, 10, 10);
    int16_t variable = 0;
    // The same field is bound again for each case, so a limit left over from the case before would
    // show as well.
    for (const auto &c : Cases) {
        Bind_Integer_Field(1, variable, "##", c.Min, c.Max);
        EXPECT_EQ(Field(1).Min_Value, c.Min_Value) << "min " << c.Min << " max " << c.Max;
        EXPECT_EQ(Field(1).Max_Value, c.Max_Value) << "min " << c.Min << " max " << c.Max;
    }
}

TEST_F(BindingTest, IntegerFieldTakesTheVariablesValue) {
    // Zero becomes an empty text, while -32768 needs six characters, the longest text an int16_t
    // can have.
    static const struct {
        int16_t Value;
        const char *Text;
    } Cases[] = {{0, ""}, {-5, "-5"}, {7, "7"}, {32767, "32767"}, {-32768, "-32768"}};
    Create_Fields(1);
    Add_Field(1, 0, 0, 0, 0, 10, 10);
    for (const auto &c : Cases) {
        // The field keeps this variable's address, so the binding is only good within one pass;
        // the next pass binds a new one.
        int16_t variable = c.Value;
        Bind_Integer_Field(1, variable, "", 0, 0);
        EXPECT_EQ(Field(1).Edit_Text, c.Text) << "value " << c.Value;
        EXPECT_EQ(Field(1).Kind, FieldKindInteger);
        EXPECT_EQ(Field(1).Target.Integer, &variable);
    }
}

TEST_F(BindingTest, IntegerDefaultPictureAndOptions) {
    Create_Fields(1);
    Add_Field(1, 0, 0, 0, 0, 10, 10);
    int16_t variable = 12;
    Bind_Integer_Field(1, variable, "", 1, 9);
    const Form_Field &field = Field(1);
    // An empty picture is replaced by six placeholders, enough for "-32768".
    EXPECT_EQ(field.Picture, "######");
    EXPECT_EQ(field.Max_Length, 6);
    EXPECT_TRUE(field.Options_Set);
    EXPECT_TRUE(field.Blank_Accepted);
    EXPECT_TRUE(field.Zero_As_Blank);
    EXPECT_FALSE(field.Right_Aligned);
    EXPECT_FALSE(field.Erase_On_First_Key);
    EXPECT_FALSE(field.Advance_When_Full);
    EXPECT_TRUE(field.Help_Text.Empty());
    // The cursor stands after the text: index 3, the third column.
    EXPECT_EQ(field.Cursor_Index, 3);
    // Column 10 is index 1, so index 3 lies at 10 + 3 - 1 = 12; the picture has no literals to
    // step over.
    EXPECT_EQ(field.Cursor_Column, 12);
}

TEST_F(BindingTest, StringFieldPictureLengths) {
    // The length counts placeholders only: "(###) ###-####" has 3 + 3 + 4 = 10, and "--" has none.
    static const struct {
        const char *Picture;
        uint8_t Max_Length;
    } Cases[] = {{"!*************", 14}, {"!", 1}, {"(###) ###-####", 10}, {"--", 0}, {"@@#*!", 5}};
    Create_Fields(1);
    Add_Field(1, 0, 0, 0, 0, 10, 10);
    Short_String<20> variable = "ab";
    for (const auto &c : Cases) {
        Bind_String_Field(1, Ref_Of(variable), c.Picture);
        EXPECT_EQ(Field(1).Picture, c.Picture);
        EXPECT_EQ(Field(1).Max_Length, c.Max_Length) << "picture " << c.Picture;
        EXPECT_EQ(Field(1).Kind, FieldKindString);
        // Binding does not cut the text to the picture: "ab" stays whole even under "!", which has
        // room for one character, and under "--", which has room for none.
        EXPECT_EQ(Field(1).Edit_Text, "ab");
        EXPECT_TRUE(Field(1).Options_Set);
    }
}

TEST_F(BindingTest, LongTextsAreCutAt80) {
    Create_Fields(1);
    Add_Field(1, 0, 0, 0, 0, 1, 1);
    Short_String<100> variable(std::string(100, 'v'));
    // Both the 100 characters of the variable and the 90 of the picture exceed the 80 that a field
    // holds, so each is cut on its own.
    Bind_String_Field(1, Ref_Of(variable), String255(std::string(90, '*')));
    EXPECT_EQ(Field(1).Edit_Text.Str(), std::string(80, 'v'));
    EXPECT_EQ(Field(1).Picture.Str(), std::string(80, '*'));
    EXPECT_EQ(Field(1).Max_Length, 80);
    // The variable itself is not touched by the binding.
    EXPECT_EQ(variable.Length, 100);
}

TEST_F(BindingTest, BindingRefersToTheVariableItself) {
    Create_Fields(1);
    Add_Field(1, 0, 0, 0, 0, 1, 1);
    Short_String<15> variable = "Anna";
    Bind_String_Field(1, Ref_Of(variable), "!*************");
    variable = "Bertha";
    // Read through the binding, so the new value is seen although Edit_Text was loaded from
    // "Anna".
    EXPECT_EQ(Variable_To_Text(1), "Bertha");
    Field(1).Edit_Text = "Clara";
    // The way back: the edited text goes into the variable only when the field is committed.
    Commit_Field(1);
    EXPECT_EQ(variable, "Clara");
}

TEST_F(BindingTest, RebindingReplacesKindVariableAndRange) {
    Create_Fields(1);
    Add_Field(1, 0, 0, 0, 0, 1, 1);
    int16_t number = 42;
    Short_String<10> text = "xyz";
    Bind_Integer_Field(1, number, "###", 1, 99);
    Bind_String_Field(1, Ref_Of(text), "!!!!");
    EXPECT_EQ(Field(1).Kind, FieldKindString);
    EXPECT_EQ(Field(1).Edit_Text, "xyz");
    EXPECT_EQ(Field(1).Max_Length, 4);
    // Limits of 0 must give the full range again, so nothing of the earlier 1 to 99 may survive.
    // The text "42" also shows that the string binding in between left the number alone.
    Bind_Integer_Field(1, number, "#####", 0, 0);
    EXPECT_EQ(Field(1).Kind, FieldKindInteger);
    EXPECT_EQ(Field(1).Edit_Text, "42");
    EXPECT_EQ(Field(1).Min_Value, -32768);
    EXPECT_EQ(Field(1).Max_Value, 32767);
}
