// tests/linux/key_decoder_test.cpp: terminal bytes to BIOS keystrokes, without a terminal.
#include "platform/linux/host.h"
#include "tests/support/printable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr uint16_t Break = 0xFFFF; // stands for Ctrl-\ in the expected lists
constexpr uint16_t MouseMark = 0xFFFE;

std::vector<uint16_t> Keys_Of(const std::vector<Shared_Input> &inputs) {
    std::vector<uint16_t> keys;
    for (const Shared_Input &input : inputs) {
        if (input.Kind == InputKeystroke) keys.push_back(input.Keystroke);
        if (input.Kind == InputBreak) keys.push_back(Break);
        if (input.Kind == InputMouse) keys.push_back(MouseMark);
    }
    return keys;
}

// Decodes bytes that arrive together, then lets the Esc delay pass.
std::vector<Shared_Input> Decode_Inputs(const std::string &bytes, bool utf8 = true,
                                        Eight_Bit_Set eight_bit = EightBitNone) {
    Key_Decoder decoder;
    Key_Decoder_Reset(decoder, utf8);
    decoder.Eight_Bit = eight_bit;
    std::vector<Shared_Input> out;
    Key_Decode(decoder, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), 0, out);
    Key_Decode(decoder, nullptr, 0, SequenceWaitMs, out);
    return out;
}

std::vector<uint16_t> Decode_All(const std::string &bytes, bool utf8 = true,
                                 Eight_Bit_Set eight_bit = EightBitNone) {
    return Keys_Of(Decode_Inputs(bytes, utf8, eight_bit));
}

// The same bytes one at a time, 1 ms apart: a sequence split by the kernel reads the same.
std::vector<uint16_t> Decode_Bytewise(const std::string &bytes, bool utf8 = true,
                                      Eight_Bit_Set eight_bit = EightBitNone) {
    Key_Decoder decoder;
    Key_Decoder_Reset(decoder, utf8);
    decoder.Eight_Bit = eight_bit;
    std::vector<Shared_Input> out;
    for (char byte : bytes)
        Key_Decode(decoder, reinterpret_cast<const uint8_t *>(&byte), 1, 1, out);
    Key_Decode(decoder, nullptr, 0, SequenceWaitMs, out);
    return Keys_Of(out);
}

struct Decode_Case {
    const char *Bytes;
    size_t Length; // 0: up to the terminating NUL
    std::vector<uint16_t> Keys;
};

void Check_Cases(const std::vector<Decode_Case> &cases, bool utf8 = true,
                 Eight_Bit_Set eight_bit = EightBitNone) {
    for (const Decode_Case &c : cases) {
        std::string bytes = c.Length ? std::string(c.Bytes, c.Length) : std::string(c.Bytes);
        EXPECT_EQ(Decode_All(bytes, utf8, eight_bit), c.Keys) << "bytes: " << Printable(bytes);
        EXPECT_EQ(Decode_Bytewise(bytes, utf8, eight_bit), c.Keys)
            << "bytes one at a time: " << Printable(bytes);
    }
}

TEST(KeyDecoder, CursorKeysInEveryForm) {
    Check_Cases({
        {"\x1b[A", 0, {0x4800}},    {"\x1bOA", 0, {0x4800}}, // Up, CSI and SS3
        {"\x1b[B", 0, {0x5000}},    {"\x1bOB", 0, {0x5000}},  {"\x1b[C", 0, {0x4D00}},
        {"\x1bOC", 0, {0x4D00}},    {"\x1b[D", 0, {0x4B00}},  {"\x1bOD", 0, {0x4B00}},
        {"\x1b[H", 0, {0x4700}},    {"\x1bOH", 0, {0x4700}},  // Home: xterm
        {"\x1b[1~", 0, {0x4700}},   {"\x1b[7~", 0, {0x4700}}, // Home: tmux, Linux; rxvt
        {"\x1b[F", 0, {0x4F00}},    {"\x1bOF", 0, {0x4F00}},  // End: xterm
        {"\x1b[4~", 0, {0x4F00}},   {"\x1b[8~", 0, {0x4F00}}, // End: tmux, Linux; rxvt
        {"\x1b[5~", 0, {0x4900}},   {"\x1b[6~", 0, {0x5100}}, // PgUp, PgDn
        {"\x1b[2~", 0, {0x5200}},   {"\x1b[3~", 0, {0x5300}}, // Ins, Del
        {"\x1b[1;2A", 0, {0x4800}},                           // Shift-Up reads as Up
        {"\x1b[a", 0, {0x4800}},                              // rxvt Shift-Up
    });
}

TEST(KeyDecoder, FunctionKeysOfXtermVt220AndTheLinuxConsole) {
    Check_Cases({
        {"\x1bOP", 0, {0x3B00}},   {"\x1bOQ", 0, {0x3C00}},   {"\x1bOR", 0, {0x3D00}},
        {"\x1bOS", 0, {0x3E00}},   {"\x1b[15~", 0, {0x3F00}}, {"\x1b[17~", 0, {0x4000}},
        {"\x1b[18~", 0, {0x4100}}, {"\x1b[19~", 0, {0x4200}}, {"\x1b[20~", 0, {0x4300}},
        {"\x1b[21~", 0, {0x4400}},                            // F10, as tmux sends it
        {"\x1b[11~", 0, {0x3B00}}, {"\x1b[14~", 0, {0x3E00}}, // VT220 and rxvt F1, F4
        {"\x1b[[A", 0, {0x3B00}},  {"\x1b[[B", 0, {0x3C00}},  {"\x1b[[E", 0, {0x3F00}}, // Linux
        {"\x1b[23~", 0, {}},       {"\x1b[24~", 0, {}}, // F11, F12: not delivered
        {"\x1b[23;2~", 0, {}},     {"\x1b[24;5~", 0, {}},
    });
}

