// platform/linux/host.h: the inside of the Linux host, which runs the console on a
// terminal. The key decoder is pure (its state and bytes in, keystrokes out); the renderer
// keeps its own picture of the terminal and appends the bytes that bring it up to date to a
// string, writing nothing itself. So the tests drive both without a terminal; console.cpp and
// signals.cpp own the real terminal.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/shared/shared.h"

// --- keys.cpp ---

// How long a lone Esc (or a key's unfinished sequence) waits for the rest of a sequence.
constexpr uint32_t EscDelayMs = 50;
// How long a control sequence begun ("\x1b[" and more) or a control string waits for its next
// piece: a terminal's report or answer cut in two by a distant link comes whole, while keys
// typed after a sequence that never ends are keys again after this pause.
constexpr uint32_t SequenceWaitMs = 500;
constexpr size_t MaxPendingBytes = 64;
constexpr size_t MaxExtraKeys = 32;
constexpr size_t MaxExtraKeyBytes = 16;
// The most bytes of one control string (OSC, DCS, SOS, PM, APC) that the decoder skips while
// waiting for its end: a title or a report fits many times over, and a string whose end was
// lost gives the keys behind it back after this many bytes, or after a pause of SequenceWaitMs.
constexpr size_t MaxControlStringBytes = 1024;

// A key sequence that the terminal's description names, tried before the built-in ones.
struct Extra_Key {
    char Bytes[MaxExtraKeyBytes];
    uint8_t Length;
    uint16_t Keystroke; // 0: a known key that the keyboard read does not deliver (F11, F12)
};

// What a byte with the eighth bit set that is no part of a UTF-8 character stands for: a
// letter of ISO 8859-1 or ISO 8859-15 (mapped to code page 437), or nothing the form takes.
enum Eight_Bit_Set : uint8_t { EightBitNone, EightBitLatin1, EightBitLatin9 };
// The set of a locale's name (LC_ALL, LC_CTYPE or LANG): ISO 8859-1 where its character set
// is named so ("en_US.ISO-8859-1", "fr_FR.iso88591", ".latin1"), ISO 8859-15 for
// "ISO-8859-15", "latin9" and a name that gives no character set but "@euro" ("de_DE@euro");
// EightBitNone for every other name (C, POSIX, UTF-8 and the other character sets).
Eight_Bit_Set Locale_Eight_Bit_Set(const char *name);

// All of the decoder's state: the bytes of an unfinished sequence, how long they have waited,
// whether the input is UTF-8, and the terminal's own key sequences.
struct Key_Decoder {
    uint8_t Pending[MaxPendingBytes];
    size_t Pending_Length;
    uint32_t Quiet_Ms;       // time since the last pending byte arrived
    bool Discarding;         // an over-long control sequence is skipped up to its final byte
    bool In_String;          // a control string is skipped up to its terminator
    size_t String_Length;    // bytes of it skipped so far
    bool String_Is_Dcs;      // the string is a DCS: an answer to a request of a setting
    uint8_t String_Head[16]; // its first bytes
    // The answers to a request of a setting (DECRQSS) seen so far, and the cursor's style that
    // the last one named ("DCS 1 $ r 2 SP q ST": 2), or -1 where it named none.
    unsigned Status_Answers;
    int Cursor_Style_Answer;
    // The terminal holds a lone Esc back until the next key and sends them together (GNU
    // screen): Esc before a key's sequence is Esc, then that key, never Alt with it.
    bool Esc_Held_Back;
    bool Utf8;
    Eight_Bit_Set Eight_Bit; // EightBitNone after a reset
    Extra_Key Extra[MaxExtraKeys];
    size_t Extra_Count;
};

void Key_Decoder_Reset(Key_Decoder &decoder, bool utf8);
// Adds a sequence of the terminal's description; a sequence that is not an Esc sequence, or
// that does not fit, is ignored.
void Key_Decoder_Add_Key(Key_Decoder &decoder, const char *bytes, uint16_t keystroke);
// Decodes count bytes that arrived elapsed_ms after the previous call (count may be 0 to let
// time pass). Complete keystrokes, mouse reports, cursor-position reports and Ctrl-\ are
// appended to out; an unfinished sequence stays pending until the rest arrives or EscDelayMs
// passes (SequenceWaitMs for a control sequence begun). A control sequence is read up to its
// final byte, as terminals read it; one that is no key is dropped whole. Control strings that a
// terminal may send unasked (OSC "\x1b]...", DCS "\x1bP...", SOS "\x1bX...", PM "\x1b^...",
// APC "\x1b_...", ended by BEL or ST "\x1b\\") are skipped whole, as unknown sequences are;
// a DCS that answers a request of a setting is counted in Status_Answers on its way.
void Key_Decode(Key_Decoder &decoder, const uint8_t *bytes, size_t count, uint32_t elapsed_ms,
                std::vector<Shared_Input> &out);
