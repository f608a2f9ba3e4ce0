// tests/linux/render_runs_test.cpp: runs of equal cells sent in their short forms, the
// repeat (REP, CSI n b) and the erase (ECH, CSI n X), where the terminal has them.
#include "platform/linux/host.h"
#include "tests/support/printable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// 256 colours, UTF-8, cursor shapes, bright colours; then rep, ech and bce.
constexpr Terminal_Facts Runs = {.Colors = 256,
                                 .Utf8 = true,
                                 .Cursor_Shape = true,
                                 .Bright_Colors = true,
                                 .Repeat = true,
                                 .Erase_Characters = true,
                                 .Back_Color_Erase = true};
constexpr Terminal_Facts Runs_No_Bce = {.Colors = 256,
                                        .Utf8 = true,
                                        .Cursor_Shape = true,
                                        .Bright_Colors = true,
                                        .Repeat = true,
                                        .Erase_Characters = true};
constexpr Terminal_Facts Runs_Mono = {
    .Colors = 2, .Utf8 = true, .Repeat = true, .Erase_Characters = true, .Back_Color_Erase = true};
constexpr Terminal_Facts No_Runs = {
    .Colors = 256, .Utf8 = true, .Cursor_Shape = true, .Bright_Colors = true};

// count cells of one character and attribute from (column, row), 0-based.
struct Cells {
    uint8_t Column;
    uint8_t Row;
    uint8_t Count;
    uint8_t Character;
    uint8_t Attribute;
};

void Put(const std::vector<Cells> &writes) {
    for (const Cells &w : writes) {
        for (uint8_t i = 0; i < w.Count; ++i) {
            uint8_t *cell = Pc_Cell(static_cast<uint8_t>(w.Column + i), w.Row);
            cell[0] = w.Character;
            cell[1] = w.Attribute;
        }
    }
}

// Whether the terminfo library finds rep in xterm's form in the entry (defined at the end,
// after term.h, whose macros would clash with the names here).
#if DORV_TERMINFO_LIBRARY
bool Entry_Offers_Repeat(const char *term);
#endif

std::string Render_Now() {
    std::string out;
    Render_Screen(out);
    return out;
}

TEST(RenderRuns, ShortFormsWhereTheyAreShorter) {
    struct Run_Case {
        const char *What;
        const Terminal_Facts *Facts;
        std::vector<Cells> Before; // already on the terminal
        std::vector<Cells> After;
        uint8_t Cursor_Column;
        uint8_t Cursor_Row;
        const char *Expected;
    };
    const Run_Case cases[] = {
        {"an ASCII run is repeated",
         &Runs,
         {},
         {{10, 5, 20, 'x', 0x1E}},
         0,
         0,
         "\\e[6;11H\\e[93;44mx\\e[19b\\e[H"},
        {"three cells are shorter one by one",
         &Runs,
         {},
         {{10, 5, 3, 'x', 0x1E}},
         0,
         0,
         "\\e[6;11H\\e[93;44mxxx\\e[H"},
        {"a UTF-8 glyph is never repeated (tmux repeats only ASCII)",
         &Runs,
         {},
         {{10, 5, 5, 205, 0x1E}},
         0,
         0,
         "\\e[6;11H\\e[93;44m═════\\e[H"},
        {"blanks that end the row's changes are erased; the cursor stays",
         &Runs,
         {},
         {{31, 4, 14, ' ', 0x4F}},
         31,
         4,
         "\\e[5;32H\\e[97;41m\\e[14X"},
        {"blanks with more to draw after them on the row are repeated",
         &Runs,
         {},
         {{31, 4, 14, ' ', 0x4F}, {50, 4, 1, 'Z', 0x4F}},
         31,
         4,
         "\\e[5;32H\\e[97;41m \\e[13b\\e[5CZ\\e[20D"},
        {"coloured blanks are not erased without background colour erase",
         &Runs_No_Bce,
         {},
         {{31, 4, 14, ' ', 0x4F}},
         31,
         4,
         "\\e[5;32H\\e[97;41m \\e[13b\\e[14D"},
        {"blanks in the terminal's own colours are erased without it",
         &Runs_No_Bce,
         {{31, 4, 14, 'x', 0x07}},
         {{31, 4, 14, ' ', 0x07}},
         31,
         4,
         "\\e[5;32H\\e[14X"},
        {"underlined blanks are repeated, not erased",
         &Runs_Mono,
         {},
         {{31, 4, 14, ' ', 0x01}},
         31,
         4,
         "\\e[5;32H\\e[4m \\e[13b\\e[14D"},
        {"codes 0 and 32 are one run of blanks",
         &Runs,
         {},
         {{10, 5, 10, 0, 0x1E}, {20, 5, 10, ' ', 0x1E}},
         10,
         5,
         "\\e[6;11H\\e[93;44m\\e[20X"},
        {"cells already shown end the run",
         &Runs,
         {{20, 5, 10, 'x', 0x1E}},
         {{10, 5, 20, 'x', 0x1E}},
         0,
         0,
         "\\e[6;11Hx\\e[9b\\e[H"},
        {"a run to the last column leaves the cursor unknown",
         &Runs,
         {},
         {{40, 0, 40, 'x', 0x1E}},
         0,
         1,
         "\\e[40C\\e[93;44mx\\e[39b\\e[2H"},
        {"without the capabilities every cell is sent",
         &No_Runs,
         {},
         {{10, 5, 20, 'x', 0x1E}},
         0,
         0,
         "\\e[6;11H\\e[93;44mxxxxxxxxxxxxxxxxxxxx\\e[H"},
    };
    for (const Run_Case &c : cases) {
        Pc_Reset();
        Console_Clear_Screen();
        Render_Reset(*c.Facts, 80, 25);
        Put(c.Before);
        Render_Now();
        Put(c.After);
        Pc_Cursor_Column = c.Cursor_Column;
        Pc_Cursor_Row = c.Cursor_Row;
        EXPECT_EQ(Printable(Render_Now()), c.Expected) << c.What;
        EXPECT_EQ(Printable(Render_Now()), "") << c.What << ": nothing changed since";
    }
}

