// platform/terminal/terminfo.cpp: the facts that terminfo knows about the terminal. Kept in a
// file of its own because <term.h> defines a macro for every capability name ("lines",
// "columns", "bell", ...), which would clash with ordinary names elsewhere.
#include "platform/terminal/terminal.h"

#include <cstring>
#include <string>
#include <term.h>

bool Terminfo_Setup(const char *term, int fd) {
    // Loading another type (the tests load several) frees the description loaded before.
    TERMINAL *previous = cur_term;
    int error = 0;
    bool loaded = setupterm(term, fd, &error) == 0;
    if (loaded && previous != nullptr && previous != cur_term) del_curterm(previous);
    return loaded;
}

const char *Terminfo_String(const char *capability) {
    // tigetstr takes a writable name in older headers, though it never writes to it.
    const char *value = tigetstr(const_cast<char *>(capability));
    if (value == nullptr || value == reinterpret_cast<const char *>(-1)) return nullptr;
    return value;
}

int Terminfo_Number(const char *capability) {
    int value = tigetnum(const_cast<char *>(capability));
    return value >= 0 ? value : -1;
}

bool Terminfo_Flag(const char *capability) {
    return tigetflag(const_cast<char *>(capability)) > 0; // -1: not a boolean capability
}

bool Terminfo_Ansi_Cursor_Address(const char *cup) {
    if (cup == nullptr) return false;
    const char *expanded = tiparm(cup, 4, 9); // row 5, column 10 counted from 1
    if (expanded == nullptr) return false;
    std::string sent;
    for (const char *c = expanded; *c != '\0'; ++c) {
        // Padding ("$<5>") is a delay for the terminal, not bytes that it is sent.
        const char *close = c[0] == '$' && c[1] == '<' ? std::strchr(c, '>') : nullptr;
        if (close != nullptr) {
            c = close;
            continue;
        }
        sent += *c;
    }
    static const char *const AnsiForms[] = {"\x1b[5;10H", "\x1b[5;10f",
                                            "\x9b"
                                            "5;10H",
                                            "\x9b"
                                            "5;10f"};
    for (const char *form : AnsiForms)
        if (sent == form) return true;
    return false;
}
