// Form tables and field records: the lifecycle, the two table settings, the field-id check,
// the error beep and every fatal message.
#include "tests/form/form_fixture.h"

#include <functional>

#include "platform/platform.h"

// The fatal stop's outcome: exit code, message row, the key left in the buffer.
struct Fatal_Outcome {
    // -1 stands for a body that returned without stopping the program; each fatal stop gives 10,
    // whatever its message number.
    int Exit_Code;
    // Columns 1 to 80 as text. The expected messages are written without trailing blanks, even
    // when they are shorter than the row.
    std::string Row_12;
    // 1 after a fatal stop means that the key pushed beforehand was noticed but not taken from the
    // buffer.
    size_t Keys_Left;
};

// Runs the body with one key already queued, because a fatal stop waits for a key before it exits.
// Screen and key buffer are read only after the exit, so they show what the stop left behind. The
// count in Keys_Left holds only if the buffer was empty on entry.
static Fatal_Outcome Run_Fatal(const std::function<void()> &body) {
    Test_Push_Key(Key_Of('k'));
    Fatal_Outcome outcome;
    outcome.Exit_Code = Test_Run_To_Exit(body);
    outcome.Row_12 = Test_Screen_Text(1, 12, 80, 12);
    outcome.Keys_Left = Test_Keys_Waiting();
    return outcome;
}

using TablesTest = Form_Test;

// Current_Table is 1 even though no table exists, so it cannot tell whether there is one;
// Tables_Created and Table_Count do. Create_Fields relies on this start when it makes table 1 by
// itself.
TEST_F(TablesTest, EngineStartsWithoutTables) {
    EXPECT_EQ(Current_Table, 1);
    EXPECT_FALSE(Tables_Created);
    EXPECT_EQ(Table_Count, 0);
    EXPECT_EQ(Last_Key, 0);
    EXPECT_TRUE(Default_Field_Options.Blank_Accepted);
    EXPECT_TRUE(Default_Field_Options.Zero_As_Blank);
}

// Every table Create_Tables makes runs a form with the defaults, none set by the caller: the
// current field white on blue and the others blue on light grey, typing inserts, F10 finishes
// and Esc leaves. Releasing the tables gives back all of their heap.
TEST_F(TablesTest, EveryNewTableRunsAFormWithTheDefaults) {
    // Taken before the first allocation, so the comparison at the end covers the tables and the
    // field records of all three passes.
    const uint32_t free_before = Heap_Max_Avail();
    Create_Tables(3);
    EXPECT_TRUE(Tables_Created);
    EXPECT_EQ(Table_Count, 3);
    for (uint8_t table = 1; table <= 3; ++table) {
        // Selects the table that the calls below work on, from Create_Fields to Dispose_fields.
        Current_Table = table;
        Create_Fields(2);
        // The four arguments after the id name neighbouring fields. With two fields, each has the
        // other as its neighbour in every direction.
        Add_Field(1, 2, 2, 2, 2, 10, 2);
        Add_Field(2, 1, 1, 1, 1, 10, 3);
        // The fields are bound to these locals, so the records must be disposed of before the pass
        // ends and the variables go out of scope.
        Short_String<5> first = "bc";
        Short_String<5> second;
        Bind_String_Field(1, Ref_Of(first), "*****");
        Bind_String_Field(2, Ref_Of(second), "*****");
        // Home puts the cursor in front of "bc", so typing 'a' tells the two modes apart:
        // inserting gives "abc", overwriting would give "ac".
        Test_Push_Keys({BiosHome, Key_Of('a'), BiosF10});
        Run_Form(1);
        EXPECT_EQ(Last_Key, KeyF10) << "table " << int(table);
        EXPECT_EQ(first, "abc") << "table " << int(table);
        // An attribute is background * 16 + foreground: white 15 on blue 1 is 0x1F, and blue 1 on
        // light grey 7 is 0x71.
        EXPECT_EQ(Test_Attr_At(10, 2), 0x1F) << "table " << int(table);
        EXPECT_EQ(Test_Attr_At(10, 3), 0x71) << "table " << int(table);
        Test_Push_Keys({BiosEsc});
        Run_Form(2);
        EXPECT_EQ(Last_Key, KeyEsc) << "table " << int(table);
        EXPECT_EQ(Test_Keys_Waiting(), 0u) << "table " << int(table);
        Dispose_fields();
    }
    Current_Table = 1;
    Release_Tables();
    EXPECT_EQ(Heap_Max_Avail(), free_before);
}