// What xterm's description names: rep, ech, bce, el, hpa, vpa and the relative moves.
constexpr Terminal_Facts Xterm = {.Colors = 256,
                                  .Utf8 = true,
                                  .Cursor_Shape = true,
                                  .Bright_Colors = true,
                                  .Repeat = true,
                                  .Erase_Characters = true,
                                  .Back_Color_Erase = true,
                                  .Erase_Line = true,
                                  .Column_Address = true,
                                  .Row_Address = true,
                                  .Relative_Moves = true};
// The Linux console's: no rep; the rest as xterm, eight colours.
constexpr Terminal_Facts Linux = {.Colors = 8,
                                  .Utf8 = true,
                                  .Erase_Characters = true,
                                  .Back_Color_Erase = true,
                                  .Erase_Line = true,
                                  .Column_Address = true,
                                  .Row_Address = true,
                                  .Relative_Moves = true};
// screen's and tmux's: no ech, no bce.
constexpr Terminal_Facts Screen = {.Colors = 8,
                                   .Utf8 = true,
                                   .Erase_Line = true,
                                   .Column_Address = true,
                                   .Row_Address = true,
                                   .Relative_Moves = true};
// vt100's: monochrome, el and the relative moves only.
constexpr Terminal_Facts Vt100 = {
    .Colors = 2, .Utf8 = true, .Erase_Line = true, .Relative_Moves = true};

// The terminal's forms of moves and erasures, and blanks whose foreground is not seen.
TEST(RenderRuns, CapabilitiesOfTheTerminalsDescription) {
    struct Capability_Case {
        const char *What;
        const Terminal_Facts *Facts;
        std::vector<Cells> Before; // already on the terminal, cursor at (0, 0)
        std::vector<Cells> After;
        uint8_t Cursor_Column;
        uint8_t Cursor_Row;
        const char *Expected;
    };
    const Capability_Case cases[] = {
        {"a field move: the old field's blanks keep the colours they have, the new one is exact",
         &Xterm,
         {{31, 3, 14, ' ', 0x4F}, {31, 4, 14, ' ', 0x1E}},
         {{31, 3, 14, ' ', 0x1E}, {31, 4, 14, ' ', 0x4F}},
         31,
         4,
         "\\e[4;32H\\e[14X\\n\\e[41m\\e[14X"},
        {"blanks inside a row are erased (in the cheapest colours that show them) and stepped over",
         &Linux,
         {},
         {{10, 5, 20, ' ', 0x1E}, {30, 5, 1, 'Z', 0x1E}},
         31,
         5,
         "\\e[6;11H\\e[37;44m\\e[20X\\e[31G\\e[1;33mZ"},
        {"blanks to the end of the row are erased with EL",
         &Xterm,
         {},
         {{10, 5, 70, ' ', 0x1E}},
         10,
         6,
         "\\e[6;11H\\e[93;44m\\e[K\\n"},
        {"a short way left is backspaces, a row down a line feed",
         &Screen,
         {},
         {{10, 5, 2, 'a', 0x07}, {9, 6, 1, 'b', 0x07}},
         8,
         6,
         "\\e[6;11Haa\\n\\x08\\x08\\x08b\\x08\\x08"},
        {"a column of the row by HPA, a row by VPA",
         &Screen,
         {},
         {{10, 5, 1, 'a', 0x07}, {70, 5, 1, 'b', 0x07}, {70, 20, 1, 'c', 0x07}},
         70,
         0,
         "\\e[6;11Ha\\e[71Gb\\e[15B\\x08c\\e[d\\x08"},
        {"without ech and bce, coloured blanks are written",
         &Screen,
         {},
         {{10, 5, 5, ' ', 0x1E}},
         0,
         0,
         "\\e[6;11H\\e[37;44m     \\e[H"},
        {"monochrome: bold blanks show as plain ones and are not sent",
         &Vt100,
         {},
         {{10, 5, 20, ' ', 0x1F}, {30, 5, 3, ' ', 0x70}},
         0,
         0,
         "\\e[6;31H\\e[7m   \\e[H"},
        {"the last change erases blanks under the cursor: the cursor needs no way back",
         &Xterm,
         {{63, 17, 3, ' ', 0x1E}},
         {{63, 17, 3, ' ', 0x4F}},
         63,
         17,
         "\\e[18;64H\\e[97;41m\\e[3X"},
        {"a blank under the cursor gets its foreground",
         &Xterm,
         {{31, 4, 3, ' ', 0x14}},
         {{31, 4, 3, ' ', 0x1E}},
         32,
         4,
         "\\e[5;33H\\e[93m \\x08"},
    };
    for (const Capability_Case &c : cases) {
        Pc_Reset();
        Console_Clear_Screen();
        Render_Reset(*c.Facts, 80, 25);
        Put(c.Before);
        Pc_Cursor_Column = 0;
        Pc_Cursor_Row = 0;
        Render_Now();
        Put(c.After);
        Pc_Cursor_Column = c.Cursor_Column;
        Pc_Cursor_Row = c.Cursor_Row;
        EXPECT_EQ(Printable(Render_Now()), c.Expected) << c.What;
        EXPECT_EQ(Printable(Render_Now()), "") << c.What << ": nothing changed since";
    }
}

