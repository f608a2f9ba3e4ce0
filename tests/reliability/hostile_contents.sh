#!/usr/bin/env bash
# Hostile file contents on the screen: dorvance.cfg files whose names and levels hold every
# byte from 0 to 255 (CR only where it ends a line, Ctrl-Z only where it ends the file) load,
# and capture-pane shows each byte as its code page 437 glyph in its field's cell, with every
# other cell of the screen as it is with no file: the frame, the labels and the shade stay in
# their columns (the frame's ║ at columns 7 and 75 of each row). And hostile terminfo databases:
# an entry that is a FIFO or a link to the terminal is passed over without waiting, and a cursor
# addressing with widths of thousands of millions is refused at once.
#
# Usage: hostile_contents.sh <path of dorvcfg> [case ...]
BIN=$(readlink -f "${1:-}")
shift
SELECTED=("$@")
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

# Code page 437 as the screen shows it; 0 is a blank cell, 255 the no-break space.
GLYPHS=(
    " " "☺" "☻" "♥" "♦" "♣" "♠" "•" "◘" "○" "◙" "♂" "♀" "♪" "♫" "☼"
    "►" "◄" "↕" "‼" "¶" "§" "▬" "↨" "↑" "↓" "→" "←" "∟" "↔" "▲" "▼"
    " " "!" "\"" "#" "\$" "%" "&" "'" "(" ")" "*" "+" "," "-" "." "/"
    "0" "1" "2" "3" "4" "5" "6" "7" "8" "9" ":" ";" "<" "=" ">" "?"
    "@" "A" "B" "C" "D" "E" "F" "G" "H" "I" "J" "K" "L" "M" "N" "O"
    "P" "Q" "R" "S" "T" "U" "V" "W" "X" "Y" "Z" "[" "\\" "]" "^" "_"
    "\`" "a" "b" "c" "d" "e" "f" "g" "h" "i" "j" "k" "l" "m" "n" "o"
    "p" "q" "r" "s" "t" "u" "v" "w" "x" "y" "z" "{" "|" "}" "~" "⌂"
    "Ç" "ü" "é" "â" "ä" "à" "å" "ç" "ê" "ë" "è" "ï" "î" "ì" "Ä" "Å"
    "É" "æ" "Æ" "ô" "ö" "ò" "û" "ù" "ÿ" "Ö" "Ü" "¢" "£" "¥" "₧" "ƒ"
    "á" "í" "ó" "ú" "ñ" "Ñ" "ª" "º" "¿" "⌐" "¬" "½" "¼" "¡" "«" "»"
    "░" "▒" "▓" "│" "┤" "╡" "╢" "╖" "╕" "╣" "║" "╗" "╝" "╜" "╛" "┐"
    "└" "┴" "┬" "├" "─" "┼" "╞" "╟" "╚" "╔" "╩" "╦" "╠" "═" "╬" "╧"
    "╨" "╤" "╥" "╙" "╘" "╒" "╓" "╫" "╪" "┘" "┌" "█" "▄" "▌" "▐" "▀"
    "α" "ß" "Γ" "π" "Σ" "σ" "µ" "τ" "Φ" "Θ" "Ω" "δ" "∞" "φ" "ε" "∩"
    "≡" "±" "≥" "≤" "⌠" "⌡" "÷" "≈" "°" "∙" "·" "√" "ⁿ" "²" "■" $'\u00a0'
)

CR=13
CTRL_Z=26
SPACE=32

# The shown string fields in file order, as "line column row width": the two names show 14 of
# their 15 characters; Let_User_Change is line 14.
STRING_FIELDS=("1 32 4 14" "2 32 5 14" "3 32 6 35" "6 36 11 1" "7 71 11 1" "8 32 12 10"
    "14 71 12 1")
