// platform/linux/console.cpp: the console over a Linux terminal. Start-up learns the
// terminal from terminfo and puts it in raw mode; the keyboard buffer is filled by the key
// decoder; every wait, for input or for the terminal to take output, blocks in one poll on the
// terminal and the signal self-pipe, and a wait for input brings the terminal up to date
// first; every way out gives the terminal back as it was, within a bounded time whatever the
// terminal does.
#include "platform/linux/host.h"
#include "text/text.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

bool Host_Taken = false;

// xterm's Alt (Meta, 1036) and Alt-key (1039) "send Esc first" modes: saved and set while the
// editor runs (XTSAVE, DECSET), and the saved setting put back (XTRESTORE) on every way out.
const char AltEscapeOn[] = "\x1b[?1036;1039s\x1b[?1036;1039h";
const char AltEscapeRestore[] = "\x1b[?1036;1039r";

namespace {

constexpr uint8_t BreakExitCode = 255;
constexpr uint8_t NoTerminalExitCode = 1;
constexpr uint8_t NormalAttribute = 0x07;
constexpr int MinimumColors = 8;
constexpr int BrightColors = 16;
constexpr long MaxSize = 9999; // a size beyond this in $COLUMNS or $LINES is no size
constexpr size_t ReadChunk = 4096;

const char AutowrapOff[] = "\x1b[?7l";
const char AutowrapOn[] = "\x1b[?7h";
const char CursorShown[] = "\x1b[?25h";
const char CursorShapeDefault[] = "\x1b[0 q"; // the terminal's default cursor shape
const char ColorsDefault[] = "\x1b[0m";
const char Bell[] = "\a";
// The terminal's mouse reports: clicks (1000), drags (1002), any motion (1003), SGR
// coordinates (1006); off in reverse order.
const char MouseOnSequence[] = "\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1006h";
const char MouseOffSequence[] = "\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l";
// The forms of terminfo's rep and ech that the renderer writes out itself, as xterm's
// description gives them; a terminal that describes them otherwise gets its cells one by one.
const char RepeatForm[] = "%p1%c\x1b[%p2%{1}%-%db";
const char EraseForm[] = "\x1b[%p1%dX";

int Tty_Fd = -1;
termios Original_Settings;
// The bytes that set the terminal's modes (autowrap off, the mouse) wait for the first screen,
// to go out in the same write.
bool Enter_Pending = false;
Key_Decoder Decoder;
std::string Cursor_Shape_Restore; // the bytes that give the cursor's shape back at the end
uint64_t Last_Decode_Ms = 0;
// Glyphs beyond ASCII wait for the width probe's answer until this time (0: not waiting): long
// enough for the answer over a link of 300 ms each way at 2400 baud, short enough that a
// terminal that never answers still gets its frame soon. The text goes out at once.
constexpr uint64_t WideGlyphWaitMs = 1500;
uint64_t Wide_Glyph_Deadline_Ms = 0;

uint64_t Now_Ms() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec / 1000000);
}

// The one-line message of a start that cannot go on, on standard error, and exit code 1: what
// is wrong, then, where there is one, what to do about it.
[[noreturn]] void Refuse_Start(const std::string &why, const char *term, const char *remedy) {
    std::string line = "dorvcfg: " + why;
    if (term != nullptr) line += " (TERM=" + Terminal_Shown_Name(term) + ")";
    if (remedy != nullptr) line += std::string("; ") + remedy;
    std::fprintf(stderr, "%s\n", line.c_str());
    std::exit(NoTerminalExitCode);
}

constexpr char RunInTerminal[] = "run it in a terminal (over ssh: ssh -t)";

// A start that failed for want of something the system gives out (descriptors, memory): the
// message names the cause in the C library's words, "too many open files".
[[noreturn]] void Start_Failed(const char *what, int error, const char *term) {
    std::string words = std::strerror(error);
    if (!words.empty()) words[0] = static_cast<char>(std::tolower(words[0]));
    const char *remedy = error == EMFILE   ? "raise the limit of open files (ulimit -n)"
                         : error == ENFILE ? "close other programs' files and start it again"
                         : error == ENOMEM ? "free some memory and start it again"
                                           : nullptr;
    Refuse_Start(std::string(what) + ": " + words, term, remedy);
}

