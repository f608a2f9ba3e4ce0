// tests/linux/render_test.cpp: the video memory onto a terminal, rendered into a string.
#include "platform/linux/host.h"
#include "tests/support/printable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr Terminal_Facts Colors16 = {
    .Colors = 256, .Utf8 = true, .Cursor_Shape = true, .Bright_Colors = true};
constexpr Terminal_Facts Colors8 = {.Colors = 8, .Utf8 = true};
constexpr Terminal_Facts Monochrome = {.Colors = 2, .Utf8 = true};
constexpr Terminal_Facts Ascii16 = {.Colors = 256, .Cursor_Shape = true, .Bright_Colors = true};

void Put(uint8_t column, uint8_t row, uint8_t character, uint8_t attribute) {
    uint8_t *cell = Pc_Cell(column, row);
    cell[0] = character;
    cell[1] = attribute;
}

// A blank 80 x 25 screen in attribute 07h, already on the terminal.
std::string Start_Screen(const Terminal_Facts &facts, int columns = 80, int rows = 25) {
    Pc_Reset();
    Console_Clear_Screen();
    Render_Reset(facts, columns, rows);
    std::string out;
    Render_Screen(out);
    return out;
}

std::string Render_Now() {
    std::string out;
    Render_Screen(out);
    return out;
}

// An input field of ten cells in 1Eh at column 21, row 11, with the cursor on its first cell.
void Show_Field() {
    for (uint8_t column = 20; column < 30; ++column) Put(column, 10, ' ', 0x1E);
    Pc_Cursor_Column = 20;
    Pc_Cursor_Row = 10;
    Render_Now();
}

TEST(Render, NothingChangedSendsNothing) {
    Start_Screen(Colors16);
    Show_Field();
    EXPECT_EQ(Printable(Render_Now()), "");
}

TEST(Render, TypingOneCharacterSendsOneByte) {
    Start_Screen(Colors16);
    Show_Field();
    Put(20, 10, 'A', 0x1E);
    Pc_Cursor_Column = 21;
    EXPECT_EQ(Printable(Render_Now()), "A");
}

TEST(Render, OneFarCellCostsAMoveAColourAndTheWayBack) {
    Start_Screen(Colors16);
    Show_Field();
    Put(5, 2, 'Z', 0x07);
    EXPECT_EQ(Printable(Render_Now()), "\\e[3;6H\\e[mZ\\e[11;21H");
}

TEST(Render, UnchangedCellsAreRewrittenWhenThatIsShorterThanAMove) {
    Start_Screen(Colors16);
    Show_Field();
    Put(22, 10, 'B', 0x1E); // the terminal's cursor stands at column 21
    Pc_Cursor_Column = 23;
    EXPECT_EQ(Printable(Render_Now()), "  B");
}

TEST(Render, TheLastColumnLeavesTheCursorUnknown) {
    Start_Screen(Colors16);
    Put(78, 0, 'a', 0x07);
    Put(79, 0, 'b', 0x07);
    Put(0, 1, 'c', 0x07);
    Pc_Cursor_Column = 0;
    Pc_Cursor_Row = 2;
    EXPECT_EQ(Printable(Render_Now()), "\\e[78Cab\\e[2Hc\\e[3H");
}

TEST(Render, AnInvalidatedScreenIsClearedAndRedrawn) {
    Start_Screen(Colors16);
    Show_Field();
    Render_Invalidate();
    std::string out = Render_Now();
    EXPECT_EQ(out.rfind("\x1b[m\x1b[H\x1b[2J", 0), 0u) << Printable(out);
    EXPECT_NE(out.find("\x1b[11;21H\x1b[93;44m          "), std::string::npos) << Printable(out);
}

// The form uses rows 1 to 24, so 80 x 24 shows it; row 25 is not sent.
TEST(Render, A24RowTerminalShowsRows1To24) {
    Start_Screen(Colors16, 80, 24);
    Put(79, 23, 'Z', 0x07);
    Put(5, 24, 'Y', 0x07);
    Pc_Cursor_Column = 10;
    Pc_Cursor_Row = 24; // below the terminal: hidden
    std::string out = Render_Now();
    EXPECT_NE(out.find('Z'), std::string::npos) << Printable(out);
    EXPECT_EQ(out.find('Y'), std::string::npos) << Printable(out);
    EXPECT_NE(out.find("\x1b[?25l"), std::string::npos) << Printable(out);
}