TEST(KeyDecoder, ModifiedFunctionAndCursorKeys) {
    Check_Cases({
        {"\x1b[1;2P", 0, {0x5400}},
        {"\x1b[1;2S", 0, {0x5700}}, // Shift-F1, Shift-F4
        {"\x1b[15;2~", 0, {0x5800}},
        {"\x1b[21;2~", 0, {0x5D00}}, // Shift-F5, Shift-F10
        {"\x1bO2P", 0, {0x5400}},    // old xterm Shift-F1
        {"\x1b[25~", 0, {0x5600}},
        {"\x1b[34~", 0, {0x5D00}}, // Linux, rxvt Shift-F3, -F10
        {"\x1b[1;5P", 0, {0x5E00}},
        {"\x1b[21;5~", 0, {0x6700}}, // Ctrl-F1, Ctrl-F10
        {"\x1b[11^", 0, {0x5E00}},   // rxvt Ctrl-F1
        {"\x1b[1;3P", 0, {0x6800}},
        {"\x1b[21;3~", 0, {0x7100}}, // Alt-F1, Alt-F10
        {"\x1b[1;7Q", 0, {0x6900}},  // Ctrl-Alt-F2 as Alt-F2
        {"\x1b[1;5D", 0, {0x7300}},
        {"\x1b[1;5C", 0, {0x7400}}, // Ctrl-Left, Ctrl-Right
        {"\x1b[1;5F", 0, {0x7500}},
        {"\x1b[4;5~", 0, {0x7500}}, // Ctrl-End
        {"\x1b[6;5~", 0, {0x7600}},
        {"\x1b[1;5H", 0, {0x7700}}, // Ctrl-PgDn, Ctrl-Home
        {"\x1b[5;5~", 0, {0x8400}}, // Ctrl-PgUp
        {"\x1bOd", 0, {0x7300}},
        {"\x1bOc", 0, {0x7400}},  // rxvt Ctrl-Left, -Right
        {"\x1b[7$", 0, {0x4700}}, // rxvt Shift-Home
        {"\x1b[Z", 0, {0x0F00}},  // Shift-Tab
        {"\x1b[1;5A", 0, {}},
        {"\x1b[1;3A", 0, {}},                    // Ctrl-Up, Alt-Up: none
        {"\x1b\x1b[A", 0, {PcNoGlyphKeystroke}}, // Alt-Up, Esc-prefixed
        {"\x1b[9;5u", 0, {0x0F09}},              // "CSI u" Ctrl-Tab as Tab
        {"\x1b[27;2;9~", 0, {0x0F00}},           // modifyOtherKeys Shift-Tab
    });
}

TEST(KeyDecoder, AltLettersDigitsMinusAndEquals) {
    Check_Cases({
        {"\x1bq", 0, {0x1000}},
        {"\x1bp", 0, {0x1900}},
        {"\x1b"
         "e",
         0,
         {0x1200}}, // Q-P row
        {"\x1b"
         "a",
         0,
         {0x1E00}},
        {"\x1bl", 0, {0x2600}},
        {"\x1b"
         "d",
         0,
         {0x2000}}, // A-L row
        {"\x1bz", 0, {0x2C00}},
        {"\x1bm", 0, {0x3200}}, // Z-M row
        {"\x1bQ", 0, {0x1000}}, // Alt-Shift-Q
        {"\x1b"
         "1",
         0,
         {0x7800}},
        {"\x1b"
         "8",
         0,
         {0x7F00}},
        {"\x1b"
         "9",
         0,
         {0x8000}},
        {"\x1b"
         "0",
         0,
         {0x8100}},
        {"\x1b-", 0, {0x8200}},
        {"\x1b=", 0, {0x8300}},
        {"\x1bO", 0, {0x1800}}, // Alt-O alone, after the delay
        {"\x1b,", 0, {}},
        {"\x1b\x7f", 0, {}},
        {"\x1b\r", 0, {}}, // Alt keys the PC lacks
    });
}

