// platform/windows/console.cpp: the console over the Windows console API. Start-up takes the
// console's input and screen buffer (CONIN$ and CONOUT$, whatever the standard handles are),
// saves their modes and cursor and sets its own; keys and mouse come as input records; every
// wait blocks on the input handle and the break event, and brings the window up to date
// first; every way out gives the console back as it was.
#include "platform/windows/host.h"

#include <cstdio>
#include <cstdlib>

bool Host_Taken = false;

namespace {

constexpr uint8_t NoConsoleExitCode = 1;
constexpr uint8_t BlinkBit = 0x80;
constexpr DWORD RecordChunk = 128;
constexpr wchar_t Bell[] = L"\a";

// Our input mode: window (size) records, no line editing, no echo, Ctrl-C as a key, and with
// the extended flags given but quick edit left out, no selection with the mouse.
constexpr DWORD InputMode = ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS;

HANDLE Input = INVALID_HANDLE_VALUE;
HANDLE Output = INVALID_HANDLE_VALUE;
DWORD Original_Input_Mode = 0;
DWORD Original_Output_Mode = 0;
CONSOLE_CURSOR_INFO Original_Cursor = {};
int Window_Left = 0; // the window's top-left cell in the screen buffer
int Window_Top = 0;
Win_Key_State Key_State = {};
Win_Mouse_Tracker Mouse_Tracker = {};
bool Mouse_Input = false; // mouse records asked for
std::vector<Shared_Input> Decoded;
std::vector<Win_Cell_Write> Writes;
// The console cursor as set last, so that only a change is sent.
int Shown_Cursor_Column = -1;
int Shown_Cursor_Row = -1;
int Shown_Cursor_Visible = -1;
DWORD Shown_Cursor_Percent = 0;

[[noreturn]] void No_Console(const char *why) {
    std::fprintf(stderr,
                 "dorvcfg: %s; run it in a console window (cmd, PowerShell, Windows Terminal)\n",
                 why);
    std::exit(NoConsoleExitCode);
}

// The window's size and place in the screen buffer.
bool Window_Size(int &columns, int &rows) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(Output, &info)) return false;
    Window_Left = info.srWindow.Left;
    Window_Top = info.srWindow.Top;
    columns = info.srWindow.Right - info.srWindow.Left + 1;
    rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    if (columns < 1) columns = 1;
    if (rows < 1) rows = 1;
    return true;
}

void Handle_Resize() {
    int columns = 0;
    int rows = 0;
    if (!Window_Size(columns, rows)) return;
    Win_Screen_Reset(columns, rows);
    Shown_Cursor_Column = Shown_Cursor_Row = -1;
}

// A window that has changed size or place without a record saying so: everything is written
// again.
void Check_Window() {
    int left = Window_Left;
    int top = Window_Top;
    int columns = 0;
    int rows = 0;
    if (!Window_Size(columns, rows)) return;
    if (columns == Win_Screen.Columns && rows == Win_Screen.Rows && left == Window_Left &&
        top == Window_Top)
        return;
    Win_Screen_Reset(columns, rows);
    Shown_Cursor_Column = Shown_Cursor_Row = -1;
}

void Set_Input_Mode() {
    DWORD mode = InputMode | (Mouse_Input ? ENABLE_MOUSE_INPUT : 0);
    SetConsoleMode(Input, mode);
}

// The console's cursor at the emulated cursor (in the window's row cursor_row), in the emulated
// shape; hidden at the notice, visible at the end.
void Place_Cursor(bool final, int cursor_row) {
    bool visible = false;
    DWORD percent = 0;
    Win_Cursor_Look(visible, percent);
    if (Win_Screen.Notice_Shown) visible = false;
    int column = Pc_Cursor_Column < Win_Screen.Columns ? Pc_Cursor_Column : Win_Screen.Columns - 1;
    int row = cursor_row < Win_Screen.Rows ? cursor_row : Win_Screen.Rows - 1;
    if (final) {
        visible = true;
        percent = Original_Cursor.dwSize;
    }
    if (column != Shown_Cursor_Column || row != Shown_Cursor_Row) {
        COORD position = {static_cast<SHORT>(Window_Left + column),
                          static_cast<SHORT>(Window_Top + row)};
        SetConsoleCursorPosition(Output, position);
        Shown_Cursor_Column = column;
        Shown_Cursor_Row = row;
    }
    if (Shown_Cursor_Visible != static_cast<int>(visible) || Shown_Cursor_Percent != percent) {
        CONSOLE_CURSOR_INFO cursor = {percent, visible ? TRUE : FALSE};
        SetConsoleCursorInfo(Output, &cursor);
        Shown_Cursor_Visible = visible;
        Shown_Cursor_Percent = percent;
    }
}

