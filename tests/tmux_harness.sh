# shellcheck shell=bash disable=SC2034
# tests/tmux_harness.sh: the one harness of the shell cases that run a real program in tmux. The
# program runs in a private tmux server at 80 x 25 through a wrapper that records its pid, its
# exit status and the terminal settings before and after; every wait polls the screen, the
# cursor or a file for a marker with a time limit, so nothing passes because time went by.
#
# A case script sets SESSION (a short name for its tmux sessions and files), sources this file,
# defines its cases as functions case_NAME and ends with run_cases "$@", which gives it this
# command line:
#   script --list                      the names of its cases, one a line, in the order written
#   script <program> [case ...]        runs the cases named (none: every case) on the program
# and the exit status 0 when every case run passed or was skipped. CMake registers one test per
# name that --list prints, so a new case is its function alone. A script may define
# listed_case <name> to leave cases out of the list (those that cannot run on a host).
# During a case, CASE_NAME, CASE_FAILED, CASE_DIR, RUN_DIR, REC_DIR and SOCKET belong to it.
set -u

unset TMUX TMUX_PANE

# The line drawing needs a UTF-8 locale; C.UTF-8 where the system has it.
UTF8_LOCALE=$(locale -a 2>/dev/null | grep -i -m1 -E '^c\.utf-?8$' || true)
[ -n "$UTF8_LOCALE" ] || UTF8_LOCALE=$(locale -a 2>/dev/null | grep -i -m1 -E 'utf-?8$' || true)
[ -n "$UTF8_LOCALE" ] || UTF8_LOCALE=C.UTF-8
export LC_ALL=$UTF8_LOCALE

WAIT_STEPS=200 # 10 s in steps of 50 ms
HINT="| Press Esc to Exit or press F10 to Save |"
CONFIG=dorvance.cfg
ESC=$'\x1b'

PANE=$SESSION:editor
CASE_NAME=""
CASE_FAILED=0
CASE_DIR=""
RUN_DIR=""
REC_DIR=""
SOCKET=""
LIVE_SOCKETS=() # every server started, for a clean-up when the script ends

tm() { tmux -L "$SOCKET" -f /dev/null "$@"; }

# Ends a private server (this case's unless one is named) and removes the socket it leaves.
stop_server() {
    local socket=${1:-$SOCKET} path
    path=$(tmux -L "$socket" display -p '#{socket_path}' 2>/dev/null)
    tmux -L "$socket" kill-server 2>/dev/null
    [ -n "$path" ] && rm -f "$path"
}

fail() {
    echo "  FAIL [$CASE_NAME]: $*"
    CASE_FAILED=1
}

note() { [ "${E2E_VERBOSE:-0}" = 1 ] && echo "  .. $*"; }

# The visible screen, 25 rows, trailing blanks trimmed; row n (1-based) of it.
screen_text() { tm capture-pane -p -t "$PANE" | sed 's/ *$//'; }
screen_row() { screen_text | sed -n "$1p"; }

# The cursor as "column row", 1-based.
cursor_at() {
    local x y
    read -r x y < <(tm display -p -t "$PANE" '#{cursor_x} #{cursor_y}')
    echo "$((x + 1)) $((y + 1))"
}

# The terminal device of the program's pane.
pane_tty() { tm display -p -t "$PANE" '#{pane_tty}'; }

show_screen() {
    echo "  ---- screen of [$CASE_NAME] (cursor $(cursor_at)) ----"
    screen_text | sed 's/^/  |/'
    echo "  ----"
}

# poll_until <steps> <command ...>: runs the command every 50 ms until it succeeds, at most
# <steps> times; fails when it never did. The one polling loop of the shell cases.
poll_until() {
    local steps=$1 step=0
    shift
    until "$@"; do
        step=$((step + 1))
        [ $step -ge "$steps" ] && return 1
        sleep 0.05
    done
}

# wait_until <description> <command ...>: polls the command until it succeeds. A time-out fails
# the case and shows the screen.
wait_until() {
    local what=$1
    shift
    if ! poll_until "$WAIT_STEPS" "$@"; then
        fail "timed out waiting for $what"
        show_screen
        return 1
    fi
    note "seen: $what"
    return 0
}

screen_has() { screen_text | grep -qF -- "$1"; }
wait_text() { wait_until "\"$1\" on the screen" screen_has "$1"; }
ended() { [ -f "$REC_DIR/rc" ]; }
wait_exit() { wait_until "the program to end" ended; }

