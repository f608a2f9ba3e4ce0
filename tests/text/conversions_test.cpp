// Centring, the conversions between numbers and text and the shown bytes, as tables; and the
// length-prefixed string that every one of them works on.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "text/text.h"

// Compares the length-prefixed strings and the number conversions with literal expected results.
// The first test fixes how a Short_String cuts, appends and indexes; most later checks read their
// results through such strings. The conversion tables are walked by a loop whose failure message
// names the row. Parse_Integer_Text reports whether a text is valid, while Text_To_Int has only
// its value to answer with and gives 0 for a bad text.
TEST(Text_Strings, LongerTextKeepsItsFirstCharacters) {
    Short_String<5> name = "abcdefgh";
    EXPECT_EQ(name.Str(), "abcde");
    name = "xy";
    // Two of the five places are taken, so only three of the five new characters fit.
    name.Append("12345", 5);
    EXPECT_EQ(name.Str(), "xy123");
    Short_String<3> shorter = String255("long text");
    EXPECT_EQ(shorter.Str(), "lon");
    // Positions count from 1; position 0 is outside the text and reads as 0.
    EXPECT_EQ(name.At(1), 'x');
    EXPECT_EQ(name.At(0), 0);
    // The third place held '1' from "xy123" a moment ago; the shorter text must hide it.
    name = "ab";
    EXPECT_EQ(name.At(3), 0); // past the end
}

TEST(Text_Center, Table) {
    // Both padding and cutting give the left side the smaller half. "ab" in width 5 has 3 to fill,
    // 1 left and 2 right; "abcdef" in width 3 has 3 to lose, 1 left and 2 right, which leaves
    // "bcd".
    static const struct {
        const char *text;
        uint8_t width;
        char fill;
        const char *centred;
    } Cases[] = {
        {"ab", 5, '*', "*ab**"},      // the odd remainder goes to the right
        {"abcd", 8, '.', "..abcd.."}, // an even remainder is shared
        {"abcdef", 3, '*', "bcd"},    // one more cut on the right with an odd excess
        {"abcdef", 4, '*', "bcde"},   {"", 4, '-', "----"},
        {"abc", 0, '*', ""},          {"abc", 3, '*', "abc"},
    };
    for (const auto &c : Cases) {
        EXPECT_EQ(Center_Text(c.text, c.width, c.fill).Str(), c.centred)
            << "text '" << c.text << "' width " << int(c.width);
    }
}

TEST(Text_Center, FullWidthOfPromptMessages) {
    // The message has 18 characters, so 62 blanks remain, 31 on each side.
    String255 centred = Center_Text("Value out of range", 80, ' ');
    EXPECT_EQ(centred.Length, 80);
    EXPECT_EQ(centred.Str(), std::string(31, ' ') + "Value out of range" + std::string(31, ' '));
    EXPECT_EQ(Center_Text(String255(std::string(255, 'x')), 255, ' ').Length, 255);
}

TEST(Text_Int_To_Text, Table) {
    // INT32_MIN has a row because its magnitude does not fit in an int32_t, so a conversion cannot
    // simply negate it.
    static const struct {
        int32_t value;
        const char *text;
    } Cases[] = {
        {0, "0"},
        {7, "7"},
        {-5, "-5"},
        {40, "40"},
        {-32768, "-32768"},
        {2147483647, "2147483647"},
        {INT32_MIN, "-2147483648"},
    };
    for (const auto &c : Cases) EXPECT_EQ(Int_To_Text(c.value).Str(), c.text) << c.value;
}