// Every cell of the window blank in the clearing attribute.
void Blank_Window() {
    WORD attribute = Win_Attribute(Pc_Clear_Attribute);
    for (int row = 0; row < Win_Screen.Rows; ++row) {
        COORD start = {static_cast<SHORT>(Window_Left), static_cast<SHORT>(Window_Top + row)};
        DWORD done = 0;
        FillConsoleOutputCharacterW(Output, L' ', static_cast<DWORD>(Win_Screen.Columns), start,
                                    &done);
        FillConsoleOutputAttribute(Output, attribute, static_cast<DWORD>(Win_Screen.Columns), start,
                                   &done);
    }
}

void Render_Window(bool final) {
    if (!Host_Taken) return;
    Writes.clear();
    int cursor_row = Pc_Cursor_Row;
    bool blank_first =
        final ? Win_Screen_Last_Changes(Writes, cursor_row) : Win_Screen_Changes(Writes);
    if (blank_first) Blank_Window();
    for (Win_Cell_Write &write : Writes) {
        COORD size = {static_cast<SHORT>(write.Last - write.First + 1), 1};
        COORD from = {0, 0};
        SMALL_RECT region = {static_cast<SHORT>(Window_Left + write.First),
                             static_cast<SHORT>(Window_Top + write.Row),
                             static_cast<SHORT>(Window_Left + write.Last),
                             static_cast<SHORT>(Window_Top + write.Row)};
        WriteConsoleOutputW(Output, write.Cells, size, from, &region);
    }
    Place_Cursor(final, cursor_row);
}

// A run of the input decoded so far, at the window's size it was typed at. While the window is
// too small to show the form, the input is the notice's (see Notice_Take_Input): the program
// sees none of it, so no prompt is answered unseen.
void Take_Input(std::vector<Shared_Input> &inputs, std::vector<Host_Input_Run> &runs) {
    if (inputs.empty()) return;
    Host_Input_Run &run = runs.emplace_back();
    run.Inputs.swap(inputs);
    run.At_Notice = Win_Screen_Too_Small();
}

// Takes in the records waiting, without blocking, while the keyboard buffer has room. A read
// never takes more records than that room: a record gives one keystroke, or its repeat count of
// them, which the buffer takes all the same.
void Read_Records(std::vector<Host_Input_Run> &runs) {
    DWORD waiting = 0;
    size_t room = Keyboard_Room();
    while (room > 0 && GetNumberOfConsoleInputEvents(Input, &waiting) && waiting > 0) {
        INPUT_RECORD records[RecordChunk];
        DWORD count = 0;
        DWORD wanted = static_cast<DWORD>(room < RecordChunk ? room : RecordChunk);
        if (!ReadConsoleInputW(Input, records, wanted, &count) || count == 0) return;
        room -= count < room ? count : room;
        Decoded.clear();
        for (DWORD i = 0; i < count; ++i) {
            const INPUT_RECORD &record = records[i];
            switch (record.EventType) {
            case KEY_EVENT:
                Win_Key_Record(record.Event.KeyEvent, Key_State, Decoded);
                break;
            case MOUSE_EVENT:
                if (Mouse_Sensor_Reporting)
                    Win_Mouse_Record(record.Event.MouseEvent, Window_Left, Window_Top,
                                     Mouse_Tracker, Decoded);
                break;
            case WINDOW_BUFFER_SIZE_EVENT:
                Take_Input(Decoded, runs);
                Handle_Resize();
                break;
            default:
                break; // focus and menu records
            }
        }
        Take_Input(Decoded, runs);
    }
}

} // namespace