TEST_F(TablesTest, CreateFieldsWithoutTablesCreatesTableOne) {
    Create_Fields(24);
    EXPECT_TRUE(Tables_Created);
    EXPECT_EQ(Table_Count, 1);
    EXPECT_EQ(Table().Field_Count, 24);
    EXPECT_TRUE(Table().Fields_Created);
    // Records run from 0 to the field count, so 24 fields take 25 records. Record 0 exists
    // although 0 is refused as a field id. The assertion ends the test before a null record could
    // be dereferenced.
    for (uint8_t i = 0; i <= 24; ++i) {
        ASSERT_NE(Table().Fields[i], nullptr) << "record " << int(i);
        const Form_Field &field = *Table().Fields[i];
        EXPECT_TRUE(field.Edit_Text.Empty());
        EXPECT_TRUE(field.Picture.Empty());
        EXPECT_EQ(field.Max_Length, 0);
        EXPECT_EQ(field.Kind, FieldKindUnbound);
        EXPECT_FALSE(field.Options_Set);
        EXPECT_EQ(field.Target.Integer, nullptr);
        EXPECT_EQ(field.Target.String.Text, nullptr);
    }
    // The slot after the last record stays null, which shows that no more than the requested
    // fields were allocated.
    EXPECT_EQ(Table().Fields[25], nullptr);
}

TEST_F(TablesTest, DisposeRestoresTheDefaultsAndFreesTheRecords) {
    const uint32_t free_before = Heap_Max_Avail();
    Create_Tables(1);
    Create_Fields(24);
    // Each of the six colours differs from its default, as do the escape, insert and current-field
    // settings below, so a value that Dispose_fields failed to reset would show.
    Set_Form_Colors(1, 2, 3, 4, 5, 6);
    Allow_Escape(false);
    Table().Insert_Mode = false;
    Table().Current_Field = 7;
    Dispose_fields();
    // The table itself outlives its fields and can still be read here. The reference is good only
    // until Release_Tables.
    const Form_Table &table = Table();
    EXPECT_EQ(table.Colors.Current_Fg, 15);
    EXPECT_EQ(table.Colors.Current_Bg, 1);
    EXPECT_EQ(table.Colors.Other_Fg, 1);
    EXPECT_EQ(table.Colors.Other_Bg, 7);
    EXPECT_EQ(table.Colors.Prompt_Fg, 14);
    EXPECT_EQ(table.Colors.Prompt_Bg, 4);
    // The count returns to the maximum of 40, not to 0, so it does not tell whether records exist.
    // Fields_Created does.
    EXPECT_EQ(table.Field_Count, 40);
    EXPECT_FALSE(table.Fields_Created);
    EXPECT_TRUE(table.Escape_Allowed);
    EXPECT_TRUE(table.Insert_Mode);
    EXPECT_EQ(table.Current_Field, 1);
    Release_Tables();
    EXPECT_EQ(Table_Count, 0);
    EXPECT_EQ(Heap_Max_Avail(), free_before);
}

TEST_F(TablesTest, SettingsReachTheCurrentTable) {
    Create_Tables(1);
    // The arguments are foreground and background pairs for the current field, the other fields
    // and the prompt. All six values are different, so two swapped colours would be caught.
    Set_Form_Colors(14, 1, 0, 3, 15, 4);
    Allow_Escape(false);
    EXPECT_EQ(Table().Colors.Current_Fg, 14);
    EXPECT_EQ(Table().Colors.Current_Bg, 1);
    EXPECT_EQ(Table().Colors.Other_Fg, 0);
    EXPECT_EQ(Table().Colors.Other_Bg, 3);
    EXPECT_EQ(Table().Colors.Prompt_Fg, 15);
    EXPECT_EQ(Table().Colors.Prompt_Bg, 4);
    EXPECT_FALSE(Table().Escape_Allowed);
}

