// platform/windows/render.cpp: the display's video memory onto the console's cells. The PC's
// cell and the console's are the same thing: one character and one attribute with the same
// colour bits. A front buffer holds what the console shows; only the run from the first to
// the last changed cell of each row is written. A window too small for the form shows the
// terminal's notice instead.
#include "platform/windows/host.h"

#include <cstring>

Win_Screen_State Win_Screen;

namespace {

constexpr DWORD FullCell = 100;
constexpr DWORD SmallestCursor = 1;

bool Same_Cell(const CHAR_INFO &a, const CHAR_INFO &b) {
    return a.Char.UnicodeChar == b.Char.UnicodeChar && a.Attributes == b.Attributes;
}

// The writes of the screen's rows from top on, shown from the window's first row: the run from
// the first to the last cell of each that differs from the front buffer, or every cell when
// the buffer is not valid. The front buffer takes them in.
void Rows_Changes(int top, std::vector<Win_Cell_Write> &out) {
    int rows = Pc_Rows - top < Win_Screen.Rows ? Pc_Rows - top : Win_Screen.Rows;
    if (rows > MaxHostRows) rows = MaxHostRows;
    int columns = Visible_Columns(Win_Screen.Columns);
    for (int row = 0; row < rows; ++row) {
        CHAR_INFO wanted[PcScreenColumns];
        int first = -1;
        int last = -1;
        for (int column = 0; column < columns; ++column) {
            const uint8_t *cell =
                Pc_Cell(static_cast<uint8_t>(column), static_cast<uint8_t>(top + row));
            wanted[column].Char.UnicodeChar = Win_Glyph(cell[0]);
            wanted[column].Attributes = Win_Attribute(cell[1]);
            if (Win_Screen.Valid && Same_Cell(wanted[column], Win_Screen.Front[row][column]))
                continue;
            if (first < 0) first = column;
            last = column;
        }
        if (first < 0) continue;
        Win_Cell_Write write;
        write.Row = row;
        write.First = first;
        write.Last = last;
        std::memcpy(write.Cells, wanted + first,
                    sizeof(CHAR_INFO) * static_cast<size_t>(last - first + 1));
        std::memcpy(&Win_Screen.Front[row][first], wanted + first,
                    sizeof(CHAR_INFO) * static_cast<size_t>(last - first + 1));
        out.push_back(write);
    }
    Win_Screen.Valid = true;
}

} // namespace

WORD Win_Attribute(uint8_t attribute) {
    // FOREGROUND_BLUE, _GREEN, _RED, _INTENSITY and the BACKGROUND_ ones are the PC's bits.
    return attribute;
}

void Win_Cursor_Look(bool &visible, DWORD &percent) {
    Cursor_Shape shape = Emulated_Cursor_Shape();
    visible = shape.Visible;
    int lines = shape.Cell_Lines;
    int first = shape.First_Line;
    int last = shape.Last_Line;
    if (last >= lines) last = lines - 1;
    if (first > last) first = last;
    DWORD height = static_cast<DWORD>((last - first + 1) * static_cast<int>(FullCell) / lines);
    percent = height < SmallestCursor ? SmallestCursor : (height > FullCell ? FullCell : height);
}

void Win_Screen_Reset(int columns, int rows) {
    Win_Screen.Columns = columns;
    Win_Screen.Rows = rows;
    Win_Screen.Valid = false;
    // The mouse sensor tells a pointer that left the window from motion inside it by the
    // window's size.
    Mouse_Sensor_Resize(columns, rows);
}

bool Win_Screen_Too_Small() {
    return Notice_Needed(Win_Screen.Columns, Win_Screen.Rows);
}

bool Win_Screen_Changes(std::vector<Win_Cell_Write> &out) {
    if (Win_Screen_Too_Small()) {
        if (Win_Screen.Valid && Win_Screen.Notice_Shown) return false;
        Notice_Line lines[NoticeLineCount];
        int count = Notice_Layout(Win_Screen.Columns, Win_Screen.Rows, lines,
                                  Win_Screen.Own_Window ? "window" : "terminal");
        for (int line = 0; line < count; ++line) {
            Win_Cell_Write write;
            write.Row = lines[line].Row;
            write.First = lines[line].Column;
            write.Last = lines[line].Column + lines[line].Length - 1;
            for (int i = 0; i < lines[line].Length; ++i) {
                write.Cells[i].Char.UnicodeChar = static_cast<unsigned char>(lines[line].Text[i]);
                write.Cells[i].Attributes = Win_Attribute(Pc_Clear_Attribute);
            }
            if (lines[line].Length > 0) out.push_back(write);
        }
        Win_Screen.Notice_Shown = true;
        Win_Screen.Valid = true;
        return true;
    }
    if (Win_Screen.Notice_Shown) { // the window has grown: the whole screen comes back
        Win_Screen.Notice_Shown = false;
        Win_Screen.Valid = false;
    }
    bool blank_first = !Win_Screen.Valid;
    Rows_Changes(0, out);
    return blank_first;
}

bool Win_Screen_Last_Changes(std::vector<Win_Cell_Write> &out, int &cursor_row) {
    cursor_row = Pc_Cursor_Row < Pc_Rows ? Pc_Cursor_Row : Pc_Rows - 1;
    if (!Win_Screen_Too_Small() && cursor_row < Visible_Rows(Win_Screen.Rows))
        return Win_Screen_Changes(out);
    int top = cursor_row + 1 > Win_Screen.Rows ? cursor_row + 1 - Win_Screen.Rows : 0;
    Win_Screen.Valid = false;
    Win_Screen.Notice_Shown = false;
    Rows_Changes(top, out);
    Win_Screen.Valid = false; // the front buffer holds these rows in other places
    cursor_row -= top;
    return true;
}
