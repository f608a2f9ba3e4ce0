// app/program_flow.cpp: one run of the editor, from the start-up of every subsystem to the
// two ways out.
#include "app/app.h"

#include "form/form.h"
#include "keyboard/keyboard.h"
#include "platform/platform.h"
#include "screen/screen.h"
#include "startup/startup.h"

void Start_Subsystems() {
    Dos_Start_Runtime();
    Console_Start();
    Detect_Video();
    Startup_Environment_Start();
    Init_Key_Reader();
    Window_Start();
    Form_Engine_Start();
}

// The question on row 24 when dorvance.cfg is no longer what the editor loaded.
static const char *const ChangedQuestion =
    "dorvance.cfg was changed by another program. Replace it? (Y/N)";

// Whether the save may go on: at once when the file is the one loaded (or still none); else the
// answer to the question, Y (or y) being yes. always_ask: the file was seen changed under the
// save's lock, so that the question is put whatever the look finds.
static bool Replace_Confirmed(bool always_ask) {
    Dos_File_Identity now;
    if (Config_File_Unchanged(now) && !always_ask) return true;
    Form_Beep();
    uint8_t key = Show_Prompt(ChangedQuestion);
    if (key != 'Y' && key != 'y') return false;
    Loaded_Config_File = now; // what the sysop agreed to replace
    return true;
}

// The whole screen, kept while a save runs on the cleared screen, for the form to come back to
// when the save finds the file changed.
static uint8_t Form_Screen[PcScreenColumns * PcScreenRows * 2];

void Run_Program() {
    Start_Subsystems();

    Console_Clear_Screen();
    Draw_Config_Screen();

    Empty_Config();
    if (Config_File_Found()) Load_Config();

    uint8_t key = Edit_Config();
    bool changed_at_save = false;
    for (;;) {
        if (key == KeyEsc) {
            // Abandoned: the file is neither opened nor changed.
            Console_Clear_Screen();
            Dos_Exit(0);
        }
        // Every other ending key saves, the mouse's right button included; N or Esc to the
        // question goes back to the form, nothing written.
        if (!Replace_Confirmed(changed_at_save)) {
            changed_at_save = false;
            key = Resume_Config_Form();
            continue;
        }
        uint8_t rows = Screen_Rows < PcScreenRows ? Screen_Rows : PcScreenRows;
        uint8_t column, row, start_line, end_line;
        Get_Cursor(column, row, start_line, end_line);
        Save_Rect(1, 1, PcScreenColumns, rows, Form_Screen);
        Console_Clear_Screen();
        if (Save_Config(&Loaded_Config_File)) break;
        // Changed again between the question and the save's lock: asked again.
        Restore_Rect(1, 1, PcScreenColumns, rows, Form_Screen);
        Place_Cursor(column, row);
        changed_at_save = true;
    }
    Release_Config_Form();
    Console_Clear_Screen();
    Console_Place_Cursor(1, 5);
    Dos_Exit(0);
}