TEST_F(TablesTest, CreateTablesOutsideOneToTenCreatesNothing) {
    // 0 and 11 lie just outside the accepted range and 255 is the largest value of the type. A bad
    // count is ignored without a message here, whereas Create_Fields stops with message 1 for 0 or
    // 41.
    for (uint8_t count : {0, 11, 255}) {
        Create_Tables(count);
        EXPECT_FALSE(Tables_Created) << "count " << int(count);
        EXPECT_EQ(Table_Count, 0) << "count " << int(count);
    }
    // With no table the table operations stop with message 14.
    Fatal_Outcome outcome = Run_Fatal([] { Allow_Escape(true); });
    EXPECT_EQ(outcome.Exit_Code, 10);
    EXPECT_EQ(outcome.Row_12, "Error 14 : call Create_Tables or Create_Fields first");
}

TEST_F(TablesTest, RecreatingFieldsKeepsNoOldRecords) {
    const uint32_t free_before = Heap_Max_Avail();
    Create_Fields(10);
    // Fields may be created again without Dispose_fields in between; this call does not stop with
    // message 11. The 10 old records have to be freed on the way, or the heap comparison below
    // fails.
    Create_Fields(3);
    EXPECT_EQ(Table().Field_Count, 3);
    Dispose_fields();
    // A table is already there, made by the first Create_Fields. One Release_Tables must still
    // give back everything, so creating tables again may not leave the earlier one on the heap.
    Create_Tables(1);
    Release_Tables();
    EXPECT_EQ(Heap_Max_Avail(), free_before);
}

TEST_F(TablesTest, ReleasedTablesEndLaterOperationsWithMessage14) {
    Create_Fields(2);
    Dispose_fields();
    Release_Tables();
    Fatal_Outcome outcome = Run_Fatal([] { Set_Form_Colors(1, 2, 3, 4, 5, 6); });
    EXPECT_EQ(outcome.Exit_Code, 10);
    EXPECT_EQ(outcome.Row_12, "Error 14 : call Create_Tables or Create_Fields first");
}

// A new table has its beep on, since the first call sounds without any setting. One beep is a
// tone, a wait and a tone-off; without the last the tone would go on.
TEST_F(TablesTest, BeepSoundsOnlyWhenBeepOn) {
    Create_Tables(1);
    Form_Beep();
    EXPECT_EQ(Test_Tones(), std::vector<uint16_t>{750});
    EXPECT_EQ(Test_Waits(), std::vector<uint32_t>{150});
    EXPECT_EQ(Test_Tone_Offs(), 1u);
    Table().Beep_On = false;
    Form_Beep();
    // The recorded tones add up over the test, so a size still at 1 means that the second call was
    // silent.
    EXPECT_EQ(Test_Tones().size(), 1u);
}

TEST_F(TablesTest, FatalStopWritesRow12AndLeavesTheKeyUnread) {
    // Fills the row in white on blue to show how far the message reaches. It has 73 characters, so
    // columns 1 to 73 change to 0x70 while the last 7 keep their x and their 0x1F. The stop does
    // not clear the rest of the row.
    Put_Text(1, 12, 15, 1, String255(std::string(80, 'x')));
    Fatal_Outcome outcome = Run_Fatal([] { Create_Fields(41); });
    EXPECT_EQ(outcome.Exit_Code, 10);
    EXPECT_EQ(outcome.Row_12,
              "Error 1: Invalid value of 41 in Create_Fields with a MaxInputFields of 40xxxxxxx");
    EXPECT_EQ(outcome.Keys_Left, 1u);
    EXPECT_EQ(Test_Attr_At(1, 12), 0x70);
    EXPECT_EQ(Test_Attr_At(73, 12), 0x70);
    EXPECT_EQ(Test_Attr_At(74, 12), 0x1F);
}

// Pre: no key is waiting. The fatal stop waits for one and so asks for the script's next key.
TEST_F(TablesTest, FatalStopWaitsForAKey) {
    Create_Tables(1);
    bool screen_shown_while_waiting = false;
    // The hook runs while the stop is waiting, so reading the screen here proves that the message
    // is written before the wait, not merely before the exit.
    Test_On_Wait_For_Key([&] {
        if (Test_Keys_Waiting() == 0) {
            screen_shown_while_waiting = Test_Screen_Text(1, 12, 80, 12) ==
                                         "Error 10 : Cannot Dispose_fields, no fields exist";
            // Gives the stop the key that ends its wait. It is pushed only when the buffer is
            // empty, so exactly one key is left to count afterwards.
            Test_Push_Key(Key_Of('x'));
        }
    });
    // A table without fields makes Dispose_fields fatal. The 10 is the common exit code and
    // matches message 10 only by coincidence.
    EXPECT_EQ(Test_Run_To_Exit([] { Dispose_fields(); }), 10);
    EXPECT_TRUE(screen_shown_while_waiting);
    EXPECT_EQ(Test_Keys_Waiting(), 1u);
}

