// The configuration file: loading by the string, number and level-line rules, the words of a
// level line, the exact bytes of a save, and saves that fail without costing the old file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "app/app.h"
#include "startup/startup.h"
#include "tests/support/scratch_directory.h"

namespace {

// Each line gets its own CR LF, the last one too, so Lines({"a", "b"}) is "a\r\nb\r\n" and an
// empty list gives an empty string. LastLineWithoutLineEnd counts on that final pair when it cuts
// two bytes off.
std::string Lines(const std::vector<std::string> &lines) {
    std::string bytes;
    for (const std::string &line : lines) bytes += line + "\r\n";
    return bytes;
}

// The order is the file's own, and tests pick a line by its 1-based number: 1 to 3 are the names,
// 4 and 5 the numbers, 6 and 7 the one-character fields, 8 a level, 9 to 13 the level rows, 14 the
// last flag. Inserting a line here would shift every With_Line call.
const std::vector<std::string> StandardLines = {
    "Ann", "Lee",     "The Board", "3",        "30",       "Y",        "N",
    "50",  "10 20 5", "20 30 10",  "30 40 15", "40 50 20", "50 60 25", "Y",
};
// What Describe_Config gives after StandardLines is loaded, so the two must be changed together.
// Many cases in LoadRules repeat this text with one field altered.
const char *const StandardValues =
    "Ann|Lee|The Board|3|30|Y|N|50|10,20,5|20,30,10|30,40,15|40,50,20|50,60,25|Y";
// Numbers that were not read show as 0 and texts as nothing. Each ",," is a level row of three
// empty values, and the bar at the end is followed by the empty last flag.
const char *const EmptyValues = "|||0|0||||,,|,,|,,|,,|,,|";

// The standard file with line n (1-based) replaced.
std::string With_Line(size_t n, const std::string &text) {
    // A copy is changed, so the shared list stays as it is for the next case.
    std::vector<std::string> lines = StandardLines;
    // There is no range check: n must be 1 to 14, since 0 or 15 would index outside the vector.
    lines[n - 1] = text;
    return Lines(lines);
}

// Every value of the record and the table, "|" between fields and "," inside a level row.
std::string Describe_Config() {
    // The fields are joined in the order in which the file holds them, so an expected text can be
    // compared with the lines of a case from left to right.
    std::string text = Config.Sysop_First_Name.Str() + "|" + Config.Sysop_Last_Name.Str() + "|" +
                       Config.BBS_Name.Str() + "|" + std::to_string(Config.Call_Tries) + "|" +
                       std::to_string(Config.Carrier_Wait_Secs) + "|" +
                       Config.Allow_LD_Callback.Str() + "|" + Config.Auto_LD_Upgrade.Str() + "|" +
                       Config.Auto_LD_Level.Str();
    // Level rows are numbered from 1 here, as in the other loops over the table, so the loop
    // includes LevelRows itself.
    for (uint8_t row = 1; row <= LevelRows; ++row) {
        const Level_Entry &entry = Level_Table.Rows[row];
        text +=
            "|" + entry.Old_Level.Str() + "," + entry.New_Level.Str() + "," + entry.New_Time.Str();
    }
    // Control bytes would make a failure unreadable, so the whole text goes through Printable: a
    // tab inside a word is expected as \x09 and a line feed as \n. Expected texts must be written
    // in that escaped form.
    return Printable(text + "|" + Config.Let_User_Change.Str());
}

// Values a load must overwrite, so that a field it forgets shows.
void Fill_Stale_Values() {
    // The marks differ from what the cases expect, even from an empty load: a number left alone
    // shows 99 where the end of the file should have given 0. Without this step, a field skipped
    // by the load could still hold the right value from the case before.
    Config.Sysop_First_Name = "stale";
    Config.Sysop_Last_Name = "stale";
    Config.BBS_Name = "stale";
    Config.Call_Tries = 99;
    Config.Carrier_Wait_Secs = 99;
    Config.Allow_LD_Callback = "s";
    Config.Auto_LD_Upgrade = "s";
    Config.Auto_LD_Level = "stale";
    Config.Let_User_Change = "s";
    for (uint8_t row = 1; row <= LevelRows; ++row) {
        Level_Table.Rows[row] = Level_Entry{"stale", "stale", "st"};
    }
}

// The run-time error stop's line on the screen, for that code.
void Expect_Stop_Message(int code) {
    // The code is padded to three digits, so 5 appears as "Runtime error 005 at ". The prefix
    // needs 21 characters and the final NUL, which 32 bytes hold.
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "Runtime error %03d at ", code);
    // The stop writes its code on row 1 and the cause in words on row 2. Only row 1 is checked
    // here; tests that care about the wording read row 2 themselves.
    std::string shown = Test_Screen_Text(1, 1, 80, 1);
    // regex_match must cover the whole text, so anything after the full stop fails. The address
    // may be any two groups of four upper-case hex digits, because it is not the same for every
    // stop.
    EXPECT_TRUE(
        std::regex_match(shown, std::regex(std::string(prefix) + "[0-9A-F]{4}:[0-9A-F]{4}\\.")))
        << "screen: " << shown;
}

// The tests use relative names and compare complete directory listings, so each of them counts on
// starting in a scratch directory of its own that is the current one. A test that changes the
// directory in the middle has to come back before it uses such names again.
class ConfigFile : public Scratch_Directory_Test {};

// --- Loading ---

struct Load_Case {
    // One file's bytes and what loading them must lead to. The values are compared only where the
    // load returns; for a case that stops they are left as "", since the record may then be partly
    // filled.
    const char *what;
    std::string bytes;
    int exit_code; // -1: the load returns
    const char *values;
};

