#!/usr/bin/env bash
# The real program at the edges of a real host: a burst of keys far beyond the keyboard buffer,
# a burst of refused keys, break signals while the file is loaded (a dorvance.cfg that never
# ends, a FIFO whose writer never writes) and while the left mouse button is held down, a link
# to a file not made yet, a file named as DOS named it, and too few file descriptors to start
# (the message names that cause). Each case checks the exit status, the terminal settings, and
# what the file holds afterwards.
#
# Usage: host_edges.sh --list | <path of dorvcfg> [case ...]
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

# What F10 writes when nothing was typed, with the first name and the BBS name filled in.
typed_file() {
    printf '%s\r\n\r\n%s\r\n0\r\n0\r\n\r\n\r\n\r\n  \r\n  \r\n  \r\n  \r\n  \r\n\r\n' "$1" "$2"
}

# One write of more than a thousand keys: 41 rounds of Tab through the 24 fields, back to the
# first one, the first name, 2 Tabs to the BBS name and the name, then F10. Every key must
# arrive, in order.
case_paste_1000() {
    start_editor || return
    local burst="" i
    for ((i = 0; i < 984; i++)); do burst+=$'\t'; done
    burst+=$'zed\t\tthe long paste bbs'
    burst+=$'\e[21~'
    [ ${#burst} -ge 1000 ] || fail "the burst is only ${#burst} bytes"
    printf '%s' "$burst" >"$CASE_DIR/burst"
    # tmux writes a buffer to the pane in one go.
    tm load-buffer -b burst "$CASE_DIR/burst"
    tm paste-buffer -d -b burst -t "$PANE"
    expect_exit 0 || return
    typed_file Zed "THE LONG PASTE BBS" >"$CASE_DIR/expected.cfg"
    expect_same_file "the file of the typed keys" "$RUN_DIR/$CONFIG" "$CASE_DIR/expected.cfg"
}

# A hundred characters into a full field: each beeps, none holds up the Esc behind them. An
# Esc that waited for every beep (150 ms each) would come after the time limit of the wait.
case_refused_burst() {
    start_editor || return
    local burst="" i
    for ((i = 0; i < 14; i++)); do burst+=x; done
    for ((i = 0; i < 100; i++)); do burst+=y; done
    type_text "$burst"
    wait_text "Xxxxxxxxxxxxxx" || return
    keys Escape
    expect_exit 0 || return
    [ -e "$RUN_DIR/$CONFIG" ] && fail "Esc wrote a file"
    return 0
}

# The program is reading the file named in its directory: its descriptor for it is open.
reading_file() {
    local pid fd
    pid=$(cat "$REC_DIR/pid" 2>/dev/null) || return 1
    for fd in "/proc/$pid/fd/"*; do
        case $(readlink "$fd" 2>/dev/null) in *"$1") return 0 ;; esac
    done
    return 1
}

expect_given_back_after_break() {
    local flags='#{mouse_any_flag} #{mouse_button_flag} #{mouse_sgr_flag} #{cursor_flag}'
    expect_eq "mouse reporting (any, button, sgr) and cursor shown" \
        "$(tm display -p -t "$PANE" "$flags")" "0 0 0 1"
}

# A dorvance.cfg that never ends a line: the load reads for ever, and each break signal still
# ends the program at once with 255, the link as it was and nothing beside it.
endless_case() {
    ln -s /dev/zero "$RUN_DIR/$CONFIG"
    start_editor -n || return
    wait_until "the program to read /dev/zero" reading_file /dev/zero || return
    kill -s "$1" "$(editor_pid)"
    expect_exit 255 || return
    expect_given_back_after_break
    expect_eq "the link" "$(readlink "$RUN_DIR/$CONFIG")" /dev/zero
    expect_entries "the directory" "$RUN_DIR" "$CONFIG"
}
case_endless_int() { endless_case INT; }
case_endless_term() { endless_case TERM; }
case_endless_quit() { endless_case QUIT; }
case_endless_hup() { endless_case HUP; }

# Ctrl-\ typed while the load reads for ever acts as a break too.
case_endless_ctrl_backslash() {
    ln -s /dev/zero "$RUN_DIR/$CONFIG"
    start_editor -n || return
    wait_until "the program to read /dev/zero" reading_file /dev/zero || return
    send_bytes $'\x1c'
    expect_exit 255 || return
    expect_given_back_after_break
}

# A FIFO named dorvance.cfg with no writer reads as an empty file: the form starts empty.
case_fifo_no_writer() {
    mkfifo "$RUN_DIR/$CONFIG"
    start_editor || return
    keys Escape
    expect_exit 0 || return
    [ -p "$RUN_DIR/$CONFIG" ] || fail "the FIFO is gone"
}

# A FIFO whose writer holds it open and never writes: the load waits, and a break ends it.
case_fifo_silent_writer() {
    mkfifo "$RUN_DIR/$CONFIG"
    sleep 100000 >"$RUN_DIR/$CONFIG" &
    local writer=$!
    CLEANUPS+=("kill $writer 2>/dev/null")
    start_editor -n || return
    wait_until "the program to open the FIFO" reading_file "$CONFIG" || return
    kill -s TERM "$(editor_pid)"
    expect_exit 255 || return
    expect_given_back_after_break
}

# The left button pressed and never released: its repeat moves from field to field, and Ctrl-\
# and the break signals still act; keys typed meanwhile are read between the repeats.
held_button_case() {
    printf 'Ann\r\n' >"$RUN_DIR/$CONFIG"
    cp "$RUN_DIR/$CONFIG" "$CASE_DIR/original.cfg"
    start_editor || return
    send_bytes $'\e[<0;40;13M'
    if [ "$1" = key ]; then
        send_bytes $'\x1c'
    else
        kill -s "$1" "$(editor_pid)"
    fi
    expect_exit 255 || return
    expect_given_back_after_break
    expect_same_file "dorvance.cfg" "$RUN_DIR/$CONFIG" "$CASE_DIR/original.cfg"
}
case_held_button_ctrl_backslash() { held_button_case key; }
case_held_button_int() { held_button_case INT; }

# A link to a file not made yet: the form starts empty and F10 makes the file it names.
case_dangling_link() {
    mkdir "$RUN_DIR/door"
    ln -s door/dorvance.cfg "$RUN_DIR/$CONFIG"
    start_editor || return
    keys F10
    expect_exit 0 || return
    [ -L "$RUN_DIR/$CONFIG" ] || fail "the link is gone"
    typed_file "" "" >"$CASE_DIR/expected.cfg"
    expect_same_file "the file made through the link" "$RUN_DIR/door/dorvance.cfg" \
        "$CASE_DIR/expected.cfg"
}

# A door directory copied from DOS: DORVANCE.CFG is loaded and saved under its own name.
case_dos_name() {
    printf 'Ann\r\nLee\r\nTHE BBS\r\n3\r\n30\r\nY\r\nN\r\n\r\n  \r\n  \r\n  \r\n  \r\n  \r\n\r\n' \
        >"$RUN_DIR/DORVANCE.CFG"
    start_editor || return
    wait_text "THE BBS" || return
    keys M-d
    type_text "zed"
    keys F10
    expect_exit 0 || return
    expect_entries "the directory" "$RUN_DIR" "DORVANCE.CFG"
    expect_file_bytes "DORVANCE.CFG" "$RUN_DIR/DORVANCE.CFG" \
        'Zed\r\nLee\r\nTHE BBS\r\n3\r\n30\r\nY\r\nN\r\n\r\n  \r\n  \r\n  \r\n  \r\n  \r\n\r\n'
}

# With descriptors 0 to 2 open and the limit of open files (ulimit -n) at 3, 5 or 6, the
# program's wake-up pipe (3 and 4), its terminal (5) or the terminal's terminfo entry (6) has no
# descriptor: a one-line message names the cause, exit code 1, the terminal and the file as
# they were.
fd_limit_case() {
    local limit=$1 message=$2
    under_emulator "qemu needs descriptors of its own to start the program" && return
    printf 'Ann\r\n' >"$RUN_DIR/$CONFIG"
    cp "$RUN_DIR/$CONFIG" "$CASE_DIR/original.cfg"
    cat >"$CASE_DIR/limited.sh" <<LIMITED
#!/bin/sh
ulimit -n $limit
exec '$BIN'
LIMITED
    chmod +x "$CASE_DIR/limited.sh"
    local program=$BIN
    BIN=$CASE_DIR/limited.sh
    start_editor -n xterm || return
    BIN=$program
    expect_exit 1 || return
    expect_screen_line "$message; raise the limit of open files (ulimit -n)"
    expect_same_file "dorvance.cfg" "$RUN_DIR/$CONFIG" "$CASE_DIR/original.cfg"
}
case_fd_limit_pipe() {
    fd_limit_case 3 "dorvcfg: cannot make the wake-up pipe: too many open files"
}
case_fd_limit_terminal() {
    fd_limit_case 5 "dorvcfg: cannot open the terminal: too many open files"
}
case_fd_limit_terminfo() {
    fd_limit_case 6 "dorvcfg: cannot read the terminfo entry: too many open files (TERM=xterm)"
}

run_cases "$@"