// EL blanks to the terminal's last column: on a wider terminal only blanks in its own colours.
TEST(RenderRuns, EraseLineKeepsTheColumnsRightOfTheScreenBlank) {
    Pc_Reset();
    Console_Clear_Screen();
    Render_Reset(Xterm, 100, 25);
    Render_Now();
    Put({{70, 5, 10, ' ', 0x1E}, {70, 6, 10, 'x', 0x07}});
    Render_Now();
    Put({{70, 6, 10, ' ', 0x07}});
    EXPECT_EQ(Printable(Render_Now()), "\\e[7;71H\\e[K\\e[H");
    Put({{70, 7, 10, ' ', 0x1E}});
    std::string out = Render_Now();
    EXPECT_EQ(out.find("\x1b[K"), std::string::npos) << Printable(out);
}

} // namespace

namespace {

// Blanks sent in other colours than the display's show the same until the cursor stands on
// one: then the cell gets its own foreground, however often the row was rendered unchanged.
TEST(RenderRuns, BlanksInOtherColoursGetTheirOwnUnderTheCursor) {
    Pc_Reset();
    Console_Clear_Screen();
    Render_Reset(Linux, 80, 25);
    Pc_Cursor_Column = 0;
    Pc_Cursor_Row = 0;
    Render_Now();
    Put({{10, 5, 20, ' ', 0x1E}, {30, 5, 1, 'Z', 0x1E}});
    EXPECT_EQ(Printable(Render_Now()), "\\e[6;11H\\e[37;44m\\e[20X\\e[31G\\e[1;33mZ\\e[H");
    EXPECT_EQ(Printable(Render_Now()), "");
    Pc_Cursor_Column = 15;
    Pc_Cursor_Row = 5;
    EXPECT_EQ(Printable(Render_Now()), "\\e[6;16H \\x08");
    Pc_Cursor_Column = 0;
    Pc_Cursor_Row = 0;
    EXPECT_EQ(Printable(Render_Now()), "\\e[H");
    Pc_Cursor_Column = 16;
    Pc_Cursor_Row = 5;
    EXPECT_EQ(Printable(Render_Now()), "\\e[6;17H \\x08");
}

} // namespace

