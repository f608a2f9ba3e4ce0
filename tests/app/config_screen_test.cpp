// The editor's screen and form over the test backend: the drawing in colour and monochrome,
// the 24 fields' places, links and pictures, and one whole run of the program.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

#include "app/app.h"
#include "form/form.h"
#include "keyboard/keyboard.h"
#include "tests/support/test_backend.h"
#include "tests/support/scratch_directory.h"
#include "screen/screen.h"
#include "startup/startup.h"

// The start-up order of the program, on a fresh machine in the given adapter and mode.
static void Start_Up(Pc_Adapter adapter, uint8_t mode) {
    Test_Reset_Platform();
    Test_Set_Adapter(adapter, mode);
    Start_Subsystems();
    Console_Clear_Screen();
}

static const char *const EmptyScreen =
    "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒\n"
    "▒▒▒▒▒▒╔═══════════════════════════════════════════════════════════════════╗▒▒▒▒▒\n"
    "▒▒▒▒▒▒║                                                                   ║▒▒▒▒▒\n"
    "▒▒▒▒▒▒║   Sysops First Name                                               ║▒▒▒▒▒\n"
    "▒▒▒▒▒▒║   Sysops Last Name                                                ║▒▒▒▒▒\n"
    "▒▒▒▒▒▒║   Systems Name (BBS)                                              ║▒▒▒▒▒\n"
    "▒▒▒▒▒▒║                                                                   ║▒▒▒▒▒\n"
    "▒▒▒▒▒▒╠═══════════════════════════════════════════════════════════════════╣▒▒▒▒▒\n"
    "▒▒▒▒▒▒║                                                                   ║▒▒▒▒▒\n"
    "▒▒▒▒▒▒║   Number of Trys to Call           Secs to Wait for Carrier       ║▒▒▒▒▒\n"
    "▒▒▒▒▒▒║   Allow LD Call Backs              Auto Upgrade on LD Calls       ║▒▒▒▒▒\n"
    "▒▒▒▒▒▒║   Auto LD Sec. Level               Let User Change Number         ║▒▒▒▒▒\n"
    "▒▒▒▒▒▒║                                                                   ║▒▒▒▒▒\n"
    "▒▒▒▒▒▒╠═══════════════════════════════════════════════════════════════════╣▒▒▒▒▒\n"
    "▒▒▒▒▒▒║                                                                   ║▒▒▒▒▒\n"
    "▒▒▒▒▒▒║   Level Def.    Old Level        New Level          New Time      ║▒▒▒▒▒\n"
    "▒▒▒▒▒▒║                                                                   ║▒▒▒▒▒\n"
    "▒▒▒▒▒▒║   Level 1                                                         ║▒▒▒▒▒\n"
    "▒▒▒▒▒▒║   Level 2                                                         ║▒▒▒▒▒\n"
    "▒▒▒▒▒▒║   Level 3                                                         ║▒▒▒▒▒\n"
    "▒▒▒▒▒▒║   Level 4                                                         ║▒▒▒▒▒\n"
    "▒▒▒▒▒▒║   Level 5                                                         ║▒▒▒▒▒\n"
    "▒▒▒▒▒▒╚═══════════════| Press Esc to Exit or press F10 to Save |══════════╝▒▒▒▒▒\n"
    "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒\n";

static std::string Repeat(const char *attr, int count) {
    std::string result;
    for (int i = 0; i < count; ++i) result += (i ? " " : "") + std::string(attr);
    return result;
}

struct Screen_Colours {
    const char *Name;
    Pc_Adapter Adapter;
    uint8_t Mode;
    const char *Frame; // the window's frame and inside
    const char *Label; // labels and the hint
};

TEST(ConfigScreen, DrawsEveryLabelJointAndSeparatorInBothSchemes) {
    static const Screen_Colours Cases[] = {
        {"colour", AdapterVga, ColorTextMode, "1E", "1F"},
        {"monochrome", AdapterMda, MonoTextMode, "0F", "07"},
    };
    for (const Screen_Colours &c : Cases) {
        SCOPED_TRACE(c.Name);
        Start_Up(c.Adapter, c.Mode);
        Draw_Config_Screen();
        EXPECT_EQ(Test_Screen_Text(1, 1, 80, 25), EmptyScreen);
        EXPECT_EQ(Test_Screen_Attrs(1, 1, 3, 1), "0B 0B 0B"); // the shade
        EXPECT_EQ(Test_Screen_Attrs(7, 2, 8, 2), std::string(c.Frame) + " " + c.Frame);
        EXPECT_EQ(Test_Screen_Attrs(11, 4, 12, 4), std::string(c.Label) + " " + c.Label);
        EXPECT_EQ(Test_Screen_Attrs(23, 23, 23, 23), c.Label); // the hint
        // The separators are yellow on blue whatever the display.
        EXPECT_EQ(Test_Screen_Attrs(7, 8, 75, 8), Repeat("1E", 69));
        EXPECT_EQ(Test_Screen_Attrs(7, 14, 75, 14), Repeat("1E", 69));
        // Row 25 keeps the cleared screen.
        EXPECT_EQ(Test_Screen_Attrs(1, 25, 80, 25), Repeat("07", 80));
        EXPECT_EQ(Explode_Delay, 500);
    }
}

