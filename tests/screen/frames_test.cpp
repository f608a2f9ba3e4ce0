// Frames in every style, the growing box step by step, and the framed window with its shadow
// and its entry in the window table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_backend.h"
#include "screen/screen.h"

namespace {

struct Box {
    int left, top, right, bottom;
    bool operator==(const Box &) const = default;
};
std::ostream &operator<<(std::ostream &out, const Box &box) {
    return out << "(" << box.left << ", " << box.top << ")-(" << box.right << ", " << box.bottom
               << ")";
}

// The boxes seen on the screen at each pause of a growing box.
std::vector<Box> Boxes_At_Pauses;

// The one double-line box on the screen, found by its corners.
Box Visible_Box() {
    Box box = {0, 0, 0, 0};
    for (uint8_t row = 1; row <= 25; ++row) {
        for (uint8_t column = 1; column <= 80; ++column) {
            if (Test_Char_At(column, row) == 0xC9) box.left = column, box.top = row;
            if (Test_Char_At(column, row) == 0xBC) box.right = column, box.bottom = row;
        }
    }
    return box;
}

} // namespace

// The test program is linked so that the system's Console_Wait comes here first: the tests
// look at the screen at every pause of a growing box, then the test backend waits as usual.
extern "C" void __real__Z12Console_Waitj(uint32_t milliseconds);
extern "C" void __wrap__Z12Console_Waitj(uint32_t milliseconds) {
    Boxes_At_Pauses.push_back(Visible_Box());
    __real__Z12Console_Waitj(milliseconds);
}

