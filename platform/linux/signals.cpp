// platform/linux/signals.cpp: what signals do to the program and its terminal. Break
// signals and resizes only set a flag and wake the waiter through a self-pipe; a hang-up ends
// the program at once; a stop gives the terminal back and a continue takes it again; a fatal
// signal gives the terminal back and then kills the program with the same signal. Everything
// done inside a handler is a write of prebuilt bytes, a bounded poll, a tcflush or a
// tcsetattr, none of which waits for a terminal that takes no output (the terminal's
// descriptor is non-blocking).
#include "platform/linux/host.h"

#include <csignal>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

volatile int Signal_Break = 0;
volatile int Signal_Resize = 0;
volatile int Signal_Continued = 0;
volatile int Terminal_Stalled = 0;
int Signal_Wake_Fd = -1;

namespace {

constexpr uint8_t HangUpExitCode = 255;
constexpr size_t MaxTerminalBytes = 256;
constexpr size_t AltStackSize = 64 * 1024;

int Wake_Write_Fd = -1;
int Terminal_Fd = -1;
termios Original_Settings;
termios Raw_Settings;
char Restore_Bytes[MaxTerminalBytes];
size_t Restore_Length = 0;
char Enter_Bytes[MaxTerminalBytes];
size_t Enter_Length = 0;
volatile sig_atomic_t Terminal_Held = 0;   // our settings are on the terminal now
volatile sig_atomic_t Terminal_Wanted = 0; // the program holds the terminal (maybe stopped)
alignas(16) char Alt_Stack[AltStackSize];

int64_t Clock_Ms() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Writes the bytes to the terminal. While it takes none, waits for room, at most
// StalledTerminalMs since it last took some, and not at all once it is known to be stalled;
// what has not gone out then is dropped. Returns whether everything went out.
bool Write_Bytes(const char *bytes, size_t length) {
    int64_t deadline = -1;
    while (length > 0) {
        ssize_t written = write(Terminal_Fd, bytes, length);
        if (written > 0) {
            Terminal_Stalled = 0;
            deadline = -1;
            bytes += written;
            length -= static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written == 0 || errno != EAGAIN || Terminal_Stalled) return false; // gone or stalled
        int64_t now = Clock_Ms();
        if (deadline < 0) deadline = now + StalledTerminalMs;
        if (now >= deadline) {
            Terminal_Stalled = 1;
            return false;
        }
        pollfd out = {Terminal_Fd, POLLOUT, 0};
        poll(&out, 1, static_cast<int>(deadline - now));
    }
    return true;
}

void Wake() {
    int saved = errno;
    if (Wake_Write_Fd >= 0) {
        ssize_t ignored = write(Wake_Write_Fd, "", 1);
        (void)ignored; // a full pipe already wakes the waiter
    }
    errno = saved;
}

void Give_Back() {
    if (!Terminal_Held || Terminal_Fd < 0) return;
    Terminal_Held = 0;
    if (!Write_Bytes(Restore_Bytes, Restore_Length) && Terminal_Stalled) {
        // The terminal takes nothing (a frozen session): what waits for it is dropped, so that
        // when it takes output again, the last it gets is what gives it back. A sequence cut
        // short before them ends at their first Esc.
        tcflush(Terminal_Fd, TCOFLUSH);
        Terminal_Stalled = 0; // the queue is empty: the bytes fit, or the terminal is gone
        Write_Bytes(Restore_Bytes, Restore_Length);
    }
    // At once, not once the output has drained (TCSADRAIN), which a stalled terminal never does.
    tcsetattr(Terminal_Fd, TCSANOW, &Original_Settings);
}

void Take_Again(bool send_enter = true) {
    if (!Terminal_Wanted || Terminal_Held || Terminal_Fd < 0) return;
    tcsetattr(Terminal_Fd, TCSANOW, &Raw_Settings);
    if (send_enter) Write_Bytes(Enter_Bytes, Enter_Length);
    Terminal_Held = 1;
}

void On_Break(int) {
    Signal_Break = 1;
    Wake();
}

void On_Resize(int) {
    Signal_Resize = 1;
    Wake();
}

// Removes the temporary file of a save that a signal cuts short; the target is untouched.
void Remove_Pending_Temp() {
    const char *temp = Pc_Pending_Temp;
    if (temp != nullptr) unlink(temp);
}

// Once a save has put the new file in place, the hang-up ends the program as the save would
// have: with 0, the file saved.
void On_Hang_Up(int) {
    int saved = errno;
    Remove_Pending_Temp();
    Give_Back();
    errno = saved;
    _exit(Pc_Save_Committed ? 0 : HangUpExitCode);
}

void On_Stop(int) {
    int saved = errno;
    Give_Back();
    kill(getpid(), SIGSTOP); // SIGCONT resumes here, after its own handler has run
    errno = saved;
}

void On_Continue(int) {
    int saved = errno;
    Take_Again();
    Signal_Continued = 1;
    Wake();
    errno = saved;
}

void On_Fatal(int signal_number) {
    Remove_Pending_Temp();
    Give_Back();
    // The handler was reset to the default on entry (SA_RESETHAND); the signal, raised again
    // or met again when the faulting instruction reruns, now ends the program.
    raise(signal_number);
}

void Install(int signal_number, void (*handler)(int), int flags) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal_number, &action, nullptr);
}

size_t Copy_Bytes(char *target, const std::string &bytes) {
    size_t length = bytes.size() < MaxTerminalBytes ? bytes.size() : MaxTerminalBytes;
    std::memcpy(target, bytes.data(), length);
    return length;
}

