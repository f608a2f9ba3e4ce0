# shellcheck shell=bash
# tests/reliability/lib.sh: what the reliability scripts share. Each case runs the real program
# in a private tmux server at 80 x 25 through a wrapper that records its exit status and the
# terminal settings before and after; every wait polls the screen or a file for a marker with a
# time limit, so nothing passes because time went by.
#
# A script sources this file with the program's path in BIN, defines case_NAME functions and
# ends with run_cases NAME ...; the exit status is 0 when every case passed or was skipped.
set -u

if [ ! -x "${BIN:-}" ]; then
    echo "reliability: no program at ${BIN:-(none)}" >&2
    exit 1
fi
if ! command -v tmux >/dev/null 2>&1; then
    echo "reliability: tmux is needed" >&2
    exit 1
fi
unset TMUX TMUX_PANE

# The line drawing needs a UTF-8 locale; C.UTF-8 where the system has it.
UTF8_LOCALE=$(locale -a 2>/dev/null | grep -i -m1 -E '^c\.utf-?8$' || true)
[ -n "$UTF8_LOCALE" ] || UTF8_LOCALE=$(locale -a 2>/dev/null | grep -i -m1 -E 'utf-?8$' || true)
[ -n "$UTF8_LOCALE" ] || UTF8_LOCALE=C.UTF-8
export LC_ALL=$UTF8_LOCALE

WAIT_STEPS=200 # 10 s in steps of 50 ms
HINT="| Press Esc to Exit or press F10 to Save |"
CONFIG=dorvance.cfg
RANGE_1_9="Error value must be in the range 1 to 9 - press any key & correct"
# "Runtime error NNN at SSSS:OOOO." as the run-time error stop writes it.
runtime_error_pattern() { printf 'Runtime error %s at [0-9A-F]{4}:[0-9A-F]{4}\\.' "$1"; }

PANE=rel:editor
CASE_NAME=""
CASE_FAILED=0
CASE_DIR=""
RUN_DIR=""
REC_DIR=""
SOCKET=""
PASSED=0
FAILED=0
SKIPPED=0
CLEANUPS=() # commands run when a case ends (unmounts), last first

tm() { tmux -L "$SOCKET" -f /dev/null "$@"; }

fail() {
    echo "  FAIL [$CASE_NAME]: $*"
    CASE_FAILED=1
}

# skip <why>: the case cannot run here; it counts as skipped, not passed.
skip() {
    echo "  SKIP [$CASE_NAME]: $*"
    CASE_FAILED=skip
}

screen_text() { tm capture-pane -p -t "$PANE" | sed 's/ *$//'; }
# The 25 rows with their trailing blanks, so that columns can be counted.
screen_cells() { tm capture-pane -p -N -t "$PANE"; }
screen_row() { screen_text | sed -n "$1p"; }

show_screen() {
    echo "  ---- screen of [$CASE_NAME] ----"
    screen_text | sed 's/^/  |/'
    echo "  ----"
}

# wait_until <description> <command ...>: polls until the command succeeds; a time-out fails
# the case and shows the screen.
wait_until() {
    local what=$1 step=0
    shift
    while ! "$@"; do
        step=$((step + 1))
        if [ $step -ge $WAIT_STEPS ]; then
            fail "timed out waiting for $what"
            show_screen
            return 1
        fi
        sleep 0.05
    done
    return 0
}

screen_has() { screen_text | grep -qF -- "$1"; }
screen_matches() { screen_text | grep -qE -- "$1"; }
wait_text() { wait_until "\"$1\" on the screen" screen_has "$1"; }
ended() { [ -f "$REC_DIR/rc" ]; }
wait_exit() { wait_until "the program to end" ended; }
pane_size_is() { [ "$(tm display -p -t "$PANE" '#{pane_width}x#{pane_height}')" = "$1" ]; }

keys() { tm send-keys -t "$PANE" "$@"; }
type_text() { tm send-keys -t "$PANE" -l -- "$1"; }

