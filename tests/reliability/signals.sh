#!/usr/bin/env bash
# Signals sent to the real program in tmux, once while a field is being edited and once while
# the range prompt waits on row 24: SIGINT, SIGTERM and SIGQUIT act as Ctrl-Break (exit 255,
# "^C" on the screen); SIGHUP ends it at once; SIGTSTP gives the terminal back and SIGCONT takes
# it again with the whole screen redrawn, and editing goes on to a save; SIGWINCH (a resize)
# redraws the screen; SIGSEGV sent from outside restores the terminal and the program dies of
# it (the wrapper's $? is 139). On a terminal that takes no output (a frozen session), the break
# signals and SIGHUP still end the program, and the terminal is given back once it takes output
# again. Each case checks that dorvance.cfg is untouched (but where the case saves) and that the
# terminal is given back: its settings (stty -g) the same after as before, mouse reporting off,
# the cursor shown, keypad-transmit mode off.
#
# Usage: signals.sh --list | <path of dorvcfg> [case ...]     (a case is SIGNAL_STATE, as sigint_prompt)
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

ORIGINAL='Ann\r\nSmith\r\nTHE BBS\r\n3\r\n30\r\nY\r\nN\r\nLVL\r\n10 20 60\r\n  \r\n  \r\n  \r\n  \r\nY\r\n'
# Saved after a stop or a resize: field 1 retyped while editing, field 4 corrected after the
# prompt.
EDITED='Zed\r\nSmith\r\nTHE BBS\r\n3\r\n30\r\nY\r\nN\r\nLVL\r\n10 20 60\r\n  \r\n  \r\n  \r\n  \r\nY\r\n'
CORRECTED='Ann\r\nSmith\r\nTHE BBS\r\n5\r\n30\r\nY\r\nN\r\nLVL\r\n10 20 60\r\n  \r\n  \r\n  \r\n  \r\nY\r\n'

SCRIBBLE=$'\e[2J\e[HTHE SCREEN WAS SCRIBBLED ON'

# The editor on the loaded file, brought to the state: "edit" with field 1 retyped and not yet
# committed, "prompt" with 0 typed into field 4 and Tab pressed, so the range prompt waits.
start_in_state() {
    printf "$ORIGINAL" >"$RUN_DIR/$CONFIG"
    cp "$RUN_DIR/$CONFIG" "$CASE_DIR/original.cfg"
    start_editor || return 1
    wait_text "Smith" || return 1
    case $1 in
    edit)
        keys M-d
        type_text "Zed"
        wait_text "Zed" || return 1
        ;;
    prompt)
        keys Tab Tab Tab M-d
        type_text "0"
        keys Tab
        wait_text "$RANGE_1_9" || return 1
        ;;
    esac
}

expect_untouched() {
    expect_same_file "dorvance.cfg" "$RUN_DIR/$CONFIG" "$CASE_DIR/original.cfg"
    expect_entries "the directory" "$RUN_DIR" "$CONFIG"
}

# Ctrl-Break by a signal: exit 255 with "^C" at the cursor, nothing saved.
break_case() {
    start_in_state "$2" || return
    kill -s "$1" "$(editor_pid)"
    expect_exit 255 || return
    screen_has "^C" || {
        fail "no ^C on the screen"
        show_screen
    }
    expect_untouched
}
case_sigint_edit() { break_case INT edit; }
case_sigint_prompt() { break_case INT prompt; }
case_sigterm_edit() { break_case TERM edit; }
case_sigterm_prompt() { break_case TERM prompt; }
case_sigquit_edit() { break_case QUIT edit; }
case_sigquit_prompt() { break_case QUIT prompt; }

# The terminal is gone: the program ends at once with 255, nothing written.
hang_up_case() {
    start_in_state "$1" || return
    kill -s HUP "$(editor_pid)"
    expect_exit 255 || return
    expect_untouched
}
case_sighup_edit() { hang_up_case edit; }
case_sighup_prompt() { hang_up_case prompt; }

