// form/display.cpp: pictures (input masks) and what a field shows through them: the mapping
// between a field's text, its picture and the screen, the text of a bound variable, and the
// drawing of one field or of all fields.
#include "form/form.h"

#include "platform/platform.h"
#include "screen/screen.h"

bool Is_Placeholder(uint8_t picture_char) {
    return picture_char == PlaceholderUpper || picture_char == PlaceholderDigit ||
           picture_char == PlaceholderAny || picture_char == PlaceholderLetter;
}

uint8_t Count_Placeholders(const String255 &picture) {
    uint8_t count = 0;
    for (uint8_t i = 1; i <= picture.Length; ++i) {
        if (Is_Placeholder(picture.At(i))) ++count;
    }
    return count;
}

// The picture position of placeholder number length(text) + 1, or length(picture) + 1.
uint8_t Placeholder_Position(const String255 &text, const String255 &picture) {
    int position = 1;
    int count = 0;
    while (position <= picture.Length) {
        if (Is_Placeholder(picture.At(static_cast<uint8_t>(position)))) {
            ++count;
            if (count > text.Length) break;
        }
        ++position;
    }
    // Only a picture of 255 placeholders, all filled, would reach 256.
    return static_cast<uint8_t>(position > UINT8_MAX ? UINT8_MAX : position);
}

void Cursor_To_End(uint8_t id) {
    Form_Field &field = Field(id);
    int index = field.Edit_Text.Empty() ? 1 : field.Edit_Text.Length + 1;
    if (index > field.Max_Length) index = field.Max_Length;
    // A picture without placeholders still keeps the index on the field's first position.
    if (index < 1) index = 1;
    field.Cursor_Index = static_cast<uint8_t>(index);
    int position = Placeholder_Position(field.Edit_Text, field.Picture);
    // A full field puts the cursor on the picture's last position.
    if (position > field.Picture.Length) position = position - 1;
    if (position < 1) position = 1; // an empty picture
    field.Cursor_Column = static_cast<uint8_t>(field.Column + position - 1);
}

String255 Merge_Picture(const String255 &text, const String255 &picture) {
    const char fill = Tables_Created ? Table().Fill_Char : '\0';
    String255 result;
    uint8_t count = 0;
    for (uint8_t i = 1; i <= picture.Length; ++i) {
        const uint8_t picture_char = picture.At(i);
        if (!Is_Placeholder(picture_char)) {
            result.Append(static_cast<char>(picture_char));
            continue;
        }
        ++count;
        result.Append(count <= text.Length ? static_cast<char>(text.At(count)) : fill);
    }
    return result;
}

// An unbound field has no variable and shows as empty.
String255 Variable_To_Text(uint8_t id) {
    const Form_Field &field = Field(id);
    String255 text;
    if (field.Kind == FieldKindString && field.Target.String.Text != nullptr) {
        const String_Ref &variable = field.Target.String;
        uint8_t length = *variable.Length;
        if (length > variable.Capacity) length = variable.Capacity;
        text.Assign(variable.Text, length);
    } else if (field.Kind == FieldKindInteger && field.Target.Integer != nullptr) {
        const int16_t value = *field.Target.Integer;
        if (!(field.Zero_As_Blank && value == 0)) text = Int_To_Text(value);
    }
    return text;
}

// The merged text, cut at the screen's last cell: a field placed near the bottom-right corner
// runs on to the next row, and never past the end of the screen.
static void Draw_Field(uint8_t id, uint8_t foreground, uint8_t background) {
    const Form_Field &field = Field(id);
    String255 shown = Merge_Picture(field.Edit_Text, field.Picture);
    const int cells_left =
        (Screen_Rows - field.Row) * PcScreenColumns + PcScreenColumns - field.Column + 1;
    if (cells_left < shown.Length)
        shown.Length = static_cast<uint8_t>(cells_left < 0 ? 0 : cells_left);
    Put_Text(field.Column, field.Row, foreground, background, shown);
}

void Draw_Field_Current(uint8_t id) {
    const Form_Colors &colors = Table().Colors;
    Draw_Field(id, colors.Current_Fg, colors.Current_Bg);
}

void Draw_Field_Other(uint8_t id) {
    const Form_Colors &colors = Table().Colors;
    Draw_Field(id, colors.Other_Fg, colors.Other_Bg);
}

void Display_All_Fields() {
    if (!Tables_Created) Form_Fatal(FatalNoTables);
    Form_Table &table = Table();
    // Without records there is nothing to reload or draw: the records of a 40-field table
    // that was never created are not there.
    if (!table.Fields_Created) Form_Fatal(FatalNoFields);
    for (uint8_t id = 1; id <= table.Field_Count; ++id) {
        Field(id).Edit_Text = Variable_To_Text(id);
        Cursor_To_End(id);
        Draw_Field_Other(id);
    }
    table.Fields_Displayed = true;
}
