// platform/linux/keys.cpp: terminal input bytes to BIOS keystrokes and mouse
// reports. Pure: all state lives in the Key_Decoder record, time comes in as an argument.
//
// Keystrokes are what the BIOS keyboard read (interrupt 16h, function 00h) would give for the
// same key on a PC: (scan << 8) | character, with character 0 for extended keys. Keys that
// function 00h does not deliver (F11, F12, Alt with cursor keys, Ctrl-Up, ...) are dropped.
#include "platform/linux/host.h"
#include "platform/utf.h"

#include <cstring>
#include <string>

namespace {

constexpr uint8_t Esc = EscCharacter;
constexpr uint8_t Del = DelCharacter;
constexpr uint8_t CtrlBackslash = CtrlBackslashCharacter;
constexpr uint8_t ControlMask = 0x1F; // Ctrl with a letter keeps its low five bits
constexpr uint8_t Space = 0x20;
constexpr uint8_t HighBit = 0x80;
constexpr uint8_t Bel = 0x07;
constexpr uint8_t Can = 0x18; // CAN and SUB cancel a control string
constexpr uint8_t Sub = 0x1A;

// The Esc forms of the control strings' introducers and of their terminator ST ("\x1b\\").
constexpr uint8_t DcsIntroducer = 'P';
constexpr uint8_t SosIntroducer = 'X';
constexpr uint8_t OscIntroducer = ']';
constexpr uint8_t PmIntroducer = '^';
constexpr uint8_t ApcIntroducer = '_';
constexpr uint8_t StFinal = '\\';
// Their 8-bit forms, and the 8-bit CSI, as a terminal sends them with 8-bit controls.
constexpr uint8_t C1Dcs = 0x90;
constexpr uint8_t C1Sos = 0x98;
constexpr uint8_t C1Csi = 0x9B;
constexpr uint8_t C1St = 0x9C;
constexpr uint8_t C1Osc = 0x9D;
constexpr uint8_t C1Pm = 0x9E;
constexpr uint8_t C1Apc = 0x9F;

// The bytes of a control sequence: parameters, intermediates, the final byte.
bool Is_Parameter(uint8_t byte) {
    return byte >= 0x30 && byte <= 0x3F;
}
bool Is_Intermediate(uint8_t byte) {
    return byte >= 0x20 && byte <= 0x2F;
}
bool Is_Final(uint8_t byte) {
    return byte >= 0x40 && byte <= 0x7E;
}
bool Is_Control(uint8_t byte) {
    return byte < Space || byte == Del;
}

constexpr uint8_t ScanC = 46;

// Modifier bits as xterm encodes them (parameter - 1).
constexpr unsigned ModShift = 1;
constexpr unsigned ModAlt = 2;
constexpr unsigned ModCtrl = 4;
constexpr unsigned ModMeta = 8;

// xterm's modifiers as the PC's: Meta is taken as Alt.
Key_Modifiers Modifiers_Of(unsigned mods) {
    return Key_Modifiers{(mods & ModShift) != 0, (mods & ModCtrl) != 0,
                         (mods & (ModAlt | ModMeta)) != 0};
}

// The keystroke of a control or printable ASCII byte typed alone.
uint16_t Byte_Keystroke(uint8_t byte) {
    switch (byte) {
    case 0:
        return Extended_Keystroke(ScanCtrl2); // Ctrl-Space, Ctrl-2
    case '\b':
    case Del:
        return Plain_Keystroke(ScanBackspace, '\b');
    case '\t':
        return Plain_Keystroke(ScanTab, '\t');
    case '\r':
    case '\n':
        return Plain_Keystroke(ScanEnter, '\r');
    case 3:
        return Plain_Keystroke(ScanC, 3);
    case Esc:
        return Plain_Keystroke(ScanEsc, Esc);
    default:
        return byte;
    }
}

// A character with xterm's modifiers (modifyOtherKeys, "CSI u").
uint16_t Modified_Char_Keystroke(unsigned code, unsigned mods) {
    if (code > Del) return 0;
    uint8_t character = static_cast<uint8_t>(code);
    if (character == '\t' && (mods & ModShift)) return Extended_Keystroke(ScanTab);
    if (mods & (ModAlt | ModMeta)) return Alt_Keystroke(character);
    if ((mods & ModCtrl) && character >= '@' && character <= '~')
        return Byte_Keystroke(static_cast<uint8_t>(character & ControlMask));
    return Byte_Keystroke(character);
}

// The "~" key numbers of the VT220 and xterm.
uint16_t Tilde_Keystroke(unsigned number, unsigned mods) {
    switch (number) {
    case 1:
    case 7:
        return Nav_Keystroke(NavHome, Modifiers_Of(mods));
    case 2:
        return Nav_Keystroke(NavIns, Modifiers_Of(mods));
    case 3:
        return Nav_Keystroke(NavDel, Modifiers_Of(mods));
    case 4:
    case 8:
        return Nav_Keystroke(NavEnd, Modifiers_Of(mods));
    case 5:
        return Nav_Keystroke(NavPgUp, Modifiers_Of(mods));
    case 6:
        return Nav_Keystroke(NavPgDn, Modifiers_Of(mods));
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
        return Function_Keystroke(static_cast<int>(number - 10), Modifiers_Of(mods));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
        return Function_Keystroke(static_cast<int>(number - 11), Modifiers_Of(mods));
    // F13-F20 of the VT220, which the Linux console and rxvt send for Shift-F3 to Shift-F10.
    case 25:
    case 26:
        return Function_Keystroke(static_cast<int>(number - 22), Modifiers_Of(mods | ModShift));
    case 28:
    case 29:
        return Function_Keystroke(static_cast<int>(number - 23), Modifiers_Of(mods | ModShift));
    case 31:
    case 32:
    case 33:
    case 34:
        return Function_Keystroke(static_cast<int>(number - 24), Modifiers_Of(mods | ModShift));
    default:
        return 0; // F11, F12 (23, 24) and the rest
    }
}

// The keys of a final letter, shared by CSI and SS3: arrows, Home, End, F1-F4.
bool Letter_Keystroke(uint8_t final, unsigned mods, uint16_t &keystroke) {
    switch (final) {
    case 'A':
        keystroke = Nav_Keystroke(NavUp, Modifiers_Of(mods));
        return true;
    case 'B':
        keystroke = Nav_Keystroke(NavDown, Modifiers_Of(mods));
        return true;
    case 'C':
        keystroke = Nav_Keystroke(NavRight, Modifiers_Of(mods));
        return true;
    case 'D':
        keystroke = Nav_Keystroke(NavLeft, Modifiers_Of(mods));
        return true;
    case 'H':
        keystroke = Nav_Keystroke(NavHome, Modifiers_Of(mods));
        return true;
    case 'F':
        keystroke = Nav_Keystroke(NavEnd, Modifiers_Of(mods));
        return true;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
        keystroke = Function_Keystroke(final - 'P' + 1, Modifiers_Of(mods));
        return true;
    default:
        return false;
    }
}

// What one parse step found.
struct Parsed {
    size_t Length;   // bytes consumed
    bool Incomplete; // more bytes are needed
    bool Has_Input;
    Shared_Input Input;
    bool Discard_Rest;         // an over-long sequence: skip the rest of it as it comes
    bool Start_String = false; // a control string begins: skip it up to its terminator
    bool Is_Key = false;       // the bytes are a key's, delivered or not (F11 is not)
};

Parsed Need_More() {
    return Parsed{0, true, false, {}, false};
}
Parsed Dropped(size_t length) {
    return Parsed{length, false, false, {}, false};
}
Parsed Key(size_t length, uint16_t keystroke) {
    Parsed parsed = Dropped(length);
    if (keystroke != 0)
        parsed = Parsed{length, false, true, {InputKeystroke, keystroke, {}}, false};
    parsed.Is_Key = true;
    return parsed;
}
Parsed Mouse(size_t length, const Mouse_Report &report) {
    return Parsed{length, false, true, Shared_Input{InputMouse, 0, report}, false};
}
Parsed Report(size_t length, const Cursor_Report &report) {
    Shared_Input input{InputCursorReport, 0, {}};
    input.Report = report;
    return Parsed{length, false, true, input, false};
}
Parsed String_Start(size_t length) {
    Parsed parsed = Dropped(length);
    parsed.Start_String = true;
    return parsed;
}

constexpr size_t MaxParams = 4;
constexpr size_t MaxCsiLength = 32;

struct Csi_Params {
    uint8_t Prefix; // '<', '=', '>', '?' or 0
    unsigned Value[MaxParams];
    size_t Count;
};

void Parse_Params(const uint8_t *bytes, size_t length, Csi_Params &params) {
    params = Csi_Params{};
    size_t i = 0;
    if (length > 0 && bytes[0] >= '<' && bytes[0] <= '?') params.Prefix = bytes[i++];
    if (i == length) return;
    params.Count = 1;
    bool sub_parameter = false;
    for (; i < length; ++i) {
        uint8_t byte = bytes[i];
        if (byte == ';') {
            sub_parameter = false;
            if (params.Count < MaxParams) ++params.Count;
        } else if (byte == ':') {
            sub_parameter = true; // xterm's colon sub-parameters carry nothing we need
        } else if (byte >= '0' && byte <= '9' && !sub_parameter) {
            unsigned &value = params.Value[params.Count - 1];
            if (value < 100000) value = value * 10 + (byte - '0');
        }
    }
}

// A cursor-position report, "CSI row ; column R", of a row below the first (row 1's is also
// F3 with modifiers): the answer to one of the renderer's probes, never a key.
Parsed Cursor_Position(size_t length, const Csi_Params &params) {
    auto clamp = [](unsigned value) {
        return static_cast<uint16_t>(value < UINT16_MAX ? value : UINT16_MAX);
    };
    return Report(length, Cursor_Report{clamp(params.Value[0]), clamp(params.Value[1])});
}

unsigned Mods_Of(unsigned parameter) {
    return parameter > 1 ? parameter - 1 : 0;
}

// The editing keys as terminals send them outside keypad-transmit mode, in the form of
// ECMA-48's editing functions: Delete as DCH (CSI P), Insert as setting the insertion
// mode (CSI 4 h; reset, CSI 4 l, with Shift) or as IL (CSI L, with Ctrl, and the SCO
// console's Insert); Shift-Delete, Shift-End, Ctrl-End and Shift-Home as erasures (CSI 2 K,
// CSI K, CSI J, CSI 2 J). With a parameter other than these, a final letter keeps its meaning
// as a key (CSI 1 ; 2 P is Shift-F1).
bool Editing_Keystroke(uint8_t final, const Csi_Params &params, uint16_t &keystroke) {
    bool bare = params.Count == 0;
    bool insertion_mode = params.Count == 1 && params.Value[0] == 4;
    bool all = params.Count == 1 && params.Value[0] == 2;
    if ((final == 'P' && bare) || (final == 'K' && all)) {
        keystroke = Nav_Keystroke(NavDel, Modifiers_Of(0));
    } else if ((final == 'L' && bare) || ((final == 'h' || final == 'l') && insertion_mode)) {
        keystroke = Nav_Keystroke(NavIns, Modifiers_Of(0));
    } else if (final == 'K' && bare) {
        keystroke = Nav_Keystroke(NavEnd, Modifiers_Of(0));
    } else if (final == 'J' && bare) {
        keystroke = Nav_Keystroke(NavEnd, Modifiers_Of(ModCtrl));
    } else if (final == 'J' && all) {
        keystroke = Nav_Keystroke(NavHome, Modifiers_Of(0));
    } else {
        return false;
    }
    return true;
}

// Pre: "\x1B[" has just been read; bytes[0] is the first byte after it.
Parsed Parse_Csi(const uint8_t *bytes, size_t count) {
    constexpr size_t Prefix = 2;
    if (count == 0) return Need_More();
    if (bytes[0] == '[') { // the Linux console's F1-F5: "\x1B[[A" to "\x1B[[E"
        if (count < 2) return Need_More();
        if (!Is_Final(bytes[1])) return Dropped(Prefix + 1);
        if (bytes[1] >= 'A' && bytes[1] <= 'E')
            return Key(Prefix + 2, Function_Keystroke(bytes[1] - 'A' + 1, Modifiers_Of(0)));
        return Dropped(Prefix + 2);
    }
    if (bytes[0] == 'M') { // X10 mouse: button, column and row, each plus 32
        if (count < 4) return Need_More();
        Mouse_Report report{};
        report.Button_Code = static_cast<uint16_t>(bytes[1] >= 32 ? bytes[1] - 32 : 0);
        report.Column = static_cast<uint16_t>(bytes[2] > 32 ? bytes[2] - 33 : 0);
        report.Row = static_cast<uint16_t>(bytes[3] > 32 ? bytes[3] - 33 : 0);
        report.Release = (report.Button_Code & 3) == 3 && (report.Button_Code & (32 | 64)) == 0;
        return Mouse(Prefix + 4, report);
    }
    size_t i = 0;
    while (i < count && Is_Parameter(bytes[i])) ++i;
    size_t params_end = i;
    // rxvt ends its Shift sequences with '$' right after a key's number. Otherwise the
    // sequence runs, as terminals read it, over intermediate and parameter bytes in any order
    // up to its final byte: one with an intermediate byte is no key, and neither is its tail.
    bool digits = params_end > 0;
    for (size_t k = 0; k < params_end; ++k) digits = digits && bytes[k] >= '0' && bytes[k] <= '9';
    bool rxvt_shift = digits && i < count && bytes[i] == '$';
    while (!rxvt_shift && i < count && (Is_Intermediate(bytes[i]) || Is_Parameter(bytes[i]))) ++i;
    if (i == count) {
        if (Prefix + i < MaxCsiLength) return Need_More();
        return Parsed{Prefix + i, false, false, {}, true};
    }
    uint8_t final = bytes[i];
    if (!Is_Final(final) && !rxvt_shift) return Dropped(Prefix + i); // broken by a control
    size_t length = Prefix + i + 1;
    if (i != params_end) return Dropped(length); // intermediates: not a key

    Csi_Params params;
    Parse_Params(bytes, params_end, params);
    uint16_t keystroke = 0;
    if (params.Prefix == '<') {
        if ((final != 'M' && final != 'm') || params.Count < 3) return Dropped(length);
        Mouse_Report report{};
        report.Button_Code = static_cast<uint16_t>(params.Value[0] & UINT8_MAX);
        report.Column = static_cast<uint16_t>(params.Value[1] > 0 ? params.Value[1] - 1 : 0);
        report.Row = static_cast<uint16_t>(params.Value[2] > 0 ? params.Value[2] - 1 : 0);
        report.Release = final == 'm';
        return Mouse(length, report);
    }
    if (params.Prefix != 0) return Dropped(length);
    if (Editing_Keystroke(final, params, keystroke)) return Key(length, keystroke);
    if (final == 'R' && params.Count == 2 && params.Value[0] >= 2)
        return Cursor_Position(length, params);
    unsigned first = params.Value[0];
    unsigned mods = Mods_Of(params.Value[1]);
    switch (final) {
    case '~':
        if (first == 27) return Key(length, Modified_Char_Keystroke(params.Value[2], mods));
        return Key(length, Tilde_Keystroke(first, mods));
    case '^':
        return Key(length, Tilde_Keystroke(first, ModCtrl)); // rxvt Ctrl
    case '$':
        return Key(length, Tilde_Keystroke(first, ModShift)); // rxvt Shift
    case '@':
        return Key(length, Tilde_Keystroke(first, ModCtrl | ModShift)); // rxvt Ctrl-Shift
    case 'u':
        return Key(length, Modified_Char_Keystroke(first, mods));
    case 'Z':
        return Key(length, Extended_Keystroke(ScanTab)); // Shift-Tab
    case 'a':
        return Key(length, Nav_Keystroke(NavUp, Modifiers_Of(ModShift))); // rxvt Shift-arrows
    case 'b':
        return Key(length, Nav_Keystroke(NavDown, Modifiers_Of(ModShift)));
    case 'c':
        return Key(length, Nav_Keystroke(NavRight, Modifiers_Of(ModShift)));
    case 'd':
        return Key(length, Nav_Keystroke(NavLeft, Modifiers_Of(ModShift)));
    default:
        if (Letter_Keystroke(final, mods, keystroke)) return Key(length, keystroke);
        return Dropped(length); // focus reports, keypad 5 and everything unknown
    }
}

// Pre: "\x1BO" has just been read; bytes[0] is the first byte after it.
Parsed Parse_Ss3(const uint8_t *bytes, size_t count) {
    constexpr size_t Prefix = 2;
    if (count == 0) return Need_More();
    size_t i = 0;
    unsigned modifier = 0;
    while (i < count && bytes[i] >= '0' && bytes[i] <= '9') modifier = bytes[i++] - '0';
    if (i == count) return Need_More();
    uint8_t final = bytes[i];
    if (i == 0 && (final < Space || final >= Del)) return Key(Prefix, Alt_Keystroke('O'));
    if (!Is_Final(final)) return Dropped(Prefix + i);
    size_t length = Prefix + i + 1;
    unsigned mods = Mods_Of(modifier);
    uint16_t keystroke = 0;
    if (Letter_Keystroke(final, mods, keystroke)) return Key(length, keystroke);
    if (final == 'M') return Key(length, Byte_Keystroke('\r')); // keypad Enter
    if (final == 'X') return Key(length, '=');
    if (final >= 'j' && final <= 'y') return Key(length, static_cast<uint16_t>(final - 'j' + '*'));
    if (final == 'c')
        return Key(length, Nav_Keystroke(NavRight, Modifiers_Of(ModCtrl))); // rxvt Ctrl-arrows
    if (final == 'd') return Key(length, Nav_Keystroke(NavLeft, Modifiers_Of(ModCtrl)));
    return Dropped(length);
}

// The key with Alt, where the PC has it: F1 to F10 become Alt-F1 to Alt-F10 (from Shift and
// Ctrl too, as Alt comes first), Alt keys stay; 0 for every other key.
uint16_t Alt_Of(uint16_t keystroke) {
    uint8_t scan = static_cast<uint8_t>(keystroke >> 8);
    constexpr int Keys = FunctionKeysDelivered;
    for (uint8_t first : {ScanF1, ScanShiftF1, ScanCtrlF1, ScanAltF1})
        if (scan >= first && scan < first + Keys)
            return Extended_Keystroke(static_cast<uint8_t>(ScanAltF1 + (scan - first)));
    return 0;
}

// Applies Alt to the key that an Esc-prefixed sequence gave (rxvt-unicode's Alt-F1 is
// "\x1B\x1B[11~"). A key the PC has no Alt form of (rxvt-unicode's Alt-Up, "\x1B\x1B[A") is the
// keystroke the form beeps at, never nothing; a key never delivered (F11) stays so.
Parsed With_Alt(Parsed parsed) {
    parsed.Length += 1;
    if (parsed.Has_Input && parsed.Input.Kind == InputKeystroke) {
        uint16_t alt = Alt_Of(parsed.Input.Keystroke);
        parsed.Input.Keystroke = alt != 0 ? alt : PcNoGlyphKeystroke;
    }
    return parsed;
}

// A byte with the eighth bit set that is no part of a UTF-8 character: in a Latin locale its
// letter (ISO 8859-1's bytes are the first 256 code points; the eight that ISO 8859-15 gives
// other characters, the euro sign among them, are none that code page 437 has), otherwise
// the character that the form beeps at. Never an Alt key: the terminal sends those with Esc.
Parsed Lone_High_Byte(const Key_Decoder &decoder, uint8_t byte) {
    static const uint8_t Latin9Changes[] = {0xA4, 0xA6, 0xA8, 0xB4, 0xB8, 0xBC, 0xBD, 0xBE};
    constexpr uint8_t FirstLatinLetter = 0xA0;
    if (byte < FirstLatinLetter || decoder.Eight_Bit == EightBitNone)
        return Key(1, PcNoGlyphKeystroke);
    if (decoder.Eight_Bit == EightBitLatin9)
        for (uint8_t changed : Latin9Changes)
            if (byte == changed) return Key(1, PcNoGlyphKeystroke);
    int code = Pc_Glyph_Of_Code_Point(byte);
    return Key(1, code < 0 ? PcNoGlyphKeystroke : static_cast<uint16_t>(code));
}

// A C1 control: one byte where the input is not UTF-8, two (U+0080 to U+009F) where it is;
// either way a control, never a character. The control introducers begin what they begin in
// their Esc forms; the other C1 controls stand for no key.
Parsed Parse_C1(const uint8_t *bytes, size_t count, size_t size, bool at_timeout) {
    switch (bytes[size - 1]) {
    case C1Dcs:
    case C1Sos:
    case C1Osc:
    case C1Pm:
    case C1Apc:
        return String_Start(size);
    case C1Csi: {
        Parsed parsed = Parse_Csi(bytes + size, count - size);
        if (parsed.Incomplete) return at_timeout ? Dropped(count) : parsed;
        parsed.Length = parsed.Length - 2 + size; // Parse_Csi counted the two bytes of "\x1b["
        return parsed;
    }
    default:
        return Dropped(size);
    }
}

constexpr uint8_t Utf8C1Lead = 0xC2; // U+0080 to U+00BF: C2 and the byte of the code point
constexpr uint8_t LastC1 = 0x9F;

// Bytes that form a UTF-8 character are that character in every locale; where the locale is
// not UTF-8, the C1 controls come first, and a byte that starts no whole character is one of
// the locale's letters.
Parsed Parse_High(const Key_Decoder &decoder, const uint8_t *bytes, size_t count, bool at_timeout) {
    if (!decoder.Utf8 && bytes[0] <= LastC1) return Parse_C1(bytes, count, 1, at_timeout);
    if (decoder.Utf8 && bytes[0] == Utf8C1Lead && count >= 2 && bytes[1] >= HighBit &&
        bytes[1] <= LastC1)
        return Parse_C1(bytes, count, 2, at_timeout);
    size_t length = Utf8_Sequence_Length(bytes[0]);
    if (length == 0) return Lone_High_Byte(decoder, bytes[0]);
    bool latin = decoder.Eight_Bit != EightBitNone;
    uint32_t code_point = Utf8_Lead_Bits(bytes[0], length);
    for (size_t i = 1; i < length; ++i) {
        if (i >= count) {
            if (!at_timeout) return Need_More();
            return i == 1 || latin ? Lone_High_Byte(decoder, bytes[0]) : Dropped(i);
        }
        if (!Utf8_Is_Continuation(bytes[i]))
            return i == 1 || latin ? Lone_High_Byte(decoder, bytes[0]) : Dropped(i);
        code_point = Utf8_Continue(code_point, bytes[i]);
    }
    // A character too long for its code point (an overlong form) is no character either.
    int code = Utf8_Is_Overlong(code_point, length) ? -1 : Pc_Glyph_Of_Code_Point(code_point);
    // A character that code page 437 lacks still reaches the form, which beeps at it.
    return Key(length, code < 0 ? PcNoGlyphKeystroke : static_cast<uint16_t>(code));
}

Parsed Parse_Esc(const Key_Decoder &decoder, const uint8_t *bytes, size_t count, bool at_timeout) {
    if (count == 1) return at_timeout ? Key(1, Byte_Keystroke(Esc)) : Need_More();
    uint8_t next = bytes[1];
    if (next == '[' || next == 'O') {
        Parsed parsed =
            next == '[' ? Parse_Csi(bytes + 2, count - 2) : Parse_Ss3(bytes + 2, count - 2);
        if (!parsed.Incomplete || !at_timeout) return parsed;
        // Alt-O or Alt-[ typed alone; anything longer that stopped half-way is dropped whole.
        return count == 2 ? Key(2, Alt_Keystroke(next)) : Dropped(count);
    }
    if (next == Esc) {
        if (count == 2) return at_timeout ? Key(1, Byte_Keystroke(Esc)) : Need_More();
        if (bytes[2] == '[' || bytes[2] == 'O') {
            // Esc before a key's sequence in one burst is Alt with that key, except behind a
            // relay that holds a lone Esc back until the next key (GNU screen): Esc, then the
            // key. Before anything that is no key (a report, an answer, a sequence cut off),
            // the Esc is a key of its own, and what follows it is read on its own.
            Parsed inner = Parse_Esc(decoder, bytes + 1, count - 1, false);
            if (inner.Incomplete && !at_timeout) return inner;
            if (!inner.Incomplete && inner.Is_Key && !decoder.Esc_Held_Back) return With_Alt(inner);
        }
        return Key(1, Byte_Keystroke(Esc));
    }
    // OSC, PM and APC: Alt with "]", "^" or "_" is no key of the PC.
    if (next == OscIntroducer || next == PmIntroducer || next == ApcIntroducer)
        return String_Start(2);
    // DCS and SOS share their bytes with Alt-Shift-P and Alt-Shift-X, which come alone (or
    // repeated); a string has more behind its introducer in the same burst.
    if (next == DcsIntroducer || next == SosIntroducer) {
        if (count == 2) return at_timeout ? Key(2, Alt_Keystroke(next)) : Need_More();
        if (bytes[2] == Esc) return Key(2, Alt_Keystroke(next));
        return String_Start(2);
    }
    if (!Is_Control(next) && next < HighBit) return Key(2, Alt_Keystroke(next));
    if (Is_Control(next)) return Dropped(2); // Alt with a control key: the PC has none
    return Key(1, Byte_Keystroke(Esc));
}

Parsed Parse_One(const Key_Decoder &decoder, const uint8_t *bytes, size_t count, bool at_timeout) {
    uint8_t first = bytes[0];
    if (first == Esc) {
        bool partial = false;
        for (size_t k = 0; k < decoder.Extra_Count; ++k) {
            const Extra_Key &extra = decoder.Extra[k];
            size_t compared = count < extra.Length ? count : extra.Length;
            if (std::memcmp(bytes, extra.Bytes, compared) != 0) continue;
            if (count >= extra.Length) return Key(extra.Length, extra.Keystroke);
            partial = true;
        }
        Parsed parsed = Parse_Esc(decoder, bytes, count, at_timeout);
        if (partial && !at_timeout) return Need_More();
        return parsed;
    }
    if (first == CtrlBackslash)
        return Parsed{1, false, true, Shared_Input{InputBreak, 0, {}}, false};
    if (first >= HighBit) return Parse_High(decoder, bytes, count, at_timeout);
    return Key(1, Byte_Keystroke(first));
}

// A DCS string that has ended: the answer to a request of a setting (DECRQSS, "DCS Ps $ r Pt
// ST"), where it is one, taken note of; the cursor's style where it names one ("2 q").
void End_String(Key_Decoder &decoder, bool terminated) {
    decoder.In_String = false;
    if (!decoder.String_Is_Dcs || !terminated) return;
    const uint8_t *head = decoder.String_Head;
    size_t length = decoder.String_Length;
    if (length > sizeof decoder.String_Head || length < 3 || (head[0] != '0' && head[0] != '1') ||
        head[1] != '$' || head[2] != 'r')
        return;
    ++decoder.Status_Answers;
    decoder.Cursor_Style_Answer = -1;
    size_t digits = 3;
    unsigned style = 0;
    while (digits < length && head[digits] >= '0' && head[digits] <= '9' && style < 100)
        style = style * 10 + (head[digits++] - '0');
    if (digits + 2 == length && head[digits] == Space && head[digits + 1] == 'q')
        decoder.Cursor_Style_Answer = static_cast<int>(style);
}

// Skips what is left of a control string in bytes. The string ends at BEL, at ST (Esc and
// "\", or 8-bit ST where the input is not UTF-8, in which that byte is no part of a
// character, or U+009C where it is), at CAN or SUB, at an Esc that starts something else
// (which then is decoded), or after MaxControlStringBytes. Returns the bytes used; wait is set
// when an Esc (or C2) at the very end may be the first half of ST, and stays pending for the
// byte after it.
size_t Skip_String(Key_Decoder &decoder, const uint8_t *bytes, size_t count, bool at_timeout,
                   bool &wait) {
    wait = false;
    for (size_t i = 0; i < count; ++i) {
        uint8_t byte = bytes[i];
        // Where the input is UTF-8, ST is also U+009C ("\xC2\x9C"), which may be cut in two.
        bool utf8_lead = decoder.Utf8 && byte == Utf8C1Lead;
        if (byte == Esc || (utf8_lead && (i + 1 == count || bytes[i + 1] == C1St))) {
            if (i + 1 == count && !at_timeout) {
                wait = true;
                return i;
            }
            if (i + 1 == count) { // half an ST, cut off by the pause: dropped
                End_String(decoder, false);
                return i + 1;
            }
            bool st = bytes[i + 1] == (byte == Esc ? StFinal : C1St);
            End_String(decoder, st);
            return st ? i + 2 : i;
        }
        if (byte == Bel || byte == Can || byte == Sub || (!decoder.Utf8 && byte == C1St)) {
            End_String(decoder, byte == Bel || byte == C1St);
            return i + 1;
        }
        if (decoder.String_Length < sizeof decoder.String_Head)
            decoder.String_Head[decoder.String_Length] = byte;
        if (++decoder.String_Length >= MaxControlStringBytes) {
            End_String(decoder, false);
            return i + 1;
        }
    }
    return count;
}

// Whether the bytes begin a control sequence past its introducer ("\x1b[" and more, 8-bit or
// UTF-8 CSI): a terminal's report or answer may come in pieces, which wait for each other
// longer than a lone Esc waits for a key's sequence.
bool Sequence_Begun(const Key_Decoder &decoder, const uint8_t *bytes, size_t count) {
    if (count >= 2 && bytes[0] == Esc) return bytes[1] == '[';
    if (!decoder.Utf8) return count >= 1 && bytes[0] == C1Csi;
    return count >= 2 && bytes[0] == Utf8C1Lead && bytes[1] == C1Csi;
}

// How long the pending bytes have waited decides what is complete: nothing yet (Waiting), a
// lone Esc and a key's sequence cut off (AfterEscDelay), or everything (AfterSequenceWait).
enum Wait_Over : uint8_t { Waiting, AfterEscDelay, AfterSequenceWait };

// Decodes as much of the pending bytes as is complete.
void Process_Pending(Key_Decoder &decoder, std::vector<Shared_Input> &out, Wait_Over over) {
    size_t position = 0;
    while (position < decoder.Pending_Length) {
        const uint8_t *at = decoder.Pending + position;
        size_t left = decoder.Pending_Length - position;
        bool at_timeout = over == AfterSequenceWait ||
                          (over == AfterEscDelay && !Sequence_Begun(decoder, at, left));
        if (decoder.In_String) {
            bool wait = false;
            position += Skip_String(decoder, at, left, over == AfterSequenceWait, wait);
            if (wait) break;
            continue;
        }
        if (decoder.Discarding) {
            uint8_t byte = decoder.Pending[position];
            if (Is_Parameter(byte) || Is_Intermediate(byte)) {
                ++position;
                continue;
            }
            decoder.Discarding = false;
            if (Is_Final(byte)) { // the final byte ends the skipped sequence
                ++position;
                continue;
            }
        }
        Parsed parsed = Parse_One(decoder, at, left, at_timeout);
        if (parsed.Incomplete) break;
        if (parsed.Has_Input) out.push_back(parsed.Input);
        if (parsed.Discard_Rest) decoder.Discarding = true;
        if (parsed.Start_String) {
            uint8_t introducer = at[parsed.Length - 1];
            decoder.In_String = true;
            decoder.String_Is_Dcs = introducer == DcsIntroducer || introducer == C1Dcs;
            decoder.String_Length = 0;
        }
        position += parsed.Length;
    }
    if (position > decoder.Pending_Length) position = decoder.Pending_Length;
    std::memmove(decoder.Pending, decoder.Pending + position, decoder.Pending_Length - position);
    decoder.Pending_Length -= position;
}

} // namespace