EXPECTED_SCREEN=""
screen_is_expected() { [ "$(screen_text)" = "$EXPECTED_SCREEN" ]; }
wait_screen_back() {
    if ! wait_until "the screen to come back whole ($1)" screen_is_expected; then
        echo "  differences (< before, > now):"
        diff <(echo "$EXPECTED_SCREEN") <(screen_text) | sed 's/^/  /'
        return 1
    fi
}

process_state() { sed -E 's/^[0-9]+ \(.*\) (.).*/\1/' "/proc/$(editor_pid)/stat" 2>/dev/null; }
stopped() { [ "$(process_state)" = T ]; }
running() { local state; state=$(process_state); [ -n "$state" ] && [ "$state" != T ]; }
pane_settings() { stty -g <"$(pane_tty)"; }
settings_given_back() { [ "$(pane_settings)" = "$(cat "$REC_DIR/stty.before")" ]; }

# After the stop or the resize: editing goes on to a save with F10.
finish_editing() {
    case $1 in
    edit)
        keys F10
        expect_exit 0 || return
        expect_file_bytes "the saved file" "$RUN_DIR/$CONFIG" "$EDITED"
        ;;
    prompt)
        keys Enter # any key closes the prompt; the cursor stays in field 4
        wait_until "the prompt to close" eval '! screen_has "$RANGE_1_9"' || return
        keys M-d
        type_text "5"
        keys F10
        expect_exit 0 || return
        expect_file_bytes "the saved file" "$RUN_DIR/$CONFIG" "$CORRECTED"
        ;;
    esac
    expect_entries "the directory" "$RUN_DIR" "$CONFIG"
}

# SIGTSTP gives the terminal back (its settings as before, while stopped); the screen is then
# scribbled on, as a shell would; SIGCONT takes the terminal again and redraws it whole.
stop_case() {
    start_in_state "$1" || return
    EXPECTED_SCREEN=$(screen_text)
    kill -s TSTP "$(editor_pid)"
    wait_until "the program to stop" stopped || return
    wait_until "the terminal settings given back while stopped" settings_given_back ||
        echo "  now: $(pane_settings)"
    printf '%s' "$SCRIBBLE" >"$(pane_tty)"
    wait_text "SCRIBBLED" || return
    kill -s CONT "$(editor_pid)"
    wait_until "the program to run again" running || return
    wait_screen_back "after SIGCONT" || return
    expect_eq "mouse reporting (any, sgr) taken again" \
        "$(tm display -p -t "$PANE" '#{mouse_any_flag} #{mouse_sgr_flag}')" "1 1"
    finish_editing "$1"
}
case_sigtstp_edit() { stop_case edit; }
case_sigtstp_prompt() { stop_case prompt; }

# A resize to 100 x 30 (tmux sends SIGWINCH) after the screen was scribbled on: the form is
# redrawn in the top-left 80 x 25 and the rest stays blank; back to 80 x 25, the same screen.
resize_case() {
    start_in_state "$1" || return
    EXPECTED_SCREEN=$(screen_text)
    printf '%s' "$SCRIBBLE" >"$(pane_tty)"
    wait_text "SCRIBBLED" || return
    tm resize-window -t "$PANE" -x 100 -y 30
    wait_until "the pane to be 100x30" pane_size_is 100x30 || return
    EXPECTED_SCREEN=$(printf '%s\n' "$EXPECTED_SCREEN" '' '' '' '' '')
    wait_screen_back "at 100 x 30" || return
    tm resize-window -t "$PANE" -x 80 -y 25
    wait_until "the pane to be 80x25" pane_size_is 80x25 || return
    EXPECTED_SCREEN=$(printf '%s\n' "$EXPECTED_SCREEN" | head -n 25)
    wait_screen_back "back at 80 x 25" || return
    finish_editing "$1"
}
case_sigwinch_edit() { resize_case edit; }
case_sigwinch_prompt() { resize_case prompt; }

