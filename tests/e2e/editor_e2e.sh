#!/usr/bin/env bash
# End-to-end tests of the editor: the real program in a private tmux server at 80 x 25, driven
# with send-keys and read back with capture-pane and display. Every wait polls the screen, the
# cursor or a file for a marker with a time limit; nothing passes because time went by.
#
# Usage: editor_e2e.sh --list | <path of dorvcfg> [case ...]     (no case: every case in turn)
# Exit status 0 when every case run passed, 1 otherwise.
set -u

SESSION=e2e
# shellcheck source=../tmux_harness.sh
. "$(dirname "$0")/../tmux_harness.sh"

# E2E_WINE=1: BIN runs the Windows program under wine. Wine's console in a terminal reads
# Home and End only in xterm's form (ESC [ H, ESC [ F), so they are sent that way, and it
# passes no bell on to the terminal, so the beeps cannot be seen (the Windows console's bell
# is its own: it rings there).
if [ "${E2E_WINE:-0}" = 1 ]; then
    keys() {
        local key
        for key in "$@"; do
            case $key in
            Home) send_bytes "${ESC}[H" ;;
            End) send_bytes "${ESC}[F" ;;
            *) tm send-keys -t "$PANE" "$key" ;;
            esac
        done
    }
fi

# The cases that cannot run on the Windows program under wine, by what wine does not have: the
# mouse (wine's console in a terminal asks for no mouse reports), resizes (wine's console takes
# the terminal's size at its start only, so the notice is tried in a window too small from the
# start), the POSIX signals other than SIGINT (which wine passes on as the console's Ctrl-C
# event), stopping, Ctrl-\ (wine leaves the terminal's signal keys on, so it kills wine), the
# terminal's type and its keypad modes (the console has none: no_terminal runs it without a
# console instead), and the terminal's locale (the console reads the keyboard as characters).
NOT_UNDER_WINE=(
    mouse mouse_then_key
    resize small_start_grow small_while_editing small_keys_ignored small_erase_23 small_range_22
    break_sigterm break_sigquit break_sighup
    suspend
    break_ctrl_backslash
    dumb_terminal vt52_refused control_bytes_in_term keypad_modes screen_esc
    eight_bit_letters latin1_letters
)
if [ "${E2E_WINE:-0}" = 1 ]; then
    listed_case() { ! printf '%s\n' "${NOT_UNDER_WINE[@]}" | grep -qx -- "$1"; }
fi

# --- waits and checks of these cases --------------------------------------------------------

trim_right() { printf '%s' "$1" | sed 's/ *$//'; }
row_is() { [ "$(screen_row "$1")" = "$(trim_right "$2")" ]; }
cursor_is() { [ "$(cursor_at)" = "$1 $2" ]; }

wait_row() {
    if ! wait_until "row $1 to read \"$2\"" row_is "$1" "$2"; then
        echo "  row $1 is:     \"$(screen_row "$1")\""
        echo "  row $1 expected \"$2\""
        return 1
    fi
}
wait_cursor() { wait_until "the cursor at column $1, row $2" cursor_is "$1" "$2"; }

# wait_screen <row ...>: polls until the whole screen reads as the 25 rows given.
EXPECTED_SCREEN=""
screen_is() { [ "$(screen_text)" = "$EXPECTED_SCREEN" ]; }
wait_screen() {
    EXPECTED_SCREEN=$(printf '%s\n' "$@")
    if ! wait_until "the expected screen" screen_is; then
        echo "  differences (< expected, > shown):"
        diff <(echo "$EXPECTED_SCREEN") <(screen_text) | sed 's/^/  /'
        return 1
    fi
}

# Wine's console shows no bell in the terminal it draws on.
if [ "${E2E_WINE:-0}" = 1 ]; then
    expect_bell() { note "no bell under wine to see after $1"; }
    expect_no_bell() { note "no bell under wine to see after $1"; }
fi

screen_blank() { [ -z "$(screen_text | tr -d ' \n')" ]; }

expect_blank_screen() {
    local rest
    rest=$(screen_text | tr -d ' \n')
    if [ -n "$rest" ]; then
        fail "$1: the screen is not blank"
        show_screen
    fi
}

# --- golden screens ------------------------------------------------------------------------

# The form with every field empty, as drawn at the start with no file.
EMPTY_SCREEN=(
    '▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒'
    '▒▒▒▒▒▒╔═══════════════════════════════════════════════════════════════════╗▒▒▒▒▒'
    '▒▒▒▒▒▒║                                                                   ║▒▒▒▒▒'
    '▒▒▒▒▒▒║   Sysops First Name                                               ║▒▒▒▒▒'
    '▒▒▒▒▒▒║   Sysops Last Name                                                ║▒▒▒▒▒'
    '▒▒▒▒▒▒║   Systems Name (BBS)                                              ║▒▒▒▒▒'
    '▒▒▒▒▒▒║                                                                   ║▒▒▒▒▒'
    '▒▒▒▒▒▒╠═══════════════════════════════════════════════════════════════════╣▒▒▒▒▒'
    '▒▒▒▒▒▒║                                                                   ║▒▒▒▒▒'
    '▒▒▒▒▒▒║   Number of Trys to Call           Secs to Wait for Carrier       ║▒▒▒▒▒'
    '▒▒▒▒▒▒║   Allow LD Call Backs              Auto Upgrade on LD Calls       ║▒▒▒▒▒'
    '▒▒▒▒▒▒║   Auto LD Sec. Level               Let User Change Number         ║▒▒▒▒▒'
    '▒▒▒▒▒▒║                                                                   ║▒▒▒▒▒'
    '▒▒▒▒▒▒╠═══════════════════════════════════════════════════════════════════╣▒▒▒▒▒'
    '▒▒▒▒▒▒║                                                                   ║▒▒▒▒▒'
    '▒▒▒▒▒▒║   Level Def.    Old Level        New Level          New Time      ║▒▒▒▒▒'
    '▒▒▒▒▒▒║                                                                   ║▒▒▒▒▒'
    '▒▒▒▒▒▒║   Level 1                                                         ║▒▒▒▒▒'
    '▒▒▒▒▒▒║   Level 2                                                         ║▒▒▒▒▒'
    '▒▒▒▒▒▒║   Level 3                                                         ║▒▒▒▒▒'
    '▒▒▒▒▒▒║   Level 4                                                         ║▒▒▒▒▒'
    '▒▒▒▒▒▒║   Level 5                                                         ║▒▒▒▒▒'
    '▒▒▒▒▒▒╚═══════════════| Press Esc to Exit or press F10 to Save |══════════╝▒▒▒▒▒'
    '▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒'
    ''
)

# A complete configuration whose level values hold no spaces: it saves back byte for byte.
LOADED_FILE='Alice\r\nCooper\r\nSCHOOLS OUT BBS\r\n3\r\n30\r\nY\r\nN\r\nLVL20\r\n10 20 60\r\n20 30 90\r\n30 40 120\r\n40 50 180\r\n50 60 240\r\nY\r\n'

