"""The screens that byte streams paint, and the shortest stream found that paints them.

Replay: a byte stream is fed to Debian's python3-pyte (with REP, which pyte lacks, and the SGR
state kept exactly as the codes were sent), which gives each cell's glyph and look.

Model minimum: from the screen before a step and the screen after it, a search over the
changed cells in row order (dynamic programming over the cursor position and the current
colours) for the fewest bytes that turn one into the other with the forms the renderer may use
on the terminal's terminfo entry: glyph bytes, the shortest colour change, the shortest cursor
move (CUP, HPA, VPA, CR, LF, BS, CUF, CUB, CUD, CUU, and unchanged cells written again), the
erasures ECH and EL (where bce, or the terminal's own background, lets a blank keep its look)
and the repeat REP (ASCII only: tmux repeats nothing after a UTF-8 character) once the terminal
has answered the renderer's probe that it does it: never in the first frame, which goes out
before any answer can come. HT is not a form the renderer uses (the tab stops are the
user's). A blank shows only its background (and blink, reverse, underline). The stream it finds is replayed too, so each figure is
checked: it must give the same screen.
"""

import copy
import os
import re
import subprocess

import pyte

COLUMNS = 80
ROWS = 25
DEFAULT_LOOK = (39, 49, False, False, False, False)  # fg, bg, bold, underline, blink, reverse


# --- replay ---

class LookScreen(pyte.Screen):
    """A pyte screen that keeps the SGR codes as sent, and knows REP."""

    def __init__(self, columns=COLUMNS, rows=ROWS):
        self.look = DEFAULT_LOOK
        self.last_char = None
        super().__init__(columns, rows)

    @property
    def default_char(self):
        return pyte.screens.Char(data=" ", fg=repr(DEFAULT_LOOK), bg="default")

    def reset_look(self):
        self.cursor.attrs = self.cursor.attrs._replace(fg=repr(self.look))

    def reset(self):
        super().reset()
        self.look = DEFAULT_LOOK
        self.reset_look()

    def draw(self, data):
        super().draw(data)
        if data:
            self.last_char = data[-1]

    def repeat_last(self, count=1, **kwargs):
        if self.last_char is not None:
            self.draw(self.last_char * max(count, 1))

    def select_graphic_rendition(self, *codes, **kwargs):
        fg, bg, bold, underline, blink, reverse = self.look
        codes = list(codes) or [0]
        while codes:
            code = codes.pop(0)
            if code == 0:
                fg, bg, bold, underline, blink, reverse = DEFAULT_LOOK
            elif code == 1:
                bold = True
            elif code == 22:
                bold = False
            elif code == 4:
                underline = True
            elif code == 24:
                underline = False
            elif code == 5:
                blink = True
            elif code == 25:
                blink = False
            elif code == 7:
                reverse = True
            elif code == 27:
                reverse = False
            elif 30 <= code <= 37 or 90 <= code <= 97 or code == 39:
                fg = code
            elif 40 <= code <= 47 or 100 <= code <= 107 or code == 49:
                bg = code
            elif code in (38, 48) and len(codes) >= 2 and codes[0] == 5:
                value = 1000 + codes[1]
                codes = codes[2:]
                if code == 38:
                    fg = value
                else:
                    bg = value
        self.look = (fg, bg, bold, underline, blink, reverse)
        self.reset_look()


class LookStream(pyte.ByteStream):
    csi = dict(pyte.ByteStream.csi)
    csi["b"] = "repeat_last"


# Cursor shapes (DECSCUSR, "CSI n SP q") mean nothing to the screen's cells; pyte would read
# the space as text.
CURSOR_SHAPE = re.compile(rb"\x1b\[[0-9]* q")


def new_screen():
    screen = LookScreen()
    stream = LookStream(screen)
    return screen, stream


def feed(stream, data):
    stream.feed(CURSOR_SHAPE.sub(b"", data))