TEST_F(TablesTest, EveryMessageOfTheTable) {
    // Message 2 is not listed because its text carries heap amounts; the two heap tests below
    // cover it. Codes without a text of their own, such as 0, 15 and 255, give just "Aborting".
    static const struct {
        uint8_t Code;
        // A double, yet shown as a whole number: 25 appears as "25". Messages that contain no
        // number ignore it.
        double Value;
        const char *Row;
    } Cases[] = {
        {1, 0, "Error 1: Invalid value of 0 in Create_Fields with a MaxInputFields of 40"},
        {3, 0, "Error 3 : Field operation not allowed before before Create_Fields"},
        {4, 25, "Error 4 : Field ID: 25 out of range"},
        {5, 7, "Error 5 : cannot change fields, invalid target field ID: 7"},
        {6, 41, "Error 6 : Invalid X or Y value defined in Add_Field ID: 41"},
        {7, 0, "Error 7 : Cannot Add_message before calling Add_Field"},
        {8, 3, "Error 8 : Cannot Add_Message, invalid Field ID: 3"},
        {9, 9, "Error 9 : Invalid X or Y coordinate defined in Add_Message ID: 9"},
        {10, 0, "Error 10 : Cannot Dispose_fields, no fields exist"},
        // 84 characters, cut at 80.
        {11, 0, "Error 11 : Cannot Create_Fields - fields already created, reset with Dispose_fie"},
        {12, 0, "Error 12 : Use Create_Tables before Activate_Table"},
        {13, 0, "Error 13 : Cannot Activate_Table - Table outside range"},
        {14, 0, "Error 14 : call Create_Tables or Create_Fields first"},
        {0, 0, "Aborting"},
        {15, 0, "Aborting"},
        {255, 0, "Aborting"},
    };
    for (const auto &c : Cases) {
        // A fresh start for each case is needed because a stop leaves its key queued and does not
        // clear the row. Otherwise the second case would count 2 keys, and "Aborting" would be
        // followed by the tail of a longer message.
        Start_Form_Engine();
        Fatal_Outcome outcome = Run_Fatal([&] { Form_Fatal(c.Code, c.Value); });
        EXPECT_EQ(outcome.Exit_Code, 10) << "code " << int(c.Code);
        EXPECT_EQ(outcome.Row_12, c.Row) << "code " << int(c.Code);
        EXPECT_EQ(outcome.Keys_Left, 1u) << "code " << int(c.Code);
    }
}