// A byte with the eighth bit set is never an Alt key (those come with Esc): typed letters
// used to open the erase question ("\xc5" as Alt-E) or empty a field ("\xc4" as Alt-D).
TEST(KeyDecoder, EightBitBytesAreLettersNeverCommands) {
    constexpr uint16_t NoGlyph = PcNoGlyphKeystroke;
    // Where the locale is C or POSIX: UTF-8 characters are characters, what else has the eighth
    // bit set is a character the form beeps at, and C1 controls stand for nothing.
    Check_Cases({{"\xc5\x9fy", 0, {NoGlyph, 'y'}}, // ş, then "y" for the erase question
                 {"\xc4\xb1", 0, {NoGlyph}},       // ı
                 {"\xc3\xa4", 0, {0x84}},          // ä
                 {"\xe1", 0, {NoGlyph}},
                 {"\xe1x", 0, {NoGlyph, 'x'}},
                 {"\xb1", 0, {NoGlyph}},
                 {"\xad", 0, {NoGlyph}},
                 {"\x85x", 0, {'x'}}},
                false);
    // In a Latin-1 locale a byte that starts no UTF-8 character is its letter in code page 437.
    Check_Cases({{"\xe4", 0, {0x84}},           // ä
                 {"\xe9x", 0, {0x82, 'x'}},     // é
                 {"\xa3\xc4", 0, {0x9C, 0x8E}}, // £, Ä
                 {"\xe9\xa9", 0, {0x82, NoGlyph}},
                 {"\xa4", 0, {NoGlyph}}, // ¤: not in code page 437
                 {"\xc3\xa4", 0, {0x84}},
                 {"\x9b"
                  "A",
                  0,
                  {0x4800}}},
                false, EightBitLatin1);
    // ISO 8859-15 has the euro sign where ISO 8859-1 has ¤.
    Check_Cases({{"\xa4", 0, {NoGlyph}}, {"\xe4\xbd", 0, {0x84, NoGlyph}}}, false, EightBitLatin9);
    // In a UTF-8 locale a byte that cannot start a character, and a lead byte that no
    // continuation follows, are characters the form beeps at.
    Check_Cases({{"\xb1", 0, {NoGlyph}}, {"\xe1x", 0, {NoGlyph, 'x'}}, {"\xe1", 0, {NoGlyph}}});
}

TEST(KeyDecoder, LatinLocalesByName) {
    static const struct {
        const char *Name;
        Eight_Bit_Set Set;
    } Cases[] = {{"en_US.ISO-8859-1", EightBitLatin1},
                 {"fr_FR.iso88591", EightBitLatin1},
                 {"de_DE.ISO8859-1@euro", EightBitLatin1},
                 {"de_DE@euro", EightBitLatin9},
                 {"fr_FR.ISO-8859-15@euro", EightBitLatin9},
                 {"en_GB.latin9", EightBitLatin9},
                 {"C", EightBitNone},
                 {"POSIX", EightBitNone},
                 {"C.UTF-8", EightBitNone},
                 {"ru_RU.KOI8-R", EightBitNone},
                 {"pl_PL.ISO-8859-2", EightBitNone}};
    for (const auto &c : Cases) EXPECT_EQ(Locale_Eight_Bit_Set(c.Name), c.Set) << c.Name;
}

// The editing keys outside keypad-transmit mode, as st and others send them there; their
// final letters keep their meaning with other parameters.
TEST(KeyDecoder, EditingKeysInTheNormalMode) {
    Check_Cases({
        {"\x1b[P", 0, {0x5300}},  // Delete
        {"\x1b[4h", 0, {0x5200}}, // Insert
        {"\x1b[4l", 0, {0x5200}}, // Shift-Insert
        {"\x1b[L", 0, {0x5200}},  // Ctrl-Insert; the SCO console's Insert
        {"\x1b[2K", 0, {0x5300}}, // Shift-Delete
        {"\x1b[K", 0, {0x4F00}},  // Shift-End
        {"\x1b[J", 0, {0x7500}},  // Ctrl-End
        {"\x1b[2J", 0, {0x4700}}, // Shift-Home
        {"\x1b[4~", 0, {0x4F00}}, // End (Select) of the VT220
        {"\x1b[2~\x1b[3~", 0, {0x5200, 0x5300}},
        {"\x1b[1;2P", 0, {0x5400}}, // Shift-F1
        {"\x1b[?4h\x1b[3h\x1b[4;1h", 0, {}},
        {"a\x1b[Pb", 0, {'a', 0x5300, 'b'}},
    });
}

TEST(KeyDecoder, ControlKeys) {
    Check_Cases({
        {"\x7f", 0, {0x0E08}},
        {"\b", 0, {0x0E08}}, // Backspace: DEL or ^H
        {"\r", 0, {0x1C0D}},
        {"\n", 0, {0x1C0D}}, // Enter: CR or LF
        {"\t", 0, {0x0F09}},
        {"\x03", 0, {0x2E03}}, // Tab, Ctrl-C as a key
        {"\0", 1, {0x0300}},   // Ctrl-Space: 0, then scan code 3
        {"\x01", 0, {0x0001}},
        {"\x1a", 0, {0x001A}}, // Ctrl-A, Ctrl-Z
        {"\x1c", 0, {Break}},  // Ctrl-\ acts as Ctrl-Break
        {"a\x1b[Ab", 0, {'a', 0x4800, 'b'}},
    });
}

