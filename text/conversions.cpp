// text/conversions.cpp: centring a text in a line, the conversions between numbers and decimal
// text, and a byte's shown form. Pure functions: no state, nothing kept between calls, no errors.
#include "text/text.h"

#include <cstdio>

constexpr int32_t MaxDecimalMagnitude = 2147483647;
constexpr uint64_t MaxHexMagnitude = 0xFFFFFFFFu;
constexpr uint8_t DecimalBase = 10;
constexpr uint8_t HexBase = 16;
constexpr char HexMark = '$';
constexpr char Space = ' ';

String255 Center_Text(const String255 &text, uint8_t width, char fill) {
    String255 result;
    for (uint8_t i = 0; i < width; ++i) result.Append(fill);
    uint8_t length = text.Length;
    if (length <= width) {
        // The extra fill character of an odd remainder goes to the right.
        uint8_t margin = static_cast<uint8_t>((width - length) / 2);
        for (uint8_t i = 0; i < length; ++i) result.Text[margin + i] = text.Text[i];
    } else {
        // One more character is cut on the right when the excess is odd.
        uint8_t cut = static_cast<uint8_t>((length - width) / 2);
        result.Assign(text.Text + cut, width);
    }
    return result;
}

String255 Int_To_Text(int32_t value) {
    char digits[16];
    int length = std::snprintf(digits, sizeof digits, "%ld", static_cast<long>(value));
    String255 result;
    result.Assign(digits, static_cast<size_t>(length));
    return result;
}

// The value of a digit in the given base, or -1 when the character is not one.
static int Digit_Value(uint8_t ch, uint8_t base) {
    int value = -1;
    if (ch >= '0' && ch <= '9')
        value = ch - '0';
    else if (ch >= 'A' && ch <= 'F')
        value = ch - 'A' + DecimalBase;
    else if (ch >= 'a' && ch <= 'f')
        value = ch - 'a' + DecimalBase;
    return value < base ? value : -1;
}

bool Parse_Integer_Text(const String255 &text, int32_t &value) {
    uint8_t position = 1;
    while (text.At(position) == Space) ++position;
    bool negative = false;
    if (text.At(position) == '+' || text.At(position) == '-') {
        negative = text.At(position) == '-';
        ++position;
    }
    uint8_t base = DecimalBase;
    uint64_t limit = MaxDecimalMagnitude;
    if (text.At(position) == HexMark) {
        base = HexBase;
        limit = MaxHexMagnitude;
        ++position;
    }
    if (position > text.Length) return false; // no digits at all
    uint64_t magnitude = 0;
    for (; position <= text.Length; ++position) {
        int digit = Digit_Value(text.At(position), base);
        if (digit < 0) return false; // anything after the digits, a trailing space too
        magnitude = magnitude * base + static_cast<uint64_t>(digit);
        // Leading zeros never count; a magnitude past the limit is refused at once, so the
        // product above cannot overflow.
        if (magnitude > limit) return false;
    }
    // A hexadecimal number's 32 bits are taken as a signed value; "-" negates it in 32 bits.
    uint32_t bits = static_cast<uint32_t>(magnitude);
    if (negative) bits = 0u - bits;
    value = static_cast<int32_t>(bits);
    return true;
}

int16_t Text_To_Int(const String255 &text) {
    if (text.Empty()) return 0;
    int32_t value = 0;
    if (!Parse_Integer_Text(text, value)) return 0;
    return static_cast<int16_t>(static_cast<uint16_t>(value)); // the low 16 bits
}

String255 Real_To_Text(double value, uint8_t decimals) {
    // Room for the largest double written out in full with 255 decimals.
    char digits[640];
    if (value == 0) value = 0; // a negative zero is written as "0"
    int length = std::snprintf(digits, sizeof digits, "%.*f", static_cast<int>(decimals), value);
    if (length < 0) length = 0;
    if (static_cast<size_t>(length) >= sizeof digits) length = sizeof digits - 1;
    String255 result;
    result.Assign(digits, static_cast<size_t>(length));
    return result;
}

size_t Shown_Byte(unsigned char byte, char (&shown)[ShownByteMost + 1]) {
    static const char Hex[] = "0123456789abcdef";
    size_t length = 0;
    if (byte < 0x20 || byte >= 0x7F) {
        shown[length++] = '\\';
        shown[length++] = 'x';
        shown[length++] = Hex[byte >> 4];
        shown[length++] = Hex[byte & 0x0F];
    } else if (byte == '\\') {
        shown[length++] = '\\';
        shown[length++] = '\\';
    } else {
        shown[length++] = static_cast<char>(byte);
    }
    shown[length] = '\0';
    return length;
}
