// app/main.cpp: the program's entry. Without options it edits dorvance.cfg; the only options
// are --help and --version, which answer on standard output and end before any terminal,
// console or file is touched. Arguments that are not options are ignored. Every line of the
// help is shorter than the 80 columns of a console, which would otherwise add an empty line
// after each that fills them.
#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "text/text.h"

#ifndef DORV_VERSION
#define DORV_VERSION "unknown"
#endif

constexpr int ExitUsage = 2;

static const char HelpText[] =
    "Usage: dorvcfg [--help | --version]\n"
    "\n"
    "Edits dorvance.cfg, the configuration of the call-back verification door, in\n"
    "the current directory: one full-screen form with its 24 values. Run it in the\n"
    "door's directory. F10 saves the file and ends; Esc ends and leaves the file as\n"
    "it was.\n"
    "\n"
    "  -h, --help     show this help and exit (so do -? and /?)\n"
    "  -V, --version  show the version and exit\n"
    "\n"
#ifdef _WIN32
    "The manual: README.txt beside dorvcfg.exe.\n";
#else
    "The manual: man dorvcfg (in the sources: man ./dorvcfg.1).\n";
#endif

static int Print_Text(const char *text) {
    bool written = std::fputs(text, stdout) >= 0;
    written = std::fflush(stdout) == 0 && written;
    return written ? 0 : 1;
}

// The option as typed, its bytes shown as every message shows outside text, at most 60
// characters of it.
static void Print_Unknown_Option(const char *option) {
    char shown[4 * 60 + 4];
    size_t length = 0;
    size_t index = 0;
    for (; option[index] != '\0' && index < 60; ++index) {
        char piece[ShownByteMost + 1];
        size_t piece_length = Shown_Byte(static_cast<unsigned char>(option[index]), piece);
        std::memcpy(shown + length, piece, piece_length);
        length += piece_length;
    }
    if (option[index] != '\0') {
        std::memcpy(shown + length, "...", 3);
        length += 3;
    }
    shown[length] = '\0';
    std::fprintf(stderr, "dorvcfg: unknown option '%s' (see dorvcfg --help)\n", shown);
}

int main(int argc, char **argv) {
    // The first option decides; "--" ends the options, and what follows is ignored.
    for (int index = 1; index < argc; ++index) {
        const char *argument = argv[index];
        // "/?" is how help is asked for on Windows, and "-?" a common way elsewhere.
        bool help_habit = std::strcmp(argument, "/?") == 0 || std::strcmp(argument, "-?") == 0;
        if (argument[0] != '-' && !help_habit) continue;
        if (std::strcmp(argument, "--") == 0) break;
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0 ||
            help_habit) {
            return Print_Text(HelpText);
        }
        if (std::strcmp(argument, "--version") == 0 || std::strcmp(argument, "-V") == 0) {
            return Print_Text("dorvcfg " DORV_VERSION "\n");
        }
        Print_Unknown_Option(argument);
        return ExitUsage;
    }
    Run_Program();
}