# A resize to a terminal smaller than the form, 40 x 10: the notice with the size needed and the
# size it has instead of the form; a key there beeps and reaches neither the field nor the
# prompt; back to 80 x 25, the whole screen again as it was, and editing goes on to a save.
resize_small_case() {
    start_in_state "$1" || return
    local whole
    whole=$(screen_text)
    tm resize-window -t "$PANE" -x 40 -y 10
    wait_until "the pane to be 40x10" pane_size_is 40x10 || return
    wait_text "It needs 80 x 24 and has 40 x 10." || return
    screen_has "Smith" && fail "the form shows beside the notice"
    bell_reset
    type_text "x"
    expect_bell "a key at the notice" || return
    tm resize-window -t "$PANE" -x 80 -y 25
    wait_until "the pane to be 80x25" pane_size_is 80x25 || return
    EXPECTED_SCREEN=$whole
    wait_screen_back "back at 80 x 25" || return
    finish_editing "$1"
}
case_sigwinch_small_edit() { resize_small_case edit; }
case_sigwinch_small_prompt() { resize_small_case prompt; }

# A crash signal from outside: the terminal is given back, then the program dies of the signal.
segv_case() {
    start_in_state "$1" || return
    kill -s SEGV "$(editor_pid)"
    expect_exit 139 || return
    expect_untouched
}
case_sigsegv_edit() { segv_case edit; }
case_sigsegv_prompt() { segv_case prompt; }

# Other signals whose default action ends a program, which only another process or a limit
# sends: the terminal comes back too, and the program dies of the signal.
other_fatal_case() {
    start_in_state "$2" || return
    kill -s "$1" "$(editor_pid)"
    expect_exit $((128 + $(kill -l "$1"))) || return
    expect_untouched
}
case_sigusr1_edit() { other_fatal_case USR1 edit; }
case_sigalrm_prompt() { other_fatal_case ALRM prompt; }
case_sigxcpu_edit() { other_fatal_case XCPU edit; }
case_sigrtmin_prompt() {
    under_emulator "qemu keeps the first real-time signals for itself" && return
    other_fatal_case RTMIN prompt
}

# Starts the editor on the original file under strace, which sends it the signal given at its
# nth open of a file (n given): a signal that comes while the program starts.
start_signalled_at_open() {
    under_emulator "strace counts qemu's own opens, and its signal comes before the program runs" &&
        return 1
    printf "$ORIGINAL" >"$RUN_DIR/$CONFIG"
    cp "$RUN_DIR/$CONFIG" "$CASE_DIR/original.cfg"
    cat >"$CASE_DIR/traced.sh" <<TRACED
#!/bin/sh
exec strace -o /dev/null -e trace=openat -e inject=openat:signal=$1:when=$2 '$BIN'
TRACED
    chmod +x "$CASE_DIR/traced.sh"
    local program=$BIN started=0
    BIN=$CASE_DIR/traced.sh
    start_editor -n || started=$?
    BIN=$program
    return $started
}

# Such a signal come while the program starts (strace sends it as the program opens its
# terminal, before the first screen): it is held, not lost; once the screen is out the terminal
# comes back and the program dies of it.
case_sigusr1_start() {
    command -v strace >/dev/null 2>&1 || {
        skip "strace is not installed"
        return
    }
    start_signalled_at_open USR1 1 || return
    expect_exit $((128 + $(kill -l USR1))) || return
    screen_has "$HINT" || { # the form's last line, which the shell's report leaves alone
        fail "the first screen was not shown before the program ended"
        show_screen
    }
    expect_untouched
}

# A break come while the program starts (strace sends SIGINT as it looks for the terminal's
# description, before the first screen): the program ends with 255 before it touches the
# terminal, no screen drawn, the file untouched.
case_sigint_start() {
    command -v strace >/dev/null 2>&1 || {
        skip "strace is not installed"
        return
    }
    start_signalled_at_open INT 2 || return
    expect_exit 255 || return
    if [ -n "$(screen_text | tr -d ' \n')" ]; then
        fail "the program wrote to the terminal"
        show_screen
    fi
    expect_untouched
}