bool Lack_Of_Resources(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM;
}

// Once the program is on its way out (a break came, or it ends), the terminal gets until this
// time for what is still to be written; 0 while it is not.
uint64_t Way_Out_Deadline_Ms = 0;

void Begin_Way_Out() {
    if (Way_Out_Deadline_Ms == 0) Way_Out_Deadline_Ms = Now_Ms() + StalledTerminalMs;
}

// Writes the bytes to the terminal, whose descriptor is non-blocking. While the terminal takes
// none (a slow line, a frozen session), the program waits for room and for a signal at once:
// while it runs it waits as long as the terminal makes it, but once a break has come or it
// ends, what is left gets StalledTerminalMs in all and is dropped then.
void Write_All(const char *bytes, size_t length) {
    while (length > 0 && Tty_Fd >= 0) {
        ssize_t written = write(Tty_Fd, bytes, length);
        if (written > 0) {
            Terminal_Stalled = 0;
            bytes += written;
            length -= static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written == 0 || errno != EAGAIN) return; // gone: the hang-up ends the program
        if (Signal_Break) Begin_Way_Out();
        int timeout_ms = -1;
        if (Way_Out_Deadline_Ms != 0) {
            uint64_t now = Now_Ms();
            if (Terminal_Stalled || now >= Way_Out_Deadline_Ms) {
                Terminal_Stalled = 1;
                return;
            }
            timeout_ms = static_cast<int>(Way_Out_Deadline_Ms - now);
        }
        // The signal's wake-up is taken here; its flag stays for the caller (see
        // Host_Pump_Input).
        pollfd fds[2] = {{Tty_Fd, POLLOUT, 0}, {Signal_Wake_Fd, POLLIN, 0}};
        poll(fds, 2, timeout_ms);
        if (fds[1].revents & POLLIN) Signals_Drain_Wake();
    }
}

void Write_String(const std::string &bytes) {
    Write_All(bytes.data(), bytes.size());
}

bool Has_String(const char *capability) {
    return Terminfo_String(capability) != nullptr;
}
const char *Get_String(const char *capability) {
    return Terminfo_String(capability);
}

// A string capability without its padding, or empty when the terminal has none.
std::string Bare_String(const char *capability) {
    return Terminfo_Without_Padding(Get_String(capability));
}

// Whether the terminal has the capability in the given form, its padding ("$<5>") aside: the
// renderer writes these forms itself.
bool Capability_Is(const char *capability, const char *form) {
    return Get_String(capability) != nullptr && Bare_String(capability) == form;
}

// The locale's name as the environment gives it (LC_ALL, then LC_CTYPE, then LANG, as the C
// library picks them), or nullptr. The name is read, not the locale loaded, so that the
// program needs no locale files and no character-set modules, which a statically linked
// program cannot load.
const char *Locale_Name() {
    for (const char *variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char *name = std::getenv(variable);
        if (name != nullptr && name[0] != '\0') return name;
    }
    return nullptr;
}

// Whether the locale's character set is UTF-8, from its name: "C.UTF-8", "en_US.utf8".
bool Locale_Is_Utf8() {
    const char *name = Locale_Name();
    if (name == nullptr) return false;
    const char *codeset = std::strchr(name, '.');
    if (codeset == nullptr) return false;
    ++codeset;
    size_t length = std::strcspn(codeset, "@");
    return (length == 5 && strncasecmp(codeset, "utf-8", 5) == 0) ||
           (length == 4 && strncasecmp(codeset, "utf8", 4) == 0);
}

// Terminals known to report the mouse in xterm's way even where terminfo names no kmous.
// GNU screen holds a lone Esc back until the next byte while any mouse reporting (1000, 1002
// or 1003) is on, so that Esc would not end the editor: inside screen the editor does without
// the mouse.
bool Term_Reports_Mouse(const char *term) {
    if (Inside_Screen(term, std::getenv("STY"), std::getenv("TMUX"))) return false;
    static const char *const Families[] = {"xterm",     "tmux",  "screen",  "rxvt",    "putty",
                                           "alacritty", "kitty", "foot",    "wezterm", "st-",
                                           "vte",       "gnome", "konsole", "iterm",   "contour"};
    for (const char *family : Families)
        if (std::strncmp(term, family, std::strlen(family)) == 0) return true;
    return Has_String("kmous");
}

