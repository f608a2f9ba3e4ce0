// platform/windows/wide_glyphs.cpp: code page 437 as UTF-16, from the shared glyph table, for
// the console's cells and the file system's names.
#include "platform/windows/win_console.h"

namespace {

// Decodes the one UTF-8 character of a glyph; every glyph of code page 437 lies in the BMP.
wchar_t Decode_Glyph(const char *utf8) {
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(utf8);
    if (bytes[0] < 0x80) return bytes[0];
    if ((bytes[0] & 0xE0) == 0xC0)
        return static_cast<wchar_t>(((bytes[0] & 0x1F) << 6) | (bytes[1] & 0x3F));
    return static_cast<wchar_t>(((bytes[0] & 0x0F) << 12) | ((bytes[1] & 0x3F) << 6) |
                                (bytes[2] & 0x3F));
}

} // namespace

wchar_t Win_Glyph(uint8_t code) {
    static wchar_t table[256];
    static bool filled = false;
    if (!filled) {
        for (int c = 0; c < 256; ++c)
            table[c] = Decode_Glyph(Pc_Glyph_Utf8(static_cast<uint8_t>(c)));
        filled = true;
    }
    return table[code];
}
