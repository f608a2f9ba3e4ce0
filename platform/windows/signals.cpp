// platform/windows/signals.cpp: what the console's control events and a crash do to the
// program and its console. Ctrl-Break (and a Ctrl-C event sent from outside) only sets a flag
// and wakes the waiter, which ends the program as the PC's Ctrl-Break does; closing the
// console, logging off and shutting down end it at once with 255, as a hang-up does on a
// terminal (0 once a save has put its new file in place); a crash gives the console back and lets
// the crash end the program. The handler runs on a thread of its own, so everything it calls is an
// ordinary console call.
#include "platform/windows/host.h"

volatile LONG Win_Break = 0;
HANDLE Win_Wake_Event = nullptr;

namespace {

constexpr UINT HangUpExitCode = 255;

HANDLE Input = INVALID_HANDLE_VALUE;
HANDLE Output = INVALID_HANDLE_VALUE;
DWORD Input_Mode = 0;
DWORD Output_Mode = 0;
CONSOLE_CURSOR_INFO Cursor = {};
volatile LONG Console_Held = 0; // our settings are on the console now

// Removes the temporary file of a save that the event cuts short; the target is untouched.
// The temporary is open with FILE_SHARE_DELETE, so it goes when its handle does.
void Remove_Pending_Temp() {
    const wchar_t *temp = Win_Pending_Temp;
    if (temp != nullptr) DeleteFileW(temp);
}

BOOL WINAPI On_Control(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        InterlockedExchange(&Win_Break, 1);
        if (Win_Wake_Event != nullptr) SetEvent(Win_Wake_Event);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
    default:
        Remove_Pending_Temp();
        Win_Restore_Console();
        // An in-place rewrite or the move of a new file under way runs to its end first; the
        // lock is never given back.
        AcquireSRWLockExclusive(&Win_Rewrite_Lock);
        // At once, whatever the main thread is doing: nothing more is written or saved. A
        // save whose new file is in place has been made, and ends with 0.
        TerminateProcess(GetCurrentProcess(), Pc_Save_Committed ? 0 : HangUpExitCode);
        return TRUE;
    }
}

LONG WINAPI On_Crash(EXCEPTION_POINTERS *exception) {
    (void)exception;
    Remove_Pending_Temp();
    Win_Restore_Console();
    return EXCEPTION_CONTINUE_SEARCH; // the crash goes on and ends the program
}

} // namespace

void Win_Breaks_Start() {
    Win_Break = 0;
    if (Win_Wake_Event == nullptr) Win_Wake_Event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    SetConsoleCtrlHandler(On_Control, TRUE);
    SetUnhandledExceptionFilter(On_Crash);
    // A device error fails the file operation with its code; no dialog asks the user.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
}

void Win_Set_Console(HANDLE input, DWORD input_mode, HANDLE output, DWORD output_mode,
                     const CONSOLE_CURSOR_INFO &cursor) {
    Input = input;
    Output = output;
    Input_Mode = input_mode;
    Output_Mode = output_mode;
    Cursor = cursor;
    InterlockedExchange(&Console_Held, 1);
}

void Win_Restore_Console() {
    if (InterlockedExchange(&Console_Held, 0) == 0) return;
    SetConsoleMode(Input, Input_Mode);
    SetConsoleMode(Output, Output_Mode);
    SetConsoleCursorInfo(Output, &Cursor);
}
