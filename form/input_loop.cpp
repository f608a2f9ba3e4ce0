// form/input_loop.cpp: the form's input loop: one key per step, typed characters against the
// picture, editing and cursor keys inside the current field, navigation along the neighbour
// links after validation and commit, clearing one field or all of them, and the hooks.
#include "form/form.h"

#include "keyboard/keyboard.h"
#include "screen/screen.h"

bool *Form_Done = nullptr;

constexpr uint8_t FirstPrintable = 32;
constexpr uint8_t LastPrintable = 126;
constexpr uint8_t LastAscii = 127;
static const char *const EraseQuestion = "Erase all entries!  Are you sure? (Y/N)";
constexpr uint8_t AnswerYes = 'Y';

static bool Loop_Done() {
    return Form_Done != nullptr && *Form_Done;
}

static void End_Loop() {
    if (Form_Done != nullptr) *Form_Done = true;
}

static bool Valid_Field_Id(uint8_t id) {
    return id >= 1 && id <= Table().Field_Count;
}

static Form_Field &Current() {
    return Field(Table().Current_Field);
}

static uint8_t To_Upper(uint8_t ch) {
    return ch >= 'a' && ch <= 'z' ? static_cast<uint8_t>(ch - 'a' + 'A') : ch;
}

// The picture character under the cursor; 0 (a literal) when the cursor is off the picture.
static uint8_t Picture_Under_Cursor(const Form_Field &field) {
    const int position = field.Cursor_Column - field.Column + 1;
    if (position < 1 || position > field.Picture.Length) return 0;
    return field.Picture.At(static_cast<uint8_t>(position));
}

// Inserts ch before 1-based position in text; a position past the end appends. A full text
// (80 characters) takes nothing.
static void Insert_At(Field_Text &text, uint8_t position, char ch) {
    if (text.Length >= Field_Text::Capacity) return;
    uint8_t index = position < 1 ? 0 : static_cast<uint8_t>(position - 1);
    if (index > text.Length) index = text.Length;
    for (uint8_t i = text.Length; i > index; --i) text.Text[i] = text.Text[i - 1];
    text.Text[index] = ch;
    ++text.Length;
}

// Deletes the character at 1-based position, if there is one.
static void Delete_At(Field_Text &text, uint8_t position) {
    if (position < 1 || position > text.Length) return;
    for (uint8_t i = position; i < text.Length; ++i) text.Text[i - 1] = text.Text[i];
    --text.Length;
}

static void Place_Field_Cursor(const Form_Field &field) {
    Place_Cursor(field.Cursor_Column, field.Row);
}

void Default_Insert_Hook(bool insert_mode) {
    if (insert_mode) {
        Line_Cursor();
    } else {
        Block_Cursor();
    }
}

void Default_Field_Hook(uint8_t &, uint8_t &) {}

void Default_Key_Hook(uint8_t &, uint8_t &, uint8_t &) {}

void Apply_Refresh_Code(uint8_t code) {
    switch (code) {
    case RefreshField: {
        const uint8_t id = Table().Current_Field;
        if (!Valid_Field_Id(id)) return;
        Field(id).Edit_Text = Variable_To_Text(id);
        Cursor_To_End(id);
        Draw_Field_Other(id);
        return;
    }
    case RefreshAll:
        Display_All_Fields();
        return;
    case RefreshAllAndEnd:
        Display_All_Fields();
        End_Loop();
        return;
    default:
        return;
    }
}

// The enter hook, repeated while it sends the cursor on to another field. False when a refresh
// code ended the loop.
static bool Enter_Field(uint8_t id) {
    Form_Table &table = Table();
    do {
        table.Current_Field = id;
        uint8_t code = RefreshNothing;
        table.Enter_Hook(id, code);
        Apply_Refresh_Code(code);
        if (Loop_Done()) return false;
    } while (id != table.Current_Field);
    return true;
}

void Cursor_Right() {
    Form_Field &field = Current();
    if (field.Cursor_Index <= field.Edit_Text.Length && field.Cursor_Index < field.Max_Length) {
        ++field.Cursor_Index;
        // Literals are skipped; the last placeholder is never passed, since the index stays
        // below the number of placeholders.
        const int last_column = field.Column + field.Picture.Length - 1;
        while (field.Cursor_Column < last_column) {
            ++field.Cursor_Column;
            if (Is_Placeholder(Picture_Under_Cursor(field))) break;
        }
    }
    Place_Field_Cursor(field);
}