// Rows below 25 and columns right of 80 stay blank: the screen has 25 rows of 80.
TEST(Render, ALargerTerminalShowsTheScreenInItsTopLeftCorner) {
    Start_Screen(Colors16, 100, 30);
    Put(79, 24, 'Z', 0x1E);
    EXPECT_EQ(Printable(Render_Now()), "\\e[25;80H\\e[93;44mZ\\e[H");
}

TEST(Render, ATerminalSmallerThan80x24ShowsANoticeInstead) {
    Pc_Reset();
    Console_Clear_Screen();
    Put(0, 0, 'X', 0x1E);
    Pc_Cursor_Column = 0;
    Pc_Cursor_Row = 0;
    Render_Reset(Colors16, 40, 10);
    EXPECT_EQ(Printable(Render_Now()), "\\e[m\\e[H\\e[2J"
                                       "\\e[4;1HThe terminal is too small for the form."
                                       "\\e[5;4HIt needs 80 x 24 and has 40 x 10."
                                       "\\e[6;7HEnlarge it to go on editing,"
                                       "\\e[7;3Hor press Esc to quit without saving."
                                       "\\e[?25l");
    // Changes of the screen behind the notice send nothing.
    Put(1, 0, 'Y', 0x1E);
    Pc_Cursor_Column = 1;
    EXPECT_EQ(Printable(Render_Now()), "");
}

TEST(Render, TheNoticeFitsEveryTooSmallSize) {
    static const struct {
        int Columns;
        int Rows;
        const char *Size_Line; // as the notice shows it (cut to the width)
    } Cases[] = {
        {79, 25, "It needs 80 x 24 and has 79 x 25."},
        {80, 23, "It needs 80 x 24 and has 80 x 23."},
        {80, 22, "It needs 80 x 24 and has 80 x 22."},
        {33, 2, "It needs 80 x 24 and has 33 x 2."},
        {10, 1, nullptr}, // one row: only the first line, cut to ten columns
    };
    for (const auto &c : Cases) {
        Start_Screen(Colors16, c.Columns, c.Rows);
        Render_Invalidate();
        std::string out = Render_Now();
        std::string where = std::to_string(c.Columns) + " x " + std::to_string(c.Rows) + ": ";
        if (c.Size_Line != nullptr) {
            EXPECT_NE(out.find(c.Size_Line), std::string::npos) << where << Printable(out);
        } else {
            EXPECT_EQ(Printable(out), "\\e[m\\e[H\\e[2J\\e[1;1HThe termin\\e[?25l") << where;
        }
        // No line reaches past the terminal's width or below its last row.
        int row = 0;
        int column = 0;
        for (size_t at = out.find("\x1b[", 0); at != std::string::npos;
             at = out.find("\x1b[", at + 1)) {
            if (std::sscanf(out.c_str() + at, "\x1b[%d;%dH", &row, &column) != 2) continue;
            size_t text = out.find('H', at) + 1;
            size_t next = out.find('\x1b', text);
            size_t length = (next == std::string::npos ? out.size() : next) - text;
            EXPECT_LE(row, c.Rows) << where << Printable(out);
            EXPECT_LE(column - 1 + static_cast<int>(length), c.Columns) << where << Printable(out);
        }
    }
}

// Growing the terminal brings back the whole screen as it is now, typed text included; a
// resize while the notice shows draws it again with the new size.
TEST(Render, TheScreenComesBackWhenTheTerminalGrows) {
    Start_Screen(Colors16);
    Show_Field();
    Render.Term_Rows = 20;
    Render_Invalidate();
    EXPECT_NE(Render_Now().find("has 80 x 20."), std::string::npos);
    Render.Term_Columns = 60;
    Render_Invalidate();
    EXPECT_NE(Render_Now().find("has 60 x 20."), std::string::npos);
    Put(20, 10, 'A', 0x1E); // typed behind the notice
    Pc_Cursor_Column = 21;
    Render.Term_Columns = 80;
    Render.Term_Rows = 24;
    std::string out = Render_Now(); // even without an invalidation
    EXPECT_EQ(out.rfind("\x1b[m\x1b[H\x1b[2J", 0), 0u) << Printable(out);
    EXPECT_NE(out.find("\x1b[11;21H\x1b[93;44mA         "), std::string::npos) << Printable(out);
    EXPECT_NE(out.find("\x1b[?25h"), std::string::npos) << Printable(out);
    EXPECT_EQ(Printable(Render_Now()), "");
}

