// platform/linux/render.cpp: the display's video memory onto the terminal. A front buffer
// holds what the terminal shows; only cells that differ from the video memory are sent, with
// the cheapest cursor move and only the colour changes that are needed. The short forms it may
// use are those of its facts: only what every terminal behind the TERM does (the rule, in
// Terminal_Facts_Of), and what the terminal itself has shown by its answers to the probes.
#include "platform/linux/host.h"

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
constexpr int CursorBlinkingBlock = 1; // DECSCUSR styles: the PC's cursor blinks
constexpr int CursorBlinkingUnderline = 3;
constexpr size_t GapFillLimit = 4;   // unchanged cells rewritten instead of a cursor move
constexpr size_t BackspaceLimit = 4; // moves left by backspaces instead of CUB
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
    size_t length = 0;
    unsigned value =
        number < 0 ? 0u - static_cast<unsigned>(number) : static_cast<unsigned>(number);
    do {
        digits[length++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (number < 0) digits[length++] = '-';
    while (length > 0) out += digits[--length];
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
    Cursor_Shape shape = Emulated_Cursor_Shape();
    if (!shape.Visible) return 0;
    return shape.First_Line * 2 < shape.Cell_Lines ? CursorBlinkingBlock : CursorBlinkingUnderline;
}

const char *Cell_Glyph(uint8_t character, uint8_t attribute) {
    if (Is_Invisible(Render.Facts, attribute)) return " ";
    return Render_Glyph(Render.Facts, character);
}

// The renderer's compares, worked out once for the terminal's facts: for each attribute the
// key of its look (equal keys, equal looks), the key of its look on a blank, and whether it
// hides the glyph; for each code whether its glyph is a blank.
uint32_t Look_Key[256];
uint32_t Blank_Key[256];
bool Hides_Glyph[256];
bool Blank_Glyph[256];

// The stages of a screen painted from a clear, in the order they go out; StageAll is every
// cell at once, the order of the rows. The frame goes in two: its lines along the rows, then
// the glyphs that stand alone on their row (the sides), column by column, where the way down
// from one to the next is a line feed and a backspace.
enum Paint_Stage : uint8_t {
    StageCurrent,
    StageText,
    StageFrame,
    StageFrameColumns,
    StageBackdrop,
    StageAll
};
// For each code, the stage of its glyph (StageText, StageFrame or StageBackdrop), and whether
// its glyph is sent as more than one byte (UTF-8 beyond ASCII), which a terminal may draw two
// columns wide.
uint8_t Glyph_Stage[256];
bool Wide_Risk[256];

// Code page 437's shades and blocks are the backdrop, its line-drawing glyphs the frame.
constexpr uint8_t FirstShade = 0xB0;
constexpr uint8_t LastShade = 0xB2;
constexpr uint8_t FirstLine = 0xB3;
constexpr uint8_t LastLine = 0xDA;
constexpr uint8_t FirstBlock = 0xDB;
constexpr uint8_t LastBlock = 0xDF;

uint8_t Stage_Of_Code(uint8_t code) {
    if ((code >= FirstShade && code <= LastShade) || (code >= FirstBlock && code <= LastBlock))
        return StageBackdrop;
    if (code >= FirstLine && code <= LastLine) return StageFrame;
    return StageText;
}
constexpr uint32_t BlankKeyExact = 1u << 31; // reverse or underline: the whole look counts

// The look as one number: the SGR colour codes (below 128) and the four flags.
uint32_t Key_Of(const Sgr_Look &look) {
    return static_cast<uint32_t>(look.Fg) | static_cast<uint32_t>(look.Bg) << 7 |
           static_cast<uint32_t>(look.Bold) << 14 | static_cast<uint32_t>(look.Underline) << 15 |
           static_cast<uint32_t>(look.Blink) << 16 | static_cast<uint32_t>(look.Reverse) << 17;
}

void Compute_Look_Tables() {
    for (int attribute = 0; attribute < 256; ++attribute) {
        uint8_t code = static_cast<uint8_t>(attribute);
        Sgr_Look look = Look_Of(Render.Facts, code);
        Look_Key[attribute] = Key_Of(look);
        Blank_Key[attribute] = look.Reverse || look.Underline
                                   ? BlankKeyExact | Key_Of(look)
                                   : static_cast<uint32_t>(look.Bg) << 1 | look.Blink;
        Hides_Glyph[attribute] = Is_Invisible(Render.Facts, code);
        Blank_Glyph[attribute] = std::strcmp(Render_Glyph(Render.Facts, code), " ") == 0;
        Glyph_Stage[attribute] = Stage_Of_Code(code);
        Wide_Risk[attribute] =
            static_cast<unsigned char>(Render_Glyph(Render.Facts, code)[0]) >= AsciiLimit;
    }
}

// The glyph a cell shows, as a code: every blank is 32.
uint8_t Glyph_Code(uint8_t character, uint8_t attribute) {
    return Hides_Glyph[attribute] || Blank_Glyph[character] ? ' ' : character;
}

// Whether a terminal cell holding (shown_character, shown_attribute) shows what the display's
// cell (character, attribute) shows. Exact: the foreground counts on a blank too, as it does
// under the cursor, which some terminals draw in the cell's foreground colour.
// Inlined: the renderer asks it of every cell of every row that changed.
[[gnu::always_inline]] inline bool Shows_Same(uint8_t shown_character, uint8_t shown_attribute,
                                              uint8_t character, uint8_t attribute, bool exact) {
    if (shown_character == character && shown_attribute == attribute) return true;
    uint8_t glyph = Glyph_Code(character, attribute);
    if (Glyph_Code(shown_character, shown_attribute) != glyph) return false;
    if (!exact && glyph == ' ') return Blank_Key[shown_attribute] == Blank_Key[attribute];
    return Look_Key[shown_attribute] == Look_Key[attribute];
}

// Where the cursor is shown at the end of this render (exact cells), or UnknownPosition.
int Exact_Column = UnknownPosition;
int Exact_Row = UnknownPosition;
// The last row that this render changes, or UnknownPosition.
int Last_Changed_Row = UnknownPosition;

// Rows the terminal is known to show as the display has them, though the front buffer differs
// (blanks sent in other colours): the display's row as it was when the terminal was last
// brought up to date with it, and the exact cell's column on it then (UnknownPosition: none).
// A row equal to its copy needs no look cell by cell.
Front_Cell Shown_Row[MaxHostRows][PcScreenColumns];
int Shown_Exact[MaxHostRows];
bool Shown_Known[MaxHostRows];
// The rows of the front buffer that the last clear set; a render of more clears again.
int Cleared_Rows = 0;

bool Is_Exact(int column, int row) {
    return column == Exact_Column && row == Exact_Row;
}

// The display's first cell, taken at the start of each render.
const uint8_t *Display_Cells = nullptr;
constexpr int CellBytes = 2;

const uint8_t *Cell_At(int column, int row) {
    return Display_Cells + (row * PcScreenColumns + column) * CellBytes;
}

// The row being rendered: which of its cells the terminal does not show yet, and for each
// column the first such cell from there on (UnknownPosition: none), as they were when the row
// began. Only cells ahead of the renderer are looked up, and those it has not sent yet.
bool Row_Changed[PcScreenColumns];
int Row_Next_Changed[PcScreenColumns + 1];

// Whether the terminal shows the display's cell already.
[[gnu::always_inline]] inline bool Cell_Shown(int column, int row) {
    const uint8_t *cell = Cell_At(column, row);
    const Front_Cell &front = Render.Front[row][column];
    return Shows_Same(front.Character, front.Attribute, cell[0], cell[1], Is_Exact(column, row));
}

// The stage being sent, and whether some cells are left out of it (another stage's, or a
// glyph held back).
uint8_t Pass = StageAll;
bool Pass_Masks = false;
// The cursor's group, StageCurrent: columns Current_Start up to Current_Stop of Current_Row
// (UnknownPosition: none).
int Current_Row = UnknownPosition;
int Current_Start = 0;
int Current_Stop = 0;
// A changed cell of the row being rendered is left for a later pass; a glyph was held back in
// this render.
bool Row_Held = false;
bool Wide_Held = false;

// Whether the display's cell is a glyph of the frame (false outside the row).
bool Frame_Beside(int column, int row) {
    if (column < 0 || column >= PcScreenColumns) return false;
    const uint8_t *cell = Cell_At(column, row);
    return Glyph_Stage[Glyph_Code(cell[0], cell[1])] == StageFrame;
}

// Whether the changed cell goes out in this pass.
bool In_Pass(int column, int row) {
    const uint8_t *cell = Cell_At(column, row);
    uint8_t glyph = Glyph_Code(cell[0], cell[1]);
    if (Render.Hold_Wide_Glyphs && Wide_Risk[glyph]) {
        Wide_Held = true;
        return false;
    }
    if (Pass == StageAll) return true;
    bool current = row == Current_Row && column >= Current_Start && column < Current_Stop;
    if (Pass == StageCurrent) return current;
    if (Pass == StageText) return !current && Glyph_Stage[glyph] == StageText;
    uint8_t stage = Glyph_Stage[glyph];
    if (stage == StageFrame && !Frame_Beside(column - 1, row) && !Frame_Beside(column + 1, row))
        stage = StageFrameColumns;
    return stage == Pass;
}

// Whether the cell of the row shows text, and a blank.
bool Text_Cell(int column, int row) {
    const uint8_t *cell = Cell_At(column, row);
    return Glyph_Stage[Glyph_Code(cell[0], cell[1])] == StageText;
}
bool Blank_Cell(int column, int row) {
    const uint8_t *cell = Cell_At(column, row);
    return Glyph_Code(cell[0], cell[1]) == ' ';
}

// The cursor's group on its row: the run of text cells in the cursor cell's attribute (the
// field), and left of it, past the blanks before the run, the words of text with single
// blanks between them (the field's label), up to two blanks or a glyph of the frame.
void Find_Current_Group(int columns) {
    Current_Row = UnknownPosition;
    int row = Exact_Row;
    if (row == UnknownPosition || !Text_Cell(Exact_Column, row)) return;
    uint8_t attribute = Cell_At(Exact_Column, row)[1];
    auto in_run = [&](int c) { return Text_Cell(c, row) && Cell_At(c, row)[1] == attribute; };
    int stop = Exact_Column + 1;
    while (stop < columns && in_run(stop)) ++stop;
    int start = Exact_Column;
    while (start > 0 && in_run(start - 1)) --start;
    int c = start - 1;
    while (c >= 0 && Text_Cell(c, row) && Blank_Cell(c, row)) --c;
    while (c >= 0 && Text_Cell(c, row) && !Blank_Cell(c, row)) {
        while (c >= 0 && Text_Cell(c, row) && !Blank_Cell(c, row)) --c;
        start = c + 1;
        bool one_blank =
            c >= 1 && Text_Cell(c, row) && Text_Cell(c - 1, row) && !Blank_Cell(c - 1, row);
        if (!one_blank) break;
        --c;
    }
    Current_Row = row;
    Current_Start = start;
    Current_Stop = stop;
}

// Whether the cells from column from up to (not including) column to on the row can be
// written again in the current colours, one byte each, and show what they should.
bool Can_Rewrite_Gap(int from, int to, int row) {
    if (Render.Attribute == UnknownAttribute) return false;
    uint8_t attribute = static_cast<uint8_t>(Render.Attribute);
    for (int c = from; c < to; ++c) {
        const uint8_t *cell = Cell_At(c, row);
        if (std::strlen(Cell_Glyph(cell[0], attribute)) != 1) return false;
        if (!Shows_Same(cell[0], attribute, cell[0], cell[1], Is_Exact(c, row))) return false;
    }
    return true;
}

// The moves are weighed by their length in bytes, worked out from the numbers they carry; only
// the one taken is written. Ties keep the first way weighed.

size_t Digits(int number) {
    size_t digits = 1;
    for (; number >= 10; number /= 10) ++digits;
    return digits;
}

void Append_Count_Final(std::string &out, int count, char final) {
    out += "\x1b[";
    if (count != 1) Append_Number(out, count);
    out += final;
}

// The length of what Append_Count_Final writes.
size_t Count_Final_Cost(int count) {
    return 3 + (count != 1 ? Digits(count) : 0);
}

// CUP: the absolute position, the parameters that are 1 left out.
void Append_Cup(std::string &out, int column, int row) {
    out += "\x1b[";
    if (row != 0 || column != 0) Append_Number(out, row + 1);
    if (column != 0) {
        out += ';';
        Append_Number(out, column + 1);
    }
    out += 'H';
}

size_t Cup_Cost(int column, int row) {
    return 3 + (row != 0 || column != 0 ? Digits(row + 1) : 0) +
           (column != 0 ? 1 + Digits(column + 1) : 0);
}

// The ways along a row.
enum Horizontal_Way : uint8_t {
    WayStay,
    WayReturn, // CR, then CUF
    WayCup,
    WayColumn, // HPA
    WayBackspaces,
    WayRewrite, // the cells in between written again
    WayRelative // CUF or CUB
};

struct Horizontal_Plan {
    Horizontal_Way Way;
    size_t Cost;
};

// The shortest way along a row from column from to column to (from may be unknown).
Horizontal_Plan Plan_Horizontal(int from, int to, int row) {
    if (from == to) return {WayStay, 0};
    Horizontal_Plan best{};
    if (Render.Facts.Relative_Moves || to == 0) {
        best = {WayReturn, 1 + (to != 0 ? Count_Final_Cost(to) : 0)};
    } else {
        best = {WayCup, Cup_Cost(to, row)};
    }
    if (Render.Facts.Column_Address && to != 0) {
        size_t hpa = 3 + Digits(to + 1);
        if (hpa < best.Cost) best = {WayColumn, hpa};
    }
    if (from == UnknownPosition) return best;
    int distance = to - from;
    size_t backspaces = Render.Facts.Relative_Moves ? BackspaceLimit : 1;
    Horizontal_Plan relative{};
    if (distance < 0 && static_cast<size_t>(-distance) <= backspaces) {
        relative = {WayBackspaces, static_cast<size_t>(-distance)};
    } else if (distance > 0 && static_cast<size_t>(distance) <= GapFillLimit &&
               Can_Rewrite_Gap(from, to, row)) {
        relative = {WayRewrite, static_cast<size_t>(distance)}; // a byte a cell
    } else {
        relative = {WayRelative, Count_Final_Cost(distance > 0 ? distance : -distance)};
    }
    if (relative.Cost < best.Cost) best = relative;
    return best;
}

void Append_Horizontal(std::string &out, const Horizontal_Plan &plan, int from, int to, int row) {
    switch (plan.Way) {
    case WayStay:
        break;
    case WayReturn:
        out += '\r';
        if (to != 0) Append_Count_Final(out, to, 'C');
        break;
    case WayCup:
        Append_Cup(out, to, row);
        break;
    case WayColumn:
        out += "\x1b[";
        Append_Number(out, to + 1);
        out += 'G';
        break;
    case WayBackspaces:
        out.append(static_cast<size_t>(from - to), '\b');
        break;
    case WayRewrite:
        for (int c = from; c < to; ++c)
            out += Cell_Glyph(Cell_At(c, row)[0], static_cast<uint8_t>(Render.Attribute));
        break;
    case WayRelative:
        Append_Count_Final(out, to > from ? to - from : from - to, to > from ? 'C' : 'D');
        break;
    }
}

// The shortest way from row from to row to, the column kept: LF, CUD or CUU, or VPA.
enum Vertical_Way : uint8_t { VerticalStay, VerticalLineFeed, VerticalRelative, VerticalRow };

struct Vertical_Plan {
    Vertical_Way Way;
    size_t Cost;
};

Vertical_Plan Plan_Vertical(int from, int to) {
    if (from == to) return {VerticalStay, 0};
    if (to == from + 1 && Render.Facts.Relative_Moves)
        return {VerticalLineFeed, 1}; // output processing is off, so the column stays
    Vertical_Plan best{VerticalRelative, Count_Final_Cost(to > from ? to - from : from - to)};
    if (Render.Facts.Row_Address) {
        size_t vpa = 3 + (to != 0 ? Digits(to + 1) : 0);
        if (vpa < best.Cost) best = {VerticalRow, vpa};
    }
    return best;
}

void Append_Vertical(std::string &out, const Vertical_Plan &plan, int from, int to) {
    switch (plan.Way) {
    case VerticalStay:
        break;
    case VerticalLineFeed:
        out += '\n';
        break;
    case VerticalRelative:
        Append_Count_Final(out, to > from ? to - from : from - to, to > from ? 'B' : 'A');
        break;
    case VerticalRow:
        out += "\x1b[";
        if (to != 0) Append_Number(out, to + 1);
        out += 'd';
        break;
    }
}

// Takes the cursor from where the terminal has it to (column, row) the shortest way: an
// absolute move, or a move along the column and then along the row.
void Move_To(std::string &out, int column, int row) {
    if (Render.Cursor_Column == column && Render.Cursor_Row == row) return;
    int from_column = Render.Cursor_Column;
    int from_row = Render.Cursor_Row;
    bool relative = from_row != UnknownPosition;
    // Without the relative moves of terminfo, only a move along the row or the column.
    if (!Render.Facts.Relative_Moves &&
        (from_column == UnknownPosition || (from_row != row && from_column != column)))
        relative = false;
    Vertical_Plan vertical{};
    Horizontal_Plan horizontal{};
    if (relative) {
        vertical = Plan_Vertical(from_row, row);
        horizontal = Plan_Horizontal(from_column, column, row);
        relative = vertical.Cost + horizontal.Cost < Cup_Cost(column, row);
    }
    if (!relative) {
        Append_Cup(out, column, row);
    } else {
        Append_Vertical(out, vertical, from_row, row);
        Append_Horizontal(out, horizontal, from_column, column, row);
        if (horizontal.Way == WayRewrite) { // a rewritten gap puts the current colours in it
            for (int c = from_column; c < column; ++c)
                Render.Front[row][c] =
                    Front_Cell{Cell_At(c, row)[0], static_cast<uint8_t>(Render.Attribute)};
        }
    }
    Render.Cursor_Column = column;
    Render.Cursor_Row = row;
}

void Set_Attribute(std::string &out, uint8_t attribute) {
    out += Render_Attribute_Sgr(Render.Facts, Render.Attribute, attribute);
    Render.Attribute = attribute;
}

// How a run of equal cells goes to the terminal.
enum Run_Form : uint8_t { RunCellByCell, RunRepeat, RunErase, RunEraseLine };

// Whether two display cells show the same (codes 0 and 32 both show a blank; a blank's
// foreground is not seen).
[[gnu::always_inline]] inline bool Same_Look(const uint8_t *a, const uint8_t *b) {
    return Shows_Same(a[0], a[1], b[0], b[1], false);
}

// The run that Changed_Run_Length found last on the row being rendered: its row, first column
// and the column after its last changed cell.
int Run_Row = UnknownPosition;
int Run_Start = 0;
int Run_Stop = 0;

void Find_Row_Changes(int row, int columns) {
    Run_Row = UnknownPosition;
    Row_Held = false;
    Row_Next_Changed[columns] = UnknownPosition;
    for (int c = columns - 1; c >= 0; --c) {
        Row_Changed[c] = !Cell_Shown(c, row);
        if (Pass_Masks && Row_Changed[c] && !In_Pass(c, row)) {
            Row_Changed[c] = false;
            Row_Held = true;
        }
        Row_Next_Changed[c] = Row_Changed[c] ? c : Row_Next_Changed[c + 1];
    }
}

// The number of cells from column on that look the same as the cell at column, up to the
// last of them that the terminal does not show yet.
// A cell inside the last run found (sent cell by cell) ends where that run ends.
int Changed_Run_Length(int column, int row, int columns) {
    if (row == Run_Row && column > Run_Start && column < Run_Stop) return Run_Stop - column;
    const uint8_t *first = Cell_At(column, row);
    int length = 1;
    for (int end = column + 1; end < columns; ++end) {
        if (!Same_Look(Cell_At(end, row), first)) break;
        if (Row_Changed[end]) length = end - column + 1;
    }
    Run_Row = row;
    Run_Start = column;
    Run_Stop = column + length;
    return length;
}

// The first cell from column on that the terminal does not show yet, or UnknownPosition.
int Next_Changed(int column, int row, int columns) {
    (void)row;
    return column < columns ? Row_Next_Changed[column] : UnknownPosition;
}

// The attribute that a run is sent in: the display's, or for blanks away from the cursor the
// one that costs the fewest colour bytes from the current colours while showing the same.
uint8_t Run_Attribute(int column, int length, int row) {
    const uint8_t *first = Cell_At(column, row);
    if (Exact_Row == row && Exact_Column >= column && Exact_Column < column + length)
        return Cell_At(Exact_Column, row)[1];
    uint8_t attribute = first[1];
    if (Render.Attribute == UnknownAttribute) return attribute;
    if (std::strcmp(Cell_Glyph(first[0], attribute), " ") != 0) return attribute;
    // The current foreground with the run's background, or the terminal's own colours.
    const uint8_t candidates[] = {
        static_cast<uint8_t>((Render.Attribute & ForegroundMask) | (attribute & ~ForegroundMask)),
        NormalAttribute};
    uint8_t best = attribute;
    size_t best_cost = Render_Attribute_Sgr(Render.Facts, Render.Attribute, attribute).size();
    for (uint8_t candidate : candidates) {
        if (!Shows_Same(' ', candidate, first[0], attribute, false)) continue;
        size_t cost = Render_Attribute_Sgr(Render.Facts, Render.Attribute, candidate).size();
        if (cost < best_cost) {
            best = candidate;
            best_cost = cost;
        }
    }
    return best;
}

// The shortest way to send the run of length cells from (column, row) that show glyph in
// attribute: cell by cell, repeated (REP), or blanked (ECH, or EL when blanks fill the row to
// its end). Blanking leaves the cursor at the start of the run, so its cost includes the move
// on to the next cell that must be sent, or, after the last change of the render, to where the
// cursor is shown; it is taken only for looks that a blanked cell shows.
Run_Form Cheapest_Run_Form(const char *glyph, uint8_t attribute, int length, int column, int row,
                           int columns) {
    size_t glyph_bytes = std::strlen(glyph);
    int next = Next_Changed(column + length, row, columns);
    int target = next;
    if (next == UnknownPosition && row == Exact_Row && row == Last_Changed_Row)
        target = Exact_Column;
    // The cost of going on from the end of the run, and from its start.
    auto move_on = [&](int from) -> size_t {
        return target == UnknownPosition ? 0 : Plan_Horizontal(from, target, row).Cost;
    };
    size_t after_run =
        move_on(column + length < Render.Term_Columns ? column + length : UnknownPosition);
    size_t best = glyph_bytes * static_cast<size_t>(length) + after_run; // cell by cell
    Run_Form form = RunCellByCell;
    size_t repeat = glyph_bytes + 3 + Digits(length - 1) + after_run; // glyph, "\x1b[", n, 'b'
    // Only an ASCII character is repeated: tmux repeats nothing after a UTF-8 character.
    bool ascii = glyph_bytes == 1 && static_cast<unsigned char>(glyph[0]) < AsciiLimit;
    if (length >= 2 && Render.Facts.Repeat && ascii && repeat < best) {
        best = repeat;
        form = RunRepeat;
    }
    if (std::strcmp(glyph, " ") != 0) return form;
    Sgr_Look look = Look_Of(Render.Facts, attribute);
    bool blank_look = !look.Underline && !look.Reverse && !look.Blink &&
                      (Render.Facts.Back_Color_Erase || look.Bg == SgrDefaultBg);
    if (!blank_look) return form;
    // EL blanks to the terminal's last column: only where that is the screen's last column
    // or the blanks show the terminal's own background.
    bool to_end = Render.Facts.Erase_Line &&
                  (Render.Term_Columns == PcScreenColumns || look.Bg == SgrDefaultBg);
    for (int c = column; to_end && c < columns; ++c)
        if (!Same_Look(Cell_At(c, row), Cell_At(column, row))) to_end = false;
    if (to_end && 3 + move_on(column) <= best) return RunEraseLine;          // "\x1b[K"
    size_t erase = 3 + (length == 1 ? 0 : Digits(length)) + move_on(column); // "\x1b[", n, 'X'
    // At the row's end a tie goes to the erase, which leaves the cells' colours exact.
    if (Render.Facts.Erase_Characters && (erase < best || (erase == best && next < 0)))
        form = RunErase;
    return form;
}

void Clear_Terminal(std::string &out) {
    out += "\x1b[m\x1b[H\x1b[2J"; // default colours (SGR 0), home, erase the whole screen
    Render.Attribute = NormalAttribute;
    Render.Cursor_Column = 0;
    Render.Cursor_Row = 0;
    // Only the rows the PC's screen has can be shown: the rest of the front buffer is not
    // touched (a first touch of its pages costs more than the whole clear).
    Cleared_Rows = Pc_Rows < MaxHostRows ? Pc_Rows : MaxHostRows;
    for (int row = 0; row < Cleared_Rows; ++row) {
        for (Front_Cell &cell : Render.Front[row]) cell = Front_Cell{' ', NormalAttribute};
        Shown_Known[row] = false;
    }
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
    Notice_Line lines[NoticeLineCount];
    int count = Notice_Layout(Render.Term_Columns, Render.Term_Rows, lines);
    for (int line = 0; line < count; ++line) {
        Append_Position(out, lines[line].Column, lines[line].Row);
        out.append(lines[line].Text, static_cast<size_t>(lines[line].Length));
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
    int columns = Visible_Columns(Render.Term_Columns);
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
    return Notice_Needed(Render.Term_Columns, Render.Term_Rows);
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
    if (codes == "0") codes.clear(); // "\x1b[m" is SGR 0 as well
    return "\x1b[" + codes + "m";
}

void Render_Reset(const Terminal_Facts &facts, int columns, int rows) {
    Render.Facts = facts;
    Render_Resize(columns, rows);
    Render.Notice_Shown = false;
    Render.Width_Probe_Waiting = false;
    Render.Repeat_Probe_Waiting = false;
    Render.Hold_Wide_Glyphs = false;
    Render.Painting_In_Stages = false;
    Compute_Look_Tables();
}

void Render_Resize(int columns, int rows) {
    Render.Term_Columns = columns;
    Render.Term_Rows = rows;
    Render_Invalidate();
}

void Render_Invalidate() {
    Render.Valid = false;
    Render.Cursor_Column = UnknownPosition;
    Render.Cursor_Row = UnknownPosition;
    Render.Attribute = UnknownAttribute;
    Render.Cursor_Style = UnknownCursorState;
    Render.Cursor_Visible = UnknownCursorState;
}

namespace {

// While the terminal is too small: the notice, drawn once. True when it shows.
bool Render_Notice(std::string &out) {
    if (Render_Too_Small()) {
        if (!Render.Valid || !Render.Notice_Shown) Draw_Notice(out);
        return true;
    }
    if (Render.Notice_Shown) { // the terminal has grown: the whole screen comes back
        Render_Invalidate();
        Render.Notice_Shown = false;
    }
    return false;
}

// Rows the terminal shows that the last clear did not blank, or contents unknown: the
// terminal is cleared and everything is drawn again, in stages.
void Clear_If_Invalid(std::string &out) {
    if (Visible_Rows(Render.Term_Rows) > Cleared_Rows) Render_Invalidate();
    if (Render.Valid) return;
    Clear_Terminal(out);
    Render.Painting_In_Stages = true;
}

// Which rows differ from what the terminal shows, and the last of them whose change shows (a
// row can differ and still show the same: blanks sent in other colours).
void Find_Changed_Rows(int rows, int columns, bool (&row_differs)[MaxHostRows]) {
    // The front buffer's row has the video memory's layout: an unchanged row is one compare.
    static_assert(sizeof(Front_Cell) == 2, "a front cell is a character and an attribute");
    size_t row_bytes = static_cast<size_t>(columns) * sizeof(Front_Cell);
    for (int row = 0; row < rows; ++row) {
        const uint8_t *display = Pc_Cell(0, static_cast<uint8_t>(row));
        int exact = row == Exact_Row ? Exact_Column : UnknownPosition;
        row_differs[row] = std::memcmp(Render.Front[row], display, row_bytes) != 0 &&
                           !(Shown_Known[row] && Shown_Exact[row] == exact &&
                             std::memcmp(Shown_Row[row], display, row_bytes) == 0);
    }
    Last_Changed_Row = UnknownPosition;
    for (int row = rows - 1; row >= 0 && Last_Changed_Row == UnknownPosition; --row) {
        for (int column = 0; row_differs[row] && column < columns; ++column) {
            if (!Cell_Shown(column, row) && (!Pass_Masks || In_Pass(column, row))) {
                Last_Changed_Row = row;
                break;
            }
        }
    }
}

// One changed row's runs of changed cells, each in its cheapest form; the row is then known
// to show the video memory's.
void Send_Row(std::string &out, int row, int columns) {
    Find_Row_Changes(row, columns);
    int cells_stop = 0; // the run being sent cell by cell goes on up to here
    for (int column = 0; column < columns; ++column) {
        if (!Row_Changed[column]) continue;
        const uint8_t *cell = Cell_At(column, row);
        if (column < cells_stop && Render.Cursor_Column == column) {
            // The next cell of that run, right under the cursor: it looks as the run's
            // first, in the same colours, so it goes the same way.
            Render.Front[row][column] = Front_Cell{cell[0], static_cast<uint8_t>(Render.Attribute)};
            out += Cell_Glyph(cell[0], cell[1]);
            Render.Cursor_Column = column + 1 < Render.Term_Columns ? column + 1 : UnknownPosition;
            continue;
        }
        int length = Changed_Run_Length(column, row, columns);
        uint8_t attribute = Run_Attribute(column, length, row);
        Move_To(out, column, row);
        Set_Attribute(out, attribute);
        const char *glyph = Cell_Glyph(cell[0], cell[1]);
        Run_Form form = Cheapest_Run_Form(glyph, attribute, length, column, row, columns);
        if (form == RunEraseLine) length = columns - column;
        // A glyph's run stays cheapest cell by cell to its end (its repeat costs the same
        // from any cell); a blank's tail may be cheaper erased.
        cells_stop = form == RunCellByCell && std::strcmp(glyph, " ") != 0 ? column + length : 0;
        if (form == RunCellByCell) length = 1;
        for (int c = column; c < column + length; ++c)
            Render.Front[row][c] = Front_Cell{Cell_At(c, row)[0], attribute};
        if (form == RunCellByCell) {
            out += glyph;
        } else if (form == RunEraseLine) {
            out += "\x1b[K"; // EL: blanks to the end of the row; the cursor stays
            break;
        } else {
            if (form == RunRepeat) out += glyph;
            Append_Count_Final(out, form == RunRepeat ? length - 1 : length,
                               form == RunRepeat ? 'b' : 'X'); // REP: the glyph again; ECH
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
    if (Row_Held) { // cells left for a later pass: the row is not known to show the display's
        Shown_Known[row] = false;
        return;
    }
    size_t row_bytes = static_cast<size_t>(columns) * sizeof(Front_Cell);
    std::memcpy(Shown_Row[row], Pc_Cell(0, static_cast<uint8_t>(row)), row_bytes);
    Shown_Exact[row] = row == Exact_Row ? Exact_Column : UnknownPosition;
    Shown_Known[row] = true;
}

// The terminal's cursor at the emulated one, in its shape, or hidden.
void Send_Cursor(std::string &out, int rows, int columns) {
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

// The changed cells of the stage that goes column by column, one by one. True when a cell was
// sent.
bool Send_Columns(std::string &out, int rows, int columns) {
    bool sent = false;
    for (int column = 0; column < columns; ++column) {
        for (int row = 0; row < rows; ++row) {
            if (Cell_Shown(column, row) || !In_Pass(column, row)) continue;
            const uint8_t *cell = Cell_At(column, row);
            Move_To(out, column, row);
            Set_Attribute(out, cell[1]);
            out += Cell_Glyph(cell[0], cell[1]);
            Render.Front[row][column] = Front_Cell{cell[0], cell[1]};
            Shown_Known[row] = false;
            Render.Cursor_Column = column + 1 < Render.Term_Columns ? column + 1 : UnknownPosition;
            sent = true;
        }
    }
    return sent;
}

// The changed cells of one stage (StageAll: of every stage), row by row. True when a cell
// was sent.
bool Send_Stage(std::string &out, uint8_t stage, int rows, int columns) {
    Pass = stage;
    Pass_Masks = stage != StageAll || Render.Hold_Wide_Glyphs;
    if (stage == StageFrameColumns) return Send_Columns(out, rows, columns);
    bool row_differs[MaxHostRows];
    Find_Changed_Rows(rows, columns, row_differs);
    for (int row = 0; row < rows; ++row)
        if (row_differs[row]) Send_Row(out, row, columns);
    return Last_Changed_Row != UnknownPosition;
}

} // namespace

void Render_Screen(std::string &out) {
    if (Render_Notice(out)) return;
    Clear_If_Invalid(out);
    Display_Cells = Pc_Cell(0, 0);
    int rows = Visible_Rows(Render.Term_Rows);
    int columns = Visible_Columns(Render.Term_Columns);
    bool cursor_shown =
        Cursor_Style_Wanted() != 0 && Pc_Cursor_Column < columns && Pc_Cursor_Row < rows;
    Exact_Column = cursor_shown ? Pc_Cursor_Column : UnknownPosition;
    Exact_Row = cursor_shown ? Pc_Cursor_Row : UnknownPosition;
    Wide_Held = false;
    if (!Render.Painting_In_Stages) {
        Send_Stage(out, StageAll, rows, columns);
    } else {
        // The field with its label first, the cursor back in it after each stage, so that
        // what has arrived over a slow link can be used while the rest is on its way.
        Find_Current_Group(columns);
        for (uint8_t stage = StageCurrent; stage < StageAll; ++stage) {
            bool sent = Send_Stage(out, stage, rows, columns);
            if (sent && stage != StageFrame) Send_Cursor(out, rows, columns);
        }
        if (!Wide_Held) Render.Painting_In_Stages = false;
    }
    Pass = StageAll;
    Pass_Masks = false;
    Send_Cursor(out, rows, columns);
}

void Render_Append_Probes(std::string &out) {
    // A frame line and a shade, one of each block of the glyphs the screen draws, all of them
    // "ambiguous" in width: two columns each where the terminal draws them as East Asian
    // terminals may.
    if (Render.Facts.Utf8) {
        out += "\x1b[";
        Append_Number(out, ProbeWidthRow);
        out += 'H';
        out += Pc_Glyph_Utf8(ProbeFrameGlyph);
        out += Pc_Glyph_Utf8(ProbeShadeGlyph);
        out += "\x1b[6n"; // CPR: column 3 where each glyph took one column
        Render.Width_Probe_Waiting = true;
    }
    if (Render.Facts.Repeat_Offered && !Render.Facts.Repeat) {
        out += "\x1b[";
        Append_Number(out, ProbeRepeatRow);
        out += "Hx\x1b[b\x1b[6n"; // CPR: column 3 where the x was repeated
        Render.Repeat_Probe_Waiting = true;
    }
    // Whatever the probes drew is wiped by the clear that comes next.
    Render_Invalidate();
}

bool Render_Cursor_Report(const Cursor_Report &report) {
    constexpr int ProbeColumn = 1; // each probe starts in the first column
    if (report.Row == ProbeWidthRow && Render.Width_Probe_Waiting) {
        Render.Width_Probe_Waiting = false;
        if (report.Column != ProbeColumn + 2 && Render.Facts.Utf8) {
            // Not one column (two, or the bytes shown one by one): the ASCII look-alikes,
            // everything drawn again, as the terminal's rows are out of place.
            Render.Facts.Utf8 = false;
            Compute_Look_Tables();
            Render_Invalidate();
        }
        return true;
    }
    if (report.Row == ProbeRepeatRow && Render.Repeat_Probe_Waiting) {
        Render.Repeat_Probe_Waiting = false;
        if (report.Column == ProbeColumn + 2 && Render.Facts.Repeat_Offered)
            Render.Facts.Repeat = true;
        return true;
    }
    return false;
}

void Render_Final(std::string &out) {
    Render.Hold_Wide_Glyphs = false; // the last screen goes out whole
    if (Render_Too_Small() || Pc_Cursor_Row >= Visible_Rows(Render.Term_Rows)) {
        Draw_Last_Rows(out);
        return;
    }
    Render_Screen(out);
    int column = Pc_Cursor_Column < Visible_Columns(Render.Term_Columns)
                     ? Pc_Cursor_Column
                     : Visible_Columns(Render.Term_Columns) - 1;
    int row = Pc_Cursor_Row < Visible_Rows(Render.Term_Rows) ? Pc_Cursor_Row
                                                             : Visible_Rows(Render.Term_Rows) - 1;
    if (column >= 0 && row >= 0) Move_To(out, column, row);
}