// Level lines are split at spaces, and a value with no word after it runs to the end of the line.
// " 20 5" has only two words, so they land in Old_Level and New_Level and New_Time is empty. "10
// 20 " has no third word, so New_Level keeps the space and becomes "20 ".
TEST_F(ConfigFile, LoadRules) {
    // With "10 20" behind them the 253 spaces make a line of 258 characters. The cut at 255 leaves
    // the spaces and "10", so only Old_Level gets a value.
    const std::string long_spaces(253, ' ');
    const std::vector<Load_Case> cases = {
        {"a complete file", Lines(StandardLines), -1, StandardValues},
        {"an empty file", "", -1, EmptyValues},
        {"an empty Old_Level shifts the level line left", With_Line(9, " 20 5"), -1,
         "Ann|Lee|The Board|3|30|Y|N|50|20,5,|20,30,10|30,40,15|40,50,20|50,60,25|Y"},
        {"an empty New_Time leaves New_Level its trailing space", With_Line(9, "10 20 "), -1,
         "Ann|Lee|The Board|3|30|Y|N|50|10,20 ,|20,30,10|30,40,15|40,50,20|50,60,25|Y"},
        {"an Old_Level alone keeps both spaces", With_Line(9, "10  "), -1,
         "Ann|Lee|The Board|3|30|Y|N|50|10  ,,|20,30,10|30,40,15|40,50,20|50,60,25|Y"},
        {"a level value with a space reads as two words", With_Line(9, "A B 20 5"), -1,
         "Ann|Lee|The Board|3|30|Y|N|50|A,B,20|20,30,10|30,40,15|40,50,20|50,60,25|Y"},
        {"two spaces are three empty values", With_Line(9, "  "), -1,
         "Ann|Lee|The Board|3|30|Y|N|50|,,|20,30,10|30,40,15|40,50,20|50,60,25|Y"},
        {"level words are cut to 10, 10 and 3", With_Line(13, "12345678901234 abcdefghijkl 12345"),
         -1,
         "Ann|Lee|The Board|3|30|Y|N|50|10,20,5|20,30,10|30,40,15|40,50,20|"
         "1234567890,abcdefghij,123|Y"},
        {"a tab is part of a word", With_Line(9, "10\t20 30"), -1,
         "Ann|Lee|The Board|3|30|Y|N|50|10\\x0920,30,|20,30,10|30,40,15|40,50,20|50,60,25|Y"},
        {"a fourth word is ignored", With_Line(9, "10 20 5 99"), -1, StandardValues},
        {"a level line is cut at 255 before it is split", With_Line(9, long_spaces + "10 20"), -1,
         "Ann|Lee|The Board|3|30|Y|N|50|10,,|20,30,10|30,40,15|40,50,20|50,60,25|Y"},
        {"a 20-character first name keeps its first 15", With_Line(1, "ABCDEFGHIJKLMNOPQRST"), -1,
         "ABCDEFGHIJKLMNO|Lee|The Board|3|30|Y|N|50|10,20,5|20,30,10|30,40,15|40,50,20|50,60,"
         "25|Y"},
        {"the BBS name keeps 35", With_Line(3, std::string(35, 'B') + "cut off"), -1,
         "Ann|Lee|BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB|3|30|Y|N|50|10,20,5|20,30,10|30,40,15|40,50,"
         "20|50,60,25|Y"},
        {"names keep their spaces", With_Line(1, " A  B "), -1,
         " A  B |Lee|The Board|3|30|Y|N|50|10,20,5|20,30,10|30,40,15|40,50,20|50,60,25|Y"},
        {"one-character fields keep the first", With_Line(6, "Yes"), -1, StandardValues},
        {"an empty line 4 takes the number on line 5",
         Lines({"Ann", "Lee", "The Board", "", "3", "30", "Y", "N", "50", "10 20 5", "20 30 10",
                "30 40 15", "40 50 20", "50 60 25", "Y"}),
         -1, StandardValues},
        {"then a letter where the next number is read is 106", With_Line(4, ""), 106, ""},
        {"DEL (127) is no blank: it starts a token",
         "Ann\r\nLee\r\nThe Board\r\n\t\x01\r\r\n \x7f"
         "3\r\n30\r\n" +
             Lines(
                 {"Y", "N", "50", "10 20 5", "20 30 10", "30 40 15", "40 50 20", "50 60 25", "Y"}),
         106, ""},
        {"blank lines before a number are passed over",
         "Ann\r\nLee\r\nThe Board\r\n\t\x01\r\r\n  3\r\n30\r\n" +
             Lines(
                 {"Y", "N", "50", "10 20 5", "20 30 10", "30 40 15", "40 50 20", "50 60 25", "Y"}),
         -1, StandardValues},
        {"' 7 tries' loads 7", With_Line(4, " 7 tries"), -1,
         "Ann|Lee|The Board|7|30|Y|N|50|10,20,5|20,30,10|30,40,15|40,50,20|50,60,25|Y"},
        {"'7tries' is 106", With_Line(4, "7tries"), 106, ""},
        {"'-3'", With_Line(4, "-3"), -1,
         "Ann|Lee|The Board|-3|30|Y|N|50|10,20,5|20,30,10|30,40,15|40,50,20|50,60,25|Y"},
        {"'+12'", With_Line(5, "+12"), -1,
         "Ann|Lee|The Board|3|12|Y|N|50|10,20,5|20,30,10|30,40,15|40,50,20|50,60,25|Y"},
        {"'$1F'", With_Line(4, "$1F"), -1,
         "Ann|Lee|The Board|31|30|Y|N|50|10,20,5|20,30,10|30,40,15|40,50,20|50,60,25|Y"},
        {"'$ff' in lower case", With_Line(4, "$ff"), -1,
         "Ann|Lee|The Board|255|30|Y|N|50|10,20,5|20,30,10|30,40,15|40,50,20|50,60,25|Y"},
        {"'-$1F'", With_Line(4, "-$1F"), -1,
         "Ann|Lee|The Board|-31|30|Y|N|50|10,20,5|20,30,10|30,40,15|40,50,20|50,60,25|Y"},
        {"40000 keeps its low 16 bits", With_Line(4, "40000"), -1,
         "Ann|Lee|The Board|-25536|30|Y|N|50|10,20,5|20,30,10|30,40,15|40,50,20|50,60,25|Y"},
        {"65536 is 0", With_Line(4, "65536"), -1,
         "Ann|Lee|The Board|0|30|Y|N|50|10,20,5|20,30,10|30,40,15|40,50,20|50,60,25|Y"},
        {"-32769 is 32767", With_Line(4, "-32769"), -1,
         "Ann|Lee|The Board|32767|30|Y|N|50|10,20,5|20,30,10|30,40,15|40,50,20|50,60,25|Y"},
        {"2147483647 is the largest decimal", With_Line(4, "2147483647"), -1,
         "Ann|Lee|The Board|-1|30|Y|N|50|10,20,5|20,30,10|30,40,15|40,50,20|50,60,25|Y"},
        {"2147483648 is 106", With_Line(4, "2147483648"), 106, ""},
        {"-2147483648 is 106", With_Line(4, "-2147483648"), 106, ""},
        {"$FFFFFFFF fits in 32 bits", With_Line(5, "$FFFFFFFF"), -1,
         "Ann|Lee|The Board|3|-1|Y|N|50|10,20,5|20,30,10|30,40,15|40,50,20|50,60,25|Y"},
        {"$100000000 is 106", With_Line(5, "$100000000"), 106, ""},
        {"'$' alone is 106", With_Line(4, "$"), 106, ""},
        {"a sign alone is 106", With_Line(4, "- 3"), 106, ""},
        {"'$G' is 106", With_Line(4, "$G"), 106, ""},
        {"'1.5' is 106", With_Line(4, "1.5"), 106, ""},
        {"only the first 32 characters of a token count", With_Line(4, std::string(32, '0') + "12"),
         -1, "Ann|Lee|The Board|0|30|Y|N|50|10,20,5|20,30,10|30,40,15|40,50,20|50,60,25|Y"},
        {"what follows the 32 characters is not rescued", With_Line(4, "1" + std::string(40, '0')),
         106, ""},
        {"the rest of a long number line is skipped", With_Line(4, "5 " + std::string(300, 'x')),
         -1, "Ann|Lee|The Board|5|30|Y|N|50|10,20,5|20,30,10|30,40,15|40,50,20|50,60,25|Y"},
        {"three lines load the names only", Lines({"Ann", "Lee", "The Board"}), -1,
         "Ann|Lee|The Board|0|0||||,,|,,|,,|,,|,,|"},
        {"lines ended by LF alone are one line", "Ann\nLee\nThe Board\n3\n30\nY\nN\n50\n", -1,
         "Ann\\nLee\\nThe Boa|||0|0||||,,|,,|,,|,,|,,|"},
        {"an LF after the CR's LF is an ordinary character",
         "Ann\r\n\nLee\r\n" + Lines({"The Board", "3", "30", "Y", "N", "50", "10 20 5", "20 30 10",
                                     "30 40 15", "40 50 20", "50 60 25", "Y"}),
         -1, "Ann|\\nLee|The Board|3|30|Y|N|50|10,20,5|20,30,10|30,40,15|40,50,20|50,60,25|Y"},
        {"a CR alone ends a line",
         "Ann\rLee\rThe Board\r3\r30\rY\rN\r50\r10 20 5\r20 30 10\r"
         "30 40 15\r40 50 20\r50 60 25\rY\r",
         -1, StandardValues},
        {"lines after the fourteenth are ignored", Lines(StandardLines) + "more\r\n", -1,
         StandardValues},
        {"a Ctrl-Z ends all reading",
         "Ann\r\nLe\x1A"
         "e\r\nThe Board\r\n3\r\n",
         -1, "Ann|Le||0|0||||,,|,,|,,|,,|,,|"},
        {"a Ctrl-Z where a number is sought gives 0",
         "Ann\r\nLee\r\nB\r\n \x1A"
         "7\r\n",
         -1, "Ann|Lee|B|0|0||||,,|,,|,,|,,|,,|"},
        {"a Ctrl-Z ends a number token",
         "Ann\r\nLee\r\nB\r\n7\x1A"
         "9\r\n",
         -1, "Ann|Lee|B|7|0||||,,|,,|,,|,,|,,|"},
        {"a Ctrl-Z in a level line",
         With_Line(10, "20 3\x1A"
                       "0 10"),
         -1, "Ann|Lee|The Board|3|30|Y|N|50|10,20,5|20,3,|,,|,,|,,|"},
    };
    for (const Load_Case &c : cases) {
        Write_File(ConfigFileName, c.bytes);
        // This must come before every load, since neighbouring cases share most of their expected
        // values.
        Fill_Stale_Values();
        // The load may end the program, so it runs inside Test_Run_To_Exit, which gives the exit
        // code, or -1 when the load simply returns.
        int code = Test_Run_To_Exit([] { Load_Config(); });
        EXPECT_EQ(code, c.exit_code) << c.what << ": " << Printable(c.bytes);
        if (c.exit_code == -1) {
            EXPECT_EQ(Describe_Config(), c.values) << c.what << ": " << Printable(c.bytes);
        }
    }
}

TEST_F(ConfigFile, LastLineWithoutLineEnd) {
    std::string bytes = Lines(StandardLines);
    Write_File(ConfigFileName, bytes.substr(0, bytes.size() - 2));
    EXPECT_EQ(Test_Run_To_Exit([] { Load_Config(); }), -1);
    EXPECT_EQ(Describe_Config(), StandardValues);
}

