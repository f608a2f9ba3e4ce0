// form/tables.cpp: the form engine's global state, the form tables and their field records on
// the heap, the two table settings the application may change, the field-id check, the error
// beep and the fatal report of usage errors.
#include "form/form.h"

#include <new>

#include "keyboard/keyboard.h"
#include "platform/platform.h"
#include "screen/screen.h"

uint8_t Current_Table = 1;
bool Tables_Created = false;
uint8_t Table_Count = 0;
Form_Table *Tables[MaxTables + 1] = {};
uint8_t Last_Key = 0;
const Field_Options Default_Field_Options = {true, true};

// Default colours: current field white on blue, other fields blue on light grey, prompts
// yellow on red.
constexpr Form_Colors DefaultColors = {15, 1, 1, 7, 14, 4};
constexpr uint8_t DefaultPromptRow = 24;
constexpr uint8_t DefaultFinishKey = KeyF10;

// Codes of fatal messages that no call of this form engine can raise (no operation checks for
// them), kept for the engine's interface: their texts stay in the table, so that every code
// keeps its words.
constexpr uint8_t FatalTargetField = 5;
constexpr uint8_t FatalMessageOrder = 7;
constexpr uint8_t FatalMessageId = 8;
constexpr uint8_t FatalMessagePlace = 9;
constexpr uint8_t FatalFieldsExist = 11;
constexpr uint8_t FatalActivateOrder = 12;
constexpr uint8_t FatalTableRange = 13;

constexpr uint16_t BeepHertz = 750;
constexpr uint32_t BeepMilliseconds = 150;

constexpr uint8_t FatalColumn = 1;
constexpr uint8_t FatalRow = 12;
constexpr uint8_t FatalFg = 0; // black
constexpr uint8_t FatalBg = 7; // light grey
constexpr uint8_t FatalExitCode = 10;

Form_Table &Table() {
    return *Tables[Current_Table];
}

Form_Field &Field(uint8_t id) {
    return *Table().Fields[id];
}

void Reset_Table_Defaults(Form_Table &table) {
    table.Colors = DefaultColors;
    table.Field_Count = MaxInputFields;
    table.Current_Field = 1;
    table.Escape_Allowed = true;
    table.Fields_Created = false;
    table.Fields_Displayed = false;
    table.Beep_On = true;
    table.Fill_Char = '\0';
    table.Prompt_Row = DefaultPromptRow;
    table.Insert_Mode = true;
    table.Leave_Hook = Default_Field_Hook;
    table.Enter_Hook = Default_Field_Hook;
    table.Key_Hook = Default_Key_Hook;
    table.Insert_Hook = Default_Insert_Hook;
    table.Finish_Key = DefaultFinishKey;
}

// Every global of the engine back to its start-up value, so that a rerun of the start-up
// order begins clean. Records still on the heap are the heap's business (a test resets it).
void Form_Engine_Start() {
    Current_Table = 1;
    Tables_Created = false;
    Table_Count = 0;
    for (Form_Table *&table : Tables) table = nullptr;
    Last_Key = 0;
    Form_Done = nullptr;
}

// A zero-filled block of the heap for one record, after the largest-free-block check.
static void *Allocate_Record(uint32_t size) {
    if (Heap_Max_Avail() < size) Form_Fatal(FatalNoMemory, size);
    return Heap_Alloc(size);
}

// Frees records 0 to Field_Count of a table that has fields.
static void Free_Fields(Form_Table &table) {
    for (uint8_t i = 0; i <= table.Field_Count && i <= MaxInputFields; ++i) {
        if (table.Fields[i] != nullptr) Heap_Free(table.Fields[i], sizeof(Form_Field));
        table.Fields[i] = nullptr;
    }
}

// Frees every table, with the fields a table still holds.
static void Free_Tables() {
    for (uint8_t i = 1; i <= Table_Count; ++i) {
        if (Tables[i] == nullptr) continue;
        if (Tables[i]->Fields_Created) Free_Fields(*Tables[i]);
        Heap_Free(Tables[i], sizeof(Form_Table));
        Tables[i] = nullptr;
    }
    Table_Count = 0;
}

// A count outside 1 to 10 allocates nothing and leaves the engine without tables, so that
// later operations end in message 14 instead of reaching a table that is not there.
void Create_Tables(uint8_t count) {
    if (count < 1 || count > MaxTables) return;
    // Tables of an earlier call would otherwise be lost on the heap.
    if (Tables_Created) Free_Tables();
    for (uint8_t i = 1; i <= count; ++i) {
        Tables[i] = new (Allocate_Record(sizeof(Form_Table))) Form_Table();
        Reset_Table_Defaults(*Tables[i]);
    }
    Table_Count = count;
    Tables_Created = true;
}

