// The console's key records to BIOS keystrokes: the keys the editor uses, modifiers, the
// characters of code page 437 and those outside it, the break keys and the records that give
// nothing.
#include <gtest/gtest.h>

#include <vector>

#include "platform/windows/host.h"

namespace {

// Hand-built console key records go through Win_Key_Record, and the 16-bit values that come out,
// scan code in the high byte and character in the low one, are compared with tables. Key fills in
// one record, Translate runs a list of them through a single Win_Key_State, and Keystrokes reduces
// the result to bare values. That state is carried from record to record, which is what number-pad
// entry and split UTF-16 characters depend on. Records of one sequence therefore have to share a
// state, while separate cases each start with a fresh one.
constexpr DWORD Shift = SHIFT_PRESSED;
constexpr DWORD Ctrl = LEFT_CTRL_PRESSED;
constexpr DWORD Alt = LEFT_ALT_PRESSED;
// Windows reports AltGr as right Alt together with left Ctrl. The pair must still yield the typed
// character, not an Alt or Ctrl key: AltGr-Q carrying '@' is expected as 0x1040, scan 16 (0x10)
// and character 0x40.
constexpr DWORD AltGr = RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED;

KEY_EVENT_RECORD Key(WORD virtual_key, WORD scan, wchar_t character, DWORD state = 0,
                     bool down = true, WORD repeat = 1) {
    KEY_EVENT_RECORD key{};
    key.bKeyDown = down ? TRUE : FALSE;
    key.wRepeatCount = repeat;
    key.wVirtualKeyCode = virtual_key;
    key.wVirtualScanCode = scan;
    key.uChar.UnicodeChar = character;
    key.dwControlKeyState = state;
    return key;
}

// The state starts zeroed on each call, so records in one list can affect each other but nothing
// leaks into the next call. The output keeps the order of the records.
std::vector<Shared_Input> Translate(std::initializer_list<KEY_EVENT_RECORD> records) {
    Win_Key_State state{};
    std::vector<Shared_Input> out;
    for (const KEY_EVENT_RECORD &record : records) Win_Key_Record(record, state, out);
    return out;
}

// The kind is checked with EXPECT_EQ because gtest's fatal ASSERT macros need a function returning
// void. After a mismatch the value is still appended and the comparison in the caller goes on.
std::vector<uint16_t> Keystrokes(std::initializer_list<KEY_EVENT_RECORD> records) {
    std::vector<uint16_t> keystrokes;
    for (const Shared_Input &input : Translate(records)) {
        EXPECT_EQ(input.Kind, InputKeystroke);
        keystrokes.push_back(input.Keystroke);
    }
    return keystrokes;
}

struct Key_Case {
    const char *Name;
    KEY_EVENT_RECORD Record;
    uint16_t Keystroke;
};

TEST(WindowsKeys, EveryKeyOfTheEditorGivesItsBiosKeystroke) {
    // Scan codes are given in decimal and keystrokes in hex: Enter is scan 28 (0x1C) with
    // character 0x0D, so 0x1C0D. A modifier can replace the scan code (F1 is 0x3B00, Shift-F1
    // 0x5400), and Alt drops the character (Alt-D is 0x2000). Accented letters and signs outside
    // ASCII come with scan code 0 and their code page 437 code, so e acute is 0x0082 although its
    // record has scan 40.
    const Key_Case cases[] = {
        {"F1", Key(VK_F1, 59, 0), 0x3B00},
        {"F10", Key(VK_F10, 68, 0), 0x4400},
        {"Shift-F1", Key(VK_F1, 59, 0, Shift), 0x5400},
        {"Ctrl-F10", Key(VK_F10, 68, 0, Ctrl), 0x6700},
        {"Alt-F2", Key(VK_F2, 60, 0, Alt), 0x6900},
        {"Up", Key(VK_UP, 72, 0), 0x4800},
        {"Down", Key(VK_DOWN, 80, 0), 0x5000},
        {"Left", Key(VK_LEFT, 75, 0), 0x4B00},
        {"Right", Key(VK_RIGHT, 77, 0), 0x4D00},
        {"Home", Key(VK_HOME, 71, 0), 0x4700},
        {"End", Key(VK_END, 79, 0), 0x4F00},
        {"Ins", Key(VK_INSERT, 82, 0), 0x5200},
        {"Del", Key(VK_DELETE, 83, 0), 0x5300},
        {"PgUp", Key(VK_PRIOR, 73, 0), 0x4900},
        {"PgDn", Key(VK_NEXT, 81, 0), 0x5100},
        {"Shift-Up reads as Up", Key(VK_UP, 72, 0, Shift), 0x4800},
        {"Ctrl-Left", Key(VK_LEFT, 75, 0, Ctrl), 0x7300},
        {"Ctrl-Right", Key(VK_RIGHT, 77, 0, Ctrl), 0x7400},
        {"Ctrl-Home", Key(VK_HOME, 71, 0, Ctrl), 0x7700},
        {"Tab", Key(VK_TAB, 15, L'\t'), 0x0F09},
        {"Shift-Tab", Key(VK_TAB, 15, L'\t', Shift), 0x0F00},
        {"Enter", Key(VK_RETURN, 28, L'\r'), 0x1C0D},
        {"Backspace", Key(VK_BACK, 14, L'\b'), 0x0E08},
        {"Esc", Key(VK_ESCAPE, 1, 0x1B), 0x011B},
        {"Alt-D", Key('D', 32, L'd', Alt), 0x2000},
        {"Alt-E", Key('E', 18, L'e', Alt), 0x1200},
        {"Alt-Shift-E", Key('E', 18, L'E', Alt | Shift), 0x1200},
        {"Alt-1", Key('1', 2, L'1', Alt), 0x7800},
        {"Alt-0", Key('0', 11, L'0', Alt), 0x8100},
        {"a", Key('A', 30, L'a'), 0x1E61},
        {"Shift-a", Key('A', 30, L'A', Shift), 0x1E41},
        {"digit", Key('7', 8, L'7'), 0x0837},
        {"Ctrl-C is a key", Key('C', 46, 3, Ctrl), 0x2E03},
        {"Ctrl-A", Key('A', 30, 1, Ctrl), 0x1E01},
        {"AltGr character", Key('Q', 16, L'@', AltGr), 0x1040},
        {"e acute", Key(0xDE, 40, L'\u00e9'), 0x0082},
        {"a umlaut", Key(0xDE, 40, L'\u00e4'), 0x0084},
        {"pound sign", Key('3', 4, L'\u00a3', Shift), 0x009C},
        {"sharp s", Key(0xDB, 12, L'\u00df'), 0x00E1},
    };
    for (const Key_Case &key_case : cases) {
        SCOPED_TRACE(key_case.Name);
        // Whole vectors are compared, so a missing or an additional keystroke fails as well as a
        // wrong one.
        EXPECT_EQ(Keystrokes({key_case.Record}), std::vector<uint16_t>{key_case.Keystroke});
    }
}

// Alt and the number pad type a character, given as Alt goes up; that record carries a letter
// held with Alt as well, which is no character: the Alt key was given as the letter went down.
TEST(WindowsKeys, TheRecordOfAltGoingUpTypesOnlyWhatTheNumberPadEntered) {
    const KEY_EVENT_RECORD alt_down = Key(VK_MENU, 56, 0, Alt);
    // The control state is 0 because Alt is no longer down in the record of its own release.
    auto alt_up = [](wchar_t character) { return Key(VK_MENU, 56, character, 0, false); };
    // One pad key pressed and released while Alt is held. The state is a parameter so that a case
    // can add ENHANCED_KEY, which marks the grey keys that share virtual key codes with the pad.
    auto pad = [](WORD virtual_key, WORD scan, DWORD state = Alt) {
        return std::vector<KEY_EVENT_RECORD>{Key(virtual_key, scan, 0, state),
                                             Key(virtual_key, scan, 0, state, false)};
    };
    struct Sequence_Case {
        const char *Name;
        // Groups are played one after another as a single sequence; the nesting only lets the
        // vectors from pad stand beside single records.
        std::vector<std::vector<KEY_EVENT_RECORD>> Records;
        std::vector<uint16_t> Keystrokes;
    };
    // Digits 0252 compose U+00FC, code 0x81 in code page 437, hence 0x0081. The last two cases
    // guard what is remembered about the pad: once its character is delivered, or when a pad digit
    // came without Alt, the release after Alt-E must not type an 'e' after 0x1200.
    const Sequence_Case cases[] = {
        {"Alt-E, Alt let go first",
         {{alt_down, Key('E', 18, L'e', Alt), alt_up(L'e'), Key('E', 18, L'e', 0, false)}},
         {0x1200}},
        {"Alt-D, Alt let go first",
         {{alt_down, Key('D', 32, L'd', Alt), alt_up(L'd'), Key('D', 32, L'd', 0, false)}},
         {0x2000}},
        {"Alt-E, the letter let go first",
         {{alt_down, Key('E', 18, L'e', Alt), Key('E', 18, L'e', Alt, false), alt_up(0)}},
         {0x1200}},
        {"Alt and 0252 on the number pad",
         {{alt_down},
          pad(VK_NUMPAD0, 82),
          pad(VK_NUMPAD2, 80),
          pad(VK_NUMPAD5, 76),
          pad(VK_NUMPAD2, 80),
          {alt_up(L'\u00fc')}},
         {0x0081}},
        {"Alt and 177 with Num Lock off",
         {{alt_down}, pad(VK_END, 79), pad(VK_CLEAR, 76), pad(VK_HOME, 71), {alt_up(L'\u2592')}},
         {0x00B1}},
        {"the grey End with Alt is no number-pad key",
         {{alt_down}, pad(VK_END, 79, Alt | ENHANCED_KEY), {alt_up(L'x')}},
         {}},
        {"Alt-E after a character from the number pad",
         {{alt_down},
          pad(VK_NUMPAD1, 79),
          pad(VK_NUMPAD3, 81),
          pad(VK_NUMPAD0, 82),
          {alt_up(L'\u00e9')},
          {alt_down, Key('E', 18, L'e', Alt), alt_up(L'e')}},
         {0x0082, 0x1200}},
        {"a number-pad digit without Alt, then Alt-E",
         {{Key(VK_NUMPAD5, 76, L'5'), alt_down, Key('E', 18, L'e', Alt), alt_up(L'e')}},
         {0x4C35, 0x1200}},
    };
    for (const Sequence_Case &sequence : cases) {
        SCOPED_TRACE(sequence.Name);
        // One state serves all groups of a case; with a new one for each group, the digits would
        // be forgotten before Alt goes up.
        Win_Key_State state{};
        std::vector<Shared_Input> out;
        for (const std::vector<KEY_EVENT_RECORD> &group : sequence.Records)
            for (const KEY_EVENT_RECORD &record : group) Win_Key_Record(record, state, out);
        std::vector<uint16_t> keystrokes;
        for (const Shared_Input &input : out) keystrokes.push_back(input.Keystroke);
        EXPECT_EQ(keystrokes, sequence.Keystrokes);
    }
}

TEST(WindowsKeys, KeysTheBiosReadDoesNotDeliverGiveNothing) {
    // Modifiers decide here: Ctrl-Left gives 0x7300 in the table of editor keys, yet Alt-Left and
    // Ctrl-Up give nothing. Alt-semicolon and Ctrl-Tab give nothing even though their records
    // carry a character.
    const KEY_EVENT_RECORD records[] = {
        Key(VK_F11, 87, 0),           Key(VK_F12, 88, 0),
        Key(VK_LEFT, 75, 0, Alt),     Key(VK_UP, 72, 0, Ctrl),
        Key(VK_SHIFT, 42, 0, Shift),  Key(VK_CONTROL, 29, 0, Ctrl),
        Key(VK_MENU, 56, 0, Alt),     Key(VK_CAPITAL, 58, 0),
        Key('A', 30, L'a', 0, false), // a key going up
        Key(VK_TAB, 15, L'\t', Ctrl), Key(VK_OEM_1, 39, L';', Alt),
    };
    for (const KEY_EVENT_RECORD &record : records) {
        SCOPED_TRACE(record.wVirtualKeyCode);
        EXPECT_TRUE(Translate({record}).empty());
    }
}

TEST(WindowsKeys, ACharacterWithoutACodePage437CodeIsTheKeystrokeTheFormBeepsAt) {
    // The euro sign, a CJK character and an emoji (two UTF-16 halves) give the same keystroke
    // as from the terminal's decoder; the key after each is taken as it is.
    const uint16_t a = 0x1E61;
    EXPECT_EQ(Keystrokes({Key(0, 0, L'\u20ac'), Key('A', 30, L'a')}),
              (std::vector<uint16_t>{PcNoGlyphKeystroke, a}));
    EXPECT_EQ(Keystrokes({Key(0, 0, L'\u4e2d'), Key('A', 30, L'a')}),
              (std::vector<uint16_t>{PcNoGlyphKeystroke, a}));
    // The two halves must give one keystroke together, not one each, so the first has to be
    // remembered until the second arrives.
    EXPECT_EQ(Keystrokes({Key(0, 0, 0xD83D), Key(0, 0, 0xDE00), Key('A', 30, L'a')}),
              (std::vector<uint16_t>{PcNoGlyphKeystroke, a}));
    // A lone half of either kind is no character of code page 437 either.
    EXPECT_EQ(Keystrokes({Key(0, 0, 0xDE00), Key('B', 48, L'b')}),
              (std::vector<uint16_t>{PcNoGlyphKeystroke, 0x3062}));
    // A first half left without its partner must not swallow the key that follows, whether that
    // key has a character (scan 48 and 'b' make 0x3062) or, like F10 below, has none.
    EXPECT_EQ(Keystrokes({Key(0, 0, 0xD83D), Key('B', 48, L'b')}),
              (std::vector<uint16_t>{PcNoGlyphKeystroke, 0x3062}));
    EXPECT_EQ(Keystrokes({Key(0, 0, 0xD83D), Key(VK_F10, 68, 0)}),
              (std::vector<uint16_t>{PcNoGlyphKeystroke, 0x4400}));
}

TEST(WindowsKeys, CtrlBackslashAndCtrlBreakAreTheBreak) {
    // Ctrl-backslash arrives as character 0x1C and Ctrl-Break as VK_CANCEL. Ctrl-C is not among
    // them: it stays the ordinary keystroke 0x2E03.
    for (const KEY_EVENT_RECORD &record :
         {Key(VK_OEM_5, 43, 0x1C, Ctrl), Key(VK_CANCEL, 70, 0, Ctrl)}) {
        std::vector<Shared_Input> out = Translate({record});
        // This has to be fatal, since the next line reads the first element.
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].Kind, InputBreak);
    }
}

TEST(WindowsKeys, TheRepeatCountGivesThatManyKeystrokes) {
    // A single console record can stand for several presses through its repeat count. Both a key
    // without a character and a typed letter are tried.
    EXPECT_EQ(Keystrokes({Key(VK_RIGHT, 77, 0, 0, true, 3)}),
              (std::vector<uint16_t>{0x4D00, 0x4D00, 0x4D00}));
    EXPECT_EQ(Keystrokes({Key('X', 45, L'x', 0, true, 2)}),
              (std::vector<uint16_t>{0x2D78, 0x2D78}));
}

} // namespace
