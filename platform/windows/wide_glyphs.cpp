// platform/windows/wide_glyphs.cpp: code page 437 as UTF-16, from the shared glyph table, for
// the console's cells and the file system's names.
#include "platform/windows/host.h"

wchar_t Win_Glyph(uint8_t code) {
    return static_cast<wchar_t>(Pc_Glyph_Code_Point(code)); // every glyph lies in the BMP
}
