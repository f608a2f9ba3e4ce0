// platform/shared/keystrokes.cpp: the BIOS keystrokes that both hosts build from their keys:
// the function keys with their modifiers, Alt with a letter, a digit, "-" or "=", and the
// cursor-pad keys. The terminal's decoder and the Windows console's key records name the key
// each in their own way, and get the same keystroke for it here.
#include "platform/shared/shared.h"

namespace {

// The letters A-Z in the order of the alphabet, as their BIOS scan codes.
constexpr uint8_t LetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// The cursor-pad keys' plain and Ctrl scan codes (0: Ctrl gives nothing), in Nav_Key's order.
constexpr uint8_t NavPlainScan[] = {ScanHome, ScanUp,   ScanPgUp, ScanLeft, ScanRight,
                                    ScanEnd,  ScanDown, ScanPgDn, ScanIns,  ScanDel};
constexpr uint8_t NavCtrlScan[] = {
    ScanCtrlHome, 0, ScanCtrlPgUp, ScanCtrlLeft, ScanCtrlRight, ScanCtrlEnd, 0, ScanCtrlPgDn, 0, 0};

} // namespace

uint16_t Function_Keystroke(int number, Key_Modifiers mods) {
    if (number < 1 || number > FunctionKeysDelivered) return 0;
    uint8_t offset = static_cast<uint8_t>(number - 1);
    if (mods.Alt) return Extended_Keystroke(static_cast<uint8_t>(ScanAltF1 + offset));
    if (mods.Ctrl) return Extended_Keystroke(static_cast<uint8_t>(ScanCtrlF1 + offset));
    if (mods.Shift) return Extended_Keystroke(static_cast<uint8_t>(ScanShiftF1 + offset));
    return Extended_Keystroke(static_cast<uint8_t>(ScanF1 + offset));
}

uint16_t Alt_Keystroke(uint8_t character) {
    if (character >= 'a' && character <= 'z')
        return Extended_Keystroke(LetterScan[character - 'a']);
    if (character >= 'A' && character <= 'Z')
        return Extended_Keystroke(LetterScan[character - 'A']);
    if (character >= '1' && character <= '9')
        return Extended_Keystroke(static_cast<uint8_t>(ScanAlt1 + character - '1'));
    if (character == '0') return Extended_Keystroke(ScanAlt0);
    if (character == '-') return Extended_Keystroke(ScanAltMinus);
    if (character == '=') return Extended_Keystroke(ScanAltEquals);
    return 0;
}

uint16_t Nav_Keystroke(Nav_Key key, Key_Modifiers mods) {
    if (mods.Alt) return 0;
    if (mods.Ctrl) return NavCtrlScan[key] == 0 ? 0 : Extended_Keystroke(NavCtrlScan[key]);
    return Extended_Keystroke(NavPlainScan[key]); // Shift with a grey key reads as the key itself
}
