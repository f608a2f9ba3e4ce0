"""The slow-link part of the benchmark: each program behind a relay of fixed rate and delay.

The program runs in a pseudo-terminal; the harness is the relay and, at its far end, the
terminal: a pyte screen that follows what arrives and answers cursor-position requests as xterm
does (frame glyphs one column wide). Each byte crosses the link in each direction at the line's
rate (10 bits a byte, as 8N1 on a serial line; no limit on the rows of a delay alone) and
arrives the link's delay after it has been sent; keys and answers cross it too, and so does a
change of the window's size (as over SSH).

Measured at the terminal's end, from the program's start or from the key:
- first usable field: the cursor in its place and the cells of its row's group shown as the
  whole frame shows them: the field the cursor is in and, left of it past the blanks, the words
  of its label (the renderer's own rule, read from the finished screen);
- every field: every cell that is not a line-drawing, shade or block glyph shown as in the
  finished screen (labels, fields, the hint and the blanks of the window);
- complete frame: every cell and the cursor;
- echo (a character typed into the first field), move (to the next field) and redraw (the
  editor: a change of size; the peers: their repaint key): until the last byte of the answer
  has arrived.

The floor of each figure is what the link itself costs: its delay once each way crossed and the
least bytes at its rate: for the frame's figures the modes and probes as the editor sends
them, the clear and the model minimum of the cells asked for (screen_model.py); one byte for
the echo, the model minimum for the move and the redraw, and the key's byte on the way in.
"""

import os
import re
import select
import signal
import struct
import subprocess
import tempfile
import time

import fcntl
import termios

import screen_model

LINKS = [
    ("2400 baud", 2400, 0.0),
    ("9600 baud", 9600, 0.0),
    ("56000 baud", 56000, 0.0),
    ("50 ms delay", None, 0.050),
    ("150 ms delay", None, 0.150),
    ("300 ms delay", None, 0.300),
]
# The goals, TERM=xterm-256color: (first field, every field, complete frame) in seconds.
GOALS = {"2400 baud": (0.8, 3.6, 15.5), "9600 baud": (0.2, 0.9, 3.9)}
PIECE_S = 0.01  # the bytes of this long on the line cross it together (at least 8 bytes)
QUIET_S = 0.3
STEP_TIMEOUT_S = 60.0
CTRL_L = b"\x0c"


def is_frame_glyph(glyph):
    return "\u2500" <= glyph <= "\u259f"  # box drawing, blocks and shades