// After the release no table exists any more: later operations end in message 14.
void Release_Tables() {
    if (!Tables_Created) Form_Fatal(FatalNoTables);
    Free_Tables();
    Tables_Created = false;
}

void Create_Fields(uint8_t count) {
    if (!Tables_Created) Create_Tables(1);
    if (count < 1 || count > MaxInputFields) Form_Fatal(FatalFieldCount, count);
    Form_Table &table = Table();
    // Records of an earlier call would otherwise be lost on the heap.
    if (table.Fields_Created) Free_Fields(table);
    for (uint8_t i = 0; i <= count; ++i) {
        table.Fields[i] = new (Allocate_Record(sizeof(Form_Field))) Form_Field();
    }
    table.Field_Count = count;
    table.Fields_Created = true;
    table.Fields_Displayed = false;
}

void Dispose_fields() {
    if (!Tables_Created) Form_Fatal(FatalNoTables);
    Form_Table &table = Table();
    if (!table.Fields_Created) Form_Fatal(FatalDisposeNone);
    Free_Fields(table);
    Reset_Table_Defaults(table);
}

void Set_Form_Colors(uint8_t current_fg, uint8_t current_bg, uint8_t other_fg, uint8_t other_bg,
                     uint8_t prompt_fg, uint8_t prompt_bg) {
    if (!Tables_Created) Form_Fatal(FatalNoTables);
    Table().Colors = {current_fg, current_bg, other_fg, other_bg, prompt_fg, prompt_bg};
}

void Allow_Escape(bool flag) {
    if (!Tables_Created) Form_Fatal(FatalNoTables);
    Table().Escape_Allowed = flag;
}

void Check_Field_Id(uint8_t id) {
    if (!Tables_Created) Form_Fatal(FatalNoTables);
    if (!Table().Fields_Created) Form_Fatal(FatalNoFields);
    if (id == 0 || id > Table().Field_Count) Form_Fatal(FatalFieldId, id);
}

// Without a table the default (beep on) applies.
void Form_Beep() {
    if (Tables_Created && !Table().Beep_On) return;
    Console_Tone_On(BeepHertz);
    Console_Wait(BeepMilliseconds);
    Console_Tone_Off();
}

static String255 Fatal_Message(uint8_t code, double value) {
    String255 n = Real_To_Text(value, 0);
    String255 message;
    auto add = [&message](const String255 &part) { message.Append(part); };
    switch (code) {
    case FatalFieldCount:
        add("Error 1: Invalid value of ");
        add(n);
        add(" in Create_Fields with a MaxInputFields of ");
        add(Int_To_Text(MaxInputFields));
        break;
    case FatalNoMemory:
        add("Error 2 : Insufficient Memory on Heap. Available ");
        add(Real_To_Text(Heap_Max_Avail(), 0));
        add(". Required ");
        add(n);
        break;
    case FatalNoFields:
        add("Error 3 : Field operation not allowed before before Create_Fields");
        break;
    case FatalFieldId:
        add("Error 4 : Field ID: ");
        add(n);
        add(" out of range");
        break;
    case FatalTargetField:
        add("Error 5 : cannot change fields, invalid target field ID: ");
        add(n);
        break;
    case FatalPlace:
        add("Error 6 : Invalid X or Y value defined in Add_Field ID: ");
        add(n);
        break;
    case FatalMessageOrder:
        add("Error 7 : Cannot Add_message before calling Add_Field");
        break;
    case FatalMessageId:
        add("Error 8 : Cannot Add_Message, invalid Field ID: ");
        add(n);
        break;
    case FatalMessagePlace:
        add("Error 9 : Invalid X or Y coordinate defined in Add_Message ID: ");
        add(n);
        break;
    case FatalDisposeNone:
        add("Error 10 : Cannot Dispose_fields, no fields exist");
        break;
    case FatalFieldsExist:
        add("Error 11 : Cannot Create_Fields - fields already created, reset with Dispose_fields");
        break;
    case FatalActivateOrder:
        add("Error 12 : Use Create_Tables before Activate_Table");
        break;
    case FatalTableRange:
        add("Error 13 : Cannot Activate_Table - Table outside range");
        break;
    case FatalNoTables:
        add("Error 14 : call Create_Tables or Create_Fields first");
        break;
    default:
        add("Aborting");
        break;
    }
    return message;
}

void Form_Fatal(uint8_t code, double value) {
    Put_Text(FatalColumn, FatalRow, FatalFg, FatalBg, Fatal_Message(code, value));
    // The key that ends the wait stays in the keyboard buffer.
    while (!Console_Key_Available()) {
    }
    Dos_Exit(FatalExitCode);
}
