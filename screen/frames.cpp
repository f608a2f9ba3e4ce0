// screen/frames.cpp: frames in five line styles, boxes, the growing box and the framed window
// with its shadow and its entry in the window table, and the windows' start-up.
#include "screen/screen.h"

#include "platform/platform.h"

constexpr uint8_t StartShadowColor = 8;

uint8_t Screen_Rows = PcScreenRows;
uint8_t Shadow_Color = StartShadowColor;
Window_Table Window_Stack = {};
uint16_t Window_Status = WindowRecorded;

void Window_Start() {
    Screen_Rows = static_cast<uint8_t>(Console_Bottom_Row() + 1);
    Window_Status = WindowRecorded;
    Shadow_Color = StartShadowColor;
    // An empty table: the blocks of an earlier run belonged to that run's heap.
    Window_Stack = {};
}

constexpr int16_t FirstShadowedStyle = 5;
constexpr int16_t LastShadowedStyle = 9;
constexpr int16_t ShadowStyleOffset = 5;
constexpr uint8_t ShadowBackground = 0;
constexpr char ShadowChar = static_cast<char>(0xDB); // full block

// The pause between growing steps. The count is Explode_Delay × 1000 cut to a signed 16-bit
// number; a count of 1 or less means no pause. A positive count always waits this fixed time
// (it does not grow with the delay): long enough that each step of the growing box reaches the
// display, short enough that a full-screen box of 33 steps grows in about a third of a second.
constexpr uint32_t ExplodeDelayFactor = 1000;
constexpr int16_t NoPauseCount = 1;
constexpr uint32_t ExplodePauseMs = 10;

enum Frame_Piece : uint8_t {
    TopLeft = 0,
    TopRight,
    BottomLeft,
    BottomRight,
    Horizontal,
    Vertical,
    FramePieces
};

constexpr int16_t FrameStyles = 5;
static const uint8_t Frame_Table[FrameStyles][FramePieces] = {
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20}, // 0 blank
    {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3}, // 1 single line
    {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA}, // 2 double line
    {0xD6, 0xB7, 0xD3, 0xBD, 0xC4, 0xBA}, // 3 single horizontal, double vertical
    {0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xB3}, // 4 double horizontal, single vertical
};

// The character of one piece of a frame; a style outside 0-4 gives its low byte for all six.
static char Frame_Char(int16_t style, Frame_Piece piece) {
    if (style >= 0 && style < FrameStyles) return static_cast<char>(Frame_Table[style][piece]);
    return static_cast<char>(static_cast<uint8_t>(style)); // the low byte
}

static String255 One_Char(char character) {
    String255 text;
    text.Append(character);
    return text;
}

void Draw_Frame(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t foreground,
                uint8_t background, int16_t style) {
    uint8_t attribute = Color_Attr(foreground, background);
    uint8_t column_left = static_cast<uint8_t>(left);
    uint8_t column_right = static_cast<uint8_t>(right);
    uint8_t run_column = static_cast<uint8_t>(left + 1);
    uint8_t run_length = static_cast<uint8_t>(right - left - 1);
    String255 run = Repeat_Char(run_length, Frame_Char(style, Horizontal));
    String255 vertical = One_Char(Frame_Char(style, Vertical));

    Put_Attr_Text(column_left, static_cast<uint8_t>(top), attribute,
                  One_Char(Frame_Char(style, TopLeft)));
    Put_Attr_Text(run_column, static_cast<uint8_t>(top), attribute, run);
    Put_Attr_Text(column_right, static_cast<uint8_t>(top), attribute,
                  One_Char(Frame_Char(style, TopRight)));
    for (int32_t row = top + 1; row <= bottom - 1; ++row) {
        Put_Attr_Text(column_left, static_cast<uint8_t>(row), attribute, vertical);
        Put_Attr_Text(column_right, static_cast<uint8_t>(row), attribute, vertical);
    }
    Put_Attr_Text(column_left, static_cast<uint8_t>(bottom), attribute,
                  One_Char(Frame_Char(style, BottomLeft)));
    Put_Attr_Text(run_column, static_cast<uint8_t>(bottom), attribute, run);
    Put_Attr_Text(column_right, static_cast<uint8_t>(bottom), attribute,
                  One_Char(Frame_Char(style, BottomRight)));
}

void Draw_Box(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t foreground,
              uint8_t background, int16_t style) {
    Draw_Frame(left, top, right, bottom, foreground, background, style);
    Clear_Rect(static_cast<int16_t>(left + 1), static_cast<int16_t>(top + 1),
               static_cast<int16_t>(right - 1), static_cast<int16_t>(bottom - 1), foreground,
               background);
}

static bool Explode_Pauses() {
    uint32_t count = static_cast<uint32_t>(Explode_Delay) * ExplodeDelayFactor;
    int16_t low_count = static_cast<int16_t>(static_cast<uint16_t>(count)); // low 16 bits
    return low_count > NoPauseCount;
}

