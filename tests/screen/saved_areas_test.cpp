// Saved screen areas, the cursor, the prompt line and the window start-up.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "keyboard/keyboard.h"
#include "tests/support/test_backend.h"
#include "screen/screen.h"

namespace {

std::string Repeat(const std::string &glyph, int count) {
    std::string result;
    for (int i = 0; i < count; ++i) result += glyph;
    return result;
}

// Every cell different: letters cycling along the rows, the column number as attribute.
void Fill_Pattern() {
    // The letters shift by one from row to row, so a misplaced row shows. Row 24 starts at (24 +
    // 1) % 26 = 25, giving "zabc...", and row 25 at 26 % 26 = 0, giving "abc...". The expected
    // texts of the prompt tests rest on this.
    for (uint8_t row = 1; row <= 25; ++row) {
        for (uint8_t column = 1; column <= 80; ++column) {
            String255 cell;
            cell.Append(static_cast<char>('a' + (row + column) % 26));
            Put_Attr_Text(column, row, static_cast<uint8_t>(column), cell);
        }
    }
}

// The adapter has to be set before Detect_Video, which derives the video segment and the snow
// check from it. Tests that loop over adapters or cases call this again so that each pass starts
// afresh.
void Start(Pc_Adapter adapter, uint8_t mode) {
    Test_Reset_Platform();
    Test_Set_Adapter(adapter, mode);
    Detect_Video();
    Init_Key_Reader();
    Window_Start();
}

class Screen_Saved_Areas : public ::testing::Test {
  protected:
    void SetUp() override { Start(AdapterVga, ColorTextMode); }
};

TEST_F(Screen_Saved_Areas, BlockLayoutAndRestore) {
    for (Pc_Adapter adapter : {AdapterVga, AdapterCga}) { // one block move; cell by cell
        Start(adapter, ColorTextMode);
        Put_Attr_Text(3, 2, 0x1E, "ABC");
        Put_Attr_Text(3, 3, 0x4F, "DEF");
        // The rectangle needs 3 columns * 2 rows * 2 bytes = 12 bytes. The two spare bytes keep
        // 0xEE unless Save_Rect writes too far.
        uint8_t block[14];
        std::memset(block, 0xEE, sizeof block);
        Save_Rect(3, 2, 5, 3, block);
        // Each cell is its character followed by its attribute, and the second row follows the
        // first without a gap.
        const uint8_t expected[14] = {'A',  0x1E, 'B',  0x1E, 'C',  0x1E, 'D',
                                      0x4F, 'E',  0x4F, 'F',  0x4F, 0xEE, 0xEE};
        EXPECT_EQ(std::memcmp(block, expected, sizeof block), 0) << "adapter " << int(adapter);
        EXPECT_EQ(Saved_Area_Size(3, 2, 5, 3), 12u);

        // Overwrites the saved cells and a margin around them, so the checks show both that the
        // block comes back and that its neighbours stay untouched.
        Fill_Rect(1, 1, 10, 5, 7, 0, '#');
        Restore_Rect(3, 2, 5, 3, block);
        EXPECT_EQ(Test_Screen_Text(1, 1, 10, 5), "##########\n"
                                                 "##ABC#####\n"
                                                 "##DEF#####\n"
                                                 "##########\n"
                                                 "##########")
            << "adapter " << int(adapter);
        EXPECT_EQ(Test_Screen_Attrs(2, 2, 6, 3), "07 1E 1E 1E 07\n"
                                                 "07 4F 4F 4F 07");
        EXPECT_EQ(Pc_Interrupts_Disabled, 0);
        // Only the CGA pass goes through the retrace wait, which turns interrupts off for an
        // access. A depth of 1 means the accesses do not nest, and the count above must be back at
        // 0 afterwards.
        EXPECT_EQ(Test_Max_Interrupt_Depth(), adapter == AdapterCga ? 1 : 0);
    }
}

TEST_F(Screen_Saved_Areas, EmptyRectanglesCopyNothing) {
    uint8_t block[4] = {1, 2, 3, 4};
    Save_Rect(5, 1, 4, 1, block); // width 0
    Save_Rect(1, 2, 3, 1, block); // top below bottom
    EXPECT_EQ(block[0], 1);
    auto before = Test_Video_Snapshot(ColorSegment);
    // The block's bytes differ from the blank cells on the screen, so even one copied cell would
    // change the snapshot.
    Restore_Rect(5, 1, 4, 1, block);
    Restore_Rect(1, 2, 3, 1, block);
    EXPECT_EQ(Test_Video_Snapshot(ColorSegment), before);
    EXPECT_EQ(Saved_Area_Size(5, 1, 4, 1), 0u);
    EXPECT_EQ(Saved_Area_Size(1, 2, 3, 1), 0u);
}

TEST_F(Screen_Saved_Areas, PromptLineTable) {
    static const struct {
        uint8_t column;
        int length;
        const char *shown_24; // row 24 (and 25) while the prompt waits
        const char *shown_25;
    } Cases[] = {
        {1, 80, "01234567890123456789", "abc"},        // the whole row
        {1, 100, "01234567890123456789", "abc"},       // cut to 80 cells
        {1, 0, nullptr, nullptr},                      // writes nothing
        {10, 80, "zabcdefgh0123456789", "123456789j"}, // runs on into the next row
    };
    for (const auto &c : Cases) {
        SCOPED_TRACE(testing::Message() << "column " << int(c.column) << " length " << c.length);
        Start(AdapterVga, ColorTextMode);
        Fill_Pattern();
        Console_Place_Cursor(5, 6);
        auto before = Test_Video_Snapshot(ColorSegment);
        std::string text;
        for (int i = 0; i < c.length; ++i) text += static_cast<char>('0' + i % 10);

        std::string row_24;
        std::string row_25;
        std::vector<uint8_t> shown;
        // The prompt can be seen only during the wait, because Prompt_Line puts the covered cells
        // back before it returns. The hook therefore copies the screen at that moment.
        Test_On_Wait_For_Key([&] {
            row_24 = Test_Screen_Text(1, 24, 80, 24);
            row_25 = Test_Screen_Text(1, 25, 80, 25);
            shown = Test_Video_Snapshot(ColorSegment);
        });
        Test_Push_Text("y");
        uint8_t key = 0;
        Prompt_Line(c.column, 24, 15, 4, String255(text), key);
        // The hook refers to locals of this pass, so it must be removed before they go out of
        // scope.
        Test_On_Wait_For_Key(nullptr);

        EXPECT_EQ(key, 'y');
        EXPECT_EQ(Test_Video_Snapshot(ColorSegment), before);
        // Console_Place_Cursor counts from 1 and these fields from 0, so (5, 6) reads as 4 and 5.
        // The prompt must leave the cursor where it was.
        EXPECT_EQ(Pc_Cursor_Column, 4);
        EXPECT_EQ(Pc_Cursor_Row, 5);
        // An empty prompt still waits for its key, but the screen during the wait equals the one
        // before.
        if (c.shown_24 == nullptr) {
            EXPECT_EQ(shown, before);
            continue;
        }
        // Compare the start of the rows; the rest of a row is the same digits or pattern.
        EXPECT_EQ(row_24.substr(0, std::strlen(c.shown_24)), c.shown_24);
        EXPECT_EQ(row_25.substr(0, std::strlen(c.shown_25)), c.shown_25);
        auto shown_attr = [&](uint8_t column, uint8_t row) {
            // Cell_Offset gives the byte of the character; the attribute is the byte after it.
            return shown[Cell_Offset(column, row) + 1];
        };
        EXPECT_EQ(shown_attr(c.column, 24), 0x4F);
        EXPECT_EQ(shown_attr(80, 24), 0x4F);
        if (c.column > 1) { // the cell before the prompt keeps the pattern
            EXPECT_EQ(shown_attr(c.column - 1, 24), c.column - 1);
        }
        // A prompt from column 1 must stop at column 80, so row 25 keeps the pattern's attribute
        // 1. Without the cut, the 100-character case would put 20 cells there.
        EXPECT_EQ(shown_attr(1, 25), c.column == 1 ? 1 : 0x4F);
    }
}

TEST_F(Screen_Saved_Areas, PromptLineShowsExactlyItsCells) {
    Fill_Pattern();
    std::string row_24;
    std::string attrs_24;
    std::string row_25;
    Test_On_Wait_For_Key([&] {
        row_24 = Test_Screen_Text(1, 24, 80, 24);
        attrs_24 = Test_Screen_Attrs(1, 24, 80, 24);
        row_25 = Test_Screen_Text(1, 25, 3, 25);
    });
    // The low byte is 0, which marks an extended key with its scan code 0x44 in the high byte.
    // Prompt_Line has to return it as a single key value.
    Test_Push_Key(0x4400); // F10
    uint8_t key = 0;
    Prompt_Line(1, 24, 15, 4, String255(Repeat("Err ", 20)), key);
    EXPECT_EQ(key, KeyF10);
    // The text is 80 characters long, but its last one is a blank and trailing blanks are trimmed
    // from the row. The 80 attributes below prove that the last cell was written too.
    EXPECT_EQ(row_24, Repeat("Err ", 19) + "Err");
    EXPECT_EQ(attrs_24, Repeat("4F ", 79) + "4F");
    EXPECT_EQ(row_25, "abc"); // the pattern at (1..3, 25)
}

TEST_F(Screen_Saved_Areas, CursorShapesByAdapter) {
    static const struct {
        Pc_Adapter adapter;
        uint8_t mode;
        // These are scan lines of a character cell. The block runs from 0 to the last line and the
        // line cursor takes the last two: 6 and 7 in the colour mode, 12 and 13 in the mono mode.
        uint8_t block_start, block_end, line_start, line_end;
    } Cases[] = {
        {AdapterVga, ColorTextMode, 0, 7, 6, 7},
        {AdapterCga, ColorTextMode, 0, 7, 6, 7},
        {AdapterMda, MonoTextMode, 0, 13, 12, 13},
    };
    for (const auto &c : Cases) {
        Start(c.adapter, c.mode);
        SCOPED_TRACE(testing::Message() << "adapter " << int(c.adapter));
        Block_Cursor();
        EXPECT_EQ(Pc_Cursor_Start, c.block_start);
        EXPECT_EQ(Pc_Cursor_End, c.block_end);
        Line_Cursor();
        EXPECT_EQ(Pc_Cursor_Start, c.line_start);
        EXPECT_EQ(Pc_Cursor_End, c.line_end);
    }
}

TEST_F(Screen_Saved_Areas, CursorPositionAndShape) {
    uint8_t column, row, start_line, end_line;
    Get_Cursor(column, row, start_line, end_line);
    EXPECT_EQ(column, 1);
    EXPECT_EQ(row, 1);

    // The last valid corner comes first. Each call after it breaks one limit, so reading back 80
    // and 25 shows that none of them moved the cursor.
    Place_Cursor(80, 25);
    Place_Cursor(81, 1); // off the screen: ignored
    Place_Cursor(1, 26);
    Place_Cursor(0, 5);
    Set_Cursor_Shape(0x26, 0x47); // handed on unmasked; Get_Cursor keeps the low 4 bits
    EXPECT_EQ(Pc_Cursor_Start, 0x26);
    EXPECT_EQ(Pc_Cursor_End, 0x47);
    Get_Cursor(column, row, start_line, end_line);
    EXPECT_EQ(column, 80);
    EXPECT_EQ(row, 25);
    // 0x26 & 0x0F is 6, and 0x47 & 0x0F below is 7.
    EXPECT_EQ(start_line, 6);
    EXPECT_EQ(end_line, 7);
}

TEST_F(Screen_Saved_Areas, WindowStartTakesTheConsoleRows) {
    // SetUp has already run Window_Start, so the row count and the values below are changed
    // afterwards. The second Window_Start must replace them all rather than rely on a first-run
    // state.
    Test_Set_Rows(50);
    Shadow_Color = 3;
    Window_Status = WindowHeapTooSmall;
    Open_Window(2, 2, 10, 5, 15, 1, 6);
    Heap_Set_Budget(DefaultHeapBudget); // a fresh program's heap, as the table will be
    Window_Start();
    EXPECT_EQ(Screen_Rows, 50);
    EXPECT_EQ(Shadow_Color, 8);
    EXPECT_EQ(Window_Status, WindowRecorded);
    EXPECT_EQ(Window_Stack.Count, 0);
}

} // namespace