TEST(KeyDecoder, Utf8OfCodePage437Characters) {
    // Characters come with scan code 0, as typed with Alt on the keypad; one that code page
    // 437 lacks comes as the keystroke that the form beeps at.
    Check_Cases({
        {"\xc3\xa9", 0, {0x82}},     // é
        {"\xe2\x96\x92", 0, {0xB1}}, // ▒
        {"\xc3\xa9t\xc3\xa9", 0, {0x82, 't', 0x82}},
        {"J\xc3\xbcrgen", 0, {'J', 0x81, 'r', 'g', 'e', 'n'}}, // ü: 129, the mouse's down
        {"\xc3\xa4\xc3\x84", 0, {0x84, 0x8E}},                 // ä, Ä
        {"\xe2\x82\xac", 0, {PcNoGlyphKeystroke}},             // € is not in code page 437
        {"\xf0\x9f\x98\x80", 0, {PcNoGlyphKeystroke}},         // nor is an emoji
        {"\xc3\xa9\xe2\x82\xac!", 0, {0x82, PcNoGlyphKeystroke, '!'}},
        {"\xe0\x81\x81", 0, {PcNoGlyphKeystroke}}, // an overlong "A" is no "A"
        {"\xed\xa0\x80", 0, {PcNoGlyphKeystroke}}, // a surrogate half
        {"\xc2\x9d", 0, {}}, // a C1 control (OSC) is a control, never a character
    });
}

TEST(KeyDecoder, ControlStringsAreSkippedWhole) {
    Check_Cases({
        {"\x1b]0;title\x07x", 0, {'x'}},   // OSC ended by BEL
        {"\x1b]0;title\x1b\\x", 0, {'x'}}, // and by ST
        {"a\x1b]11;rgb:0000/0000/0000\x1b\\b", 0, {'a', 'b'}},
        {"\x1b]2;\xc3\x9c\x07x", 0, {'x'}},     // UTF-8 in the title: its 9Ch is no ST here
        {"\x1bP1$r0m\x1b\\x", 0, {'x'}},        // DCS: a status report
        {"\x1bP>|xterm(388)\x1b\\x", 0, {'x'}}, // DCS: the terminal's name
        {"\x1b_Gi=1;OK\x1b\\x", 0, {'x'}},      // APC: a graphics answer
        {"\x1b^note\x1b\\x", 0, {'x'}},         // PM
        {"\x1bXsos\x1b\\x", 0, {'x'}},          // SOS
        {"\x1b]0;t\x1b[A", 0, {0x4800}},        // an Esc ends it and starts the next key
        {"\x1b]0;t\x18x", 0, {'x'}},            // CAN cancels it
        {"\x1b]0;t\x1a\x1b[B", 0, {0x5000}},    // SUB too
        {"\x1b]0;never ended", 0, {}},
        {"\x1b]", 0, {}},
        {"\x1b]0;t\x1b", 0, {}}, // half an ST at the end: no Esc key
        {"\x1b\x1b]0;t\x07x", 0, {0x011B, 'x'}},
        // Alt-Shift-P and Alt-Shift-X share the introducers of DCS and SOS: alone or repeated
        // they are still those keys.
        {"\x1bP", 0, {0x1900}},
        {"\x1bX", 0, {0x2D00}},
        {"\x1bP\x1bP", 0, {0x1900, 0x1900}},
    });
}

TEST(KeyDecoder, EightBitControlStringsWhereTheInputIsNotUtf8) {
    Check_Cases(
        {
            {"\x9d"
             "0;title\x07x",
             0,
             {'x'}},
            {"\x90"
             "1$r0m\x9cx",
             0,
             {'x'}},
            {"\x9f"
             "G\x9c\xe1",
             0,
             {PcNoGlyphKeystroke}}, // and then a byte that is no character
            {"\x9e\x9c", 0, {}},    // an empty PM
            {"\x98"
             "a\x1b\\b",
             0,
             {'b'}},
            {"\x9b"
             "A",
             0,
             {0x4800}}, // 8-bit CSI: Up
            {"\x9b"
             "21~",
             0,
             {0x4400}},      // F10
            {"\x9b", 0, {}}, // cut off
        },
        false);
}

// Decodes arrivals with the time since the one before, then lets the Esc delay pass.
std::vector<uint16_t>
Decode_Arrivals(const std::vector<std::pair<std::string, uint32_t>> &arrivals) {
    Key_Decoder decoder;
    Key_Decoder_Reset(decoder, true);
    std::vector<Shared_Input> out;
    for (const auto &[bytes, elapsed] : arrivals)
        Key_Decode(decoder, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), elapsed,
                   out);
    Key_Decode(decoder, nullptr, 0, SequenceWaitMs, out);
    return Keys_Of(out);
}