// The last render on a too-small terminal, or with the cursor below the terminal's last row:
// the rows up to the cursor's, as many as fit, and the cursor among them.
TEST(Render, TheLastRenderShowsTheRowsUpToTheCursor) {
    static const struct {
        int Columns;
        int Rows;
        const char *Expected;
    } Cases[] = {
        {80, 24, "\\e[m\\e[H\\e[2J\\e[22;1HRuntime error 106\\e[24;1H\\e[93;44mZ\\e[24;1H"},
        {40, 3, "\\e[m\\e[H\\e[2J\\e[1;1HRuntime error 106\\e[3;1H\\e[93;44mZ\\e[3;1H"},
    };
    for (const auto &c : Cases) {
        Start_Screen(Colors16, c.Columns, c.Rows);
        Render_Invalidate();
        Render_Now();
        Console_Place_Cursor(1, 23);
        Console_Write_Text("Runtime error 106\r\n\r\n", 21);
        Put(0, 24, 'Z', 0x1E);
        std::string out;
        Render_Final(out);
        EXPECT_EQ(Printable(out), c.Expected) << c.Columns << " x " << c.Rows;
    }
}

// Esc at a blank screen on a too-small terminal: the terminal is left blank, cursor home.
TEST(Render, TheLastRenderOfABlankScreenOnATooSmallTerminalIsAClear) {
    Start_Screen(Colors16, 60, 20);
    Render_Now();
    Console_Clear_Screen();
    std::string out;
    Render_Final(out);
    EXPECT_EQ(Printable(out), "\\e[m\\e[H\\e[2J\\e[1;1H");
}

// What typed input does while the notice shows: keys and mouse reports never reach the
// program; Esc asks to leave, other keys beep; a Ctrl-\ break stays.
TEST(Render, TheNoticeTakesTheInput) {
    auto key = [](uint16_t keystroke) { return Shared_Input{InputKeystroke, keystroke, {}}; };
    Shared_Input mouse{InputMouse, 0, {0, 5, 5, false}};
    Shared_Input brk{InputBreak, 0, {}};
    static const struct {
        const char *Name;
        std::vector<int> Kinds; // 0 a letter, 1 Esc, 2 a mouse report, 3 Ctrl-Break, 4 F10
        bool Escape;
        bool Beep;
        size_t Kept;
    } Cases[] = {
        {"nothing", {}, false, false, 0},
        {"a letter", {0}, false, true, 0},
        {"F10", {4}, false, true, 0},
        {"Esc", {1}, true, false, 0},
        {"letters, then Esc", {0, 0, 1}, true, true, 0},
        {"the mouse", {2, 2}, false, false, 0},
        {"Ctrl-Break among keys", {0, 3, 2}, false, true, 1},
    };
    for (const auto &c : Cases) {
        std::vector<Shared_Input> inputs;
        for (int kind : c.Kinds) {
            if (kind == 0) inputs.push_back(key('a'));
            if (kind == 1) inputs.push_back(key(0x011B));
            if (kind == 2) inputs.push_back(mouse);
            if (kind == 3) inputs.push_back(brk);
            if (kind == 4) inputs.push_back(key(0x4400));
        }
        Notice_Input asked = Notice_Take_Input(inputs);
        EXPECT_EQ(asked.Escape, c.Escape) << c.Name;
        EXPECT_EQ(asked.Beep, c.Beep) << c.Name;
        ASSERT_EQ(inputs.size(), c.Kept) << c.Name;
        for (const Shared_Input &input : inputs) EXPECT_EQ(input.Kind, InputBreak) << c.Name;
    }
}