# The rows of the empty screen that show LOADED_FILE's values (rows 4-6, 10-12, 18-22).
LOADED_SCREEN=("${EMPTY_SCREEN[@]}")
LOADED_SCREEN[3]='▒▒▒▒▒▒║   Sysops First Name    Alice                                      ║▒▒▒▒▒'
LOADED_SCREEN[4]='▒▒▒▒▒▒║   Sysops Last Name     Cooper                                     ║▒▒▒▒▒'
LOADED_SCREEN[5]='▒▒▒▒▒▒║   Systems Name (BBS)   SCHOOLS OUT BBS                            ║▒▒▒▒▒'
LOADED_SCREEN[9]='▒▒▒▒▒▒║   Number of Trys to Call   3       Secs to Wait for Carrier  30   ║▒▒▒▒▒'
LOADED_SCREEN[10]='▒▒▒▒▒▒║   Allow LD Call Backs      Y       Auto Upgrade on LD Calls   N   ║▒▒▒▒▒'
LOADED_SCREEN[11]='▒▒▒▒▒▒║   Auto LD Sec. Level   LVL20       Let User Change Number     Y   ║▒▒▒▒▒'
LOADED_SCREEN[17]='▒▒▒▒▒▒║   Level 1       10               20                    60         ║▒▒▒▒▒'
LOADED_SCREEN[18]='▒▒▒▒▒▒║   Level 2       20               30                    90         ║▒▒▒▒▒'
LOADED_SCREEN[19]='▒▒▒▒▒▒║   Level 3       30               40                    120        ║▒▒▒▒▒'
LOADED_SCREEN[20]='▒▒▒▒▒▒║   Level 4       40               50                    180        ║▒▒▒▒▒'
LOADED_SCREEN[21]='▒▒▒▒▒▒║   Level 5       50               60                    240        ║▒▒▒▒▒'

SHADE_ROW=${EMPTY_SCREEN[23]}

# The fourteen lines of a configuration with every value empty or 0.
EMPTY_FILE='\r\n\r\n\r\n0\r\n0\r\n\r\n\r\n\r\n  \r\n  \r\n  \r\n  \r\n  \r\n\r\n'