namespace {

// REP is named by xterm's entry, which terminals without REP are run under: it waits for the
// probe sent with the first screen, and comes only when the terminal repeated the probe's x.
TEST(RenderRuns, RepeatOnlyOnceTheTerminalHasShownItDoesIt) {
    Terminal_Facts offered = Runs;
    offered.Repeat = false;
    offered.Repeat_Offered = true;
    struct Answer_Case {
        const char *What;
        std::vector<Cursor_Report> Answers;
        const char *Expected;
    };
    const Answer_Case cases[] = {
        {"no answer (yet, or ever)", {}, "\\e[6;11Hxxxxxxxxxxxxxxxxxxxx\\e[H"},
        {"the x not repeated", {{3, 2}}, "\\e[6;11Hxxxxxxxxxxxxxxxxxxxx\\e[H"},
        {"the x repeated", {{3, 3}}, "\\e[6;11Hx\\e[19b\\e[H"},
        {"a report of another row", {{4, 3}}, "\\e[6;11Hxxxxxxxxxxxxxxxxxxxx\\e[H"},
        {"the width answered first", {{2, 3}, {3, 3}}, "\\e[6;11Hx\\e[19b\\e[H"},
    };
    for (const Answer_Case &c : cases) {
        Pc_Reset();
        Console_Clear_Screen();
        Render_Reset(offered, 80, 25);
        std::string first;
        Render_Append_Probes(first);
        EXPECT_NE(first.find("\x1b[3Hx\x1b[b\x1b[6n"), std::string::npos) << c.What;
        Render_Screen(first);
        for (const Cursor_Report &answer : c.Answers) Render_Cursor_Report(answer);
        Put({{10, 5, 20, 'x', 0x07}});
        EXPECT_EQ(Printable(Render_Now()), c.Expected) << c.What;
    }
    // No probe where the entry offers no REP, nor once REP is known.
    for (const Terminal_Facts *facts : {&No_Runs, &Runs}) {
        Render_Reset(*facts, 80, 25);
        std::string probes;
        Render_Append_Probes(probes);
        EXPECT_EQ(probes.find("\x1b[b"), std::string::npos) << Printable(probes);
    }
}

// What the renderer may use behind each TERM: no REP before the probe's answer, never HT (the
// user's tab stops may be every 4 columns), the cursor's shapes where the terminal has them.
TEST(RenderRuns, FormsEveryTerminalBehindTheTermDoes) {
    struct Term_Case {
        const char *Term;
        bool Cursor_Shape;
        const char *Shape_Restore; // at the end
    };
    const Term_Case cases[] = {
        {"xterm-256color", true, "\\e[2 q"},
        {"st-256color", true, "\\e[2 q"},
        {"tmux-256color", true, "\\e[2 q"},
        {"rxvt-unicode-256color", true, "\\e[2 q"},
        {"mlterm", true, "\\e[2 q"},
        {"linux", false, ""},
        {"vt100", false, ""},
        {"screen", false, ""},
    };
    for (const Term_Case &c : cases) {
        ASSERT_TRUE(Terminfo_Setup(c.Term)) << c.Term << " is not in the terminfo database";
        Terminal_Facts facts = Terminal_Facts_Of(c.Term, true);
        EXPECT_FALSE(facts.Repeat) << c.Term;
        // REP is worth a probe exactly where the entry names it in xterm's form; which entries
        // do is the database's to say (it changes between ncurses releases), so the library
        // reads the same entry for the expectation (where there is one of this architecture).
#if DORV_TERMINFO_LIBRARY
        EXPECT_EQ(facts.Repeat_Offered, Entry_Offers_Repeat(c.Term)) << c.Term;
#endif
        EXPECT_EQ(facts.Cursor_Shape, c.Cursor_Shape) << c.Term;
        EXPECT_EQ(Printable(Terminal_Cursor_Shape_Restore(c.Term, facts)), c.Shape_Restore)
            << c.Term;
        // The level rows' cells, spread along rows where stops every 8 columns would help.
        Pc_Reset();
        Console_Clear_Screen();
        Render_Reset(facts, 80, 25);
        Render_Now();
        for (uint8_t row = 14; row < 19; ++row)
            Put({{2, row, 6, '-', 0x1E},
                 {17, row, 1, 'A', 0x1E},
                 {33, row, 2, '1', 0x1E},
                 {48, row, 3, 'B', 0x1E},
                 {66, row, 4, '-', 0x1E}});
        Pc_Cursor_Column = 41;
        Pc_Cursor_Row = 18;
        std::string out = Render_Now();
        EXPECT_EQ(out.find('\t'), std::string::npos) << c.Term << ": " << Printable(out);
        EXPECT_EQ(out.find("\x1b[5b"), std::string::npos) << c.Term << ": " << Printable(out);
    }
}

} // namespace

#if DORV_TERMINFO_LIBRARY
#include <curses.h>
#include <term.h>

namespace {

bool Entry_Offers_Repeat(const char *term) {
    TERMINAL *loaded = cur_term;
    int error = 0;
    if (setupterm(const_cast<char *>(term), -1, &error) != OK) return false;
    const char *rep = tigetstr(const_cast<char *>("rep"));
    bool offered = rep != nullptr && rep != reinterpret_cast<const char *>(-1) &&
                   std::string(rep) == "%p1%c\x1b[%p2%{1}%-%db";
    del_curterm(cur_term);
    set_curterm(loaded);
    return offered;
}

} // namespace
#endif
