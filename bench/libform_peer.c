/* bench/libform_peer.c: the benchmark's ncurses peer. A plain form program on the ncurses form
 * library that paints the editor's screen: the screen's cells (glyph and PC attribute) come
 * from a file the benchmark writes from the editor's own first frame, and the 24 fields sit
 * where the editor has them, in its field colours (read from the screen: the first field is the
 * current one), the current one highlighted. Keys as in the
 * editor: Tab and Shift-Tab move, characters go into the field, Ctrl-L paints the whole screen
 * again (curses' own repaint), Esc and F10 end it.
 *
 * Usage: libform_peer SCREEN-FILE
 * The file: 25 lines of 80 UTF-8 characters, then 25 lines of 80 attributes as two hex digits.
 */
#define _XOPEN_SOURCE_EXTENDED 1
#include <form.h>
#include <locale.h>
#include <ncursesw/curses.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#define ROWS 25
#define COLUMNS 80
#define NORMAL_ATTRIBUTE 0x07

/* The editor's fields: 1-based row, column and length, in its order. */
static const int Fields[][3] = {
    {4, 32, 14},  {5, 32, 14},  {6, 32, 35}, {10, 36, 1},  {10, 70, 2},  {11, 36, 1},
    {11, 71, 1},  {12, 32, 10}, {12, 71, 1}, {18, 25, 10}, {18, 42, 10}, {18, 64, 3},
    {19, 25, 10}, {19, 42, 10}, {19, 64, 3}, {20, 25, 10}, {20, 42, 10}, {20, 64, 3},
    {21, 25, 10}, {21, 42, 10}, {21, 64, 3}, {22, 25, 10}, {22, 42, 10}, {22, 64, 3},
};
#define FIELD_COUNT (int)(sizeof Fields / sizeof Fields[0])

/* The fields' colours, as the screen shows them: the first field is the current one. */
static int Field_Attribute = 0x1E;     /* yellow on blue */
static int Highlight_Attribute = 0x4F; /* white on red */

static short Pair_Of[256];
static short Next_Pair = 1;

