# shellcheck shell=bash
# tests/reliability/lib.sh: what the reliability scripts share beyond the tmux harness: the
# case runner with skipped cases and clean-ups, small file systems, and the checks of files,
# directories and the run-time error message.
#
# A script sources this file with the program's path in BIN, defines case_NAME functions and
# ends with run_cases NAME ...; the exit status is 0 when every case passed or was skipped.
set -u

SESSION=rel
# shellcheck source=../tmux_harness.sh
. "$(dirname "${BASH_SOURCE[0]}")/../tmux_harness.sh"

RANGE_1_9="Error value must be in the range 1 to 9 - press any key & correct"
# "Runtime error NNN at SSSS:OOOO." as the run-time error stop writes it.
runtime_error_pattern() { printf 'Runtime error %s at [0-9A-F]{4}:[0-9A-F]{4}\\.' "$1"; }

PASSED=0
FAILED=0
SKIPPED=0
CLEANUPS=() # commands run when a case ends (unmounts), last first

# skip <why>: the case cannot run here; it counts as skipped, not passed.
skip() {
    echo "  SKIP [$CASE_NAME]: $*"
    CASE_FAILED=skip
}

# The 25 rows with their trailing blanks, so that columns can be counted.
screen_cells() { tm capture-pane -p -N -t "$PANE"; }

screen_matches() { screen_text | grep -qE -- "$1"; }
pane_size_is() { [ "$(tm display -p -t "$PANE" '#{pane_width}x#{pane_height}')" = "$1" ]; }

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

pane_tty() { tm display -p -t "$PANE" '#{pane_tty}'; }

# The exit status and the terminal settings as they were before the program.
expect_exit() {
    wait_exit || return 1
    expect_eq "exit status" "$(cat "$REC_DIR/rc")" "$1"
    expect_eq "terminal settings (stty -g) after the end" \
        "$(cat "$REC_DIR/stty.after")" "$(cat "$REC_DIR/stty.before")"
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
