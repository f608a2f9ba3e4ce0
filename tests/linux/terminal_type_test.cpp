// tests/linux/terminal_type_test.cpp: which terminal types the backend drives (those whose
// cursor addressing is ANSI's) and how a refused type is shown in the message.
#include "platform/linux/host.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
    const std::string long_name(TermShownBytes + 1, 'x');
    EXPECT_EQ(Terminal_Shown_Name(long_name.c_str()), std::string(TermShownBytes, 'x') + "...");
    const std::string fitting(TermShownBytes, 'x');
    EXPECT_EQ(Terminal_Shown_Name(fitting.c_str()), fitting);
}

// The key modes set while the editor runs and the bytes that give them back: keypad-transmit
// mode as the description gives it (its padding left out), and for xterm and mlterm Alt as an
// Esc prefix, the terminal's own setting saved first and restored.
TEST(TerminalType, KeyModesAndTheirWayBack) {
    static const std::string AltOn = "\x1b[?1036;1039s\x1b[?1036;1039h";
    static const std::string AltBack = "\x1b[?1036;1039r";
    static const struct {
        const char *Term;
        const char *Smkx;
        const char *Rmkx;
        std::string Enter;
        std::string Restore;
    } Cases[] = {
        {"xterm-256color", "\x1b[?1h\x1b=", "\x1b[?1l\x1b>", "\x1b[?1h\x1b=" + AltOn,
         "\x1b[?1l\x1b>" + AltBack},
        {"mlterm", "\x1b[?1h\x1b=", "\x1b[?1l\x1b>", "\x1b[?1h\x1b=" + AltOn,
         "\x1b[?1l\x1b>" + AltBack},
        {"st-256color", "\x1b[?1h\x1b=", "\x1b[?1l\x1b>", "\x1b[?1h\x1b=", "\x1b[?1l\x1b>"},
        {"vt100", "\x1b[?1h\x1b=$<10>", "\x1b[?1l\x1b>$<10/>", "\x1b[?1h\x1b=", "\x1b[?1l\x1b>"},
        {"linux", nullptr, nullptr, "", ""},
        {"half a pair", "\x1b[?1h\x1b=", nullptr, "", ""},
    };
    for (const auto &c : Cases) {
        Terminal_Modes modes = Terminal_Key_Modes(c.Term, c.Smkx, c.Rmkx);
        EXPECT_EQ(modes.Enter, c.Enter) << c.Term;
        EXPECT_EQ(modes.Restore, c.Restore) << c.Term;
    }
}

// GNU screen holds a lone Esc while mouse reporting is on: it is known by $STY or its TERM,
// and tmux by $TMUX whatever its TERM.
TEST(TerminalType, InsideScreen) {
    EXPECT_TRUE(Inside_Screen("screen.xterm-256color", "1234.pts-0.host", nullptr));
    EXPECT_TRUE(Inside_Screen("xterm-256color", "1234.pts-0.host", nullptr)); // screen's "term"
    EXPECT_TRUE(Inside_Screen("screen", nullptr, nullptr));                   // over ssh
    EXPECT_FALSE(Inside_Screen("screen", nullptr, "/tmp/tmux-1000/default,4242,0")); // tmux's TERM
    EXPECT_FALSE(Inside_Screen("tmux-256color", nullptr, "/tmp/tmux-1000/default,4242,0"));
    EXPECT_FALSE(Inside_Screen("xterm-256color", "", ""));
    // Both: screen inside tmux gives screen's TERM, tmux inside screen its own.
    EXPECT_TRUE(
        Inside_Screen("screen.tmux-256color", "99.pts-3.host", "/tmp/tmux-1000/default,4242,0"));
    EXPECT_FALSE(Inside_Screen("tmux-256color", "99.pts-3.host", "/tmp/tmux-1000/default,4242,0"));
}

} // namespace