TEST(KeyDecoder, AStringThatNeverEndsGivesTheKeysBack) {
    // Keys after a pause of the sequence wait are new input.
    EXPECT_EQ(Decode_Arrivals({{"\x1b]0;title", 0}, {"xy", SequenceWaitMs}}),
              (std::vector<uint16_t>{'x', 'y'}));
    // Before the pause they are still the string's; split by the kernel or a distant link, it
    // ends as a whole.
    EXPECT_EQ(Decode_Arrivals({{"\x1b]0;ti", 0}, {"tle", SequenceWaitMs - 1}, {"\x07x", 1}}),
              std::vector<uint16_t>{'x'});
    // ST split between two reads.
    EXPECT_EQ(Decode_Arrivals({{"\x1b]0;t\x1b", 0}, {"\\x", 1}}), std::vector<uint16_t>{'x'});
    EXPECT_EQ(Decode_Arrivals({{"\x1b]0;t\x1b", 0}, {"\\x", SequenceWaitMs - 1}}),
              std::vector<uint16_t>{'x'});
    // Half an ST and then the pause: the Esc went with the string, the key after it is a key.
    EXPECT_EQ(Decode_Arrivals({{"\x1b]0;t\x1b", 0}, {"x", SequenceWaitMs}}),
              std::vector<uint16_t>{'x'});
    // In one burst, a string longer than the bound ends there; what follows is input again.
    const size_t longer = MaxControlStringBytes + 100;
    std::vector<uint16_t> keys = Decode_Arrivals({{"\x1b]0;" + std::string(longer - 2, 'a'), 0}});
    EXPECT_EQ(keys, std::vector<uint16_t>(longer - MaxControlStringBytes, 'a'));
    // A string of the bound's length less one ends at its terminator as any other.
    EXPECT_EQ(
        Decode_Arrivals({{"\x1b]" + std::string(MaxControlStringBytes - 1, 'a') + "\x07x", 0}}),
        std::vector<uint16_t>{'x'});
}

TEST(KeyDecoder, UnknownAndBrokenSequencesAreDroppedWhole) {
    Check_Cases({
        {"\x1b[99~", 0, {}},
        {"\x1b[?1;2c", 0, {}}, // a device attributes answer
        {"\x1b[I", 0, {}},
        {"\x1b[O", 0, {}}, // focus in and out
        {"\x1b[1;2;3;4;5;6X", 0, {}},
        {"\x1b[12\x1b[A", 0, {0x4800}}, // broken by the next Esc
        {"\x1b[1;5\x03", 0, {0x2E03}},  // broken by a control byte
        {"\x1b[[\x1b[B", 0, {0x5000}},
        {"\x1b[", 0, {}}, // cut off: dropped after the delay
        {"\x1b[1;", 0, {}},
        {"\x1b[11111111111111111111111111111111111111111111111111111111111111111111~x", 0, {'x'}},
        {"\x1bO\x1b[A", 0, {0x1800, 0x4800}}, // Alt-O, then Up
        {"\x1b[31;1;2;3;4;5;6;7;8;9;10;11;12m", 0, {}},
    });
}

TEST(KeyDecoder, LoneEscInVirtualTime) {
    Key_Decoder decoder;
    Key_Decoder_Reset(decoder, true);
    std::vector<Shared_Input> out;
    const uint8_t esc = 0x1B;
    Key_Decode(decoder, &esc, 1, 0, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(Key_Decoder_Timeout_Ms(decoder), static_cast<int>(EscDelayMs));
    Key_Decode(decoder, nullptr, 0, EscDelayMs - 1, out);
    EXPECT_TRUE(out.empty()) << "Esc must wait for the rest of a sequence";
    EXPECT_EQ(Key_Decoder_Timeout_Ms(decoder), 1);
    Key_Decode(decoder, nullptr, 0, 1, out);
    EXPECT_EQ(Keys_Of(out), std::vector<uint16_t>{0x011B});
    EXPECT_EQ(Key_Decoder_Timeout_Ms(decoder), -1);
}

TEST(KeyDecoder, EscFollowedInTimeIsASequenceAndLateIsTwoKeys) {
    Key_Decoder decoder;
    Key_Decoder_Reset(decoder, true);
    std::vector<Shared_Input> out;
    Key_Decode(decoder, reinterpret_cast<const uint8_t *>("\x1b"), 1, 0, out);
    Key_Decode(decoder, reinterpret_cast<const uint8_t *>("[A"), 2, EscDelayMs - 10, out);
    EXPECT_EQ(Keys_Of(out), std::vector<uint16_t>{0x4800});
    out.clear();
    Key_Decode(decoder, reinterpret_cast<const uint8_t *>("\x1b"), 1, 100, out);
    Key_Decode(decoder, reinterpret_cast<const uint8_t *>("a"), 1, EscDelayMs + 5, out);
    EXPECT_EQ(Keys_Of(out), (std::vector<uint16_t>{0x011B, 'a'}));
}

TEST(KeyDecoder, TwoQuickEscapesAreTwoEscKeys) {
    EXPECT_EQ(Decode_All("\x1b\x1b"), (std::vector<uint16_t>{0x011B, 0x011B}));
}

TEST(KeyDecoder, SequencesOfTheTerminalsDescriptionComeFirst) {
    Key_Decoder decoder;
    Key_Decoder_Reset(decoder, true);
    Key_Decoder_Add_Key(decoder, "\x1b\t", 0x0F00); // the Linux console's Shift-Tab
    Key_Decoder_Add_Key(decoder, "\x1b[23~", 0);    // F11: known, not delivered
    std::vector<Shared_Input> out;
    const std::string bytes = "\x1b\t\x1b[23~x";
    Key_Decode(decoder, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), 0, out);
    EXPECT_EQ(Keys_Of(out), (std::vector<uint16_t>{0x0F00, 'x'}));
}