Eight_Bit_Set Locale_Eight_Bit_Set(const char *name) {
    if (name == nullptr) return EightBitNone;
    const char *codeset = std::strchr(name, '.');
    if (codeset == nullptr)
        return std::strstr(name, "@euro") != nullptr ? EightBitLatin9 : EightBitNone;
    // The character set's name up to a modifier, in lower case, without '-' and '_'.
    std::string bare;
    for (const char *at = codeset + 1; *at != '\0' && *at != '@'; ++at) {
        if (*at == '-' || *at == '_') continue;
        bare += static_cast<char>(*at >= 'A' && *at <= 'Z' ? *at - 'A' + 'a' : *at);
    }
    if (bare == "iso88591" || bare == "latin1") return EightBitLatin1;
    if (bare == "iso885915" || bare == "latin9") return EightBitLatin9;
    return EightBitNone;
}

void Key_Decoder_Reset(Key_Decoder &decoder, bool utf8) {
    decoder = Key_Decoder{};
    decoder.Utf8 = utf8;
    decoder.Cursor_Style_Answer = -1;
}

void Key_Decoder_Add_Key(Key_Decoder &decoder, const char *bytes, uint16_t keystroke) {
    if (bytes == nullptr || bytes[0] != Esc || decoder.Extra_Count >= MaxExtraKeys) return;
    size_t length = std::strlen(bytes);
    if (length < 2 || length > MaxExtraKeyBytes) return;
    Extra_Key &extra = decoder.Extra[decoder.Extra_Count++];
    std::memcpy(extra.Bytes, bytes, length);
    extra.Length = static_cast<uint8_t>(length);
    extra.Keystroke = keystroke;
}

