// The editor's real 24-field form on arbitrary keystrokes and mouse steps through the test
// backend, starting empty or with arbitrary loaded values: never a crash; nothing written
// outside the screen; every field's text within its Max_Length (or within the loaded value it
// started with) and its cursor inside the field; the variables hold only what their fields
// accept or what they started with; the form ends only on Esc, F10 or the mouse's right
// button.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/app.h"
#include "form/form.h"
#include "keyboard/keyboard.h"
#include "tests/support/test_backend.h"
#include "screen/screen.h"
#include "startup/startup.h"

constexpr uint16_t ScreenBytes = 4000;
constexpr uint16_t EscKeystroke = 0x011B;
constexpr size_t ReleaseSteps = 1; // the step that lets go of the buttons at the end

static std::vector<uint8_t> Colour_Before;
static std::vector<uint8_t> Mono_Before;

// A failed check names its line and the field being checked, so that the report says which
// promise was broken.
static int Checked_Field = 0;
static void Check(bool condition, int line = __builtin_LINE()) {
    if (condition) return;
    std::fprintf(stderr, "form_fuzz: the check on line %d failed (field %d)\n", line,
                 Checked_Field);
    std::abort();
}

// Everything beyond the 80 x 25 screen stays as it was.
static void Check_Outside_Screen() {
    const uint8_t *colour = Bios_Video_Memory(ColorSegment);
    const uint8_t *mono = Bios_Video_Memory(MonoSegment);
    Check(std::memcmp(colour + ScreenBytes, Colour_Before.data() + ScreenBytes,
                      VideoMemorySize - ScreenBytes) == 0);
    Check(std::memcmp(mono, Mono_Before.data(), VideoMemorySize) == 0);
}

static bool Accepted_By(uint8_t picture_char, uint8_t ch) {
    switch (picture_char) {
    case '#':
        return (ch >= '0' && ch <= '9') || ch == '-' || ch == '.' || ch == 'E' || ch == 'e';
    case '@':
        return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == ' ' || ch == ',' ||
               ch == '.' || ch == ':' || ch == ';';
    case '*':
        return ch >= 32 && ch <= 126;
    case '!':
        return ch >= 32 && ch <= 126 && !(ch >= 'a' && ch <= 'z');
    default:
        return false;
    }
}

// A character some placeholder of the picture takes.
static bool Accepted_By_Picture(const Field_Text &picture, uint8_t ch) {
    for (uint8_t i = 1; i <= picture.Length; ++i) {
        if (Accepted_By(picture.At(i), ch)) return true;
    }
    return false;
}

// When the input starts with LoadedMode, the variables start with values taken from it, as a
// file can give them: any bytes, any length up to the variable's, any integer. Otherwise they
// start empty.
constexpr uint8_t LoadedMode = 0xFE;
struct Start_Values {
    Config_Record Config;
    Level_Table_Record Levels;
};
static Start_Values Start;

static size_t Fill_String(String_Ref target, const uint8_t *data, size_t size, size_t position) {
    if (position >= size) return position;
    uint8_t length = static_cast<uint8_t>(data[position++] % (target.Capacity + 1));
    for (uint8_t i = 0; i < length && position < size; ++i) {
        target.Text[(*target.Length)++] = static_cast<char>(data[position++]);
    }
    return position;
}

static size_t Fill_Integer(int16_t &target, const uint8_t *data, size_t size, size_t position) {
    if (position + 1 >= size) return position;
    target = static_cast<int16_t>(data[position] | (data[position + 1] << 8));
    return position + 2;
}

