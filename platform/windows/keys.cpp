// platform/windows/keys.cpp: the console's key records to BIOS keystrokes. Pure: the record
// and a little state in, keystrokes out.
//
// Keystrokes are what the BIOS keyboard read (interrupt 16h, function 00h) gives for the same
// key on a PC: (scan << 8) | character, with character 0 for extended keys. The virtual-key
// code names the key, so extended keys and Alt combinations come straight from it; characters
// come from the record's Unicode character through code page 437.
#include "platform/windows/host.h"

#include "platform/utf.h"

namespace {

constexpr uint16_t AsciiLimit = 0x80;

// What Virtual_Key_Keystroke answers for a key that is no keystroke of its own: the record's
// character decides, or the key gives nothing.
constexpr int ByCharacter = -1;
constexpr int GivesNothing = -2;

// The cursor-pad keys by their virtual-key codes.
struct Nav_Virtual_Key {
    WORD Virtual_Key;
    Nav_Key Key;
};
constexpr Nav_Virtual_Key NavVirtualKeys[] = {
    {VK_HOME, NavHome},   {VK_UP, NavUp},     {VK_PRIOR, NavPgUp}, {VK_LEFT, NavLeft},
    {VK_RIGHT, NavRight}, {VK_END, NavEnd},   {VK_DOWN, NavDown},  {VK_NEXT, NavPgDn},
    {VK_INSERT, NavIns},  {VK_DELETE, NavDel}};

// The keys of the number pad, by their virtual-key codes with Num Lock on and off; with it off
// they are the cursor-pad keys without the enhanced-key flag, which the grey keys carry.
bool Is_Number_Pad_Key(const KEY_EVENT_RECORD &key) {
    WORD virtual_key = key.wVirtualKeyCode;
    if (virtual_key >= VK_NUMPAD0 && virtual_key <= VK_NUMPAD9) return true;
    if (key.dwControlKeyState & ENHANCED_KEY) return false;
    switch (virtual_key) {
    case VK_INSERT:
    case VK_END:
    case VK_DOWN:
    case VK_NEXT:
    case VK_LEFT:
    case VK_CLEAR:
    case VK_RIGHT:
    case VK_HOME:
    case VK_UP:
    case VK_PRIOR:
        return true;
    default:
        return false;
    }
}

Key_Modifiers Modifiers_Of(DWORD state) {
    return Key_Modifiers{(state & SHIFT_PRESSED) != 0,
                         (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0,
                         (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0};
}

// Alt with a letter, a digit, "-" or "=", by the key's virtual-key code; 0 where the PC has
// none.
uint16_t Alt_Virtual_Keystroke(WORD virtual_key) {
    if ((virtual_key >= 'A' && virtual_key <= 'Z') || (virtual_key >= '0' && virtual_key <= '9'))
        return Alt_Keystroke(static_cast<uint8_t>(virtual_key));
    if (virtual_key == VK_OEM_MINUS) return Alt_Keystroke('-');
    if (virtual_key == VK_OEM_PLUS) return Alt_Keystroke('=');
    return 0;
}

// The keystroke of a character typed (with Ctrl for a control character). Ctrl-\ is the break
// key, as on the terminal.
uint16_t Character_Keystroke(uint32_t code_point, uint8_t scan, bool &is_break) {
    is_break = false;
    if (code_point == CtrlBackslashCharacter) {
        is_break = true;
        return 0;
    }
    if (code_point == 0) return Extended_Keystroke(ScanCtrl2);
    if (code_point == DelCharacter) return Plain_Keystroke(ScanBackspace, '\b');
    if (code_point < AsciiLimit) return Plain_Keystroke(scan, static_cast<uint8_t>(code_point));
    // Beyond ASCII the PC knows only code page 437; the BIOS gives such a character (typed
    // with Alt and the number pad) with scan code 0. A character that code page 437 lacks is
    // the keystroke that the terminal's decoder gives for it, which the form beeps at.
    int code = Pc_Glyph_Of_Code_Point(code_point);
    if (code < 0) return PcNoGlyphKeystroke;
    return static_cast<uint8_t>(code);
}

// The keystroke of a key record that is down, by its virtual-key code first; ByCharacter when
// the record's character decides, GivesNothing when the key gives nothing.
int Virtual_Key_Keystroke(WORD virtual_key, const Key_Modifiers &mods) {
    if (virtual_key >= VK_F1 && virtual_key <= VK_F24) {
        uint16_t keystroke = Function_Keystroke(virtual_key - VK_F1 + 1, mods);
        return keystroke == 0 ? GivesNothing : keystroke;
    }
    for (const Nav_Virtual_Key &key : NavVirtualKeys) {
        if (key.Virtual_Key != virtual_key) continue;
        uint16_t keystroke = Nav_Keystroke(key.Key, mods);
        return keystroke == 0 ? GivesNothing : keystroke;
    }
    switch (virtual_key) {
    case VK_TAB:
        if (mods.Ctrl || mods.Alt) return GivesNothing;
        return mods.Shift ? Extended_Keystroke(ScanTab) : Plain_Keystroke(ScanTab, '\t');
    case VK_RETURN:
        return mods.Alt ? GivesNothing : Plain_Keystroke(ScanEnter, '\r');
    case VK_BACK:
        return mods.Alt ? GivesNothing : Plain_Keystroke(ScanBackspace, '\b');
    case VK_ESCAPE:
        return mods.Alt ? GivesNothing : Plain_Keystroke(ScanEsc, EscCharacter);
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
    case VK_APPS:
    case VK_PAUSE:
        return GivesNothing;
    default:
        break;
    }
    // AltGr is Ctrl and the right Alt together: its characters are characters.
    if (mods.Alt && !mods.Ctrl) {
        uint16_t keystroke = Alt_Virtual_Keystroke(virtual_key);
        return keystroke == 0 ? GivesNothing : keystroke;
    }
    return ByCharacter;
}

void Push(std::vector<Shared_Input> &out, uint16_t keystroke, WORD repeat) {
    for (WORD i = 0; i < repeat; ++i) out.push_back(Shared_Input{InputKeystroke, keystroke, {}});
}

// A first half of a UTF-16 character that no second half followed: no character of code page
// 437 either.
void Drop_High_Surrogate(Win_Key_State &state, std::vector<Shared_Input> &out) {
    if (state.High_Surrogate != 0) Push(out, PcNoGlyphKeystroke, 1);
    state.High_Surrogate = 0;
}

} // namespace

void Win_Key_Record(const KEY_EVENT_RECORD &key, Win_Key_State &state,
                    std::vector<Shared_Input> &out) {
    wchar_t unit = key.uChar.UnicodeChar;
    WORD repeat = key.wRepeatCount == 0 ? 1 : key.wRepeatCount;
    uint8_t scan = static_cast<uint8_t>(key.wVirtualScanCode);
    Key_Modifiers mods = Modifiers_Of(key.dwControlKeyState);
    if (key.bKeyDown && key.wVirtualKeyCode != VK_MENU) {
        if (!mods.Alt) {
            state.Alt_Number_Pad = false; // Alt went up without a record of its own
        } else if (!mods.Ctrl && Is_Number_Pad_Key(key)) {
            state.Alt_Number_Pad = true;
        }
    }
    if (!key.bKeyDown) {
        // A character typed with Alt and the number pad arrives as Alt is let go; any other
        // character there is that of a letter pressed with Alt, given already as the Alt key.
        if (key.wVirtualKeyCode != VK_MENU) return;
        bool typed = state.Alt_Number_Pad;
        state.Alt_Number_Pad = false;
        if (!typed || unit == 0) return;
        scan = 0;
        repeat = 1;
    } else if (key.wVirtualKeyCode == VK_CANCEL) {
        out.push_back(Shared_Input{InputBreak, 0, {}}); // Ctrl-Break
        return;
    } else {
        int keystroke = Virtual_Key_Keystroke(key.wVirtualKeyCode, mods);
        if (keystroke >= 0) {
            Drop_High_Surrogate(state, out);
            Push(out, static_cast<uint16_t>(keystroke), repeat);
            return;
        }
        if (keystroke == GivesNothing || unit == 0) return;
    }

    uint32_t code_point = unit;
    if (Utf16_Is_Low_Surrogate(unit) && state.High_Surrogate != 0) {
        code_point = Utf16_Combine(state.High_Surrogate, unit);
        state.High_Surrogate = 0;
    } else {
        Drop_High_Surrogate(state, out);
        if (Utf16_Is_High_Surrogate(unit)) {
            state.High_Surrogate = unit;
            return;
        }
    }
    // A lone second half is a code point that code page 437 lacks, as it is in UTF-8.
    bool is_break = false;
    uint16_t keystroke = Character_Keystroke(code_point, scan, is_break);
    if (is_break) {
        out.push_back(Shared_Input{InputBreak, 0, {}});
        return;
    }
    Push(out, keystroke, repeat);
}