# The level fields of rows 1 to 5 (lines 9 to 13): Old_Level, New_Level, New_Time.
LEVEL_COLUMNS=(25 42 64)
LEVEL_WIDTHS=(10 10 3)
FIRST_LEVEL_ROW=18
# Two numbers, so that the number lines hold something legal: shown at these cells.
CALL_TRIES=5
CARRIER_WAIT=30
NUMBER_CELLS=("36 10 $CALL_TRIES" "70 10 $CARRIER_WAIT")

# Every byte that may stand inside a value: all but CR and Ctrl-Z.
VALUE_BYTES=()
for ((b = 0; b < 256; b++)); do
    [ $b = $CR ] || [ $b = $CTRL_Z ] || VALUE_BYTES+=("$b")
done
FILLER=65 # 'A', for the cells left over once every byte has been placed

NEXT=0 # the next of VALUE_BYTES to place
CELLS=() # "column row glyphs" of what the screen must show
LINES=() # the file's lines as byte lists

# take <count> [no_space]: the next bytes to place, in TAKEN (a list); a level word cannot hold
# a space (it separates the words), so a space there is kept for later and filler stands in.
TAKEN=""
take() {
    local count=$1 no_space=${2:-} taken=() b
    while [ ${#taken[@]} -lt "$count" ]; do
        if [ $NEXT -lt ${#VALUE_BYTES[@]} ]; then
            b=${VALUE_BYTES[$NEXT]}
            if [ -n "$no_space" ] && [ "$b" = $SPACE ]; then
                b=$FILLER
            else
                NEXT=$((NEXT + 1))
            fi
        else
            b=$FILLER
        fi
        taken+=("$b")
    done
    TAKEN="${taken[*]}"
}

# The byte values of a text, as a list.
bytes_of() { printf '%s' "$1" | od -An -tu1 | xargs; }

glyphs_of() {
    local b out=""
    for b in "$@"; do out+=${GLYPHS[$b]}; done
    printf '%s' "$out"
}

# Lays out one file from NEXT on: its fourteen lines and the cells they show.
layout_file() {
    CELLS=()
    LINES=()
    local field line column row width bytes
    for field in "${STRING_FIELDS[@]}"; do
        read -r line column row width <<<"$field"
        take "$width"
        bytes=$TAKEN
        LINES[$line]=$bytes
        # shellcheck disable=SC2086 # a list of byte values
        CELLS+=("$column $row $(glyphs_of $bytes)")
    done
    LINES[4]=$(bytes_of "$CALL_TRIES")
    LINES[5]=$(bytes_of "$CARRIER_WAIT")
    local cell
    for cell in "${NUMBER_CELLS[@]}"; do CELLS+=("$cell"); done
    local level k words
    for ((level = 0; level < 5; level++)); do
        words=""
        for k in 0 1 2; do
            take "${LEVEL_WIDTHS[$k]}" no_space
            bytes=$TAKEN
            words+="${words:+ $SPACE }$bytes"
            # shellcheck disable=SC2086
            CELLS+=("${LEVEL_COLUMNS[$k]} $((FIRST_LEVEL_ROW + level)) $(glyphs_of $bytes)")
        done
        LINES[$((9 + level))]=$words
    done
}

# Writes the laid-out lines with CR LF, and Ctrl-Z after the last, where it ends the file.
write_file() {
    local line b
    : >"$1"
    for ((line = 1; line <= 14; line++)); do
        for b in ${LINES[$line]} $CR 10; do
            # shellcheck disable=SC2059 # the octal escape of one byte
            printf "\\$(printf '%03o' "$b")" >>"$1"
        done
    done
    printf '\032' >>"$1"
}

# The screen with no file, every row 80 columns wide.
BASELINE=()
capture_baseline() {
    start_editor || return 1
    mapfile -t BASELINE < <(screen_cells)
    keys Escape
    expect_exit 0 || return 1
    stop_server
    rm -f "$REC_DIR"/*
}

# The baseline with each field cell replaced by its glyphs.
EXPECTED=()
build_expected() {
    EXPECTED=("${BASELINE[@]}")
    local cell column row glyphs current
    for cell in "${CELLS[@]}"; do
        column=${cell%% *}
        cell=${cell#* }
        row=${cell%% *}
        glyphs=${cell#* }
        current=${EXPECTED[$((row - 1))]}
        EXPECTED[$((row - 1))]="${current:0:column-1}${glyphs}${current:column-1+${#glyphs}}"
    done
}

SHOWN=()
screen_as_expected() {
    mapfile -t SHOWN < <(screen_cells)
    local row
    for ((row = 0; row < 25; row++)); do
        [ "${SHOWN[$row]:-}" = "${EXPECTED[$row]}" ] || return 1
    done
}

# The frame's verticals at columns 7 and 75 of rows 3 to 22, as on the screen with no file:
# ║, and the joints on rows 8 and 14 (their ASCII look-alikes outside UTF-8).
check_frame_of() {
    local row left right want_left want_right
    for ((row = 3; row <= 22; row++)); do
        want_left=${BASELINE[$((row - 1))]:6:1}
        want_right=${BASELINE[$((row - 1))]:74:1}
        if [ -z "$1" ]; then
            expect_eq "the frame on the screen with no file, row $row" "$want_left$want_right" \
                "$([ $row = 8 ] || [ $row = 14 ] && echo "╠╣" || echo "║║")"
        fi
        left=${SHOWN[$((row - 1))]:6:1}
        right=${SHOWN[$((row - 1))]:74:1}
        [ "$left" = "$want_left" ] || fail "row $row, column 7: \"$left\", expected \"$want_left\""
        [ "$right" = "$want_right" ] || fail "row $row, column 75: \"$right\", expected \"$want_right\""
    done
}

# The shown rows with every field cell replaced by "?", to compare what lies around them.
MASKED=()
mask_fields() {
    MASKED=("$@")
    local cell column row width current
    for cell in "${CELLS[@]}"; do
        column=${cell%% *}
        cell=${cell#* }
        row=${cell%% *}
        width=${#cell}
        width=$((width - ${#row} - 1))
        current=${MASKED[$((row - 1))]}
        MASKED[$((row - 1))]="${current:0:column-1}$(printf '%*s' "$width" '' | tr ' ' '?')${current:column-1+width}"
    done
}

# Outside a UTF-8 locale the glyphs are ASCII look-alikes: each field cell holds one printable
# ASCII character and every other cell is as it is with no file.
screen_as_expected_in_ascii() {
    mapfile -t SHOWN < <(screen_cells)
    local row cell column width shown_cells
    for cell in "${CELLS[@]}"; do
        column=${cell%% *}
        cell=${cell#* }
        row=${cell%% *}
        width=$((${#cell} - ${#row} - 1))
        shown_cells=${SHOWN[$((row - 1))]:column-1:width}
        [[ $shown_cells =~ ^[\ -~]+$ ]] && [ ${#shown_cells} = "$width" ] || return 1
    done
    local shown_masked=()
    mask_fields "${SHOWN[@]}"
    shown_masked=("${MASKED[@]}")
    mask_fields "${BASELINE[@]}"
    for ((row = 0; row < 25; row++)); do
        [ "${shown_masked[$row]:-}" = "${MASKED[$row]}" ] || return 1
    done
}

show_differences() {
    local row
    for ((row = 0; row < 25; row++)); do
        if [ "${SHOWN[$row]:-}" != "${EXPECTED[$row]}" ]; then
            echo "  row $((row + 1)) shown:    \"${SHOWN[$row]:-}\""
            echo "  row $((row + 1)) expected: \"${EXPECTED[$row]}\""
        fi
    done
}

# hostile_file_case <file number> [locale of the program]
hostile_file_case() {
    [ -n "${2:-}" ] && echo "$2" >"$REC_DIR/program_locale"
    capture_baseline || return
    [ -n "${2:-}" ] && echo "$2" >"$REC_DIR/program_locale"
    # Lay out the files up to the one of this case, so that each case places its own bytes.
    NEXT=0
    local file
    for ((file = 1; file <= $1; file++)); do layout_file; done
    write_file "$RUN_DIR/$CONFIG"
    build_expected
    start_editor || return
    if [ -z "${2:-}" ]; then
        wait_until "every byte shown as its glyph, the rest unchanged" screen_as_expected ||
            show_differences
    else
        wait_until "every byte shown as one ASCII character, the rest unchanged" \
            screen_as_expected_in_ascii || show_differences
    fi
    check_frame_of "${2:-}"
    keys Escape
    expect_exit 0
}

# The bytes fit two files: the first shows 0 to 192 but CR and Ctrl-Z, the second the rest.
case_all_bytes_1() { hostile_file_case 1; }
case_all_bytes_2() {
    hostile_file_case 2
    [ $NEXT = ${#VALUE_BYTES[@]} ] || fail "only $NEXT of ${#VALUE_BYTES[@]} bytes were placed"
}

# In a locale that is not UTF-8 (the C locale), the same files.
case_all_bytes_1_ascii() { hostile_file_case 1 C; }
case_all_bytes_2_ascii() { hostile_file_case 2 C; }

# A terminfo database of the case's own, $TERMINFO for the program.
use_terminfo() {
    mkdir -p "$CASE_DIR/terminfo"
    sed -i "/^rec=/a export TERMINFO='$CASE_DIR/terminfo'" "$CASE_DIR/wrap.sh"
}

# Where xterm's entry is looked for first stands no regular file: a FIFO (whose open waits for
# a writer) or a link to the terminal (whose read waits for a line to be typed). It is passed
# over for the system's entry, and the form comes.
terminfo_passed_over_case() {
    use_terminfo
    mkdir "$CASE_DIR/terminfo/x"
    case $1 in
    fifo) mkfifo "$CASE_DIR/terminfo/x/xterm" ;;
    tty) ln -s /dev/tty "$CASE_DIR/terminfo/x/xterm" ;;
    esac
    start_editor xterm || return
    keys Escape
    expect_exit 0
}
case_terminfo_fifo() { terminfo_passed_over_case fifo; }
case_terminfo_tty_link() { terminfo_passed_over_case tty; }

# A cursor addressing whose widths ask for thousands of millions of spaces, four times: the
# type is refused at once, its addressing not being ANSI's, with exit code 1 and the file
# untouched.
case_terminfo_huge_width() {
    command -v tic >/dev/null 2>&1 || {
        skip "tic (ncurses-bin) is not installed"
        return
    }
    use_terminfo
    cat >"$CASE_DIR/hostile.src" <<'SOURCE'
hostile|widths of thousands of millions,
	cup=\E[%i%p1%2147483646d;%p2%2147483646d%p1%2147483646d%p2%2147483646dH,
SOURCE
    tic -o "$CASE_DIR/terminfo" "$CASE_DIR/hostile.src" 2>"$CASE_DIR/tic.err" ||
        fail "tic: $(cat "$CASE_DIR/tic.err")"
    printf 'Ann\r\n' >"$RUN_DIR/$CONFIG"
    cp "$RUN_DIR/$CONFIG" "$CASE_DIR/original.cfg"
    start_editor -n hostile || return
    expect_exit 1 || return
    # The refusal's one line, as the 80-column pane wraps it.
    expect_eq "the screen" "$(screen_text | grep . | tr -d '\n')" \
        "dorvcfg: the terminal has no ANSI cursor addressing (TERM=hostile); run it in one that has (xterm, the Linux console, tmux, screen) with TERM set to its type"
    expect_same_file "dorvance.cfg" "$RUN_DIR/$CONFIG" "$CASE_DIR/original.cfg"
}

run_cases all_bytes_1 all_bytes_2 all_bytes_1_ascii all_bytes_2_ascii terminfo_fifo \
    terminfo_tty_link terminfo_huge_width