static size_t Load_Start_Values(const uint8_t *data, size_t size, size_t position) {
    position = Fill_String(Ref_Of(Config.Sysop_First_Name), data, size, position);
    position = Fill_String(Ref_Of(Config.Sysop_Last_Name), data, size, position);
    position = Fill_String(Ref_Of(Config.BBS_Name), data, size, position);
    position = Fill_Integer(Config.Call_Tries, data, size, position);
    position = Fill_Integer(Config.Carrier_Wait_Secs, data, size, position);
    position = Fill_String(Ref_Of(Config.Allow_LD_Callback), data, size, position);
    position = Fill_String(Ref_Of(Config.Auto_LD_Upgrade), data, size, position);
    position = Fill_String(Ref_Of(Config.Auto_LD_Level), data, size, position);
    position = Fill_String(Ref_Of(Config.Let_User_Change), data, size, position);
    for (uint8_t row = 1; row <= LevelRows; ++row) {
        Level_Entry &entry = Level_Table.Rows[row];
        position = Fill_String(Ref_Of(entry.Old_Level), data, size, position);
        position = Fill_String(Ref_Of(entry.New_Level), data, size, position);
        position = Fill_String(Ref_Of(entry.New_Time), data, size, position);
    }
    return position;
}

// The start value of a variable: the same place in the copy of the record or the table.
template <typename T> static const T *Start_Of(const T *variable) {
    const char *place = reinterpret_cast<const char *>(variable);
    const char *config = reinterpret_cast<const char *>(&Config);
    const char *levels = reinterpret_cast<const char *>(&Level_Table);
    if (place >= config && place < config + sizeof Config)
        return reinterpret_cast<const T *>(reinterpret_cast<const char *>(&Start.Config) +
                                           (place - config));
    return reinterpret_cast<const T *>(reinterpret_cast<const char *>(&Start.Levels) +
                                       (place - levels));
}

static bool In_Start_Value(const String_Ref &target, uint8_t ch) {
    const char *start_text = Start_Of(target.Text);
    const uint8_t start_length = *Start_Of(target.Length);
    for (uint8_t i = 0; i < start_length; ++i) {
        if (static_cast<uint8_t>(start_text[i]) == ch) return true;
    }
    return false;
}

// A value loaded longer than its field (a name of 15 characters in a field of 14, -32768 in a
// one-digit field) is kept whole, its end hidden, so that saving does not cut it; editing never
// makes a text longer than the field or than the value it started with.
static uint8_t Start_Text_Length(const Form_Field &field) {
    if (field.Kind == FieldKindString) return *Start_Of(field.Target.String.Length);
    if (field.Kind == FieldKindInteger) return Int_To_Text(*Start_Of(field.Target.Integer)).Length;
    return 0;
}

static void Check_Fields() {
    if (!Tables_Created || Tables[1] == nullptr || !Table().Fields_Created) return;
    Form_Table &table = Table();
    Check(table.Current_Field >= 1 && table.Current_Field <= table.Field_Count);
    for (uint8_t id = 1; id <= table.Field_Count; ++id) {
        const Form_Field &field = *table.Fields[id];
        Checked_Field = id;
        Check(field.Edit_Text.Length <= field.Max_Length ||
              field.Edit_Text.Length <= Start_Text_Length(field));
        Check(field.Cursor_Index >= 1 && field.Cursor_Index <= field.Max_Length);
        Check(field.Cursor_Column >= field.Column &&
              field.Cursor_Column < field.Column + field.Picture.Length);
        if (field.Kind == FieldKindString) {
            const String_Ref &target = field.Target.String;
            Check(*target.Length <= target.Capacity);
            for (uint8_t i = 0; i < *target.Length; ++i) {
                uint8_t ch = static_cast<uint8_t>(target.Text[i]);
                Check(Accepted_By_Picture(field.Picture, ch) || In_Start_Value(target, ch));
            }
        } else if (field.Kind == FieldKindInteger) {
            int16_t value = *field.Target.Integer;
            Check(value == 0 || (value >= field.Min_Value && value <= field.Max_Value) ||
                  value == *Start_Of(field.Target.Integer));
        }
    }
    Checked_Field = 0;
}

// One input byte becomes one keystroke or one mouse step. Returns the keystroke, or NoKeystroke
// for a mouse step.
constexpr int NoKeystroke = -1;
static int Push_Event(uint8_t byte, uint8_t next) {
    uint16_t keystroke;
    if (byte < 0x80) {
        keystroke = byte == 0 ? 0x0300 : static_cast<uint16_t>(0x0100 | byte);
    } else if (byte < 0xF0) {
        keystroke = static_cast<uint16_t>((byte - 0x80 + (next & 0x30)) << 8);
    } else {
        int16_t dx = static_cast<int16_t>(((next & 0x0F) - 8) * 4);
        int16_t dy = static_cast<int16_t>((((next >> 4) & 0x0F) - 8) * 4);
        Test_Push_Mouse_Step({dx, dy, static_cast<uint16_t>(byte & 0x03)});
        return NoKeystroke;
    }
    Test_Push_Key(keystroke);
    return keystroke;
}