TEST(Render, CursorShapes) {
    struct Shape_Case {
        uint8_t Mode;
        uint8_t Start;
        uint8_t End;
        const char *Expected; // after the cursor's move
    };
    const Shape_Case cases[] = {
        {ColorTextMode, 6, 7, "\\e[3 q\\e[?25h"}, // Line_Cursor: underline
        {ColorTextMode, 0, 7, "\\e[1 q\\e[?25h"}, // Block_Cursor: block
        {MonoTextMode, 12, 13, "\\e[3 q\\e[?25h"}, {MonoTextMode, 0, 13, "\\e[1 q\\e[?25h"},
        {ColorTextMode, 0x20, 7, "\\e[?25l"}, // the hiding bit
        {ColorTextMode, 7, 6, "\\e[?25l"},    // start below end
    };
    for (const Shape_Case &c : cases) {
        Pc_Reset();
        Pc_Video_Mode = c.Mode;
        Console_Clear_Screen();
        Pc_Cursor_Start = c.Start;
        Pc_Cursor_End = c.End;
        Render_Reset(Colors16, 80, 25);
        std::string out = Render_Now();
        std::string expected = c.Expected;
        std::string printed = Printable(out);
        EXPECT_EQ(printed.substr(printed.size() - std::min(printed.size(), expected.size())),
                  expected)
            << "mode " << int(c.Mode) << " lines " << int(c.Start) << "-" << int(c.End);
    }
}

TEST(Render, NoCursorShapeWhereTheTerminalCannotChangeIt) {
    Start_Screen(Colors8);
    Pc_Cursor_Start = 0;
    std::string out = Render_Now();
    EXPECT_EQ(out.find(" q"), std::string::npos) << Printable(out);
}

TEST(Render, ColorsInTheTerminalsOrder) {
    const uint8_t expected[8] = {0, 4, 2, 6,
                                 1, 5, 3, 7}; // black blue green cyan red magenta brown grey
    for (uint8_t pc = 0; pc < 8; ++pc) {
        EXPECT_EQ(Render_Ansi_Color(pc), expected[pc]) << "PC colour " << int(pc);
        EXPECT_EQ(Render_Ansi_Color(static_cast<uint8_t>(pc + 8)), expected[pc])
            << "PC colour " << int(pc + 8);
    }
}

TEST(Render, AttributesAsSgr) {
    struct Sgr_Case {
        const Terminal_Facts *Facts;
        int Current;
        uint8_t Attribute;
        const char *Expected;
    };
    const Sgr_Case cases[] = {
        {&Colors16, UnknownAttribute, 0x1F, "\\e[0;97;44m"}, // white on blue
        {&Colors16, 0x07, 0x1E, "\\e[93;44m"},               // yellow (14) on blue
        {&Colors16, 0x1E, 0x1F, "\\e[97m"},                  // only the foreground changes
        {&Colors16, 0x1F, 0x4F, "\\e[41m"},                  // only the background changes
        {&Colors16, 0x1F, 0x07, "\\e[m"},                    // 07h: the terminal's own colours
        {&Colors16, 0x07, 0x07, ""},
        {&Colors16, UnknownAttribute, 0x07, "\\e[m"},
        {&Colors16, 0x07, 0x0F, "\\e[97;40m"},  // white on an explicit black
        {&Colors16, 0x07, 0x01, "\\e[34;40m"},  // 1 blue
        {&Colors16, 0x07, 0x04, "\\e[31;40m"},  // 4 red
        {&Colors16, 0x07, 0x06, "\\e[33;40m"},  // 6 brown
        {&Colors16, 0x07, 0x0B, "\\e[96;40m"},  // 11 light cyan
        {&Colors16, 0x07, 0x08, "\\e[90;40m"},  // 8 dark grey
        {&Colors16, 0x07, 0x9F, "\\e[97;104m"}, // blink bit: bright background
        {&Colors16, 0x07, 0x70, "\\e[30;47m"},
        {&Colors8, UnknownAttribute, 0x1F, "\\e[0;1;37;44m"}, // bright as bold
        {&Colors8, 0x1F, 0x17, "\\e[0;37;44m"},
        {&Colors8, 0x17, 0x1F, "\\e[1m"},
        {&Colors8, 0x07, 0x9E, "\\e[1;5;33;44m"}, // blink bit as blink
        {&Monochrome, 0x07, 0x70, "\\e[7m"},      // reverse
        {&Monochrome, 0x07, 0x0F, "\\e[1m"},      // bright
        {&Monochrome, 0x07, 0x01, "\\e[4m"},      // underline
        {&Monochrome, 0x07, 0x87, "\\e[5m"},      // blink
        {&Monochrome, 0x70, 0x07, "\\e[m"},
    };
    for (const Sgr_Case &c : cases) {
        char context[64];
        std::snprintf(context, sizeof context, "%d colours, from %d to %02Xh", c.Facts->Colors,
                      c.Current, c.Attribute);
        EXPECT_EQ(Printable(Render_Attribute_Sgr(*c.Facts, c.Current, c.Attribute)), c.Expected)
            << context;
    }
}