TEST_F(ConfigFile, BadNumberStopsWith106) {
    Write_File(ConfigFileName, With_Line(5, "7tries"));
    EXPECT_EQ(Test_Run_To_Exit([] { Load_Config(); }), 106);
    Expect_Stop_Message(106);
    // The file was given back: it can be replaced at once (an exclusive lock would clash).
    int handle = open(ConfigFileName, O_RDONLY);
    ASSERT_GE(handle, 0);
    // flock locks belong to the open file, not to the process, so a handle left open by the load
    // would clash with this one even here. LOCK_NB makes such a clash fail at once instead of
    // hanging the test.
    EXPECT_EQ(flock(handle, LOCK_EX | LOCK_NB), 0);
    close(handle);
}

// The stop's second line: the file, the line of it where there is one, and the cause in words.
TEST_F(ConfigFile, TheStopSaysWhatIsWrongInWords) {
    Write_File(ConfigFileName, "A\r\nB\r\nC\r\n\r\n\n\r  $1g\x01\r\n");
    EXPECT_EQ(Test_Run_To_Exit([] { Load_Config(); }), 106);
    EXPECT_EQ(Test_Screen_Text(1, 2, 80, 2),
              "dorvcfg: dorvance.cfg, line 7: \"$1g\" is not a number")
        << "blank lines and lone LF and CR counted as lines";

    // The message must fit in 79 columns. The 32 characters up to the opening quote, 27 of the
    // token, the three dots, the closing quote and the 16 of " is not a number" make exactly 79,
    // which is why "9" and 26 of the 40 x's are shown.
    std::string long_token = "9" + std::string(40, 'x');
    Write_File(ConfigFileName, With_Line(5, long_token));
    EXPECT_EQ(Test_Run_To_Exit([] { Load_Config(); }), 106);
    EXPECT_EQ(Test_Screen_Text(1, 2, 80, 2),
              "dorvcfg: dorvance.cfg, line 5: \"9" + std::string(26, 'x') + "...\" is not a number")
        << "cut to the row's width, the cut shown";

    // The name has to be free before a directory can take it.
    ASSERT_EQ(unlink(ConfigFileName), 0);

    ASSERT_EQ(mkdir(ConfigFileName, 0755), 0);
    // Code 5 has two wordings. A directory of that name is called one, while TheWordsOfEachCode,
    // where nothing of that name exists, expects "permission denied" for the same code.
    EXPECT_EQ(Test_Run_To_Exit([] { Load_Config(); }), 5);
    EXPECT_EQ(Test_Screen_Text(1, 2, 80, 2), "dorvcfg: dorvance.cfg is a directory");
    ASSERT_EQ(rmdir(ConfigFileName), 0);
}

// The inputs of Runtime_Error_Words, most of which go through Error_Context. A line of 0 leaves
// the line number out of the message, and cut adds the dots even when the text itself would fit.
struct Words_Case {
    uint16_t code;
    uint32_t line;
    std::string text;
    bool cut;
    const char *words;
};

TEST_F(ConfigFile, TheWordsOfEachCode) {
    const std::string wide(40, 'w');
    // In the last case the number of ten digits leaves room for only four of the 32 bytes. Each is
    // shown as four characters, so the message has 41 + 16 + 3 + 1 + 16 = 77 columns and a fifth
    // would make it 81. An escape is left out whole, not split.
    const std::vector<Words_Case> cases = {
        {2, 0, "", false, "dorvcfg: dorvance.cfg: file not found"},
        {3, 0, "", false,
         "dorvcfg: dorvance.cfg: path not found (is the current directory still there?)"},
        {4, 0, "", false, "dorvcfg: dorvance.cfg: too many open files"},
        {5, 0, "", false, "dorvcfg: dorvance.cfg: permission denied"},
        {32, 0, "", false, "dorvcfg: dorvance.cfg: locked by another program"},
        {101, 0, "", false, "dorvcfg: dorvance.cfg: disk full (or the file size limit reached)"},
        {150, 0, "", false, "dorvcfg: dorvance.cfg: read-only file system"},
        {152, 0, "", false, "dorvcfg: dorvance.cfg: device not ready"},
        {162, 9, "", false, "dorvcfg: dorvance.cfg, line 9: I/O error"},
        {13, 0, "", false, "dorvcfg: dorvance.cfg: file operation failed (DOS error 13)"},
        {106, 4, "abc", false, "dorvcfg: dorvance.cfg, line 4: \"abc\" is not a number"},
        {106, 4, "a\\b\x7f\xe9", false,
         "dorvcfg: dorvance.cfg, line 4: \"a\\\\b\\x7f\\xe9\" is not a number"},
        {106, 4, "abc", true, "dorvcfg: dorvance.cfg, line 4: \"abc...\" is not a number"},
        {106, 4000000000u, std::string(32, '\xff'), false,
         "dorvcfg: dorvance.cfg, line 4000000000: \"\\xff\\xff\\xff\\xff...\" is not a number"},
    };
    for (const Words_Case &c : cases) {
        // The record is filled by hand, so no load has to fail for these codes and rare ones can
        // be tried too.
        Error_Context = Error_Context_Record{ConfigFileName, c.line, {}, 0, c.cut};
        // std::copy does not check the room in Error_Context.Text, so a case's text must fit that
        // array. The length is stored separately on the next line.
        std::copy(c.text.begin(), c.text.end(), Error_Context.Text);
        Error_Context.Text_Length = static_cast<uint8_t>(c.text.size());
        // The buffer is larger than the 79 columns allowed, so a message that is too long can be
        // seen as such and is not simply cut to fit.
        char words[100];
        size_t length = Runtime_Error_Words(c.code, words, sizeof words);
        EXPECT_EQ(std::string(words, length), c.words) << "code " << c.code;
        EXPECT_LE(length, 79u) << "code " << c.code << ": wider than a row";
    }
}

// A file that another program replaced while it was read is read again: the form gets what the
// file holds now. A file that holds NUL bytes (as a FUSE file system gives a file renamed over
// at that moment) is read again too, and taken as it reads when it still holds them.
TEST_F(ConfigFile, AFileReplacedWhileItIsReadIsReadAgain) {
    Write_File(ConfigFileName, Lines(StandardLines));
    // File call 1 is the open, 2 the first read: the other program's rename comes between.
    Test_On_File_Call([&](uint32_t call) {
        // The hook is called for every file call and must act on the second alone; a reread makes
        // further calls, which have to find the new file undisturbed.
        if (call != 2) return;
        Write_File("new.cfg", With_Line(1, "Other"));
        // The rename puts a different file under the name while the load still holds the old one
        // open. Only the first line differs between the two, so "Other" in the result proves that
        // the new file was read.
        ASSERT_EQ(rename("new.cfg", ConfigFileName), 0);
    });
    Fill_Stale_Values();
    EXPECT_EQ(Test_Run_To_Exit([] { Load_Config(); }), -1);
    EXPECT_EQ(Describe_Config(),
              "Other|Lee|The Board|3|30|Y|N|50|10,20,5|20,30,10|30,40,15|40,50,20|50,60,25|Y");
    // Loaded_Config_File has to identify the file whose contents were taken in the end, not the
    // one opened first. Comparing it with what the name leads to now shows that the second reading
    // updated it.
    Dos_File_Identity now;
    ASSERT_EQ(Dos_Name_Identity(ConfigFileName, now), 0);
    EXPECT_TRUE(Dos_Same_Identity(now, Loaded_Config_File)) << "the file read is the one there";

    // The hook would otherwise act again on the next load and replace the file with the NUL byte.
    Test_On_File_Call(nullptr);
    // The length of 7 is needed: without it the string would end at the NUL and the file would
    // hold just "Ann". The same goes for the 5 in the comparison below.
    Write_File(ConfigFileName, std::string("Ann\0e\r\n", 7));
    EXPECT_EQ(Test_Run_To_Exit([] { Load_Config(); }), -1);
    EXPECT_EQ(Config.Sysop_First_Name.Str(), std::string("Ann\0e", 5));
}

TEST_F(ConfigFile, OpenFailuresStopWithTheDosCode) {
    // Nothing has been written yet, so this case must stay first.
    EXPECT_EQ(Test_Run_To_Exit([] { Load_Config(); }), 2) << "no file";
    Expect_Stop_Message(2);

    ASSERT_EQ(mkdir(ConfigFileName, 0755), 0);
    EXPECT_EQ(Test_Run_To_Exit([] { Load_Config(); }), 5) << "a directory of that name";
    ASSERT_EQ(rmdir(ConfigFileName), 0);

    Write_File(ConfigFileName, Lines(StandardLines));
    // The holder has its own open file, so its exclusive lock clashes with the load's although
    // both are in one process. Closing the handle releases the lock.
    int holder = open(ConfigFileName, O_RDWR);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(Test_Run_To_Exit([] { Load_Config(); }), 32) << "another program writing it";
    close(holder);
}

