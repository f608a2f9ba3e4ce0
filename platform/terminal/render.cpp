// platform/terminal/render.cpp: the display's video memory onto the terminal. A front buffer
// holds what the terminal shows; only cells that differ from the video memory are sent, with
// the cheapest cursor move and only the colour changes that are needed.
#include "platform/terminal/terminal.h"

#include <cstdio>
#include <cstring>

Render_State Render;

namespace {

constexpr uint8_t NormalAttribute = 0x07; // shown in the terminal's own colours
constexpr uint8_t BlinkBit = 0x80;
constexpr uint8_t BrightBit = 0x08;
constexpr uint8_t ForegroundMask = 0x0F;
constexpr uint8_t ColorMask = 0x07; // the three colour bits, without brightness or blink
constexpr int BackgroundShift = 4;
constexpr uint8_t MonoBlack = 0;
constexpr uint8_t MonoUnderline = 1; // the monochrome adapter's underline colour
constexpr uint8_t MonoWhite = 7;
constexpr uint8_t CursorHiddenBit = 0x20; // in the start line, as on the CRT controller
constexpr uint8_t ScanLineMask = 0x1F;
constexpr int ColorCellLines = 8;
constexpr int MonoCellLines = 14;
constexpr int CursorBlinkingBlock = 1; // DECSCUSR styles: the PC's cursor blinks
constexpr int CursorBlinkingUnderline = 3;
constexpr size_t GapFillLimit = 4; // unchanged cells rewritten instead of a cursor move
constexpr unsigned char AsciiLimit = 0x80;

// SGR colour codes.
constexpr int SgrDefaultFg = 39;
constexpr int SgrDefaultBg = 49;
constexpr int SgrFg = 30;
constexpr int SgrBg = 40;
constexpr int SgrBrightFg = 90;
constexpr int SgrBrightBg = 100;
constexpr int SgrBold = 1;
constexpr int SgrUnderline = 4;
constexpr int SgrBlink = 5;
constexpr int SgrReverse = 7;

// The look of an attribute in SGR terms.
struct Sgr_Look {
    bool Bold;
    bool Underline;
    bool Blink;
    bool Reverse;
    int Fg; // an SGR colour code
    int Bg;
};

bool operator==(const Sgr_Look &a, const Sgr_Look &b) {
    return a.Bold == b.Bold && a.Underline == b.Underline && a.Blink == b.Blink &&
           a.Reverse == b.Reverse && a.Fg == b.Fg && a.Bg == b.Bg;
}

constexpr Sgr_Look DefaultLook = {false, false, false, false, SgrDefaultFg, SgrDefaultBg};

bool Is_Monochrome(const Terminal_Facts &facts) {
    return facts.Colors < 8;
}

// Monochrome attributes that show nothing: black on black.
bool Is_Invisible(const Terminal_Facts &facts, uint8_t attribute) {
    return Is_Monochrome(facts) && (attribute & ColorMask) == MonoBlack &&
           ((attribute >> BackgroundShift) & ColorMask) == MonoBlack;
}

Sgr_Look Look_Of(const Terminal_Facts &facts, uint8_t attribute) {
    if (attribute == NormalAttribute) return DefaultLook;
    Sgr_Look look = DefaultLook;
    uint8_t fg = attribute & ForegroundMask;
    uint8_t bg = (attribute >> BackgroundShift) & ColorMask;
    bool blink = (attribute & BlinkBit) != 0;
    if (Is_Monochrome(facts)) {
        // The monochrome adapter: 70h reverse, x1h underline, bright as bold.
        look.Reverse = bg == MonoWhite && (fg & ColorMask) == MonoBlack;
        look.Underline = bg == MonoBlack && (fg & ColorMask) == MonoUnderline;
        look.Bold = (fg & BrightBit) != 0;
        look.Blink = blink;
        return look;
    }
    uint8_t fg_ansi = Render_Ansi_Color(fg);
    uint8_t bg_ansi = Render_Ansi_Color(bg);
    if (facts.Bright_Colors) {
        // The blink bit shows as a bright background, as on a VGA with blinking switched off.
        look.Fg = ((fg & BrightBit) ? SgrBrightFg : SgrFg) + fg_ansi;
        look.Bg = (blink ? SgrBrightBg : SgrBg) + bg_ansi;
    } else {
        // Eight colours: bright as bold; blink as blink (the Linux console shows it as a
        // bright background).
        look.Fg = SgrFg + fg_ansi;
        look.Bg = SgrBg + bg_ansi;
        look.Bold = (fg & BrightBit) != 0;
        look.Blink = blink;
    }
    return look;
}

void Append_Number(std::string &out, int number) {
    char digits[12];
    int length = std::snprintf(digits, sizeof digits, "%d", number);
    out.append(digits, static_cast<size_t>(length));
}

void Append_Code(std::string &codes, int code) {
    if (!codes.empty()) codes += ';';
    Append_Number(codes, code);
}

// The ASCII look-alikes of code page 437 for a terminal that is not UTF-8.
const char AsciiLow[] = " oov+++*#o#MFdd*><|!PS_|^v><L-^v";   // 0-31
const char AsciiHigh[] = "^"                                  // 127
                         "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"   // 128-159
                         "aiounNao?--//!<>.:#|++++++|++++++"  // 160-192
                         "+++-++++++++=+++++++++++++####"     // 193-222
                         "#aBGpSsutFOOd8fen=+><()/~o..vn2# "; // 223-255
static_assert(sizeof AsciiLow - 1 == 32, "one look-alike for each of codes 0-31");
static_assert(sizeof AsciiHigh - 1 == 129, "one look-alike for each of codes 127-255");

const char *Ascii_Glyph(uint8_t code) {
    static char table[256][2];
    static bool filled = false;
    if (!filled) {
        for (int c = 0; c < 256; ++c) {
            char glyph = static_cast<char>(c);
            if (c < 32) glyph = AsciiLow[c];
            if (c >= 127) glyph = AsciiHigh[c - 127];
            table[c][0] = glyph;
            table[c][1] = '\0';
        }
        filled = true;
    }
    return table[code];
}

// The DECSCUSR style of the emulated cursor, or 0 when the cursor is hidden.
int Cursor_Style_Wanted() {
    uint8_t start = Pc_Cursor_Start;
    uint8_t end = Pc_Cursor_End;
    if ((start & CursorHiddenBit) || (start & ScanLineMask) > (end & ScanLineMask)) return 0;
    int lines = Pc_Video_Mode == MonoTextMode ? MonoCellLines : ColorCellLines;
    return (start & ScanLineMask) * 2 < lines ? CursorBlinkingBlock : CursorBlinkingUnderline;
}

int Visible_Rows() {
    int rows = Render.Term_Rows < Pc_Rows ? Render.Term_Rows : Pc_Rows;
    return rows < MaxRenderRows ? rows : MaxRenderRows;
}

int Visible_Columns() {
    return Render.Term_Columns < RenderColumns ? Render.Term_Columns : RenderColumns;
}

const char *Cell_Glyph(uint8_t character, uint8_t attribute) {
    if (Is_Invisible(Render.Facts, attribute)) return " ";
    return Render_Glyph(Render.Facts, character);
}

// Whether the cells from the cursor up to (not including) column on the cursor's row can be
// written again as they are, in the current colours, one byte each.
bool Can_Rewrite_Gap(int column, int row) {
    for (int c = Render.Cursor_Column; c < column; ++c) {
        const uint8_t *cell = Pc_Cell(static_cast<uint8_t>(c), static_cast<uint8_t>(row));
        const Front_Cell &front = Render.Front[row][c];
        if (front.Character != cell[0] || front.Attribute != cell[1]) return false;
        if (front.Attribute != Render.Attribute) return false;
        if (std::strlen(Cell_Glyph(cell[0], cell[1])) != 1) return false;
    }
    return true;
}

void Move_To(std::string &out, int column, int row) {
    if (Render.Cursor_Column == column && Render.Cursor_Row == row) return;
    std::string best = "\x1b["; // CUP: absolute position
    if (row != 0 || column != 0) Append_Number(best, row + 1);
    if (column != 0) {
        best += ';';
        Append_Number(best, column + 1);
    }
    best += 'H';
    if (Render.Cursor_Column != UnknownPosition && Render.Cursor_Row == row) {
        std::string relative;
        int distance = column - Render.Cursor_Column;
        if (column == 0) {
            relative = "\r";
        } else if (distance == -1) {
            relative = "\b";
        } else if (distance > 0 && static_cast<size_t>(distance) <= GapFillLimit &&
                   Can_Rewrite_Gap(column, row)) {
            for (int c = Render.Cursor_Column; c < column; ++c)
                relative +=
                    Cell_Glyph(Pc_Cell(static_cast<uint8_t>(c), static_cast<uint8_t>(row))[0],
                               Render.Front[row][c].Attribute);
        } else {
            relative = "\x1b["; // CUF / CUB
            if (distance != 1 && distance != -1)
                Append_Number(relative, distance > 0 ? distance : -distance);
            relative += distance > 0 ? 'C' : 'D';
        }
        if (relative.size() < best.size()) best = relative;
    } else if (Render.Cursor_Column == column && Render.Cursor_Row != UnknownPosition) {
        int distance = row - Render.Cursor_Row;
        std::string relative = "\x1b["; // CUD / CUU
        if (distance != 1 && distance != -1)
            Append_Number(relative, distance > 0 ? distance : -distance);
        relative += distance > 0 ? 'B' : 'A';
        if (relative.size() < best.size()) best = relative;
    }
    out += best;
    Render.Cursor_Column = column;
    Render.Cursor_Row = row;
}

void Set_Attribute(std::string &out, uint8_t attribute) {
    out += Render_Attribute_Sgr(Render.Facts, Render.Attribute, attribute);
    Render.Attribute = attribute;
}

// How a run of equal cells goes to the terminal.
enum Run_Form : uint8_t { RunCellByCell, RunRepeat, RunErase };

// Whether two cells look the same on the terminal: one attribute and one glyph (codes 0 and
// 32 both show a blank).
bool Same_Look(const uint8_t *a, const uint8_t *b) {
    if (a[1] != b[1]) return false;
    return a[0] == b[0] || std::strcmp(Cell_Glyph(a[0], a[1]), Cell_Glyph(b[0], b[1])) == 0;
}

// The number of cells from column on that look the same as the cell at column, up to the
// last of them that the terminal does not show yet.
int Changed_Run_Length(int column, int row, int columns) {
    const uint8_t *first = Pc_Cell(static_cast<uint8_t>(column), static_cast<uint8_t>(row));
    int length = 1;
    for (int end = column + 1; end < columns; ++end) {
        const uint8_t *cell = Pc_Cell(static_cast<uint8_t>(end), static_cast<uint8_t>(row));
        if (!Same_Look(cell, first)) break;
        const Front_Cell &front = Render.Front[row][end];
        if (front.Character != cell[0] || front.Attribute != cell[1]) length = end - column + 1;
    }
    return length;
}

// Whether the terminal already shows every cell of the row from column on.
bool Row_Done_From(int column, int row, int columns) {
    for (int c = column; c < columns; ++c) {
        const uint8_t *cell = Pc_Cell(static_cast<uint8_t>(c), static_cast<uint8_t>(row));
        const Front_Cell &front = Render.Front[row][c];
        if (front.Character != cell[0] || front.Attribute != cell[1]) return false;
    }
    return true;
}

size_t Digits(int number) {
    size_t digits = 1;
    for (; number >= 10; number /= 10) ++digits;
    return digits;
}

// The shortest way to send the run of length cells from (column, row) that show glyph in
// attribute. Blanking (ECH) leaves the cursor at the start of the run, so it is taken only
// when nothing else on the row needs the cursor afterwards, and only for looks that a
// blanked cell can show.
Run_Form Cheapest_Run_Form(const char *glyph, uint8_t attribute, int length, int column, int row,
                           int columns) {
    if (length < 2) return RunCellByCell;
    size_t glyph_bytes = std::strlen(glyph);
    size_t best = glyph_bytes * static_cast<size_t>(length); // cell by cell
    Run_Form form = RunCellByCell;
    size_t repeat = glyph_bytes + 3 + Digits(length - 1); // glyph, "\x1b[", count, 'b'
    // Only an ASCII character is repeated: tmux repeats nothing after a UTF-8 character.
    bool ascii = glyph_bytes == 1 && static_cast<unsigned char>(glyph[0]) < AsciiLimit;
    if (Render.Facts.Repeat && ascii && repeat < best) {
        best = repeat;
        form = RunRepeat;
    }
    Sgr_Look look = Look_Of(Render.Facts, attribute);
    bool blank_look = !look.Underline && !look.Reverse && !look.Blink &&
                      (Render.Facts.Back_Color_Erase || look.Bg == SgrDefaultBg);
    size_t erase = 3 + Digits(length); // "\x1b[", count, 'X'
    if (Render.Facts.Erase_Characters && blank_look && std::strcmp(glyph, " ") == 0 &&
        erase <= best && Row_Done_From(column + length, row, columns))
        form = RunErase;
    return form;
}

void Clear_Terminal(std::string &out) {
    out += "\x1b[0m\x1b[H\x1b[2J"; // default colours, home, erase the whole screen
    Render.Attribute = NormalAttribute;
    Render.Cursor_Column = 0;
    Render.Cursor_Row = 0;
    for (auto &row : Render.Front)
        for (Front_Cell &cell : row) cell = Front_Cell{' ', NormalAttribute};
    Render.Valid = true;
}

void Append_Position(std::string &out, int column, int row) {
    out += "\x1b["; // CUP
    Append_Number(out, row + 1);
    out += ';';
    Append_Number(out, column + 1);
    out += 'H';
}

// The notice of a terminal too small for the form, each line centred and cut to the width, the
// block centred between the top and the bottom; the cursor is hidden.
void Draw_Notice(std::string &out) {
    Clear_Terminal(out);
    char size_line[80];
    std::snprintf(size_line, sizeof size_line, "It needs %d x %d and has %d x %d.", NeededColumns,
                  NeededRows, Render.Term_Columns, Render.Term_Rows);
    const char *const lines[] = {"The terminal is too small for the form.", size_line,
                                 "Enlarge it to go on editing,",
                                 "or press Esc to quit without saving."};
    constexpr int LineCount = sizeof lines / sizeof lines[0];
    int top = Render.Term_Rows > LineCount ? (Render.Term_Rows - LineCount) / 2 : 0;
    for (int line = 0; line < LineCount && top + line < Render.Term_Rows; ++line) {
        int length = static_cast<int>(std::strlen(lines[line]));
        if (length > Render.Term_Columns) length = Render.Term_Columns;
        Append_Position(out, (Render.Term_Columns - length) / 2, top + line);
        out.append(lines[line], static_cast<size_t>(length));
    }
    if (Render.Cursor_Visible != 0) out += "\x1b[?25l"; // hide the cursor
    Render.Cursor_Visible = 0;
    Render.Cursor_Column = UnknownPosition;
    Render.Cursor_Row = UnknownPosition;
    Render.Notice_Shown = true;
}

// The last render where the terminal cannot show the screen down to the cursor's row: the
// terminal is cleared and shows the rows up to the cursor's row, as many as fit, each cut to the
// width, and the cursor in its place among them.
void Draw_Last_Rows(std::string &out) {
    Clear_Terminal(out);
    Render.Notice_Shown = false;
    int columns = Visible_Columns();
    int cursor_row = Pc_Cursor_Row < Pc_Rows ? Pc_Cursor_Row : Pc_Rows - 1;
    int top = cursor_row + 1 > Render.Term_Rows ? cursor_row + 1 - Render.Term_Rows : 0;
    int bottom = top + Render.Term_Rows < Pc_Rows ? top + Render.Term_Rows : Pc_Rows;
    for (int row = top; row < bottom; ++row) {
        int end = columns;
        while (end > 0) {
            const uint8_t *cell = Pc_Cell(static_cast<uint8_t>(end - 1), static_cast<uint8_t>(row));
            if (cell[1] != NormalAttribute || std::strcmp(Cell_Glyph(cell[0], cell[1]), " ") != 0)
                break;
            --end;
        }
        if (end == 0) continue;
        Append_Position(out, 0, row - top);
        for (int column = 0; column < end; ++column) {
            const uint8_t *cell = Pc_Cell(static_cast<uint8_t>(column), static_cast<uint8_t>(row));
            Set_Attribute(out, cell[1]);
            out += Cell_Glyph(cell[0], cell[1]);
        }
    }
    int column = Pc_Cursor_Column < columns ? Pc_Cursor_Column : columns - 1;
    Append_Position(out, column, cursor_row - top);
    Render.Cursor_Column = UnknownPosition;
    Render.Cursor_Row = UnknownPosition;
}

} // namespace

