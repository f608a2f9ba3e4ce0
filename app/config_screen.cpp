// app/config_screen.cpp: the editor's fixed screen: shaded background, the framed window, the
// labels of the 24 values, the two separators and the key hint.
#include "app/app.h"

#include "platform/platform.h"
#include "screen/screen.h"

Color_Scheme_Record Color_Scheme = {};

// Entries 1 to 9, in the order of the Scheme constants: window fg, label fg, window/label bg,
// prompt fg, prompt bg, current field fg, current field bg, other fields fg, other fields bg.
static const uint8_t ColorEntries[SchemeEntries] = {0, 14, 15, 1, 14, 4, 15, 4, 14, 1};
static const uint8_t MonoEntries[SchemeEntries] = {0, 15, 7, 0, 0, 7, 0, 7, 15, 0};

constexpr char ShadeChar = static_cast<char>(177);
constexpr char JointLeft = static_cast<char>(204);
constexpr char JointRight = static_cast<char>(185);
constexpr char DoubleLine = static_cast<char>(205);
constexpr uint8_t SeparatorFg = 14;
constexpr uint8_t SeparatorBg = 1;
constexpr int32_t EditorExplodeDelay = 500;

struct Screen_Rect {
    uint8_t Left;
    uint8_t Top;
    uint8_t Right;
    uint8_t Bottom;
};
// The shaded background covers every row the form uses; the last row stays blank.
constexpr Screen_Rect Background = {1, 1, PcScreenColumns, PcScreenRows - 1};
constexpr uint8_t ShadeFg = 11;
constexpr uint8_t ShadeBg = 0;
// The framed window (double line) over it, and the two separators across the window: each a
// double line between joints that replace the window's frame at both ends.
constexpr Screen_Rect Window = {7, 2, 75, 23};
constexpr uint8_t WindowStyle = 2;
constexpr uint8_t SeparatorRows[] = {8, 14};
// The key hint, in the window's bottom frame.
constexpr uint8_t HintColumn = 23;
constexpr uint8_t HintRow = Window.Bottom;

void Choose_Colors() {
    const uint8_t *entries = Is_Color_Display() ? ColorEntries : MonoEntries;
    for (int i = 0; i < SchemeEntries; ++i) Color_Scheme.Entries[i] = entries[i];
}

struct Screen_Label {
    uint8_t Column;
    uint8_t Row;
    const char *Text;
};

static const Screen_Label BandOneLabels[] = {
    {11, 4, "Sysops First Name"},
    {11, 5, "Sysops Last Name"},
    {11, 6, "Systems Name (BBS)"},
};

static const Screen_Label OtherLabels[] = {
    {11, 10, "Number of Trys to Call"},
    {44, 10, "Secs to Wait for Carrier"},
    {11, 11, "Allow LD Call Backs"},
    {44, 11, "Auto Upgrade on LD Calls"},
    {11, 12, "Auto LD Sec. Level"},
    {44, 12, "Let User Change Number"},
    {25, 16, "Old Level"},
    {42, 16, "New Level"},
    {61, 16, "New Time"},
    {11, 16, "Level Def."},
    {11, 18, "Level 1"},
    {11, 19, "Level 2"},
    {11, 20, "Level 3"},
    {11, 21, "Level 4"},
    {11, 22, "Level 5"},
};

static void Put_Char(uint8_t column, uint8_t row, char character) {
    String255 text;
    text.Append(character);
    Put_Text(column, row, SeparatorFg, SeparatorBg, text);
}

void Draw_Config_Screen() {
    Choose_Colors();
    Explode_Delay = EditorExplodeDelay;
    Fill_Rect(Background.Left, Background.Top, Background.Right, Background.Bottom, ShadeFg,
              ShadeBg, ShadeChar);
    Open_Window(Window.Left, Window.Top, Window.Right, Window.Bottom,
                Color_Scheme.Entries[SchemeWindowFg], Color_Scheme.Entries[SchemeWindowBg],
                WindowStyle);
    Default_Fg = Color_Scheme.Entries[SchemeLabelFg];
    Default_Bg = Color_Scheme.Entries[SchemeWindowBg];

    for (const Screen_Label &label : BandOneLabels) Put_Plain(label.Column, label.Row, label.Text);
    const uint8_t line_left = Window.Left + 1;
    const uint8_t line_length = Window.Right - Window.Left - 1;
    for (uint8_t row : SeparatorRows) {
        Put_Char(Window.Left, row, JointLeft);
        Put_Attr_Text(line_left, row, Color_Attr(SeparatorFg, SeparatorBg),
                      Repeat_Char(line_length, DoubleLine));
    }
    for (uint8_t row : SeparatorRows) Put_Char(Window.Right, row, JointRight);
    for (const Screen_Label &label : OtherLabels) Put_Plain(label.Column, label.Row, label.Text);

    Put_Plain(HintColumn, HintRow, "| Press Esc to Exit or press F10 to Save |");
}