// Milliseconds until the pending bytes time out, or -1 when nothing is pending.
int Key_Decoder_Timeout_Ms(const Key_Decoder &decoder);

// --- render.cpp ---

// What the terminal can do, learnt at start-up.
struct Terminal_Facts {
    int Colors = 0;             // 8 or more: colour; fewer: monochrome attributes
    bool Utf8 = false;          // glyphs as UTF-8, otherwise ASCII look-alikes (also where the
                                // terminal draws the frame's "ambiguous" glyphs two columns wide)
    bool Cursor_Shape = false;  // DECSCUSR understood
    bool Bright_Colors = false; // the aixterm bright colours 90-97 and 100-107
    // Shorter forms for runs of equal cells, where terminfo names them in xterm's form (rep,
    // ech, bce); off when unknown, and the cells are sent one by one.
    // REP is named by entries (xterm-256color) that terminals without it are run under, so it
    // is used only once the terminal has shown that it does it (see Render_Append_Probes).
    bool Repeat = false;           // CSI n b repeats the character sent just before it n times
    bool Erase_Characters = false; // CSI n X blanks n cells from the cursor and leaves it there
    bool Back_Color_Erase = false; // blanked cells take the current background colour
    // Moves and erasures in their ANSI forms, where terminfo names them (el, hpa, vpa).
    bool Erase_Line = false;     // CSI K blanks from the cursor to the end of the row
    bool Column_Address = false; // CSI n G: to column n of the row
    bool Row_Address = false;    // CSI n d: to row n, the column kept
    // LF down a row (the column kept), BS left a column, CR to column 1, and these combined
    // with the ANSI moves along the row and the column, where terminfo names them so.
    bool Relative_Moves = false;
    bool Repeat_Offered = false; // terminfo names rep in xterm's form: REP is worth a probe
};

// The terminal's screen as the renderer believes it to be.
constexpr int UnknownPosition = -1;
constexpr int UnknownAttribute = -1;
constexpr int UnknownCursorState = -1;

struct Front_Cell {
    uint8_t Character;
    uint8_t Attribute;
};

struct Render_State {
    Terminal_Facts Facts;
    int Term_Columns; // the terminal's size now
    int Term_Rows;
    bool Valid; // false: the next render clears and redraws everything
    Front_Cell Front[MaxHostRows][PcScreenColumns];
    int Cursor_Column; // where the terminal's cursor stands, or UnknownPosition
    int Cursor_Row;
    int Attribute;      // the attribute the terminal draws with now, or UnknownAttribute
    int Cursor_Style;   // the DECSCUSR style sent last, 0 none, or UnknownCursorState
    int Cursor_Visible; // 1, 0 or UnknownCursorState
    bool Notice_Shown;  // the terminal shows the too-small notice, not the screen
    // Probes sent and not answered yet (see Render_Append_Probes).
    bool Width_Probe_Waiting;
    bool Repeat_Probe_Waiting;
    // Set by the console while the width probe's answer is awaited (and a bounded wait has
    // not passed): only ASCII glyphs go out, so that glyphs a terminal may draw two columns
    // wide cannot tear the rows before the answer says how it draws them.
    bool Hold_Wide_Glyphs;
    // A screen painted from a clear goes out in stages (see Render_Screen); true until a render
    // has sent every stage in full.
    bool Painting_In_Stages;
};

extern Render_State Render;