bool Render_Too_Small() {
    return Render.Term_Columns < NeededColumns || Render.Term_Rows < NeededRows;
}

uint8_t Render_Ansi_Color(uint8_t pc_color) {
    // The PC's bits are blue 1, green 2, red 4; ANSI's are red 1, green 2, blue 4.
    return static_cast<uint8_t>(((pc_color & 1) << 2) | (pc_color & 2) | ((pc_color & 4) >> 2));
}

const char *Render_Glyph(const Terminal_Facts &facts, uint8_t code) {
    return facts.Utf8 ? Pc_Glyph_Utf8(code) : Ascii_Glyph(code);
}

std::string Render_Attribute_Sgr(const Terminal_Facts &facts, int current, uint8_t attribute) {
    if (current == attribute) return "";
    Sgr_Look want = Look_Of(facts, attribute);
    bool known = current != UnknownAttribute;
    Sgr_Look have = known ? Look_Of(facts, static_cast<uint8_t>(current)) : DefaultLook;
    if (known && have == want) return "";
    // An attribute that must go off, or a colour that must go back to the default, needs a
    // reset first; otherwise only what changes is sent.
    bool reset = !known || (have.Bold && !want.Bold) || (have.Underline && !want.Underline) ||
                 (have.Blink && !want.Blink) || (have.Reverse && !want.Reverse) ||
                 (want.Fg == SgrDefaultFg && have.Fg != SgrDefaultFg) ||
                 (want.Bg == SgrDefaultBg && have.Bg != SgrDefaultBg);
    if (reset) have = DefaultLook;
    std::string codes;
    if (reset) codes = "0";
    if (want.Bold && !have.Bold) Append_Code(codes, SgrBold);
    if (want.Underline && !have.Underline) Append_Code(codes, SgrUnderline);
    if (want.Blink && !have.Blink) Append_Code(codes, SgrBlink);
    if (want.Reverse && !have.Reverse) Append_Code(codes, SgrReverse);
    if (want.Fg != have.Fg) Append_Code(codes, want.Fg);
    if (want.Bg != have.Bg) Append_Code(codes, want.Bg);
    if (codes == "0" && !known) codes.clear(); // "\x1b[m" is SGR 0 as well
    return "\x1b[" + codes + "m";
}