keys() { tm send-keys -t "$PANE" "$@"; }
type_text() { tm send-keys -t "$PANE" -l -- "$1"; }
# Bytes written to the program as they are: for terminal reports such as the mouse's.
send_bytes() {
    local hex
    read -r -a hex < <(printf '%s' "$1" | od -An -v -tx1 | tr '\n' ' ')
    tm send-keys -t "$PANE" -H "${hex[@]}"
}

# A beep is a terminal bell; tmux flags the window, and visiting another window clears the flag.
bell_reset() { tm select-window -t "$SESSION:spare" \; select-window -t "$PANE"; }
bell_rang() { [ "$(tm display -p -t "$PANE" '#{window_bell_flag}')" = 1 ]; }
# A beep within 150 ms of the one before rings when that time is over: wait for it.
expect_bell() { wait_until "a beep after $1" bell_rang; }
expect_no_bell() { bell_rang && fail "a beep after $1"; }

expect_eq() {
    [ "$2" = "$3" ] || fail "$1: got \"$2\", expected \"$3\""
}

# The screen holds the one line given, as the pane wraps it at its width (compared without
# spaces, as one at the end of a row is not seen).
expect_screen_line() {
    expect_eq "the screen" "$(screen_text | grep . | tr -d '\n ')" "$(printf '%s' "$1" | tr -d ' ')"
}

# expect_same_file <description> <file> <copy of what it held>
expect_same_file() {
    if [ ! -f "$2" ] || [ -L "$2" ]; then
        fail "$1: $2 is no longer the plain file it was"
    elif ! cmp -s "$2" "$3"; then
        fail "$1: the bytes changed"
        od -c "$2" | head -20 | sed 's/^/    /'
    fi
}

# expect_file_bytes <description> <file> <printf format of the expected bytes>
expect_file_bytes() {
    local what=$1 file=$2
    printf "$3" >"$CASE_DIR/expected.bin"
    if [ ! -f "$file" ]; then
        fail "$what: $file does not exist"
    elif ! cmp -s "$file" "$CASE_DIR/expected.bin"; then
        fail "$what: the bytes differ"
        echo "  expected:"
        od -c "$CASE_DIR/expected.bin" | sed 's/^/    /'
        echo "  written:"
        od -c "$file" | sed 's/^/    /'
    fi
}