TEST(ConfigScreen, MonochromeSchemeGoesToTheForm) {
    Start_Up(AdapterMda, MonoTextMode);
    Draw_Config_Screen();
    Empty_Config();
    Define_Config_Form();
    const Form_Colors &colours = Table().Colors;
    EXPECT_EQ(colours.Current_Fg, 0);
    EXPECT_EQ(colours.Current_Bg, 7);
    EXPECT_EQ(colours.Other_Fg, 15);
    EXPECT_EQ(colours.Other_Bg, 0);
    EXPECT_EQ(colours.Prompt_Fg, 0);
    EXPECT_EQ(colours.Prompt_Bg, 7);
    Release_Config_Form();
}

struct Field_Row {
    uint8_t Id, Column, Row, Up, Down, Left, Right;
    const char *Picture;
    uint8_t Kind;
};

TEST(ConfigForm, FieldsHaveTheirPlacesLinksAndPictures) {
    const std::string bbs(35, '!');
    const Field_Row Rows[] = {
        {1, 32, 4, 23, 2, 23, 2, "!*************", FieldKindString},
        {2, 32, 5, 1, 3, 1, 3, "!*************", FieldKindString},
        {3, 32, 6, 2, 4, 8, 4, bbs.c_str(), FieldKindString},
        {4, 36, 10, 3, 5, 3, 5, "#", FieldKindInteger},
        {5, 70, 10, 4, 6, 4, 6, "##", FieldKindInteger},
        {6, 36, 11, 5, 7, 5, 7, "!", FieldKindString},
        {7, 71, 11, 6, 8, 6, 8, "!", FieldKindString},
        {8, 32, 12, 7, 9, 7, 9, "!!!!!!!!!!", FieldKindString},
        {9, 71, 12, 8, 10, 8, 10, "!", FieldKindString},
        {10, 25, 18, 9, 11, 9, 11, "!!!!!!!!!!", FieldKindString},
        {11, 42, 18, 10, 12, 10, 12, "!!!!!!!!!!", FieldKindString},
        {12, 64, 18, 11, 13, 11, 13, "###", FieldKindString},
        {22, 25, 22, 21, 23, 21, 23, "!!!!!!!!!!", FieldKindString},
        {23, 42, 22, 22, 24, 22, 24, "!!!!!!!!!!", FieldKindString},
        {24, 64, 22, 23, 1, 23, 1, "###", FieldKindString},
    };
    Start_Up(AdapterVga, ColorTextMode);
    Draw_Config_Screen();
    Empty_Config();
    Define_Config_Form();
    EXPECT_EQ(Table().Field_Count, 24);
    EXPECT_TRUE(Table().Escape_Allowed);
    for (const Field_Row &row : Rows) {
        SCOPED_TRACE("field " + std::to_string(row.Id));
        const Form_Field &field = Field(row.Id);
        EXPECT_EQ(field.Column, row.Column);
        EXPECT_EQ(field.Row, row.Row);
        EXPECT_EQ(field.Up_Link, row.Up);
        EXPECT_EQ(field.Down_Link, row.Down);
        EXPECT_EQ(field.Left_Link, row.Left);
        EXPECT_EQ(field.Right_Link, row.Right);
        EXPECT_EQ(field.Picture.Str(), row.Picture);
        EXPECT_EQ(field.Kind, row.Kind);
    }
    EXPECT_EQ(Field(4).Min_Value, 1);
    EXPECT_EQ(Field(4).Max_Value, 9);
    EXPECT_EQ(Field(5).Min_Value, 1);
    EXPECT_EQ(Field(5).Max_Value, 60);
    // Every field is bound to its own variable: fields 13 to 15 to level row 2.
    EXPECT_EQ(Field(13).Target.String.Text, Level_Table.Rows[2].Old_Level.Text);
    EXPECT_EQ(Field(15).Target.String.Text, Level_Table.Rows[2].New_Time.Text);
    EXPECT_EQ(Field(9).Target.String.Text, Config.Let_User_Change.Text);
    Release_Config_Form();
}