void Cursor_Left() {
    Form_Field &field = Current();
    // A full field whose picture ends with a literal has its cursor on that literal, one step
    // after the placeholder of Cursor_Index (its last character). Left first steps onto that
    // placeholder, so that the column names the position the index edits again and Backspace
    // there deletes the last character.
    if (!Is_Placeholder(Picture_Under_Cursor(field)) && field.Max_Length > 0) {
        while (field.Cursor_Column > field.Column) {
            --field.Cursor_Column;
            if (Is_Placeholder(Picture_Under_Cursor(field))) break;
        }
        return;
    }
    if (field.Cursor_Index <= 1) return;
    --field.Cursor_Index;
    while (field.Cursor_Column > field.Column) {
        --field.Cursor_Column;
        if (Is_Placeholder(Picture_Under_Cursor(field))) break;
    }
}

void Cursor_Home() {
    Form_Field &field = Current();
    uint8_t column = 0;
    do {
        column = field.Cursor_Column;
        Cursor_Left();
    } while (field.Cursor_Column != column);
}

void Delete_At_Cursor() {
    Form_Field &field = Current();
    Delete_At(field.Edit_Text, field.Cursor_Index);
}

void Delete_Before_Cursor() {
    Form_Field &field = Current();
    if (field.Cursor_Index <= 1) return;
    Cursor_Left();
    Delete_At(field.Edit_Text, field.Cursor_Index);
}

void Insert_Char(char ch) {
    Form_Field &field = Current();
    if (field.Edit_Text.Length < field.Max_Length) {
        Insert_At(field.Edit_Text, field.Cursor_Index, ch);
        Cursor_Right();
    } else if (field.Max_Length == 1) {
        // A one-character field takes the new character in place of the old.
        field.Edit_Text = "";
        field.Edit_Text.Append(ch);
    } else {
        Form_Beep();
    }
}

void Overwrite_Char(char ch) {
    Form_Field &field = Current();
    Delete_At(field.Edit_Text, field.Cursor_Index);
    Insert_At(field.Edit_Text, field.Cursor_Index, ch);
    Cursor_Right();
}

// A printable key or a typed character of code page 437 above 127, tested against the
// picture character under the cursor: only "*" and "!" take the latter (as it is, since only a
// to z are turned into upper case), the digit and letter placeholders refuse it.
static void Type_Char(uint8_t key) {
    Form_Field &field = Current();
    const uint8_t picture_char = Picture_Under_Cursor(field);
    uint8_t ch = key;
    if (picture_char == PlaceholderUpper) ch = To_Upper(ch);
    bool accepted = false;
    switch (picture_char) {
    case PlaceholderDigit:
        accepted = (ch >= '0' && ch <= '9') || ch == '-' || ch == '.' || ch == 'E' || ch == 'e';
        break;
    case PlaceholderLetter:
        accepted = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == ' ' || ch == ',' ||
                   ch == '.' || ch == ':' || ch == ';';
        break;
    case PlaceholderAny:
    case PlaceholderUpper:
        accepted = true;
        break;
    default: // a literal
        break;
    }
    if (!accepted) {
        Form_Beep();
    } else if (Table().Insert_Mode) {
        Insert_Char(static_cast<char>(ch));
    } else {
        Overwrite_Char(static_cast<char>(ch));
    }
}

void Move_To_Field(uint8_t target) {
    Form_Table &table = Table();
    const uint8_t left = table.Current_Field;
    if (Validate_Field(left) != FieldAccepted) return;
    Commit_Field(left);
    Draw_Field_Other(left);
    uint8_t id = left;
    uint8_t code = RefreshNothing;
    table.Leave_Hook(id, code);
    if (id == 0) {
        target = table.Current_Field;
    } else if (id != table.Current_Field) {
        target = id;
    }
    Apply_Refresh_Code(code);
    if (Loop_Done()) return;
    // A link of 0 ends the form after the current field has been accepted and committed.
    if (target == 0) {
        End_Loop();
        return;
    }
    table.Current_Field = target;
    if (!Enter_Field(target)) return;
    // A hook that sends the cursor off the form leaves it in the field it came from.
    if (!Valid_Field_Id(table.Current_Field)) {
        table.Current_Field = Valid_Field_Id(left) ? left : 1;
        return;
    }
    Draw_Field_Current(table.Current_Field);
    Place_Field_Cursor(Current());
}

