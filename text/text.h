// text/text.h: length-prefixed strings and the conversions between numbers and text.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// A length-prefixed string of 8-bit characters (code page 437) with a declared maximum of at
// most 255. Assigning a longer text keeps its first Max characters. Positions count from 1 in
// the operations that take positions; Text[0] is the first character.
template <uint8_t Max> struct Short_String {
    static constexpr uint8_t Capacity = Max;
    uint8_t Length = 0;
    char Text[Max == 0 ? 1 : Max] = {};

    Short_String() = default;
    Short_String(const char *text) { Assign(text, std::strlen(text)); }
    Short_String(std::string_view text) { Assign(text.data(), text.size()); }
    template <uint8_t Other> Short_String(const Short_String<Other> &other) {
        Assign(other.Text, other.Length);
    }
    template <uint8_t Other> Short_String &operator=(const Short_String<Other> &other) {
        Assign(other.Text, other.Length);
        return *this;
    }
    Short_String &operator=(const char *text) {
        Assign(text, std::strlen(text));
        return *this;
    }

    void Assign(const char *text, size_t length) {
        Length = static_cast<uint8_t>(length < Max ? length : Max);
        std::memmove(Text, text, Length);
    }
    // Appends as much of the text as fits.
    void Append(const char *text, size_t length) {
        size_t room = Max - Length;
        size_t taken = length < room ? length : room;
        std::memmove(Text + Length, text, taken);
        Length = static_cast<uint8_t>(Length + taken);
    }
    template <uint8_t Other> void Append(const Short_String<Other> &other) {
        Append(other.Text, other.Length);
    }
    void Append(char ch) { Append(&ch, 1); }
    // The character at 1-based position; position 0 or past the end reads as 0.
    uint8_t At(uint8_t position) const {
        return position >= 1 && position <= Length ? static_cast<uint8_t>(Text[position - 1]) : 0;
    }
    std::string_view View() const { return std::string_view(Text, Length); }
    std::string Str() const { return std::string(Text, Length); }
    bool Empty() const { return Length == 0; }
};

template <uint8_t A, uint8_t B>
bool operator==(const Short_String<A> &left, const Short_String<B> &right) {
    return left.View() == right.View();
}
template <uint8_t A> bool operator==(const Short_String<A> &left, const char *right) {
    return left.View() == std::string_view(right);
}

using String255 = Short_String<255>;

// A reference to a string variable of any declared maximum: what a form field writes into.
struct String_Ref {
    char *Text;
    uint8_t *Length;
    uint8_t Capacity;
};
template <uint8_t Max> String_Ref Ref_Of(Short_String<Max> &variable) {
    return String_Ref{variable.Text, &variable.Length, Max};
}

// --- conversions.cpp ---

// The text centred in width characters of fill; a longer text is cut on both sides.
String255 Center_Text(const String255 &text, uint8_t width, char fill);
// Decimal digits with a leading "-" for a negative value.
String255 Int_To_Text(int32_t value);
// Leading spaces, an optional sign, then decimal digits or "$" and hexadecimal digits, nothing
// after. Returns the valid flag; value is set only when valid.
bool Parse_Integer_Text(const String255 &text, int32_t &value);
// The low 16 bits of the parsed number; 0 for an empty or invalid text.
int16_t Text_To_Int(const String255 &text);
// Fixed-point text with the given number of decimals, no point for 0 decimals.
String255 Real_To_Text(double value, uint8_t decimals);

// How one byte of outside text (an option typed, a file's text, a TERM) is shown in a
// message: control characters and bytes outside ASCII as \xNN, the backslash as \\ (so that a
// shown \x cannot be taken for a byte written so), any other character as itself. Writes the
// shown form, NUL-terminated, to shown and returns its length (1 to ShownByteMost).
constexpr size_t ShownByteMost = 4;
size_t Shown_Byte(unsigned char byte, char (&shown)[ShownByteMost + 1]);
