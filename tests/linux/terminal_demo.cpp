// tests/linux/terminal_demo.cpp: a tiny program on the terminal backend for the end-to-end
// test. It draws a frame, the code page 437 glyphs and colours, shows "READY", then echoes
// every keystroke as hex at row 3 until a key tells it to end:
//   q  exit code 0        x  exit code 10        c  crash (SIGSEGV)        a  abort (SIGABRT)
// The mouse's buttons and virtual position are shown at row 4 while it waits.
#include "platform/pc_machine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

void Put(uint8_t column, uint8_t row, uint8_t attribute, const char *text) {
    for (size_t i = 0; text[i] != '\0'; ++i) {
        uint8_t *cell = Pc_Cell(static_cast<uint8_t>(column + i), row);
        cell[0] = static_cast<uint8_t>(text[i]);
        cell[1] = attribute;
    }
}

void Draw() {
    Console_Clear_Screen();
    Put(0, 0, 0x1F, "\xC9\xCD\xCD\xBB demo \xB0\xB1\xB2\xDB");
    for (int code = 0; code < 256; ++code) {
        uint8_t *cell =
            Pc_Cell(static_cast<uint8_t>(code % 64), static_cast<uint8_t>(6 + code / 64));
        cell[0] = static_cast<uint8_t>(code);
        cell[1] = static_cast<uint8_t>(code == 0 ? 0x07 : code);
    }
    Put(0, 1, 0x07, "READY");
}

} // namespace

int main() {
    Dos_Start_Runtime();
    Console_Start();
    char pid[32];
    std::snprintf(pid, sizeof pid, "pid %d", static_cast<int>(getpid()));
    Draw();
    Put(10, 1, 0x07, pid);
    bool mouse = Mouse_Vector_Offset() != 0 && Mouse_Reset() != 0;
    Console_Place_Cursor(1, 3);
    for (;;) {
        while (!Console_Key_Available()) {
            if (mouse) {
                uint16_t buttons = 0, x = 0, y = 0;
                Mouse_State(buttons, x, y);
                char line[48];
                std::snprintf(line, sizeof line, "mouse %u %3u %3u", buttons, x, y);
                Put(0, 3, 0x07, line);
            }
        }
        uint8_t character = Console_Read_Char();
        uint8_t scan = character == 0 ? Console_Read_Char() : 0;
        char line[32];
        std::snprintf(line, sizeof line, "key %02X%02X", scan, character);
        Put(0, 2, 0x07, line);
        if (character == 'q') Dos_Exit(0);
        if (character == 'x') Dos_Exit(10);
        if (character == 'c') {
            volatile int *nowhere = nullptr;
            *nowhere = 1;
        }
        if (character == 'a') std::abort();
    }
}
