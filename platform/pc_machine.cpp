// platform/pc_machine.cpp: the BIOS video services, the video memories and the teletype
// output, kept as plain state so that each host can show it and the test
// backend can inspect it.
#include "platform/pc_machine.h"

#include <cstring>

// The display as a PC starts: mode 3 on a VGA, 25 rows, light grey on black, the cursor at
// the top left with the underline of lines 6-7 of the cell. Pc_Reset puts these back.
constexpr uint8_t StartClearAttribute = 0x07;
constexpr uint8_t StartCursorStart = 6;
constexpr uint8_t StartCursorEnd = 7;

uint8_t Pc_Video_Mode = ColorTextMode;
Pc_Adapter Pc_Adapter_Kind = AdapterVga;
uint8_t Pc_Rows = PcScreenRows;
uint8_t Pc_Clear_Attribute = StartClearAttribute;
uint8_t Pc_Cursor_Column = 0;
uint8_t Pc_Cursor_Row = 0;
uint8_t Pc_Cursor_Start = StartCursorStart;
uint8_t Pc_Cursor_End = StartCursorEnd;
int Pc_Interrupts_Disabled = 0;
uint16_t Pc_Sharing_Pause = 0;
uint16_t Pc_Sharing_Retries = 0;
bool Pc_Sharing_Set = false;
const char *volatile Pc_Pending_Temp = nullptr;
volatile int Pc_Save_Committed = 0;
int64_t Pc_Clock_Ahead_Seconds = 0;

static uint8_t Color_Memory[VideoMemorySize];
static uint8_t Mono_Memory[VideoMemorySize];

constexpr uint16_t RowBytes = PcScreenColumns * 2; // a character and an attribute a cell

void Pc_Reset() {
    Pc_Video_Mode = ColorTextMode;
    Pc_Adapter_Kind = AdapterVga;
    Pc_Rows = PcScreenRows;
    Pc_Clear_Attribute = StartClearAttribute;
    Pc_Cursor_Column = 0;
    Pc_Cursor_Row = 0;
    Pc_Cursor_Start = StartCursorStart;
    Pc_Cursor_End = StartCursorEnd;
    Pc_Interrupts_Disabled = 0;
    Pc_Sharing_Pause = 0;
    Pc_Sharing_Retries = 0;
    Pc_Sharing_Set = false;
    Pc_Save_Committed = 0;
    Pc_Clock_Ahead_Seconds = 0;
    std::memset(Color_Memory, 0, sizeof Color_Memory);
    std::memset(Mono_Memory, 0, sizeof Mono_Memory);
}

uint16_t Dos_Set_Sharing_Retries(uint16_t pause, uint16_t retries) {
    Pc_Sharing_Pause = pause;
    Pc_Sharing_Retries = retries;
    Pc_Sharing_Set = true;
    return 0;
}

uint16_t Pc_Sharing_Retries_Now() {
    return Pc_Sharing_Set ? Pc_Sharing_Retries : DefaultSharingRetries;
}

uint16_t Pc_Sharing_Pause_Now() {
    return Pc_Sharing_Set ? Pc_Sharing_Pause : DefaultSharingPause;
}

uint16_t Pc_Display_Segment() {
    return Pc_Video_Mode == MonoTextMode ? MonoSegment : ColorSegment;
}

uint8_t *Bios_Video_Memory(uint16_t segment) {
    return segment == MonoSegment ? Mono_Memory : Color_Memory;
}

uint8_t *Pc_Cell(uint8_t column, uint8_t row) {
    uint16_t offset = static_cast<uint16_t>(row * RowBytes + column * 2);
    return Bios_Video_Memory(Pc_Display_Segment()) + offset;
}

uint8_t Bios_Video_Mode() {
    return Pc_Video_Mode;
}
uint8_t Bios_Active_Page() {
    return 0;
}