# A prompt as row 24 shows it: the message centred in 80 columns, the odd blank on the right.
prompt_row() {
    local margin=$(((80 - ${#1}) / 2))
    printf '%*s%s' "$margin" '' "$1"
}
RANGE_1_9="Error value must be in the range 1 to 9 - press any key & correct"
RANGE_1_60="Error value must be in the range 1 to 60 - press any key & correct"
INVALID_NUMBER="Invalid number - press any key ... and make correction!"
ERASE_QUESTION="Erase all entries!  Are you sure? (Y/N)"

put_loaded_file() { printf "$LOADED_FILE" >"$RUN_DIR/$CONFIG"; }

# --- the cases -----------------------------------------------------------------------------

# Esc as the very first key: nothing written, exit 0, a blank screen, the cursor top-left.
case_esc_first() {
    start_editor || return
    wait_screen "${EMPTY_SCREEN[@]}"
    wait_cursor 32 4
    keys Escape
    expect_exit 0 || return
    expect_eq "files in the directory" "$(ls -A "$RUN_DIR")" ""
    expect_blank_screen "after Esc"
    expect_eq "cursor after Esc" "$(cursor_at)" "1 1"
}

# F10 with no file: the fourteen empty lines; blank screen, cursor at column 1, row 5.
case_f10_new() {
    start_editor || return
    wait_cursor 32 4
    keys F10
    expect_exit 0 || return
    expect_file_bytes "the new file" "$RUN_DIR/$CONFIG" "$EMPTY_FILE"
    expect_blank_screen "after the save"
    expect_eq "cursor after the save" "$(cursor_at)" "1 5"
}

# A loaded file shows in its fields and, saved without a change, comes back byte for byte; the
# colours reach the terminal.
loaded_shown_and_saved() {
    put_loaded_file
    cp "$RUN_DIR/$CONFIG" "$CASE_DIR/original.cfg"
    start_editor "$@" || return
    wait_screen "${LOADED_SCREEN[@]}" || return
    # The cursor is at the end of field 1's text.
    wait_cursor 37 4
    keys F10
    expect_exit 0 || return
    expect_same_file "saved unchanged" "$RUN_DIR/$CONFIG" "$CASE_DIR/original.cfg"
    expect_eq "cursor after the save" "$(cursor_at)" "1 5"
}
case_loaded() { loaded_shown_and_saved; }
case_loaded_xterm() { loaded_shown_and_saved xterm-256color; }
# A terminal without colours gets the monochrome scheme; the text is the same.
case_loaded_mono() { loaded_shown_and_saved vt100; }

# Sanity of the colours: the hint row and the fields carry colour escapes, and the current
# field (row 4) is coloured differently from the other fields (row 5).
case_colours() {
    put_loaded_file
    start_editor || return
    wait_text "Cooper" || return
    local hint_row field_row other_row
    hint_row=$(tm capture-pane -e -p -t "$PANE" -S 22 -E 22)
    field_row=$(tm capture-pane -e -p -t "$PANE" -S 3 -E 3)
    other_row=$(tm capture-pane -e -p -t "$PANE" -S 4 -E 4)
    case $hint_row in *"${ESC}["*m*) ;; *) fail "no colour escapes on the hint row" ;; esac
    # Take the escapes only: the labels and values differ anyway.
    local field_escapes other_escapes
    field_escapes=$(printf '%s' "$field_row" | grep -o "$ESC\[[0-9;]*m" | tr -d '\n' | od -An -c)
    other_escapes=$(printf '%s' "$other_row" | grep -o "$ESC\[[0-9;]*m" | tr -d '\n' | od -An -c)
    [ "$field_escapes" != "$other_escapes" ] ||
        fail "the current field looks like the other fields: $field_escapes"
    keys Escape
    expect_exit 0
}

# Typing: "!" turns letters to upper case, the first letter of a name is forced up and the
# rest stay, a name takes 14 characters (the 15th beeps), "###" takes digits only.
case_typing() {
    start_editor || return
    wait_cursor 32 4
    type_text "john"
    keys Tab
    wait_cursor 32 5 || return
    type_text "mcdonald-smith"
    wait_row 5 '▒▒▒▒▒▒║   Sysops Last Name     Mcdonald-smith                             ║▒▒▒▒▒' || return
    bell_reset
    type_text "e"
    keys Tab
    wait_cursor 32 6 || return
    expect_bell "a 15th character in a name"
    wait_row 5 '▒▒▒▒▒▒║   Sysops Last Name     Mcdonald-smith                             ║▒▒▒▒▒'
    type_text "the big bbs"
    keys Tab
    wait_cursor 36 10 || return
    type_text "3"
    keys Tab
    wait_cursor 70 10 || return
    type_text "45"
    keys Tab
    wait_cursor 36 11 || return
    type_text "y"
    keys Tab
    wait_cursor 71 11 || return
    type_text "n"
    keys Tab
    wait_cursor 32 12 || return
    type_text "level10"
    keys Tab
    wait_cursor 71 12 || return
    type_text "y"
    keys Tab
    wait_cursor 25 18 || return
    type_text "a1"
    keys Tab
    wait_cursor 42 18 || return
    type_text "b2"
    keys Tab
    wait_cursor 64 18 || return
    bell_reset
    type_text "1"
    wait_cursor 65 18 || return
    expect_no_bell "a digit in a time"
    type_text "x"
    type_text "2"
    wait_cursor 66 18 || return
    expect_bell "a letter in a time"
    type_text "y3"
    wait_row 18 '▒▒▒▒▒▒║   Level 1       A1               B2                    123        ║▒▒▒▒▒' || return
    wait_row 4 '▒▒▒▒▒▒║   Sysops First Name    John                                       ║▒▒▒▒▒'
    wait_row 6 '▒▒▒▒▒▒║   Systems Name (BBS)   THE BIG BBS                                ║▒▒▒▒▒'
    wait_row 10 '▒▒▒▒▒▒║   Number of Trys to Call   3       Secs to Wait for Carrier  45   ║▒▒▒▒▒'
    wait_row 11 '▒▒▒▒▒▒║   Allow LD Call Backs      Y       Auto Upgrade on LD Calls   N   ║▒▒▒▒▒'
    wait_row 12 '▒▒▒▒▒▒║   Auto LD Sec. Level   LEVEL10     Let User Change Number     Y   ║▒▒▒▒▒'
    keys F10
    expect_exit 0 || return
    expect_file_bytes "the typed values" "$RUN_DIR/$CONFIG" \
        'John\r\nMcdonald-smith\r\nTHE BIG BBS\r\n3\r\n45\r\nY\r\nN\r\nLEVEL10\r\nA1 B2 123\r\n  \r\n  \r\n  \r\n  \r\nY\r\n'
}

# The editing keys inside a field: Home, Del, Ins (overwrite), End, Backspace, Left, Right.
case_editing() {
    put_loaded_file
    start_editor || return
    wait_cursor 37 4 || return
    keys Home
    wait_cursor 32 4 || return
    keys DC
    wait_row 4 '▒▒▒▒▒▒║   Sysops First Name    lice                                       ║▒▒▒▒▒' || return
    # Overwrite mode; the first position's "!" turns the letter up.
    keys IC
    type_text "m"
    wait_row 4 '▒▒▒▒▒▒║   Sysops First Name    Mice                                       ║▒▒▒▒▒' || return
    wait_cursor 33 4 || return
    keys End
    wait_cursor 36 4 || return
    keys BSpace
    wait_row 4 '▒▒▒▒▒▒║   Sysops First Name    Mic                                        ║▒▒▒▒▒' || return
    wait_cursor 35 4 || return
    keys Left Left Right
    wait_cursor 34 4 || return
    # Back to insert mode: the character goes in before the "c".
    keys IC
    type_text "k"
    wait_row 4 '▒▒▒▒▒▒║   Sysops First Name    Mikc                                       ║▒▒▒▒▒' || return
    wait_cursor 35 4 || return
    # Backspace at the start of a field does nothing.
    keys Home BSpace
    type_text "x"
    wait_row 4 '▒▒▒▒▒▒║   Sysops First Name    XMikc                                      ║▒▒▒▒▒' || return
    keys F10
    expect_exit 0 || return
    expect_file_bytes "the edited name" "$RUN_DIR/$CONFIG" \
        'XMikc\r\nCooper\r\nSCHOOLS OUT BBS\r\n3\r\n30\r\nY\r\nN\r\nLVL20\r\n10 20 60\r\n20 30 90\r\n30 40 120\r\n40 50 180\r\n50 60 240\r\nY\r\n'
}

# The range and invalid-number prompts on row 24; the cursor stays in a refused field; F10 in a
# refused field does not finish; Esc in a prompt puts the stored value back.
case_prompts() {
    start_editor || return
    wait_cursor 32 4
    keys Tab Tab Tab
    wait_cursor 36 10 || return
    type_text "0"
    bell_reset
    keys Tab
    wait_row 24 "$(prompt_row "$RANGE_1_9")" || return
    expect_bell "the range prompt"
    expect_eq "cursor during the prompt" "$(cursor_at)" "36 10"
    type_text "x"
    wait_row 24 "$SHADE_ROW" || return
    wait_cursor 36 10 || return
    wait_row 10 '▒▒▒▒▒▒║   Number of Trys to Call   0       Secs to Wait for Carrier       ║▒▒▒▒▒'
    # F10 in the refused field: the prompt again, and the form goes on.
    keys F10
    wait_row 24 "$(prompt_row "$RANGE_1_9")" || return
    keys Space
    wait_row 24 "$SHADE_ROW" || return
    ended && fail "F10 in a refused field ended the program"
    # Esc in the prompt restores the stored value: 0 shows as an empty field.
    keys Tab
    wait_row 24 "$(prompt_row "$RANGE_1_9")" || return
    keys Escape
    wait_row 24 "$SHADE_ROW" || return
    wait_row 10 '▒▒▒▒▒▒║   Number of Trys to Call           Secs to Wait for Carrier       ║▒▒▒▒▒' || return
    wait_cursor 36 10 || return
    type_text "7"
    keys Tab
    wait_cursor 70 10 || return
    type_text "61"
    keys Tab
    wait_row 24 "$(prompt_row "$RANGE_1_60")" || return
    keys Enter
    wait_row 24 "$SHADE_ROW" || return
    # Alt-D empties the field; "1E" passes the picture but is no number.
    keys M-d
    wait_row 10 '▒▒▒▒▒▒║   Number of Trys to Call   7       Secs to Wait for Carrier       ║▒▒▒▒▒' || return
    type_text "1E"
    keys Tab
    wait_row 24 "$(prompt_row "$INVALID_NUMBER")" || return
    type_text "q"
    wait_row 24 "$SHADE_ROW" || return
    wait_cursor 71 10 || return
    keys M-d
    type_text "60"
    keys Tab
    wait_cursor 36 11 || return
    keys F10
    expect_exit 0 || return
    expect_file_bytes "the accepted numbers" "$RUN_DIR/$CONFIG" \
        '\r\n\r\n\r\n7\r\n60\r\n\r\n\r\n\r\n  \r\n  \r\n  \r\n  \r\n  \r\n\r\n'
}

# Navigation along the links, the two exceptions included; Left and Right stay in the field.
navigation() {
    start_editor "$@" || return
    wait_cursor 32 4 || return
    local step
    # Each step: the keys, then the column and row the cursor must reach.
    local steps=(
        "Up:42:22"       # field 1 up to 23, not 24
        "Down:64:22"     # 23 to 24
        "Down:32:4"      # 24 down to 1
        "BTab:42:22"     # field 1's left link is 23 as well
        "Tab:64:22"      # 23 to 24
        "Tab:32:4"       # 24 to 1
        "Tab:32:5"       # 1 to 2
        "Enter:32:6"     # 2 to 3
        "BTab:32:12"     # field 3's left link is 8, not 2
        "Tab:71:12"      # 8 to 9, same row
        "Tab:25:18"      # 9 to 10, the level table
        "Up:71:12"       # 10 up to 9
        "C-Left:32:12"   # 9 left to 8
        "C-Right:71:12"  # 8 right to 9
        "Down:25:18"     # 9 down to 10
        "Left:25:18"     # the arrows move inside the field only
        "Tab:42:18"      # 10 to 11, so Left above did not leave field 10
        "Right:42:18"
        "BTab:25:18"     # 11 back to 10, so Right above did not leave field 11
    )
    for step in "${steps[@]}"; do
        IFS=: read -r key column row <<<"$step"
        keys "$key"
        wait_cursor "$column" "$row" || {
            echo "  after the key $key"
            return
        }
    done
    keys Escape
    expect_exit 0 || return
    expect_eq "files in the directory" "$(ls -A "$RUN_DIR")" ""
}
case_navigation() { navigation; }
case_navigation_xterm() { navigation xterm-256color; }

# A terminal smaller than 80 x 24 shows the notice instead of the form; back at 80 x 25 the
# whole screen is there again.
case_resize() {
    put_loaded_file
    start_editor || return
    wait_screen "${LOADED_SCREEN[@]}" || return
    tm resize-window -t "$PANE" -x 60 -y 20
    wait_text "It needs 80 x 24 and has 60 x 20." || return
    screen_has "Sysops" && fail "the form shows beside the notice"
    tm resize-window -t "$PANE" -x 80 -y 25
    wait_screen "${LOADED_SCREEN[@]}" || return
    wait_cursor 37 4 || return
    keys Escape
    expect_exit 0
}

NOTICE_LINES=(
    "The terminal is too small for the form."
    "It needs 80 x 24 and has 80 x 20."
    "Enlarge it to go on editing,"
    "or press Esc to quit without saving."
)

# Started at 80 x 20: the notice alone, centred; F10 and a letter there beep and save nothing;
# Esc leaves with exit code 0, nothing written, a blank screen and the cursor top-left.
case_small_start_esc() {
    start_editor -n -s 80x20 || return
    local rows=() line
    for line in "${NOTICE_LINES[@]}"; do rows+=("$(printf '%*s%s' $(((80 - ${#line}) / 2)) '' "$line")"); done
    wait_screen '' '' '' '' '' '' '' '' "${rows[@]}" '' '' '' '' '' '' '' '' || return
    expect_eq "cursor shown at the notice" "$(tm display -p -t "$PANE" '#{cursor_flag}')" 0
    keys F10
    type_text "q"
    expect_bell "keys at the notice" || return
    keys Escape
    expect_exit 0 || return
    expect_eq "files in the directory" "$(ls -A "$RUN_DIR")" ""
    expect_blank_screen "after Esc at the notice"
    expect_eq "cursor after Esc" "$(cursor_at)" "1 1"
}

# Started at 80 x 20, then grown: the form appears as on a terminal of the right size, and
# what is typed then is saved with F10.
case_small_start_grow() {
    start_editor -n -s 80x20 || return
    wait_text "${NOTICE_LINES[1]}" || return
    tm resize-window -t "$PANE" -x 80 -y 25
    wait_screen "${EMPTY_SCREEN[@]}" || return
    wait_cursor 32 4 || return
    type_text "ann"
    wait_cursor 35 4 || return
    keys F10
    expect_exit 0 || return
    expect_file_bytes "the saved file" "$RUN_DIR/$CONFIG" "Ann$EMPTY_FILE"
}

# Shrunk while editing: a key at the notice beeps and is not typed; grown again, the form is
# back exactly as it was, the text typed before included, and it is saved.
# The terminal shrunk to columns x rows while the form shows: the notice tells both sizes, a
# key typed there (text, what) beeps, and back at 80 x 25 the screen (shown) is as it was.
shrink_and_back() {
    local columns=$1 rows=$2 text=$3 what=$4 shown=$5 before
    before=$(screen_text)
    tm resize-window -t "$PANE" -x "$columns" -y "$rows"
    wait_text "It needs 80 x 24 and has $columns x $rows." || return
    bell_reset
    type_text "$text"
    expect_bell "$what at the notice" || return
    tm resize-window -t "$PANE" -x 80 -y 25
    EXPECTED_SCREEN=$before
    wait_until "$shown as it was" screen_is || {
        diff <(echo "$EXPECTED_SCREEN") <(screen_text) | sed 's/^/  /'
        return 1
    }
}

case_small_while_editing() {
    put_loaded_file
    start_editor || return
    wait_screen "${LOADED_SCREEN[@]}" || return
    keys M-d
    type_text "zed"
    wait_cursor 35 4 || return
    shrink_and_back 70 25 q "a letter" "the form" || return
    wait_cursor 35 4 || return
    keys F10
    expect_exit 0 || return
    local saved
    saved=$(head -c 5 "$RUN_DIR/$CONFIG" | od -An -c | tr -s ' ')
    expect_eq "the first line saved" "$saved" " Z e d \\r \\n"
}

# Keys and the mouse at the notice never act on the form: F10 does not save and the right
# button (save) is ignored; Esc then leaves with the file untouched.
case_small_keys_ignored() {
    put_loaded_file
    cp "$RUN_DIR/$CONFIG" "$CASE_DIR/original.cfg"
    start_editor || return
    wait_screen "${LOADED_SCREEN[@]}" || return
    keys M-d
    type_text "zed"
    wait_cursor 35 4 || return
    tm resize-window -t "$PANE" -x 80 -y 21
    wait_text "It needs 80 x 24 and has 80 x 21." || return
    keys F10 Tab Enter
    sgr_report 2 10 10 M
    sgr_report 2 10 10 m
    keys Escape
    expect_exit 0 || return
    expect_same_file "the configuration" "$RUN_DIR/$CONFIG" "$CASE_DIR/original.cfg"
    expect_eq "files in the directory" "$(ls -A "$RUN_DIR")" "$CONFIG"
    expect_blank_screen "after Esc at the notice"
}

# With 22 or 23 rows a question on row 24 would be off the terminal: the notice shows instead,
# and the key that would answer it beeps; grown again, the question waits as it was.
small_prompt() {
    local rows=$1 kind=$2 answer
    put_loaded_file
    cp "$RUN_DIR/$CONFIG" "$CASE_DIR/original.cfg"
    start_editor || return
    wait_screen "${LOADED_SCREEN[@]}" || return
    case $kind in
    erase)
        keys M-e
        wait_row 24 "$(prompt_row "$ERASE_QUESTION")" || return
        answer=y
        ;;
    range)
        keys Tab Tab Tab M-d
        type_text "0"
        keys Tab
        wait_row 24 "$(prompt_row "$RANGE_1_9")" || return
        answer=x
        ;;
    esac
    shrink_and_back 80 "$rows" "$answer" "the answer" "the question" || return
    keys n
    wait_until "the question to close" eval '! screen_has "Error value\|Erase all"' || return
    keys Escape
    expect_exit 0 || return
    expect_same_file "the configuration" "$RUN_DIR/$CONFIG" "$CASE_DIR/original.cfg"
}
case_small_erase_23() { small_prompt 23 erase; }
case_small_range_22() { small_prompt 22 range; }

