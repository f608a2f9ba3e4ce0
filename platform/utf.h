// platform/utf.h: the UTF-8 and UTF-16 forms of Unicode code points, as the hosts meet them:
// the glyphs sent to a terminal, a terminal's typed characters, the Windows console's key
// records and the Windows file system's names.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t Utf8MaxBytes = 4;

// The length of the UTF-8 character that the lead byte starts (2, 3 or 4), or 0 for a byte
// that starts none: ASCII, a continuation byte, C0h, C1h and F5h-FFh.
constexpr size_t Utf8_Sequence_Length(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

constexpr bool Utf8_Is_Continuation(uint8_t byte) {
    return (byte & 0xC0) == 0x80; // 10xxxxxx
}

// The payload bits of a lead byte of a character of length bytes.
constexpr uint32_t Utf8_Lead_Bits(uint8_t lead, size_t length) {
    return lead & (0x7Fu >> length);
}

// The code point with a continuation byte's six bits added.
constexpr uint32_t Utf8_Continue(uint32_t code_point, uint8_t continuation) {
    return (code_point << 6) | (continuation & 0x3Fu);
}

// Whether a code point decoded from length bytes needed fewer (an overlong form, no character).
constexpr bool Utf8_Is_Overlong(uint32_t code_point, size_t length) {
    return (length == 2 && code_point < 0x80) || (length == 3 && code_point < 0x800) ||
           (length == 4 && code_point < 0x10000);
}

// Writes the code point (up to U+10FFFF) as UTF-8 and a NUL after it; returns its length.
constexpr size_t Utf8_Encode(uint32_t code_point, char (&out)[Utf8MaxBytes + 1]) {
    size_t length = 0;
    if (code_point < 0x80) {
        out[length++] = static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out[length++] = static_cast<char>(0xC0 | (code_point >> 6));
        out[length++] = static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out[length++] = static_cast<char>(0xE0 | (code_point >> 12));
        out[length++] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out[length++] = static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out[length++] = static_cast<char>(0xF0 | (code_point >> 18));
        out[length++] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out[length++] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out[length++] = static_cast<char>(0x80 | (code_point & 0x3F));
    }
    out[length] = '\0';
    return length;
}

// UTF-16: a code point beyond the BMP as a high and a low surrogate.
constexpr bool Utf16_Is_High_Surrogate(uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
constexpr bool Utf16_Is_Low_Surrogate(uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}
constexpr uint32_t Utf16_Combine(uint32_t high, uint32_t low) {
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}