class Link:
    """One program behind the relay, with the terminal at its far end."""

    def __init__(self, argv, cwd, env, baud, delay_s, rows=25, columns=80):
        self.rate = baud / 10.0 if baud else None
        self.delay = delay_s
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.master = master
        self.start = time.monotonic()
        self.process = subprocess.Popen(
            argv, stdin=slave, stdout=slave, stderr=slave, cwd=cwd, env=env,
            start_new_session=True, preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        self.screen, self.stream = screen_model.new_screen()
        self.screen.write_process_input = lambda text: self.send_in(text.encode())
        self.out_queue = []  # (time it arrives, bytes), program to terminal
        self.in_queue = []  # terminal to program: keys and answers
        self.out_free = 0.0  # when the line is free again, each way
        self.in_free = 0.0
        self.last_output = time.monotonic()
        self.last_input = 0.0  # when the last key or answer reached the program
        self.last_arrival = None
        self.watch = None  # called with the time after each arrival at the terminal
        self.signals = []  # (time, signal number): a change of size crossing the link
        self.closed = False
        self.application_cursor = False  # the cursor keys in application mode (dialog's Down)

    def _schedule(self, data, now, queue, free_name):
        free = getattr(self, free_name)
        size = max(8, int(self.rate * PIECE_S)) if self.rate else len(data)
        for at in range(0, len(data), size):
            piece = data[at:at + size]
            start = max(now, free)
            free = start + len(piece) / self.rate if self.rate else start
            queue.append((free + self.delay, piece))
        setattr(self, free_name, free)

    def send_in(self, data):
        """Bytes from the terminal's end: a key or an answer."""
        self._schedule(data, time.monotonic(), self.in_queue, "in_free")

    def signal_over_link(self, number):
        self.signals.append((time.monotonic() + self.delay, number))

    def pump(self, until):
        """Relays until the time until."""
        while True:
            now = time.monotonic()
            due = [t for t, _ in self.out_queue[:1] + self.in_queue[:1] + self.signals[:1]]
            wake = min(due + [until])
            if wake > now:
                readable = [] if self.closed else [self.master]
                ready, _, _ = select.select(readable, [], [], wake - now)
                now = time.monotonic()
                if ready:
                    try:
                        chunk = os.read(self.master, 65536)
                    except OSError:
                        chunk = b""
                    if not chunk:
                        self.closed = True
                    else:
                        self.last_output = now
                        for match in re.finditer(rb"\x1b\[\?1([hl])", chunk):
                            self.application_cursor = match.group(1) == b"h"
                        self._schedule(chunk, now, self.out_queue, "out_free")
            # Keys and answers first: the terminal's end is not to hold them up.
            while self.in_queue and self.in_queue[0][0] <= now:
                _, piece = self.in_queue.pop(0)
                if not self.closed:
                    os.write(self.master, piece)
                    self.last_input = now
            while self.out_queue and self.out_queue[0][0] <= now:
                arrived, piece = self.out_queue.pop(0)
                screen_model.feed(self.stream, piece)
                self.last_arrival = arrived
                if self.watch is not None:
                    self.watch(arrived)
                if self.in_queue and self.in_queue[0][0] <= time.monotonic():
                    break  # an answer that the screen asked for goes out now
            while self.signals and self.signals[0][0] <= now:
                _, number = self.signals.pop(0)
                os.kill(self.process.pid, number)
            if now >= until:
                return

    def state(self):
        try:
            with open("/proc/%d/stat" % self.process.pid) as stat:
                return stat.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            return "gone"

    def settle(self):
        """Relays until the program is quiet and asleep and everything has arrived."""
        deadline = time.monotonic() + STEP_TIMEOUT_S
        while time.monotonic() < deadline:
            self.pump(time.monotonic() + 0.05)
            quiet = time.monotonic() - max(self.last_output, self.last_input) >= QUIET_S
            if quiet and not self.out_queue and not self.in_queue and not self.signals and \
                    (self.closed or self.state() == "S"):
                return
        raise RuntimeError("the link did not settle in %.0f s" % STEP_TIMEOUT_S)

    def close(self):
        try:
            os.kill(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()
        os.close(self.master)


def current_group(rows, cursor):
    """The cells of the cursor's group on its row: the run of its look, then left of it past
    the blanks the words of the label with single blanks between them (the renderer's rule)."""
    x, y = cursor
    row = rows[y]

    def text(c):
        return not is_frame_glyph(row[c][0])

    def blank(c):
        return row[c][0] == " "

    if not text(x):
        return {(x, y)}
    stop = x + 1
    while stop < len(row) and text(stop) and row[stop][1] == row[x][1]:
        stop += 1
    start = x
    while start > 0 and text(start - 1) and row[start - 1][1] == row[x][1]:
        start -= 1
    c = start - 1
    while c >= 0 and text(c) and blank(c):
        c -= 1
    while c >= 0 and text(c) and not blank(c):
        while c >= 0 and text(c) and not blank(c):
            c -= 1
        start = c + 1
        if c >= 1 and text(c) and text(c - 1) and not blank(c - 1):
            c -= 1
        else:
            break
    return {(column, y) for column in range(start, stop)}


_Looks = {}


def fast_cells(screen):
    """screen_model.cells, with each look read once: it is asked after every piece."""
    rows = []
    for y in range(screen.lines):
        line = screen.buffer[y]
        row = []
        for x in range(screen.columns):
            char = line[x]
            look = _Looks.get(char.fg)
            if look is None:
                look = eval(char.fg) if char.fg.startswith("(") else screen_model.DEFAULT_LOOK
                _Looks[char.fg] = look
            row.append((char.data or " ", look))
        rows.append(row)
    return rows


class Targets:
    """What each figure waits for, read from the finished screen."""

    def __init__(self, rows, cursor):
        self.rows = rows
        self.cursor = cursor
        self.group = current_group(rows, cursor)
        self.text = {(x, y) for y, row in enumerate(rows) for x, cell in enumerate(row)
                     if not is_frame_glyph(cell[0])}

    def shown(self, now, positions):
        return all(screen_model.shows_same(now[y][x], self.rows[y][x]) for x, y in positions)

    def everything(self, now):
        return not screen_model.differences(now, self.rows)


def finished_screen(argv, env, log):
    """The program's first frame on a fast link: its screen and its cursor."""
    with tempfile.TemporaryDirectory(prefix="bench-link-") as directory:
        link = Link(argv, directory, env, None, 0.0)
        try:
            link.settle()
            return (screen_model.cells(link.screen),
                    (link.screen.cursor.x, link.screen.cursor.y))
        finally:
            link.close()


def measure(profile, env, setting, targets, log):
    """The figures of one program on one link."""
    name, baud, delay = setting
    figures = {}
    with tempfile.TemporaryDirectory(prefix="bench-link-") as directory:
        link = Link(profile.argv, directory, env, baud, delay)
        marks = {}

        def watch(arrived):
            screen = link.screen
            at_cursor = (screen.cursor.x, screen.cursor.y) == targets.cursor
            now = fast_cells(screen)
            if "first" not in marks and at_cursor and targets.shown(now, targets.group):
                marks["first"] = arrived
            if "fields" not in marks and targets.shown(now, targets.text):
                marks["fields"] = arrived
            if "fields" in marks and at_cursor and targets.everything(now):
                marks["complete"] = arrived
                link.watch = None

        link.watch = watch
        try:
            link.settle()
            link.watch = None
            for key in ("first", "fields", "complete"):
                figures[key] = marks[key] - link.start if key in marks else None
            steps = [("echo", lambda: link.send_in(b"a")),
                     ("move", lambda: link.send_in(profile.next_field(link)))]
            if profile.has_prompts:
                steps.append(("redraw", lambda: link.signal_over_link(signal.SIGWINCH)))
            elif profile.repaint is not None:
                steps.append(("redraw", lambda: link.send_in(CTRL_L)))
            for step, act in steps:
                link.last_arrival = None
                sent = time.monotonic()
                act()
                link.settle()
                figures[step] = link.last_arrival - sent if link.last_arrival else None
        finally:
            link.close()
    log("%s over %s: %s" % (profile.name, name,
                            ", ".join("%s %s" % (k, "-" if v is None else "%.3f s" % v)
                                      for k, v in figures.items())))
    return figures


def byte_floors(frame, term):
    """The least bytes of each figure of the frame: the modes and probes as the editor sends
    them, the clear and the model minimum of the cells the figure waits for."""
    caps = dict(screen_model.capabilities(term), rep=False)
    screen, stream = screen_model.new_screen()
    screen_model.feed(stream, frame)
    after = screen_model.cells(screen)
    cursor = (screen.cursor.x, screen.cursor.y)
    blank = screen_model.cells(screen_model.new_screen()[0])
    fixed = sum(len(m.group(0)) for m in screen_model.CONTROL.finditer(frame)) + \
        len(screen_model.CLEAR)
    targets = Targets(after, cursor)
    floors = {}
    for key, positions, final in (("first", targets.group, cursor),
                                  ("fields", targets.text, None),
                                  ("complete", None, cursor)):
        wanted = [row[:] for row in blank]
        for y, row in enumerate(after):
            for x, cell in enumerate(row):
                if positions is None or (x, y) in positions:
                    wanted[y][x] = cell
        found = screen_model.model_stream(blank, wanted, (0, 0), screen_model.DEFAULT_LOOK,
                                          final, caps)
        floors[key] = fixed + len(found)
    return floors


def floor_seconds(floors, key, setting, bytes_in=0):
    """The link's cost of a figure: its delay each way crossed, its bytes at its rate."""
    _, baud, delay = setting
    crossings = 2 if bytes_in or key in ("echo", "move", "redraw") else 1
    seconds = delay * crossings
    if baud:
        seconds += (floors.get(key, 0) + bytes_in) * 10.0 / baud
    return seconds


def run(profiles, environment, term, log, links=LINKS):
    """Every program over every link; returns {link: {program: figures}} and the byte floors
    of the editor's figures."""
    results = {}
    editor = profiles[0]
    env = environment(tempfile.gettempdir(), term)
    screens = {}
    for profile in profiles:
        rows, cursor = finished_screen(profile.argv, env, log)
        screens[profile.name] = Targets(rows, cursor)
    # The editor's frame, move and redraw on a fast link, for the floors.
    with tempfile.TemporaryDirectory(prefix="bench-link-") as directory:
        link = Link(editor.argv, directory, env, None, 0.0)
        captured = [bytearray()]
        original = link._schedule

        def keep(data, now, queue, free_name):
            if queue is link.out_queue:
                captured[-1].extend(data)
            original(data, now, queue, free_name)

        link._schedule = keep
        try:
            link.settle()
            for act in (lambda: link.send_in(editor.next_field(link)),
                        lambda: link.signal_over_link(signal.SIGWINCH)):
                captured.append(bytearray())
                act()
                link.settle()
        finally:
            link.close()
    frame, move, redraw = (bytes(b) for b in captured)
    floors = byte_floors(frame, term)
    model = screen_model.model_figures(frame, [move, redraw], term, redraws={1})
    floors.update({"echo": 1, "move": model[1][1], "redraw": model[2][1]})
    for setting in links:
        results[setting[0]] = {}
        for profile in profiles:
            results[setting[0]][profile.name] = measure(profile, env, setting,
                                                     screens[profile.name], log)
    return results, floors


def report(results, floors, peers, links=LINKS):
    header = ["| link | figure, s | dorvcfg | " + " | ".join(peers) + " | floor | goal | |",
              "|---|---|---:|" + "---:|" * len(peers) + "---:|---|---|"]
    rows = []
    names = [("first", "first usable field"), ("fields", "every field"),
             ("complete", "complete frame"), ("echo", "echo"), ("move", "move"),
             ("redraw", "redraw")]
    for setting in links:
        link = setting[0]
        for index, (key, what) in enumerate(names):
            mine = results[link]["dorvcfg"].get(key)
            others = [results[link][peer].get(key) if peer in results[link] else None
                      for peer in peers]
            bytes_in = 1 if key in ("echo", "move") else 0
            floor = floor_seconds(floors, key, setting, bytes_in)
            goal, ok = "", ""
            if link in GOALS and index < 3:
                goal = "<= %g" % GOALS[link][index]
                ok = "met" if mine is not None and mine <= GOALS[link][index] else "**missed**"
            cells = [link, what] + ["-" if v is None else "%.3f" % v for v in [mine] + others] + \
                ["%.3f" % floor, goal, ok]
            rows.append("| " + " | ".join(cells) + " |")
    return "\n".join(header + rows)