# The break signals act at the notice too: SIGTERM ends with exit code 255, nothing written.
case_small_break() {
    # Under wine SIGINT is the break signal that reaches the program (as the console's Ctrl-C).
    local signal=TERM
    [ "${E2E_WINE:-0}" = 1 ] && signal=INT
    start_editor -n -s 80x20 || return
    wait_text "${NOTICE_LINES[1]}" || return
    kill -s "$signal" "$(editor_pid)"
    expect_exit 255 || return
    expect_eq "files in the directory" "$(ls -A "$RUN_DIR")" ""
}

# 80 x 24 is enough: the form's rows 1 to 24 and the prompt on row 24.
case_rows_24() {
    put_loaded_file
    start_editor -n -s 80x24 || return
    wait_screen "${LOADED_SCREEN[@]:0:24}" || return
    keys Tab Tab Tab M-d
    type_text "0"
    keys Tab
    wait_row 24 "$(prompt_row "$RANGE_1_9")" || return
    keys Enter
    wait_row 24 "$SHADE_ROW" || return
    keys Escape
    expect_exit 0
}

# Alt-D clears one field; Alt-E asks, 'n' keeps everything, 'y' erases every field.
case_erase() {
    put_loaded_file
    start_editor || return
    wait_screen "${LOADED_SCREEN[@]}" || return
    keys M-d
    wait_row 4 '▒▒▒▒▒▒║   Sysops First Name                                               ║▒▒▒▒▒' || return
    wait_cursor 32 4
    keys Tab
    wait_cursor 38 5 || return
    keys M-e
    wait_row 24 "$(prompt_row "$ERASE_QUESTION")" || return
    type_text "n"
    wait_row 24 "$SHADE_ROW" || return
    wait_row 5 "${LOADED_SCREEN[4]}" || return
    keys M-e
    wait_row 24 "$(prompt_row "$ERASE_QUESTION")" || return
    type_text "y"
    wait_screen "${EMPTY_SCREEN[@]}" || return
    wait_cursor 32 4 || return
    keys F10
    expect_exit 0 || return
    expect_file_bytes "the erased configuration" "$RUN_DIR/$CONFIG" "$EMPTY_FILE"
}