TEST(Render, EveryGlyphIsFreeOfControlBytes) {
    for (const Terminal_Facts *facts : {&Colors16, &Ascii16}) {
        for (int code = 0; code < 256; ++code) {
            std::string glyph = Render_Glyph(*facts, static_cast<uint8_t>(code));
            ASSERT_FALSE(glyph.empty()) << "code " << code;
            for (unsigned char byte : glyph) {
                EXPECT_GE(byte, 0x20) << "code " << code << " utf8 " << facts->Utf8;
                EXPECT_NE(byte, 0x7F) << "code " << code << " utf8 " << facts->Utf8;
                if (!facts->Utf8) {
                    EXPECT_LT(byte, 0x7F) << "code " << code;
                }
            }
            if (!facts->Utf8) {
                EXPECT_EQ(glyph.size(), 1u) << "code " << code;
            }
        }
    }
    EXPECT_EQ(std::string(Render_Glyph(Colors16, 0)), " ");
    EXPECT_EQ(std::string(Render_Glyph(Colors16, 10)), "◙");
    EXPECT_EQ(std::string(Render_Glyph(Colors16, 177)), "▒");
    EXPECT_EQ(std::string(Render_Glyph(Colors16, 219)), "█");
    EXPECT_EQ(std::string(Render_Glyph(Ascii16, 201)), "+");
    EXPECT_EQ(std::string(Render_Glyph(Ascii16, 205)), "=");
    EXPECT_EQ(std::string(Render_Glyph(Ascii16, 179)), "|");
    EXPECT_EQ(std::string(Render_Glyph(Ascii16, 130)), "e");
}

TEST(Render, ANonUtf8TerminalGetsOnlyAscii) {
    Start_Screen(Ascii16);
    for (int code = 0; code < 256; ++code)
        Put(static_cast<uint8_t>(code % 80), static_cast<uint8_t>(code / 80),
            static_cast<uint8_t>(code), 0x1F);
    std::string out = Render_Now();
    for (unsigned char byte : out) EXPECT_LT(byte, 0x80);
}