int Size_From(const char *variable, const char *capability, int fallback) {
    const char *text = std::getenv(variable);
    if (text != nullptr && text[0] != '\0') {
        char *end = nullptr;
        long value = std::strtol(text, &end, 10);
        if (*end == '\0' && value > 0 && value <= MaxSize) return static_cast<int>(value);
    }
    int value = Terminfo_Number(capability);
    return value > 0 ? value : fallback;
}

void Terminal_Size(int &columns, int &rows) {
    winsize size;
    if (ioctl(Tty_Fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        columns = size.ws_col;
        rows = size.ws_row;
        return;
    }
    // Where the terminal cannot tell its size: $COLUMNS and $LINES, then the description's,
    // as the terminfo library takes them.
    columns = Size_From("COLUMNS", "cols", PcScreenColumns);
    rows = Size_From("LINES", "lines", PcScreenRows);
}

// The terminal's own key sequences, for keys whose sequence differs from xterm's and the
// VT220's (the Linux console's Shift-Tab, for one).
void Add_Terminfo_Keys() {
    static const struct {
        const char *Capability;
        uint8_t Scan;
    } Keys[] = {{"kcuu1", ScanUp},   {"kcud1", ScanDown}, {"kcuf1", ScanRight}, {"kcub1", ScanLeft},
                {"khome", ScanHome}, {"kend", ScanEnd},   {"kich1", ScanIns},   {"kdch1", ScanDel},
                {"kpp", ScanPgUp},   {"knp", ScanPgDn},   {"kcbt", ScanTab}};
    for (const auto &key : Keys)
        Key_Decoder_Add_Key(Decoder, Get_String(key.Capability),
                            static_cast<uint16_t>(key.Scan << 8));
    static const char *const FunctionKeys[] = {"kf1", "kf2", "kf3", "kf4",  "kf5",  "kf6",
                                               "kf7", "kf8", "kf9", "kf10", "kf11", "kf12"};
    for (int number = 1; number <= 12; ++number) {
        // F11 and F12 are known, so that their sequences are dropped whole, but not delivered.
        uint16_t keystroke = number <= 10 ? static_cast<uint16_t>((ScanF1 + number - 1) << 8) : 0;
        Key_Decoder_Add_Key(Decoder, Get_String(FunctionKeys[number - 1]), keystroke);
    }
}

termios Raw_Settings(const termios &original) {
    termios raw = original;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

// The key modes (see Terminal_Key_Modes) of this terminal.
Terminal_Modes Key_Modes;

std::string Enter_Bytes() {
    std::string enter = AutowrapOff;
    enter += Key_Modes.Enter;
    if (Mouse_Sensor_Reporting) enter += MouseOnSequence;
    return enter;
}

std::string Restore_Bytes() {
    std::string restore;
    if (Mouse_Sensor_Available) restore += MouseOffSequence;
    restore += Cursor_Shape_Restore;
    restore += ColorsDefault;
    restore += CursorShown;
    restore += AutowrapOn;
    restore += Key_Modes.Restore;
    return restore;
}

[[noreturn]] void Hang_Up() {
    Signals_Restore_Terminal();
    Host_Taken = false;
    _exit(BreakExitCode);
}

void Handle_Signal_Flags();

// The probes' answers still due: the cursor-position reports asked for and not come, and the
// cursor's style asked for (DECRQSS), which is due until its answer or a report asked for
// after it comes (a terminal answers in order; one that does not know the request is silent).
unsigned Reports_Due = 0;
bool Style_Due = false;
// Whether the terminal has answered a report asked of it: only then is the way out's own
// request (after the mouse is switched off) worth waiting for.
bool Reports_Answered = false;
unsigned Status_Answers_Taken = 0;
// The request of the cursor's style, sent before the probes where the shape is changed.
const char CursorStyleRequest[] = "\x1bP$q q\x1b\\";
const char CursorPositionRequest[] = "\x1b[6n";
// How long the way out waits for answers still due, so that none reaches the shell.
constexpr int ExitAnswerWaitMs = 250;

unsigned Count_Of(const std::string &bytes, const char *sequence) {
    unsigned count = 0;
    for (size_t at = bytes.find(sequence); at != std::string::npos;
         at = bytes.find(sequence, at + 1))
        ++count;
    return count;
}

// The answer to the request of the cursor's style: the style named is the one given back at
// the end; an answer that names none leaves the rule of Terminal_Cursor_Shape_Restore.
void Take_Style_Answer() {
    if (Decoder.Status_Answers == Status_Answers_Taken) return;
    Status_Answers_Taken = Decoder.Status_Answers;
    if (!Style_Due) return;
    Style_Due = false;
    if (Decoder.Cursor_Style_Answer < 0) return;
    Cursor_Shape_Restore = "\x1b[" + std::to_string(Decoder.Cursor_Style_Answer) + " q";
    Signals_Set_Restore(Restore_Bytes());
}

// The answers to the renderer's probes, whenever they come (also behind typed keys): taken
// out of the input and given to the renderer, which draws in the forms they allow next time.
void Take_Cursor_Reports(std::vector<Shared_Input> &inputs) {
    Take_Style_Answer();
    size_t kept = 0;
    for (const Shared_Input &input : inputs) {
        if (input.Kind == InputCursorReport) {
            if (Reports_Due > 0) --Reports_Due;
            Reports_Answered = true;
            Style_Due = false;
            Render_Cursor_Report(input.Report);
        } else {
            inputs[kept++] = input;
        }
    }
    inputs.resize(kept);
}

// Appends the request of the cursor's style where the shape is changed, to go before the
// renderer's probes; where they ask for no report, a report follows it (on the probes' row,
// which the first screen's clear wipes), so that its silence is known.
void Append_Style_Request(std::string &out) {
    if (Cursor_Shape_Restore.empty()) return;
    out += CursorStyleRequest;
    Style_Due = true;
}
void Append_Style_Report(std::string &out, size_t probes_from) {
    if (!Style_Due || out.find(CursorPositionRequest, probes_from) != std::string::npos) return;
    out += "\x1b[" + std::to_string(ProbeWidthRow) + ";1H";
    out += CursorPositionRequest;
}

// On the way out, while answers are due: they are read (and taken, the cursor's style too)
// for at most ExitAnswerWaitMs, so that none is left for the shell to show; the keys typed
// meanwhile are dropped.
void Await_Answers() {
    uint64_t deadline = Now_Ms() + ExitAnswerWaitMs;
    std::vector<Shared_Input> inputs;
    while ((Reports_Due > 0 || Style_Due) && !Signal_Break) {
        uint64_t now = Now_Ms();
        if (now >= deadline) return;
        pollfd fds[2] = {{Tty_Fd, POLLIN, 0}, {Signal_Wake_Fd, POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(deadline - now)) <= 0) continue;
        if (fds[1].revents & POLLIN) Signals_Drain_Wake();
        if (!(fds[0].revents & POLLIN)) {
            if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return;
            continue;
        }
        uint8_t bytes[ReadChunk];
        ssize_t count = read(Tty_Fd, bytes, sizeof bytes);
        if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) return;
        if (count < 0) continue;
        uint64_t at = Now_Ms();
        inputs.clear();
        Key_Decode(Decoder, bytes, static_cast<size_t>(count),
                   static_cast<uint32_t>(at - Last_Decode_Ms), inputs);
        Last_Decode_Ms = at;
        Take_Cursor_Reports(inputs);
    }
}

// The bytes decoded into one run of input. While the terminal is too small to show the form,
// the input is the notice's (see Notice_Take_Input): the program sees none of it, so no prompt
// is answered unseen.
void Decode(const uint8_t *bytes, size_t count, std::vector<Host_Input_Run> &runs) {
    uint64_t now = Now_Ms();
    uint64_t elapsed = now - Last_Decode_Ms;
    Last_Decode_Ms = now;
    Host_Input_Run &run = runs.emplace_back();
    Key_Decode(Decoder, bytes, count,
               static_cast<uint32_t>(elapsed > UINT32_MAX ? UINT32_MAX : elapsed), run.Inputs);
    Take_Cursor_Reports(run.Inputs);
    Handle_Signal_Flags(); // the size the keys were typed at
    run.At_Notice = Render_Too_Small();
}

// Acts on the flags of a resize or a continue: the terminal is redrawn in full.
void Handle_Signal_Flags() {
    if (Signal_Resize) {
        Signal_Resize = 0;
        int columns = 0;
        int rows = 0;
        Terminal_Size(columns, rows);
        Render_Resize(columns, rows);
        Mouse_Sensor_Resize(columns, rows);
    }
    if (Signal_Continued) {
        Signal_Continued = 0;
        Render_Invalidate();
    }
}

// Terminals that obey DECSCUSR although their terminfo entries name neither Ss nor Se, and the
// bytes that give each its own shape back: kitty's CSI 0 q is the shape of its settings, while
// mlterm and rxvt-unicode take CSI 0 q for a blinking block and start with a steady one.
struct Shape_Family {
    const char *Prefix;
    const char *Restore;
};
constexpr Shape_Family ShapeFamilies[] = {
    {"xterm-kitty", "\x1b[0 q"},
    {"kitty", "\x1b[0 q"},
    {"mlterm", "\x1b[2 q"},       // steady block
    {"rxvt-unicode", "\x1b[2 q"}, // steady block
};

const Shape_Family *Shape_Family_Of(const char *term) {
    for (const Shape_Family &family : ShapeFamilies)
        if (std::strncmp(term, family.Prefix, std::strlen(family.Prefix)) == 0) return &family;
    return nullptr;
}

// Whether the cursor's shapes are shown: where the entry names Ss, or the family has them. A
// terminal that does not know the sequence skips it, as every ANSI terminal skips a control
// sequence it does not know.
bool Term_Has_Cursor_Shapes(const char *term) {
    return Shape_Family_Of(term) != nullptr || Has_String("Ss");
}

} // namespace