def cells(screen):
    """The screen as rows of (glyph, look)."""
    rows = []
    for y in range(screen.lines):
        line = screen.buffer[y]
        row = []
        for x in range(screen.columns):
            char = line[x]
            look = eval(char.fg) if char.fg.startswith("(") else DEFAULT_LOOK
            row.append((char.data or " ", look))
        rows.append(row)
    return rows


def is_blank_look(look):
    return not look[3] and not look[5]  # neither underline nor reverse


def shows_same(a, b):
    if a == b:
        return True
    if a[0] != b[0]:
        return False
    if a[0] == " " and is_blank_look(a[1]) and is_blank_look(b[1]):
        return a[1][1] == b[1][1] and a[1][4] == b[1][4]  # background and blink
    return a[1] == b[1]


def differences(before, after, exact=None):
    """The cells that show differently; the cell exact (the cursor's) must be the same look."""
    return [(y, x) for y in range(len(after)) for x in range(len(after[y]))
            if not shows_same(before[y][x], after[y][x]) or
            ((x, y) == exact and before[y][x] != after[y][x])]


# --- the terminal's capabilities ---

def terminfo(term):
    """The terminal's terminfo entry as infocmp prints it: {name: bytes, number or True}."""
    listing = subprocess.run(["infocmp", "-1", "-x", term], capture_output=True,
                             check=True).stdout.decode("latin-1")
    entry = {}
    for line in listing.splitlines()[1:]:
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        line = line[:-1] if line.endswith(",") else line
        if "=" in line:
            name, value = line.split("=", 1)
            entry[name] = unescape(value)
        elif "#" in line:
            name, value = line.split("#", 1)
            entry[name] = int(value, 0)
        else:
            entry[line] = True
    return entry


def unescape(value):
    out = bytearray()
    i = 0
    simple = {"E": 27, "e": 27, "n": 10, "l": 10, "r": 13, "t": 9, "b": 8, "f": 12, "s": 32,
              "\\": 92, ",": 44, ":": 58, "^": 94}
    while i < len(value):
        c = value[i]
        if c == "\\" and i + 1 < len(value):
            d = value[i + 1]
            if d in simple:
                out.append(simple[d])
                i += 2
            elif d.isdigit():
                out.append(int(value[i + 1:i + 4], 8) or 0x80)  # \0 stands for NUL
                i += 4
            else:
                out.append(ord(d))
                i += 2
        elif c == "^" and i + 1 < len(value):
            out.append(0x7F if value[i + 1] == "?" else ord(value[i + 1]) & 0x1F)
            i += 2
        else:
            out.append(ord(c))
            i += 1
    return bytes(out)


def capabilities(term):
    """What the model may use, from the terminal's terminfo entry (padding aside)."""
    entry = terminfo(term)

    def string(name):
        value = entry.get(name)
        if not isinstance(value, bytes):
            return None
        return re.sub(rb"\$<[0-9.*/]*>", b"", value)

    return {
        "rep": string("rep") == b"%p1%c\x1b[%p2%{1}%-%db",
        "ech": string("ech") == b"\x1b[%p1%dX",
        "el": string("el") == b"\x1b[K",
        "hpa": string("hpa") == b"\x1b[%i%p1%dG",
        "vpa": string("vpa") == b"\x1b[%i%p1%dd",
        "bce": entry.get("bce") is True,
        "lf": string("cud1") == b"\n",
        "bs": string("cub1") == b"\x08",
        # The tab stops are the user's ("tabs -4"): HT is no form a program may count on.
        "ht": False,
        "cuu1": string("cuu1") or b"\x1b[A",
        "colors": entry.get("colors", -1) if isinstance(entry.get("colors"), int) else -1,
    }


# --- the search ---

def number(n):
    return str(n).encode()


def cup(x, y):
    if x == 0 and y == 0:
        return b"\x1b[H"
    if x == 0:
        return b"\x1b[" + number(y + 1) + b"H"
    return b"\x1b[" + number(y + 1) + b";" + number(x + 1) + b"H"


def counted(n, final):
    return b"\x1b[" + (b"" if n == 1 else number(n)) + final