// The frame's glyphs are "ambiguous" in width: the probe sent with the first screen asks how
// wide the terminal draws one. Where it takes more than one column, every row is redrawn with
// the ASCII look-alikes; where it takes one, or no answer comes, the glyphs stay.
TEST(Render, FrameGlyphsDrawnWideGiveWayToTheAsciiLookAlikes) {
    struct Width_Case {
        const char *What;
        std::vector<Cursor_Report> Answers;
        bool Ascii;
    };
    const Width_Case cases[] = {
        {"no answer", {}, false},
        {"one column each", {{2, 3}}, false},
        {"two columns each", {{2, 5}}, true},
        {"the shade two columns", {{2, 4}}, true},
        {"the bytes shown one by one", {{2, 7}}, true},
        {"REP's answer only", {{3, 3}}, false},
    };
    for (const Width_Case &c : cases) {
        Pc_Reset();
        Console_Clear_Screen();
        Render_Reset(Colors16, 80, 25);
        std::string first;
        Render_Append_Probes(first);
        EXPECT_EQ(Printable(first), "\\e[2H\xE2\x94\x80\xE2\x96\x92\\e[6n") << c.What;
        for (uint8_t column = 0; column < 80; ++column) Put(column, 0, 0xCD, 0x1F); // the frame
        Put(5, 1, 0xB1, 0x1F);                                                      // shading
        Put(6, 1, 'A', 0x1F);
        Render_Screen(first);
        EXPECT_NE(first.find("\xE2\x95\x90"), std::string::npos) << c.What; // U+2550
        for (const Cursor_Report &answer : c.Answers) Render_Cursor_Report(answer);
        std::string after = Render_Now();
        if (!c.Ascii) {
            EXPECT_EQ(Printable(after), "") << c.What;
            continue;
        }
        // Cleared and drawn again in full, in ASCII only.
        EXPECT_EQ(after.rfind("\x1b[m\x1b[H\x1b[2J", 0), 0u) << c.What << ": " << Printable(after);
        for (unsigned char byte : after) EXPECT_LT(byte, 0x80) << c.What;
        EXPECT_NE(after.find("====="), std::string::npos) << c.What << ": " << Printable(after);
        EXPECT_NE(after.find('A'), std::string::npos) << c.What;
        EXPECT_EQ(Printable(Render_Now()), "") << c.What << ": nothing changed since";
    }
}

// A small form as the editor draws it: a shaded backdrop (B1h in 0Bh), a double frame in 1Eh
// from column 7 to 75 of rows 2 to 5, on row 3 a label and the current field (4Fh, the cursor
// in it), on row 4 another label, its field (1Eh) and a label and field right of them.
constexpr int FieldColumn = 31;
constexpr int FieldRow = 2;

void Text(uint8_t column, uint8_t row, const char *words, uint8_t attribute) {
    for (; *words != '\0'; ++words, ++column)
        Put(column, row, static_cast<uint8_t>(*words), attribute);
}

void Draw_Small_Form() {
    for (uint8_t row = 0; row < 6; ++row)
        for (uint8_t column = 0; column < 80; ++column) Put(column, row, 0xB1, 0x0B);
    for (uint8_t row = 1; row < 5; ++row)
        for (uint8_t column = 6; column < 75; ++column) {
            bool edge = row == 1 || row == 4;
            bool side = column == 6 || column == 74;
            uint8_t glyph = edge && side ? 0xC9 : edge ? 0xCD : side ? 0xBA : ' ';
            Put(column, row, glyph, glyph == ' ' ? 0x1F : 0x1E);
        }
    Text(10, 2, "Sysops First Name", 0x1F);
    Text(FieldColumn, FieldRow, "              ", 0x4F);
    Text(10, 3, "Number of Trys", 0x1F);
    Text(35, 3, " ", 0x1E);
    Text(43, 3, "Secs to Wait", 0x1F);
    Text(69, 3, "  ", 0x1E);
    Pc_Cursor_Column = FieldColumn;
    Pc_Cursor_Row = FieldRow;
}

// What the renderer's bytes do on a terminal, as far as the order of painting goes: each cell
// written (a glyph, or a blank by ECH or EL), where the cursor stood after each sequence, and
// the glyphs the screen shows at the end.
struct Painted_Cell {
    int Column;
    int Row;
    size_t Trail; // the cursor's places recorded before this cell was written
};
struct Paint_Record {
    std::vector<Painted_Cell> Cells;
    std::vector<std::pair<int, int>> Trail;
    std::string Screen[25][80];
};