bool Inside_Screen(const char *term, const char *sty, const char *tmux) {
    bool screen_term = std::strncmp(term, "screen", 6) == 0;
    if (sty != nullptr && sty[0] != '\0') return std::strncmp(term, "tmux", 4) != 0;
    return screen_term && (tmux == nullptr || tmux[0] == '\0');
}

Terminal_Modes Terminal_Key_Modes(const char *term, const char *smkx, const char *rmkx) {
    Terminal_Modes modes;
    // Keypad-transmit mode only together with the way back out of it.
    if (smkx != nullptr && rmkx != nullptr) {
        modes.Enter = Terminfo_Without_Padding(smkx);
        modes.Restore = Terminfo_Without_Padding(rmkx);
    }
    // xterm and mlterm send Alt with the eighth bit set unless asked for the Esc prefix.
    if (std::strncmp(term, "xterm", 5) == 0 || std::strncmp(term, "mlterm", 6) == 0) {
        modes.Enter += AltEscapeOn;
        modes.Restore += AltEscapeRestore;
    }
    return modes;
}

// The rule: a short form is used only where every terminal that may stand behind the TERM
// does it. Moves, erasures and colours in their ANSI forms, as the entry names them, are kept
// by every terminal that takes the entry's ANSI cursor addressing; REP is not (many
// terminals that set TERM=xterm-256color lack it) and waits for a probe's answer; HT's stops
// are the user's to set, so it is never used.
Terminal_Facts Terminal_Facts_Of(const char *term, bool utf8) {
    int colors = Terminfo_Number("colors");
    Terminal_Facts facts{};
    facts.Colors = colors > 0 ? colors : 0;
    facts.Utf8 = utf8;
    facts.Cursor_Shape = Term_Has_Cursor_Shapes(term);
    facts.Bright_Colors = colors >= BrightColors;
    facts.Repeat = false;
    facts.Repeat_Offered = Capability_Is("rep", RepeatForm);
    facts.Erase_Characters = Capability_Is("ech", EraseForm);
    facts.Back_Color_Erase = Terminfo_Flag("bce");
    facts.Erase_Line = Capability_Is("el", "\x1b[K");
    facts.Column_Address = Capability_Is("hpa", "\x1b[%i%p1%dG");
    facts.Row_Address = Capability_Is("vpa", "\x1b[%i%p1%dd");
    facts.Relative_Moves =
        Capability_Is("cr", "\r") && Capability_Is("cud1", "\n") && Capability_Is("cub1", "\b") &&
        Capability_Is("cuf", "\x1b[%p1%dC") && Capability_Is("cub", "\x1b[%p1%dD") &&
        Capability_Is("cud", "\x1b[%p1%dB") && Capability_Is("cuu", "\x1b[%p1%dA");
    return facts;
}