void Key_Decode(Key_Decoder &decoder, const uint8_t *bytes, size_t count, uint32_t elapsed_ms,
                std::vector<Shared_Input> &out) {
    uint64_t quiet = static_cast<uint64_t>(decoder.Quiet_Ms) + elapsed_ms;
    decoder.Quiet_Ms = quiet > SequenceWaitMs ? SequenceWaitMs : static_cast<uint32_t>(quiet);
    Wait_Over over = decoder.Quiet_Ms >= SequenceWaitMs ? AfterSequenceWait
                     : decoder.Quiet_Ms >= EscDelayMs   ? AfterEscDelay
                                                        : Waiting;
    if (decoder.Pending_Length > 0 && over != Waiting) Process_Pending(decoder, out, over);
    // No sequence pauses for the sequence wait: what comes after such a pause is new input,
    // never the rest of an over-long sequence or of a control string being skipped.
    if (over == AfterSequenceWait) {
        decoder.Discarding = false;
        decoder.In_String = false;
    }
    while (count > 0) {
        size_t room = MaxPendingBytes - decoder.Pending_Length;
        size_t taken = count < room ? count : room;
        std::memcpy(decoder.Pending + decoder.Pending_Length, bytes, taken);
        decoder.Pending_Length += taken;
        bytes += taken;
        count -= taken;
        decoder.Quiet_Ms = 0;
        Process_Pending(decoder, out, Waiting);
        // A sequence that fills the whole buffer is no sequence we know: drop it.
        if (decoder.Pending_Length == MaxPendingBytes) decoder.Pending_Length = 0;
    }
}

int Key_Decoder_Timeout_Ms(const Key_Decoder &decoder) {
    if (decoder.Pending_Length == 0) return -1;
    // What waits after the Esc delay is a control sequence begun, or a string's ST half come.
    bool sequence =
        decoder.In_String || Sequence_Begun(decoder, decoder.Pending, decoder.Pending_Length);
    uint32_t wait = sequence ? SequenceWaitMs : EscDelayMs;
    return decoder.Quiet_Ms >= wait ? 0 : static_cast<int>(wait - decoder.Quiet_Ms);
}
