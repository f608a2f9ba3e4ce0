// form/binding.cpp: placing a field on the screen with its four neighbour links, and binding it
// to one of the application's variables with a picture and, for integers, a range.
#include "form/form.h"

#include "platform/platform.h"
#include "screen/screen.h"

constexpr int16_t IntegerLowest = -32768;
constexpr int16_t IntegerHighest = 32767;
static const char *const DefaultIntegerPicture = "######";

void Add_Field(uint8_t id, uint8_t up, uint8_t down, uint8_t left, uint8_t right, uint8_t column,
               uint8_t row) {
    Check_Field_Id(id);
    if (column < 1 || column > PcScreenColumns || row < 1 || row > Screen_Rows) {
        Form_Fatal(FatalPlace, id);
    }
    Form_Field &field = Field(id);
    const uint8_t count = Table().Field_Count;
    // A link above the field count is ignored; 0 is a link that ends the form.
    if (up <= count) field.Up_Link = up;
    if (down <= count) field.Down_Link = down;
    if (left <= count) field.Left_Link = left;
    if (right <= count) field.Right_Link = right;
    field.Column = column;
    field.Row = row;
}

void Apply_Default_Options(uint8_t id) {
    Check_Field_Id(id);
    Form_Field &field = Field(id);
    field.Blank_Accepted = Default_Field_Options.Blank_Accepted;
    field.Zero_As_Blank = Default_Field_Options.Zero_As_Blank;
    // The reserved options are always off.
    field.Help_Text = "";
    field.Right_Aligned = false;
    field.Erase_On_First_Key = false;
    field.Advance_When_Full = false;
    Cursor_To_End(id);
    field.Options_Set = true;
}

void Bind_String_Field(uint8_t id, String_Ref variable, const String255 &picture) {
    Check_Field_Id(id);
    Form_Field &field = Field(id);
    field.Kind = FieldKindString;
    field.Target = Field_Target{variable, nullptr};
    field.Edit_Text = Variable_To_Text(id);
    field.Picture = picture;
    field.Max_Length = Count_Placeholders(field.Picture);
    if (field.Options_Set) {
        Cursor_To_End(id);
    } else {
        Apply_Default_Options(id);
    }
}

void Bind_Integer_Field(uint8_t id, int16_t &variable, const String255 &picture, int16_t min,
                        int16_t max) {
    Check_Field_Id(id);
    Form_Field &field = Field(id);
    field.Kind = FieldKindInteger;
    Apply_Default_Options(id);
    field.Target = Field_Target{String_Ref{nullptr, nullptr, 0}, &variable};
    field.Edit_Text = Variable_To_Text(id);
    field.Picture = picture.Empty() ? String255(DefaultIntegerPicture) : picture;
    // A max of 0 means no upper bound; a max below min is replaced by the highest value.
    field.Max_Value = (max != 0 && max >= min) ? max : IntegerHighest;
    // Only min and max both 0 open the lower bound.
    field.Min_Value = (min == 0 && max == 0) ? IntegerLowest : min;
    field.Max_Length = Count_Placeholders(field.Picture);
    Cursor_To_End(id);
}