def sgr(have, want, caps):
    """The shortest SGR sequence from look have (None: unknown) to look want."""
    if have == want:
        return b""
    fg, bg, bold, underline, blink, reverse = want

    def colour(code, background):
        if code >= 1000:
            return [b"48" if background else b"38", b"5", number(code - 1000)]
        return [number(code)]

    def params(base, from_look):
        out = []
        for on, was, code, off in ((bold, from_look[2], 1, 22), (underline, from_look[3], 4, 24),
                                   (blink, from_look[4], 5, 25), (reverse, from_look[5], 7, 27)):
            if on and not was:
                out.append(number(code))
            elif was and not on:
                out.append(number(off))
        if fg != from_look[0]:
            out += colour(fg, False)
        if bg != from_look[1]:
            out += colour(bg, True)
        return base + out

    options = []
    reset = params([b"0"], DEFAULT_LOOK) if want != DEFAULT_LOOK else []
    options.append(b"\x1b[" + b";".join(reset) + b"m")
    if have is not None:
        turns_off = any(was and not on for on, was in zip(want[2:], have[2:]))
        to_default = (fg == 39 and have[0] != 39) or (bg == 49 and have[1] != 49)
        if caps["colors"] > 0 or not (turns_off or to_default):
            options.append(b"\x1b[" + b";".join(params([], have)) + b"m")
    return min(options, key=len)


