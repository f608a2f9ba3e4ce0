// Load_Config on arbitrary file bytes: never a crash, a hang or unbounded memory; the values
// stay within their maximum lengths; the load either succeeds or ends through the run-time
// error stop with one of the codes a file read can give; and what it loads, or the number
// error it stops with, is what an independent reading by the file's three rules gives.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "app/app.h"
#include "tests/support/test_backend.h"

// The file is loaded from the current directory, so each input is loaded in a scratch
// directory; the fuzzer's own directory comes back afterwards, so that the corpus and the
// artifacts named by relative paths stay where they were.
static int Home_Directory = -1;
static char Scratch_Directory[] = "/tmp/dorvcfg-fuzz-XXXXXX";

static void Remove_Scratch_Directory() {
    std::string file = std::string(Scratch_Directory) + "/" + ConfigFileName;
    unlink(file.c_str());
    rmdir(Scratch_Directory);
}

static void Enter_Scratch_Directory() {
    if (Home_Directory < 0) {
        Home_Directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (Home_Directory < 0 || mkdtemp(Scratch_Directory) == nullptr) std::abort();
        std::atexit(Remove_Scratch_Directory);
    }
    if (chdir(Scratch_Directory) != 0) std::abort();
}

static void Leave_Scratch_Directory() {
    if (fchdir(Home_Directory) != 0) std::abort();
}

template <uint8_t Max> static void Check_Length(const Short_String<Max> &value) {
    if (value.Length > Max) std::abort();
}

// An independent reading of the file by the three rules, on the bytes in memory: what the
// loaded values must be. It stops at a bad number, as the load does.
namespace model {

constexpr uint8_t Cr = 13;
constexpr uint8_t Lf = 10;
constexpr uint8_t CtrlZ = 26;
constexpr uint8_t Space = 32;
constexpr size_t TokenLimit = 32;
constexpr size_t LevelLineLimit = 255;
constexpr uint64_t DecimalLimit = 2147483647u;
constexpr uint64_t HexLimit = 0xFFFFFFFFu;
constexpr int BadNumber = 106;

struct Reading {
    std::string Text; // the bytes up to the end or the first Ctrl-Z
    size_t Position;
};

// A text line: up to the CR, the first max characters kept; then the CR and one LF after it.
std::string String_Line(Reading &reading, size_t max) {
    std::string value;
    while (reading.Position < reading.Text.size()) {
        uint8_t byte = static_cast<uint8_t>(reading.Text[reading.Position++]);
        if (byte == Cr) {
            if (reading.Position < reading.Text.size() &&
                static_cast<uint8_t>(reading.Text[reading.Position]) == Lf)
                ++reading.Position;
            break;
        }
        if (value.size() < max) value += static_cast<char>(byte);
    }
    return value;
}

bool Hex_Digit(char c, unsigned &digit) {
    if (c >= '0' && c <= '9')
        digit = static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F')
        digit = static_cast<unsigned>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
        digit = static_cast<unsigned>(c - 'a' + 10);
    else
        return false;
    return true;
}

// A number line; false for a token that is not a number.
bool Number_Line(Reading &reading, int16_t &value) {
    value = 0;
    while (reading.Position < reading.Text.size() &&
           static_cast<uint8_t>(reading.Text[reading.Position]) <= Space)
        ++reading.Position;
    if (reading.Position == reading.Text.size()) return true;
    std::string token;
    while (reading.Position < reading.Text.size() &&
           static_cast<uint8_t>(reading.Text[reading.Position]) > Space) {
        if (token.size() < TokenLimit) token += reading.Text[reading.Position];
        ++reading.Position;
    }
    size_t i = 0;
    bool negative = false;
    if (token[i] == '+' || token[i] == '-') negative = token[i++] == '-';
    bool hex = i < token.size() && token[i] == '$';
    if (hex) ++i;
    if (i == token.size()) return false;
    uint64_t magnitude = 0;
    for (; i < token.size(); ++i) {
        unsigned digit;
        if (hex ? !Hex_Digit(token[i], digit) : !(token[i] >= '0' && token[i] <= '9')) return false;
        if (!hex) digit = static_cast<unsigned>(token[i] - '0');
        magnitude = magnitude * (hex ? 16 : 10) + digit;
        if (magnitude > (hex ? HexLimit : DecimalLimit)) return false;
    }
    uint32_t bits = static_cast<uint32_t>(magnitude);
    if (negative) bits = 0u - bits;
    value = static_cast<int16_t>(static_cast<uint16_t>(bits));
    String_Line(reading, 0);
    return true;
}

// Word n (1-based) of a level line: a run of characters other than the space; the last word of
// the line keeps the spaces after it.
std::string Word(const std::string &line, int n, size_t max) {
    int count = 0;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (i == line.size()) break;
        size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (++count == n) {
            size_t end = i;
            size_t rest = i;
            while (rest < line.size() && line[rest] == ' ') ++rest;
            if (rest == line.size()) end = line.size(); // no word after it
            return line.substr(start, end - start).substr(0, max);
        }
    }
    return "";
}

