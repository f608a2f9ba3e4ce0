// The video state and the direct writes: attributes, texts that run on past column 80, the
// rectangle fills and the cut of Clear_Rect, the adapters, and the retrace wait on a CGA.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_backend.h"
#include "screen/screen.h"

namespace {

std::string Repeat(const std::string &glyph, int count) {
    std::string result;
    for (int i = 0; i < count; ++i) result += glyph;
    return result;
}

// "0123456789" repeated up to length characters.
String255 Digits(int length) {
    std::string text;
    for (int i = 0; i < length; ++i) text += static_cast<char>('0' + i % 10);
    return String255(text);
}

class Screen_Writes : public ::testing::Test {
  protected:
    void SetUp() override {
        Test_Reset_Platform();
        Detect_Video();
        Window_Start();
    }
};

TEST_F(Screen_Writes, ColorAttrTable) {
    static const struct {
        uint8_t foreground, background, attribute;
    } Cases[] = {
        {14, 1, 0x1E}, {15, 0, 0x0F},
        {11, 0, 0x0B}, {142, 1, 0x9E}, // foreground + 128: blinking yellow on blue
        {7, 9, 0x97},                  // a background above 7 sets the blink bit
        {16, 1, 0x10},                 // a foreground above 15 is OR-ed into the background bits
        {0, 15, 0xF0}, {0, 16, 0x00},  // the background's high bits are cut to 8 bits
    };
    for (const auto &c : Cases) {
        EXPECT_EQ(Color_Attr(c.foreground, c.background), c.attribute)
            << "fg " << int(c.foreground) << " bg " << int(c.background);
    }
}

TEST_F(Screen_Writes, RepeatCharTable) {
    static const struct {
        uint8_t count;
        int length;
    } Cases[] = {{0, 0}, {1, 1}, {2, 2}, {79, 79}, {80, 80}, {81, 1}, {200, 1}, {255, 1}};
    for (const auto &c : Cases) {
        EXPECT_EQ(Repeat_Char(c.count, 'x').Str(), std::string(c.length, 'x'))
            << "count " << int(c.count);
    }
}

TEST_F(Screen_Writes, TextRunsOnPastColumn80) {
    Put_Text(75, 1, 14, 1, "ABCDEFGHIJ");
    EXPECT_EQ(Test_Screen_Text(73, 1, 80, 1), "  ABCDEF");
    EXPECT_EQ(Test_Screen_Text(1, 2, 6, 2), "GHIJ");
    EXPECT_EQ(Test_Screen_Attrs(74, 1, 80, 1), "07 1E 1E 1E 1E 1E 1E");
    EXPECT_EQ(Test_Screen_Attrs(1, 2, 5, 2), "1E 1E 1E 1E 07");
}

TEST_F(Screen_Writes, PutTextShowsEightyCharactersPutAttrTextAll) {
    String255 text = Digits(100);
    Put_Text(1, 3, 15, 0, text);
    Put_Plain(1, 5, text);
    Put_Attr_Text(1, 7, 0x4F, text);
    std::string row = Digits(80).Str();
    EXPECT_EQ(Test_Screen_Text(1, 3, 80, 8), row +
                                                 "\n"
                                                 "\n" +
                                                 row +
                                                 "\n"
                                                 "\n" +
                                                 row + "\n" + Digits(20).Str());
    EXPECT_EQ(Test_Screen_Attrs(19, 8, 22, 8), "4F 4F 07 07");
}

TEST_F(Screen_Writes, EmptyTextAndZeroCountWriteNothing) {
    auto before = Test_Video_Snapshot(ColorSegment);
    Put_Attr_Text(10, 10, 0x1F, "");
    Put_Text(10, 10, 15, 1, "");
    Put_Plain(10, 10, "");
    Put_Chars(10, 10, "");
    Put_Attrs(10, 10, 0x1F, 0);
    EXPECT_EQ(Test_Video_Snapshot(ColorSegment), before);
}

TEST_F(Screen_Writes, PutCharsKeepsAttributesPutAttrsKeepsCharacters) {
    Put_Attr_Text(1, 1, 0x1E, "abcd");
    Put_Chars(2, 1, "XY");
    Put_Attrs(3, 1, 0x4F, 3);
    EXPECT_EQ(Test_Screen_Text(1, 1, 6, 1), "aXYd");
    EXPECT_EQ(Test_Screen_Attrs(1, 1, 6, 1), "1E 1E 4F 4F 4F 07");
    Put_Attrs(80, 1, 0x70, 2); // runs on into the next row
    EXPECT_EQ(Test_Attr_At(80, 1), 0x70);
    EXPECT_EQ(Test_Attr_At(1, 2), 0x70);
    EXPECT_EQ(Test_Char_At(1, 2), ' ');
}

TEST_F(Screen_Writes, ShadedBackgroundLeavesTheLastRow) {
    Put_Text(1, 25, 15, 4, "last row");
    Fill_Rect(1, 1, 80, 24, 11, 0, static_cast<char>(177));
    for (uint8_t row = 1; row <= 24; ++row) {
        EXPECT_EQ(Test_Screen_Text(1, row, 80, row), Repeat("▒", 80)) << "row " << int(row);
        EXPECT_EQ(Test_Screen_Attrs(1, row, 80, row), Repeat("0B ", 79) + "0B")
            << "row " << int(row);
    }
    EXPECT_EQ(Test_Screen_Text(1, 25, 80, 25), "last row");
    EXPECT_EQ(Test_Screen_Attrs(1, 25, 1, 25), "4F");
}

TEST_F(Screen_Writes, ClearRectCutsAtColumn80FillRectDoesNot) {
    Fill_Rect(1, 1, 80, 25, 7, 0, '.');
    Clear_Rect(70, 5, 90, 6, 15, 1);
    EXPECT_EQ(Test_Screen_Text(1, 4, 80, 7), Repeat(".", 80) + "\n" + Repeat(".", 69) + "\n" +
                                                 Repeat(".", 69) + "\n" + Repeat(".", 80));
    EXPECT_EQ(Test_Screen_Attrs(68, 5, 80, 5), "07 07 " + Repeat("1F ", 10) + "1F");
    EXPECT_EQ(Test_Screen_Attrs(1, 7, 2, 7), "07 07");

    // Without the cut, columns 76-80 and the first five columns of the next row are filled.
    Fill_Rect(76, 10, 85, 10, 14, 1, '#');
    EXPECT_EQ(Test_Screen_Text(71, 10, 80, 10), ".....#####");
    EXPECT_EQ(Test_Screen_Text(1, 11, 10, 11), "#####.....");
    EXPECT_EQ(Test_Screen_Attrs(1, 11, 6, 11), "1E 1E 1E 1E 1E 07");
}

TEST_F(Screen_Writes, RectanglesWithTopBelowBottomChangeNothing) {
    auto before = Test_Video_Snapshot(ColorSegment);
    Color_Rect(1, 10, 80, 9, 15, 1);
    Clear_Rect(1, 10, 80, 9, 15, 1);
    Fill_Rect(1, 10, 80, 9, 15, 1, 'x');
    Clear_Rect(1, 1, 80, -1, 15, 1);
    EXPECT_EQ(Test_Video_Snapshot(ColorSegment), before);
}

TEST_F(Screen_Writes, ColorRectSetsAttributesOnly) {
    Put_Plain(3, 3, "abc");
    Color_Rect(2, 3, 4, 4, 0, 7);
    EXPECT_EQ(Test_Screen_Text(1, 3, 5, 4), "  abc\n");
    EXPECT_EQ(Test_Screen_Attrs(1, 3, 5, 4), "07 70 70 70 0F\n"
                                             "07 70 70 70 07");
}

TEST_F(Screen_Writes, DefaultColoursCountAtTheCall) {
    Put_Plain(1, 1, "ab");
    Default_Fg = 14;
    Default_Bg = 1;
    Put_Plain(1, 2, "cd");
    EXPECT_EQ(Test_Screen_Attrs(1, 1, 2, 2), "0F 0F\n"
                                             "1E 1E");
}

// Positions off the screen keep Cell_Offset's 16-bit offsets in the 64 KiB segment: row 0 lies at
// the segment's end and a text that runs past the end continues at cell (1, 1).
TEST_F(Screen_Writes, OffScreenWritesWrapInsideTheSegment) {
    Put_Attr_Text(1, 0, 0x1F, Digits(84));
    EXPECT_EQ(Bios_Video_Memory(ColorSegment)[0xFF60], '0');
    EXPECT_EQ(Bios_Video_Memory(ColorSegment)[0xFFFE], '9');
    EXPECT_EQ(Test_Screen_Text(1, 1, 80, 1), "0123");

    // A cleared row that runs past the segment's end goes on at its start.
    Screen_Address saved = Screen_Base;
    Screen_Base.Offset = 0xFFF0;
    Clear_Rect(1, 1, 10, 2, 14, 1);
    Screen_Base = saved;
    const uint8_t *memory = Bios_Video_Memory(ColorSegment);
    EXPECT_EQ(memory[0xFFFE], ' ');
    EXPECT_EQ(memory[0xFFFF], 0x1E);
    EXPECT_EQ(memory[0x0002], ' ');
    EXPECT_EQ(memory[0x0003], 0x1E);
    EXPECT_EQ(memory[0x0004], '2'); // the third cell of the text above, past the rectangle
}

TEST(Screen_Detect_Video, AdaptersTable) {
    static const struct {
        Pc_Adapter adapter;
        uint8_t mode;
        uint16_t segment;
        uint8_t snow_check;
    } Cases[] = {
        {AdapterMda, MonoTextMode, MonoSegment, 0},   {AdapterVga, MonoTextMode, MonoSegment, 0},
        {AdapterCga, ColorTextMode, ColorSegment, 1}, {AdapterEga, ColorTextMode, ColorSegment, 0},
        {AdapterVga, ColorTextMode, ColorSegment, 0},
    };
    for (const auto &c : Cases) {
        Test_Reset_Platform();
        Test_Set_Adapter(c.adapter, c.mode);
        Explode_Delay = 500;
        Default_Fg = 1;
        Default_Bg = 2;
        Detect_Video();
        SCOPED_TRACE(testing::Message() << "adapter " << int(c.adapter) << " mode " << int(c.mode));
        EXPECT_EQ(Video_Segment, c.segment);
        EXPECT_EQ(Screen_Base.Segment, c.segment);
        EXPECT_EQ(Screen_Base.Offset, 0);
        EXPECT_EQ(Snow_Check, c.snow_check);
        EXPECT_EQ(Is_Color_Display(), c.segment == ColorSegment);
        EXPECT_EQ(Explode_Delay, 200);
        EXPECT_EQ(Color_Attr(Default_Fg, Default_Bg), 0x0F);

        // The writes reach the adapter's memory, and only a CGA polls the status port.
        auto other = Test_Video_Snapshot(c.segment == ColorSegment ? MonoSegment : ColorSegment);
        Put_Text(1, 1, 15, 1, "Hi");
        EXPECT_EQ(Bios_Video_Memory(c.segment)[0], 'H');
        EXPECT_EQ(Bios_Video_Memory(c.segment)[3], 0x1F);
        EXPECT_EQ(Test_Video_Snapshot(c.segment == ColorSegment ? MonoSegment : ColorSegment),
                  other);
        EXPECT_EQ(Test_Cga_Status_Reads() > 0, c.snow_check == 1);
        EXPECT_EQ(Test_Max_Interrupt_Depth(), c.snow_check);
        EXPECT_EQ(Pc_Interrupts_Disabled, 0);
    }
}

class Screen_Retrace : public ::testing::Test {
  protected:
    void SetUp() override {
        Test_Reset_Platform();
        Test_Set_Adapter(AdapterCga, ColorTextMode);
        Detect_Video();
        Window_Start();
    }
};

// The status reads that one access waits for: a vertical retrace at once; otherwise a
// horizontal retrace under way is waited out and the next one awaited.
TEST_F(Screen_Retrace, WaitFollowsTheStatusBits) {
    static const struct {
        std::vector<uint8_t> status;
        uint32_t reads;
    } Cases[] = {
        {{0x08}, 1},                   // vertical retrace
        {{0x09}, 1},                   // vertical retrace during blanking
        {{0x00, 0x00, 0x01}, 3},       // display on: wait for the next blanking
        {{0x01, 0x01, 0x00, 0x01}, 4}, // blanking under way: wait it out, then the next
        {{0x01, 0x08}, 2},             // a vertical retrace begins while waiting it out
        {{0x00, 0x08, 0x00, 0x01}, 4}, // once waiting for blanking, bit 3 is not looked at
    };
    for (const auto &c : Cases) {
        Test_Reset_Platform();
        Test_Set_Adapter(AdapterCga, ColorTextMode);
        Detect_Video();
        Test_Set_Cga_Status(c.status);
        Put_Attr_Text(1, 1, 0x1F, "A");
        EXPECT_EQ(Test_Cga_Status_Reads(), c.reads) << "script of " << c.status.size();
        EXPECT_EQ(Test_Char_At(1, 1), 'A');
        EXPECT_EQ(Test_Max_Interrupt_Depth(), 1);
        EXPECT_EQ(Pc_Interrupts_Disabled, 0);
    }
}

// Each cell word, character byte or attribute byte is its own access with its own wait.
TEST_F(Screen_Retrace, EveryAccessWaits) {
    static const struct {
        const char *what;
        void (*operation)();
        uint32_t accesses;
    } Cases[] = {
        {"Put_Text of 3", [] { Put_Text(1, 1, 15, 1, "abc"); }, 3},
        {"Put_Chars of 2", [] { Put_Chars(1, 1, "ab"); }, 2},
        {"Put_Attrs of 4", [] { Put_Attrs(1, 1, 0x1F, 4); }, 4},
        {"Fill_Rect of 2x2", [] { Fill_Rect(1, 1, 2, 2, 15, 1, 'x'); }, 8},
        {"Clear_Rect of 3x1", [] { Clear_Rect(1, 1, 3, 1, 15, 1); }, 3},
    };
    for (const auto &c : Cases) {
        uint32_t before = Test_Cga_Status_Reads();
        c.operation();
        EXPECT_EQ(Test_Cga_Status_Reads() - before, c.accesses) << c.what;
    }
    EXPECT_EQ(Test_Screen_Text(1, 1, 3, 2), "\n"
                                            "xx");
    EXPECT_EQ(Pc_Interrupts_Disabled, 0);
}

} // namespace