# expect_stop_screen <code> [words]: what the run-time error stop leaves, after a load as after a
# save: "Runtime error NNN at XXXX:XXXX." alone on the top row, below it one line in words
# ("dorvcfg: " and what went wrong; exactly <words> when given), nothing else on the screen,
# and the cursor at the start of the row below, where the shell's prompt comes.
expect_stop_screen() {
    if ! screen_row 1 | grep -qxE -- "Runtime error $1 at [0-9A-F]{4}:[0-9A-F]{4}\."; then
        fail "the run-time error message is not alone on the top row"
        show_screen
    elif ! screen_row 2 | grep -qE -- "^dorvcfg: [^ ].*[^ ]$"; then
        fail "no words of the run-time error on the second row"
        show_screen
    elif [ $# -ge 2 ] && [ "$(screen_row 2)" != "$2" ]; then
        fail "the run-time error's words: \"$(screen_row 2)\", expected \"$2\""
    elif [ -n "$(screen_text | sed 1,2d | tr -d ' \n')" ]; then
        fail "more than the run-time error message on the screen"
        show_screen
    fi
    expect_eq "cursor after the run-time error stop" "$(cursor_at)" "1 3"
}

# The wrapper: runs the program in the pane with the case's run directory as its working
# directory and records its pid, its exit status as the shell sees it ($?: 128 + n for death
# by signal n) and the terminal settings before and after; then keeps the pane and the screen
# the program left for the test to read.
write_wrapper() {
    cat >"$CASE_DIR/wrap.sh" <<'WRAPPER'
#!/usr/bin/env bash
rec=$1 run=$2 bin=$3
trap ':' INT QUIT TERM TSTP
unset LINES COLUMNS
stty -g >"$rec/stty.before"
cd "$run" || exit 1
# A case may limit the size of the files the program writes (ulimit -f, in 512-byte blocks).
limit=unlimited
[ -f "$rec/file_size_limit" ] && limit=$(cat "$rec/file_size_limit")
# And the program's locale (LC_ALL), when it is not the tests' UTF-8 one.
[ -f "$rec/program_locale" ] && export LC_ALL="$(cat "$rec/program_locale")"
bash -c 'echo $$ >"$1/pid"; ulimit -f "$3"; exec "$2"' wrap "$rec" "$bin" "$limit"
echo $? >"$rec/rc.part"
# Under wine the terminal is wine's console host's, a process of its own that gives the
# terminal its settings back as it ends: now and then (under load) a moment after the program.
# It is given up to 2 s to do so; a program of ours has given them back before it ends.
if [ "${E2E_WINE:-0}" = 1 ]; then
    for _ in $(seq 1 40); do
        [ "$(stty -g)" = "$(cat "$rec/stty.before")" ] && break
        sleep 0.05
    done
fi
stty -g >"$rec/stty.after"
mv "$rec/rc.part" "$rec/rc"
exec sleep 100000
WRAPPER
    chmod +x "$CASE_DIR/wrap.sh"
}

# start_editor [-n] [-s COLUMNSxROWS] [TERM]: the program in a window of its own, 80 x 25 (or
# the size given), with tmux's TERM unless one is given; waits for the form to be drawn (the
# key hint is written last, before the first key is read) unless -n.
start_editor() {
    local term_setting="" wait_form=1 size want=80x25
    if [ "${1:-}" = -n ]; then
        wait_form=0
        shift
    fi
    if [ "${1:-}" = -s ]; then
        want=$2
        shift 2
    fi
    [ $# -ge 1 ] && term_setting="TERM=$1"
    LIVE_SOCKETS+=("$SOCKET")
    tm start-server \; set -g exit-empty off \; set -g status off \; set -s escape-time 0 \; \
        new-session -d -x "${want%x*}" -y "${want#*x}" -s "$SESSION" -n spare \
        'exec sleep 100000' \; \
        new-window -t "$SESSION" -n editor \
        "env $term_setting '$CASE_DIR/wrap.sh' '$REC_DIR' '$RUN_DIR' '$BIN'" || {
        fail "tmux did not start"
        return 1
    }
    size=$(tm display -p -t "$PANE" '#{pane_width}x#{pane_height}')
    [ "$size" = "$want" ] || fail "the pane is $size, not $want"
    [ $wait_form = 0 ] || wait_text "$HINT"
}

editor_pid() { cat "$REC_DIR/pid"; }

# --- the end of the program -----------------------------------------------------------------

# terminal_faults [waived ...]: one line for each thing the ended program did not give back of
# the terminal: its settings as they were (stty -g), mouse reporting off, the cursor shown and
# keypad-transmit mode off. A check named among the waived ones (settings, mouse, cursor,
# keypad) is left out; the caller says why at the place it waives it.
terminal_faults() {
    local waived=" $* " check what got expected
    for check in "$@"; do
        case $check in
        settings | mouse | cursor | keypad) ;;
        *) echo "no terminal check named \"$check\" to waive" ;;
        esac
    done
    for check in settings mouse cursor keypad; do
        case $waived in *" $check "*) continue ;; esac
        case $check in
        settings)
            what="terminal settings (stty -g) after the end"
            got=$(cat "$REC_DIR/stty.after" 2>/dev/null)
            expected=$(cat "$REC_DIR/stty.before")
            ;;
        mouse)
            what="mouse reporting after the end (any, button, sgr)"
            got=$(tm display -p -t "$PANE" '#{mouse_any_flag} #{mouse_button_flag} #{mouse_sgr_flag}')
            expected="0 0 0"
            ;;
        cursor)
            what="cursor shown after the end"
            got=$(tm display -p -t "$PANE" '#{cursor_flag}')
            expected=1
            ;;
        keypad)
            what="keypad-transmit mode after the end (cursor keys, keypad)"
            got=$(tm display -p -t "$PANE" '#{keypad_cursor_flag} #{keypad_flag}')
            expected="0 0"
            ;;
        esac
        [ "$got" = "$expected" ] || echo "$what: got \"$got\", expected \"$expected\""
    done
}

# terminal_back [waived ...]: the terminal is given back (terminal_faults finds nothing).
terminal_back() { [ -z "$(terminal_faults "$@")" ]; }

# expect_exit <status> [waived ...]: waits for the program to end; checks its exit status and
# that every way out gives the terminal back (terminal_faults), once tmux has read the last of
# the program's output (it may still be on its way when the exit status is there). Only an
# ending that cannot give something back (a program killed outright restores nothing) waives
# that check, named.
expect_exit() {
    local expected=$1 problem
    shift
    wait_exit || return 1
    expect_eq "exit status" "$(cat "$REC_DIR/rc")" "$expected"
    poll_until "$WAIT_STEPS" terminal_back "$@"
    while IFS= read -r problem; do
        fail "$problem"
    done < <(terminal_faults "$@")
}

# --- the cases ------------------------------------------------------------------------------