void Render_Reset(const Terminal_Facts &facts, int columns, int rows);
// The terminal's size changed, or its contents are unknown: everything is redrawn next time.
void Render_Invalidate();
// The terminal has a new size: everything is redrawn next time, at that size.
void Render_Resize(int columns, int rows);
// Appends to out what brings the terminal up to date with the display's video memory and the
// emulated cursor: only the cells that changed, moves and colours only where needed.
// A screen painted from a clear (the first screen, a full redraw) is sent in the order that
// makes it usable soonest over a slow link, read from the cells alone: first the cursor's
// group on its row (the cells from the text left of the cursor's run, the field's label, to
// the end of that run, the field), then every other cell of text (letters, signs, blanks),
// then the line-drawing glyphs (the frame), then the shades and blocks (the backdrop); the
// terminal's cursor comes back to the emulated cursor after each stage that sent something.
void Render_Screen(std::string &out);
// While the terminal is smaller than NeededColumns x NeededRows it shows, centred, a notice
// with the size needed and the size it has instead of the screen; once it has grown, the next
// render redraws the whole screen.
bool Render_Too_Small();
// Render_Screen, then the terminal's cursor at the emulated cursor (or as near as fits) even
// when the emulated cursor is hidden: the last render before the terminal is given back. When
// the terminal is too small or the cursor stands below its last row, the terminal is cleared
// and shows the rows up to the cursor's, as many as fit, so that the last lines written (a
// message, "^C") stay in sight above the shell's prompt.
void Render_Final(std::string &out);
// The SGR sequence that selects a PC attribute, given what the terminal draws with now
// (UnknownAttribute: from nothing); empty when nothing changes.
std::string Render_Attribute_Sgr(const Terminal_Facts &facts, int current, uint8_t attribute);
// The ANSI colour number (0-7) of a PC colour's low three bits.
uint8_t Render_Ansi_Color(uint8_t pc_color);
// The glyph of a code page 437 character as the terminal is sent it: UTF-8, or an ASCII
// look-alike when the terminal is not UTF-8. Never a control character.
const char *Render_Glyph(const Terminal_Facts &facts, uint8_t code);

// The probes of what the terminal's description cannot promise, sent with the first screen
// (before its clear, which wipes them): where the glyphs are UTF-8, a frame glyph and a shade
// (which East Asian terminals may draw two columns wide) at the start of ProbeWidthRow; where
// terminfo offers REP, "x" and "CSI b" at the start of ProbeRepeatRow; each followed by a request
// of the cursor's position (CSI 6 n). Nothing waits for the answers: until they come (or, from a
// terminal that does not answer, never), the renderer keeps the forms every terminal does.
constexpr int ProbeWidthRow = 2; // counted from 1, as the reports count; never row 1
constexpr int ProbeRepeatRow = 3;
constexpr uint8_t ProbeFrameGlyph = 0xC4; // code page 437's horizontal line
constexpr uint8_t ProbeShadeGlyph = 0xB1; // and its medium shade
void Render_Append_Probes(std::string &out);
// A cursor-position report: the answer to a probe. Glyphs that did not take one column each
// switch to the ASCII look-alikes and redraw everything; "x" repeated confirms REP. Returns
// whether the report answered a waiting probe (others are dropped all the same).
bool Render_Cursor_Report(const Cursor_Report &report);

// --- console.cpp ---

// Brings the terminal up to date now (used by the renderer's tests of the whole path too).
void Terminal_Render();
// The terminal type as a message shows it: control bytes, bytes above 126 and the backslash
// as escapes ("\x1b", "\\"), and at most TermShownBytes of it, then "...".
constexpr size_t TermShownBytes = 64;
std::string Terminal_Shown_Name(const char *term);
// The modes of the terminal's keys that the editor sets while it runs, and the bytes that give
// them back: keypad-transmit mode as the description gives it (smkx, rmkx: the editing and
// cursor keys then send the sequences the description names), and where TERM names xterm or
// mlterm, which send Alt with the eighth bit set by default, xterm's modes that send it as an
// Esc prefix, saved first and restored on the way out (XTSAVE, XTRESTORE).
struct Terminal_Modes {
    std::string Enter;   // sent with the first screen and when the terminal is taken again
    std::string Restore; // part of the fixed bytes that give the terminal back
};
Terminal_Modes Terminal_Key_Modes(const char *term, const char *smkx, const char *rmkx);
// Whether the editor runs in GNU screen: $STY is set (screen's own, or the TERM that its "term"
// setting gives) and TERM does not name tmux (tmux run inside screen); or, without $STY (over
// ssh), TERM names screen and $TMUX is not set (tmux, whose TERM may name screen too). Where
// both could be, the answer is screen: the editor then does without the mouse.
bool Inside_Screen(const char *term, const char *sty, const char *tmux);
// What the renderer may use on the terminal whose terminfo entry is loaded (term its TERM,
// utf8 the locale's character set): only the forms every terminal behind that TERM does;
// REP is offered to a probe, HT never used.
Terminal_Facts Terminal_Facts_Of(const char *term, bool utf8);
// The bytes that give the cursor's shape back at the end, where the renderer changes the shape:
// terminfo's Se where the entry has it, else the shape the terminal family starts with, else
// CSI 0 q (the terminal's default); none where the shape is never changed.
std::string Terminal_Cursor_Shape_Restore(const char *term, const Terminal_Facts &facts);
// Sends bytes to the terminal now, when the console has taken it.
void Terminal_Write(const std::string &bytes);