void Replay(const std::string &bytes, Paint_Record &record) {
    int x = 0;
    int y = 0;
    std::string last;
    auto write = [&](const std::string &glyph, bool moves) {
        if (x < 80 && y < 25) {
            record.Cells.push_back({x, y, record.Trail.size()});
            record.Screen[y][x] = glyph;
        }
        if (moves && x < 79) ++x;
    };
    for (size_t i = 0; i < bytes.size();) {
        unsigned char byte = static_cast<unsigned char>(bytes[i]);
        if (byte == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            size_t end = i + 2;
            while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
            std::string text = bytes.substr(i + 2, end - i - 2);
            char final = bytes[end];
            int numbers[2] = {0, 0};
            int count = 0;
            for (char c : text) {
                if (c == ';')
                    ++count;
                else if (c >= '0' && c <= '9' && count < 2)
                    numbers[count] = numbers[count] * 10 + (c - '0');
            }
            int n = numbers[0] == 0 ? 1 : numbers[0];
            bool private_mode = !text.empty() && (text[0] == '?' || text.back() == ' ');
            if (!private_mode) {
                if (final == 'H') {
                    y = n - 1;
                    x = (numbers[1] == 0 ? 1 : numbers[1]) - 1;
                } else if (final == 'G') {
                    x = n - 1;
                } else if (final == 'd') {
                    y = n - 1;
                } else if (final == 'C') {
                    x += n;
                } else if (final == 'D') {
                    x -= n;
                } else if (final == 'A') {
                    y -= n;
                } else if (final == 'B') {
                    y += n;
                } else if (final == 'X' || final == 'K') {
                    int stop = final == 'X' ? x + n : 80;
                    int column = x;
                    for (; x < stop && x < 80; ++x) write(" ", false);
                    x = column;
                } else if (final == 'b') {
                    for (int k = 0; k < n; ++k) write(last, true);
                }
            }
            i = end + 1;
        } else if (byte == '\r') {
            x = 0;
            ++i;
        } else if (byte == '\n') {
            ++y;
            ++i;
        } else if (byte == '\b') {
            --x;
            ++i;
        } else {
            size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
            last = bytes.substr(i, length);
            write(last, true);
            i += length;
        }
        record.Trail.push_back({x, y});
    }
}

// The stage a cell of the small form belongs to: 0 the current field and its label, 1 the
// other text, 2 the frame, 3 the backdrop.
int Small_Form_Stage(int column, int row) {
    uint8_t glyph = Pc_Cell(static_cast<uint8_t>(column), static_cast<uint8_t>(row))[0];
    if (glyph == 0xB1) return 3;
    if (glyph >= 0xB3 && glyph <= 0xDA) return 2;
    return row == FieldRow && column >= 10 && column < FieldColumn + 14 ? 0 : 1;
}

// Over a slow link the first screen and a full redraw arrive over seconds: the current field
// with its label comes first and the cursor goes into it, then the other labels and fields,
// then the frame, then the backdrop, the cursor back in the field after each stage and at the
// end; the screen is whole.
TEST(Render, AScreenFromAClearComesInTheOrderThatMakesItUsableFirst) {
    for (const Terminal_Facts &facts : {Colors16, Colors8, Ascii16}) {
        Start_Screen(facts);
        Draw_Small_Form();
        Render_Invalidate();
        std::string out = Render_Now();
        Paint_Record record;
        Replay(out, record);
        ASSERT_FALSE(record.Cells.empty());
        int stage = 0;
        for (size_t k = 0; k < record.Cells.size(); ++k) {
            const Painted_Cell &cell = record.Cells[k];
            int next = Small_Form_Stage(cell.Column, cell.Row);
            EXPECT_GE(next, stage)
                << "cell " << cell.Column << "," << cell.Row << " late: " << Printable(out);
            if (next > stage && k > 0) {
                bool back = false;
                for (size_t t = record.Cells[k - 1].Trail; t < cell.Trail; ++t)
                    back = back || record.Trail[t] == std::make_pair(FieldColumn, FieldRow);
                EXPECT_TRUE(back) << "the cursor in the field before stage " << next << ": "
                                  << Printable(out);
            }
            if (next > stage) stage = next;
        }
        EXPECT_EQ(stage, 3);
        EXPECT_EQ(record.Trail.back(), std::make_pair(FieldColumn, FieldRow)) << Printable(out);
        for (int row = 0; row < 6; ++row)
            for (int column = 0; column < 80; ++column) {
                const uint8_t *cell =
                    Pc_Cell(static_cast<uint8_t>(column), static_cast<uint8_t>(row));
                EXPECT_EQ(record.Screen[row][column], Render_Glyph(facts, cell[0]))
                    << column << "," << row;
            }
        EXPECT_EQ(Printable(Render_Now()), "") << "everything was sent";
    }
}