namespace {

std::string Repeat(const std::string &glyph, int count) {
    std::string result;
    for (int i = 0; i < count; ++i) result += glyph;
    return result;
}

class Screen_Frames : public ::testing::Test {
  protected:
    void SetUp() override {
        Test_Reset_Platform();
        Detect_Video();
        Window_Start();
        Boxes_At_Pauses.clear();
    }
};

TEST_F(Screen_Frames, EditorFrameCellByCell) {
    Draw_Frame(7, 2, 75, 23, 14, 1, 2);
    std::string expected = "\n      ╔" + Repeat("═", 67) + "╗\n";
    for (int row = 3; row <= 22; ++row) expected += "      ║" + Repeat(" ", 67) + "║\n";
    expected += "      ╚" + Repeat("═", 67) + "╝\n\n"; // rows 24 and 25 empty
    EXPECT_EQ(Test_Screen_Text(1, 1, 80, 25), expected);
    EXPECT_EQ(Test_Screen_Attrs(6, 2, 9, 3), "07 1E 1E 1E\n"
                                             "07 1E 07 07");
    EXPECT_EQ(Test_Screen_Attrs(73, 23, 76, 24), "1E 1E 1E 07\n"
                                                 "07 07 07 07");
}

TEST_F(Screen_Frames, StylesTable) {
    static const struct {
        int16_t style;
        const char *rows;
    } Cases[] = {
        {0, "\n" // blank border cells around the untouched inside
            " xx\n"},
        {1, "┌──┐\n"
            "│xx│\n"
            "└──┘"},
        {2, "╔══╗\n"
            "║xx║\n"
            "╚══╝"},
        {3, "╓──╖\n"
            "║xx║\n"
            "╙──╜"},
        {4, "╒══╕\n"
            "│xx│\n"
            "╘══╛"},
        {65, "AAAA\n"
             "AxxA\n"
             "AAAA"},
        {321, "AAAA\n" // only the low byte of the number counts
              "AxxA\n"
              "AAAA"},
    };
    for (const auto &c : Cases) {
        Fill_Rect(1, 1, 4, 3, 7, 0, 'x');
        Draw_Frame(1, 1, 4, 3, 15, 1, c.style);
        EXPECT_EQ(Test_Screen_Text(1, 1, 4, 3), c.rows) << "style " << c.style;
        EXPECT_EQ(Test_Screen_Attrs(1, 1, 4, 3), "1F 1F 1F 1F\n1F 07 07 1F\n1F 1F 1F 1F")
            << "style " << c.style;
    }
}

TEST_F(Screen_Frames, NarrowAndFlatFrames) {
    Draw_Frame(1, 1, 2, 3, 15, 1, 1); // no horizontal run
    Draw_Frame(5, 1, 8, 2, 15, 1, 1); // no vertical characters
    EXPECT_EQ(Test_Screen_Text(1, 1, 8, 3), "┌┐  ┌──┐\n"
                                            "││  └──┘\n"
                                            "└┘");
}

TEST_F(Screen_Frames, DrawBoxClearsTheInside) {
    Fill_Rect(1, 1, 6, 4, 7, 0, 'x');
    Draw_Box(1, 1, 5, 4, 14, 1, 1);
    EXPECT_EQ(Test_Screen_Text(1, 1, 6, 4), "┌───┐x\n"
                                            "│   │x\n"
                                            "│   │x\n"
                                            "└───┘x");
    EXPECT_EQ(Test_Screen_Attrs(1, 2, 6, 2), "1E 1E 1E 1E 1E 07");
}

TEST_F(Screen_Frames, ExplodeBoxStepByStep) {
    Explode_Box(30, 3, 40, 20, 15, 1, 2);
    // h = 2 (36 > 11): the right edge goes 37, 39, then 40; the top and bottom arrive last.
    std::vector<Box> expected = {
        {34, 10, 37, 13}, {32, 9, 39, 14}, {30, 8, 40, 15}, {30, 7, 40, 16},
        {30, 6, 40, 17},  {30, 5, 40, 18}, {30, 4, 40, 19},
    };
    EXPECT_EQ(Boxes_At_Pauses, expected);
    EXPECT_EQ(Visible_Box(), (Box{30, 3, 40, 20}));
    EXPECT_EQ(Test_Screen_Text(29, 3, 41, 5), " ╔═════════╗\n"
                                              " ║         ║\n"
                                              " ║         ║");
    EXPECT_EQ(Test_Screen_Text(1, 21, 80, 21), "");
}

TEST_F(Screen_Frames, EditorWindowIsDrawn34Times) {
    Explode_Box(7, 2, 75, 23, 14, 1, 2);
    // 33 growing steps with h = 1 from (40, 11)-(43, 14), each followed by a pause, and the
    // final box.
    ASSERT_EQ(Boxes_At_Pauses.size(), 33u);
    EXPECT_EQ(Boxes_At_Pauses[0], (Box{40, 11, 43, 14}));
    EXPECT_EQ(Boxes_At_Pauses[1], (Box{39, 10, 44, 15}));
    EXPECT_EQ(Boxes_At_Pauses[9], (Box{31, 2, 52, 23})); // top and bottom have arrived
    EXPECT_EQ(Boxes_At_Pauses[32], (Box{8, 2, 75, 23}));
    EXPECT_EQ(Visible_Box(), (Box{7, 2, 75, 23}));
    EXPECT_EQ(Test_Waits(), std::vector<uint32_t>(33, 10));
}

TEST_F(Screen_Frames, PauseFollowsTheLow16BitsOfTheDelay) {
    static const struct {
        int32_t delay;
        bool pauses;
    } Cases[] = {
        {200, true},    // 200000: low bits 3392
        {500, false},   // the editor's 500000: low bits negative
        {1, true},      // 1000
        {0, false},     // no pause at 1 or less
        {-1, false},    // -1000
        {65, false},    // 65000 reads as -536
        {66, true},     // 66000: low bits 464
        {65536, false}, // low bits 0
    };
    for (const auto &c : Cases) {
        Test_Reset_Platform();
        Explode_Delay = c.delay;
        Explode_Box(5, 5, 6, 6, 15, 1, 1);
        // A box smaller than 4 cells each way: the full box twice, one pause between.
        EXPECT_EQ(Test_Waits().size(), c.pauses ? 1u : 0u) << "delay " << c.delay;
        EXPECT_EQ(Test_Screen_Text(5, 5, 6, 6), "┌┐\n"
                                                "└┘");
    }
}

// Every cell and colour of the screen.
std::vector<uint8_t> Screen_Cells() {
    std::vector<uint8_t> cells;
    for (uint8_t row = 1; row <= 25; ++row) {
        for (uint8_t column = 1; column <= 80; ++column) {
            cells.push_back(Test_Char_At(column, row));
            cells.push_back(Test_Attr_At(column, row));
        }
    }
    return cells;
}

// Without pauses the growing box leaves the screen as its steps would have left it.
TEST_F(Screen_Frames, WithoutPausesTheLastBoxLeavesWhatTheStepsLeave) {
    static const Box Cases[] = {{1, 1, 80, 25}, {10, 5, 30, 10},  {5, 5, 6, 6},
                                {2, 3, 8, 20},  {40, 12, 44, 13}, {70, 1, 80, 4}};
    for (const Box &box : Cases) {
        std::vector<uint8_t> screens[2];
        for (int32_t delay : {200, 500}) { // pauses, then none (the editor's)
            Fill_Rect(1, 1, 80, 25, 7, 0, '.');
            Fill_Rect(3, 2, 50, 9, 14, 4, 'x');
            Explode_Delay = delay;
            Explode_Box(static_cast<int16_t>(box.left), static_cast<int16_t>(box.top),
                        static_cast<int16_t>(box.right), static_cast<int16_t>(box.bottom), 15, 1,
                        2);
            screens[delay == 500] = Screen_Cells();
        }
        EXPECT_EQ(screens[0], screens[1]) << box;
    }
}

TEST_F(Screen_Frames, SmallBoxIsDrawnWholeTwice) {
    Explode_Box(5, 5, 7, 6, 15, 1, 2);
    EXPECT_EQ(Boxes_At_Pauses, std::vector<Box>({{5, 5, 7, 6}}));
    EXPECT_EQ(Visible_Box(), (Box{5, 5, 7, 6}));
}

class Screen_Windows : public Screen_Frames {
  protected:
    void SetUp() override {
        Screen_Frames::SetUp();
        Fill_Rect(1, 1, 80, 25, 7, 0, '.');
    }
};

TEST_F(Screen_Windows, ShadowedWindow) {
    Console_Place_Cursor(3, 4);
    Set_Cursor_Shape(6, 7);
    Open_Window(10, 5, 30, 10, 15, 1, 7);
    EXPECT_EQ(Window_Status, WindowRecorded);
    EXPECT_EQ(Test_Screen_Text(8, 4, 31, 12),
              Repeat(".", 24) + "\n" + "..╔" + Repeat("═", 19) + "╗.\n" + ".█║" + Repeat(" ", 19) +
                  "║.\n" + ".█║" + Repeat(" ", 19) + "║.\n" + ".█║" + Repeat(" ", 19) + "║.\n" +
                  ".█║" + Repeat(" ", 19) + "║.\n" + ".█╚" + Repeat("═", 19) + "╝.\n" + ".█" +
                  Repeat("█", 19) + "...\n" + Repeat(".", 24));
    EXPECT_EQ(Test_Screen_Attrs(8, 10, 12, 11), "07 08 1F 1F 1F\n"
                                                "07 08 08 08 08");
    EXPECT_EQ(Test_Screen_Attrs(27, 11, 31, 11), "08 08 07 07 07");

    ASSERT_EQ(Window_Stack.Count, 1);
    const Window_Entry &entry = *Window_Stack.Entries[1];
    EXPECT_EQ((Box{entry.Left, entry.Top, entry.Right, entry.Bottom}), (Box{9, 5, 30, 11}));
    EXPECT_EQ(entry.Cursor_Column, 3);
    EXPECT_EQ(entry.Cursor_Row, 4);
    EXPECT_EQ(entry.Cursor_Start_Line, 6);
    EXPECT_EQ(entry.Cursor_End_Line, 7);
    // The saved cells are what lay under the window and its shadow.
    Restore_Rect(9, 5, 30, 11, entry.Saved_Cells);
    for (uint8_t row = 1; row <= 25; ++row) {
        EXPECT_EQ(Test_Screen_Text(1, row, 80, row), Repeat(".", 80)) << "row " << int(row);
    }
}

TEST_F(Screen_Windows, ShadowedStyleAtColumnOneHasNoShadow) {
    Open_Window(1, 5, 6, 7, 15, 1, 7);
    // The style goes to the frame unchanged: every frame character is 07h.
    std::string frame = Test_Glyph(7);
    EXPECT_EQ(Test_Screen_Text(1, 4, 8, 8), "........\n" + Repeat(frame, 6) + "..\n" + frame +
                                                "    " + frame + "..\n" + Repeat(frame, 6) +
                                                "..\n........");
    ASSERT_EQ(Window_Stack.Count, 1);
    const Window_Entry &entry = *Window_Stack.Entries[1];
    EXPECT_EQ((Box{entry.Left, entry.Top, entry.Right, entry.Bottom}), (Box{1, 5, 6, 7}));
}

TEST_F(Screen_Windows, EleventhWindowIsDrawnButNotRecorded) {
    for (int16_t i = 0; i < 10; ++i) {
        Open_Window(static_cast<int16_t>(1 + 4 * i), 1, static_cast<int16_t>(3 + 4 * i), 3, 15, 1,
                    1);
        EXPECT_EQ(Window_Status, WindowRecorded);
    }
    ASSERT_EQ(Window_Stack.Count, 10);
    Window_Entry *tenth = Window_Stack.Entries[10];
    EXPECT_EQ(tenth->Left, 37);
    uint32_t heap = Heap_Max_Avail();

    Open_Window(2, 10, 5, 12, 15, 1, 7);
    EXPECT_EQ(Window_Status, WindowTableFull);
    EXPECT_EQ(Window_Stack.Count, 10);
    EXPECT_EQ(Window_Stack.Entries[10], tenth);
    EXPECT_EQ(Heap_Max_Avail(), heap);
    EXPECT_EQ(Test_Screen_Text(1, 9, 6, 13), "......\n"
                                             ".╔══╗.\n"
                                             "█║  ║.\n"
                                             "█╚══╝.\n"
                                             "███...");

    // A window opened after a failure starts from status 0 again.
    Window_Status = WindowHeapTooSmall;
    Open_Window(1, 20, 4, 22, 15, 1, 1);
    EXPECT_EQ(Window_Status, WindowTableFull);
}

// The shadowed window (10, 5)-(30, 10) saves 22 x 7 cells of 2 bytes.
TEST_F(Screen_Windows, HeapTooSmall) {
    constexpr uint32_t CellsSize = 22 * 7 * 2;
    constexpr uint32_t EntrySize = sizeof(Window_Entry);
    static const struct {
        uint32_t budget;
        uint16_t status;
    } Cases[] = {
        {EntrySize - 1, WindowHeapTooSmall},
        {CellsSize - 1, WindowHeapTooSmall},
        // Room for each block on its own but not for both: the heap is asked again before
        // the second allocation.
        {CellsSize + EntrySize - 1, WindowHeapTooSmall},
        {CellsSize + EntrySize, WindowRecorded},
    };
    for (const auto &c : Cases) {
        Test_Reset_Platform();
        Window_Start();
        Fill_Rect(1, 1, 80, 25, 7, 0, '.');
        Heap_Set_Budget(c.budget);
        Open_Window(10, 5, 30, 10, 15, 1, 7);
        SCOPED_TRACE(testing::Message() << "budget " << c.budget);
        EXPECT_EQ(Window_Status, c.status);
        EXPECT_EQ(Window_Stack.Count, c.status == WindowRecorded ? 1 : 0);
        EXPECT_EQ(Heap_Max_Avail(), c.status == WindowRecorded ? 0u : c.budget);
        // Drawn whether recorded or not.
        EXPECT_EQ(Test_Screen_Text(8, 10, 13, 11), ".█╚═══\n"
                                                   ".█████");
    }
}

} // namespace