def tabs(cx, x, caps):
    """The ways forward from column cx to column x by HT (stops every 8 columns, left of the
    last column), then CUF or BS."""
    if not caps["ht"] or x <= cx:
        return []
    options = []
    stop = (cx // 8 + 1) * 8
    count = 0
    while stop <= x and stop < COLUMNS:
        count += 1
        stop += 8
    if count:
        reached = stop - 8
        options.append(b"\t" * count + (counted(x - reached, b"C") if x > reached else b""))
    if stop < COLUMNS and caps["bs"]:
        options.append(b"\t" * (count + 1) + b"\x08" * (stop - x))
    return options


def move(cursor, target, look, after, caps):
    """The shortest way from cursor ((x, y), x may be None; or None) to target."""
    x, y = target
    best = cup(x, y)
    if cursor is None:
        return best
    cx, cy = cursor
    vertical = b""
    if cy != y:
        options = [counted(abs(y - cy), b"B" if y > cy else b"A")]
        if caps["lf"] and y == cy + 1:
            options.append(b"\n")
        if y == cy - 1:
            options.append(caps["cuu1"])
        if caps["vpa"]:
            options.append(b"\x1b[" + (number(y + 1) if y else b"") + b"d")
        vertical = min(options, key=len)
    horizontal_options = [b"\r" + (counted(x, b"C") if x else b"")]
    horizontal_options += [b"\r" + option for option in tabs(0, x, caps)]
    if caps["hpa"]:
        horizontal_options.append(b"\x1b[" + number(x + 1) + b"G")
    if cx is not None:
        if cx == x:
            horizontal_options.append(b"")
        elif x > cx:
            horizontal_options.append(counted(x - cx, b"C"))
            horizontal_options += tabs(cx, x, caps)
            gap = []
            for gx in range(cx, x):
                glyph, cell_look = after[y][gx]
                if len(glyph.encode()) != 1 or not shows_same((glyph, look), (glyph, cell_look)):
                    gap = None
                    break
                gap.append(glyph.encode())
            if gap is not None:
                horizontal_options.append(b"".join(gap))
        else:
            horizontal_options.append(counted(cx - x, b"D"))
            if caps["bs"]:
                horizontal_options.append(b"\x08" * (cx - x))
    relative = vertical + min(horizontal_options, key=len)
    return relative if len(relative) < len(best) else best


def class_of(cell):
    glyph, look = cell
    if glyph == " " and is_blank_look(look):
        return ("blank", look[1], look[4])
    return cell


def model_stream(before, after, cursor, look, final_cursor, caps, exact_cursor=True):
    """The shortest stream found from screen before (cursor, look) to screen after, ending
    with the cursor at final_cursor (None: anywhere); the cell under it keeps its exact look
    unless exact_cursor is false."""
    exact = final_cursor if exact_cursor else None
    changed = differences(before, after, exact)
    exact_x, exact_y = exact if exact is not None else (None, None)
    index_of = {position: k for k, position in enumerate(changed)}

    next_cache = {}

    def next_after(y, x):
        key = (y, x)
        if key not in next_cache:
            # Binary search over the sorted changed cells.
            lo, hi = 0, len(changed)
            while lo < hi:
                mid = (lo + hi) // 2
                if changed[mid] <= (y, x):
                    lo = mid + 1
                else:
                    hi = mid
            next_cache[key] = lo
        return next_cache[key]

    # dp[k]: {(cursor, look): (cost, previous key, k before, bytes)}
    dp = [dict() for _ in range(len(changed) + 1)]
    dp[0][(cursor, look)] = (0, None, None, b"")
    for k in range(len(changed)):
        if not dp[k]:
            continue
        y, x = changed[k]
        row = after[y]
        first_class = class_of(row[x])
        end = x
        while end + 1 < COLUMNS and class_of(row[end + 1]) == first_class:
            end += 1
        ends = [jx for jx in range(x, end + 1) if (y, jx) in index_of]
        glyph, cell_look = row[x]
        glyph_bytes = glyph.encode()
        blank = first_class[0] == "blank"
        for (state_cursor, state_look), (cost, _, _, _) in list(dp[k].items()):
            go = move(state_cursor, (x, y), state_look, after, caps)
            looks = [cell_look]
            if blank and state_look is not None:
                looks.append((state_look[0], cell_look[1], state_look[2], False, cell_look[4],
                              False))
                looks.append(DEFAULT_LOOK if cell_look[1] == 49 and not cell_look[4]
                             else cell_look)
            for run_look in set(looks):
                colour = sgr(state_look, run_look, caps)
                erasable = blank and (caps["bce"] or run_look[1] == 49) and not run_look[4]
                for jx in ends:
                    n = jx - x + 1
                    covers_exact = exact_y == y and exact_x is not None and x <= exact_x
                    if covers_exact and (exact_x <= jx or (end == COLUMNS - 1 and
                                                            jx == ends[-1])):
                        if run_look != row[exact_x][1]:
                            continue
                    after_x = jx + 1 if jx + 1 < COLUMNS else None
                    forms = [(glyph_bytes * n, after_x, jx)]
                    if caps["rep"] and n >= 2 and len(glyph_bytes) == 1 and glyph_bytes < b"\x80":
                        forms.append((glyph_bytes + counted(n - 1, b"b")
                                      if n > 2 else glyph_bytes * 2, after_x, jx))
                    if erasable and caps["ech"]:
                        forms.append((counted(n, b"X"), x, jx))
                    if erasable and caps["el"] and end == COLUMNS - 1 and jx == ends[-1]:
                        forms.append((b"\x1b[K", x, COLUMNS - 1))
                    for text, new_x, covered in forms:
                        nk = next_after(y, covered)
                        total = cost + len(go) + len(colour) + len(text)
                        key = ((new_x, y), run_look)
                        current = dp[nk].get(key)
                        if current is None or total < current[0]:
                            dp[nk][key] = (total, (state_cursor, state_look), k,
                                           go + colour + text)
    # The end: the cursor to its place.
    best = None
    for (state_cursor, state_look), entry in dp[len(changed)].items():
        tail = b"" if final_cursor is None else move(state_cursor, final_cursor, state_look,
                                                     after, caps)
        if best is None or entry[0] + len(tail) < best[0]:
            best = (entry[0] + len(tail), (state_cursor, state_look), tail)
    total, key, tail = best
    pieces = [tail]
    k = len(changed)
    while True:
        entry = dp[k][key]
        if entry[1] is None:
            break
        pieces.append(entry[3])
        key, k = entry[1], entry[2]
    return b"".join(reversed(pieces))


# --- the screen as the PC saw it ---

def pc_attribute(look):
    """The PC attribute that the editor sends as look: bright colours as 90-97 or as bold,
    the blink bit as 100-107 or as blink; without colours reverse, underline and bold."""
    fg, bg, bold, underline, blink, reverse = look
    if look == DEFAULT_LOOK:
        return 0x07
    if fg == 39 and bg == 49:  # monochrome
        attribute = 0x70 if reverse else (0x01 if underline else 0x07)
        return attribute | (0x08 if bold else 0) | (0x80 if blink else 0)
    foreground = fg - 90 + 8 if fg >= 90 else (fg - 30 if fg != 39 else 7)
    background = bg - 100 if bg >= 100 else (bg - 40 if bg != 49 else 0)
    if bold:
        foreground |= 8
    if blink:
        background |= 8

    def pc(colour):  # ANSI red 1, green 2, blue 4 back to the PC's blue 1, green 2, red 4
        return ((colour & 1) << 2) | (colour & 2) | ((colour & 4) >> 2)

    return (pc(foreground & 7) | (foreground & 8) | (pc(background & 7) << 4) |
            (0x80 if background & 8 else 0))


def write_screen_file(screen, path):
    """The screen's glyphs and PC attributes, for the benchmark's ncurses peer."""
    rows = cells(screen)
    with open(path, "w", encoding="utf-8") as out:
        for row in rows:
            out.write("".join(glyph for glyph, _ in row) + "\n")
        for row in rows:
            out.write("".join("%02X" % pc_attribute(look) for _, look in row) + "\n")


# --- the figures of one run ---

# What a program sends besides the cells: modes (autowrap, mouse reporting, cursor shown or
# hidden), cursor shapes and the bell. The model sends the same.
# The renderer's probes (a frame glyph, or "x" and REP, then a cursor-position request) are
# counted with them: the model sends the same.
CONTROL = re.compile(rb"\x1b\[\?[0-9;]*[hl]|\x1b\[[0-9]* q|\x07|"
                     rb"\x1b\[[0-9]*H(?:\xe2\x94\x80\xe2\x96\x92|x\x1b\[b)\x1b\[6n")
CLEAR = b"\x1b[m\x1b[H\x1b[2J"


def model_figures(frame, steps, term, exact_cursor=True, redraws=()):
    """For the editor's first frame and each later step: (sent, model minimum, checked),
    where checked says that the model's stream, replayed, gives the same screen. Without
    exact_cursor the cell under the cursor, when blank, need not have its foreground. The
    steps whose index is in redraws start from a screen the program may not know (a change of
    size): their minimum, as the first frame's, clears the screen and paints every cell."""
    caps = capabilities(term)
    # REP waits for the probe's answer, which comes after the first frame.
    caps_after = caps
    caps = dict(caps, rep=False)
    screen, stream = new_screen()
    results = []
    blank = cells(new_screen()[0])
    feed(stream, frame)
    after = cells(screen)
    final = (screen.cursor.x, screen.cursor.y)
    found = model_stream(blank, after, (0, 0), DEFAULT_LOOK, final, caps, exact_cursor)
    check, check_stream = new_screen()
    feed(check_stream, CLEAR + found)
    same = not differences(cells(check), after, final if exact_cursor else None) and \
        (check.cursor.x, check.cursor.y) == final
    fixed = sum(len(m.group(0)) for m in CONTROL.finditer(frame))
    results.append((len(frame), fixed + len(CLEAR) + len(found), same))
    for index, sent in enumerate(steps):
        redraw = index in redraws
        before = blank if redraw else cells(screen)
        cursor = (0, 0) if redraw else (screen.cursor.x, screen.cursor.y)
        look = DEFAULT_LOOK if redraw else screen.look
        base = copy.deepcopy(screen)
        feed(stream, sent)
        after = cells(screen)
        final = (screen.cursor.x, screen.cursor.y)
        found = model_stream(before, after, cursor, look, final, caps_after, exact_cursor)
        if redraw:
            found = CLEAR + found
        feed(LookStream(base), found)
        same = not differences(cells(base), after, final if exact_cursor else None) and \
            (base.cursor.x, base.cursor.y) == final
        fixed = sum(len(m.group(0)) for m in CONTROL.finditer(sent))
        results.append((len(sent), fixed + len(found), same))
    return results
