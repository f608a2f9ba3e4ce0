#!/usr/bin/env bash
# End to end: the terminal backend's demo program in tmux. Every way out (exit 0 and 10, a
# break signal, a hang-up, a crash, an abort) must give the terminal back as expect_exit checks
# it: its settings as they were, mouse reporting off, the cursor shown, keypad-transmit mode
# off; a stop gives the terminal back and a continue takes it again and redraws. Keys typed
# through tmux arrive as BIOS keystrokes.
#
# Usage: terminal_e2e.sh --list | path/to/terminal_demo [case ...]   (no case: every case)
set -u

SESSION=term-e2e
# shellcheck source=../tmux_harness.sh
. "$(dirname "$0")/../tmux_harness.sh"

# Mouse reporting of every motion, SGR reports, the cursor shown: "1 1 1" while the demo runs on
# a terminal with a mouse.
flags() { tm display -p -t "$PANE" '#{mouse_all_flag} #{mouse_sgr_flag} #{cursor_flag}'; }

# start_demo [TERM] [flags while running]: the demo in tmux's pane, on tmux-256color unless a
# type is given; waits for it to be ready and checks the flags it runs with.
start_demo() {
    local running_flags=${2:-1 1 1}
    start_editor -n "${1:-tmux-256color}" || return 1
    wait_text READY || return 1
    [ "$(flags)" = "$running_flags" ] || fail "flags while running: $(flags)"
}

key_shows() {
    keys "$1"
    wait_text "key $2" || fail "key $1 did not read as $2"
}

pane_narrow() { [ "$(screen_text | wc -L)" -le 40 ]; }
no_ready() { ! screen_has READY; }

case_keys() {
    start_demo || return
    key_shows F10 4400
    key_shows Home 4700
    key_shows End 4F00
    key_shows C-Left 7300
    key_shows C-PPage 8400
    key_shows M-e 1200
    key_shows BTab 0F00
    key_shows S-F1 5400
    key_shows C-c 0003
    key_shows Escape 001B
    type_text 'é'
    wait_text 'key 0082' || fail "é did not read as code page 437 82h"
    screen_has '╔══╗ demo ░▒▓█' || fail "the frame and shades are not shown as code page 437"
    # Mouse reports written as the terminal would send them: motion by two cells, one cell at
    # a time as a hand's motion is reported, moves the virtual position by 16; a press and a
    # release of the left button. (A jump of two cells at once after a pause is a pointer that
    # came back into the window elsewhere, which moves nothing: a loaded machine's pause
    # between two sends must not make it one.)
    type_text $'\e[<35;10;5M'
    type_text $'\e[<35;11;5M'
    type_text $'\e[<35;12;5M'
    wait_text 'mouse 0 336 100' || fail "the mouse did not move by two cells"
    type_text $'\e[<0;12;5M'
    wait_text 'mouse 1 336 100' || fail "the left button was not seen held"
    type_text $'\e[<0;12;5m'
    wait_text 'mouse 0 336 100' || fail "the left button was not seen released"
    # A narrower, lower terminal shows what fits; back at full size everything is redrawn.
    tm resize-window -t "$PANE" -x 40 -y 10
    wait_until "the pane to shrink" pane_narrow || return
    # Wipe the pane behind the program's back, so that only a redraw can bring the rows back.
    printf '\033[H\033[2J' >"$(pane_tty)"
    wait_until "the pane wiped" no_ready || return
    tm resize-window -t "$PANE" -x 80 -y 25
    wait_text '@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\]^_`abcdefghijklmnopqrstuvwxyz{|}~⌂' ||
        fail "the screen was not redrawn after a resize"
    keys q
    expect_exit 0 || return
    screen_has '╔══╗ demo' || fail "the screen was not left as it was"
}

case_exit10() {
    start_demo || return
    keys x
    expect_exit 10
}

case_sigterm() {
    start_demo || return
    kill -TERM "$(editor_pid)"
    expect_exit 255 || return
    screen_row 3 | grep -q '^\^C' || fail "^C not written at the cursor"
}

case_ctrl_backslash() {
    start_demo || return
    keys 'C-\'
    expect_exit 255
}

case_sighup() {
    start_demo || return
    kill -HUP "$(editor_pid)"
    expect_exit 255
}

case_sigsegv() {
    start_demo || return
    keys c
    expect_exit 139 # 128 + SIGSEGV: the program died of the signal
}

case_sigabrt() {
    start_demo || return
    keys a
    expect_exit 134 # 128 + SIGABRT
}

pane_settings_are() { [ "$(stty -F "$(pane_tty)" -g)" = "$1" ]; }
case_stop_and_continue() {
    start_demo || return
    local before raw
    before=$(cat "$REC_DIR/stty.before")
    raw=$(stty -F "$(pane_tty)" -g)
    [ "$raw" != "$before" ] || fail "the terminal is not in raw mode while running"
    kill -TSTP "$(editor_pid)"
    if ! wait_until "the terminal given back on a stop" pane_settings_are "$before"; then
        kill -CONT "$(editor_pid)"
        return
    fi
    [ "$(flags)" = "0 0 1" ] || fail "mouse and cursor flags while stopped: $(flags)"
    printf '\033[H\033[2JSCRIBBLE' >"$(pane_tty)" # what the shell might draw meanwhile
    wait_text SCRIBBLE || return
    kill -CONT "$(editor_pid)"
    wait_until "the terminal taken again" pane_settings_are "$raw" || return
    wait_text READY || fail "the screen was not redrawn after a continue"
    [ "$(flags)" = "1 1 1" ] || fail "mouse reporting not on again: $(flags)"
    keys q
    expect_exit 0
}

# A monochrome terminal without mouse reporting, in a locale that is not UTF-8: ASCII
# look-alikes of the glyphs.
case_ascii_mono() {
    echo C >"$REC_DIR/program_locale"
    start_demo vt100 "0 0 1" || return
    screen_has '+==+ demo .:##' || fail "no ASCII look-alikes of the frame and shades"
    keys q
    expect_exit 0
}

# Without a usable terminal: one line on standard error, exit code 1, nothing on the terminal.
case_dumb() {
    printf '#!/bin/sh\nexec %q 2>%q\n' "$BIN" "$CASE_DIR/err" >"$CASE_DIR/launch.sh"
    chmod +x "$CASE_DIR/launch.sh"
    local program=$BIN
    BIN=$CASE_DIR/launch.sh
    start_editor -n dumb
    BIN=$program
    expect_exit 1 || return
    expect_eq "lines on standard error" "$(wc -l <"$CASE_DIR/err")" 1
    expect_eq "lines on the terminal" "$(screen_text | grep -c .)" 0
}

# No terminal at all (a session of its own, standard input from /dev/null): the same line and
# exit code, nothing on standard output.
case_no_terminal() {
    setsid "$BIN" </dev/null >"$CASE_DIR/out" 2>"$CASE_DIR/err"
    expect_eq "exit code" "$?" 1
    expect_eq "lines on standard error" "$(wc -l <"$CASE_DIR/err")" 1
    expect_eq "bytes on standard output" "$(wc -c <"$CASE_DIR/out")" 0
}

run_cases "$@"