// Each usage error the engine itself raises, from a real call.
TEST_F(TablesTest, RaisedUsageErrors) {
    // The Add_Field cases step just over the edges of the screen, columns 1 to 80 and rows 1 to
    // 25. The cases without a table show that message 14 takes precedence over message 3, even for
    // calls that need fields too.
    static const struct {
        const char *Call;
        // Runs outside Run_Fatal, so it must not raise a fatal stop itself.
        std::function<void()> Set_Up;
        std::function<void()> Body;
        const char *Row;
    } Cases[] = {
        {"Create_Fields(0)", [] {}, [] { Create_Fields(0); },
         "Error 1: Invalid value of 0 in Create_Fields with a MaxInputFields of 40"},
        {"Add_Field before Create_Fields", [] { Create_Tables(1); },
         [] { Add_Field(1, 0, 0, 0, 0, 1, 1); },
         "Error 3 : Field operation not allowed before before Create_Fields"},
        {"Add_Field id 25 of 24", [] { Create_Fields(24); },
         [] { Add_Field(25, 0, 0, 0, 0, 1, 1); }, "Error 4 : Field ID: 25 out of range"},
        {"Bind_String_Field id 0", [] { Create_Fields(24); },
         [] {
             static Short_String<10> variable;
             // Id 0 is refused although Create_Fields does allocate a record 0.
             Bind_String_Field(0, Ref_Of(variable), "!");
         },
         "Error 4 : Field ID: 0 out of range"},
        {"Add_Field column 81", [] { Create_Fields(24); }, [] { Add_Field(3, 0, 0, 0, 0, 81, 5); },
         "Error 6 : Invalid X or Y value defined in Add_Field ID: 3"},
        {"Add_Field column 0", [] { Create_Fields(24); }, [] { Add_Field(4, 0, 0, 0, 0, 0, 5); },
         "Error 6 : Invalid X or Y value defined in Add_Field ID: 4"},
        {"Add_Field row 0", [] { Create_Fields(24); }, [] { Add_Field(5, 0, 0, 0, 0, 1, 0); },
         "Error 6 : Invalid X or Y value defined in Add_Field ID: 5"},
        {"Add_Field row 26", [] { Create_Fields(24); }, [] { Add_Field(24, 0, 0, 0, 0, 1, 26); },
         "Error 6 : Invalid X or Y value defined in Add_Field ID: 24"},
        {"Dispose_fields twice",
         [] {
             // The first disposal removes the fields but keeps the table, so the second one ends
             // with message 10 and not 14.
             Create_Fields(24);
             Dispose_fields();
         },
         [] { Dispose_fields(); }, "Error 10 : Cannot Dispose_fields, no fields exist"},
        {"Set_Form_Colors first", [] {}, [] { Set_Form_Colors(1, 2, 3, 4, 5, 6); },
         "Error 14 : call Create_Tables or Create_Fields first"},
        {"Allow_Escape first", [] {}, [] { Allow_Escape(false); },
         "Error 14 : call Create_Tables or Create_Fields first"},
        {"Add_Field first", [] {}, [] { Add_Field(1, 0, 0, 0, 0, 1, 1); },
         "Error 14 : call Create_Tables or Create_Fields first"},
        {"Dispose_fields first", [] {}, [] { Dispose_fields(); },
         "Error 14 : call Create_Tables or Create_Fields first"},
        {"Release_Tables first", [] {}, [] { Release_Tables(); },
         "Error 14 : call Create_Tables or Create_Fields first"},
        {"Display_All_Fields first", [] {}, [] { Display_All_Fields(); },
         "Error 14 : call Create_Tables or Create_Fields first"},
        {"Run_Form first", [] {}, [] { Run_Form(1); },
         "Error 14 : call Create_Tables or Create_Fields first"},
        {"Run_Form without fields", [] { Create_Tables(1); }, [] { Run_Form(1); },
         "Error 3 : Field operation not allowed before before Create_Fields"},
    };
    for (const auto &c : Cases) {
        Start_Form_Engine();
        c.Set_Up();
        Fatal_Outcome outcome = Run_Fatal(c.Body);
        EXPECT_EQ(outcome.Exit_Code, 10) << c.Call;
        EXPECT_EQ(outcome.Row_12, c.Row) << c.Call;
        EXPECT_EQ(outcome.Keys_Left, 1u) << c.Call;
    }
}

TEST_F(TablesTest, HeapTooSmallForATable) {
    // Less than one Form_Table needs, so the very first allocation fails and the whole budget is
    // reported as available.
    Heap_Set_Budget(100);
    Fatal_Outcome outcome = Run_Fatal([] { Create_Tables(1); });
    EXPECT_EQ(outcome.Exit_Code, 10);
    EXPECT_EQ(outcome.Row_12, "Error 2 : Insufficient Memory on Heap. Available 100. Required " +
                                  std::to_string(sizeof(Form_Table)));
}

TEST_F(TablesTest, HeapTooSmallForTheFourthField) {
    // Room for the table, which Create_Fields makes itself, and for three records. The fourth
    // record finds only the 10 spare bytes, and the message gives the size of that single request,
    // not of all the records.
    Heap_Set_Budget(sizeof(Form_Table) + 3 * sizeof(Form_Field) + 10);
    Fatal_Outcome outcome = Run_Fatal([] { Create_Fields(5); });
    EXPECT_EQ(outcome.Exit_Code, 10);
    EXPECT_EQ(outcome.Row_12, "Error 2 : Insufficient Memory on Heap. Available 10. Required " +
                                  std::to_string(sizeof(Form_Field)));
}

TEST_F(TablesTest, FieldIdCheckAcceptsOneToFieldCount) {
    Create_Fields(24);
    // Both ends of the valid range must pass, so the body runs to its end and the result is -1.
    // The ids just beyond, 0 and 25, are among the usage errors above.
    EXPECT_EQ(Test_Run_To_Exit([] {
                  Check_Field_Id(1);
                  Check_Field_Id(24);
              }),
              -1);
}