// The first stage is the cursor's field and the label left of it: the words before the field
// up to two blanks or the frame, past the blanks between them and the field (also the blanks
// of another field, as on a row of the level table).
TEST(Render, TheFirstStageIsTheFieldWithItsLabel) {
    struct Group_Case {
        const char *What;
        uint8_t Cursor_Column;
        uint8_t Cursor_Row;
        const char *First;     // in the first stage
        const char *Not_First; // in a later one
    };
    const Group_Case cases[] = {
        {"the label left of the field", 31, 2, "Sysops First Name", "Number"},
        {"the first field of a row of two", 35, 3, "Number of Trys", "Secs"},
        {"the second field of a row of two", 69, 3, "Secs to Wait", "Number"},
        {"a field past another field's blanks", 40, 3, "Number of Trys", "Secs"},
    };
    for (const Group_Case &c : cases) {
        Start_Screen(Colors16);
        Draw_Small_Form();
        Text(FieldColumn, FieldRow, "              ", 0x1E); // no longer current
        Put(c.Cursor_Column, c.Cursor_Row, ' ', 0x4F);
        Pc_Cursor_Column = c.Cursor_Column;
        Pc_Cursor_Row = c.Cursor_Row;
        Render_Invalidate();
        std::string out = Render_Now();
        size_t stage_end = out.find("\x1b[?25h"); // the cursor shown in the field
        ASSERT_NE(stage_end, std::string::npos) << Printable(out);
        EXPECT_LT(out.find(c.First), stage_end) << c.What << ": " << Printable(out);
        EXPECT_GT(out.find(c.Not_First), stage_end) << c.What << ": " << Printable(out);
        EXPECT_EQ(out.find("\xE2\x96\x92"), out.find("\xE2\x96\x92", stage_end)) << c.What;
    }
}

// While the console holds the glyphs beyond ASCII back (the width probe's answer is awaited),
// the text goes out and nothing else; once it lets them go, the rest in its order. The last
// screen goes out whole, held or not.
TEST(Render, GlyphsHeldBackUntilTheWidthIsKnown) {
    Start_Screen(Colors16);
    Draw_Small_Form();
    Put(20, 3, 0x84, 0x1F); // a letter beyond ASCII (ä) is held back as well
    Render_Invalidate();
    Render.Hold_Wide_Glyphs = true;
    std::string text = Render_Now();
    for (unsigned char byte : text) EXPECT_LT(byte, 0x80) << Printable(text);
    EXPECT_NE(text.find("Sysops First Name"), std::string::npos) << Printable(text);
    EXPECT_NE(text.find("Number of"), std::string::npos) << Printable(text);
    EXPECT_EQ(Printable(Render_Now()), "") << "held while the hold lasts";
    Render.Hold_Wide_Glyphs = false;
    std::string glyphs = Render_Now();
    Paint_Record record;
    Replay(text + glyphs, record);
    EXPECT_EQ(record.Screen[3][20], "\xC3\xA4");
    EXPECT_LT(glyphs.find("\xC3\xA4"), glyphs.find("\xE2\x95\x94")) << Printable(glyphs);
    EXPECT_LT(glyphs.rfind("\xE2\x95"), glyphs.find("\xE2\x96\x92")) << Printable(glyphs);
    EXPECT_EQ(record.Trail.back(), std::make_pair(FieldColumn, FieldRow)) << Printable(glyphs);
    EXPECT_EQ(record.Screen[0][0], "\xE2\x96\x92");
    EXPECT_EQ(Printable(Render_Now()), "");

    Render_Invalidate();
    Render.Hold_Wide_Glyphs = true;
    std::string last;
    Render_Final(last);
    EXPECT_NE(last.find("\xE2\x96\x92"), std::string::npos) << Printable(last);
    Render.Hold_Wide_Glyphs = false;
}

TEST(Render, InvisibleMonochromeCellsShowBlank) {
    Start_Screen(Monochrome);
    Put(0, 0, 'S', 0x00);
    std::string out = Render_Now();
    EXPECT_EQ(out.find('S'), std::string::npos) << Printable(out);
}

} // namespace