std::string Terminal_Cursor_Shape_Restore(const char *term, const Terminal_Facts &facts) {
    if (!facts.Cursor_Shape) return ""; // the shape was never changed
    std::string reset = Bare_String("Se");
    // Se is sent as it is: only a plain control sequence, no parameters to put in.
    bool plain = !reset.empty() && reset[0] == '\x1b' && reset.find('%') == std::string::npos;
    if (plain) return reset;
    const Shape_Family *family = Shape_Family_Of(term);
    return family != nullptr ? family->Restore : CursorShapeDefault;
}

void Terminal_Render() {
    if (!Host_Taken) return;
    Handle_Signal_Flags();
    std::string out;
    if (Enter_Pending) { // the terminal's modes and the probes go with the first screen
        out = Enter_Bytes();
        size_t probes_from = out.size();
        Append_Style_Request(out);
        Render_Append_Probes(out);
        Append_Style_Report(out, probes_from);
        Enter_Pending = false;
        Wide_Glyph_Deadline_Ms = Now_Ms() + WideGlyphWaitMs;
    }
    Render.Hold_Wide_Glyphs = Render.Width_Probe_Waiting && Now_Ms() < Wide_Glyph_Deadline_Ms;
    Render_Screen(out);
    Reports_Due += Count_Of(out, CursorPositionRequest);
    Write_String(out);
    Signals_Handle_Sent(); // the first screen is out: the rest of the start-up
    if (Bell_Wait_Ms() == 0) Ring_Bell();
}

