// platform/shared/keyboard_buffer.cpp: the PC console's keyboard buffer, bell and Ctrl-Break,
// the same over a terminal and over the Windows console. Keystrokes wait in the buffer until
// the program reads them, and while it is full the host's input is not read, so nothing is
// dropped; the bell rings and nobody waits for it; a break ends the program at the next
// keyboard call, pause or file call. Each backend gives it the host's side: the clock, its
// input pump, its screen update, its break flag and its bell (the Host_ hooks of shared.h).
#include "platform/shared/shared.h"

#include <deque>

std::deque<uint16_t> Keyboard_Buffer;
int Pending_Scan = -1;
bool Break_Key = false;
bool Notice_Escape = false;
bool Bell_Pending = false;
uint32_t Mouse_Reports_Seen = 0;

namespace {

constexpr uint8_t BreakExitCode = 255;
constexpr uint8_t NulKeystrokeCharacter = 3; // a keystroke of character 0 and scan code 0
constexpr uint8_t DosMajor = 6;
constexpr uint8_t DosMinor = 22;
constexpr uint8_t ShareInstalled = 0xFF;
constexpr uint8_t CgaRetrace = 0x09; // vertical retrace and display disabled
constexpr uint8_t CgaDisplaying = 0x00;
// The host's bell has its own length: it is rung at most once in this time (the PC's tone), so
// that a burst of refused keys does not ring a hundred times, and nobody waits for it. A beep
// within that time rings once the time is over, so that the last one is heard too.
constexpr uint64_t BellIntervalMs = 150;
constexpr uint16_t NoticeBeepHertz = 750; // the form's own beep
// While a file is loaded or saved, the input is looked at this often for a typed Ctrl-\.
constexpr uint64_t BreakInputLookMs = 20;

bool Cga_Toggle = false;
bool Tone_Sounding = false;
uint64_t Last_Bell_Ms = 0;
bool Bell_Rung = false;
uint64_t Last_Break_Look_Ms = 0;

} // namespace

void Keyboard_Buffer_Reset() {
    Keyboard_Buffer.clear();
    Pending_Scan = -1;
    Break_Key = false;
    Notice_Escape = false;
    Tone_Sounding = false;
    Bell_Rung = false;
    Bell_Pending = false;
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

void Answer_Notice_Input(std::vector<Shared_Input> &inputs) {
    Notice_Input asked = Notice_Take_Input(inputs);
    if (asked.Escape) Notice_Escape = true;
    if (asked.Beep) {
        // A burst of keys rings the bell once (see Console_Tone_On).
        Console_Tone_On(NoticeBeepHertz);
        Console_Tone_Off();
    }
}

void Check_Notice_Escape() {
    if (!Notice_Escape) return;
    Notice_Escape = false;
    Keyboard_Buffer.clear();
    Pending_Scan = -1;
    Console_Clear_Screen();
    Dos_Exit(0);
}

int Bell_Wait_Ms() {
    if (!Bell_Pending) return -1;
    uint64_t since = Host_Now_Ms() - Last_Bell_Ms;
    return since >= BellIntervalMs ? 0 : static_cast<int>(BellIntervalMs - since);
}

void Ring_Bell() {
    Bell_Rung = true;
    Bell_Pending = false;
    Last_Bell_Ms = Host_Now_Ms();
    Host_Write_Bell();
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

void Console_Tone_On(uint16_t hertz) {
    (void)hertz; // the host's bell has no pitch
    Tone_Sounding = true;
    if (Bell_Rung && Host_Now_Ms() - Last_Bell_Ms < BellIntervalMs) {
        Bell_Pending = true;
        return;
    }
    Ring_Bell();
}

void Console_Tone_Off() {
    Tone_Sounding = false;
}

void Console_Wait(uint32_t milliseconds) {
    // The wait that times the PC speaker's tone: the bell sounds by itself, and the keys behind
    // the refused one are not held up.
    if (Tone_Sounding) milliseconds = 0;
    uint64_t deadline = Host_Now_Ms() + milliseconds;
    Check_Break();
    Host_Render();
    for (;;) {
        uint64_t now = Host_Now_Ms();
        if (now >= deadline) return;
        int remaining = static_cast<int>(deadline - now);
        if (!Host_Taken) {
            Host_Sleep_Ms(static_cast<uint32_t>(remaining));
            continue;
        }
        Pump_Input(remaining);
        // A break acts during a pause too, such as the repeat of a held mouse button.
        Check_Break();
        if (Host_Redraw_Due()) Host_Render();
    }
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

uint8_t Port_Read_Cga_Status() {
    // Retrace and display alternate, so that a wait for either ends.
    Cga_Toggle = !Cga_Toggle;
    return Cga_Toggle ? CgaRetrace : CgaDisplaying;
}

void Dos_Version(uint8_t &major, uint8_t &minor) {
    major = DosMajor;
    minor = DosMinor;
}

uint8_t Dos_Share_Check() {
    return ShareInstalled;
}
