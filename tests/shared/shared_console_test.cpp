// tests/shared/shared_console_test.cpp: the console code both hosts share (the keyboard buffer,
// the bell's pacing, the break checks, the too-small notice's input, the mouse beside the keys)
// over a fake host of this test's own. The fake gives every Host_ hook: a virtual clock that
// moves only when the shared code waits or sleeps, a scripted input that arrives at set times
// and is read, as both hosts read it, only while the keyboard buffer has room, a record of the
// bells rung, and a break flag as a signal or the Windows console's event sets it.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/shared/shared.h"

// --- the fake host ---

namespace {

// Thrown by Dos_Exit: the code the program ended with, and when.
struct Program_End {
    uint8_t Exit_Code;
    uint64_t At_Ms;
};
// Thrown when the shared code waits for input for ever and the script has none left.
struct Script_End {};

// One piece of the host's input, arriving at a time of the script: what one read of the
// terminal's bytes or of one console record gives (a keystroke; a record's repeat count gives
// several), or a break signal, which comes as the host's flag and not as input.
struct Arrival {
    uint64_t At_Ms;
    std::vector<Shared_Input> Inputs;
    bool Break_Signal;
};

// The virtual clock runs on across the tests, as a monotonic clock never goes back.
uint64_t Clock_Ms = 1000;
std::deque<Arrival> Arrivals;
bool Break_Flag = false;
bool Too_Small = false;         // the notice shows instead of the form
std::vector<uint64_t> Bells;    // when each bell rang
std::vector<int> Pump_Timeouts; // every Host_Pump_Input's timeout, as asked
size_t Most_Keys_Held = 0;      // the fullest the keyboard buffer has been
int Temps_Discarded = 0;

void Note_Keys_Held() {
    if (Keyboard_Buffer.size() > Most_Keys_Held) Most_Keys_Held = Keyboard_Buffer.size();
}

bool Can_Take(const Arrival &arrival, size_t room) {
    return arrival.Break_Signal || room > 0;
}

// Takes what has arrived by now: the break signals, and the input while the buffer had room
// when the read began, as a read of the terminal takes at most that many bytes and of the
// console that many records.
void Take_Arrived(std::vector<Host_Input_Run> &runs) {
    size_t room = Keyboard_Room();
    std::vector<Shared_Input> batch;
    while (!Arrivals.empty() && Arrivals.front().At_Ms <= Clock_Ms &&
           Can_Take(Arrivals.front(), room)) {
        Arrival arrival = Arrivals.front();
        Arrivals.pop_front();
        if (arrival.Break_Signal) {
            Break_Flag = true;
            continue;
        }
        batch.insert(batch.end(), arrival.Inputs.begin(), arrival.Inputs.end());
        --room;
    }
    runs.push_back(Host_Input_Run{batch, Too_Small});
}

} // namespace

bool Host_Taken = false;
// As on the Windows console: a key test waits this long for input before it answers "no".
const int HostIdleWaitMs = 1000;

void Host_Mouse_Changed() {}

uint64_t Host_Now_Ms() {
    return Clock_Ms;
}

void Host_Render() {
    if (Bell_Wait_Ms() == 0) Ring_Bell();
}

// Waits as the hosts do: until input it can take arrives, the timeout ends or a beep that
// waits may ring.
void Host_Pump_Input(int timeout_ms, std::vector<Host_Input_Run> &runs) {
    Note_Keys_Held(); // what the last pump's input made of the buffer
    Pump_Timeouts.push_back(timeout_ms);
    int bell_wait = Bell_Wait_Ms();
    if (bell_wait >= 0 && (timeout_ms < 0 || bell_wait < timeout_ms)) timeout_ms = bell_wait;
    const Arrival *next = nullptr;
    for (const Arrival &arrival : Arrivals) {
        if (Can_Take(arrival, Keyboard_Room())) {
            next = &arrival;
            break;
        }
    }
    if (next == nullptr || next->At_Ms > Clock_Ms) {
        if (timeout_ms < 0 && next == nullptr) throw Script_End{};
        uint64_t until = timeout_ms < 0 ? UINT64_MAX : Clock_Ms + static_cast<uint64_t>(timeout_ms);
        if (next != nullptr && next->At_Ms < until) until = next->At_Ms;
        Clock_Ms = until;
    }
    Take_Arrived(runs);
    if (Bell_Wait_Ms() == 0) Ring_Bell();
}