std::string Terminal_Shown_Name(const char *term) {
    std::string shown;
    size_t length = std::strlen(term);
    for (size_t i = 0; i < length && i < TermShownBytes; ++i) {
        char piece[ShownByteMost + 1];
        shown.append(piece, Shown_Byte(static_cast<unsigned char>(term[i]), piece));
    }
    if (length > TermShownBytes) shown += "...";
    return shown;
}

void Terminal_Write(const std::string &bytes) {
    if (Host_Taken) Write_String(bytes);
}

void Host_Mouse_Changed() {
    if (!Host_Taken) return;
    Signals_Set_Enter(Enter_Bytes());
    if (Enter_Pending) return; // the first screen sends them all
    if (Mouse_Sensor_Reporting) Write_All(MouseOnSequence, std::strlen(MouseOnSequence));
}

void Host_Pump_Input(int timeout_ms, std::vector<Host_Input_Run> &runs) {
    if (!Host_Taken) return;
    if (timeout_ms != 0) Signals_Handle_Sent(); // before any wait (a render comes first)
    int escape_wait = Key_Decoder_Timeout_Ms(Decoder);
    if (escape_wait >= 0) {
        uint64_t since = Now_Ms() - Last_Decode_Ms;
        escape_wait =
            since >= static_cast<uint64_t>(escape_wait) ? 0 : escape_wait - static_cast<int>(since);
        if (timeout_ms < 0 || escape_wait < timeout_ms) timeout_ms = escape_wait;
    }
    int bell_wait = Bell_Wait_Ms();
    if (bell_wait >= 0 && (timeout_ms < 0 || bell_wait < timeout_ms)) timeout_ms = bell_wait;
    // The glyphs held back go out when the wait is over (the next render sends them; a wait
    // that has passed, or an answer that has come, shortens nothing).
    uint64_t now = Now_Ms();
    if (Render.Hold_Wide_Glyphs && Render.Width_Probe_Waiting && now < Wide_Glyph_Deadline_Ms) {
        int glyph_wait = static_cast<int>(Wide_Glyph_Deadline_Ms - now);
        if (timeout_ms < 0 || glyph_wait < timeout_ms) timeout_ms = glyph_wait;
    }
    // A signal whose wake-up a write took while it waited for the terminal is not slept over.
    if (Signal_Break || Signal_Resize || Signal_Continued) timeout_ms = 0;
    // A full keyboard buffer: the terminal's bytes stay where they are until there is room.
    size_t room = Keyboard_Room();
    pollfd fds[2] = {{Tty_Fd, static_cast<short>(room > 0 ? POLLIN : 0), 0},
                     {Signal_Wake_Fd, POLLIN, 0}};
    int ready = poll(fds, 2, timeout_ms);
    if (ready < 0) return; // a signal: its flag is looked at by the caller
    if (fds[1].revents & POLLIN) Signals_Drain_Wake();
    if (fds[0].revents & POLLIN) {
        uint8_t bytes[ReadChunk];
        size_t wanted = room < sizeof bytes ? room : sizeof bytes;
        ssize_t count = read(Tty_Fd, bytes, wanted);
        if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) Hang_Up();
        if (count > 0) Decode(bytes, static_cast<size_t>(count), runs);
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        Hang_Up();
    } else if (Key_Decoder_Timeout_Ms(Decoder) >= 0) {
        Decode(nullptr, 0, runs); // let the time pass: a lone Esc becomes a key
    }
}

