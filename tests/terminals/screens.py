"""Screens of the real-terminal tests: what an emulator shows, the golden files, the comparison.

A screen is its size, its cursor and its cells; a cell is its text (one character, or "" for
the right half of a wide one), its foreground and background colour ("d" for the terminal's
default, else the colour's index) and whether it is bold. Golden files keep a screen as text:

    size 80 25
    cursor <column> <row> <visible>          (0-based)
    t|<the row's characters, one a cell>|     (one line a row)
    a <fg>/<bg>[b]x<count> ...                (the row's colours, run by run)
"""

import unicodedata

# The ASCII look-alikes the editor draws in place of the line-drawing characters (a terminal
# that draws ambiguous-width glyphs wide, or a locale that is not UTF-8).
LOOK_ALIKES = {
    "═": "=-", "║": "|", "╔": "+", "╗": "+", "╚": "+", "╝": "+", "╠": "+", "╣": "+",
    "▒": "#:", "─": "-", "│": "|", "┌": "+", "┐": "+", "└": "+", "┘": "+",
}


MAX_ROWS_SHOWN = 8  # a diff shows the first rows that differ; a character wrong is "^", a
# colour wrong "~"


# The one the editor draws for each (its non-UTF-8 screen).
DRAWN_LOOK_ALIKE = {"═": "=", "║": "|", "╔": "+", "╗": "+", "╚": "+", "╝": "+", "╠": "+",
                    "╣": "+", "▒": ":"}


def with_look_alikes(screen):
    """The screen with the editor's ASCII look-alikes for its line-drawing characters."""
    cells = [[(DRAWN_LOOK_ALIKE.get(c[0], c[0]),) + tuple(c[1:]) for c in row] for row in screen.cells]
    return Screen(screen.columns, screen.rows, screen.cursor, cells)


class Screen:
    def __init__(self, columns, rows, cursor, cells):
        self.columns = columns
        self.rows = rows
        self.cursor = cursor  # (column, row, visible)
        self.cells = cells  # rows of (text, fg, bg, bold)

    def row_text(self, row):
        return "".join(cell[0] if cell[0] else "" for cell in self.cells[row])


def parse_dump(lines):
    """The lines an emulator helper writes for "S" (see vterm_emu.c) into a Screen."""
    columns = rows = 0
    cursor = (0, 0, 1)
    cells = []
    for line in lines:
        if line.startswith("size "):
            columns, rows = map(int, line.split()[1:3])
        elif line.startswith("cursor "):
            parts = list(map(int, line.split()[1:4]))
            cursor = (min(parts[0], columns - 1), parts[1], parts[2])
        elif line.startswith("r"):
            row = []
            for item in line[1:].split():
                text, fg, bg, bold = item.split(",")
                text = " " if text == "-" else bytes.fromhex(text).decode("utf-8", "replace")
                row.append((text, fg, bg, bold == "1"))
            cells.append(row)
    return normalise(Screen(columns, rows, cursor, cells))


def normalise(screen):
    """Wide characters: the cell after one holds "" whatever the emulator put there."""
    for row in screen.cells:
        for column, (text, fg, bg, bold) in enumerate(row):
            if text and unicodedata.east_asian_width(text[0]) in "WF" and column + 1 < len(row):
                row[column + 1] = ("", row[column + 1][1], row[column + 1][2], row[column + 1][3])
    return screen


def to_golden(screen, title):
    out = ["# " + title, "size %d %d" % (screen.columns, screen.rows),
           "cursor %d %d %d" % screen.cursor]
    for row in screen.cells:
        for text, _, _, _ in row:
            if len(text) != 1:
                raise ValueError("golden screens hold one character a cell, not %r" % text)
        out.append("t|" + "".join(cell[0] for cell in row) + "|")
        runs = []
        for _, fg, bg, bold in row:
            key = "%s/%s%s" % (fg, bg, "b" if bold else "")
            if runs and runs[-1][0] == key:
                runs[-1][1] += 1
            else:
                runs.append([key, 1])
        out.append("a " + " ".join("%sx%d" % (key, count) for key, count in runs))
    return "\n".join(out) + "\n"


