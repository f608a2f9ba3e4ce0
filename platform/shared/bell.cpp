// platform/shared/bell.cpp: the PC speaker and the pause that times its tone, the same over a
// terminal and over the Windows console: the host's bell rings, paced, and nobody waits for it.
#include "platform/shared/shared.h"

bool Bell_Pending = false;

namespace {

// The host's bell has its own length: it is rung at most once in this time (the PC's tone), so
// that a burst of refused keys does not ring a hundred times, and nobody waits for it. A beep
// within that time rings once the time is over, so that the last one is heard too.
constexpr uint64_t BellIntervalMs = 150;

bool Tone_Sounding = false;
uint64_t Last_Bell_Ms = 0;
bool Bell_Rung = false;

} // namespace

void Bell_Reset() {
    Tone_Sounding = false;
    Bell_Rung = false;
    Bell_Pending = false;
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

// --- the platform interface: the speaker and the pauses ---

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