// Whole runs of the program in a scratch directory.
class ProgramRun : public Scratch_Directory_Test {
  protected:
    static std::string File_Bytes() {
        std::ifstream file(ConfigFileName, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    static void Put_File(const std::string &bytes) {
        std::ofstream(ConfigFileName, std::ios::binary) << bytes;
    }
    static int Run() {
        return Test_Run_To_Exit([] { Run_Program(); });
    }
};

static const char *const LoadedFile = "Jim\r\nBob\r\nTHE BOARD\r\n3\r\n45\r\nY\r\nN\r\n50\r\n"
                                      "10 20 60\r\n20 30 90\r\nA B C\r\nD E F\r\nG H I\r\nY\r\n";

TEST_F(ProgramRun, EscAsTheFirstKeyLeavesNoFileAndABlankScreen) {
    Test_Push_Keys({0x011B});
    EXPECT_EQ(Run(), 0);
    EXPECT_FALSE(File_Exists(ConfigFileName));
    EXPECT_EQ(Test_Screen_Text(1, 1, 80, 25), std::string(24, '\n'));
    EXPECT_EQ(Pc_Cursor_Column, 0);
    EXPECT_EQ(Pc_Cursor_Row, 0);
}

TEST_F(ProgramRun, F10WithNoFileWritesTheEmptyLines) {
    Test_Push_Keys({0x4400});
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(File_Bytes(), "\r\n\r\n\r\n0\r\n0\r\n\r\n\r\n\r\n  \r\n  \r\n  \r\n  \r\n  \r\n\r\n");
    EXPECT_EQ(Test_Screen_Text(1, 1, 80, 25), std::string(24, '\n'));
    EXPECT_EQ(Pc_Cursor_Column, 0);
    EXPECT_EQ(Pc_Cursor_Row, 4);
}

TEST_F(ProgramRun, ALoadedFileIsShownAndSavedUnchanged) {
    Put_File(LoadedFile);
    Test_On_Wait_For_Key([] {
        static bool checked = false;
        if (checked) return;
        checked = true;
        EXPECT_EQ(Test_Screen_Text(32, 4, 45, 6), "Jim\nBob\nTHE BOARD");
        EXPECT_EQ(Test_Screen_Text(36, 10, 36, 10), "3");
        EXPECT_EQ(Test_Screen_Text(70, 10, 71, 10), "45");
        EXPECT_EQ(Test_Screen_Text(25, 19, 66, 19), "20               30                    90");
    });
    Test_Push_Keys({0x4400});
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(File_Bytes(), LoadedFile);
}

TEST_F(ProgramRun, TheRightButtonSavesWithoutTheFieldBeingEdited) {
    Put_File(LoadedFile);
    Test_Set_Mouse(true);
    Test_Push_Keys({0x1E61, 0x0F09, 0x1E61}); // "a" into field 1, Tab, "a" into field 2
    // The mouse stays at rest while the keys are read, then the right button goes down.
    for (int i = 0; i < 3; ++i) Test_Push_Mouse_Step({0, 0, 0});
    Test_Push_Mouse_Step({0, 0, 2});
    EXPECT_EQ(Run(), 0);
    std::string saved = File_Bytes();
    EXPECT_EQ(saved.substr(0, 11), "Jima\r\nBob\r\n");
}

// The run-time error stop leaves one state whether it came while loading (over the drawn
// form) or while saving (on the cleared screen): the message alone on the top row, its words
// on the row below, and the cursor at the start of the row below them, where the shell's
// prompt follows.
static void Expect_Stop_Screen(const std::string &message, const std::string &words) {
    EXPECT_EQ(Test_Screen_Text(1, 1, 80, 25), message + "\n" + words + std::string(23, '\n'));
    EXPECT_EQ(Pc_Cursor_Column, 0);
    EXPECT_EQ(Pc_Cursor_Row, 2);
}

TEST_F(ProgramRun, ABadNumberStopsTheLoadWithCode106) {
    Put_File("a\r\nb\r\nc\r\n7tries\r\n");
    EXPECT_EQ(Run(), 106);
    Expect_Stop_Screen("Runtime error 106 at 0001:0134.",
                       "dorvcfg: dorvance.cfg, line 4: \"7tries\" is not a number");
    EXPECT_EQ(File_Bytes(), "a\r\nb\r\nc\r\n7tries\r\n");
}

TEST_F(ProgramRun, AFailedSaveLeavesTheSameScreenAsAFailedLoad) {
    Put_File(LoadedFile);
    chmod(ConfigFileName, 0444);
    Test_Push_Keys({0x4400});
    EXPECT_EQ(Run(), 5);
    std::string top = Test_Screen_Text(1, 1, 80, 1);
    EXPECT_EQ(top.substr(0, 21), "Runtime error 005 at ");
    Expect_Stop_Screen(top, "dorvcfg: dorvance.cfg: permission denied");
    EXPECT_EQ(File_Bytes(), LoadedFile);
}

// Letters outside ASCII typed into the names go into the file as their code page 437 bytes
// and show as themselves; the same codes are no mouse gestures or keys there.
TEST_F(ProgramRun, LettersOutsideAsciiAreSavedAsCodePage437) {
    // "Jürgen" in the first name, "Ä" (142) in the last; "ä" is 132, the right button's code.
    Test_Push_Keys({0x244A, 0x0081, 0x1372, 0x2267, 0x1265, 0x316E, 0x0F09, 0x008E, 0x0084});
    Test_On_Wait_For_Key([] {
        if (Test_Keys_Waiting() != 0) return;
        EXPECT_EQ(Test_Screen_Text(32, 4, 45, 5), "Jürgen\nÄä");
        Test_On_Wait_For_Key(nullptr);
        Test_Push_Keys({0x4400});
    });
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(File_Bytes().substr(0, 12), "J\x81rgen\r\n\x8E\x84\r\n");
}