/* The ANSI colour of a PC colour's low three bits (PC: blue 1, green 2, red 4). */
static short Ansi(int pc) {
    return (short)(((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2));
}

/* The curses attributes and colour pair that show a PC attribute, as the editor shows it. */
static attr_t Look(int attribute, short *pair) {
    int fg = attribute & 0x0F;
    int bg = (attribute >> 4) & 0x07;
    int blink = attribute & 0x80;
    attr_t attrs = A_NORMAL;
    *pair = 0;
    if (attribute == NORMAL_ATTRIBUTE) return attrs;
    if (!has_colors() || COLORS < 8) {
        if (bg == 7 && (fg & 7) == 0) attrs |= A_REVERSE;
        if (bg == 0 && (fg & 7) == 1) attrs |= A_UNDERLINE;
        if (fg & 8) attrs |= A_BOLD;
        if (blink) attrs |= A_BLINK;
        return attrs;
    }
    short curses_fg = Ansi(fg);
    short curses_bg = Ansi(bg);
    if (COLORS >= 16) {
        if (fg & 8) curses_fg += 8;
        if (blink) curses_bg += 8;
    } else {
        if (fg & 8) attrs |= A_BOLD;
        if (blink) attrs |= A_BLINK;
    }
    if (Pair_Of[attribute] == 0) {
        init_pair(Next_Pair, curses_fg, curses_bg);
        Pair_Of[attribute] = Next_Pair++;
    }
    *pair = Pair_Of[attribute];
    return attrs;
}

static chtype Field_Background(int attribute) {
    short pair;
    attr_t attrs = Look(attribute, &pair);
    return attrs | COLOR_PAIR(pair);
}

static void Field_Enter(FORM *form) {
    set_field_back(current_field(form), Field_Background(Highlight_Attribute));
}

static void Field_Leave(FORM *form) {
    set_field_back(current_field(form), Field_Background(Field_Attribute));
}

static int In_Field(int row, int column) {
    for (int i = 0; i < FIELD_COUNT; ++i)
        if (row == Fields[i][0] - 1 && column >= Fields[i][1] - 1 &&
            column < Fields[i][1] - 1 + Fields[i][2])
            return 1;
    return 0;
}

static int Hex(char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

int main(int argc, char **argv) {
    static wchar_t text[ROWS][COLUMNS + 1];
    static int attributes[ROWS][COLUMNS];
    char line[1024];
    if (argc != 2) {
        fprintf(stderr, "usage: %s SCREEN-FILE\n", argv[0]);
        return 2;
    }
    setlocale(LC_ALL, "");
    FILE *file = fopen(argv[1], "r");
    if (file == NULL) {
        perror(argv[1]);
        return 2;
    }
    for (int row = 0; row < ROWS; ++row) {
        if (fgets(line, sizeof line, file) == NULL) return 2;
        line[strcspn(line, "\n")] = '\0';
        mbstowcs(text[row], line, COLUMNS);
    }
    for (int row = 0; row < ROWS; ++row) {
        if (fgets(line, sizeof line, file) == NULL) return 2;
        for (int column = 0; column < COLUMNS; ++column)
            attributes[row][column] = Hex(line[2 * column]) * 16 + Hex(line[2 * column + 1]);
    }
    fclose(file);
    Highlight_Attribute = attributes[Fields[0][0] - 1][Fields[0][1] - 1];
    Field_Attribute = attributes[Fields[1][0] - 1][Fields[1][1] - 1];

    initscr();
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    set_escdelay(50);
    if (has_colors()) {
        start_color();
        use_default_colors();
    }
    FIELD *fields[FIELD_COUNT + 1];
    for (int i = 0; i < FIELD_COUNT; ++i) {
        fields[i] = new_field(1, Fields[i][2], Fields[i][0] - 1, Fields[i][1] - 1, 0, 0);
        set_field_back(fields[i], Field_Background(Field_Attribute));
        field_opts_off(fields[i], O_AUTOSKIP);
    }
    fields[FIELD_COUNT] = NULL;
    FORM *form = new_form(fields);
    set_field_init(form, Field_Enter);
    set_field_term(form, Field_Leave);
    post_form(form);
    /* Posting the form erases its window: the rest of the screen is drawn after it. */
    for (int row = 0; row < ROWS; ++row) {
        for (int column = 0; column < COLUMNS && text[row][column] != L'\0'; ++column) {
            if (row == ROWS - 1 && column == COLUMNS - 1) break; /* would scroll */
            if (In_Field(row, column)) continue;
            wchar_t glyph[2] = {text[row][column], L'\0'};
            cchar_t cell;
            short pair;
            attr_t attrs = Look(attributes[row][column], &pair);
            setcchar(&cell, glyph, attrs, pair, NULL);
            mvadd_wch(row, column, &cell);
        }
    }

    pos_form_cursor(form);
    refresh();

    for (;;) {
        wint_t key;
        int kind = get_wch(&key);
        if (kind == ERR) continue;
        if (kind == OK && (key == 27 || key == 3)) break; /* Esc; Ctrl-C */
        if (kind == KEY_CODE_YES && key == KEY_F(10)) break;
        if (kind == OK && key == '\t') {
            form_driver(form, REQ_NEXT_FIELD);
        } else if (kind == KEY_CODE_YES && key == KEY_BTAB) {
            form_driver(form, REQ_PREV_FIELD);
        } else if (kind == KEY_CODE_YES && key == KEY_DOWN) {
            form_driver(form, REQ_NEXT_FIELD);
        } else if (kind == OK && key == 12) { /* Ctrl-L */
            wrefresh(curscr);
            continue;
        } else if (kind == KEY_CODE_YES && key == KEY_BACKSPACE) {
            form_driver(form, REQ_DEL_PREV);
        } else if (kind == OK && key >= ' ') {
            form_driver_w(form, OK, (wchar_t)key);
        }
        refresh();
    }
    unpost_form(form);
    free_form(form);
    for (int i = 0; i < FIELD_COUNT; ++i) free_field(fields[i]);
    endwin();
    return 0;
}
