// platform/shared/display.cpp: what both hosts read off the emulated display the same way:
// how much of the screen their window shows, the cursor's shape from its scan lines, and the
// blank screen that the console starts with.
#include "platform/shared/shared.h"

namespace {

constexpr uint8_t CursorHiddenBit = 0x20; // in the start line, as on the CRT controller
constexpr uint8_t ScanLineMask = 0x1F;
constexpr int ColorCellLines = 8;
constexpr int MonoCellLines = 14;

} // namespace

int Visible_Rows(int host_rows) {
    int rows = host_rows < Pc_Rows ? host_rows : Pc_Rows;
    return rows < MaxHostRows ? rows : MaxHostRows;
}

int Visible_Columns(int host_columns) {
    return host_columns < PcScreenColumns ? host_columns : PcScreenColumns;
}

Cursor_Shape Emulated_Cursor_Shape() {
    Cursor_Shape shape;
    shape.First_Line = Pc_Cursor_Start & ScanLineMask;
    shape.Last_Line = Pc_Cursor_End & ScanLineMask;
    shape.Visible = (Pc_Cursor_Start & CursorHiddenBit) == 0 && shape.First_Line <= shape.Last_Line;
    shape.Cell_Lines = Pc_Video_Mode == MonoTextMode ? MonoCellLines : ColorCellLines;
    return shape;
}

void Blank_Display(uint8_t attribute) {
    uint8_t *memory = Bios_Video_Memory(Pc_Display_Segment());
    for (uint32_t offset = 0; offset < static_cast<uint32_t>(Pc_Rows) * PcScreenColumns * 2;
         offset += 2) {
        memory[offset] = ' ';
        memory[offset + 1] = attribute;
    }
}