expect_eq() {
    [ "$2" = "$3" ] || fail "$1: got \"$2\", expected \"$3\""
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

# expect_bytes <description> <file> <printf format of the expected bytes>
expect_bytes() {
    printf "$3" >"$CASE_DIR/expected.bin"
    if ! cmp -s "$2" "$CASE_DIR/expected.bin"; then
        fail "$1: the bytes differ"
        echo "  expected:"
        od -c "$CASE_DIR/expected.bin" | sed 's/^/    /'
        echo "  found:"
        od -c "$2" 2>&1 | sed 's/^/    /'
    fi
}

# expect_entries <description> <directory> <entries expected, one per line>: ls -A, so that a
# temporary file left behind, hidden or not, is seen.
expect_entries() {
    local found
    found=$(ls -A "$2" 2>&1)
    [ "$found" = "$3" ] || fail "$1: the directory holds \"$(echo $found)\", expected \"$(echo $3)\""
}

# The run-time error stop's message, with the code given, on the screen.
expect_runtime_error() {
    local pattern
    pattern=$(runtime_error_pattern "$1")
    if ! screen_matches "$pattern"; then
        fail "no \"Runtime error $1 at XXXX:XXXX.\" on the screen"
        show_screen
    fi
}

# The wrapper: runs the program in the pane with the case's directory as its working directory
# and records its pid, its exit status as the shell sees it ($?: 128 + n for death by signal n)
# and the terminal settings before and after; then keeps the pane and the screen.
write_wrapper() {
    cat >"$CASE_DIR/wrap.sh" <<'EOF'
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
stty -g >"$rec/stty.after"
mv "$rec/rc.part" "$rec/rc"
exec sleep 100000
EOF
    chmod +x "$CASE_DIR/wrap.sh"
}

# start_editor [-n]: the program in a window of its own, 80 x 25; waits for the form unless -n.
start_editor() {
    local wait_form=1
    [ "${1:-}" = -n ] && wait_form=0
    tm start-server \; set -g exit-empty off \; set -g status off \; set -s escape-time 0 \; \
        new-session -d -x 80 -y 25 -s rel -n spare 'exec sleep 100000' \; \
        new-window -t rel -n editor "'$CASE_DIR/wrap.sh' '$REC_DIR' '$RUN_DIR' '$BIN'" || {
        fail "tmux did not start"
        return 1
    }
    pane_size_is 80x25 || fail "the pane is not 80x25"
    [ $wait_form = 0 ] || wait_text "$HINT"
}

editor_pid() { cat "$REC_DIR/pid"; }
pane_tty() { tm display -p -t "$PANE" '#{pane_tty}'; }

# The exit status and the terminal settings as they were before the program.
expect_exit() {
    wait_exit || return 1
    expect_eq "exit status" "$(cat "$REC_DIR/rc")" "$1"
    expect_eq "terminal settings (stty -g) after the end" \
        "$(cat "$REC_DIR/stty.after")" "$(cat "$REC_DIR/stty.before")"
}

stop_server() {
    local path
    path=$(tmux -L "$SOCKET" display -p '#{socket_path}' 2>/dev/null)
    tmux -L "$SOCKET" kill-server 2>/dev/null
    [ -n "$path" ] && rm -f "$path"
}

run_case() {
    CASE_NAME=$1
    CASE_FAILED=0
    CASE_DIR=$(mktemp -d "${TMPDIR:-/tmp}/dorv-rel.XXXXXX")
    RUN_DIR=$CASE_DIR/run
    REC_DIR=$CASE_DIR/rec
    mkdir -p "$RUN_DIR" "$REC_DIR"
    SOCKET=dorv-rel-$$-$CASE_NAME
    CLEANUPS=()
    write_wrapper
    "case_$CASE_NAME"
    stop_server
    local i
    for ((i = ${#CLEANUPS[@]} - 1; i >= 0; i--)); do eval "${CLEANUPS[$i]}"; done
    case $CASE_FAILED in
    0)
        echo "PASS $CASE_NAME"
        PASSED=$((PASSED + 1))
        [ "${REL_KEEP:-0}" = 1 ] || rm -rf "$CASE_DIR"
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

# run_cases <case ...>: the cases named on the command line, or all of those given.
run_cases() {
    local name
    if [ ${#SELECTED[@]} -gt 0 ]; then
        for name in "${SELECTED[@]}"; do run_case "$name"; done
    else
        for name in "$@"; do run_case "$name"; done
    fi
    echo "$(basename "$0" .sh): $PASSED passed, $FAILED failed, $SKIPPED skipped"
    [ $FAILED = 0 ]
}

# mount_tmpfs <directory> <options>: a small file system of its own for the case, unmounted when
# the case ends. Needs root and a kernel that lets us mount; otherwise the case is skipped.
mount_tmpfs() {
    if [ "$(id -u)" != 0 ]; then
        skip "needs root to mount a small file system"
        return 1
    fi
    if ! mount -t tmpfs -o "$2" dorv-rel "$1" 2>"$CASE_DIR/mount.err"; then
        skip "cannot mount a tmpfs here: $(cat "$CASE_DIR/mount.err")"
        return 1
    fi
    CLEANUPS+=("umount -l '$1' 2>/dev/null")
}
