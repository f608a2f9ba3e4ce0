/* The libvterm emulator of the real-terminal tests, driven over a pipe by session.py.
 *
 * Standard input, one command a line:
 *   D <hex bytes>        the program's output, fed to the terminal
 *   Z <rows> <columns>   the terminal resized
 *   S                    the screen is written out (see below), ended by a line "."
 *   P                    a line "." alone: every answer to what was fed before has been sent
 * Standard output: "A <hex bytes>" for each answer the terminal sends back to the program
 * (device reports, cursor position), and the screens asked for, one line a cell row:
 *   size <columns> <rows> / cursor <column> <row> <visible> <shape> <blink>
 *   then per row "r" and per cell " <hex of its UTF-8 text, - when empty>,<fg>,<bg>,<bold>"
 *   where a colour is d (the terminal's default) or its index. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vterm.h>

static VTerm *Term;
static VTermScreen *Screen;
static int Cursor_Visible = 1, Cursor_Shape = 1, Cursor_Blink = 1;

static void Answer(const char *bytes, size_t length, void *user) {
    (void)user;
    fputs("A ", stdout);
    for (size_t i = 0; i < length; i++) printf("%02x", (unsigned char)bytes[i]);
    fputc('\n', stdout);
    fflush(stdout);
}

static int Set_Prop(VTermProp prop, VTermValue *value, void *user) {
    (void)user;
    if (prop == VTERM_PROP_CURSORVISIBLE) Cursor_Visible = value->boolean;
    if (prop == VTERM_PROP_CURSORSHAPE) Cursor_Shape = value->number;
    if (prop == VTERM_PROP_CURSORBLINK) Cursor_Blink = value->boolean;
    return 1;
}

static void Put_Colour(const VTermColor *colour, int is_fg) {
    if (is_fg ? VTERM_COLOR_IS_DEFAULT_FG(colour) : VTERM_COLOR_IS_DEFAULT_BG(colour))
        fputs("d", stdout);
    else if (VTERM_COLOR_IS_INDEXED(colour))
        printf("%d", colour->indexed.idx);
    else
        printf("#%02x%02x%02x", colour->rgb.red, colour->rgb.green, colour->rgb.blue);
}

static void Put_Utf8(uint32_t code) {
    if (code < 0x80)
        printf("%02x", code);
    else if (code < 0x800)
        printf("%02x%02x", 0xc0 | code >> 6, 0x80 | (code & 0x3f));
    else if (code < 0x10000)
        printf("%02x%02x%02x", 0xe0 | code >> 12, 0x80 | ((code >> 6) & 0x3f),
               0x80 | (code & 0x3f));
    else
        printf("%02x%02x%02x%02x", 0xf0 | code >> 18, 0x80 | ((code >> 12) & 0x3f),
               0x80 | ((code >> 6) & 0x3f), 0x80 | (code & 0x3f));
}

static void Dump(void) {
    int rows, columns;
    vterm_get_size(Term, &rows, &columns);
    VTermPos cursor;
    vterm_state_get_cursorpos(vterm_obtain_state(Term), &cursor);
    printf("size %d %d\ncursor %d %d %d %d %d\n", columns, rows, cursor.col, cursor.row,
           Cursor_Visible, Cursor_Shape, Cursor_Blink);
    for (int row = 0; row < rows; row++) {
        fputs("r", stdout);
        for (int column = 0; column < columns; column++) {
            VTermScreenCell cell;
            VTermPos pos = {row, column};
            vterm_screen_get_cell(Screen, pos, &cell);
            fputc(' ', stdout);
            if (cell.chars[0] == 0 || cell.chars[0] == (uint32_t)-1) fputs("-", stdout);
            for (int i = 0;
                 i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] && cell.chars[i] != (uint32_t)-1;
                 i++)
                Put_Utf8(cell.chars[i]);
            fputc(',', stdout);
            Put_Colour(&cell.fg, 1);
            fputc(',', stdout);
            Put_Colour(&cell.bg, 0);
            printf(",%d", cell.attrs.bold ? 1 : 0);
        }
        fputc('\n', stdout);
    }
    puts(".");
    fflush(stdout);
}

static int Hex(int c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

int main(int argc, char **argv) {
    int rows = argc > 2 ? atoi(argv[2]) : 25, columns = argc > 1 ? atoi(argv[1]) : 80;
    Term = vterm_new(rows, columns);
    vterm_set_utf8(Term, 1);
    vterm_output_set_callback(Term, Answer, NULL);
    Screen = vterm_obtain_screen(Term);
    static VTermScreenCallbacks callbacks;
    callbacks.settermprop = Set_Prop;
    vterm_screen_set_callbacks(Screen, &callbacks, NULL);
    vterm_screen_reset(Screen, 1);
    static char line[1 << 20];
    static char bytes[1 << 19];
    while (fgets(line, sizeof line, stdin)) {
        size_t length = strcspn(line, "\n");
        line[length] = 0;
        if (line[0] == 'D') {
            size_t n = 0;
            for (size_t i = 2; i + 1 < length; i += 2)
                bytes[n++] = (char)(Hex(line[i]) << 4 | Hex(line[i + 1]));
            vterm_input_write(Term, bytes, n);
        } else if (line[0] == 'Z') {
            sscanf(line + 1, "%d %d", &rows, &columns);
            vterm_set_size(Term, rows, columns);
        } else if (line[0] == 'S') {
            Dump();
        } else if (line[0] == 'P') {
            puts(".");
            fflush(stdout);
        } else if (line[0] == 'Q') {
            break;
        }
    }
    vterm_free(Term);
    return 0;
}
