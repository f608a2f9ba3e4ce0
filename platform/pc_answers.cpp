// platform/pc_answers.cpp: what the emulated PC answers when the program asks about it: the
// CGA status port, the DOS version and the share check. The same on every host.
#include "platform/pc_machine.h"

namespace {

constexpr uint8_t DosMajor = 6;
constexpr uint8_t DosMinor = 22;
constexpr uint8_t ShareInstalled = 0xFF;
constexpr uint8_t CgaRetrace = 0x09; // vertical retrace and display disabled
constexpr uint8_t CgaDisplaying = 0x00;

bool Cga_Toggle = false;

} // namespace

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
