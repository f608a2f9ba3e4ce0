// app/program_flow.cpp: one run of the editor, from the start-up of every subsystem to the
// two ways out, and the run-time error stop that file failures end in.
#include "app/app.h"

#include <cstdio>

#include "form/form.h"
#include "keyboard/keyboard.h"
#include "platform/platform.h"
#include "screen/screen.h"
#include "startup/startup.h"

// The segment half of every location that the run-time error stop prints: the editor's code.
constexpr uint16_t CodeSegment = 0x0001;

void Runtime_Error(uint16_t code, uint16_t location) {
    // The message gets a screen of its own, whether the stop came while loading (the form is
    // drawn) or while saving (the screen is already clear): its own top row, and the cursor on
    // the row below it, where the shell's prompt follows.
    Console_Clear_Screen();
    char message[48];
    int length = std::snprintf(message, sizeof message, "Runtime error %03u at %04X:%04X.\r\n",
                               static_cast<unsigned>(code), static_cast<unsigned>(CodeSegment),
                               static_cast<unsigned>(location));
    Console_Write_Text(message, static_cast<size_t>(length));
    Dos_Exit(static_cast<uint8_t>(code));
}

void Start_Subsystems() {
    Dos_Start_Runtime();
    Console_Start();
    Detect_Video();
    Startup_Environment_Start();
    Init_Key_Reader();
    Window_Start();
    Form_Engine_Start();
}

void Run_Program() {
    Start_Subsystems();

    Console_Clear_Screen();
    Draw_Config_Screen();

    Empty_Config();
    if (File_Exists(ConfigFileName)) Load_Config();

    uint8_t key = Edit_Config();

    Console_Clear_Screen();
    if (key == KeyEsc) {
        // Abandoned: the file is neither opened nor changed.
        Console_Clear_Screen();
        Dos_Exit(0);
    }
    // Every other ending key saves, the mouse's right button included.
    Save_Config();
    Release_Config_Form();
    Console_Clear_Screen();
    Console_Place_Cursor(1, 5);
    Dos_Exit(0);
}