// --- the Host_ hooks of the shared console (platform/shared/shared.h) ---

// A key test waits until something happens: input (a key or a mouse report), a signal or the
// deadline of an unfinished sequence (a lone Esc). Nothing else changes what a caller's loop
// sees between two tests (the mouse moves only by its reports, and the key reader's idle hook
// does nothing), so the process sleeps in one poll while nothing happens and never wakes.
const int HostIdleWaitMs = -1;

uint64_t Host_Now_Ms() {
    return Now_Ms();
}

void Host_Render() {
    Terminal_Render();
}

bool Host_Take_Break() {
    if (!Signal_Break) return false;
    Signal_Break = 0;
    return true;
}

void Host_Write_Bell() {
    Terminal_Write(Bell);
}

void Host_No_Keys() {
    Refuse_Start("no terminal to read keys from", nullptr, RunInTerminal);
}

void Host_Sleep_Ms(uint32_t milliseconds) {
    timespec pause = {static_cast<time_t>(milliseconds / 1000),
                      static_cast<long>(milliseconds % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}

bool Host_Redraw_Due() {
    return Signal_Resize || Signal_Continued;
}

// --- the platform interface: run-time support and the console ---

void Dos_Start_Runtime() {
    Heap_Set_Budget(DefaultHeapBudget);
    // Without its self-pipe a signal could come just before the wait and not end it.
    int error = Signals_Start();
    if (error != 0) Start_Failed("cannot make the wake-up pipe", error, nullptr);
}

namespace {

// The terminal the program runs on: a descriptor of the program's own (a new open file
// description, so the shell's standard input keeps its flags), non-blocking: no write waits
// for a terminal that takes no output where a break must end the program, and the open does
// not wait for a line's carrier.
void Open_Terminal() {
    Tty_Fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (Tty_Fd < 0 && Lack_Of_Resources(errno))
        Start_Failed("cannot open the terminal", errno, nullptr);
    if (Tty_Fd < 0 || !isatty(Tty_Fd))
        Refuse_Start("no terminal to run on", nullptr, RunInTerminal);
}

// The terminal's description, and the refusal of a terminal the renderer cannot drive.
void Load_Description(const char *term) {
    if (term == nullptr || term[0] == '\0')
        Refuse_Start("the terminal type is not set (TERM)", nullptr,
                     "set TERM to the terminal's type, for example TERM=xterm-256color");
    if (!Terminfo_Setup(term)) {
        if (Terminfo_Error != 0)
            Start_Failed("cannot read the terminfo entry", Terminfo_Error, term);
        Refuse_Start("unknown terminal type", term,
                     "set TERM to a type the terminfo database has, or install its description "
                     "(ncurses-term)");
    }
    // The renderer writes ANSI sequences itself, so a terminal without ANSI cursor addressing
    // (dumb, vt52, adm3a, ...) would show them as text.
    if (!Terminfo_Ansi_Cursor_Address(Get_String("cup")))
        Refuse_Start("the terminal has no ANSI cursor addressing", term,
                     "run it in one that has (xterm, the Linux console, tmux, screen) with TERM "
                     "set to its type");
}

// The emulated display: a VGA in colour or, on a terminal of fewer colours, monochrome; the
// form's 25 rows whatever the terminal's size, blank.
void Start_Display(const Terminal_Facts &facts) {
    Pc_Adapter_Kind = AdapterVga;
    Pc_Video_Mode = facts.Colors >= MinimumColors ? ColorTextMode : MonoTextMode;
    Pc_Rows = PcScreenRows;
    Pc_Clear_Attribute = NormalAttribute; // the terminal cannot tell the colours under its cursor
    Blank_Display(NormalAttribute);
}

// The input: the mouse, the key decoder with the description's keys, the keyboard buffer.
void Start_Input(const char *term, const Terminal_Facts &facts, int columns, int rows) {
    Mouse_Sensor_Start(Term_Reports_Mouse(term));
    Mouse_Sensor_Resize(columns, rows);
    Key_Decoder_Reset(Decoder, facts.Utf8);
    if (!facts.Utf8) Decoder.Eight_Bit = Locale_Eight_Bit_Set(Locale_Name());
    Decoder.Esc_Held_Back = Inside_Screen(term, std::getenv("STY"), std::getenv("TMUX"));
    Key_Modes = Terminal_Key_Modes(term, Get_String("smkx"), Get_String("rmkx"));
    Add_Terminfo_Keys();
    Keyboard_Buffer_Reset();
    Last_Decode_Ms = Now_Ms();
}

} // namespace

void Console_Start() {
    const char *term = std::getenv("TERM");
    Open_Terminal();
    Load_Description(term);
    if (tcgetattr(Tty_Fd, &Original_Settings) != 0)
        Refuse_Start("cannot read the terminal's settings", term, RunInTerminal);

    Terminal_Facts facts = Terminal_Facts_Of(term, Locale_Is_Utf8());
    Cursor_Shape_Restore = Terminal_Cursor_Shape_Restore(term, facts);
    int columns = 0;
    int rows = 0;
    Terminal_Size(columns, rows);
    Start_Display(facts);
    Render_Reset(facts, columns, rows);
    Start_Input(term, facts, columns, rows);

    // A break that came while the program started ends it before it touches the terminal.
    Check_Break();
    termios raw = Raw_Settings(Original_Settings);
    Signals_Set_Terminal(Tty_Fd, &Original_Settings, &raw, Restore_Bytes(), Enter_Bytes());
    Enter_Pending = true;
    Host_Taken = true;
}

// --- the platform interface: DOS ---

void Dos_Exit(uint8_t exit_code) {
    if (Host_Taken) {
        Begin_Way_Out();
        Handle_Signal_Flags();
        std::string out;
        if (Enter_Pending) out = Enter_Bytes(); // no screen yet: autowrap off for the last one
        Enter_Pending = false;
        Render_Final(out);
        // The mouse's reports that the terminal sent before it read that the mouse is off
        // would reach the shell: a report asked for after the switch comes behind all of them,
        // and the wait reads them with it.
        if (Mouse_Sensor_Reporting && Reports_Answered) {
            out += MouseOffSequence;
            out += CursorPositionRequest;
            ++Reports_Due;
        }
        Write_String(out);
        Await_Answers();
        Signals_Restore_Terminal();
        Host_Taken = false;
    }
    std::fflush(nullptr);
    std::exit(exit_code);
}