TEST(KeyDecoder, MouseReportsSgrAndX10) {
    struct Mouse_Case {
        const char *Bytes;
        Mouse_Report Report;
    };
    const Mouse_Case cases[] = {
        {"\x1b[<0;10;5M", {0, 9, 4, false}},      // left pressed at column 10, row 5
        {"\x1b[<0;10;5m", {0, 9, 4, true}},       // and released
        {"\x1b[<2;1;1M", {2, 0, 0, false}},       // right pressed in the corner
        {"\x1b[<35;80;25M", {35, 79, 24, false}}, // motion, no button
        {"\x1b[<64;3;3M", {64, 2, 2, false}},     // wheel
        {"\x1b[M !!", {0, 0, 0, false}},          // X10: left pressed in the corner
        {"\x1b[M#*%", {3, 9, 4, true}},           // X10: released at column 10, row 5
        {"\x1b[MC*%", {35, 9, 4, false}},         // X10: motion
    };
    for (const Mouse_Case &c : cases) {
        std::vector<Shared_Input> out = Decode_Inputs(c.Bytes);
        ASSERT_EQ(out.size(), 1u) << "bytes: " << Printable(c.Bytes);
        EXPECT_EQ(out[0].Kind, InputMouse) << "bytes: " << Printable(c.Bytes);
        EXPECT_EQ(out[0].Mouse.Button_Code, c.Report.Button_Code)
            << "bytes: " << Printable(c.Bytes);
        EXPECT_EQ(out[0].Mouse.Column, c.Report.Column) << "bytes: " << Printable(c.Bytes);
        EXPECT_EQ(out[0].Mouse.Row, c.Report.Row) << "bytes: " << Printable(c.Bytes);
        EXPECT_EQ(out[0].Mouse.Release, c.Report.Release) << "bytes: " << Printable(c.Bytes);
    }
    // Reports between keys leak no characters.
    EXPECT_EQ(Decode_All("a\x1b[<0;10;5M\x1b[M !!b"),
              (std::vector<uint16_t>{'a', MouseMark, MouseMark, 'b'}));
}

// The answers to the renderer's probes (CSI 6 n) come as cursor-position reports, also late,
// between typed keys: they are reports, never keys. Row 1's form is F3 with modifiers.
TEST(KeyDecoder, CursorPositionReportsAreNotKeys) {
    struct Report_Case {
        const char *Bytes;
        std::vector<uint16_t> Keys; // CursorMark: a report
        Cursor_Report Report;
    };
    constexpr uint16_t CursorMark = 0xFFFD;
    const Report_Case cases[] = {
        {"\x1b[2;3R", {CursorMark}, {2, 3}},
        {"\x1b[3;2R", {CursorMark}, {3, 2}},
        {"a\x1b[2;2Rb\x1b[3;3R\r", {'a', CursorMark, 'b', CursorMark, 0x1C0D}, {3, 3}},
        {"\x1b[25;80R", {CursorMark}, {25, 80}},
        {"\x1b[1;2R", {0x5600}, {}}, // Shift-F3
        {"\x1b[1;5R", {0x6000}, {}}, // Ctrl-F3
    };
    for (const Report_Case &c : cases) {
        for (bool bytewise : {false, true}) {
            Key_Decoder decoder;
            Key_Decoder_Reset(decoder, true);
            std::vector<Shared_Input> out;
            std::string bytes = c.Bytes;
            for (size_t at = 0; at < bytes.size(); at += bytewise ? 1 : bytes.size())
                Key_Decode(decoder, reinterpret_cast<const uint8_t *>(bytes.data() + at),
                           bytewise ? 1 : bytes.size(), 1, out);
            Key_Decode(decoder, nullptr, 0, SequenceWaitMs, out);
            std::vector<uint16_t> keys;
            Cursor_Report last{};
            for (const Shared_Input &input : out) {
                if (input.Kind == InputKeystroke) keys.push_back(input.Keystroke);
                if (input.Kind == InputCursorReport) {
                    keys.push_back(CursorMark);
                    last = input.Report;
                }
            }
            EXPECT_EQ(keys, c.Keys) << Printable(c.Bytes) << (bytewise ? " one at a time" : "");
            EXPECT_EQ(last.Row, c.Report.Row) << Printable(c.Bytes);
            EXPECT_EQ(last.Column, c.Report.Column) << Printable(c.Bytes);
        }
    }
}

// What a decoder makes of arrivals (bytes and the milliseconds since the arrival before),
// with a pause of the sequence wait after the last: keys, Ctrl-\, mouse and cursor reports.
constexpr uint16_t CursorMark = 0xFFFD;
using Arrivals = std::vector<std::pair<std::string, uint32_t>>;
std::vector<uint16_t> Marks_Of(Key_Decoder &decoder, const Arrivals &arrivals) {
    std::vector<Shared_Input> out;
    for (const auto &[bytes, elapsed] : arrivals)
        Key_Decode(decoder, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), elapsed,
                   out);
    Key_Decode(decoder, nullptr, 0, SequenceWaitMs, out);
    std::vector<uint16_t> marks = Keys_Of(out);
    marks.clear();
    for (const Shared_Input &input : out) {
        if (input.Kind == InputKeystroke) marks.push_back(input.Keystroke);
        if (input.Kind == InputBreak) marks.push_back(Break);
        if (input.Kind == InputMouse) marks.push_back(MouseMark);
        if (input.Kind == InputCursorReport) marks.push_back(CursorMark);
    }
    return marks;
}

