// The screen's change list: the first render writes every row, later ones only the run of
// changed cells of a row; the notice of a window too small for the form and the form's return;
// the last render of such a window; glyphs, attributes and the cursor's look.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/host.h"

namespace {

class WindowsScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        Pc_Reset();
        Console_Clear_Screen();
        Win_Screen_Reset(80, 25);
        std::vector<Win_Cell_Write> first;
        Win_Screen_Changes(first);
        First = first;
    }
    std::vector<Win_Cell_Write> First;

    static void Put(uint8_t column, uint8_t row, const std::string &text, uint8_t attribute) {
        for (size_t i = 0; i < text.size(); ++i) {
            uint8_t *cell = Pc_Cell(static_cast<uint8_t>(column + i), row);
            cell[0] = static_cast<uint8_t>(text[i]);
            cell[1] = attribute;
        }
    }
};

TEST_F(WindowsScreen, TheFirstRenderWritesEveryCellAndTheNextNothing) {
    ASSERT_EQ(First.size(), 25u);
    for (int row = 0; row < 25; ++row) {
        EXPECT_EQ(First[row].Row, row);
        EXPECT_EQ(First[row].First, 0);
        EXPECT_EQ(First[row].Last, 79);
        EXPECT_EQ(First[row].Cells[79].Char.UnicodeChar, L' ');
        EXPECT_EQ(First[row].Cells[79].Attributes, 0x07);
    }
    std::vector<Win_Cell_Write> again;
    Win_Screen_Changes(again);
    EXPECT_TRUE(again.empty());
}

TEST_F(WindowsScreen, OnlyTheRunFromTheFirstToTheLastChangedCellOfARowIsWritten) {
    Put(10, 3, "A", 0x1E);
    Put(14, 3, "B", 0x1E);
    Put(79, 24, "\xB1", 0x17);
    std::vector<Win_Cell_Write> writes;
    Win_Screen_Changes(writes);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].Row, 3);
    EXPECT_EQ(writes[0].First, 10);
    EXPECT_EQ(writes[0].Last, 14);
    EXPECT_EQ(writes[0].Cells[0].Char.UnicodeChar, L'A');
    EXPECT_EQ(writes[0].Cells[0].Attributes, 0x1E);
    EXPECT_EQ(writes[0].Cells[4].Char.UnicodeChar, L'B');
    EXPECT_EQ(writes[1].Row, 24);
    EXPECT_EQ(writes[1].First, 79);
    EXPECT_EQ(writes[1].Last, 79);
    EXPECT_EQ(writes[1].Cells[0].Char.UnicodeChar, L'\u2592');
    // An attribute alone changing is a change too.
    Put(10, 3, "A", 0x4F);
    writes.clear();
    Win_Screen_Changes(writes);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].First, 10);
    EXPECT_EQ(writes[0].Last, 10);
    EXPECT_EQ(writes[0].Cells[0].Attributes, 0x4F);
}

TEST_F(WindowsScreen, ASmallerWindowGetsWhatFitsAndAnInvalidatedOneEverything) {
    // 24 rows are enough for the form; the screen's 25th row does not fit.
    Win_Screen_Reset(80, 24);
    std::vector<Win_Cell_Write> writes;
    Win_Screen_Changes(writes);
    ASSERT_EQ(writes.size(), 24u);
    EXPECT_EQ(writes[0].Last, 79);
    Win_Screen.Valid = false; // contents unknown, as after a resize
    writes.clear();
    Win_Screen_Changes(writes);
    EXPECT_EQ(writes.size(), 24u);
}

// The text of a write, as the window shows it.
std::string Text_Of(const Win_Cell_Write &write) {
    std::string text;
    for (int i = 0; i <= write.Last - write.First; ++i)
        text += static_cast<char>(write.Cells[i].Char.UnicodeChar);
    return text;
}

TEST_F(WindowsScreen, AWindowSmallerThan80x24ShowsTheNoticeUntilItGrows) {
    Put(5, 3, "typed", 0x1E);
    std::vector<Win_Cell_Write> writes;
    Win_Screen_Changes(writes);
    Win_Screen_Reset(80, 20);
    writes.clear();
    EXPECT_TRUE(Win_Screen_Changes(writes)); // the window is blanked first
    EXPECT_TRUE(Win_Screen_Too_Small());
    const struct {
        int Row;
        int First;
        const char *Text;
    } lines[] = {{8, 20, "The terminal is too small for the form."},
                 {9, 23, "It needs 80 x 24 and has 80 x 20."},
                 {10, 26, "Enlarge it to go on editing,"},
                 {11, 22, "or press Esc to quit without saving."}};
    ASSERT_EQ(writes.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(writes[i].Row, lines[i].Row);
        EXPECT_EQ(writes[i].First, lines[i].First);
        EXPECT_EQ(Text_Of(writes[i]), lines[i].Text);
        EXPECT_EQ(writes[i].Cells[0].Attributes, 0x07); // the clearing attribute
    }
    // Changes behind the notice write nothing; a new size draws it again with that size.
    Put(10, 3, "more", 0x1E);
    writes.clear();
    EXPECT_FALSE(Win_Screen_Changes(writes));
    EXPECT_TRUE(writes.empty());
    Win_Screen_Reset(79, 30);
    writes.clear();
    EXPECT_TRUE(Win_Screen_Changes(writes));
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(Text_Of(writes[1]), "It needs 80 x 24 and has 79 x 30.");
    // Grown: the window is blanked and the whole screen, as it is now, comes back.
    Win_Screen_Reset(100, 30);
    writes.clear();
    EXPECT_TRUE(Win_Screen_Changes(writes));
    EXPECT_FALSE(Win_Screen_Too_Small());
    ASSERT_EQ(writes.size(), 25u);
    EXPECT_EQ(writes[3].Last, 79);
    EXPECT_EQ(Text_Of(writes[3]).substr(5, 9), "typedmore");
    writes.clear();
    EXPECT_FALSE(Win_Screen_Changes(writes));
    EXPECT_TRUE(writes.empty());
}

