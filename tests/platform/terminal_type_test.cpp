// tests/platform/terminal_type_test.cpp: which terminal types the backend drives (those whose
// cursor addressing is ANSI's) and how a refused type is shown in the message.
#include "platform/terminal/terminal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks which cursor addressing strings count as ANSI and how a terminal's name is made
// printable. The first test passes capability strings directly to Terminfo_Ansi_Cursor_Address;
// the second takes them from the system's database, where Terminfo_Setup has to load an entry
// before Terminfo_String can read from it. The last covers Terminal_Shown_Name, which works on the
// name alone.
TEST(TerminalType, OnlyAnsiCursorAddressingIsAccepted) {
    static const struct {
        const char *What;
        const char *Cup;
        bool Accepted;
    } Cases[] = {
        {"xterm, tmux, linux", "\x1b[%i%p1%d;%p2%dH", true},
        {"vt100, with padding", "\x1b[%i%p1%d;%p2%dH$<5>", true},
        {"HVP", "\x1b[%i%p1%d;%p2%df", true},
        {"8-bit CSI", "\x9b%i%p1%d;%p2%dH", true},
        {"vt52", "\x1bY%p1%' '%+%c%p2%' '%+%c", false},
        {"adm3a", "\x1b=%p1%' '%+%c%p2%' '%+%c", false},
        {"hp2621", "\x1b&a%p2%dc%p1%dY", false},
        {"counted from 0", "\x1b[%p1%d;%p2%dH", false},
        {"a status line above", "\x1b[%i%p1%{1}%+%d;%p2%dH", false},
        {"zero-padded", "\x1b[%i%p1%02d;%p2%02dH", false},
        {"dumb: none", nullptr, false},
    };
    for (const auto &c : Cases)
        EXPECT_EQ(Terminfo_Ansi_Cursor_Address(c.Cup), c.Accepted) << c.What;
}

// The entries of the system's terminfo database that every Debian system has.
TEST(TerminalType, TheTerminfoDatabaseAgrees) {
    static const struct {
        const char *Term;
        bool Accepted;
    } Cases[] = {
        {"xterm", true},  {"linux", true}, {"vt100", true},
        {"screen", true}, {"vt52", false}, {"dumb", false},
    };
    for (const auto &c : Cases) {
        ASSERT_TRUE(Terminfo_Setup(c.Term)) << c.Term << " is not in the terminfo database";
        EXPECT_EQ(Terminfo_Ansi_Cursor_Address(Terminfo_String("cup")), c.Accepted) << c.Term;
    }
}

TEST(TerminalType, ControlBytesInTheNameAreShownEscaped) {
    // A backslash in the name is doubled, so it cannot be mistaken for the start of an escape.
    // Bytes above 0x7f are escaped one by one, even when they form a valid UTF-8 character.
    static const struct {
        const char *Term;
        const char *Shown;
    } Cases[] = {
        {"xterm-256color", "xterm-256color"},
        {"x\x1b[2Jy", "x\\x1b[2Jy"},
        {"a\nb\rc\x07", "a\\x0ab\\x0dc\\x07"},
        {"back\\slash", "back\\\\slash"},
        {"del\x7f", "del\\x7f"},
        {"\xc3\xa9\x9b", "\\xc3\\xa9\\x9b"},
        {"", ""},
    };
    for (const auto &c : Cases) EXPECT_EQ(Terminal_Shown_Name(c.Term), c.Shown) << c.Shown;
    // One byte over the limit is cut to TermShownBytes and gets three dots; a name of exactly that
    // length is shown whole.
    const std::string long_name(TermShownBytes + 1, 'x');
    EXPECT_EQ(Terminal_Shown_Name(long_name.c_str()), std::string(TermShownBytes, 'x') + "...");
    const std::string fitting(TermShownBytes, 'x');
    EXPECT_EQ(Terminal_Shown_Name(fitting.c_str()), fitting);
}

} // namespace