std::string Shown(const Arrivals &arrivals) {
    std::string shown;
    for (const auto &[bytes, elapsed] : arrivals)
        shown += "+" + std::to_string(elapsed) + "ms \"" + Printable(bytes) + "\" ";
    return shown;
}

struct Arrival_Case {
    Arrivals Bytes;
    std::vector<uint16_t> Marks;
};

void Check_Arrivals(const std::vector<Arrival_Case> &cases, bool esc_held_back = false) {
    for (const Arrival_Case &c : cases) {
        Key_Decoder decoder;
        Key_Decoder_Reset(decoder, true);
        decoder.Esc_Held_Back = esc_held_back;
        EXPECT_EQ(Marks_Of(decoder, c.Bytes), c.Marks)
            << Shown(c.Bytes) << (esc_held_back ? " (Esc held back)" : "");
    }
}

constexpr uint16_t EscKey = 0x011B;

// An Esc typed just before a report comes (a probe's answer over a link, the mouse moving) is
// the Esc key, whether the report comes in the same read or within the Esc delay.
TEST(KeyDecoder, AnEscBeforeAReportIsAKeyOfItsOwn) {
    Check_Arrivals({
        {{{"\x1b", 0}, {"\x1b[2;3R", 20}}, {EscKey, CursorMark}},
        {{{"\x1b\x1b[2;3R\x1b[3;3R", 0}}, {EscKey, CursorMark, CursorMark}},
        {{{"\x1b\x1b[<35;10;5M", 0}}, {EscKey, MouseMark}},
        {{{"\x1b", 0}, {"\x1b[M#*%", 30}}, {EscKey, MouseMark}},
        {{{"\x1b\x1b[?1;2c", 0}}, {EscKey}},              // a device attributes answer
        {{{"\x1b\x1b[I", 0}}, {EscKey}},                  // a focus report
        {{{"\x1b\x1bP1$r2 q\x1b\\x", 0}}, {EscKey, 'x'}}, // a setting's answer
        {{{"\x1b\x1b]11;rgb:0/0/0\x07", 0}}, {EscKey}},
        {{{"\x1b\x1b[2;", 0}, {"3R", 100}}, {EscKey, CursorMark}}, // and the report split
        {{{"\x1b\x1b[", 0}}, {EscKey}},                            // a sequence cut off
    });
}

// Esc and a key's sequence in one read are Alt with that key, or, where the terminal holds a
// lone Esc back until the next key (GNU screen), Esc and then the key. A key that the PC has
// no Alt form of (rxvt-unicode's Alt-Down) is the keystroke the form beeps at, never nothing.
TEST(KeyDecoder, EscAndAKeyInOneReadLoseNeither) {
    constexpr uint16_t Beep = PcNoGlyphKeystroke;
    Check_Arrivals({
        {{{"\x1b\x1b[B", 0}}, {Beep}},
        {{{"\x1b\x1b[11~", 0}}, {0x6800}}, // rxvt-unicode's Alt-F1
        {{{"\x1b\x1bOP", 0}}, {0x6800}},
        {{{"\x1b\x1b[21;2~", 0}}, {0x7100}}, // Alt with Shift-F10
        {{{"\x1b\x1b[23~", 0}}, {}},         // Alt-F11: F11 is never delivered
        {{{"\x1b", 0}, {"\x1b[B", 20}}, {Beep}},
        {{{"\x1b\x1b", 0}}, {EscKey, EscKey}},
        {{{"\x1b"
           "d",
           0}},
         {0x2000}},
        {{{"\x1b", 0}, {"\x1b[B", EscDelayMs}}, {EscKey, 0x5000}},
    });
    Check_Arrivals(
        {
            {{{"\x1b\x1b[B", 0}}, {EscKey, 0x5000}},
            {{{"\x1b\x1b[11~", 0}}, {EscKey, 0x3B00}},
            {{{"\x1b\x1bOP", 0}}, {EscKey, 0x3B00}},
            {{{"\x1b\x1b[23~", 0}}, {EscKey}},
            {{{"\x1b\x1b[2;3R", 0}}, {EscKey, CursorMark}},
            {{{"\x1b"
               "d",
               0}},
             {0x2000}}, // Alt-D is still Alt-D
        },
        true);
}

// A report cut in two by a distant link waits for its rest (up to the sequence wait) and is
// never typed; a lone Esc still waits the Esc delay only, and after the sequence wait what
// comes is typed again.
TEST(KeyDecoder, AReportSplitOverReadsComesWhole) {
    Check_Arrivals({
        {{{"\x1b[2;", 0}, {"3R", 100}}, {CursorMark}},
        {{{"\x1b[", 0}, {"2;3R", 300}}, {CursorMark}},
        {{{"\x1b[2", 0}, {";", 200}, {"3R", 200}}, {CursorMark}},
        {{{"\x1b[<0;10;", 0}, {"5M", 200}}, {MouseMark}},
        {{{"\x1b[M", 0}, {" !!", 150}}, {MouseMark}},
        {{{"\xc2\x9b"
           "2;",
           0},
          {"3R", 100}},
         {CursorMark}},
        {{{"\x1bP1$r", 0}, {"2 q\x1b\\", 100}}, {}},
        {{{"a\x1b[2;", 0}, {"3Rb", 100}}, {'a', CursorMark, 'b'}},
        {{{"\x1b[2;", 0}, {"3R", SequenceWaitMs}}, {'3', 'R'}},
        {{{"\x1b", 0}, {"x", EscDelayMs}}, {EscKey, 'x'}},
        {{{"\x1bO", 0}, {"x", EscDelayMs}}, {0x1800, 'x'}}, // Alt-O
    });
}

