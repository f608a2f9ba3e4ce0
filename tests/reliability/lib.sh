# shellcheck shell=bash
# tests/reliability/lib.sh: what the reliability scripts share beyond the tmux harness (which
# runs their cases): small file systems, and the checks of files, directories and the run-time
# error message.
#
# A script sources this file, defines case_NAME functions and ends with run_cases "$@".
set -u

SESSION=rel
# shellcheck source=../tmux_harness.sh
. "$(dirname "${BASH_SOURCE[0]}")/../tmux_harness.sh"

RANGE_1_9="Error value must be in the range 1 to 9 - press any key & correct"
# "Runtime error NNN at SSSS:OOOO." as the run-time error stop writes it.
runtime_error_pattern() { printf 'Runtime error %s at [0-9A-F]{4}:[0-9A-F]{4}\\.' "$1"; }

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
