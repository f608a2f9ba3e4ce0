// screen/saved_areas.cpp: screen rectangles copied to memory and back, the cursor's position
// and shape, and the one-line prompt that waits for a key.
#include "screen/screen.h"

#include <cstring>

#include "keyboard/keyboard.h"
#include "platform/platform.h"

constexpr uint8_t CellBytes = 2;
// The longest text Prompt_Line shows: one row of the screen.
constexpr uint8_t MaxPromptLength = PcScreenColumns;
constexpr uint8_t ScanLineMask = 0x0F;

// Cursor scan lines: colour cells are 8 lines high, monochrome cells 14.
constexpr uint8_t ColorBlockStart = 0;
constexpr uint8_t ColorBlockEnd = 7;
constexpr uint8_t ColorLineStart = 6;
constexpr uint8_t ColorLineEnd = 7;
constexpr uint8_t MonoBlockStart = 0;
constexpr uint8_t MonoBlockEnd = 13;
constexpr uint8_t MonoLineStart = 12;
constexpr uint8_t MonoLineEnd = 13;

uint32_t Saved_Area_Size(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
    uint8_t width = static_cast<uint8_t>(right - left + 1);
    uint32_t rows = top <= bottom ? static_cast<uint32_t>(bottom - top + 1) : 0;
    return static_cast<uint32_t>(width) * rows * CellBytes;
}

// Moves bytes between video memory and a block as the offsets wrap within the segment: one
// move, or two when the run passes the segment's end.
static void Block_Move_From_Screen(uint16_t offset, uint8_t *block, uint32_t bytes) {
    const uint8_t *memory = Bios_Video_Memory(Screen_Base.Segment);
    uint16_t start = static_cast<uint16_t>(Screen_Base.Offset + offset);
    uint32_t first = VideoMemorySize - start < bytes ? VideoMemorySize - start : bytes;
    std::memcpy(block, memory + start, first);
    std::memcpy(block + first, memory, bytes - first);
}

static void Block_Move_To_Screen(uint16_t offset, const uint8_t *block, uint32_t bytes) {
    uint8_t *memory = Bios_Video_Memory(Screen_Base.Segment);
    uint16_t start = static_cast<uint16_t>(Screen_Base.Offset + offset);
    uint32_t first = VideoMemorySize - start < bytes ? VideoMemorySize - start : bytes;
    std::memcpy(memory + start, block, first);
    std::memcpy(memory, block + first, bytes - first);
}

void Copy_From_Screen(uint16_t offset, uint8_t *block, uint8_t cells) {
    if (!Snow_Check) {
        Block_Move_From_Screen(offset, block, static_cast<uint32_t>(cells) * CellBytes);
        return;
    }
    // Each cell is read inside its own retrace wait and stored once interrupts are back on.
    for (uint8_t i = 0; i < cells; ++i) {
        uint8_t character;
        uint8_t attribute;
        Video_Load_Word(offset, character, attribute);
        block[i * CellBytes] = character;
        block[i * CellBytes + 1] = attribute;
        offset = static_cast<uint16_t>(offset + CellBytes);
    }
}

void Copy_To_Screen(uint16_t offset, const uint8_t *block, uint8_t cells) {
    if (!Snow_Check) {
        Block_Move_To_Screen(offset, block, static_cast<uint32_t>(cells) * CellBytes);
        return;
    }
    // Each cell is fetched first and written inside its own retrace wait.
    for (uint8_t i = 0; i < cells; ++i) {
        uint8_t character = block[i * CellBytes];
        uint8_t attribute = block[i * CellBytes + 1];
        Video_Store_Word(offset, character, attribute);
        offset = static_cast<uint16_t>(offset + CellBytes);
    }
}

// Rows run from the top down, each row's cells from the left column; the block has no header.
void Save_Rect(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t *block) {
    uint8_t width = static_cast<uint8_t>(right - left + 1);
    for (int row = top; row <= bottom; ++row) {
        uint32_t block_offset = static_cast<uint32_t>(row - top) * width * CellBytes;
        Copy_From_Screen(Cell_Offset(left, static_cast<uint8_t>(row)), block + block_offset, width);
    }
}

void Restore_Rect(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, const uint8_t *block) {
    uint8_t width = static_cast<uint8_t>(right - left + 1);
    for (int row = top; row <= bottom; ++row) {
        uint32_t block_offset = static_cast<uint32_t>(row - top) * width * CellBytes;
        Copy_To_Screen(Cell_Offset(left, static_cast<uint8_t>(row)), block + block_offset, width);
    }
}

void Place_Cursor(uint8_t column, uint8_t row) {
    Console_Place_Cursor(column, row);
}

void Get_Cursor(uint8_t &column, uint8_t &row, uint8_t &start_line, uint8_t &end_line) {
    uint8_t page = Bios_Active_Page();
    uint8_t bios_row;
    uint8_t bios_column;
    uint8_t bios_start;
    uint8_t bios_end;
    Bios_Get_Cursor(page, bios_row, bios_column, bios_start, bios_end);
    column = static_cast<uint8_t>(bios_column + 1);
    row = static_cast<uint8_t>(bios_row + 1);
    start_line = bios_start & ScanLineMask;
    end_line = bios_end & ScanLineMask;
}

void Set_Cursor_Shape(uint8_t start_line, uint8_t end_line) {
    Bios_Set_Cursor_Shape(start_line, end_line);
}

void Block_Cursor() {
    if (Is_Color_Display())
        Set_Cursor_Shape(ColorBlockStart, ColorBlockEnd);
    else
        Set_Cursor_Shape(MonoBlockStart, MonoBlockEnd);
}

void Line_Cursor() {
    if (Is_Color_Display())
        Set_Cursor_Shape(ColorLineStart, ColorLineEnd);
    else
        Set_Cursor_Shape(MonoLineStart, MonoLineEnd);
}

void Prompt_Line(uint8_t column, uint8_t row, uint8_t foreground, uint8_t background,
                 const String255 &text, uint8_t &key) {
    uint8_t length = text.Length < MaxPromptLength ? text.Length : MaxPromptLength;
    // The 8-bit width of (column, column + length - 1) is length, so 80 cells always fit.
    uint8_t saved[MaxPromptLength * CellBytes];
    uint8_t right = static_cast<uint8_t>(column + length - 1);
    Save_Rect(column, row, right, row, saved);
    Put_Text(column, row, foreground, background, text);
    key = Read_Key();
    Restore_Rect(column, row, right, row, saved);
}