// A keystroke that the key reader drops (an extended key outside its table); it then waits
// for the next keystroke in a plain keyboard read, which never looks at the mouse.
static bool Dropped_By_Reader(int keystroke) {
    if (keystroke == NoKeystroke) return false;
    uint8_t character = static_cast<uint8_t>(keystroke & 0xFF);
    uint8_t scan = static_cast<uint8_t>(keystroke >> 8);
    return character == 0 && scan != 0 && Map_Scan_Code(scan) == 0;
}

// The configuration screen as Draw_Config_Screen leaves it. Drawing it with its growing window
// for every input took most of the run, so it is drawn for the first input and put back as it
// was for the others: the screen's cells and the colours that the form is defined with.
struct Drawn_Screen {
    bool Drawn;
    std::vector<uint8_t> Cells;
    Color_Scheme_Record Scheme;
    uint8_t Fg;
    uint8_t Bg;
    int32_t Delay;
};
static Drawn_Screen Saved_Screen;

static void Draw_Screen_Once() {
    if (!Saved_Screen.Drawn) {
        Draw_Config_Screen();
        Saved_Screen = {true,         Test_Video_Snapshot(ColorSegment),
                        Color_Scheme, Default_Fg,
                        Default_Bg,   Explode_Delay};
        return;
    }
    std::memcpy(Bios_Video_Memory(ColorSegment), Saved_Screen.Cells.data(), VideoMemorySize);
    Color_Scheme = Saved_Screen.Scheme;
    Default_Fg = Saved_Screen.Fg;
    Default_Bg = Saved_Screen.Bg;
    Explode_Delay = Saved_Screen.Delay;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096) return 0;
    Test_Reset_Platform();
    Test_Set_Mouse(true);
    Start_Subsystems();
    Console_Clear_Screen();
    Draw_Screen_Once();
    Empty_Config();
    size_t first_event = 0;
    if (size > 0 && data[0] == LoadedMode) first_event = Load_Start_Values(data, size, 1);
    Start = {Config, Level_Table};
    Colour_Before = Test_Video_Snapshot(ColorSegment);
    Mono_Before = Test_Video_Snapshot(MonoSegment);

    int last_keystroke = NoKeystroke;
    for (size_t i = first_event; i < size; ++i) {
        int keystroke = Push_Event(data[i], i + 1 < size ? data[i + 1] : 0);
        if (keystroke != NoKeystroke) last_keystroke = keystroke;
    }
    // A reader waiting in that plain read after the last keystroke gets a key: Esc, which also
    // ends the form.
    if (Dropped_By_Reader(last_keystroke)) Test_Push_Key(EscKeystroke);
    // The buttons stay as the last step left them: a left button held for ever reads as an
    // endless stream of left clicks and the keyboard is never looked at, as on the PC. The
    // user lets go in the end.
    for (size_t i = 0; i < ReleaseSteps; ++i) Test_Push_Mouse_Step({0, 0, 0});
    // When the script is spent, Esc ends the form (a first Esc may only close a prompt). The
    // release step may still wait while the reader is in a plain keyboard read after a
    // dropped scan code, which never looks at the mouse: Esc is pushed then too.
    Test_On_Wait_For_Key([] {
        Check_Fields();
        if (Test_Keys_Waiting() == 0 && Test_Mouse_Steps_Waiting() <= ReleaseSteps) {
            Test_Push_Key(EscKeystroke);
        }
    });
    int code = Test_Run_To_Exit([] { Edit_Config(); });
    Check(code == -1);
    Check(Last_Key == KeyEsc || Last_Key == KeyF10 || Last_Key == KeyMouseRightButton);
    Check_Fields();
    // Once, at the end: a write outside the screen stays there (copying 128 KiB at every key
    // would cost most of the run).
    Check_Outside_Screen();
    Release_Config_Form();
    return 0;
}