bool Host_Take_Break() {
    Note_Keys_Held(); // after every pump, before its input is looked at
    bool taken = Break_Flag;
    Break_Flag = false;
    return taken;
}

void Host_Write_Bell() {
    Bells.push_back(Clock_Ms);
}

void Host_No_Keys() {
    throw Script_End{};
}

void Host_Sleep_Ms(uint32_t milliseconds) {
    Clock_Ms += milliseconds;
}

bool Host_Redraw_Due() {
    return false;
}

void Dos_Exit(uint8_t exit_code) {
    throw Program_End{exit_code, Clock_Ms};
}

void Pc_Discard_Pending_Temp() {
    ++Temps_Discarded;
}

// --- the tests ---

namespace {

constexpr uint16_t EscKey = 0x011B;
constexpr uint16_t F10Key = 0x4400;
constexpr uint16_t Left = 1;

Shared_Input Key(uint16_t keystroke) {
    return Shared_Input{InputKeystroke, keystroke, {}};
}
Shared_Input Ctrl_Backslash() {
    return Shared_Input{InputBreak, 0, {}};
}
Shared_Input Mouse_Press(uint16_t column, uint16_t row) {
    return Shared_Input{InputMouse, 0, Mouse_Report{0, column, row, false}};
}

// The keystroke of a letter as the hosts give it (the scan code does not matter here).
uint16_t Letter(char letter) {
    return Plain_Keystroke(0x1E, static_cast<uint8_t>(letter));
}

// How many idle key tests a read of one key gives up after: the script has none left.
constexpr int IdlePassesLimit = 100;

// A keystroke as the program reads it: the character, or for an extended key the scan code
// (in the high byte, as Extended_Keystroke puts it).
uint16_t As_Read(uint16_t keystroke) {
    uint8_t character = static_cast<uint8_t>(keystroke & UINT8_MAX);
    return character != 0 ? character : keystroke;
}

// What the form does with a key it refuses: the PC speaker's tone, its length, silence.
void Form_Beep() {
    Console_Tone_On(750);
    Console_Wait(150);
    Console_Tone_Off();
}

// The text of the screen's first row, trailing blanks trimmed.
std::string First_Row() {
    std::string row;
    for (uint8_t column = 0; column < PcScreenColumns; ++column)
        row += static_cast<char>(*Pc_Cell(column, 0));
    return row.substr(0, row.find_last_not_of(' ') + 1);
}

class Shared_Console : public ::testing::Test {
  protected:
    void SetUp() override {
        Pc_Reset();
        Console_Clear_Screen();
        Keyboard_Buffer_Reset();
        Mouse_Sensor_Columns = PcScreenColumns;
        Mouse_Sensor_Rows = PcScreenRows;
        Mouse_Sensor_Start(true);
        Host_Taken = true;
        Arrivals.clear();
        Break_Flag = Too_Small = false;
        Bells.clear();
        Pump_Timeouts.clear();
        Most_Keys_Held = 0;
        Temps_Discarded = 0;
        // A clock well past the last test's, so that no interval of it is still running.
        Clock_Ms += 100000;
        Start_Ms = Clock_Ms;
    }
    void TearDown() override { Host_Taken = false; }

    // Input that arrives after ms milliseconds of the test.
    void Arrive(uint64_t ms, std::vector<Shared_Input> inputs) {
        Arrivals.push_back(Arrival{Start_Ms + ms, std::move(inputs), false});
    }
    void Arrive_Keys(uint64_t ms, const std::vector<uint16_t> &keystrokes) {
        for (uint16_t keystroke : keystrokes) Arrive(ms, {Key(keystroke)});
    }
    void Arrive_Break_Signal(uint64_t ms) { Arrivals.push_back(Arrival{Start_Ms + ms, {}, true}); }
    uint64_t Elapsed() const { return Clock_Ms - Start_Ms; }
    std::vector<uint64_t> Bells_Since_Start() const {
        std::vector<uint64_t> since;
        for (uint64_t at : Bells) since.push_back(at - Start_Ms);
        return since;
    }