# A terminal that takes no output, as a frozen SSH session: the tmux server is stopped, so
# nothing reads the pane's terminal, and what its buffer still had room for is filled up, so
# that every write of the program finds it full. Only what needs no tmux may run until
# resume_terminal.
SERVER_PID=""
stall_terminal() {
    local tty
    tty=$(pane_tty)
    SERVER_PID=$(tm display -p '#{pid}')
    kill -STOP "$SERVER_PID"
    CLEANUPS+=("kill -CONT $SERVER_PID 2>/dev/null")
    # Until it has stopped, so that it reads none of what fills the buffer.
    poll_until "$WAIT_STEPS" server_stopped
    # NULs, which a terminal shows as nothing, up to the last byte that fits; the kernel moves
    # some of them on to the reading side's own buffer a moment later, which makes room again,
    # so until a few rounds in a row find none.
    QUIET_ROUNDS=0
    poll_until "$WAIT_STEPS" terminal_full "$tty"
}
server_stopped() { [ "$(sed -E 's/^[0-9]+ \(.*\) (.).*/\1/' "/proc/$SERVER_PID/stat")" = T ]; }
# terminal_full <terminal>: fills it; true once three rounds in a row found no room.
QUIET_ROUNDS=0
terminal_full() {
    if [ $(($(fill_bytes "$1" 256 4096) + $(fill_bytes "$1" 1 256))) = 0 ]; then
        QUIET_ROUNDS=$((QUIET_ROUNDS + 1))
    else
        QUIET_ROUNDS=0
    fi
    [ $QUIET_ROUNDS -ge 3 ]
}
# fill_bytes <terminal> <block size> <blocks>: writes NULs until the terminal takes no more;
# prints how many it took.
fill_bytes() {
    dd if=/dev/zero of="$1" bs="$2" count="$3" oflag=nonblock 2>&1 >/dev/null |
        sed -n 's/^\([0-9]*\) bytes.*/\1/p'
}
resume_terminal() { kill -CONT "$SERVER_PID"; }

# After a break or a hang-up on a stalled terminal: the program ended, 255, within the
# harness's time limit without waiting for the terminal (which nothing of tmux may ask about
# meanwhile); the terminal's settings are as they were, and once the terminal takes output
# again, the last it gets gives it back (expect_exit waits for it); nothing saved.
expect_stalled_end() {
    if ! poll_until "$WAIT_STEPS" ended; then
        fail "the program did not end while the terminal took no output"
        resume_terminal
        return 1
    fi
    resume_terminal
    expect_exit 255 || return
    expect_untouched
}

# The standard input the program has from the shell (the shell's own open terminal) stays
# blocking while the program runs: the program's terminal is an open of its own.
expect_shell_terminal_blocking() {
    local flags
    flags=$(sed -n 's/^flags:[[:space:]]*//p' "/proc/$(editor_pid)/fdinfo/0")
    [ $((8#$flags & 8#4000)) = 0 ] || fail "the shell's terminal was made non-blocking ($flags)"
}

# A break or a hang-up while the editor waits for a key and the terminal takes no output: the
# screen it writes on the way out cannot go out.
stalled_case() {
    start_in_state edit || return
    expect_shell_terminal_blocking
    stall_terminal
    kill -s "$1" "$(editor_pid)"
    expect_stalled_end
}
case_stalled_int() { stalled_case INT; }
case_stalled_term() { stalled_case TERM; }
case_stalled_quit() { stalled_case QUIT; }
case_stalled_hup() { stalled_case HUP; }

switches() { sed -n 's/^voluntary_ctxt_switches:[[:space:]]*//p' "/proc/$(editor_pid)/status"; }
# The program went to sleep again since it had switched that many times.
asleep_since() { [ "$(switches)" -gt "$1" ] && [ "$(process_state)" = S ]; }

# A break while the program waits for the terminal to take a redraw (after a resize).
case_stalled_redraw() {
    start_in_state prompt || return
    stall_terminal
    local before
    before=$(switches)
    kill -s WINCH "$(editor_pid)"
    if ! poll_until "$WAIT_STEPS" asleep_since "$before"; then
        fail "the program did not take the resize"
        resume_terminal
        return 1
    fi
    kill -s TERM "$(editor_pid)"
    expect_stalled_end
}

run_cases "$@"