# The mouse: movements of a few cells move between fields, the left button is Enter, the
# right button leaves and saves without the field being edited. The mouse is a motion sensor:
# each key read starts from rest, and one cell up or left, or three cells down or right, from
# where the pointer was then make a movement; less makes nothing. A hand's motion is reported
# cell by cell (a jump of more than a cell after a pause is a pointer that left the window).
sgr_report() { send_bytes "${ESC}[<$1;$2;$3$4"; } # button code, column, row, M or m
sgr_reports() {                                   # several reports in one write
    local bytes=""
    while [ $# -ge 4 ]; do
        bytes+="${ESC}[<$1;$2;$3$4"
        shift 4
    done
    send_bytes "$bytes"
}
x10_report() {                                  # button code, column, row
    local value bytes="${ESC}[M"
    for value in $((32 + $1)) $((32 + $2)) $((32 + $3)); do
        bytes+=$(printf "\\$(printf %03o "$value")")
    done
    send_bytes "$bytes"
}
case_mouse() {
    start_editor || return
    wait_cursor 32 4 || return
    expect_eq "mouse reporting while editing (any motion, sgr)" \
        "$(tm display -p -t "$PANE" '#{mouse_any_flag} #{mouse_sgr_flag}')" "1 1"
    type_text "alice"
    # A movement counts from the start of a key read: each gesture waits for the one before.
    wait_cursor 37 4 || return
    # SGR reports: button code 35 is a motion with no button held, 0 the left button, 2 the
    # right one; M a press or a motion, m a release; 1-based column and row.
    sgr_report 0 40 13 M # the left button: Enter
    sgr_report 0 40 13 m
    wait_cursor 32 5 || return
    sgr_report 35 40 12 M # one cell up: field 1, its cursor where it was left
    wait_cursor 37 4 || return
    sgr_reports 35 40 13 M 35 40 14 M 35 40 15 M # three cells down: field 2
    wait_cursor 32 5 || return
    sgr_report 35 39 15 M # one cell left: field 1
    wait_cursor 37 4 || return
    sgr_reports 35 40 15 M 35 41 15 M 35 42 15 M # three cells right: field 2
    wait_cursor 32 5 || return
    # The older X10 reports: a byte each of button code, column and row, plus 32.
    x10_report 0 42 15 # left press
    x10_report 3 42 15 # release
    wait_cursor 32 6 || return
    x10_report 35 42 14 # motion one cell up: field 2
    wait_cursor 32 5 || return
    type_text "smith"
    wait_cursor 37 5 || return
    # Two cells down and two right stay inside the dead zone; a movement there would store
    # "Smith" or take the place of the button.
    sgr_reports 35 42 15 M 35 42 16 M 35 43 16 M 35 44 16 M
    sgr_report 2 44 16 M # the right button: leave and save
    sgr_report 2 44 16 m
    expect_exit 0 || return
    expect_file_bytes "saved by the right button, field 2 not committed" "$RUN_DIR/$CONFIG" \
        'Alice\r\n\r\n\r\n0\r\n0\r\n\r\n\r\n\r\n  \r\n  \r\n  \r\n  \r\n  \r\n\r\n'
    expect_blank_screen "after the save"
    expect_eq "cursor after the save" "$(cursor_at)" "1 5"
}

# A movement and a key that reach the program in one write: the movement is taken first and the
# key goes to the field it leads to.
case_mouse_then_key() {
    start_editor || return
    wait_cursor 32 4 || return
    sgr_report 35 40 13 M # where the pointer is: no movement yet
    send_bytes "${ESC}[<35;40;14M${ESC}[<35;40;15M${ESC}[<35;40;16Mx"
    wait_cursor 33 5 || return
    screen_row 5 | grep -qF "Sysops Last Name     X " || fail "the key did not reach field 2"
    screen_row 4 | grep -qF "Sysops First Name    X" && fail "the key went to field 1"
    keys Escape
    expect_exit 0 || return
}

# Ctrl-Break: a break signal or Ctrl-\ ends the program with 255 and "^C"; nothing is saved,
# also a value already committed in the form. A hang-up ends it with 255 at once, writing
# nothing.
break_case() {
    local how=$1 caret="^C"
    [ "$how" = HUP ] && caret=""
    put_loaded_file
    cp "$RUN_DIR/$CONFIG" "$CASE_DIR/original.cfg"
    start_editor || return
    wait_cursor 37 4 || return
    type_text "x"
    keys Tab
    wait_cursor 38 5 || return
    case $how in
    key) keys 'C-\' ;;
    *) kill -s "$how" "$(editor_pid)" ;;
    esac
    expect_exit 255 || return
    if [ -n "$caret" ] && ! screen_has "$caret"; then
        fail "no $caret on the screen"
        show_screen
    fi
    if [ -z "$caret" ] && screen_has "^C"; then
        fail "^C written after a hang-up"
    fi
    expect_same_file "after the break" "$RUN_DIR/$CONFIG" "$CASE_DIR/original.cfg"
}
case_break_sigint() { break_case INT; }
case_break_sigterm() { break_case TERM; }
case_break_sigquit() { break_case QUIT; }
case_break_ctrl_backslash() { break_case key; }
case_break_sighup() { break_case HUP; }