    // Reads one key as the key reader does: a look at the mouse and a key test until a key
    // waits, then the character, and for an extended key (character 0) its scan code. Returns
    // what As_Read gives for the keystroke.
    uint16_t Read_Key() {
        for (int pass = 0;; ++pass) {
            if (pass == IdlePassesLimit) {
                ADD_FAILURE() << "no key came";
                throw Script_End{};
            }
            uint16_t buttons = 0;
            uint16_t x = 0;
            uint16_t y = 0;
            Mouse_State(buttons, x, y);
            if (Console_Key_Available()) break;
        }
        uint8_t character = Console_Read_Char();
        if (character != 0) return character;
        return Extended_Keystroke(Console_Read_Char());
    }

    uint64_t Start_Ms = 0;
};

// A burst of refused keys rings the bell once, and once more when the bell's interval is over
// so that the last beep is heard too; the keys behind a refused one are read at once, as the
// tone's wait does not wait for the bell.
TEST_F(Shared_Console, TheBellRingsAtMostOncePerIntervalAndHoldsNoKeyUp) {
    constexpr int Refused = 30;
    Arrive_Keys(0, std::vector<uint16_t>(Refused, F10Key));
    Arrive_Keys(1000, {Letter('a')});
    for (int i = 0; i < Refused; ++i) {
        ASSERT_EQ(Read_Key(), As_Read(F10Key));
        Form_Beep();
    }
    EXPECT_EQ(Elapsed(), 0u) << "the beeps held the keys up";
    EXPECT_EQ(Bells_Since_Start(), (std::vector<uint64_t>{0}));
    // Waiting for the next key, the last beep rings as the interval ends, and only then.
    EXPECT_EQ(Read_Key(), As_Read(Letter('a')));
    EXPECT_EQ(Bells_Since_Start(), (std::vector<uint64_t>{0, 150}));
    // Long after the last bell, a beep rings at once.
    Form_Beep();
    EXPECT_EQ(Bells_Since_Start(), (std::vector<uint64_t>{0, 150, 1000}));
}

// Many more keys than the buffer holds (a paste) arrive at once: the host reads only while the
// buffer has room, so every key arrives, in order, and the buffer never holds more than its
// size. A read that completes a record of several keystrokes keeps them all, even beyond the room.
TEST_F(Shared_Console, AFloodLargerThanTheBufferArrivesWholeAndInOrder) {
    std::vector<uint16_t> sent;
    std::vector<uint16_t> expected;
    for (int i = 0; i < 4 * static_cast<int>(KeyboardBufferSize) + 7; ++i) {
        // Plain characters and extended keys, each one told apart from its neighbours.
        uint16_t keystroke = i % 5 == 4 ? Extended_Keystroke(static_cast<uint8_t>(ScanF1 + i % 10))
                                        : Letter(static_cast<char>('!' + i % 90));
        sent.push_back(keystroke);
        expected.push_back(As_Read(keystroke));
    }
    Arrive_Keys(0, sent);
    std::vector<uint16_t> read;
    while (read.size() < sent.size()) read.push_back(Read_Key());
    EXPECT_EQ(read, expected);
    EXPECT_EQ(Most_Keys_Held, KeyboardBufferSize);
    EXPECT_TRUE(Arrivals.empty());

    // One read that gives more keystrokes than the room left: none is dropped.
    Keyboard_Buffer_Reset();
    std::vector<Shared_Input> record;
    Arrive_Keys(0, std::vector<uint16_t>(KeyboardBufferSize - 1, Letter('x')));
    expected.assign(KeyboardBufferSize - 1, 'x');
    for (char letter : {'a', 'b', 'c', 'd', 'e'}) {
        record.push_back(Key(Letter(letter)));
        expected.push_back(static_cast<uint16_t>(letter));
    }
    Arrive(0, record);
    read.clear();
    while (read.size() < expected.size()) read.push_back(Read_Key());
    EXPECT_EQ(read, expected);
}

// What the BIOS keyboard read gives for each keystroke: its character, or 0 and then the scan
// code of an extended key; a keystroke of character 0 and scan code 0 reads as 3. A key test
// says yes while the scan code of a key half read waits.
TEST_F(Shared_Console, EachKeystrokeReadsAsTheBiosGivesIt) {
    struct Case {
        const char *Name;
        uint16_t Keystroke;
        std::vector<uint8_t> Bytes;
    };
    const Case cases[] = {
        {"a letter", Letter('a'), {'a'}},
        {"Esc", EscKey, {0x1B}},
        {"F10", F10Key, {0, 0x44}},
        {"Ctrl-2", Extended_Keystroke(ScanCtrl2), {0, ScanCtrl2}},
        {"Shift-Tab", Extended_Keystroke(ScanTab), {0, ScanTab}},
        {"a character code page 437 lacks", PcNoGlyphKeystroke, {0x7F}},
        {"a code page 437 character", 0x0082, {0x82}},
        {"character 0, scan code 0", 0x0000, {3}},
    };
    for (const Case &c : cases) {
        Keyboard_Buffer_Reset();
        Arrive_Keys(Elapsed(), {c.Keystroke});
        std::vector<uint8_t> bytes;
        while (bytes.size() < c.Bytes.size()) {
            EXPECT_TRUE(Console_Key_Available()) << c.Name;
            bytes.push_back(Console_Read_Char());
        }
        EXPECT_EQ(bytes, c.Bytes) << c.Name;
        // Nothing more: the key test waits its idle time and says no.
        uint64_t before = Elapsed();
        EXPECT_FALSE(Console_Key_Available()) << c.Name;
        EXPECT_EQ(Elapsed() - before, static_cast<uint64_t>(HostIdleWaitMs)) << c.Name;
    }
    // A read with no key waiting waits for one, however long it takes.
    Arrive_Keys(Elapsed() + 5000, {Letter('z')});
    uint64_t asked = Elapsed();
    EXPECT_EQ(Console_Read_Char(), 'z');
    EXPECT_EQ(Elapsed() - asked, 5000u);
}

// A mouse report and a key behind it come in one read: the key test that took the report in
// says no once, so that the key reader looks at the mouse first. While a key waits, a button
// held down does not repeat (a press still counts once), so that the keys typed meanwhile go
// first.
TEST_F(Shared_Console, TheMouseGoesFirstAndAHeldButtonWaitsForTheKeys) {
    ASSERT_NE(Mouse_Reset(), 0);
    Arrive(0, {Mouse_Press(10, 10), Key(Letter('a'))});
    uint16_t buttons = 0;
    uint16_t x = 0;
    uint16_t y = 0;
    EXPECT_FALSE(Console_Key_Available());
    Mouse_State(buttons, x, y);
    EXPECT_EQ(buttons, Left) << "the press between two looks";
    Mouse_State(buttons, x, y);
    EXPECT_EQ(buttons, 0) << "a held button repeated while a key waits";
    EXPECT_TRUE(Console_Key_Available());
    EXPECT_EQ(Console_Read_Char(), 'a');
    Mouse_State(buttons, x, y);
    EXPECT_EQ(buttons, Left) << "the button is still held";
    EXPECT_EQ(Elapsed(), 0u);
}

// A break, as the host's signal or as Ctrl-\ typed, ends the program with 255 at the next
// keyboard call, during a pause, or during a file's load or save: at once, with "^C" on the
// screen, the keys typed before it gone and a replacement under way losing its temporary file.
TEST_F(Shared_Console, ABreakEndsTheProgramWhereverItWaits) {
    struct Call {
        const char *Name;
        void (*Run)();
    };
    const Call calls[] = {
        {"a key test",
         [] {
             if (Console_Key_Available()) (void)Console_Read_Char();
         }},
        {"a key read", [] { (void)Console_Read_Char(); }},
        {"a pause", [] { Console_Wait(10000); }},
        // A file's work, a millisecond of it between looks for a break.
        {"a file's load",
         [] {
             for (int i = 0; i < 10000; ++i) {
                 Dos_Check_Break();
                 Host_Sleep_Ms(1);
             }
         }},
    };
    constexpr uint64_t BreakAt = 300;
    for (const Call &call : calls) {
        for (bool typed : {false, true}) {
            SetUp();
            std::string name = std::string(call.Name) + (typed ? ", Ctrl-\\" : ", a signal");
            Arrive_Keys(0, {Letter('q')}); // taken in, and perhaps read
            if (typed) {
                Arrive(BreakAt, {Ctrl_Backslash()});
            } else {
                Arrive_Break_Signal(BreakAt);
            }
            Arrive_Keys(BreakAt + 1000, {Letter('a')});
            try {
                for (int i = 0; i < 100; ++i) call.Run();
                ADD_FAILURE() << name << ": the break did not end the program";
            } catch (const Program_End &end) {
                EXPECT_EQ(end.Exit_Code, 255) << name;
                // Without waiting: a file's work looks for it only now and then.
                uint64_t late = std::strcmp(call.Name, "a file's load") == 0 ? 20 : 0;
                EXPECT_GE(end.At_Ms - Start_Ms, BreakAt) << name;
                EXPECT_LE(end.At_Ms - Start_Ms, BreakAt + late) << name;
            } catch (const Script_End &) {
                ADD_FAILURE() << name << ": waited for ever";
            }
            EXPECT_EQ(First_Row(), "^C") << name;
            EXPECT_FALSE(Keystroke_Waiting()) << name;
            EXPECT_EQ(Temps_Discarded, 1) << name;
        }
    }
}

// During a file's load or save the input is looked at without waiting, and not at every call;
// what is typed meanwhile stays for the program.
TEST_F(Shared_Console, AFilesLookForABreakNeitherWaitsNorTakesTheKeys) {
    Arrive_Keys(5, {Letter('k')});
    constexpr int Calls = 200; // a millisecond apart
    for (int i = 0; i < Calls; ++i) {
        Dos_Check_Break();
        Host_Sleep_Ms(1);
    }
    EXPECT_EQ(Elapsed(), static_cast<uint64_t>(Calls));
    EXPECT_GE(Pump_Timeouts.size(), 1u);
    EXPECT_LE(Pump_Timeouts.size(), static_cast<size_t>(Calls / 20 + 1));
    for (int timeout : Pump_Timeouts) EXPECT_EQ(timeout, 0);
    EXPECT_TRUE(Console_Key_Available());
    EXPECT_EQ(Console_Read_Char(), 'k');
}

// While the notice of a screen too small shows, the program sees no input: keys ring the bell
// once for a burst of them, the mouse does nothing, and Esc ends the program as Esc in the
// form does, with exit code 0 and a blank screen. A break is still a break.
TEST_F(Shared_Console, TheTooSmallNoticeAnswersTheInputItself) {
    ASSERT_NE(Mouse_Reset(), 0);
    Too_Small = true;
    Console_Write_Text("form", 4);
    Arrive(0, {Key(Letter('a')), Key(F10Key), Mouse_Press(10, 10), Key(Letter('b'))});
    EXPECT_FALSE(Console_Key_Available());
    EXPECT_FALSE(Keystroke_Waiting());
    EXPECT_EQ(Mouse_Press_Count(0), 0);
    EXPECT_FALSE(Console_Key_Available()); // no second bell comes after the first one's interval
    EXPECT_EQ(Bells_Since_Start(), (std::vector<uint64_t>{0}));

    Arrive(3000, {Key(EscKey), Key(Letter('c'))});
    try {
        for (int i = 0; i < 10; ++i) (void)Console_Key_Available();
        ADD_FAILURE() << "Esc did not end the program";
    } catch (const Program_End &end) {
        EXPECT_EQ(end.Exit_Code, 0);
        EXPECT_EQ(end.At_Ms - Start_Ms, 3000u);
    }
    EXPECT_EQ(First_Row(), "");
    EXPECT_FALSE(Keystroke_Waiting());
    EXPECT_EQ(Temps_Discarded, 0);

    SetUp();
    Too_Small = true;
    Arrive(0, {Key(Letter('a')), Ctrl_Backslash()});
    try {
        (void)Console_Key_Available();
        ADD_FAILURE() << "Ctrl-\\ did not end the program";
    } catch (const Program_End &end) {
        EXPECT_EQ(end.Exit_Code, 255);
    }
}

} // namespace