def from_golden(text):
    columns = rows = 0
    cursor = (0, 0, 1)
    texts, attrs = [], []
    for line in text.splitlines():
        if line.startswith("size "):
            columns, rows = map(int, line.split()[1:3])
        elif line.startswith("cursor "):
            cursor = tuple(map(int, line.split()[1:4]))
        elif line.startswith("t|"):
            texts.append(line[2:-1])
        elif line.startswith("a "):
            row = []
            for run in line[2:].split():
                key, count = run.rsplit("x", 1)
                fg, bg = key.split("/")
                bold = bg.endswith("b")
                row += [(fg, bg.rstrip("b"), bold)] * int(count)
            attrs.append(row)
    cells = [[(ch,) + attr for ch, attr in zip(t, a)] for t, a in zip(texts, attrs)]
    return Screen(columns, rows, cursor, cells)


def seen(cell):
    """What a person sees of a cell: bold is the bright foreground of the PC's colours (the
    editor's bold on terminals of 8 colours, some emulators' record of SGR 90-97), and the
    foreground of a blank cell shows nothing."""
    text, fg, bg, bold = cell
    if text in (" ", ""):
        return (bg,)
    if bold and fg.isdigit() and int(fg) < 8:
        fg = str(int(fg) + 8)
    return (fg, bg)


def differences(expected, got, look_alikes=False, colours=True, cursor=True):
    """The differences as readable lines; an empty list when the screens are the same.
    look_alikes: a line-drawing character may be drawn as its ASCII look-alike.
    colours=False compares the characters alone."""
    lines = []
    if (expected.columns, expected.rows) != (got.columns, got.rows):
        return ["size: expected %dx%d, got %dx%d" % (expected.columns, expected.rows,
                                                     got.columns, got.rows)]
    shown = 0
    for row in range(expected.rows):
        marks = []
        notes = []
        for column in range(expected.columns):
            e, g = expected.cells[row][column], got.cells[row][column]
            same_text = e[0] == g[0] or (look_alikes and g[0] in LOOK_ALIKES.get(e[0], ""))
            same_colour = not colours or seen(e) == seen(g)
            if same_text and same_colour:
                marks.append(" ")
                continue
            marks.append("^" if not same_text else "~")
            if same_text and len(notes) < 3:
                notes.append("col %d: colours fg/bg/bold %s, expected %s" % (
                    column + 1, "/".join(map(str, g[1:])), "/".join(map(str, e[1:]))))
        if "^" in marks or "~" in marks:
            shown += 1
            if shown > MAX_ROWS_SHOWN:
                continue
            lines.append("row %2d expected |%s|" % (row + 1, "".join(c[0] or "" for c in expected.cells[row])))
            lines.append("       got      |%s|" % "".join(c[0] or "" for c in got.cells[row]))
            lines.append("                 %s" % "".join(marks).rstrip())
            lines += ["       " + note for note in notes]
    if shown > MAX_ROWS_SHOWN:
        lines.append("... and %d rows more" % (shown - MAX_ROWS_SHOWN))
    if cursor and expected.cursor != got.cursor:
        lines.append("cursor: expected column %d row %d visible %d, got column %d row %d visible %d"
                     % (expected.cursor[0] + 1, expected.cursor[1] + 1, expected.cursor[2],
                        got.cursor[0] + 1, got.cursor[1] + 1, got.cursor[2]))
    return lines


def paint_bytes(screen):
    """Plain bytes that draw the screen on a terminal: SGR and text, row by row, with cursor
    addressing only (no repeat, no tabulation), the cursor left where the screen has it."""
    out = ["\x1b[?7l\x1b[H\x1b[2J"]
    for row_number, row in enumerate(screen.cells):
        out.append("\x1b[%dH" % (row_number + 1))
        last = None
        for text, fg, bg, bold in row:
            key = (fg, bg, bold)
            if key != last:
                sgr = ["0"]
                if bold:
                    sgr.append("1")
                sgr += _sgr_colour(fg, 30) + _sgr_colour(bg, 40)
                out.append("\x1b[%sm" % ";".join(sgr))
                last = key
            out.append(text)
    out.append("\x1b[0m\x1b[%d;%dH" % (screen.cursor[1] + 1, screen.cursor[0] + 1))
    if not screen.cursor[2]:
        out.append("\x1b[?25l")
    return "".join(out).encode("utf-8")


def _sgr_colour(colour, base):
    if colour == "d":
        return []
    index = int(colour)
    if index < 8:
        return [str(base + index)]
    if index < 16:
        return [str(base + 60 + index - 8)]
    return ["%d;5;%d" % (base + 8, index)]