void Host_Pump_Input(int timeout_ms, std::vector<Host_Input_Run> &runs) {
    if (!Host_Taken) return;
    int bell_wait = Bell_Wait_Ms();
    if (bell_wait >= 0 && (timeout_ms < 0 || bell_wait < timeout_ms)) timeout_ms = bell_wait;
    // A full keyboard buffer: the console's records stay where they are until there is room.
    HANDLE handles[2] = {Win_Wake_Event, Input};
    DWORD count = Keyboard_Room() > 0 ? 2 : 1;
    DWORD wait = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
    DWORD ready = WaitForMultipleObjects(count, handles, FALSE, wait);
    if (ready == WAIT_FAILED) {
        Sleep(wait == INFINITE ? static_cast<DWORD>(HostIdleWaitMs) : wait); // no busy loop
        return;
    }
    Read_Records(runs);
    if (ready == WAIT_TIMEOUT && wait > 0) Check_Window(); // once in each quiet wait
    if (Bell_Wait_Ms() == 0) Ring_Bell();
}

void Host_Mouse_Changed() {
    if (!Host_Taken) return;
    Mouse_Input = Mouse_Sensor_Reporting;
    Set_Input_Mode();
}

// --- the Host_ hooks of the shared console (platform/shared/shared.h) ---

// A key test waits this long for input before it answers "no": any input and a break end the
// wait at once. A wait that ends so looks at the window's size too, as a console whose buffer
// is larger than its window sends no record when only the window changes.
const int HostIdleWaitMs = 1000;

uint64_t Host_Now_Ms() {
    return GetTickCount64();
}

void Host_Render() {
    Render_Window(false);
}

bool Host_Take_Break() {
    return InterlockedExchange(&Win_Break, 0) != 0;
}

void Host_Write_Bell() {
    DWORD written = 0;
    if (Host_Taken) WriteConsoleW(Output, Bell, 1, &written, nullptr);
}

void Host_No_Keys() {
    No_Console("no console to read keys from");
}

void Host_Sleep_Ms(uint32_t milliseconds) {
    Sleep(milliseconds);
}

bool Host_Redraw_Due() {
    return false; // a resize comes as a record, taken in by the pump
}

// --- the platform interface: run-time support and the console ---

void Dos_Start_Runtime() {
    Heap_Set_Budget(DefaultHeapBudget);
    Win_Breaks_Start();
}

void Console_Start() {
    // The console itself, as /dev/tty is on a terminal, even when the standard handles are
    // redirected.
    Input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
    Output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (Input == INVALID_HANDLE_VALUE || Output == INVALID_HANDLE_VALUE ||
        !GetConsoleMode(Input, &Original_Input_Mode) ||
        !GetConsoleMode(Output, &Original_Output_Mode) ||
        !GetConsoleCursorInfo(Output, &Original_Cursor))
        No_Console("no console to run on");
    CONSOLE_SCREEN_BUFFER_INFO info;
    int columns = 0;
    int rows = 0;
    if (!GetConsoleScreenBufferInfo(Output, &info) || !Window_Size(columns, rows))
        No_Console("cannot read the console's screen buffer");

    // The attribute under the cursor, blink bit cleared, is the clearing attribute.
    WORD attribute = info.wAttributes;
    DWORD read = 0;
    ReadConsoleOutputAttribute(Output, &attribute, 1, info.dwCursorPosition, &read);
    Pc_Clear_Attribute = static_cast<uint8_t>(attribute & ~BlinkBit & UINT8_MAX);

    Pc_Adapter_Kind = AdapterVga;
    Pc_Video_Mode = ColorTextMode; // a console always has the sixteen colours
    Pc_Rows = PcScreenRows;        // the form's screen, whatever the window's size
    Blank_Display(Pc_Clear_Attribute);

    Win_Screen_Reset(columns, rows);
    // A terminal's console (a pseudo console) has a window too, but a hidden one.
    HWND window = GetConsoleWindow();
    Win_Screen.Own_Window = window != nullptr && IsWindowVisible(window);
    DWORD buttons = 0;
    Mouse_Sensor_Start(GetNumberOfConsoleMouseButtons(&buttons) && buttons > 0);
    Key_State = {};
    Mouse_Tracker = {};
    Mouse_Input = false;
    Keyboard_Buffer_Reset();
    Shown_Cursor_Column = Shown_Cursor_Row = Shown_Cursor_Visible = -1;

    Win_Set_Console(Input, Original_Input_Mode, Output, Original_Output_Mode, Original_Cursor);
    Set_Input_Mode();
    Host_Taken = true;
}

// --- the platform interface: DOS ---

void Dos_Exit(uint8_t exit_code) {
    if (Host_Taken) {
        if (Bell_Pending) Ring_Bell();
        Render_Window(true);
        Win_Restore_Console();
        Host_Taken = false;
    }
    std::fflush(nullptr);
    std::exit(exit_code);
}