TEST(Text_Parse_Integer, Table) {
    // Equals no value in the table, so a refused text that still wrote to its output would show.
    constexpr int32_t Untouched = 424242;
    // A decimal magnitude is limited to 2147483647 before the sign applies, which is why
    // "-2147483648" is refused. A hexadecimal one may fill all 32 bits, so "$FFFFFFFF" is -1 and
    // "-$80000000" comes back to INT32_MIN. The sign stands before the dollar sign, with nothing
    // between.
    static const struct {
        const char *text;
        bool valid;
        int32_t value;
    } Cases[] = {
        {"0", true, 0},
        {"  12", true, 12},
        {"+12", true, 12},
        {"-5", true, -5},
        {" -0", true, 0},
        {"000000000000042", true, 42}, // leading zeros are not significant
        {"2147483647", true, 2147483647},
        {"-2147483647", true, -2147483647},
        {"-2147483648", false, 0}, // the lowest 32-bit value has no valid decimal text
        {"2147483648", false, 0},
        {"99999999999999999999999", false, 0},
        {"$1F", true, 31},
        {"$1f", true, 31},
        {"-$10", true, -16},
        {"  +$aBc", true, 0xABC},
        {"$FFFFFFFF", true, -1}, // 32 bits taken as a signed value
        {"$80000000", true, INT32_MIN},
        {"-$80000000", true, INT32_MIN},
        {"$0000000000FF", true, 255},
        {"$100000000", false, 0}, // 33 significant bits
        {"", false, 0},
        {"   ", false, 0},
        {"-", false, 0},
        {"+", false, 0},
        {"$", false, 0},
        {"-$", false, 0},
        {"- 5", false, 0},
        {"12 ", false, 0},
        {"\t12", false, 0}, // only code 32 counts as a leading space
        {"1e3", false, 0},
        {"1.5", false, 0},
        {"+-1", false, 0},
        {"$-1", false, 0},
        {"$1G", false, 0},
        {"12a", false, 0},
        {"abc", false, 0},
    };
    for (const auto &c : Cases) {
        int32_t value = Untouched;
        EXPECT_EQ(Parse_Integer_Text(c.text, value), c.valid) << "text '" << c.text << "'";
        EXPECT_EQ(value, c.valid ? c.value : Untouched) << "text '" << c.text << "'";
    }
}

TEST(Text_To_Int, Table) {
    // A valid number keeps its low 16 bits: 40000 - 65536 = -25536, and $12345 becomes $2345. A
    // result of 0 therefore does not tell "abc" from "65536".
    static const struct {
        const char *text;
        int16_t value;
    } Cases[] = {
        {"", 0},           {"abc", 0},         {"12 ", 0},   {"1e3", 0},       {"1.5", 0},
        {"-", 0},          {"12345678901", 0}, // eleven digits
        {"  12", 12},      {"+12", 12},        {"-5", -5},   {"32767", 32767}, {"-32768", -32768},
        {"32768", -32768}, // the low 16 bits, signed
        {"40000", -25536}, {"65535", -1},      {"65536", 0}, {"$FFFF", -1},    {"$12345", 0x2345},
    };
    for (const auto &c : Cases)
        EXPECT_EQ(Text_To_Int(c.text), c.value) << "text '" << c.text << "'";
}

TEST(Text_Real_To_Text, Table) {
    static const struct {
        double value;
        uint8_t decimals;
        const char *text;
    } Cases[] = {
        {40, 0, "40"},     {0, 0, "0"},         {-0.0, 0, "0"},
        {-7, 0, "-7"},     {65536, 0, "65536"}, {3.25, 2, "3.25"},
        {12, 3, "12.000"}, {-1.5, 1, "-1.5"},   {1e6, 0, "1000000"},
    };
    for (const auto &c : Cases) {
        EXPECT_EQ(Real_To_Text(c.value, c.decimals).Str(), c.text)
            << c.value << " with " << int(c.decimals) << " decimals";
    }
    // 1e300 has 301 digits before the point, more than the string holds even without decimals.
    EXPECT_EQ(Real_To_Text(1e300, 255).Length, 255); // cut to the string's maximum
}

// Outside text in a message: one rule for the option typed, the file's text and the TERM.
TEST(Text_Shown_Byte, Table) {
    static const struct {
        unsigned char byte;
        const char *shown;
    } Cases[] = {
        {'a', "a"},        {' ', " "},      {'~', "~"},      {'\\', "\\\\"},
        {'\x1b', "\\x1b"}, {'\0', "\\x00"}, {0x7F, "\\x7f"}, {0x80, "\\x80"},
        {0xFF, "\\xff"},   {'\n', "\\x0a"}, {'x', "x"},
    };
    for (const auto &c : Cases) {
        char shown[ShownByteMost + 1];
        EXPECT_EQ(Shown_Byte(c.byte, shown), std::strlen(c.shown)) << c.shown;
        EXPECT_STREQ(shown, c.shown);
    }
}
