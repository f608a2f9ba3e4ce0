// platform/shared/keyboard_buffer.cpp: the PC console's keyboard buffer and Ctrl-Break, the same
// over a terminal and over the Windows console. Keystrokes wait in the buffer until the program
// reads them, and while it is full the host's input is not read, so nothing is dropped; a break
// ends the program at the next keyboard call, pause or file call. Each backend gives it the host's
// side: the clock, its input pump, its screen update, its break flag and its bell (the Host_ hooks
// of shared.h).
#include "platform/shared/shared.h"

#include <deque>

std::deque<uint16_t> Keyboard_Buffer;
int Pending_Scan = -1;
bool Break_Key = false;
bool Notice_Escape = false;
uint32_t Mouse_Reports_Seen = 0;

namespace {

constexpr uint8_t BreakExitCode = 255;
constexpr uint8_t NulKeystrokeCharacter = 3; // a keystroke of character 0 and scan code 0
// While a file is loaded or saved, the input is looked at this often for a typed Ctrl-\.
constexpr uint64_t BreakInputLookMs = 20;

uint64_t Last_Break_Look_Ms = 0;

} // namespace

void Keyboard_Buffer_Reset() {
    Keyboard_Buffer.clear();
    Pending_Scan = -1;
    Break_Key = false;
    Notice_Escape = false;
    Bell_Reset();
}

bool Keystroke_Waiting() {
    return Pending_Scan >= 0 || !Keyboard_Buffer.empty();
}

size_t Keyboard_Room() {
    return Keyboard_Buffer.size() < KeyboardBufferSize ? KeyboardBufferSize - Keyboard_Buffer.size()
                                                       : 0;
}

void Dispatch(const std::vector<Shared_Input> &inputs) {
    for (const Shared_Input &input : inputs) {
        switch (input.Kind) {
        case InputKeystroke:
            // Nothing is dropped: the host's input is read only while the buffer has room, and
            // a read never brings more keystrokes than that room, but for an unfinished
            // sequence that completes.
            Keyboard_Buffer.push_back(input.Keystroke);
            break;
        case InputMouse:
            Mouse_Sensor_Report(input.Mouse);
            ++Mouse_Reports_Seen;
            break;
        case InputBreak:
            Break_Key = true;
            break;
        case InputCursorReport: // the renderer's, taken out before (console.cpp)
            break;
        }
    }
}

std::vector<Host_Input_Run> Pumped;

void Pump_Input(int timeout_ms) {
    Pumped.clear();
    Host_Pump_Input(timeout_ms, Pumped);
    for (Host_Input_Run &run : Pumped) {
        if (run.At_Notice) Answer_Notice_Input(run.Inputs);
        Dispatch(run.Inputs);
    }
}

void Check_Break() {
    if (!Host_Take_Break() && !Break_Key) return;
    Break_Key = false;
    Pc_Discard_Pending_Temp();
    Keyboard_Buffer.clear();
    Pending_Scan = -1;
    Console_Write_Text("^C\r\n", 4);
    Dos_Exit(BreakExitCode);
}

// --- the platform interface: the keyboard, the speaker and the pauses ---

bool Console_Key_Available() {
    Check_Break();
    Check_Notice_Escape();
    if (Keystroke_Waiting()) return true;
    Host_Render();
    uint32_t reports_before = Mouse_Reports_Seen;
    Pump_Input(HostIdleWaitMs);
    Check_Break();
    Check_Notice_Escape();
    if (Mouse_Reports_Seen != reports_before) return false;
    return Keystroke_Waiting();
}

uint8_t Console_Read_Char() {
    Check_Break();
    Check_Notice_Escape();
    if (Pending_Scan >= 0) {
        uint8_t scan = static_cast<uint8_t>(Pending_Scan);
        Pending_Scan = -1;
        return scan;
    }
    while (Keyboard_Buffer.empty()) {
        Host_Render();
        if (!Host_Taken) Host_No_Keys();
        Pump_Input(-1);
        Check_Break();
        Check_Notice_Escape();
    }
    uint16_t keystroke = Keyboard_Buffer.front();
    Keyboard_Buffer.pop_front();
    uint8_t character = static_cast<uint8_t>(keystroke & UINT8_MAX);
    uint8_t scan = static_cast<uint8_t>(keystroke >> 8);
    if (character == 0 && scan == 0) return NulKeystrokeCharacter;
    if (character == 0) Pending_Scan = scan;
    return character;
}

void Dos_Check_Break() {
    // A Ctrl-\ typed while a file is read or written: the input is looked at now and then,
    // without waiting, and what else was typed stays in the keyboard buffer.
    uint64_t now = Host_Now_Ms();
    if (Host_Taken && now - Last_Break_Look_Ms >= BreakInputLookMs) {
        Last_Break_Look_Ms = now;
        Pump_Input(0);
    }
    Check_Break();
}