// A console with a window of its own names it so; one drawn in a terminal names the terminal.
TEST_F(WindowsScreen, TheNoticeNamesTheWindowOrTheTerminalTheConsoleShowsIn) {
    const struct {
        bool Own_Window;
        int First;
        const char *Text;
    } cases[] = {{true, 21, "The window is too small for the form."},
                 {false, 20, "The terminal is too small for the form."}};
    for (const auto &notice : cases) {
        SCOPED_TRACE(notice.Text);
        Win_Screen.Own_Window = notice.Own_Window;
        Win_Screen_Reset(80, 20);
        std::vector<Win_Cell_Write> writes;
        Win_Screen_Changes(writes);
        ASSERT_EQ(writes.size(), 4u);
        EXPECT_EQ(writes[0].First, notice.First);
        EXPECT_EQ(Text_Of(writes[0]), notice.Text);
    }
    Win_Screen.Own_Window = false;
}

TEST_F(WindowsScreen, TheLastRenderOfATooSmallWindowShowsTheRowsUpToTheCursor) {
    Put(0, 0, "top", 0x07);
    Put(0, 22, "Runtime error 002", 0x07);
    Pc_Cursor_Column = 0;
    Pc_Cursor_Row = 23;
    Win_Screen_Reset(80, 10);
    std::vector<Win_Cell_Write> writes;
    int cursor_row = -1;
    EXPECT_TRUE(Win_Screen_Last_Changes(writes, cursor_row));
    EXPECT_EQ(cursor_row, 9);
    ASSERT_EQ(writes.size(), 10u);
    EXPECT_EQ(writes[8].Row, 8);
    EXPECT_EQ(Text_Of(writes[8]).substr(0, 17), "Runtime error 002");
    // In a window of the right size it is an ordinary render.
    Win_Screen_Reset(80, 25);
    writes.clear();
    EXPECT_TRUE(Win_Screen_Last_Changes(writes, cursor_row));
    EXPECT_EQ(cursor_row, 23);
    EXPECT_EQ(writes.size(), 25u);
}

TEST(WindowsGlyphs, EveryCodeShowsAsItsUnicodeCharacter) {
    const struct {
        uint8_t Code;
        wchar_t Glyph;
    } glyphs[] = {{0, L' '},         {1, L'\u263A'},    {0x1B, L'\u2190'}, {'A', L'A'},
                  {0x7F, L'\u2302'}, {0x82, L'\u00E9'}, {0xB1, L'\u2592'}, {0xC9, L'\u2554'},
                  {0xCD, L'\u2550'}, {0xDB, L'\u2588'}, {0xFF, L'\u00A0'}};
    for (const auto &glyph : glyphs) EXPECT_EQ(Win_Glyph(glyph.Code), glyph.Glyph) << +glyph.Code;
    // The attribute's bits are the console's: blue background, yellow foreground; the blink bit
    // a bright background.
    EXPECT_EQ(Win_Attribute(0x1E),
              BACKGROUND_BLUE | FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_INTENSITY);
    EXPECT_EQ(Win_Attribute(0x9F) & BACKGROUND_INTENSITY, BACKGROUND_INTENSITY);
}

TEST(WindowsCursor, InsertIsALowCursorOverwriteAFullBlockAndHiddenIsHidden) {
    Pc_Reset();
    bool visible = false;
    DWORD percent = 0;
    Bios_Set_Cursor_Shape(6, 7);
    Win_Cursor_Look(visible, percent);
    EXPECT_TRUE(visible);
    EXPECT_EQ(percent, 25u);
    Bios_Set_Cursor_Shape(0, 7);
    Win_Cursor_Look(visible, percent);
    EXPECT_TRUE(visible);
    EXPECT_EQ(percent, 100u);
    Bios_Set_Cursor_Shape(0x20, 0);
    Win_Cursor_Look(visible, percent);
    EXPECT_FALSE(visible);
    Bios_Set_Cursor_Shape(7, 6);
    Win_Cursor_Look(visible, percent);
    EXPECT_FALSE(visible);
}

} // namespace
