#!/usr/bin/env bash
# End to end: the terminal backend's demo program in tmux. Every way out (exit 0 and 10, a
# break signal, a hang-up, a crash, an abort) must leave the terminal's settings as they
# were, mouse reporting off and the cursor shown; a stop gives the terminal back and a
# continue takes it again and redraws. Keys typed through tmux arrive as BIOS keystrokes.
# Usage: terminal_e2e.sh path/to/terminal_demo
set -u
demo=$1
work=$(mktemp -d)
unset TMUX TMUX_PANE
# The glyph checks need a UTF-8 locale.
utf8_locale=$(locale -a 2>/dev/null | grep -i -m1 -E '^c\.utf-?8$' || true)
export LC_ALL=${utf8_locale:-C.UTF-8}
failures=0
passes=0
sockets=()

cleanup() {
    for socket in "${sockets[@]}"; do tmux -L "$socket" kill-server 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/tmux.conf" <<'EOF'
set -g default-terminal tmux-256color
set -g escape-time 10
EOF

fail() {
    echo "FAIL [$case_name]: $*"
    echo "--- screen:"
    tmux -L "$socket" capture-pane -p -t "$socket" 2>/dev/null | sed 's/^/    /'
    failures=$((failures + 1))
}

# Polls a condition (a shell command) every 50 ms for at most 10 s.
wait_for() {
    local tries=200
    while ((tries > 0)); do
        if eval "$1"; then return 0; fi
        sleep 0.05
        tries=$((tries - 1))
    done
    return 1
}

screen() { tmux -L "$socket" capture-pane -p -t "$socket"; }
flags() { tmux -L "$socket" display -p -t "$socket" '#{mouse_all_flag} #{mouse_sgr_flag} #{cursor_flag}'; }
on_screen() { screen | grep -qF -- "$1"; }

# Starts the demo in a fresh tmux server; the pane's shell records the terminal's settings
# before and after, and the exit code, then stays (cat) so that the pane can be looked at.
start_case() {
    case_name=$1
    local environment=${2:-}
    local running_flags=${3:-1 1 1}
    socket="dorv-term-e2e-$$-$1"
    sockets+=("$socket")
    dir="$work/$1"
    mkdir -p "$dir"
    tmux -L "$socket" -f "$work/tmux.conf" new-session -d -s "$socket" -x 80 -y 25 \
        "stty -g >'$dir/before'; $environment '$demo'; echo \$? >'$dir/rc'; stty -g >'$dir/after'; echo E2E-DONE; exec cat >/dev/null"
    if ! wait_for "on_screen READY"; then
        fail "the demo did not start"
        return 1
    fi
    pid=$(screen | sed -n 's/.*pid \([0-9][0-9]*\).*/\1/p' | head -n 1)
    tty=$(tmux -L "$socket" display -p -t "$socket" '#{pane_tty}')
    if [[ $(flags) != "$running_flags" ]]; then fail "flags while running: $(flags)"; fi
    return 0
}

# The demo has ended with the expected code and given the terminal back.
check_end() {
    local expected_rc=$1
    if ! wait_for "on_screen E2E-DONE"; then
        fail "the demo did not end"
        return
    fi
    local rc
    rc=$(cat "$dir/rc")
    [[ $rc == "$expected_rc" ]] || fail "exit code $rc, expected $expected_rc"
    cmp -s "$dir/before" "$dir/after" ||
        fail "stty -g differs: $(cat "$dir/before") / $(cat "$dir/after")"
    [[ $(flags) == "0 0 1" ]] || fail "mouse and cursor flags after exit: $(flags)"
    passes=$((passes + 1))
}

key_shows() {
    tmux -L "$socket" send-keys -t "$socket" "$1"
    if ! wait_for "on_screen 'key $2'"; then fail "key $1 did not read as $2"; fi
}

if start_case keys; then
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
    tmux -L "$socket" send-keys -t "$socket" -l 'é'
    wait_for "on_screen 'key 0082'" || fail "é did not read as code page 437 82h"
    on_screen '╔══╗ demo ░▒▓█' || fail "the frame and shades are not shown as code page 437"
    # Mouse reports written as the terminal would send them: motion by two cells moves the
    # virtual position by 16; a press and a release of the left button.
    tmux -L "$socket" send-keys -t "$socket" -l $'\e[<35;10;5M'
    tmux -L "$socket" send-keys -t "$socket" -l $'\e[<35;12;5M'
    wait_for "on_screen 'mouse 0 336 100'" || fail "the mouse did not move by two cells"
    tmux -L "$socket" send-keys -t "$socket" -l $'\e[<0;12;5M'
    wait_for "on_screen 'mouse 1 336 100'" || fail "the left button was not seen held"
    tmux -L "$socket" send-keys -t "$socket" -l $'\e[<0;12;5m'
    wait_for "on_screen 'mouse 0 336 100'" || fail "the left button was not seen released"
    # A narrower, lower terminal shows what fits; back at full size everything is redrawn.
    tmux -L "$socket" resize-window -t "$socket" -x 40 -y 10
    wait_for "[[ \$(screen | wc -L) -le 40 ]]" || fail "the pane did not shrink"
    # Wipe the pane behind the program's back, so that only a redraw can bring the rows back.
    printf '\033[H\033[2J' >"$tty"
    wait_for "! on_screen READY" || fail "could not wipe the pane"
    tmux -L "$socket" resize-window -t "$socket" -x 80 -y 25
    wait_for "on_screen '@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_\`abcdefghijklmnopqrstuvwxyz{|}~⌂'" ||
        fail "the screen was not redrawn after a resize"
    tmux -L "$socket" send-keys -t "$socket" q
    check_end 0
    on_screen '╔══╗ demo' || fail "the screen was not left as it was"
fi

if start_case exit10; then
    tmux -L "$socket" send-keys -t "$socket" x
    check_end 10
fi

if start_case sigterm; then
    kill -TERM "$pid"
    check_end 255
    screen | sed -n 3p | grep -q '^\^C' || fail "^C not written at the cursor"
fi

if start_case ctrl_backslash; then
    tmux -L "$socket" send-keys -t "$socket" 'C-\'
    check_end 255
fi

if start_case sighup; then
    kill -HUP "$pid"
    check_end 255
fi

if start_case sigsegv; then
    tmux -L "$socket" send-keys -t "$socket" c
    check_end 139 # 128 + SIGSEGV: the program died of the signal
fi

if start_case sigabrt; then
    tmux -L "$socket" send-keys -t "$socket" a
    check_end 134 # 128 + SIGABRT
fi

if start_case stop_and_continue; then
    raw=$(stty -F "$tty" -g)
    [[ $raw != $(cat "$dir/before") ]] || fail "the terminal is not in raw mode while running"
    kill -TSTP "$pid"
    if wait_for "[[ \$(stty -F '$tty' -g) == \$(cat '$dir/before') ]]"; then
        [[ $(flags) == "0 0 1" ]] || fail "mouse and cursor flags while stopped: $(flags)"
        printf '\033[H\033[2JSCRIBBLE' >"$tty" # what the shell might draw meanwhile
        wait_for "on_screen SCRIBBLE" || fail "could not scribble on the pane"
        kill -CONT "$pid"
        wait_for "[[ \$(stty -F '$tty' -g) == '$raw' ]]" || fail "the terminal was not taken again"
        wait_for "on_screen READY" || fail "the screen was not redrawn after a continue"
        [[ $(flags) == "1 1 1" ]] || fail "mouse reporting not on again: $(flags)"
        tmux -L "$socket" send-keys -t "$socket" q
        check_end 0
    else
        fail "the terminal was not given back on a stop"
        kill -CONT "$pid"
    fi
fi

# A monochrome terminal without mouse reporting, in a locale that is not UTF-8: ASCII
# look-alikes of the glyphs.
if start_case ascii_mono "TERM=vt100 LC_ALL=C" "0 0 1"; then
    on_screen '+==+ demo .:##' || fail "no ASCII look-alikes of the frame and shades"
    tmux -L "$socket" send-keys -t "$socket" q
    check_end 0
fi

# Without a usable terminal: one line on standard error, exit code 1, nothing on the terminal.
case_name=dumb
socket="dorv-term-e2e-$$-dumb"
sockets+=("$socket")
mkdir -p "$work/dumb"
tmux -L "$socket" -f "$work/tmux.conf" new-session -d -s "$socket" -x 80 -y 25 \
    "stty -g >'$work/dumb/before'; TERM=dumb '$demo' 2>'$work/dumb/err'; echo \$? >'$work/dumb/rc'; stty -g >'$work/dumb/after'; echo E2E-DONE; exec cat >/dev/null"
if wait_for "on_screen E2E-DONE"; then
    [[ $(cat "$work/dumb/rc") == 1 ]] || fail "TERM=dumb: exit code $(cat "$work/dumb/rc")"
    [[ $(wc -l <"$work/dumb/err") == 1 ]] || fail "TERM=dumb: not one line: $(cat "$work/dumb/err")"
    cmp -s "$work/dumb/before" "$work/dumb/after" || fail "TERM=dumb: stty -g differs"
    [[ $(screen | grep -c .) == 1 ]] || fail "TERM=dumb: something was written to the terminal"
    passes=$((passes + 1))
else
    fail "TERM=dumb: the demo did not end"
fi

case_name=no_terminal
setsid "$demo" </dev/null >"$work/out" 2>"$work/err"
rc=$?
if [[ $rc == 1 && $(wc -l <"$work/err") == 1 && ! -s "$work/out" ]]; then
    passes=$((passes + 1))
else
    echo "FAIL [no_terminal]: exit code $rc, stderr: $(cat "$work/err"), stdout: $(cat "$work/out")"
    failures=$((failures + 1))
fi

echo "$passes passed, $failures failed"
((failures == 0))
