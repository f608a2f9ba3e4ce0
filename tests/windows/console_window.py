#!/usr/bin/env python3
"""The Windows program in wine's own console window, under a private X server, beside the
Linux program in a terminal, both given the same keys and mouse.

wineconsole shows the console as a window of its own; xdotool types at it and moves and clicks
the mouse in it as a person would. console_dump.exe (cross-built with the tests) attaches to
that console and reads it back: every cell's character and attribute, the cursor's place, size
and visibility, the window's and the screen buffer's sizes. The Linux program runs in a
pseudo-terminal shown by pyte (tests/terminals), its colours read back as the PC's attributes.
After each step both screens must become the same, cell by cell, with the cursor; at the end
the exit codes and the files saved must be the same as well. The console's own rules are
checked beside them: the cursor is small in insert mode and a block in overwrite mode, and the
console is given back with the cursor it had.

The X server has a window manager, as a person's desktop has: newer wine releases take a size
given to the window from outside (the frame dragged, xdotool's windowsize) only while a window
manager manages it; without one the window's pixels change and the console keeps its size.

wine's settings for the console are the user's (HKCU\\Console): the test's own prefix sets
them as the program needs them, QuickEdit off (else a click selects text and never reaches
the program) and MenuMask to Ctrl (else the right button opens the console's menu).

  console_window.py --program dorvcfg.exe --dump console_dump.exe --linux dorvcfg
                    --work DIR [session ...]

Exit status 0 when every session passed, 77 when a tool it needs is missing.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "terminals"))

import emulators  # noqa: E402
import session  # noqa: E402
from real_terminal import Display  # noqa: E402

STEP_TIMEOUT_S = 10.0
WINE = "/usr/lib/wine/wine64"
SERVER = "/usr/lib/wine/wineserver64"
WINDOW_MANAGER = "evilwm"
# Its title font named: the one it asks for by default ("variable") is in no font package the
# tests install, and newer releases of it then do not start; "fixed" is in xfonts-base.
WINDOW_MANAGER_ARGS = ["-fn", "fixed"]
MK_CONTROL = 8
# The PC's colour numbers by the terminal's (ANSI's order has red and blue swapped).
PC_COLOUR = [0, 4, 2, 6, 1, 5, 3, 7]
# The batch file that runs the editor in the console window and keeps the window, with the
# screen the editor left, until a key: the exit code goes to a file.
RUN_BATCH = "@echo off\r\ndorvcfg.exe\r\necho %ERRORLEVEL%> rc.txt\r\npause >nul\r\n"


def pc_attribute(fg, bg, bold):
    """The PC attribute of a terminal cell's colours; the terminal's own colours are the PC's
    light grey on black, as the editor draws that."""
    def number(colour, default):
        if colour == "d":
            return default
        index = int(colour)
        return PC_COLOUR[index % 8] + (8 if index >= 8 else 0)

    foreground = number(fg, 7)
    if bold and foreground < 8:
        foreground += 8
    return number(bg, 0) * 16 + foreground


class Console:
    """What console_dump.exe read of the console window."""

    def __init__(self, text):
        self.cells = []
        for line in text.splitlines():
            word, _, rest = line.partition(" ")
            if line.startswith("t|"):
                self.cells.append([[ch, 0] for ch in line[2:-1]])
            elif word == "a":
                row = self.cells[-1]
                for column in range(len(row)):
                    row[column][1] = int(rest[2 * column:2 * column + 2], 16)
            elif word == "buffer":
                self.buffer = tuple(map(int, rest.split()))
            elif word == "window":
                values = list(map(int, rest.split()))
                self.origin = tuple(values[:2])
                self.size = tuple(values[2:])
            elif word == "cursor":
                self.cursor = tuple(map(int, rest.split()))  # column, row, size, visible
            elif word == "mode":
                self.mode = int(rest)


def differences(linux, console, window_word):
    """What differs between the terminal's screen and the console window's."""
    found = []
    columns, rows = console.size
    if (linux.columns, linux.rows) != (columns, rows):
        return ["size: terminal %dx%d, window %dx%d" % (linux.columns, linux.rows, columns, rows)]
    for row in range(rows):
        want = "".join(cell[0] or " " for cell in linux.cells[row])
        if "The terminal is too small" in want:
            # The notice names the console's window, centred as the terminal's line is.
            line = want.strip().replace("terminal", window_word)
            want = line.center(len(line) + (columns - len(line)) // 2 * 2).ljust(columns)
        got = "".join(cell[0] for cell in console.cells[row])
        if want != got:
            found.append("row %d: terminal \"%s\"\n        window   \"%s\"" % (row + 1, want, got))
            continue
        for column in range(columns):
            text, fg, bg, bold = linux.cells[row][column]
            attribute = pc_attribute(fg, bg, bold)
            shown = console.cells[row][column][1]
            # A blank shows its background only: a terminal's renderer may leave the
            # foreground of a blank as it was.
            mask = 0xF0 if text in (" ", "") else 0xFF
            if attribute & mask != shown & mask:
                found.append("row %d, column %d: attribute %02x in the terminal, %02x in the "
                             "window" % (row + 1, column + 1, attribute,
                                         shown))
                break
    x, y, visible = linux.cursor
    cx, cy, _, cvisible = console.cursor
    if visible and (x, y) != (cx, cy):
        found.append("cursor: terminal (%d,%d), window (%d,%d)" % (x + 1, y + 1, cx + 1, cy + 1))
    if bool(visible) != bool(cvisible):
        found.append("cursor shown: terminal %d, window %d" % (visible, cvisible))
    return found


class Wine:
    """The test's own wine prefix, its server and its console settings."""

    def __init__(self, work, display):
        self.prefix = os.path.join(work, "prefix")
        self.env = dict(display.env, WINEPREFIX=self.prefix, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        if not os.path.exists(os.path.join(self.prefix, "system.reg")):
            self.run(WINE, "wineboot", "--init")
            self.run(SERVER, "-w")
        self.run(SERVER, "-p")
        self.run(WINE, "wineboot")

    def run(self, *argv):
        # Nothing of ours is handed on: what wine starts beside a program (its server, its
        # services) would hold it open long after the program.
        return subprocess.run(list(argv), env=self.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def console_settings(self, columns, rows, buffer_rows):
        values = {"QuickEdit": 0, "MenuMask": MK_CONTROL, "ScreenColors": 0x07,
                  "CursorSize": 25, "WindowSize": rows << 16 | columns,
                  "ScreenBufferSize": buffer_rows << 16 | columns}
        for name, value in values.items():
            self.run(WINE, "reg", "add", "HKCU\\Console", "/v", name, "/t", "REG_DWORD",
                     "/d", str(value), "/f")

    def unix_to_windows(self, path):
        return "Z:" + path.replace("/", "\\")

    def close(self):
        self.run(SERVER, "-k")
        self.run(SERVER, "-w")


class Session:
    """One run of both programs: the console window's and the terminal's."""

    def __init__(self, args, display, wine, name):
        self.args = args
        self.display = display
        self.wine = wine
        self.name = name
        self.failures = []
        base = os.path.join(args.work, name)
        shutil.rmtree(base, ignore_errors=True)
        self.win_dir = os.path.join(base, "windows")
        self.linux_dir = os.path.join(base, "linux")
        os.makedirs(self.win_dir)
        os.makedirs(self.linux_dir)
        shutil.copy(args.program, os.path.join(self.win_dir, "dorvcfg.exe"))
        with open(os.path.join(self.win_dir, "run.bat"), "w", newline="") as batch:
            batch.write(RUN_BATCH)
        self.dump_file = os.path.join(base, "dump.txt")
        self.window = None
        self.cell = None  # (left, top, width, height) of the cells in the X window's pixels
        self.linux = None
        self.console = None

    # --- the console window ---

    def start(self, columns=80, rows=25, buffer_rows=25):
        self.wine.console_settings(columns, rows, buffer_rows)
        self.calibrate()
        # The pointer away from where the window comes up: its first motion in the window is
        # where it enters, as in the terminal.
        self.display.run("xdotool", "mousemove", "1000", "700")
        self.process = subprocess.Popen(
            [WINE, "wineconsole", "cmd", "/c", "run.bat"], cwd=self.win_dir, env=self.wine.env,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = self.find_window("cmd.exe")
        self.linux = session.PtyHost(self.args.linux, emulators.Pyte(columns, rows),
                                     "xterm-256color", self.linux_dir, 0)

    def find_window(self, title):
        end = time.monotonic() + STEP_TIMEOUT_S
        while time.monotonic() < end:
            found = self.display.run("xdotool", "search", "--onlyvisible", "--name", title)
            ids = found.stdout.split()
            if ids:
                self.display.run("xdotool", "windowfocus", "--sync", ids[-1])
                return ids[-1]
            time.sleep(0.1)
        raise RuntimeError("no console window \"%s\" came up" % title)

    def calibrate(self):
        """Where the console window's cells lie on the X screen: console_dump --mouse in a
        console window of its own says which cell each pointer position is in."""
        if self.cell is not None:
            return
        log = os.path.join(self.args.work, "mouse.txt")
        if os.path.exists(log):
            os.remove(log)
        process = subprocess.Popen(
            [WINE, "wineconsole", self.args.dump, "--mouse", self.wine.unix_to_windows(log)],
            env=self.wine.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        window = self.find_window("console_dump")

        def cells_at(points):
            moves = []
            for x, y in points:
                moves += ["mousemove", "--window", window, str(x), str(y), "sleep", "0.02"]
            self.display.run("xdotool", *moves)
            time.sleep(0.3)
            with open(log) as lines:
                return [tuple(map(int, line.split())) for line in lines][-len(points):]

        def first_change(axis):
            # Along one axis, pixel by pixel, from the window's corner: the pixels at which
            # the cell changes tell where the cells start and how large they are.
            points = [(p, 40) if axis == 0 else (40, p) for p in range(0, 60)]
            seen = cells_at([(0, 0)] + points)[1:]
            edges = [p for p in range(1, len(seen)) if seen[p][axis] != seen[p - 1][axis]]
            size = edges[1] - edges[0]
            return edges[0] - size * seen[edges[0]][axis], size

        left, width = first_change(0)
        top, height = first_change(1)
        self.display.run("xdotool", "key", "Escape")
        process.wait(timeout=STEP_TIMEOUT_S)
        self.cell = (left, top, width, height)

    def dump(self):
        result = self.wine.run(WINE, self.args.dump, "cmd.exe",
                               self.wine.unix_to_windows(self.dump_file))
        if result.returncode != 0:
            return None
        with open(self.dump_file, encoding="utf-8") as text:
            return Console(text.read())

    # --- both programs ---

    def step(self, what, xdotool=(), linux=b"", check=None):
        """The keys or mouse of a step to both programs, then both screens compared."""
        for action in xdotool:
            self.display.run("xdotool", *action)
        if linux:
            self.linux.send(linux)
        self.compare(what, check)

    def compare(self, what, check=None):
        end = time.monotonic() + STEP_TIMEOUT_S
        found = ["nothing read"]
        while time.monotonic() < end:
            while self.linux.pump(0.05):
                pass
            self.console = self.dump()
            if self.console is None:
                continue
            found = differences(self.linux.screen(), self.console, "window")
            if check is not None:
                found += check(self.console)
            if not found:
                return True
        self.failures.append("%s: %s" % (what, "\n  ".join(found[:8])))
        return False

    def cell_pixel(self, column, row):
        left, top, width, height = self.cell
        return (left + column * width + width // 2, top + row * height + height // 2)

    def mouse_to(self, column, row):
        """The pointer to a cell of the window, and the same motion reported to the Linux
        program (an SGR motion report without a button)."""
        x, y = self.cell_pixel(column, row)
        self.display.run("xdotool", "mousemove", "--window", self.window, str(x), str(y))
        self.linux.send(b"\x1b[<35;%d;%dM" % (column + 1, row + 1))

    def click(self, button, column, row):
        code = {1: 0, 3: 2}[button]
        self.display.run("xdotool", "click", str(button))
        self.linux.send(b"\x1b[<%d;%d;%dM\x1b[<%d;%d;%dm" % (code, column + 1, row + 1,
                                                            code, column + 1, row + 1))

    def resize(self, columns, rows):
        """The window made that many cells large, as with the mouse on its frame: its size in
        pixels changed by the cells it is to gain or lose until it has them (its scroll bars
        come and go with the size)."""
        _, _, width, height = self.cell
        for _ in range(4):
            console = self.dump()
            if console is not None and console.size == (columns, rows):
                break
            geometry = self.display.run("xdotool", "getwindowgeometry", self.window).stdout
            size = geometry.split("Geometry:")[1].split()[0]
            now_width, now_height = map(int, size.split("x"))
            if console is not None:
                now_width += (columns - console.size[0]) * width
                now_height += (rows - console.size[1]) * height
            self.display.run("xdotool", "windowsize", "--sync", self.window, str(now_width),
                             str(now_height))
            time.sleep(0.3)
        self.linux.resize(columns, rows)

    def finish(self, what, xdotool, linux):
        """The step that ends both programs; then the screens they leave, their exit codes
        and their files."""
        self.step(what, xdotool, linux)
        rc_file = os.path.join(self.win_dir, "rc.txt")
        end = time.monotonic() + STEP_TIMEOUT_S
        while time.monotonic() < end and not os.path.exists(rc_file):
            time.sleep(0.05)
        linux_rc = self.linux.wait_exit(STEP_TIMEOUT_S)
        windows_rc = None
        if os.path.exists(rc_file):
            time.sleep(0.1)
            windows_rc = int(open(rc_file).read().strip() or -1)
        if windows_rc != linux_rc:
            self.failures.append("exit codes: terminal %s, window %s" % (linux_rc, windows_rc))
        if self.console is not None:
            self.compare("the screen left after the end",
                         lambda console: [] if console.cursor[2:] == (25, 1) else
                         ["the cursor not given back: size %d, shown %d" % console.cursor[2:]])
        for name in ("dorvance.cfg",):
            mine = os.path.join(self.win_dir, name)
            theirs = os.path.join(self.linux_dir, name)
            got = open(mine, "rb").read() if os.path.exists(mine) else None
            want = open(theirs, "rb").read() if os.path.exists(theirs) else None
            if got != want:
                self.failures.append("%s: terminal %r, window %r" % (name, want, got))
        self.display.run("xdotool", "key", "space")  # the batch file's pause: the window goes
        try:
            self.process.wait(timeout=STEP_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            self.process.kill()

    def close(self):
        if self.linux is not None:
            self.linux.close()


def insert_cursor(console):
    return [] if console.cursor[2] < 50 else ["insert mode: cursor size %d" % console.cursor[2]]


def overwrite_cursor(console):
    return [] if console.cursor[2] == 100 else ["overwrite mode: cursor size %d" % console.cursor[2]]


ESC = b"\x1b"


def session_editing(s):
    """Typing, Tab, Alt-E answered N with Alt let go first, a range error, Ins, the mouse's
    motion, a left click and motion along the window's edge; F10 saves."""
    s.start()
    s.compare("the start", insert_cursor)
    s.step("typing Jürgen", [("type", "--delay", "20", "Jürgen")], "Jürgen".encode())
    s.step("Tab", [("key", "Tab")], b"\t")
    s.step("Alt-E, Alt let go before the E",
           [("keydown", "alt"), ("keydown", "e"), ("keyup", "alt"), ("keyup", "e")], ESC + b"e")
    s.step("N answers the question", [("key", "n")], b"n")
    s.step("a range error", [("key", "Tab", "Tab"), ("type", "0"), ("key", "Tab")],
           b"\t\t0\t")
    s.step("the range error taken away", [("key", "space")], b" ")
    s.step("Ins: overwrite mode", [("key", "Insert")], ESC + b"[2~", overwrite_cursor)
    s.step("a digit over the 0", [("type", "7")], b"7", overwrite_cursor)
    s.step("Ins: insert mode again", [("key", "Insert")], ESC + b"[2~", insert_cursor)
    # The mouse: in the middle of the window, one cell up (the previous field), three down
    # (the next), a left click (the next field); then along the right edge, which moves
    # nothing.
    s.mouse_to(40, 12)
    s.compare("the pointer in the window")
    s.mouse_to(40, 11)
    s.compare("the mouse one cell up")
    s.mouse_to(40, 14)
    s.compare("the mouse three cells down")
    s.click(1, 40, 14)
    s.compare("a left click")
    for row in (12, 13, 15, 18, 21):
        s.mouse_to(79, row)
    s.compare("motion along the right edge")
    s.mouse_to(78, 14)
    s.compare("back inside, next to the edge")
    # Out through the right edge and in again lower down, far from it: no motion reaches
    # either program while the pointer is outside.
    s.mouse_to(79, 14)
    s.display.run("xdotool", "mousemove", "1000", "700")
    s.mouse_to(60, 20)
    s.compare("out of the window and back in elsewhere")
    s.finish("F10", [("key", "F10")], ESC + b"[21~")


def session_buffer(s):
    """A screen buffer larger than its window; the window shrunk below the form's size (the
    notice) and grown back; the right button saves."""
    s.start(80, 25, 50)
    s.compare("the start in a larger buffer")
    s.step("typing", [("type", "abc")], b"abc")
    s.resize(60, 20)
    s.compare("the window shrunk to 60 x 20")
    s.step("a key at the notice", [("type", "x")], b"x")
    s.resize(80, 25)
    s.compare("the window grown back")
    s.mouse_to(40, 12)
    s.compare("the pointer in the window")
    s.finish("the right button", [("click", "3")],
             b"\x1b[<2;41;13M\x1b[<2;41;13m")


def session_escape(s):
    """Esc as the first key: nothing saved, a blank window with the cursor top left."""
    s.start()
    s.compare("the start")
    s.finish("Esc", [("key", "Escape")], ESC)


# The start of the small programs below that ask the X server something: libX11 through ctypes.
X11 = """
import ctypes, ctypes.util, sys
x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
"""

# Exit status 0 once a window manager has named its check window on the root window.
WM_CHECK = X11 + """
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
ulong = ctypes.POINTER(ctypes.c_ulong)
x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                 ctypes.c_long, ctypes.c_int, ctypes.c_ulong, ulong,
                                 ctypes.POINTER(ctypes.c_int), ulong, ulong,
                                 ctypes.POINTER(ctypes.c_void_p)]
display = x.XOpenDisplay(None)
atom = display and x.XInternAtom(display, b"_NET_SUPPORTING_WM_CHECK", 1)
if not atom:
    sys.exit(1)
kind, form, items, after, data = (ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(),
                                  ctypes.c_ulong(), ctypes.c_void_p())
x.XGetWindowProperty(display, x.XDefaultRootWindow(display), atom, 0, 1, 0, 0,
                     ctypes.byref(kind), ctypes.byref(form), ctypes.byref(items),
                     ctypes.byref(after), ctypes.byref(data))
sys.exit(0 if items.value else 1)
"""


# Puts the letters the sessions type that the server's US keyboard lacks (ü, Ü) on the keys a
# German keyboard has them on (ü in place of [ and {), once, before wine starts. Else xdotool
# binds a spare key code to each such letter while it types it and takes the binding back at
# once: a console that reads the keyboard map again later than that (wine 10, now and then)
# takes the press for a key without a letter, and the ü is lost. A key code no PC key has
# would not do either: wine gives such a key no virtual key, and drops its presses.
KEYMAP = X11 + """
x.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                               ctypes.POINTER(ctypes.c_int)]
x.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
x.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int,
                                  ctypes.POINTER(ctypes.c_int)]
x.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                     ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
display = x.XOpenDisplay(None)
if not display:
    sys.exit(1)
low, high, per_key = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
x.XDisplayKeycodes(display, ctypes.byref(low), ctypes.byref(high))
count = high.value - low.value + 1
syms = x.XGetKeyboardMapping(display, low.value, count, ctypes.byref(per_key))
width = per_key.value
first = {syms[k * width]: low.value + k for k in range(count)}
# (the letter, its capital, the key's symbol on a US keyboard)
wanted = [(0xfc, 0xdc, 0x5b)]  # udiaeresis, Udiaeresis, bracketleft
for lower, upper, us in wanted:
    if lower in first:
        continue
    if us not in first:
        sys.exit(1)
    pair = (ctypes.c_ulong * 2)(lower, upper)
    x.XChangeKeyboardMapping(display, first[us], 2, pair, 1)
x.XSync(display, 0)
"""


def bind_letters(display):
    if display.run(sys.executable, "-c", KEYMAP).returncode != 0:
        raise RuntimeError("could not bind the letters typed to keys of the X server")


def wait_for_window_manager(display):
    """Until the window manager runs: a window shown before it would stay unmanaged."""
    end = time.monotonic() + STEP_TIMEOUT_S
    while time.monotonic() < end:
        if display.run(sys.executable, "-c", WM_CHECK).returncode == 0:
            return
        time.sleep(0.1)
    raise RuntimeError("the window manager %s did not start" % WINDOW_MANAGER)


SESSIONS = {"editing": session_editing, "buffer": session_buffer, "escape": session_escape}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--dump", required=True)
    parser.add_argument("--linux", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("sessions", nargs="*")
    args = parser.parse_args()
    for tool in ("Xvfb", "xdotool", WINDOW_MANAGER, WINE):
        if not shutil.which(tool):
            print("SKIP: %s is needed" % tool)
            return 77
    try:
        import pyte  # noqa: F401
    except ImportError:
        print("SKIP: python3-pyte is needed")
        return 77
    os.makedirs(args.work, exist_ok=True)
    args.work = os.path.abspath(args.work)
    names = args.sessions or list(SESSIONS)
    display = Display()
    manager = subprocess.Popen([WINDOW_MANAGER] + WINDOW_MANAGER_ARGS, env=display.env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    wine = None
    failed = 0
    cell = None
    try:
        wait_for_window_manager(display)
        bind_letters(display)
        wine = Wine(args.work, display)
        for name in names:
            started = time.monotonic()
            s = Session(args, display, wine, name)
            s.cell = cell
            try:
                SESSIONS[name](s)
            except Exception as error:  # a step that could not run fails the session
                where = traceback.extract_tb(error.__traceback__)[-1]
                s.failures.append("%s: %s (line %d, in %s)" % (type(error).__name__, error,
                                                               where.lineno, where.name))
            finally:
                s.close()
            cell = s.cell
            if s.failures:
                failed += 1
                print("FAIL %s (%.1f s)" % (name, time.monotonic() - started))
                for failure in s.failures:
                    print("  " + failure)
            else:
                print("PASS %s (%.1f s)" % (name, time.monotonic() - started))
    finally:
        if wine is not None:
            wine.close()
        manager.terminate()
        manager.wait()
        display.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
