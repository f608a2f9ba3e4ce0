// screen/screen.h: the text screen model, direct writes, frames and windows, saved areas,
// the cursor and the prompt line.
#pragma once
#include <cstdint>

#include "platform/platform.h"
#include "text/text.h"

constexpr uint16_t ScreenRowBytes = PcScreenColumns * 2; // two bytes a cell

// --- writes.cpp ---
struct Screen_Address {
    uint16_t Segment;
    uint16_t Offset;
};
extern uint16_t Video_Segment;     // B000h monochrome, B800h colour; set by Detect_Video
extern Screen_Address Screen_Base; // cell (1,1)
// 1: every video access waits for a retrace (CGA); kept for the interface, as no host has snow.
extern uint8_t Snow_Check;
extern uint8_t Default_Fg; // used by Put_Plain
extern uint8_t Default_Bg;
extern int32_t Explode_Delay; // the growing box's pause (Explode_Box); 200 from Detect_Video

void Detect_Video();
bool Detect_Ega_Vga();
bool Is_Color_Display();
uint8_t Color_Attr(uint8_t foreground, uint8_t background);
void Put_Attr_Text(uint8_t column, uint8_t row, uint8_t attribute, const String255 &text);
void Put_Text(uint8_t column, uint8_t row, uint8_t foreground, uint8_t background,
              const String255 &text);
void Put_Plain(uint8_t column, uint8_t row, const String255 &text);
void Put_Chars(uint8_t column, uint8_t row, const String255 &text);
void Put_Attrs(uint8_t column, uint8_t row, uint8_t attribute, uint16_t count);
String255 Repeat_Char(uint8_t count, char character);
void Color_Rect(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t foreground,
                uint8_t background);
void Clear_Rect(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t foreground,
                uint8_t background);
void Fill_Rect(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t foreground,
               uint8_t background, char character);
// The offset of cell (column, row) from Screen_Base: (row - 1) x 160 + (column - 1) x 2, cut
// to 16 bits.
uint16_t Cell_Offset(uint8_t column, uint8_t row);
// One access to video memory at an offset from Screen_Base, with the retrace wait when
// Snow_Check is 1.
void Video_Store_Word(uint16_t offset, uint8_t character, uint8_t attribute);
void Video_Store_Byte(uint16_t offset, uint8_t value);
void Video_Load_Word(uint16_t offset, uint8_t &character, uint8_t &attribute);

// --- frames.cpp ---
constexpr uint8_t MaxWindows = 10;
struct Window_Entry {
    uint8_t *Saved_Cells;
    uint8_t Left;
    uint8_t Top;
    uint8_t Right;
    uint8_t Bottom;
    uint8_t Cursor_Column;
    uint8_t Cursor_Row;
    uint8_t Cursor_Start_Line;
    uint8_t Cursor_End_Line;
};
struct Window_Table {
    uint8_t Count;
    Window_Entry *Entries[MaxWindows + 1]; // 1 to 10
};
// Set up by Window_Start.
extern uint8_t Screen_Rows;  // the console's bottom row + 1
extern uint8_t Shadow_Color; // 8
extern Window_Table Window_Stack;
extern uint16_t Window_Status; // 0 recorded, 2 table full, 3 heap too small
constexpr uint16_t WindowRecorded = 0;
constexpr uint16_t WindowTableFull = 2;
constexpr uint16_t WindowHeapTooSmall = 3;

void Window_Start();

void Draw_Frame(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t foreground,
                uint8_t background, int16_t style);
void Draw_Box(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t foreground,
              uint8_t background, int16_t style);
void Explode_Box(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t foreground,
                 uint8_t background, int16_t style);
void Open_Window(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t foreground,
                 int16_t background, int16_t style);

// --- saved_areas.cpp ---
void Save_Rect(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t *block);
void Restore_Rect(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, const uint8_t *block);
// The bytes that Save_Rect writes for the rectangle: 8-bit width x rows x 2.
uint32_t Saved_Area_Size(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);
void Copy_From_Screen(uint16_t offset, uint8_t *block, uint8_t cells);
void Copy_To_Screen(uint16_t offset, const uint8_t *block, uint8_t cells);
void Place_Cursor(uint8_t column, uint8_t row);
void Get_Cursor(uint8_t &column, uint8_t &row, uint8_t &start_line, uint8_t &end_line);
void Set_Cursor_Shape(uint8_t start_line, uint8_t end_line);
void Block_Cursor();
void Line_Cursor();
void Prompt_Line(uint8_t column, uint8_t row, uint8_t foreground, uint8_t background,
                 const String255 &text, uint8_t &key);
