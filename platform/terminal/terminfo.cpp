// platform/terminal/terminfo.cpp: the facts that terminfo knows about the terminal. Kept in a
// file of its own because <term.h> defines a macro for every capability name ("lines",
// "columns", "bell", ...), which would clash with ordinary names elsewhere.
#include "platform/terminal/terminal.h"

#include <term.h>

bool Terminfo_Setup(const char *term, int fd) {
    int error = 0;
    return setupterm(term, fd, &error) == 0;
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
