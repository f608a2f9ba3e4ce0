// The terminal input decoder on arbitrary bytes with arbitrary timing: never a crash; every
// keystroke it yields is one that the keyboard read can deliver to the key reader (a character
// 1-255, or 0 with a scan code the key reader maps, or NUL's 0 and scan code 3); and an
// unfinished sequence never holds on to the bytes after it once the Esc delay has passed.
//
// Input: one byte of set-up (bit 0: UTF-8 input; bits 1-2: the terminal's own key sequences;
// bit 3: two more sequences taken from the input, as an odd terminal description may give;
// bits 4-5: the locale's 8-bit letters, none, ISO 8859-1 or ISO 8859-15),
// then chunks of one header byte (low 4 bits the chunk's length, high 4 bits the time since
// the previous chunk, from a table) followed by the chunk's bytes.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "keyboard/keyboard.h"
#include "platform/linux/host.h"

namespace {

constexpr uint8_t FlagUtf8 = 0x01;
constexpr uint8_t ProfileMask = 0x06;
constexpr uint8_t ProfileShift = 1;
constexpr uint8_t FlagOddKeys = 0x08;
constexpr uint8_t EightBitShift = 4;
constexpr uint8_t EightBitMask = 0x03;
constexpr size_t OddKeyCount = 2;
constexpr uint8_t ChunkLengthMask = 0x0F;
constexpr uint8_t ChunkTimeShift = 4;

// Gaps between chunks: bursts, gaps just under, at and over the Esc delay, and long pauses.
constexpr uint32_t Gaps[16] = {0, 0, 1, 2, 5, 10, 20, 30, 45, 49, 50, 51, 100, 999, 5000, 100000};

constexpr uint16_t EnterKeystroke = 0x1C0D; // scan code 28, character 13
constexpr size_t PlainMarkerLength = 2;     // "x" and Enter
constexpr uint8_t ScanNul = 3;              // Ctrl-2 and Ctrl-Space: 0, then 3
constexpr uint8_t FirstUndelivered = 133;   // F11, F12 and their shifted forms: 133-140
constexpr uint8_t LastUndelivered = 140;

uint16_t Scan_Key(uint8_t scan) {
    return static_cast<uint16_t>(scan << 8);
}

// Key sequences as terminal descriptions give them (xterm, the Linux console, rxvt).
struct Described_Key {
    const char *Bytes;
    uint16_t Keystroke;
};
const Described_Key XtermKeys[] = {
    {"\x1bOA", Scan_Key(ScanUp)},
    {"\x1bOB", Scan_Key(ScanDown)},
    {"\x1bOH", Scan_Key(ScanHome)},
    {"\x1bOF", Scan_Key(ScanEnd)},
    {"\x1b[2~", Scan_Key(ScanIns)},
    {"\x1b[3~", Scan_Key(ScanDel)},
    {"\x1b[Z", Scan_Key(ScanTab)},
    {"\x1bOP", Scan_Key(ScanF1)},
    {"\x1b[21~", Scan_Key(ScanF1 + 9)},
    {"\x1b[23~", 0},
    {"\x1b[24~", 0},
};
const Described_Key LinuxKeys[] = {
    {"\x1b[A", Scan_Key(ScanUp)},      {"\x1b[1~", Scan_Key(ScanHome)},
    {"\x1b[4~", Scan_Key(ScanEnd)},    {"\x1b[[A", Scan_Key(ScanF1)},
    {"\x1b[[E", Scan_Key(ScanF1 + 4)}, {"\x1b[6~", Scan_Key(ScanPgDn)},
};
const Described_Key RxvtKeys[] = {
    {"\x1b[7~", Scan_Key(ScanHome)},
    {"\x1b[8~", Scan_Key(ScanEnd)},
    {"\x1b[11~", Scan_Key(ScanF1)},
    {"\x1b[Z", Scan_Key(ScanTab)},
    {"\x1b[23~", 0},
};

void Check(bool condition) {
    if (!condition) std::abort();
}

// A keystroke that the keyboard read hands to the key reader, as a PC keyboard gives it.
bool Deliverable(uint16_t keystroke) {
    uint8_t character = static_cast<uint8_t>(keystroke & 0xFF);
    uint8_t scan = static_cast<uint8_t>(keystroke >> 8);
    if (character != 0) return true;
    if (scan == ScanNul) return true;
    if (scan >= FirstUndelivered && scan <= LastUndelivered) return false;
    return Map_Scan_Code(scan) != 0;
}

void Check_Outputs(const std::vector<Shared_Input> &out) {
    for (const Shared_Input &input : out) {
        if (input.Kind == InputKeystroke) Check(Deliverable(input.Keystroke));
    }
}

void Check_State(const Key_Decoder &decoder) {
    Check(decoder.Pending_Length <= MaxPendingBytes);
    int timeout = Key_Decoder_Timeout_Ms(decoder);
    Check(timeout >= -1 && timeout <= static_cast<int>(SequenceWaitMs));
    Check((timeout == -1) == (decoder.Pending_Length == 0));
}

// On a copy of the decoder: once the times it asks for have passed (the Esc delay, then the
// wait of a control sequence begun), nothing is pending; and keys typed when the sequence wait
// has passed since the last byte decode as themselves, whatever came before. An odd description may
// claim a prefix of the Up sequence, so then only plain keys follow.
void Check_Nothing_Swallowed(const Key_Decoder &decoder, bool odd_keys) {
    static const uint8_t Marker[] = {'x', '\r', 0x1b, '[', 'A'};
    static const uint16_t Expected[] = {'x', EnterKeystroke, Scan_Key(ScanUp)};
    const size_t marker_length = odd_keys ? PlainMarkerLength : sizeof Marker;
    Key_Decoder copy = decoder;
    std::vector<Shared_Input> out;
    for (int round = 0; round < 2; ++round) {
        int timeout = Key_Decoder_Timeout_Ms(copy);
        if (timeout >= 0) Key_Decode(copy, nullptr, 0, static_cast<uint32_t>(timeout), out);
    }
    Check_Outputs(out);
    Check(Key_Decoder_Timeout_Ms(copy) == -1);
    out.clear();
    Key_Decode(copy, Marker, marker_length, SequenceWaitMs, out);
    Check(out.size() == (odd_keys ? PlainMarkerLength : sizeof Expected / sizeof Expected[0]));
    for (size_t i = 0; i < out.size(); ++i) {
        Check(out[i].Kind == InputKeystroke && out[i].Keystroke == Expected[i]);
    }
}

template <size_t N> void Add_Keys(Key_Decoder &decoder, const Described_Key (&keys)[N]) {
    for (const Described_Key &key : keys) Key_Decoder_Add_Key(decoder, key.Bytes, key.Keystroke);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    uint8_t flags = data[0];
    size_t position = 1;
    Key_Decoder decoder;
    Key_Decoder_Reset(decoder, (flags & FlagUtf8) != 0);
    uint8_t eight_bit = (flags >> EightBitShift) & EightBitMask;
    decoder.Eight_Bit = eight_bit == 1   ? EightBitLatin1
                        : eight_bit == 2 ? EightBitLatin9
                                         : EightBitNone;
    switch ((flags & ProfileMask) >> ProfileShift) {
    case 1:
        Add_Keys(decoder, XtermKeys);
        break;
    case 2:
        Add_Keys(decoder, LinuxKeys);
        break;
    case 3:
        Add_Keys(decoder, RxvtKeys);
        break;
    default:
        break;
    }
    if (flags & FlagOddKeys) {
        // Each: a length byte, then that many bytes; the decoder takes only Esc sequences.
        for (size_t k = 0; k < OddKeyCount && position < size; ++k) {
            size_t length = data[position++] % MaxExtraKeyBytes;
            char bytes[MaxExtraKeyBytes + 1] = {};
            for (size_t i = 0; i < length && position < size; ++i) {
                bytes[i] = static_cast<char>(data[position++]);
            }
            Key_Decoder_Add_Key(decoder, bytes, k == 0 ? Scan_Key(ScanF1 + 9) : 0);
        }
    }

    std::vector<Shared_Input> out;
    while (position < size) {
        uint8_t header = data[position++];
        size_t length = header & ChunkLengthMask;
        if (length > size - position) length = size - position;
        out.clear();
        Key_Decode(decoder, data + position, length, Gaps[header >> ChunkTimeShift], out);
        position += length;
        Check_Outputs(out);
        Check_State(decoder);
        Check_Nothing_Swallowed(decoder, (flags & FlagOddKeys) != 0);
    }
    return 0;
}