void Bios_Get_Cursor(uint8_t page, uint8_t &row, uint8_t &column, uint8_t &start_line,
                     uint8_t &end_line) {
    (void)page; // one page only
    row = Pc_Cursor_Row;
    column = Pc_Cursor_Column;
    start_line = Pc_Cursor_Start;
    end_line = Pc_Cursor_End;
}

void Bios_Set_Cursor_Shape(uint8_t start_line, uint8_t end_line) {
    Pc_Cursor_Start = start_line;
    Pc_Cursor_End = end_line;
}

uint8_t Bios_Probe_1C00() {
    return Pc_Adapter_Kind == AdapterVga ? 0x1C : 0x00;
}
uint8_t Bios_Probe_1200_32() {
    return Pc_Adapter_Kind == AdapterVga ? 0x12 : 0x00;
}
uint16_t Bios_Probe_12_10(uint16_t cx) {
    // An EGA or VGA answers with its switch settings in CX; the others leave it alone.
    return (Pc_Adapter_Kind == AdapterEga || Pc_Adapter_Kind == AdapterVga) ? 0x0009 : cx;
}

void Cpu_Disable_Interrupts() {
    ++Pc_Interrupts_Disabled;
}
void Cpu_Enable_Interrupts() {
    if (Pc_Interrupts_Disabled > 0) --Pc_Interrupts_Disabled;
}

void Console_Clear_Screen() {
    for (uint8_t row = 0; row < Pc_Rows; ++row) {
        for (uint8_t column = 0; column < PcScreenColumns; ++column) {
            uint8_t *cell = Pc_Cell(column, row);
            cell[0] = ' ';
            cell[1] = Pc_Clear_Attribute;
        }
    }
    Pc_Cursor_Column = 0;
    Pc_Cursor_Row = 0;
}

void Console_Place_Cursor(uint8_t column, uint8_t row) {
    if (column < 1 || column > PcScreenColumns || row < 1 || row > Pc_Rows) return;
    Pc_Cursor_Column = static_cast<uint8_t>(column - 1);
    Pc_Cursor_Row = static_cast<uint8_t>(row - 1);
}

uint8_t Console_Bottom_Row() {
    return static_cast<uint8_t>(Pc_Rows - 1);
}

// Moves every row up by one and blanks the last, as the BIOS teletype does at the bottom.
static void Scroll_Up() {
    uint8_t *base = Pc_Cell(0, 0);
    std::memmove(base, base + RowBytes, static_cast<size_t>(RowBytes) * (Pc_Rows - 1));
    for (uint8_t column = 0; column < PcScreenColumns; ++column) {
        uint8_t *cell = Pc_Cell(column, static_cast<uint8_t>(Pc_Rows - 1));
        cell[0] = ' ';
        cell[1] = Pc_Clear_Attribute;
    }
}

static void Line_Feed() {
    if (Pc_Cursor_Row + 1 < Pc_Rows) {
        ++Pc_Cursor_Row;
    } else {
        Scroll_Up();
    }
}

void Console_Write_Text(const char *text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        uint8_t ch = static_cast<uint8_t>(text[i]);
        if (ch == '\r') {
            Pc_Cursor_Column = 0;
        } else if (ch == '\n') {
            Line_Feed();
        } else {
            uint8_t *cell = Pc_Cell(Pc_Cursor_Column, Pc_Cursor_Row);
            cell[0] = ch;
            cell[1] = Pc_Clear_Attribute;
            if (++Pc_Cursor_Column >= PcScreenColumns) {
                Pc_Cursor_Column = 0;
                Line_Feed();
            }
        }
    }
}

// The same for both hosts: each fills in what it has, and keeps 0 where it has nothing.
bool Dos_Same_Identity(const Dos_File_Identity &one, const Dos_File_Identity &other) {
    if (!one.Exists || !other.Exists) return one.Exists == other.Exists;
    return one.Device == other.Device && one.File == other.File && one.Size == other.Size &&
           one.Modified == other.Modified && one.Changed == other.Changed;
}