void Explode_Box(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t foreground,
                 uint8_t background, int16_t style) {
    // Wide windows grow two columns a step on each side so that they reach their width about
    // when they reach their height.
    int32_t width = right - left + 1;
    int32_t height = bottom - top + 1;
    int32_t step = 2 * height > width ? 2 : 1;

    // Without pauses no step is ever seen, and every step lies inside the rectangle, which
    // the last box covers cell by cell: on the screen, only the last one is drawn then.
    bool pauses = Explode_Pauses();
    if (!pauses && left >= 1 && top >= 1 && right <= PcScreenColumns && bottom <= PcScreenRows) {
        Draw_Box(left, top, right, bottom, foreground, background, style);
        return;
    }

    int32_t box_left = left;
    int32_t box_right = right;
    if (right - left >= 3) {
        box_left = left + (right - left) / 2 - 1;
        box_right = box_left + 3;
    }
    int32_t box_top = top;
    int32_t box_bottom = bottom;
    if (bottom - top >= 3) {
        box_top = top + (bottom - top) / 2 - 1;
        box_bottom = box_top + 3;
    }

    do {
        Draw_Box(static_cast<int16_t>(box_left), static_cast<int16_t>(box_top),
                 static_cast<int16_t>(box_right), static_cast<int16_t>(box_bottom), foreground,
                 background, style);
        box_left = box_left - step >= left ? box_left - step : left;
        if (box_top > top) --box_top;
        box_right = box_right + step <= right ? box_right + step : right;
        if (box_bottom < bottom) ++box_bottom;
        if (pauses) Console_Wait(ExplodePauseMs);
    } while (box_left != left || box_top != top || box_right != right || box_bottom != bottom);
    Draw_Box(left, top, right, bottom, foreground, background, style);
}

// Records the window's rectangle and the cursor in a new entry of Window_Stack, or leaves
// Window_Status 2 (table full) or 3 (heap too small) and the table as it was. The heap is
// asked before each allocation, so a shortage never ends in a failed allocation.
static void Record_Window(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
    if (Window_Stack.Count >= MaxWindows) {
        Window_Status = WindowTableFull;
        return;
    }
    uint32_t cells_size = Saved_Area_Size(left, top, right, bottom);
    if (Heap_Max_Avail() < sizeof(Window_Entry) || Heap_Max_Avail() < cells_size) {
        Window_Status = WindowHeapTooSmall;
        return;
    }
    auto *entry = static_cast<Window_Entry *>(Heap_Alloc(sizeof(Window_Entry)));
    if (entry == nullptr) {
        Window_Status = WindowHeapTooSmall;
        return;
    }
    // The entry took its share: the cells must still fit in what is left.
    uint8_t *cells = nullptr;
    if (Heap_Max_Avail() >= cells_size) cells = static_cast<uint8_t *>(Heap_Alloc(cells_size));
    if (cells == nullptr) {
        Heap_Free(entry, sizeof(Window_Entry));
        Window_Status = WindowHeapTooSmall;
        return;
    }
    Save_Rect(left, top, right, bottom, cells);
    entry->Saved_Cells = cells;
    entry->Left = left;
    entry->Top = top;
    entry->Right = right;
    entry->Bottom = bottom;
    Get_Cursor(entry->Cursor_Column, entry->Cursor_Row, entry->Cursor_Start_Line,
               entry->Cursor_End_Line);
    ++Window_Stack.Count;
    Window_Stack.Entries[Window_Stack.Count] = entry;
}

void Open_Window(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t foreground,
                 int16_t background, int16_t style) {
    Window_Status = WindowRecorded;
    bool shadowed = style >= FirstShadowedStyle && style <= LastShadowedStyle && left > 1;
    if (shadowed) {
        Record_Window(static_cast<uint8_t>(left - 1), static_cast<uint8_t>(top),
                      static_cast<uint8_t>(right), static_cast<uint8_t>(bottom + 1));
    } else {
        Record_Window(static_cast<uint8_t>(left), static_cast<uint8_t>(top),
                      static_cast<uint8_t>(right), static_cast<uint8_t>(bottom));
    }

    uint8_t frame_fg = static_cast<uint8_t>(foreground);
    uint8_t frame_bg = static_cast<uint8_t>(background);
    Explode_Box(left, top, right, bottom, frame_fg, frame_bg,
                shadowed ? static_cast<int16_t>(style - ShadowStyleOffset) : style);

    if (!shadowed) return;
    // The shadow lies one column left of the window and one row below it.
    uint8_t shadow_column = static_cast<uint8_t>(left - 1);
    for (int32_t row = top + 1; row <= bottom + 1; ++row) {
        Put_Text(shadow_column, static_cast<uint8_t>(row), Shadow_Color, ShadowBackground,
                 One_Char(ShadowChar));
    }
    Put_Text(static_cast<uint8_t>(left), static_cast<uint8_t>(bottom + 1), Shadow_Color,
             ShadowBackground, Repeat_Char(static_cast<uint8_t>(right - left - 1), ShadowChar));
}