// --- terminfo.cpp ---

// Loads the description of the terminal type from the terminfo database, looked for where the
// terminfo library looks; false when there is none (or the name could lead out of the
// database). Only a regular file within the compiled format's size is read, opened so that
// nothing waits (a FIFO, a device or a link to one is passed over).
bool Terminfo_Setup(const char *term);
// Why the last Terminfo_Setup may have missed the description: the error (errno) of a file
// that could not be opened for want of descriptors or memory (EMFILE, ENFILE, ENOMEM); 0 when
// every place was looked at.
extern int Terminfo_Error;
// A string capability, or nullptr when the terminal has none.
const char *Terminfo_String(const char *capability);
// A numeric capability, or -1 when the terminal has none.
int Terminfo_Number(const char *capability);
// A boolean capability; false when the terminal lacks it.
bool Terminfo_Flag(const char *capability);
// A string of the description without its padding ("$<5>"), which is a delay for the library
// to make and no byte for the terminal; empty for none (nullptr).
std::string Terminfo_Without_Padding(const char *value);
// Whether a cursor-addressing string (terminfo's cup) sends what the renderer writes itself:
// the ANSI (ECMA-48) CUP, CSI row ; column H with both counted from 1 (or HVP's f, or 8-bit
// CSI), padding aside. A terminal described so understands the ANSI moves and colours the
// renderer uses; the VT52's, the ADM-3A's and their kin's addressing is refused, and so is
// any other arithmetic or width on the numbers. The check is textual: the forms above are
// the ones terminfo descriptions write for ANSI addressing.
bool Terminfo_Ansi_Cursor_Address(const char *cup);

// --- signals.cpp ---

extern volatile int Signal_Break;     // SIGINT, SIGTERM, SIGQUIT
extern volatile int Signal_Resize;    // SIGWINCH
extern volatile int Signal_Continued; // SIGCONT: the terminal was taken again; redraw
extern int Signal_Wake_Fd;            // readable when a signal came; drained by the waiter
// The terminal took no output for StalledTerminalMs when it was last waited for (a frozen
// session); cleared by the next write it takes. Output for a stalled terminal is dropped on
// the way out instead of waited for.
extern volatile int Terminal_Stalled;
// How long the way out (a break, a hang-up, the end) waits for a terminal that takes no output.
constexpr int StalledTerminalMs = 500;

// Handlers for the break, stop, hang-up and crash signals; the self-pipe; the alternate stack.
// The signals that only another process or a limit sends are blocked until
// Signals_Handle_Sent. Returns 0, or the error (errno) that kept the self-pipe from being
// made, and then nothing is installed.
int Signals_Start();
// Handlers for the signals that only another process or a limit sends, which are unblocked
// then: called once the first screen is out (again: nothing).
void Signals_Handle_Sent();
// The terminal's settings at start-up and the bytes that give it back; and the bytes and
// settings that take it again after a stop. Kept where a signal handler can reach them. Puts
// the raw settings on the terminal; the enter bytes are the caller's to send this time.
void Signals_Set_Terminal(int fd, const void *original_termios, const void *raw_termios,
                          const std::string &restore, const std::string &enter);
// Gives the terminal back (async-signal-safe: write, poll, tcflush and tcsetattr only), once
// per taking. The bytes that give it back wait at most StalledTerminalMs for a terminal that
// takes nothing; then what is queued for it is dropped and they are queued alone.
void Signals_Restore_Terminal();
// Changes the bytes sent when the terminal is taken again (the mouse may have been switched on).
void Signals_Set_Enter(const std::string &enter);
// Changes the bytes that give the terminal back (the cursor's shape became known).
void Signals_Set_Restore(const std::string &restore);
void Signals_Drain_Wake();

// --- files.cpp: what the replacement (replace.cpp) shares with the other file services ---

constexpr size_t PathLimit = 4096;
uint16_t Absent_Code(const char *path, uint16_t absent);
void Directory_Of(const char *path, char *directory, size_t size);
uint16_t Dos_Code(int error, const char *path);
char Fold_Case(char character);
uint16_t Handle_Code(int error, int handle);
uint16_t Host_Name(const char *name, char *path, size_t size, bool *absent = nullptr);
uint16_t Lock_File(int handle, bool exclusive);
int64_t Nanoseconds(const struct timespec &time);
int Open_File(const char *name, int flags, mode_t mode, struct stat &status);
bool Read_Only(const struct stat &status);
bool Same_File(const struct stat &one, const struct stat &other);
int Try_Lock(int handle, bool exclusive);
Dos_File_Identity Identity_Of(const struct stat &status);
