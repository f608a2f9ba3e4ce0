// tests/support/printable.h: bytes as a test expects and prints them: Esc as "\e", CR and LF as
// "\r" and "\n", the other control bytes and DEL as "\xHH"; printable ASCII and the bytes
// above 127 (UTF-8 glyphs) as they are.
#pragma once
#include <cstdio>
#include <string>

inline std::string Printable(const std::string &bytes) {
    std::string text;
    for (unsigned char byte : bytes) {
        if (byte == 0x1B) {
            text += "\\e";
        } else if (byte == '\r') {
            text += "\\r";
        } else if (byte == '\n') {
            text += "\\n";
        } else if (byte < 0x20 || byte == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            text += hex;
        } else {
            text += static_cast<char>(byte);
        }
    }
    return text;
}
