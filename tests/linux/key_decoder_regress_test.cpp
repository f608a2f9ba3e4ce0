// tests/linux/key_decoder_regress_test.cpp: faults that fuzzing found in the terminal
// key decoder, kept as cases so they stay mended.
#include "platform/linux/host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Timed_Bytes {
    std::string Bytes;
    uint32_t Elapsed_Ms; // since the previous bytes
};

std::vector<uint16_t> Decode_Timed(const std::vector<Timed_Bytes> &arrivals) {
    Key_Decoder decoder;
    Key_Decoder_Reset(decoder, true);
    std::vector<Shared_Input> out;
    for (const Timed_Bytes &arrival : arrivals)
        Key_Decode(decoder, reinterpret_cast<const uint8_t *>(arrival.Bytes.data()),
                   arrival.Bytes.size(), arrival.Elapsed_Ms, out);
    Key_Decode(decoder, nullptr, 0, SequenceWaitMs, out);
    std::vector<uint16_t> keys;
    for (const Shared_Input &input : out)
        if (input.Kind == InputKeystroke) keys.push_back(input.Keystroke);
    return keys;
}

// A control sequence longer than any key's, never finished.
const std::string OverLong = "\x1b[" + std::string(40, '1');

// An over-long sequence is skipped up to its final byte while it keeps coming, but keys typed
// after a pause of the sequence wait are new input: they used to be swallowed as its rest.
TEST(KeyDecoderRegress, OverLongSequenceDoesNotSwallowKeysAfterThePause) {
    static const struct {
        const char *What;
        std::vector<Timed_Bytes> Arrivals;
        std::vector<uint16_t> Keys;
    } Cases[] = {
        {"digits and a letter after the pause",
         {{OverLong, 0}, {"12x", SequenceWaitMs}},
         {'1', '2', 'x'}},
        {"the pause made of two waits",
         {{OverLong, 0}, {"", SequenceWaitMs - 20}, {"x", 20}},
         {'x'}},
        {"the rest of it in the same burst", {{OverLong, 0}, {";5x", 1}, {"y", 1}}, {'y'}},
        {"a key sequence after the pause",
         {{OverLong, 0}, {"\x1b[A", SequenceWaitMs + 10}},
         {0x4800}},
    };
    for (const auto &c : Cases) EXPECT_EQ(Decode_Timed(c.Arrivals), c.Keys) << c.What;
}

} // namespace