void Finish_Form() {
    const uint8_t id = Table().Current_Field;
    if (Validate_Field(id) != FieldAccepted) return;
    Commit_Field(id);
    End_Loop();
}

void Erase_All_Fields() {
    Form_Table &table = Table();
    Form_Beep();
    uint8_t key = Show_Prompt(EraseQuestion);
    if (To_Upper(key) != AnswerYes) return;
    for (uint8_t id = 1; id <= table.Field_Count; ++id) Clear_Field(id);
    Display_All_Fields();
    table.Current_Field = 1;
}

// What a key does in the current field once the key hook and the finish key have had it: an
// editing or moving key its action, a printable character is typed, anything else beeps.
static void Dispatch_Key(uint8_t key) {
    Form_Table &table = Table();
    switch (key) {
    case KeyEsc:
    case KeyMouseRightButton:
        if (table.Escape_Allowed) {
            End_Loop();
        } else {
            Form_Beep();
        }
        return;
    case KeyTab:
    case KeyEnter:
    case KeyMouseRight:
    case KeyMouseLeftButton:
    case KeyCtrlRight:
        Move_To_Field(Current().Right_Link);
        return;
    case KeyMouseLeft:
    case KeyShiftTab:
    case KeyCtrlLeft:
        Move_To_Field(Current().Left_Link);
        return;
    case KeyBackspace:
        Delete_Before_Cursor();
        return;
    case KeyDel:
        Delete_At_Cursor();
        return;
    case KeyLeft:
        Cursor_Left();
        return;
    case KeyRight:
        Cursor_Right();
        return;
    case KeyMouseUp:
    case KeyUp:
        Move_To_Field(Current().Up_Link);
        return;
    case KeyMouseDown:
    case KeyDown:
        Move_To_Field(Current().Down_Link);
        return;
    case KeyAltD:
        Clear_Field(table.Current_Field);
        return;
    case KeyAltE:
        Erase_All_Fields();
        return;
    case KeyIns:
        table.Insert_Mode = !table.Insert_Mode;
        table.Insert_Hook(table.Insert_Mode);
        return;
    case KeyHome:
        Cursor_Home();
        return;
    case KeyEnd:
        Cursor_To_End(table.Current_Field);
        return;
    default:
        break;
    }
    if (key >= FirstPrintable && key <= LastPrintable) {
        Type_Char(key);
    } else {
        Form_Beep();
    }
}

void Form_Key_Step() {
    Form_Table &table = Table();
    uint8_t key = Read_Key();
    // A character above 127 is typed, never the extended key or mouse gesture that shares its
    // code ("ä" is 132, the right button). Taken now: a prompt during the hook or the move
    // reads keys of its own. A hook that hands back another code hands back a key.
    const uint8_t read = key;
    const bool typed_high = Last_Key_Is_Character && key > LastAscii;
    uint8_t id = table.Current_Field;
    uint8_t code = RefreshNothing;
    table.Key_Hook(key, id, code);
    const bool typed = typed_high && key == read;
    Apply_Refresh_Code(code);
    if (id != table.Current_Field) Move_To_Field(id);
    if (!typed && key == table.Finish_Key) Finish_Form();
    if (key != 0 && !Loop_Done()) {
        if (typed) {
            Type_Char(key);
        } else {
            Dispatch_Key(key);
        }
    }
    Draw_Field_Current(table.Current_Field);
    Place_Field_Cursor(Current());
    Last_Key = key;
}

void Run_Form(uint8_t start) {
    if (!Tables_Created) Form_Fatal(FatalNoTables);
    Form_Table &table = Table();
    // A table without field records has nothing to run on.
    if (!table.Fields_Created) Form_Fatal(FatalNoFields);
    if (!table.Fields_Displayed) Display_All_Fields();
    if (Valid_Field_Id(start)) {
        table.Current_Field = start;
    } else {
        start = 1;
    }
    // The done flag of this call; an outer call's flag comes back when this one returns.
    bool done = false;
    bool *const outer_done = Form_Done;
    Form_Done = &done;
    if (Enter_Field(start)) {
        if (!Valid_Field_Id(table.Current_Field)) table.Current_Field = 1;
        Draw_Field_Current(table.Current_Field);
        Place_Field_Cursor(Current());
        table.Insert_Hook(table.Insert_Mode);
        while (!done) Form_Key_Step();
    }
    Form_Done = outer_done;
}