// Every signal whose default action ends the program, but those handled on their own above
// (break, hang-up): the crash signals (and a broken pipe), and those that only another process
// or a limit sends (a timer, a user signal, the CPU limit, the real-time signals). Each gives
// the terminal back before the program dies of it.
constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGPIPE};
constexpr int SentSignals[] = {SIGXCPU, SIGALRM,   SIGUSR1, SIGUSR2, SIGVTALRM,
                               SIGPROF, SIGSTKFLT, SIGPWR,  SIGPOLL};

bool Is_Sent_Signal(int signal_number) {
    for (int sent : SentSignals)
        if (sent == signal_number) return true;
    return signal_number >= SIGRTMIN && signal_number <= SIGRTMAX;
}

bool Is_Fatal_Signal(int signal_number) {
    for (int crash : CrashSignals)
        if (crash == signal_number) return true;
    return Is_Sent_Signal(signal_number);
}

// The sent signals' forty-odd handlers are put in place once the first screen is out, so that
// the start waits for none of them; until then the signals are blocked: one that comes is held
// and handled then, never lost and never left to end the program unhandled.
bool Sent_Handled = false;

void Sent_Signal_Set(sigset_t &set) {
    sigemptyset(&set);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        if (Is_Sent_Signal(signal_number)) sigaddset(&set, signal_number);
}

// Blocks the signals whose handlers touch the saved terminal state while it changes.
struct Blocked_Signals {
    sigset_t Old;
};

void Block_Signals(Blocked_Signals &blocked) {
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : {SIGHUP, SIGTSTP, SIGCONT}) sigaddset(&set, signal_number);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        if (Is_Fatal_Signal(signal_number)) sigaddset(&set, signal_number);
    sigprocmask(SIG_BLOCK, &set, &blocked.Old);
}

void Unblock_Signals(const Blocked_Signals &blocked) {
    sigprocmask(SIG_SETMASK, &blocked.Old, nullptr);
}

} // namespace

int Signals_Start() {
    Signal_Break = 0;
    Signal_Resize = 0;
    Signal_Continued = 0;
    Terminal_Stalled = 0;
    if (Signal_Wake_Fd < 0) {
        int fds[2];
        if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return errno;
        Signal_Wake_Fd = fds[0];
        Wake_Write_Fd = fds[1];
    }
    stack_t stack;
    std::memset(&stack, 0, sizeof stack);
    stack.ss_sp = Alt_Stack;
    stack.ss_size = sizeof Alt_Stack;
    sigaltstack(&stack, nullptr);

    for (int signal_number : {SIGINT, SIGTERM, SIGQUIT})
        Install(signal_number, On_Break, SA_RESTART);
    Install(SIGWINCH, On_Resize, SA_RESTART);
    Install(SIGHUP, On_Hang_Up, 0);
    Install(SIGTSTP, On_Stop, SA_RESTART);
    Install(SIGCONT, On_Continue, SA_RESTART);
    for (int signal_number : CrashSignals)
        Install(signal_number, On_Fatal, SA_ONSTACK | SA_RESETHAND | SA_NODEFER);
    if (!Sent_Handled) {
        sigset_t sent;
        Sent_Signal_Set(sent);
        sigprocmask(SIG_BLOCK, &sent, nullptr);
    }
    // A write beyond the file-size limit (ulimit -f) then fails with EFBIG, which the save
    // reports as a full disk, instead of killing the program in the middle of it.
    Install(SIGXFSZ, SIG_IGN, 0);
    return 0;
}

void Signals_Handle_Sent() {
    if (Sent_Handled) return;
    Sent_Handled = true;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        if (Is_Sent_Signal(signal_number))
            Install(signal_number, On_Fatal, SA_ONSTACK | SA_RESETHAND | SA_NODEFER);
    sigset_t sent;
    Sent_Signal_Set(sent);
    sigprocmask(SIG_UNBLOCK, &sent, nullptr);
}

void Signals_Set_Terminal(int fd, const void *original_termios, const void *raw_termios,
                          const std::string &restore, const std::string &enter) {
    Blocked_Signals blocked;
    Block_Signals(blocked);
    Terminal_Fd = fd;
    std::memcpy(&Original_Settings, original_termios, sizeof Original_Settings);
    std::memcpy(&Raw_Settings, raw_termios, sizeof Raw_Settings);
    Restore_Length = Copy_Bytes(Restore_Bytes, restore);
    Enter_Length = Copy_Bytes(Enter_Bytes, enter);
    Terminal_Wanted = 1;
    Terminal_Held = 0;
    Take_Again(false); // the console sends the enter bytes with its first screen
    Unblock_Signals(blocked);
}

void Signals_Set_Enter(const std::string &enter) {
    Blocked_Signals blocked;
    Block_Signals(blocked);
    Enter_Length = Copy_Bytes(Enter_Bytes, enter);
    Unblock_Signals(blocked);
}

void Signals_Set_Restore(const std::string &restore) {
    Blocked_Signals blocked;
    Block_Signals(blocked);
    Restore_Length = Copy_Bytes(Restore_Bytes, restore);
    Unblock_Signals(blocked);
}

void Signals_Restore_Terminal() {
    Blocked_Signals blocked;
    Block_Signals(blocked);
    Give_Back();
    Terminal_Wanted = 0;
    Unblock_Signals(blocked);
}

void Signals_Drain_Wake() {
    char bytes[64];
    while (Signal_Wake_Fd >= 0 && read(Signal_Wake_Fd, bytes, sizeof bytes) > 0) {
    }
}