# Suspended with SIGTSTP the program gives the terminal back; SIGCONT takes it again and
# redraws everything.
process_state_is() { case $(ps -o stat= -p "$(editor_pid)") in "$1"*) return 0 ;; esac; return 1; }
pane_settings_are() { [ "$(stty -g -F "$(tm display -p -t "$PANE" '#{pane_tty}')")" = "$1" ]; }
mouse_flag_is() { [ "$(tm display -p -t "$PANE" '#{mouse_any_flag}')" = "$1" ]; }
case_suspend() {
    put_loaded_file
    start_editor || return
    wait_screen "${LOADED_SCREEN[@]}" || return
    kill -s TSTP "$(editor_pid)"
    wait_until "the program to stop" process_state_is T || return
    wait_until "the terminal settings given back" \
        pane_settings_are "$(cat "$REC_DIR/stty.before")" || return
    wait_until "mouse reporting off while stopped" mouse_flag_is 0 || return
    expect_eq "keypad-transmit mode while stopped" \
        "$(tm display -p -t "$PANE" '#{keypad_cursor_flag} #{keypad_flag}')" "0 0"
    # What a shell would do meanwhile: clear the screen.
    tm send-keys -t "$PANE" -R
    wait_until "the pane cleared" screen_blank || return
    kill -s CONT "$(editor_pid)"
    wait_until "mouse reporting on again" mouse_flag_is 1 || return
    wait_screen "${LOADED_SCREEN[@]}" || return
    wait_cursor 37 4 || return
    keys Escape
    expect_exit 0
}

# A file the program cannot load ends in the run-time error stop with its code and its words.
runtime_error_case() {
    local code=$1
    start_editor -n || return
    wait_until "the run-time error message" \
        screen_text_matches "Runtime error $code at [0-9A-F]{4}:[0-9A-F]{4}\." || return
    expect_exit "$((10#$code))" || return
    expect_stop_screen "$code" "$2"
}

screen_text_matches() { screen_text | grep -qE -- "$1"; }
case_load_directory() {
    mkdir "$RUN_DIR/$CONFIG"
    runtime_error_case 005 "dorvcfg: $CONFIG is a directory"
}
case_load_bad_number() {
    printf 'A\r\nB\r\nC\r\n7tries\r\n' >"$RUN_DIR/$CONFIG"
    runtime_error_case 106 "dorvcfg: $CONFIG, line 4: \"7tries\" is not a number"
}
# Blank lines before the number are counted as the file's lines; the text shown is escaped.
case_load_bad_number_escaped() {
    printf 'A\r\nB\r\nC\r\n\r\n\n\r1\\\xe9\x7f\r\n' >"$RUN_DIR/$CONFIG"
    runtime_error_case 106 "dorvcfg: $CONFIG, line 7: \"1\\\\\\xe9\\x7f\" is not a number"
}

# Saving over a read-only file is refused with 5 and the file keeps its contents.
case_save_read_only() {
    put_loaded_file
    chmod a-w "$RUN_DIR/$CONFIG"
    cp "$RUN_DIR/$CONFIG" "$CASE_DIR/original.cfg"
    start_editor || return
    wait_screen "${LOADED_SCREEN[@]}" || return
    keys M-e
    wait_row 24 "$(prompt_row "$ERASE_QUESTION")" || return
    type_text "y"
    wait_screen "${EMPTY_SCREEN[@]}" || return
    keys F10
    wait_until "the run-time error message" \
        screen_text_matches "Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\." || return
    expect_exit 5 || return
    expect_stop_screen 005 "dorvcfg: $CONFIG: permission denied"
    expect_same_file "the read-only file" "$RUN_DIR/$CONFIG" "$CASE_DIR/original.cfg"
    expect_eq "files in the directory" "$(ls -A "$RUN_DIR")" "$CONFIG"
}

# Saving through a symbolic link replaces the file it points to and keeps its permission bits;
# nothing else is left in the directory.
case_save_symlink() {
    printf 'Alice\r\nCooper\r\n' >"$RUN_DIR/real.cfg"
    chmod 640 "$RUN_DIR/real.cfg"
    ln -s real.cfg "$RUN_DIR/$CONFIG"
    start_editor || return
    wait_cursor 37 4 || return
    type_text "x"
    keys F10
    expect_exit 0 || return
    expect_eq "the link" "$(readlink "$RUN_DIR/$CONFIG")" real.cfg
    expect_file_bytes "the file behind the link" "$RUN_DIR/real.cfg" \
        'Alicex\r\nCooper\r\n\r\n0\r\n0\r\n\r\n\r\n\r\n  \r\n  \r\n  \r\n  \r\n  \r\n\r\n'
    # Windows keeps no permission bits: a new file takes its directory's defaults there.
    [ "${E2E_WINE:-0}" = 1 ] ||
        expect_eq "permission bits" "$(stat -c %a "$RUN_DIR/real.cfg")" 640
    expect_eq "files in the directory" "$(ls -A "$RUN_DIR" | tr '\n' ' ')" "dorvance.cfg real.cfg "
}

# A file with a second hard link (one configuration for several nodes) is rewritten in place:
# both names hold the new contents, and nothing else is left in the directory.
case_save_hard_link() {
    printf 'Alice\r\nCooper\r\n' >"$RUN_DIR/$CONFIG"
    ln "$RUN_DIR/$CONFIG" "$RUN_DIR/node2.cfg"
    start_editor || return
    wait_cursor 37 4 || return
    type_text "x"
    keys F10
    expect_exit 0 || return
    local name
    for name in "$CONFIG" node2.cfg; do
        expect_file_bytes "$name" "$RUN_DIR/$name" \
            'Alicex\r\nCooper\r\n\r\n0\r\n0\r\n\r\n\r\n\r\n  \r\n  \r\n  \r\n  \r\n  \r\n\r\n'
    done
    expect_eq "links of the file" "$(stat -c %h "$RUN_DIR/$CONFIG")" 2
    expect_eq "files in the directory" "$(ls -A "$RUN_DIR" | tr '\n' ' ')" "dorvance.cfg node2.cfg "
}

