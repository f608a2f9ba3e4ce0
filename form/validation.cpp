// form/validation.cpp: the check of a field's text when the cursor leaves it, the two error
// prompts of integer fields, the write-back into the field's variable and the clearing of a
// field.
#include "form/form.h"

#include "keyboard/keyboard.h"
#include "platform/platform.h"
#include "screen/screen.h"

// A prompt fills the prompt row from its first column to its last.
constexpr uint8_t PromptColumn = 1;
constexpr uint8_t PromptWidth = PcScreenColumns;
static const char *const InvalidNumberText =
    "Invalid number - press any key ... and make correction!";

uint8_t Show_Prompt(const String255 &message) {
    const Form_Table &table = Table();
    uint8_t key = 0;
    Prompt_Line(PromptColumn, table.Prompt_Row, table.Colors.Prompt_Fg, table.Colors.Prompt_Bg,
                Center_Text(message, PromptWidth, ' '), key);
    return key;
}

// Esc in a prompt puts the variable's text back into the field. The cursor goes to the end of
// the restored text, so that it never stands beyond the text it edits.
static uint8_t Restore_Field(uint8_t id) {
    Field(id).Edit_Text = Variable_To_Text(id);
    Cursor_To_End(id);
    return FieldRestored;
}

uint8_t Validate_Field(uint8_t id) {
    const Form_Field &field = Field(id);
    if (field.Edit_Text.Empty() && field.Blank_Accepted) return FieldAccepted;
    if (field.Kind == FieldKindInteger) return Check_Integer_Range(id);
    // Strings take any text; an unbound field has nothing to check.
    return FieldAccepted;
}

uint8_t Check_Integer_Range(uint8_t id) {
    const Form_Field &field = Field(id);
    int32_t value = 0;
    if (!Parse_Integer_Text(field.Edit_Text, value)) {
        if (Invalid_Number_Prompt() == KeyEsc) return Restore_Field(id);
        return FieldRefused;
    }
    // The 32-bit number is compared, so a number too large for 16 bits is never cut.
    if (value < field.Min_Value || value > field.Max_Value) {
        if (Range_Error_Prompt(Int_To_Text(field.Min_Value), Int_To_Text(field.Max_Value)) ==
            KeyEsc) {
            return Restore_Field(id);
        }
        return FieldRefused;
    }
    return FieldAccepted;
}

uint8_t Invalid_Number_Prompt() {
    Form_Beep();
    return Show_Prompt(InvalidNumberText);
}

uint8_t Range_Error_Prompt(const String255 &low, const String255 &high) {
    Field_Text message = "Error value must be in the range ";
    message.Append(Field_Text(low));
    message.Append(" to ", 4);
    message.Append(Field_Text(high));
    message.Append(" - press any key & correct", 26);
    Form_Beep();
    return Show_Prompt(message);
}

// A string variable takes at most its own capacity, even when the picture holds more.
void Commit_Field(uint8_t id) {
    const Form_Field &field = Field(id);
    if (field.Kind == FieldKindString && field.Target.String.Text != nullptr) {
        const String_Ref &variable = field.Target.String;
        uint8_t length = field.Edit_Text.Length;
        if (length > variable.Capacity) length = variable.Capacity;
        for (uint8_t i = 0; i < length; ++i) variable.Text[i] = field.Edit_Text.Text[i];
        *variable.Length = length;
    } else if (field.Kind == FieldKindInteger && field.Target.Integer != nullptr) {
        *field.Target.Integer = Text_To_Int(field.Edit_Text);
    }
}

void Clear_Field(uint8_t id) {
    Field(id).Edit_Text = "";
    Commit_Field(id);
    Cursor_To_End(id);
}