// A control sequence is read up to its final byte, as terminals read it, also with its
// intermediate bytes in the wrong place; one that is no key is dropped whole.
TEST(KeyDecoder, BrokenSequencesAreConsumedToTheirFinalByte) {
    Check_Cases({
        {"\x1b[-1;3Rx", 0, {'x'}},
        {"\x1b[ 2;3Rx", 0, {'x'}},
        {"\x1b[!2;3Rx", 0, {'x'}},
        {"\x1b[$1;3Rx", 0, {'x'}},
        {"\x1b[2 qx", 0, {'x'}},
        {"\x1b[1;2\"px", 0, {'x'}},
        {"\x1b[?1;2$yx", 0, {'x'}},     // a mode's answer
        {"\x1b[7$x", 0, {0x4700, 'x'}}, // rxvt's Shift-Home still
    });
}

// U+0080 to U+009F typed as UTF-8 are the C1 controls, never characters.
TEST(KeyDecoder, Utf8C1ControlsAreControls) {
    Check_Cases({
        {"\xc2\x9b"
         "A",
         0,
         {0x4800}}, // CSI: Up
        {"\xc2\x9b"
         "2;3Rx",
         0,
         {'x'}},
        {"\xc2\x9d"
         "0;title\xc2\x9cx",
         0,
         {'x'}}, // OSC ended by ST
        {"\xc2\x90"
         "1$r2 q\xc2\x9cx",
         0,
         {'x'}},
        {"\xc2\x85x", 0, {'x'}},
        {"\xc2\x80", 0, {}},
        {"\xc3\x9c", 0, {0x9A}}, // Ü: its second byte is no ST
        {"\x1b]0;\xc3\x9c\x07x", 0, {'x'}},
    });
}

// The answer to the request of the cursor's style (DECRQSS for DECSCUSR), wherever it comes.
TEST(KeyDecoder, TheCursorStyleAnswer) {
    const struct {
        const char *Bytes;
        bool Utf8;
        unsigned Answers;
        int Style;
    } cases[] = {
        {"\x1bP1$r2 q\x1b\\", true, 1, 2},
        {"\x1bP1$r4 q\x1b\\", true, 1, 4},
        {"\x1bP0$r6 q\x1b\\", true, 1, 6}, // xterm before patch 376 swapped 0 and 1
        {"\x1bP1$r q\x1b\\", true, 1, 0},
        {"\x1bP0$r\x1b\\", true, 1, -1}, // not understood
        {"\x1bP1$r2 qq\x1b\\", true, 1, -1},
        {"\x1bP1$r1;2 q\x1b\\", true, 1, -1},
        {"\x1bP1$r0m\x1b\\", true, 1, -1}, // another setting's answer
        {"\x1bP>|xterm(388)\x1b\\", true, 0, -1},
        {"\x1b]1$r2 q\x1b\\", true, 0, -1}, // an OSC is no answer
        {"\x90"
         "1$r3 q\x9c",
         false, 1, 3},
        {"\xc2\x90"
         "1$r5 q\xc2\x9c",
         true, 1, 5},
        {"x\x1bP1$r2 q\x1b\\y\x1b[2;3R", true, 1, 2},
    };
    for (const auto &c : cases) {
        for (bool bytewise : {false, true}) {
            Key_Decoder decoder;
            Key_Decoder_Reset(decoder, c.Utf8);
            std::vector<Shared_Input> out;
            std::string bytes = c.Bytes;
            for (size_t at = 0; at < bytes.size(); at += bytewise ? 1 : bytes.size())
                Key_Decode(decoder, reinterpret_cast<const uint8_t *>(bytes.data() + at),
                           bytewise ? 1 : bytes.size(), 1, out);
            Key_Decode(decoder, nullptr, 0, SequenceWaitMs, out);
            EXPECT_EQ(decoder.Status_Answers, c.Answers) << Printable(bytes);
            EXPECT_EQ(decoder.Cursor_Style_Answer, c.Style) << Printable(bytes);
            for (const Shared_Input &input : out)
                EXPECT_TRUE(input.Kind != InputKeystroke || input.Keystroke == 'x' ||
                            input.Keystroke == 'y')
                    << Printable(bytes) << " typed " << input.Keystroke;
        }
    }
}

} // namespace

namespace {

TEST(KeyDecoder, EveryCodePage437GlyphTypedAsUtf8ArrivesAsItsCode) {
    for (int code = 128; code < 256; ++code) {
        std::string glyph = Pc_Glyph_Utf8(static_cast<uint8_t>(code));
        EXPECT_EQ(Decode_All(glyph), std::vector<uint16_t>{static_cast<uint16_t>(code)})
            << "code " << code << " bytes " << Printable(glyph);
    }
}

} // namespace