# No usable terminal: a one-line message on standard error and exit code 1, before anything
# is read or written. Run in a session of its own, so no controlling terminal is at hand.
case_no_terminal() {
    put_loaded_file
    cp "$RUN_DIR/$CONFIG" "$CASE_DIR/original.cfg"
    local term rc
    for term in dumb xterm-256color; do
        (cd "$RUN_DIR" && TERM=$term setsid -w "$BIN" </dev/null >"$CASE_DIR/out" 2>"$CASE_DIR/err")
        rc=$?
        expect_eq "exit code, TERM=$term, no terminal" "$rc" 1
        expect_eq "lines on standard error, TERM=$term" "$(wc -l <"$CASE_DIR/err")" 1
        expect_eq "bytes on standard output, TERM=$term" "$(wc -c <"$CASE_DIR/out")" 0
    done
    expect_same_file "the configuration" "$RUN_DIR/$CONFIG" "$CASE_DIR/original.cfg"
    expect_eq "files in the directory" "$(ls -A "$RUN_DIR")" "$CONFIG"
}

# A terminal without cursor addressing: exit code 1, the terminal as it was, the file untouched.
case_dumb_terminal() {
    put_loaded_file
    cp "$RUN_DIR/$CONFIG" "$CASE_DIR/original.cfg"
    start_editor -n dumb || return
    expect_exit 1 || return
    expect_same_file "the configuration" "$RUN_DIR/$CONFIG" "$CASE_DIR/original.cfg"
    screen_has "$HINT" && fail "the form was drawn on a terminal without cursor addressing"
}

# Letters outside ASCII in a UTF-8 terminal go into the fields that take any character as
# their code page 437 codes, which are also the codes of mouse gestures and extended keys:
# "ü" 129 (mouse down), "é" 130 (mouse left), "ä" 132 (right button: save and end). None of
# them moves, saves or ends the form; a character without a code page 437 code and one in a
# number field beep. A string the terminal sends unasked is not typed.
case_non_ascii_letters() {
    start_editor || return
    wait_cursor 32 4 || return
    type_text "Jürgen"
    wait_cursor 38 4 || return
    keys Tab
    wait_cursor 32 5 || return
    type_text "Äéä"
    wait_cursor 35 5 || return
    bell_reset
    type_text "€"
    expect_bell "a character that code page 437 lacks" || return
    keys Tab
    wait_cursor 32 6 || return
    type_text "ça"
    send_bytes "${ESC}]0;title"$'\a'"${ESC}P1\$r0m${ESC}\\"
    type_text "z"
    wait_cursor 35 6 || return
    keys Tab
    wait_cursor 36 10 || return
    bell_reset
    type_text "ü"
    expect_bell "a letter in a number" || return
    wait_row 4 '▒▒▒▒▒▒║   Sysops First Name    Jürgen                                     ║▒▒▒▒▒' || return
    wait_row 5 '▒▒▒▒▒▒║   Sysops Last Name     Äéä                                        ║▒▒▒▒▒' || return
    wait_row 6 '▒▒▒▒▒▒║   Systems Name (BBS)   çAZ                                        ║▒▒▒▒▒' || return
    wait_cursor 36 10 || return
    keys F10
    expect_exit 0 || return
    expect_file_bytes "the letters as code page 437" "$RUN_DIR/$CONFIG" \
        'J\x81rgen\r\n\x8e\x82\x84\r\n\x87AZ\r\n0\r\n0\r\n\r\n\r\n\r\n  \r\n  \r\n  \r\n  \r\n  \r\n\r\n'
}

# In a locale that is not UTF-8 a byte with the eighth bit set is never an Alt key: "ş" and
# "ı" typed in a UTF-8 terminal under LANG=C are characters the field beeps at (they used to
# be Alt-E, whose question the "y" behind it answered by erasing every field, and Alt-D,
# which emptied the field); "ä" is its code page 437 byte. Alt-D comes as Esc and "d".
case_eight_bit_letters() {
    echo C >"$REC_DIR/program_locale"
    start_editor || return
    wait_cursor 32 4 || return
    type_text "abc"
    wait_cursor 35 4 || return
    bell_reset
    send_bytes $'\xc5\x9fy'
    wait_cursor 36 4 || return
    expect_bell "a letter that code page 437 lacks" || return
    send_bytes $'\xc4\xb1\xc3\xa4'
    wait_cursor 37 4 || return
    keys Tab
    wait_cursor 32 5 || return
    type_text "xyz"
    wait_cursor 35 5 || return
    send_bytes "${ESC}d"
    wait_cursor 32 5 || return
    keys F10
    expect_exit 0 || return
    expect_file_bytes "the letters, the emptied field" "$RUN_DIR/$CONFIG" \
        'Abcy\x84\r\n\r\n\r\n0\r\n0\r\n\r\n\r\n\r\n  \r\n  \r\n  \r\n  \r\n  \r\n\r\n'
}

# In a Latin-1 locale the terminal's single bytes are its letters: E4h "ä", E9h "é".
case_latin1_letters() {
    echo en_US.ISO-8859-1 >"$REC_DIR/program_locale"
    start_editor || return
    wait_cursor 32 4 || return
    send_bytes $'J\xe4\xe9'
    wait_cursor 35 4 || return
    keys F10
    expect_exit 0 || return
    expect_file_bytes "the Latin-1 letters as code page 437" "$RUN_DIR/$CONFIG" \
        'J\x84\x82\r\n\r\n\r\n0\r\n0\r\n\r\n\r\n\r\n  \r\n  \r\n  \r\n  \r\n  \r\n\r\n'
}

# Keypad-transmit mode is on while the editor runs, and the editing keys work in the normal
# mode too, as st sends them there: Delete as CSI P, Insert as CSI 4 h. They used to be F1
# and nothing.
case_keypad_modes() {
    start_editor || return
    wait_cursor 32 4 || return
    expect_eq "keypad-transmit mode while editing (cursor keys, keypad)" \
        "$(tm display -p -t "$PANE" '#{keypad_cursor_flag} #{keypad_flag}')" "1 1"
    type_text "abc"
    wait_cursor 35 4 || return
    keys Home
    wait_cursor 32 4 || return
    send_bytes "${ESC}[P"
    wait_row 4 '▒▒▒▒▒▒║   Sysops First Name    bc                                         ║▒▒▒▒▒' || return
    send_bytes "${ESC}[4h" # to overwrite mode
    type_text "x"
    wait_row 4 '▒▒▒▒▒▒║   Sysops First Name    Xc                                         ║▒▒▒▒▒' || return
    keys F10
    expect_exit 0 || return
    expect_file_bytes "the edited field" "$RUN_DIR/$CONFIG" \
        'Xc\r\n\r\n\r\n0\r\n0\r\n\r\n\r\n\r\n  \r\n  \r\n  \r\n  \r\n  \r\n\r\n'
}