// The process stands in a directory that has been removed, so no relative name can be found from
// it. The code must be 3 for the path, not 2 as for a file missing from an existing directory.
TEST_F(ConfigFile, VanishedWorkingDirectory) {
    std::string gone = Path + "/gone";
    ASSERT_EQ(mkdir(gone.c_str(), 0755), 0);
    ASSERT_EQ(chdir(gone.c_str()), 0);
    ASSERT_EQ(rmdir(gone.c_str()), 0);
    EXPECT_EQ(Test_Run_To_Exit([] { Load_Config(); }), 3) << "load";
    EXPECT_EQ(Test_Run_To_Exit([] { Save_Config(); }), 3) << "save";
    Expect_Stop_Message(3);
}

// Reading streams: a line of tens of megabytes costs no more memory than its kept characters.
TEST_F(ConfigFile, HugeLinesLoadInBoundedMemory) {
    // The first line is "Ann" and 8 MiB of x's, of which the first name keeps 15 characters: "Ann"
    // and twelve x's.
    constexpr size_t LongLine = 8u << 20;
    constexpr off_t Hole = 64 << 20; // reads as NUL bytes, which a number line passes over
    int handle = open(ConfigFileName, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(handle, 0);
    std::string start = "Ann";
    ASSERT_EQ(write(handle, start.data(), start.size()), static_cast<ssize_t>(start.size()));
    // The long line is written in 128 pieces of 64 KiB. Building it whole would raise the
    // process's peak memory before the load starts, and a load that held the line too would then
    // not show.
    const std::string chunk(1 << 16, 'x');
    for (size_t written = 0; written < LongLine; written += chunk.size()) {
        ASSERT_EQ(write(handle, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    }
    std::string middle = "\r\nLee\r\nThe Board\r\n";
    ASSERT_EQ(write(handle, middle.data(), middle.size()), static_cast<ssize_t>(middle.size()));
    ASSERT_GE(lseek(handle, Hole, SEEK_CUR), 0);
    std::string rest = "3\r\n" + Lines({"30", "Y", "N", "50", "10 20 5", "20 30 10", "30 40 15",
                                        "40 50 20", "50 60 25", "Y"});
    ASSERT_EQ(write(handle, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    close(handle);

    struct rusage before;
    // ru_maxrss is the highest memory use so far and does not fall again, so the difference
    // between the two readings is what the load added to the peak.
    getrusage(RUSAGE_SELF, &before);
    EXPECT_EQ(Test_Run_To_Exit([] { Load_Config(); }), -1);
    struct rusage after;
    getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(Describe_Config(),
              "Annxxxxxxxxxxxx|Lee|The Board|3|30|Y|N|50|10,20,5|20,30,10|30,40,15|40,50,20|50,"
              "60,25|Y");
    // ru_maxrss is in KiB; holding either line would have raised it by megabytes.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 4096) << "the peak grew while loading";
}

// --- Words ---

TEST(ConfigWords, WordStart) {
    // Positions count from 1, and 0 means that there is no such word. A start inside a word counts
    // the rest of it as the first word, so start 2 in "ab cd" gives 2; a start on a space moves on
    // to the next word, so start 3 gives 4. Only spaces separate: "a\tb" is one word.
    static const struct {
        uint8_t start;
        uint8_t n;
        const char *text;
        uint8_t position;
    } Cases[] = {
        {1, 1, "ab cd", 1},  {1, 2, "ab cd", 4},    {1, 3, "ab cd", 0}, {2, 1, "ab cd", 2},
        {3, 1, "ab cd", 4},  {4, 2, "ab cd ef", 7}, {1, 1, "   x", 4},  {1, 2, "a   b", 5},
        {6, 1, "ab cd", 0},  {1, 0, "ab cd", 0},    {1, 1, "", 0},      {1, 1, "   ", 0},
        {1, 2, "a\tb c", 5},
    };
    for (const auto &c : Cases) {
        EXPECT_EQ(Word_Start(c.start, c.n, c.text), c.position)
            << "start " << int(c.start) << ", word " << int(c.n) << " of '" << c.text << "'";
    }
}

// The result runs from word n up to the space before word n + k, with the spaces in between kept:
// two words from the second of "a b  c d" are "b  c". When no such later word exists it runs to
// the end, trailing spaces included. In the last case n + k is 256, which does not fit in 8 bits
// and must still give the whole text.
TEST(ConfigWords, ExtractWord) {
    static const struct {
        uint8_t n;
        uint8_t k;
        const char *text;
        const char *words;
    } Cases[] = {
        {1, 1, "10 20 5", "10"},  {2, 1, "10 20 5", "20"},
        {3, 1, "10 20 5", "5"},   {4, 1, "10 20 5", ""},
        {1, 1, " 20 5", "20"},    {2, 1, "10 20 ", "20 "},
        {1, 1, "10  ", "10  "},   {2, 1, "10  ", ""},
        {1, 1, "  ", ""},         {2, 2, "a b  c d", "b  c"},
        {1, 3, "a b c", "a b c"}, {2, 5, "a b c  ", "b c  "},
        {0, 1, "a", ""},          {1, 1, "", ""},
        {1, 255, "a b", "a b"},
    };
    for (const auto &c : Cases) {
        EXPECT_EQ(Extract_Word(c.n, c.k, c.text).Str(), c.words)
            << int(c.k) << " words from word " << int(c.n) << " of '" << c.text << "'";
    }
}

// --- Saving ---

void Set_Sample_Config() {
    // Starting from an empty record leaves Auto_LD_Upgrade and level row 2 empty, so that a save
    // also has to write fields without a value.
    Empty_Config();
    Config.Sysop_First_Name = "Ann";
    Config.Sysop_Last_Name = "Lee Ray";
    Config.BBS_Name = "The Board";
    Config.Call_Tries = -3;
    Config.Carrier_Wait_Secs = 0;
    Config.Allow_LD_Callback = "Y";
    Config.Auto_LD_Level = "A 1";
    Level_Table.Rows[1] = Level_Entry{"10", "20", "5"};
    Level_Table.Rows[3] = Level_Entry{"", "30", ""};
    Level_Table.Rows[4] = Level_Entry{"40", "", ""};
    Level_Table.Rows[5] = Level_Entry{"50", "60", "25"};
    Config.Let_User_Change = "N";
}
// A level line has its two separating spaces whatever is empty: row 2 is two spaces, row 3 is " 30
// " and row 4 is "40  ". The whole is 80 bytes, a length that
// AFailedRewriteInPlacePutsTheOldBytesBack relies on.
const char *const SampleBytes = "Ann\r\nLee Ray\r\nThe Board\r\n-3\r\n0\r\nY\r\n\r\nA 1\r\n"
                                "10 20 5\r\n  \r\n 30 \r\n40  \r\n50 60 25\r\nN\r\n";

TEST_F(ConfigFile, SaveWritesTheFourteenLines) {
    Set_Sample_Config();
    EXPECT_EQ(Test_Run_To_Exit([] { Save_Config(); }), -1);
    // Both sides go through Printable so that a failure shows line ends and trailing spaces.
    EXPECT_EQ(Printable(Read_File(ConfigFileName)), Printable(SampleBytes));

    // The second save also meets an existing file, the one just written, and must leave nothing of
    // it.
    Empty_Config();
    EXPECT_EQ(Test_Run_To_Exit([] { Save_Config(); }), -1);
    EXPECT_EQ(Printable(Read_File(ConfigFileName)),
              "\\r\\n\\r\\n\\r\\n0\\r\\n0\\r\\n\\r\\n\\r\\n\\r\\n  \\r\\n  \\r\\n  \\r\\n  \\r\\n  "
              "\\r\\n\\r\\n");
    // The save works through a temporary file beside the target, so a complete listing shows
    // whether it was cleared away.
    EXPECT_EQ(Directory_Entries(), std::vector<std::string>{ConfigFileName});
}

// Every field at its longest: the output passes through the buffer several times.
TEST_F(ConfigFile, SaveFullLengthValues) {
    // No Empty_Config is needed, since every field is set here. The result has 242 bytes: 104 for
    // the first eight lines, five level lines of 27, and 3 for the last.
    Config.Sysop_First_Name = std::string(15, 'F').c_str();
    Config.Sysop_Last_Name = std::string(15, 'L').c_str();
    Config.BBS_Name = std::string(35, 'B').c_str();
    Config.Call_Tries = -32768;
    Config.Carrier_Wait_Secs = 32767;
    Config.Allow_LD_Callback = "\xE9";
    Config.Auto_LD_Upgrade = " ";
    Config.Auto_LD_Level = std::string(10, 'A').c_str();
    std::string expected = std::string(15, 'F') + "\r\n" + std::string(15, 'L') + "\r\n" +
                           std::string(35, 'B') + "\r\n-32768\r\n32767\r\n\xE9\r\n \r\n" +
                           std::string(10, 'A') + "\r\n";
    for (uint8_t row = 1; row <= LevelRows; ++row) {
        // The row's digit is put in as the eleventh character of Old_Level. It must not appear in
        // the expected line, which has ten O's only.
        std::string digit(1, static_cast<char>('0' + row));
        // The eleventh character of Old_Level is cut off.
        Level_Table.Rows[row] = Level_Entry{(std::string(10, 'O') + digit).c_str(),
                                            std::string(10, 'N').c_str(), "TTT"};
        expected += std::string(10, 'O') + " " + std::string(10, 'N') + " TTT\r\n";
    }
    Config.Let_User_Change = "y";
    expected += "y\r\n";
    EXPECT_EQ(Test_Run_To_Exit([] { Save_Config(); }), -1);
    EXPECT_EQ(Printable(Read_File(ConfigFileName)), Printable(expected));
}

// Loading is not the exact reverse of saving for every record: a row with only New_Level "30" is
// saved as " 30 " and would be read back with "30 " in Old_Level. The rows here therefore have all
// three values, none of them with a space, while the other texts carry odd spaces, a tab and a
// byte above 127.
TEST_F(ConfigFile, RoundTrip) {
    Empty_Config();
    Config.Sysop_First_Name = " Ann  Marie";
    Config.Sysop_Last_Name = "O'Lee\t\xE9";
    Config.BBS_Name = "The  Board ";
    Config.Call_Tries = -32768;
    Config.Carrier_Wait_Secs = 45;
    Config.Allow_LD_Callback = " ";
    Config.Auto_LD_Upgrade = "n";
    Config.Auto_LD_Level = "a level  x";
    for (uint8_t row = 1; row <= LevelRows; ++row) {
        std::string digit(1, static_cast<char>('0' + row));
        Level_Table.Rows[row] =
            Level_Entry{("old" + digit).c_str(), ("new" + digit).c_str(), (digit + "00").c_str()};
    }
    Config.Let_User_Change = "?";
    // The description is taken before the save, and the record is overwritten before the load, so
    // the values compared at the end can only come from the file.
    std::string saved = Describe_Config();
    ASSERT_EQ(Test_Run_To_Exit([] { Save_Config(); }), -1);
    Fill_Stale_Values();
    ASSERT_EQ(Test_Run_To_Exit([] { Load_Config(); }), -1);
    EXPECT_EQ(Describe_Config(), saved);
}

TEST_F(ConfigFile, SaveReplacesAnOldFileWhole) {
    // The old file is far longer than the 80 new bytes, so a save that wrote over its start
    // without cutting it would leave a tail of o's.
    Write_File(ConfigFileName, std::string(5000, 'o'));
    Set_Sample_Config();
    EXPECT_EQ(Test_Run_To_Exit([] { Save_Config(); }), -1);
    EXPECT_EQ(Printable(Read_File(ConfigFileName)), Printable(SampleBytes));
    EXPECT_EQ(Directory_Entries(), std::vector<std::string>{ConfigFileName});
}

TEST_F(ConfigFile, SaveKeepsPermissionBitsOwnerAndGroup) {
    // All four modes let the owner write, since a file without that right is refused. 0200 lets
    // the owner write but not read, so for an ordinary user the save has to manage without reading
    // the old file.
    for (mode_t mode : {0640, 0604, 0200, 0664}) {
        Write_File(ConfigFileName, "old\r\n");
        ASSERT_EQ(chmod(ConfigFileName, mode), 0);
        bool root = geteuid() == 0;
        // Only root may give a file to another owner. Without root the test still checks the
        // permission bits.
        if (root) {
            ASSERT_EQ(chown(ConfigFileName, 1234, 4321), 0);
        }
        Set_Sample_Config();
        EXPECT_EQ(Test_Run_To_Exit([] { Save_Config(); }), -1) << std::oct << mode;
        struct stat status;
        ASSERT_EQ(stat(ConfigFileName, &status), 0);
        // The mask removes the file type, which st_mode holds as well.
        EXPECT_EQ(status.st_mode & 07777, mode) << std::oct << mode;
        if (root) {
            EXPECT_EQ(status.st_uid, 1234u);
            EXPECT_EQ(status.st_gid, 4321u);
        }
        // After mode 0200 an ordinary user could not read the file back, so it is made readable
        // once the mode has been checked.
        ASSERT_EQ(chmod(ConfigFileName, 0644), 0);
        EXPECT_EQ(Printable(Read_File(ConfigFileName)), Printable(SampleBytes));
        ASSERT_EQ(unlink(ConfigFileName), 0);
    }
}

TEST_F(ConfigFile, NewFileGetsOrdinaryPermissions) {
    // The umask decides what a new file gets: 0666 without 022 is 0644. It belongs to the whole
    // process, so it is fixed for this save and put back before any check can leave the test.
    mode_t old_mask = umask(022);
    Set_Sample_Config();
    EXPECT_EQ(Test_Run_To_Exit([] { Save_Config(); }), -1);
    umask(old_mask);
    struct stat status;
    ASSERT_EQ(stat(ConfigFileName, &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    EXPECT_EQ(status.st_uid, geteuid());
}

// The save has to follow both links and replace the file at their end. Replacing the name
// dorvance.cfg itself would turn the link into a plain file and leave door/door.cfg with its old
// bytes.
TEST_F(ConfigFile, SaveThroughASymbolicLinkReplacesItsTarget) {
    ASSERT_EQ(mkdir("door", 0755), 0);
    Write_File("door/door.cfg", "old\r\n");
    ASSERT_EQ(chmod("door/door.cfg", 0640), 0);
    ASSERT_EQ(symlink("door/door.cfg", "step.cfg"), 0);
    ASSERT_EQ(symlink("step.cfg", ConfigFileName), 0); // a chain of two links
    Set_Sample_Config();
    EXPECT_EQ(Test_Run_To_Exit([] { Save_Config(); }), -1);

    // readlink adds no NUL, so the array starts zeroed and its last byte is kept out of the call.
    char link[256] = {};
    ASSERT_GT(readlink(ConfigFileName, link, sizeof link - 1), 0) << "the link is still a link";
    EXPECT_STREQ(link, "step.cfg");
    EXPECT_EQ(Printable(Read_File("door/door.cfg")), Printable(SampleBytes));
    struct stat status;
    ASSERT_EQ(stat("door/door.cfg", &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    // The temporary file belongs beside the target, so the target's directory must be as clean as
    // the current one.
    EXPECT_EQ(Directory_Entries("door"), std::vector<std::string>{"door.cfg"});
    EXPECT_EQ(Directory_Entries(), (std::vector<std::string>{"door", ConfigFileName, "step.cfg"}));
}

// A link to a file not there yet: the file is made where the link points, as a plain create
// through the link would have made it.
TEST_F(ConfigFile, SaveThroughADanglingLinkCreatesItsTarget) {
    ASSERT_EQ(mkdir("door", 0755), 0);
    ASSERT_EQ(symlink("door/made.cfg", ConfigFileName), 0);
    Set_Sample_Config();
    EXPECT_EQ(Test_Run_To_Exit([] { Save_Config(); }), -1);
    EXPECT_EQ(Printable(Read_File("door/made.cfg")), Printable(SampleBytes));
    struct stat status;
    // lstat looks at the link itself; stat would follow it and report the new file.
    ASSERT_EQ(lstat(ConfigFileName, &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
}

// --- Saves that fail: the code, the old file byte for byte, nothing left behind ---

void Expect_Failed_Save(int code, const char *old_bytes, const std::string &directory = ".") {
    // Call this with the configuration file in the current directory, or name its directory,
    // because the save itself always uses the current one. The listing is taken first and compared
    // last, so a forgotten temporary file shows, and so does a file that vanished. Pass nullptr
    // for old_bytes when there is no old file whose contents can be compared.
    std::vector<std::string> entries = Directory_Entries(directory);
    Set_Sample_Config();
    EXPECT_EQ(Test_Run_To_Exit([] { Save_Config(); }), code);
    Expect_Stop_Message(code);
    if (old_bytes != nullptr) {
        EXPECT_EQ(Printable(Read_File(directory + "/" + ConfigFileName)), Printable(old_bytes));
    }
    EXPECT_EQ(Directory_Entries(directory), entries) << "something was left behind";
}

TEST_F(ConfigFile, SaveRefusesAReadOnlyFile) {
    Write_File(ConfigFileName, "old\r\nbytes\r\n");
    ASSERT_EQ(chmod(ConfigFileName, 0444), 0);
    // Replacing a file by a rename needs rights on the directory only, so the system alone would
    // not stop this save: the file's own mode has to be looked at.
    Expect_Failed_Save(5, "old\r\nbytes\r\n"); // also for root, who could write it
    ASSERT_EQ(chmod(ConfigFileName, 0644), 0);

    // The same through a link to it.
    ASSERT_EQ(rename(ConfigFileName, "real.cfg"), 0);
    ASSERT_EQ(chmod("real.cfg", 0444), 0);
    ASSERT_EQ(symlink("real.cfg", ConfigFileName), 0);
    Expect_Failed_Save(5, "old\r\nbytes\r\n");
}

TEST_F(ConfigFile, SaveRefusesADirectoryOfThatName) {
    ASSERT_EQ(mkdir(ConfigFileName, 0755), 0);
    // The file inside shows that the directory was neither emptied nor replaced.
    Write_File(std::string(ConfigFileName) + "/inside", "kept");
    Expect_Failed_Save(5, nullptr);
    EXPECT_EQ(Read_File(std::string(ConfigFileName) + "/inside"), "kept");

    // A link to a directory is refused the same way.
    ASSERT_EQ(rename(ConfigFileName, "folder"), 0);
    ASSERT_EQ(symlink("folder", ConfigFileName), 0);
    Expect_Failed_Save(5, nullptr);
}

TEST_F(ConfigFile, SaveRefusesAFileInUse) {
    Write_File(ConfigFileName, "old\r\n");
    int reader = open(ConfigFileName, O_RDONLY); // the door, reading it
    // A shared lock allows other readers but clashes with the exclusive use a save needs, hence
    // 32.
    ASSERT_EQ(flock(reader, LOCK_SH | LOCK_NB), 0);
    Expect_Failed_Save(32, "old\r\n");
    close(reader);
}

TEST_F(ConfigFile, SaveOnAFullDiskKeepsTheOldFile) {
    std::string skip_reason;
    if (!Mount_Small_Disk("disk", "64k", skip_reason)) GTEST_SKIP() << skip_reason;
    // The old file has to be there before the disk is filled, since there is no room for it
    // afterwards.
    Write_File(Mount_Point + "/" + ConfigFileName, "old\r\nbytes\r\n");
    {
        std::string filler = Mount_Point + "/filler";
        int handle = open(filler.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(handle, 0);
        const std::string block(4096, 'f');
        // Whole blocks are written until one no longer fits, then single bytes until nothing does,
        // so that no small rest is left that could take part of the new file.
        while (write(handle, block.data(), block.size()) > 0) {
        }
        while (write(handle, block.data(), 1) > 0) {
        }
        close(handle);
    }
    // The save must run on the small disk, where its temporary file finds no room.
    ASSERT_EQ(chdir(Mount_Point.c_str()), 0);
    Expect_Failed_Save(101, "old\r\nbytes\r\n");
}

TEST_F(ConfigFile, SaveOnAReadOnlyFileSystem) {
    std::string skip_reason;
    if (!Mount_Small_Disk("disk", "64k", skip_reason)) GTEST_SKIP() << skip_reason;
    ASSERT_EQ(chdir(Mount_Point.c_str()), 0);
    if (!Remount_Read_Only()) GTEST_SKIP() << "this machine does not let us remount read-only";
    Expect_Failed_Save(150, nullptr); // no file yet

    // Remounting without the read-only flag makes the disk writable again, just long enough to put
    // an old file there for the second check.
    ASSERT_EQ(mount("tmpfs", Mount_Point.c_str(), "tmpfs", MS_REMOUNT, Mount_Options.c_str()), 0);
    Write_File(ConfigFileName, "old\r\n");
    ASSERT_TRUE(Remount_Read_Only());
    Expect_Failed_Save(150, "old\r\n");
}

// --- Names as DOS saw them, files shared by several names, directories not ours ---

// Runs body as the user "nobody" where the test runs as root, so that permissions bite;
// false when that cannot be done.
bool As_Nobody(const std::function<void()> &body) {
    constexpr uid_t Nobody = 65534;
    if (geteuid() != 0) return false;
    // The group goes first: once the user is changed, the process may no longer change its group.
    // The way back is the other way round, and it is possible because only the effective ids were
    // changed.
    if (setegid(Nobody) != 0 || seteuid(Nobody) != 0) return false;
    // An ASSERT that fails inside the body returns from the body only, so root's ids are restored
    // below in that case too.
    body();
    EXPECT_EQ(seteuid(0), 0);
    EXPECT_EQ(setegid(0), 0);
    return true;
}

// Tells the two ways of saving apart: the number stays the same when a file is rewritten in place
// and changes when a new file is renamed over it. Links are followed, so it is the number of the
// file they lead to.
ino_t Inode_Of(const char *name) {
    struct stat status;
    EXPECT_EQ(stat(name, &status), 0) << name;
    return status.st_ino;
}

TEST_F(ConfigFile, ANameThatDiffersOnlyInCaseIsTheFile) {
    static const struct {
        const char *what;
        std::vector<std::string> names; // the entries there; the first holds the standard file
        const char *file;               // the one loaded and saved
    } Cases[] = {
        {"a file copied from DOS", {"DORVANCE.CFG"}, "DORVANCE.CFG"},
        {"mixed case", {"Dorvance.Cfg"}, "Dorvance.Cfg"},
        {"the exact name wins", {"dorvance.cfg", "DORVANCE.CFG"}, "dorvance.cfg"},
        {"of several, the first in byte order",
         {"DORVANCE.CFG", "Dorvance.cfg", "dorvance.CFG"},
         "DORVANCE.CFG"},
    };
    for (const auto &c : Cases) {
        for (const std::string &name : c.names) {
            // Only the file that should be chosen holds the standard lines, so loading any of the
            // others gives different values. In byte order capitals come before small letters,
            // which makes DORVANCE.CFG the first of the three in the last case.
            Write_File(name, name == c.file ? Lines(StandardLines) : "other\r\n");
        }
        Fill_Stale_Values();
        // The existence test must find the same file as the load does, or the program would take
        // an existing file for a missing one.
        EXPECT_TRUE(File_Exists(ConfigFileName)) << c.what;
        EXPECT_EQ(Test_Run_To_Exit([] { Load_Config(); }), -1) << c.what;
        EXPECT_EQ(Describe_Config(), StandardValues) << c.what;
        Set_Sample_Config();
        EXPECT_EQ(Test_Run_To_Exit([] { Save_Config(); }), -1) << c.what;
        EXPECT_EQ(Printable(Read_File(c.file)), Printable(SampleBytes)) << c.what;
        std::vector<std::string> names = c.names;
        // The listing is compared in sorted order, while the names of a case stand with the
        // expected file first.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(Directory_Entries(), names) << c.what << ": no second file";
        for (const std::string &name : c.names) {
            if (name != c.file) {
                EXPECT_EQ(Read_File(name), "other\r\n") << c.what;
            }
            // The next case uses some of the same names, so each one is removed.
            ASSERT_EQ(unlink(name.c_str()), 0);
        }
    }
}

// A rename over one name of a file would leave its other names with the old contents. The save has
// to write into the file itself, and the old one is longer than the new so that a missing cut at
// the end would show.
TEST_F(ConfigFile, AFileOfSeveralNamesIsRewrittenInPlace) {
    ASSERT_EQ(mkdir("node2", 0755), 0);
    Write_File(ConfigFileName,
               "old\r\nbytes and more bytes than the new file\r\n" + std::string(300, 'x'));
    ASSERT_EQ(chmod(ConfigFileName, 0640), 0);
    ASSERT_EQ(link(ConfigFileName, "node2/dorvance.cfg"), 0);
    ino_t inode = Inode_Of(ConfigFileName);
    Set_Sample_Config();
    EXPECT_EQ(Test_Run_To_Exit([] { Save_Config(); }), -1);
    EXPECT_EQ(Printable(Read_File(ConfigFileName)), Printable(SampleBytes));
    EXPECT_EQ(Printable(Read_File("node2/dorvance.cfg")), Printable(SampleBytes))
        << "the other name sees the new contents";
    EXPECT_EQ(Inode_Of(ConfigFileName), inode);
    struct stat status;
    ASSERT_EQ(stat(ConfigFileName, &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(status.st_nlink, 2u);
    EXPECT_EQ(Directory_Entries(), (std::vector<std::string>{ConfigFileName, "node2"}));
}

TEST_F(ConfigFile, AWritableFileInADirectoryNotOursIsRewrittenInPlace) {
    ASSERT_EQ(mkdir("door", 0755), 0); // root's: nobody may make files in it
    Write_File("door/dorvance.cfg", "old\r\n");
    ASSERT_EQ(chmod("door/dorvance.cfg", 0666), 0);
    // The other user has to be able to pass through the scratch directory to reach door.
    ASSERT_EQ(chmod(".", 0755), 0);
    ino_t inode = Inode_Of("door/dorvance.cfg");
    Set_Sample_Config();
    // The start value is not the expected -1, so a body that ends early at its ASSERT cannot pass
    // as a good save.
    int exit_code = 0;
    bool ran = As_Nobody([&] {
        ASSERT_EQ(chdir("door"), 0);
        exit_code = Test_Run_To_Exit([] { Save_Config(); });
        ASSERT_EQ(chdir(".."), 0);
    });
    if (!ran) GTEST_SKIP() << "needs root, to take the rights of another user";
    EXPECT_EQ(exit_code, -1);
    EXPECT_EQ(Printable(Read_File("door/dorvance.cfg")), Printable(SampleBytes));
    EXPECT_EQ(Inode_Of("door/dorvance.cfg"), inode);
    EXPECT_EQ(Directory_Entries("door"), std::vector<std::string>{"dorvance.cfg"});

    // A read-only file there is still refused, and a missing one cannot be made.
    ASSERT_EQ(chmod("door/dorvance.cfg", 0444), 0);
    As_Nobody([] {
        ASSERT_EQ(chdir("door"), 0);
        Expect_Failed_Save(5, SampleBytes);
        // Confirms that the directory really denies this user changes. If the name could be
        // removed here, the case would not test what it is meant to.
        ASSERT_EQ(unlink(ConfigFileName), -1);
        ASSERT_EQ(chdir(".."), 0);
    });
    ASSERT_EQ(unlink("door/dorvance.cfg"), 0);
    // With no file left there is nothing to rewrite in place, and the directory allows no new one,
    // so the save ends with 5.
    As_Nobody([] {
        ASSERT_EQ(chdir("door"), 0);
        Expect_Failed_Save(5, nullptr);
        ASSERT_EQ(chdir(".."), 0);
    });
}

// Every kind of lock another program holds on the file stops the save with 32 and the file
// untouched, whichever way it would have been saved: replaced, rewritten in place as a file
// of several names, or in place in a directory not ours.
TEST_F(ConfigFile, SaveRefusesAFileThatAnotherProgramLocksInAnyWay) {
    const char *const old_bytes = "old\r\nbytes\r\n";
    enum Way { Replaced, SeveralNames, DirectoryNotOurs };
    // Three ways and seven kinds of lock make 21 rounds, each with files made anew, so that a
    // round does not depend on what the one before left.
    for (Way way : {Replaced, SeveralNames, DirectoryNotOurs}) {
        for (Other_Lock_Kind kind :
             {FlockShared, FlockExclusive, PosixRead, PosixWrite, LockfRange, OfdRead, OfdWrite}) {
            std::error_code ignored;
            for (const std::string &name : Directory_Entries())
                std::filesystem::remove_all(name, ignored);
            ASSERT_EQ(mkdir("door", 0755), 0);
            Write_File("door/dorvance.cfg", old_bytes);
            ASSERT_EQ(chmod("door/dorvance.cfg", 0666), 0);
            if (way == SeveralNames) {
                ASSERT_EQ(link("door/dorvance.cfg", "door/node2.cfg"), 0);
            }
            Lock_Holder holder;
            ASSERT_TRUE(Hold_Lock(holder, "door/dorvance.cfg", kind)) << Lock_Kind_Name(kind);
            std::string what = std::string(Lock_Kind_Name(kind)) + ", way " + std::to_string(way);
            if (way == DirectoryNotOurs) {
                ASSERT_EQ(chmod(".", 0755), 0);
                bool ran = As_Nobody([&] {
                    ASSERT_EQ(chdir("door"), 0);
                    Expect_Failed_Save(32, old_bytes);
                    ASSERT_EQ(chdir(".."), 0);
                });
                if (!ran) {
                    // GTEST_SKIP returns from the test at once, so the lock has to be given back
                    // first.
                    Release_Lock(holder);
                    GTEST_SKIP() << "the directory not ours needs root, to take another's rights";
                }
            } else {
                ASSERT_EQ(chdir("door"), 0);
                Expect_Failed_Save(32, old_bytes);
                ASSERT_EQ(chdir(".."), 0);
            }
            Release_Lock(holder);
            EXPECT_EQ(Read_File("door/dorvance.cfg"), old_bytes) << what;
            if (way == SeveralNames) {
                // If the two names no longer led to the same file, one of them would have been
                // replaced although the save reported a failure.
                EXPECT_EQ(Inode_Of("door/node2.cfg"), Inode_Of("door/dorvance.cfg")) << what;
            }
        }
    }
}

// fs.protected_symlinks on, for the body (root may switch it on for a moment); false when it
// is off and cannot be switched on.
bool With_Protected_Symlinks(const std::function<void()> &body) {
    const char *const setting = "/proc/sys/fs/protected_symlinks";
    std::string old_value = Read_File(setting);
    // An empty text means that the setting cannot be read on this system.
    if (old_value.empty()) return false;
    bool switched = false;
    if (old_value[0] == '0') {
        if (geteuid() != 0) return false;
        std::ofstream(setting) << "1\n";
        // The stream reports no error here when the write is refused, so the value is read back to
        // see whether it took effect.
        if (Read_File(setting)[0] != '1') return false;
        switched = true;
    }
    body();
    // The setting is not limited to this process, so a value changed for the test is put back. One
    // that was already on is left alone.
    if (switched) std::ofstream(setting) << old_value;
    return true;
}

// In a sticky directory that everybody may write, the kernel does not let root follow a link
// of another user (fs.protected_symlinks): neither does the save, which stops with 5 and
// writes nothing, through a link to an existing file or to one not made yet.
TEST_F(ConfigFile, SaveFollowsNoLinkThatTheKernelWouldNot) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to be the one whom the links may not lead";
    ASSERT_EQ(chmod(".", 0755), 0);
    ASSERT_EQ(mkdir("public", 01777), 0);
    // mkdir takes the umask off the mode it is given, so chmod is needed to let everybody write
    // here.
    ASSERT_EQ(chmod("public", 01777), 0);
    Write_File("root-only", "root's own\r\n");
    ASSERT_EQ(chmod("root-only", 0600), 0);
    // Both targets are absolute paths, because a relative link would be looked up from the
    // directory public, where the link stands.
    std::string target = Path + "/root-only";
    std::string missing = Path + "/made-by-root";
    bool protected_links = With_Protected_Symlinks([&] {
        for (const std::string &to : {target, missing}) {
            ASSERT_EQ(chdir("public"), 0);
            // The link must belong to another user than the one who saves, hence the change of
            // user for this step alone.
            As_Nobody([&] { ASSERT_EQ(symlink(to.c_str(), ConfigFileName), 0); });
            Expect_Failed_Save(5, nullptr);
            ASSERT_EQ(unlink(ConfigFileName), 0);
            ASSERT_EQ(chdir(".."), 0);
        }
    });
    if (!protected_links) GTEST_SKIP() << "fs.protected_symlinks is off and cannot be switched on";
    EXPECT_EQ(Read_File("root-only"), "root's own\r\n");
    // The link to the missing name would have created this file if it had been followed.
    EXPECT_NE(access("made-by-root", F_OK), 0);
    EXPECT_EQ(Directory_Entries(), (std::vector<std::string>{"public", "root-only"}));
}

// Every extended attribute of a file by name, with its value.
std::map<std::string, std::string> Attributes_Of(const char *name) {
    std::map<std::string, std::string> attributes;
    char names[4096];
    ssize_t length = listxattr(name, names, sizeof names);
    // listxattr returns the names one after another, each closed by a NUL, so the next starts one
    // past the length: after "user.door" at 0 it starts at 10. A failed call gives -1 and so an
    // empty map.
    for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        char value[4096];
        ssize_t size = getxattr(name, names + at, value, sizeof value);
        // An attribute that cannot be read stays in the map with a mark, so that losing it would
        // still show as a difference.
        attributes[names + at] = size >= 0 ? std::string(value, size) : "(unreadable)";
    }
    return attributes;
}

// An access list as the kernel keeps it in system.posix_acl_access: version 2, then entries
// of tag, permissions and id (little-endian 16, 16 and 32 bits).
std::string Access_List(const std::vector<std::array<uint32_t, 3>> &entries) {
    // The length 4 keeps the zero bytes of the version. An entry adds eight bytes: {AclUser, 6,
    // 65534} becomes 02 00 06 00 FE FF 00 00. The kernel expects the entries in the order of the
    // owner, named users, the owning group, the mask and the others, so callers must list them
    // that way.
    std::string bytes("\x02\x00\x00\x00", 4);
    for (const auto &entry : entries) {
        for (int byte = 0; byte < 2; ++byte) bytes += static_cast<char>(entry[0] >> (8 * byte));
        for (int byte = 0; byte < 2; ++byte) bytes += static_cast<char>(entry[1] >> (8 * byte));
        for (int byte = 0; byte < 4; ++byte) bytes += static_cast<char>(entry[2] >> (8 * byte));
    }
    return bytes;
}
// Only entries for a named user or group carry an id; the others use AclNoId.
constexpr uint32_t AclUserObj = 0x01, AclUser = 0x02, AclGroupObj = 0x04, AclMask = 0x10,
                   AclOther = 0x20, AclNoId = 0xFFFFFFFF;

// The new file carries the old one's extended attributes and its access list (named users'
// rights, and the owning group's read-only right under a read-write mask, so that the mode's
// group bits are rw while the group may only read): nothing is lost, nobody gains a right. A
// default access list of the directory that the old file did not have is not given to it.
TEST_F(ConfigFile, SaveKeepsTheAccessListAndExtendedAttributes) {
    Write_File(ConfigFileName, "old\r\n");
    ASSERT_EQ(chmod(ConfigFileName, 0640), 0);
    const std::string acl = Access_List({{AclUserObj, 6, AclNoId},
                                         {AclUser, 6, 65534},
                                         {AclGroupObj, 4, AclNoId},
                                         {AclMask, 6, AclNoId},
                                         {AclOther, 0, AclNoId}});
    if (setxattr(ConfigFileName, "user.door", "node 1", 6, 0) != 0 ||
        setxattr(ConfigFileName, "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
        GTEST_SKIP() << "this file system keeps no extended attributes or access lists: "
                     << std::strerror(errno);
    }
    if (geteuid() == 0) {
        ASSERT_EQ(setxattr(ConfigFileName, "trusted.door", "root's", 6, 0), 0);
    }
    // The directory's default list would give nobody and the group every right.
    const std::string wide = Access_List({{AclUserObj, 7, AclNoId},
                                          {AclUser, 7, 65534},
                                          {AclGroupObj, 7, AclNoId},
                                          {AclMask, 7, AclNoId},
                                          {AclOther, 7, AclNoId}});
    // A default list is given only to files made afterwards. The old file has none of it, but a
    // temporary file made by the save will, so the save has to undo that.
    ASSERT_EQ(setxattr(".", "system.posix_acl_default", wide.data(), wide.size(), 0), 0);
    std::map<std::string, std::string> before = Attributes_Of(ConfigFileName);
    struct stat old_status;
    ASSERT_EQ(stat(ConfigFileName, &old_status), 0);
    EXPECT_EQ(old_status.st_mode & 07777, 0660u) << "the mask shows as the group bits";
    Set_Sample_Config();
    EXPECT_EQ(Test_Run_To_Exit([] { Save_Config(); }), -1);
    EXPECT_EQ(Printable(Read_File(ConfigFileName)), Printable(SampleBytes));
    // A rewrite in place would keep the attributes without any effort. The different number shows
    // that they were carried over to a new file.
    EXPECT_NE(Inode_Of(ConfigFileName), old_status.st_ino) << "replaced by a new file";
    EXPECT_EQ(Attributes_Of(ConfigFileName), before);
    struct stat status;
    ASSERT_EQ(stat(ConfigFileName, &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0660u);

    // An old file without an access list: the new one has none either.
    ASSERT_EQ(removexattr(ConfigFileName, "system.posix_acl_access"), 0);
    ASSERT_EQ(chmod(ConfigFileName, 0600), 0);
    before = Attributes_Of(ConfigFileName);
    EXPECT_EQ(Test_Run_To_Exit([] { Save_Config(); }), -1);
    EXPECT_EQ(Attributes_Of(ConfigFileName), before);
    ASSERT_EQ(stat(ConfigFileName, &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(Directory_Entries(), std::vector<std::string>{ConfigFileName});
}

// A save whose temporary file another program removed before the rename (a sweep through a
// path that does not see its lock) stops with 2 and says so; the old file stays.
TEST_F(ConfigFile, ASaveWhoseTemporaryFileWasRemovedSaysSo) {
    Write_File(ConfigFileName, "old\r\n");
    Set_Sample_Config();
    // This save is a rehearsal: it runs only to learn which file call is the last. The old file is
    // then written again, so that the second save takes the same steps.
    ASSERT_EQ(Test_Run_To_Exit([] { Save_Config(); }), -1);
    uint32_t commit = Test_File_Calls(); // the last file call is the commit's
    Write_File(ConfigFileName, "old\r\n");
    Test_Reset_Platform();
    Console_Start();
    Test_On_File_Call([&](uint32_t call) {
        if (call != commit) return;
        for (const std::string &name : Directory_Entries()) {
            // The temporary file's full name is not known beforehand, so it is found by its
            // beginning. The hook runs before the call it is told of, so the file is gone when the
            // rename is tried.
            if (name.rfind(".dorvance.cfg.dorvcfg-", 0) == 0) unlink(name.c_str());
        }
    });
    EXPECT_EQ(Test_Run_To_Exit([] { Save_Config(); }), 2);
    Expect_Stop_Message(2);
    EXPECT_EQ(Test_Screen_Text(1, 2, 80, 2),
              "dorvcfg: the temporary file beside dorvance.cfg was removed by another program");
    EXPECT_EQ(Read_File(ConfigFileName), "old\r\n");
    EXPECT_EQ(Directory_Entries(), std::vector<std::string>{ConfigFileName});
}

// A rewrite in place that fails half-way puts the old bytes back.
TEST_F(ConfigFile, AFailedRewriteInPlacePutsTheOldBytesBack) {
    const char *const old_bytes = "old\r\nbytes\r\n";
    auto prepare = [&] {
        // link fails when the new name exists, so the one from the rehearsal is removed first. The
        // second name is what makes the save rewrite the file in place.
        unlink("other.cfg");
        Write_File(ConfigFileName, old_bytes);
        ASSERT_EQ(link(ConfigFileName, "other.cfg"), 0);
    };
    prepare();
    Set_Sample_Config();
    ASSERT_EQ(Test_Run_To_Exit([] { Save_Config(); }), -1);
    uint32_t commit = Test_File_Calls(); // the last file call is the commit's
    prepare();
    Test_Reset_Platform();
    Console_Start();
    // From the commit on, a file-size limit below the new contents: the rewrite stops with
    // EFBIG after 40 bytes.
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with EFBIG, which the save reports as 101.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    Test_On_File_Call([&](uint32_t call) {
        if (call != commit) return;
        struct rlimit limit = old_limit;
        // The new contents have 80 bytes, so the rewrite stops in the middle, while the 12 old
        // bytes still fit under the limit and can be put back. Only the soft limit is lowered, so
        // it can be raised again afterwards.
        limit.rlim_cur = 40;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    });
    Expect_Failed_Save(101, old_bytes);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(Printable(Read_File("other.cfg")), Printable(old_bytes));
}

// A break (Ctrl-\ or a break signal) at any step of a load or a save ends the program with
// 255; the old file stays as it was and nothing is left beside it.
TEST_F(ConfigFile, ABreakAtAnyStepEndsWithNothingLost) {
    static const struct {
        const char *what;
        bool save;
        bool old_file;
        bool second_name;
    } Cases[] = {
        {"load", false, true, false},
        {"save over a file", true, true, false},
        {"save of a new file", true, false, false},
        {"save in place", true, true, true},
    };
    // A load ignores what follows the fourteenth line, so the long tail does no harm there. It
    // makes the old file much longer than the new contents, so an incomplete restoration after a
    // break would show.
    const std::string old_bytes = Lines(StandardLines) + std::string(20000, 'z');
    for (const auto &c : Cases) {
        auto run = [&] {
            if (c.save) {
                Set_Sample_Config();
                Save_Config();
            } else {
                Load_Config();
            }
        };
        auto prepare = [&] {
            std::error_code ignored;
            for (const std::string &name : Directory_Entries())
                std::filesystem::remove_all(name, ignored);
            if (c.old_file) Write_File(ConfigFileName, old_bytes);
            if (c.second_name) {
                ASSERT_EQ(link(ConfigFileName, "other.cfg"), 0);
            }
        };
        prepare();
        Test_Reset_Platform();
        Console_Start();
        ASSERT_EQ(Test_Run_To_Exit(run), -1) << c.what;
        // The undisturbed run gives the number of steps, and the loop then breaks a fresh run at
        // each of them in turn. The check for more than one call keeps the loop from passing
        // without having tested anything.
        uint32_t calls = Test_File_Calls();
        ASSERT_GT(calls, 1u) << c.what;
        for (uint32_t call = 1; call <= calls; ++call) {
            // The files are made anew for every step, since the run before may have changed them.
            prepare();
            std::vector<std::string> entries = Directory_Entries();
            Test_Reset_Platform();
            Console_Start();
            Test_Break_At_File_Call(call);
            EXPECT_EQ(Test_Run_To_Exit(run), 255) << c.what << ", break at call " << call;
            if (c.old_file) {
                EXPECT_EQ(Read_File(ConfigFileName), old_bytes) << c.what << ", call " << call;
            }
            // Where no old file existed, this also shows that a break left no new configuration
            // file behind.
            EXPECT_EQ(Directory_Entries(), entries) << c.what << ", call " << call;
        }
    }
}

} // namespace