PASSED=0
FAILED=0
SKIPPED=0
CLEANUPS=() # commands run when a case ends (unmounts), last first
# A failed case's files are kept for a look; E2E_KEEP=1 (or REL_KEEP=1) keeps a passed case's.
KEEP_FILES=${E2E_KEEP:-${REL_KEEP:-0}}

# skip <why>: the case cannot run here; it counts as skipped, not passed.
skip() {
    echo "  SKIP [$CASE_NAME]: $*"
    CASE_FAILED=skip
}

# E2E_EMULATED=1: BIN runs the program of a cross build under qemu's user-mode emulator, which
# makes system calls and holds descriptors and signals of its own. A case that counts the
# program's calls, limits its descriptors or sends it a signal that qemu keeps for itself tests
# the emulator there, not the program: it starts with `under_emulator <why> && return`, which
# skips it with that reason.
under_emulator() {
    [ "${E2E_EMULATED:-0}" = 1 ] || return 1
    skip "under the emulator: $*"
}

# The program and tmux, before the first case.
harness_ready() {
    if [ ! -x "${BIN:-}" ]; then
        echo "$SESSION: no program at ${BIN:-(none)}" >&2
        exit 1
    fi
    if ! command -v tmux >/dev/null 2>&1; then
        echo "$SESSION: tmux is needed" >&2
        exit 1
    fi
}

# open_case <name>: the case's directories (CASE_DIR with the run directory and the wrapper's
# records in it), its tmux socket and its wrapper.
open_case() {
    CASE_NAME=$1
    CASE_FAILED=0
    CASE_DIR=$(mktemp -d "${TMPDIR:-/tmp}/dorv-$SESSION.XXXXXX")
    CASE_DIR=$(cd "$CASE_DIR" && pwd -P)
    RUN_DIR=$CASE_DIR/run
    REC_DIR=$CASE_DIR/rec
    mkdir -p "$RUN_DIR" "$REC_DIR"
    SOCKET=dorv-$SESSION-$$-$CASE_NAME
    CLEANUPS=()
    write_wrapper
}

# close_case: ends the case's server, runs its clean-ups and says how it went.
close_case() {
    local i
    stop_server "$SOCKET"
    for ((i = ${#CLEANUPS[@]} - 1; i >= 0; i--)); do eval "${CLEANUPS[$i]}"; done
    CLEANUPS=()
    case $CASE_FAILED in
    0)
        echo "PASS $CASE_NAME"
        PASSED=$((PASSED + 1))
        [ "$KEEP_FILES" = 1 ] || rm -rf "$CASE_DIR"
        ;;
    skip)
        SKIPPED=$((SKIPPED + 1))
        rm -rf "$CASE_DIR"
        ;;
    *)
        echo "FAIL $CASE_NAME (files in $CASE_DIR)"
        FAILED=$((FAILED + 1))
        ;;
    esac
}

run_case() {
    if ! declare -F "case_$1" >/dev/null; then
        echo "FAIL $1: $(basename "$0") has no case of that name"
        FAILED=$((FAILED + 1))
        return
    fi
    open_case "$1"
    "case_$1"
    close_case
}

# The case names, in the order the script defines them, less those listed_case leaves out.
listed_cases() {
    local name
    shopt -s extdebug
    for name in $(declare -F | sed -n 's/^declare -f case_//p'); do
        declare -F "case_$name"
    done | sort -k2,2n | while read -r name _; do
        name=${name#case_}
        if ! declare -F listed_case >/dev/null || listed_case "$name"; then echo "$name"; fi
    done
    shopt -u extdebug
}

# Every server started, when the script ends (also when it is interrupted).
harness_cleanup() {
    local socket
    for socket in "${LIVE_SOCKETS[@]}"; do stop_server "$socket"; done
}

# run_cases "$@": the script's command line (see the top of this file).
run_cases() {
    local name names
    if [ "${1:-}" = --list ]; then
        listed_cases
        exit 0
    fi
    if [ $# -lt 1 ]; then
        echo "usage: $(basename "$0") --list | <program> [case ...]" >&2
        exit 2
    fi
    BIN=$(readlink -f "$1")
    shift
    harness_ready
    trap harness_cleanup EXIT
    if [ $# -gt 0 ]; then
        names=("$@")
    else
        mapfile -t names < <(listed_cases)
    fi
    for name in "${names[@]}"; do run_case "$name"; done
    echo "$(basename "$0" .sh): $PASSED passed, $FAILED failed, $SKIPPED skipped"
    [ $FAILED = 0 ]
}
