// platform/windows/screen.cpp: the display's video memory onto the console's cells. The PC's
// cell and the console's are the same thing: one character and one attribute with the same
// colour bits. A front buffer holds what the console shows; only the run from the first to
// the last changed cell of each row is written.
#include "platform/windows/win_console.h"

#include <cstring>

Win_Screen_State Win_Screen;

namespace {

constexpr uint8_t CursorHiddenBit = 0x20; // in the start line, as on the CRT controller
constexpr uint8_t ScanLineMask = 0x1F;
constexpr int ColorCellLines = 8;
constexpr int MonoCellLines = 14;
constexpr DWORD FullCell = 100;
constexpr DWORD SmallestCursor = 1;

int Visible_Rows() {
    int rows = Win_Screen.Rows < Pc_Rows ? Win_Screen.Rows : Pc_Rows;
    return rows < WinMaxRows ? rows : WinMaxRows;
}

int Visible_Columns() {
    return Win_Screen.Columns < WinColumns ? Win_Screen.Columns : WinColumns;
}

bool Same_Cell(const CHAR_INFO &a, const CHAR_INFO &b) {
    return a.Char.UnicodeChar == b.Char.UnicodeChar && a.Attributes == b.Attributes;
}

} // namespace

WORD Win_Attribute(uint8_t attribute) {
    // FOREGROUND_BLUE, _GREEN, _RED, _INTENSITY and the BACKGROUND_ ones are the PC's bits.
    return attribute;
}

void Win_Cursor_Look(bool &visible, DWORD &percent) {
    uint8_t start = Pc_Cursor_Start;
    uint8_t end = Pc_Cursor_End;
    visible = !((start & CursorHiddenBit) || (start & ScanLineMask) > (end & ScanLineMask));
    int lines = Pc_Video_Mode == MonoTextMode ? MonoCellLines : ColorCellLines;
    int first = start & ScanLineMask;
    int last = end & ScanLineMask;
    if (last >= lines) last = lines - 1;
    if (first > last) first = last;
    DWORD height = static_cast<DWORD>((last - first + 1) * static_cast<int>(FullCell) / lines);
    percent = height < SmallestCursor ? SmallestCursor : (height > FullCell ? FullCell : height);
}

void Win_Screen_Reset(int columns, int rows) {
    Win_Screen.Columns = columns;
    Win_Screen.Rows = rows;
    Win_Screen.Valid = false;
}

void Win_Screen_Invalidate() {
    Win_Screen.Valid = false;
}

void Win_Screen_Changes(std::vector<Win_Cell_Write> &out) {
    int rows = Visible_Rows();
    int columns = Visible_Columns();
    for (int row = 0; row < rows; ++row) {
        CHAR_INFO wanted[WinColumns];
        int first = -1;
        int last = -1;
        for (int column = 0; column < columns; ++column) {
            const uint8_t *cell = Pc_Cell(static_cast<uint8_t>(column), static_cast<uint8_t>(row));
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