void Render_Reset(const Terminal_Facts &facts, int columns, int rows) {
    Render.Facts = facts;
    Render.Term_Columns = columns;
    Render.Term_Rows = rows;
    Render_Invalidate();
    Render.Notice_Shown = false;
}

void Render_Invalidate() {
    Render.Valid = false;
    Render.Cursor_Column = UnknownPosition;
    Render.Cursor_Row = UnknownPosition;
    Render.Attribute = UnknownAttribute;
    Render.Cursor_Style = UnknownCursorState;
    Render.Cursor_Visible = UnknownCursorState;
}

void Render_Screen(std::string &out) {
    if (Render_Too_Small()) {
        if (!Render.Valid || !Render.Notice_Shown) Draw_Notice(out);
        return;
    }
    if (Render.Notice_Shown) { // the terminal has grown: the whole screen comes back
        Render_Invalidate();
        Render.Notice_Shown = false;
    }
    if (!Render.Valid) Clear_Terminal(out);
    int rows = Visible_Rows();
    int columns = Visible_Columns();
    for (int row = 0; row < rows; ++row) {
        // The front buffer's row has the video memory's layout: an unchanged row is one compare.
        static_assert(sizeof(Front_Cell) == 2, "a front cell is a character and an attribute");
        if (std::memcmp(Render.Front[row], Pc_Cell(0, static_cast<uint8_t>(row)),
                        static_cast<size_t>(columns) * sizeof(Front_Cell)) == 0)
            continue;
        for (int column = 0; column < columns; ++column) {
            const uint8_t *cell = Pc_Cell(static_cast<uint8_t>(column), static_cast<uint8_t>(row));
            Front_Cell &front = Render.Front[row][column];
            if (front.Character == cell[0] && front.Attribute == cell[1]) continue;
            Move_To(out, column, row);
            Set_Attribute(out, cell[1]);
            const char *glyph = Cell_Glyph(cell[0], cell[1]);
            int length = Changed_Run_Length(column, row, columns);
            Run_Form form = Cheapest_Run_Form(glyph, cell[1], length, column, row, columns);
            if (form == RunCellByCell) {
                out += glyph;
                front = Front_Cell{cell[0], cell[1]};
            } else {
                if (form == RunRepeat) out += glyph;
                out += "\x1b[";
                Append_Number(out, form == RunRepeat ? length - 1 : length);
                out += form == RunRepeat ? 'b' : 'X'; // REP: the glyph again; ECH: blanks
                for (int c = column; c < column + length; ++c) {
                    const uint8_t *shown =
                        Pc_Cell(static_cast<uint8_t>(c), static_cast<uint8_t>(row));
                    Render.Front[row][c] = Front_Cell{shown[0], shown[1]};
                }
                column += length - 1;
                if (form == RunErase) continue; // the cursor stays at the start of the run
            }
            // With autowrap off the cursor stays in the last column; don't count on it.
            if (column + 1 < Render.Term_Columns) {
                Render.Cursor_Column = column + 1;
            } else {
                Render.Cursor_Column = UnknownPosition;
            }
        }
    }
    int style = Cursor_Style_Wanted();
    bool inside = Pc_Cursor_Column < columns && Pc_Cursor_Row < rows;
    int visible = style != 0 && inside ? 1 : 0;
    if (visible) {
        Move_To(out, Pc_Cursor_Column, Pc_Cursor_Row);
        if (Render.Facts.Cursor_Shape && style != Render.Cursor_Style) {
            out += "\x1b[";
            Append_Number(out, style);
            out += " q"; // DECSCUSR
            Render.Cursor_Style = style;
        }
    }
    if (visible != Render.Cursor_Visible) {
        out += visible ? "\x1b[?25h" : "\x1b[?25l"; // show / hide the cursor
        Render.Cursor_Visible = visible;
    }
}

void Render_Final(std::string &out) {
    if (Render_Too_Small() || Pc_Cursor_Row >= Visible_Rows()) {
        Draw_Last_Rows(out);
        return;
    }
    Render_Screen(out);
    int column = Pc_Cursor_Column < Visible_Columns() ? Pc_Cursor_Column : Visible_Columns() - 1;
    int row = Pc_Cursor_Row < Visible_Rows() ? Pc_Cursor_Row : Visible_Rows() - 1;
    if (column >= 0 && row >= 0) Move_To(out, column, row);
}