struct Values {
    std::string Strings[7]; // first, last, BBS, allow, auto upgrade, auto level, let change
    int16_t Numbers[2];
    std::string Levels[LevelRows + 1][3];
};

// The values the rules give, or BadNumber.
int Read(const uint8_t *data, size_t size, Values &values) {
    Reading reading{std::string(reinterpret_cast<const char *>(data), size), 0};
    size_t end = reading.Text.find(static_cast<char>(CtrlZ));
    if (end != std::string::npos) reading.Text.resize(end);
    values.Strings[0] = String_Line(reading, 15);
    values.Strings[1] = String_Line(reading, 15);
    values.Strings[2] = String_Line(reading, 35);
    if (!Number_Line(reading, values.Numbers[0])) return BadNumber;
    if (!Number_Line(reading, values.Numbers[1])) return BadNumber;
    values.Strings[3] = String_Line(reading, 1);
    values.Strings[4] = String_Line(reading, 1);
    values.Strings[5] = String_Line(reading, 10);
    for (uint8_t row = 1; row <= LevelRows; ++row) {
        std::string line = String_Line(reading, LevelLineLimit);
        values.Levels[row][0] = Word(line, 1, 10);
        values.Levels[row][1] = Word(line, 2, 10);
        values.Levels[row][2] = Word(line, 3, 3);
    }
    values.Strings[6] = String_Line(reading, 1);
    return -1;
}

} // namespace model

template <uint8_t Max>
static void Check_Value(const Short_String<Max> &value, const std::string &expected) {
    if (std::string(value.Text, value.Length) != expected) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Enter_Scratch_Directory();
    FILE *file = std::fopen(ConfigFileName, "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);

    Test_Reset_Platform();
    Console_Start();
    Empty_Config();
    int code = Test_Run_To_Exit([] { Load_Config(); });
    Leave_Scratch_Directory();
    // 106: a number line that is not a number. Nothing else can fail on a readable file.
    if (code != -1 && code != 106) std::abort();

    Check_Length(Config.Sysop_First_Name);
    Check_Length(Config.Sysop_Last_Name);
    Check_Length(Config.BBS_Name);
    Check_Length(Config.Allow_LD_Callback);
    Check_Length(Config.Auto_LD_Upgrade);
    Check_Length(Config.Auto_LD_Level);
    Check_Length(Config.Let_User_Change);
    for (uint8_t row = 1; row <= LevelRows; ++row) {
        Check_Length(Level_Table.Rows[row].Old_Level);
        Check_Length(Level_Table.Rows[row].New_Level);
        Check_Length(Level_Table.Rows[row].New_Time);
    }

    model::Values expected;
    int expected_code = model::Read(data, size, expected);
    if (code != expected_code) std::abort();
    if (code != -1) return 0; // the values of a load that stopped are not used
    Check_Value(Config.Sysop_First_Name, expected.Strings[0]);
    Check_Value(Config.Sysop_Last_Name, expected.Strings[1]);
    Check_Value(Config.BBS_Name, expected.Strings[2]);
    if (Config.Call_Tries != expected.Numbers[0]) std::abort();
    if (Config.Carrier_Wait_Secs != expected.Numbers[1]) std::abort();
    Check_Value(Config.Allow_LD_Callback, expected.Strings[3]);
    Check_Value(Config.Auto_LD_Upgrade, expected.Strings[4]);
    Check_Value(Config.Auto_LD_Level, expected.Strings[5]);
    Check_Value(Config.Let_User_Change, expected.Strings[6]);
    for (uint8_t row = 1; row <= LevelRows; ++row) {
        Check_Value(Level_Table.Rows[row].Old_Level, expected.Levels[row][0]);
        Check_Value(Level_Table.Rows[row].New_Level, expected.Levels[row][1]);
        Check_Value(Level_Table.Rows[row].New_Time, expected.Levels[row][2]);
    }
    return 0;
}
