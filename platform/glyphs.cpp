// platform/glyphs.cpp: code page 437 as UTF-8, so that every byte of a cell is shown as its
// glyph and none reaches the terminal as a control character.
#include "platform/pc_machine.h"

#include <cstring>

// Translates between code page 437 bytes and Unicode through one table whose index is the byte
// value. Going out is a plain lookup; coming back encodes the code point as UTF-8 and searches the
// table's upper half for the same bytes, so an entry's position and exact spelling matter in both
// directions.
static const char *const Glyphs[256] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?",
    "@", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",
    "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "⌂",
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00a0",
};

const char *Pc_Glyph_Utf8(uint8_t code) { return Glyphs[code]; }

// Returns the byte for a code point, or -1 when there is none. Control characters, 127 and the
// pictures at 1 to 31 and 127 (☺, ⌂) also give -1, because the search starts at 128.
int Pc_Glyph_From_Utf8(uint32_t code_point) {
    if (code_point >= 32 && code_point < 127) return static_cast<int>(code_point);
    // Zero-filled, so the bytes written below are already terminated for strcmp.
    char encoded[5] = {};
    if (code_point < 0x80) {
        encoded[0] = static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        // Ç, 0xC7, becomes 0xC3 0x87 and is found at 128.
        encoded[0] = static_cast<char>(0xC0 | (code_point >> 6));
        encoded[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        // █, 0x2588, becomes 0xE2 0x96 0x88 and is found at 219.
        encoded[0] = static_cast<char>(0xE0 | (code_point >> 12));
        encoded[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        encoded[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        // No table entry needs four bytes, so larger code points skip the search.
        return -1;
    }
    for (int code = 128; code < 256; ++code) {
        if (std::strcmp(Glyphs[code], encoded) == 0) return code;
    }
    return -1;
}