# Inside GNU screen one Esc ends the editor: screen holds a lone Esc back until the next byte
# while any mouse reporting is on, so the editor asks for none there.
case_screen_esc() {
    if ! command -v screen >/dev/null 2>&1; then
        fail "GNU screen is needed"
        return
    fi
    printf 'startup_message off\n' >"$REC_DIR/screenrc"
    sed -i "s|^bash -c 'echo|screen -q -c \"\$rec/screenrc\" bash -c 'echo|" "$CASE_DIR/wrap.sh"
    start_editor || return
    wait_cursor 32 4 || return
    keys Escape
    expect_exit 0 || return
    [ -e "$RUN_DIR/$CONFIG" ] && fail "a file was written after Esc"
}

# Terminals without ANSI cursor addressing are refused like dumb: one line naming the type and
# the remedy, exit code 1, the terminal as it was; a type holding control bytes is shown
# escaped. The line is longer than the screen is wide: its rows are read joined.
ANSI_REMEDY="run it in one that has (xterm, the Linux console, tmux, screen) with TERM set to its type"
UNKNOWN_REMEDY="set TERM to a type the terminfo database has, or install its description (ncurses-term)"
joined_screen_text() { tm capture-pane -p -J -t "$PANE" | sed 's/ *$//'; }
refused_terminal() {
    local term=$1 shown=$2
    put_loaded_file
    cp "$RUN_DIR/$CONFIG" "$CASE_DIR/original.cfg"
    start_editor -n "$term" || return
    expect_exit 1 || return
    expect_eq "the screen" "$(joined_screen_text | grep .)" \
        "dorvcfg: the terminal has no ANSI cursor addressing (TERM=$shown); $ANSI_REMEDY"
    expect_same_file "the configuration" "$RUN_DIR/$CONFIG" "$CASE_DIR/original.cfg"
}
case_vt52_refused() { refused_terminal vt52 vt52; }
case_control_bytes_in_term() {
    # A type that is not in the database, which would clear the screen and set the title if it
    # were shown raw; it reaches the program through a file, since tmux's command line would
    # not carry it.
    printf 'x\033[2J\033]0;t\007y' >"$REC_DIR/term"
    sed -i '/^rec=/a TERM=$(cat "$rec/term") && export TERM' "$CASE_DIR/wrap.sh"
    start_editor -n || return
    expect_exit 1 || return
    expect_eq "the screen" "$(joined_screen_text | grep .)" \
        'dorvcfg: unknown terminal type (TERM=x\x1b[2J\x1b]0;t\x07y); '"$UNKNOWN_REMEDY"
}

# --help, --version and an unknown option answer without a terminal (a new session, standard
# input from /dev/null, output to files) and touch no file: the help and the version on
# standard output with exit code 0, an unknown option named in one line on standard error
# with exit code 2. "-?" and "/?" are the help; no line of it fills an 80-column console, which
# would show an empty line after it.
option_run() {
    (cd "$RUN_DIR" && setsid -w "$BIN" "$@" </dev/null >"$CASE_DIR/out" 2>"$CASE_DIR/err")
    OPTION_RC=$?
    # The Windows program's standard output ends its lines with CR LF.
    OPTION_OUT=$(tr -d '\r' <"$CASE_DIR/out")
    OPTION_ERR=$(tr -d '\r' <"$CASE_DIR/err")
}
case_options() {
    put_loaded_file
    cp -p "$RUN_DIR/$CONFIG" "$CASE_DIR/original.cfg"
    local option help widest
    option_run --help
    help=$OPTION_OUT
    widest=$(awk '{ if (length($0) > w) w = length($0) } END { print w + 0 }' <<<"$help")
    [ "$widest" -le 79 ] || fail "the help has a line of $widest columns: $(awk 'length($0) > 79' <<<"$help")"
    for option in --help -h '-?' '/?'; do
        option_run "$option"
        [ "$OPTION_OUT" = "$help" ] || fail "$option does not print the help of --help"
        expect_eq "exit code of $option" "$OPTION_RC" 0
        expect_eq "standard error of $option" "$OPTION_ERR" ""
        expect_eq "first line of $option" "$(head -n 1 <<<"$OPTION_OUT")" \
            "Usage: dorvcfg [--help | --version]"
        local word
        for word in dorvance.cfg "current directory" F10 Esc --version "The manual"; do
            grep -qF -- "$word" <<<"$OPTION_OUT" || fail "$option does not mention \"$word\""
        done
    done
    for option in --version -V; do
        option_run "$option"
        expect_eq "exit code of $option" "$OPTION_RC" 0
        expect_eq "output of $option" "$OPTION_OUT" "dorvcfg ${DORV_EXPECTED_VERSION:-1.0.0}"
        expect_eq "standard error of $option" "$OPTION_ERR" ""
    done
    # The first option decides, after arguments that are no options.
    option_run file.cfg --version --bogus
    expect_eq "output of file.cfg --version --bogus" "$OPTION_OUT" \
        "dorvcfg ${DORV_EXPECTED_VERSION:-1.0.0}"
    local shown
    for option in --bogus -x - --help=all $'--\e[2J' '--a\b'; do
        option_run "$option" --help
        shown=$option
        [ "$option" = $'--\e[2J' ] && shown='--\x1b[2J'
        [ "$option" = '--a\b' ] && shown='--a\\b'
        expect_eq "exit code of $shown" "$OPTION_RC" 2
        expect_eq "standard output of $shown" "$OPTION_OUT" ""
        expect_eq "standard error of $shown" "$OPTION_ERR" \
            "dorvcfg: unknown option '$shown' (see dorvcfg --help)"
    done
    expect_same_file "the configuration" "$RUN_DIR/$CONFIG" "$CASE_DIR/original.cfg"
    expect_eq "modification time of the configuration" \
        "$(stat -c %Y "$RUN_DIR/$CONFIG")" "$(stat -c %Y "$CASE_DIR/original.cfg")"
    expect_eq "files in the directory" "$(ls -A "$RUN_DIR")" "$CONFIG"
}

# Arguments that are no options are ignored, as are those after "--": the editor runs as
# without them.
case_arguments_ignored() {
    put_loaded_file
    printf '#!/bin/sh\nexec "%s" file.cfg extra -- --help\n' "$BIN" >"$CASE_DIR/with-args"
    chmod +x "$CASE_DIR/with-args"
    local bin=$BIN
    BIN=$CASE_DIR/with-args
    start_editor
    BIN=$bin
    wait_screen "${LOADED_SCREEN[@]}" || return
    keys Escape
    expect_exit 0
}

run_cases "$@"
