#!/usr/bin/env python3
"""The editor in a real terminal program under a private X server (Xvfb), typed at with
xdotool as a person would, with the terminal's default settings.

Each checked step's screen is compared with the same terminal drawing that step's golden
screen from plain bytes (SGR and text row by row, no repeat, no tabulation: see
screens.paint_bytes), screenshot against screenshot with ImageMagick; only about one cell's
pixels may differ, twice a cell's (the cursor, whose shape the editor sets). The saved file and the exit code
are checked at the end. A step waits for the screenshots to match, up to a time limit.

  real_terminal.py --editor BIN --terminal xterm|xterm-cjk|st|urxvt|mlterm --term TERM
                   [--keys session|insert-delete|alt-d|mouse-edge|esc] [--paint-terminal KIND]

--paint-terminal: the expected drawing made by another terminal of the same font, where the
terminal's own settings are the fault looked for (xterm -cjk_width draws the line-drawing
characters two cells wide, so the form must be drawn to look as it does in a plain xterm);
--or-look-alikes: the drawing with the editor's ASCII look-alikes for the line-drawing
characters passes as well.
"""

import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

import screens
import session

HERE = os.path.dirname(os.path.abspath(__file__))
FONT = "DejaVu Sans Mono"
STEP_TIMEOUT_S = 15.0
BORDER = 2

# How each terminal is started at 80 x 25 with the same font; its window class for xdotool.
TERMINALS = {
    "xterm": (["xterm", "-geometry", "80x25+0+0", "-fa", FONT, "-fs", "10", "-e"], "XTerm"),
    "xterm-cjk": (["xterm", "-cjk_width", "-geometry", "80x25+0+0", "-fa", FONT, "-fs", "10",
                   "-e"], "XTerm"),
    "st": (["st", "-g", "80x25+0+0", "-f", FONT + ":pixelsize=13", "-e"], "st-256color"),
    "urxvt": (["urxvt", "-geometry", "80x25+0+0", "-fn", "xft:%s:pixelsize=13" % FONT,
               "-e"], "URxvt"),
    "mlterm": (["mlterm", "-g", "80x25+0+0", "-e"], "mlterm"),
}
PROGRAMS = {"xterm": "xterm", "xterm-cjk": "xterm", "st": "st", "urxvt": "urxvt",
            "mlterm": "mlterm"}

# The keys of each step as xdotool arguments: ("type", text) or ("key", names...). The steps
# are session.steps without the resizes; the numbers are those of the golden screens.
SESSION_KEYS = [
    (0, "start", []),
    (1, "first-name", [("type", "sysop")]),
    (2, "tab-moves", [("key", "Tab"), ("type", "smith"), ("key", "Tab"), ("type", "the board")]),
    (3, "range-prompt", [("key", "Tab"), ("type", "0"), ("key", "Tab")]),
    (4, "prompt-dismissed", [("key", "space")]),
    (5, "alt-d-corrected", [("key", "alt+d"), ("type", "3"), ("key", "Tab"), ("type", "45")]),
    (6, "alt-e-question", [("key", "alt+e")]),
    (7, "alt-e-answered-no", [("type", "n")]),
    (10, "saved-f10", [("key", "F10")]),
]
# Insert and Delete, in a name field: "abcd", Home, Delete ("bcd"), Insert (overwrite), "x"
# over the "b", End, Backspace: "xc", which the field stores as "Xc".
INSERT_DELETE_KEYS = [
    (0, "start", []),
    (None, "edit", [("type", "abcd"), ("key", "Home"), ("key", "Delete"), ("key", "Insert"),
                    ("type", "x"), ("key", "End"), ("key", "BackSpace")]),
    (10, "saved-f10", [("key", "F10")]),
]
# Alt-D in a name field: "abc", Alt-D (the field emptied), "x": stored as "X".
ALT_D_KEYS = [
    (0, "start", []),
    (None, "edit", [("type", "abc"), ("key", "alt+d"), ("type", "x")]),
    (10, "saved-f10", [("key", "F10")]),
]
ALT_D_FILE = b"".join(line + b"\r\n" for line in [b"X", b"", b"", b"0", b"0", b"", b"", b""]
                      + [b"  "] * 5 + [b""])
# The mouse as a motion sensor at the window's edges, where a terminal may report a pointer
# that is outside the window on the nearest edge cell, or not at all: from the middle to the
# right edge (a fast motion of the hand inside the window, reported a cell on and then at the
# edge: the next field), down along that edge (no motion: it may be outside), back into the
# middle (a jump from the edge: where the pointer is counted from anew), then down by 4 as
# fast (the next field); a letter typed after each move.
MOUSE_EDGE_KEYS = [
    (0, "start", [("mouse", 40, 13)]),
    (None, "edges", [("flick", 80, 13), ("type", "a"), ("mouse", 80, 16), ("type", "b"),
                     ("mouse", 40, 16), ("type", "c"), ("flick", 40, 20), ("type", "d")]),
    (10, "saved-f10", [("key", "F10")]),
]
MOUSE_EDGE_FILE = b"".join(line + b"\r\n" for line in
                           [b"", b"Abc", b"D", b"0", b"0", b"", b"", b""] + [b"  "] * 5 + [b""])
# Esc at once: the editor ends with exit code 0 and writes nothing.
ESC_KEYS = [(0, "start", []), (None, "esc", [("key", "Escape")])]
# Over a distant link (--relay-delay): Esc typed while the start-up's probes are still on their
# way to the terminal (half a delay after the editor's first output), so that their answers
# come behind the Esc: the editor ends with exit code 0, writes nothing, and nothing is left
# for the shell after it (the relay's --drain reads what comes in the next 1.5 s).
ESC_AT_ONCE_KEYS = [(None, "esc-at-once", [])]
# Esc pressed while the mouse moves (no link at all): a motion report follows the Esc within
# the Esc delay; the editor must end all the same.
ESC_MOVING_KEYS = [(0, "start", [("mouse", 30, 13)]), (None, "esc-moving", [("esc-moving",)])]
# Once the editor has drawn its form, Esc: the cursor shape left is the terminal's own (the
# shell asks for it with DECRQSS after the editor, see --cursor-underline).
SHAPE_KEYS = [(0, "start", []), (None, "esc", [("key", "Escape")])]
# The mouse (README "Mouse"). mouse-click: a left click (Enter: the next field), then a small
# motion (within the dead zone), "cd" typed and Tab, then the right button (save): the motion
# after the click must not hold the button (rxvt-unicode names the clicked button in it).
MOUSE_CLICK_KEYS = [
    (0, "start", [("mouse", 40, 13)]),
    (None, "click", [("type", "ab"), ("click", 1), ("glide", 42, 13), ("type", "cd"),
                     ("key", "Tab"), ("click", 3)]),
]
MOUSE_CLICK_FILE = b"".join(line + b"\r\n" for line in
                            [b"Ab", b"Cd", b"", b"0", b"0", b"", b"", b""] + [b"  "] * 5 + [b""])
# mouse-press: a click where the pointer is, then one at a new cell seven rows up with no
# motion on the way (mlterm reports none; a pointer put there is no hand's motion): the click
# is the left button there (Enter: on to the third field), never lost to a motion up; "5" in
# the third field, Tab, and the right button.
MOUSE_PRESS_KEYS = [
    (0, "start", [("mouse", 40, 13)]),
    (None, "press", [("type", "a"), ("click", 1), ("type", "b"), ("mouse", 40, 6),
                     ("click", 1), ("type", "5"), ("key", "Tab"), ("click", 3)]),
]
MOUSE_PRESS_FILE = b"".join(line + b"\r\n" for line in
                            [b"A", b"B", b"5", b"0", b"0", b"", b"", b""] + [b"  "] * 5 + [b""])
# mouse-reentry: the pointer flicked out of the window from far inside it and back in
# elsewhere: no motion, so "b" goes on into the first field; then the right button.
MOUSE_REENTRY_KEYS = [
    (0, "start", [("mouse", 40, 13)]),
    (None, "reentry", [("type", "a"), ("glide", 42, 13), ("outside",), ("mouse", 20, 20),
                       ("type", "b"), ("key", "Tab"), ("click", 3)]),
]
MOUSE_REENTRY_FILE = b"".join(line + b"\r\n" for line in
                              [b"Ab", b"", b"", b"0", b"0", b"", b"", b""] + [b"  "] * 5 + [b""])
INSERT_DELETE_FILE = b"".join(line + b"\r\n" for line in [b"Xc", b"", b"", b"0", b"0", b"", b"", b""]
                              + [b"  "] * 5 + [b""])


class Display:
    """A private X server on a display number it picks itself."""

    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
             "-noreset"], pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read)
        self.name = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.name)

    def run(self, *argv):
        return subprocess.run(list(argv), env=self.env, capture_output=True, text=True)

    def shot(self, path):
        self.run("import", "-window", "root", path)

    def close(self):
        self.process.terminate()
        self.process.wait()


def pixels_apart(a, b):
    out = subprocess.run(["compare", "-metric", "AE", "-fuzz", "15%", a, b, "null:"], capture_output=True, text=True)
    try:
        return int(float(out.stderr.split()[0]))
    except (ValueError, IndexError):
        return 10**9


class Terminal:
    def __init__(self, display, kind, command, env):
        argv, self.window_class = TERMINALS[kind]
        self.display = display
        self.process = subprocess.Popen(argv + ["sh", "-c", command], env=dict(env, DISPLAY=display.name),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        found = display.run("timeout", "30", "xdotool", "search", "--sync", "--onlyvisible",
                            "--class", self.window_class)
        ids = found.stdout.split()
        if not ids:
            raise RuntimeError("no window of class %s" % self.window_class)
        self.window = ids[0]
        display.run("xdotool", "windowfocus", "--sync", self.window)
        geometry = display.run("xdotool", "getwindowgeometry", self.window).stdout
        width, height = geometry.split("Geometry:")[1].split()[0].split("x")
        self.cell_pixels = (int(width) // 80) * (int(height) // 25)
        # The text area: the window less its border (2 pixels in xterm and st).
        self.cell_width = (int(width) - 2 * BORDER) / 80
        self.cell_height = (int(height) - 2 * BORDER) / 25

    def cell_xy(self, column, row):
        """The middle of the cell at column, row (1-based), in the window."""
        return (BORDER + int((column - 0.5) * self.cell_width),
                BORDER + int((row - 0.5) * self.cell_height))

    def keys(self, actions):
        for action in actions:
            if action[0] == "mouse":
                # The pointer put there at once: one pointer motion (a jump).
                x, y = self.cell_xy(action[1], action[2])
                self.display.run("xdotool", "mousemove", "--window", self.window, str(x), str(y))
                self.pointer = (action[1], action[2])
                time.sleep(0.1)
            elif action[0] == "glide":
                # A hand's motion: cell by cell, 8 ms apart, in one xdotool run.
                column, row = getattr(self, "pointer", (action[1], action[2]))
                chain = []
                while (column, row) != (action[1], action[2]):
                    column += (action[1] > column) - (action[1] < column)
                    row += (action[2] > row) - (action[2] < row)
                    x, y = self.cell_xy(column, row)
                    chain += ["mousemove", "--window", self.window, str(x), str(y),
                              "sleep", "0.008"]
                if chain:
                    self.display.run("xdotool", *chain)
                self.pointer = (action[1], action[2])
                time.sleep(0.1)
            elif action[0] == "flick":
                # A fast motion of the hand: a cell on, then at once there, the cells between
                # skipped by the pointer's motion events.
                column, row = getattr(self, "pointer", (action[1], action[2]))
                column += (action[1] > column) - (action[1] < column)
                row += (action[2] > row) - (action[2] < row)
                x, y = self.cell_xy(column, row)
                to_x, to_y = self.cell_xy(action[1], action[2])
                self.display.run("xdotool", "mousemove", "--window", self.window, str(x), str(y),
                                 "sleep", "0.008", "mousemove", "--window", self.window,
                                 str(to_x), str(to_y))
                self.pointer = (action[1], action[2])
                time.sleep(0.1)
            elif action[0] == "esc-moving":
                # Moving cell by cell, 5 ms apart, with Esc pressed on the way.
                column, row = getattr(self, "pointer", (30, 13))
                chain = []
                for step in range(12):
                    x, y = self.cell_xy(column + step, row)
                    chain += ["mousemove", "--window", self.window, str(x), str(y),
                              "sleep", "0.005"]
                    if step == 4:
                        chain += ["key", "Escape"]
                self.display.run("xdotool", *chain)
            elif action[0] == "outside":
                # Out of the window (to the right of it, on the root window) for a moment.
                self.display.run("xdotool", "mousemove", "1000", "700")
                time.sleep(0.2)
            elif action[0] == "click":
                self.display.run("xdotool", "click", str(action[1]))
                time.sleep(0.3)
            elif action[0] == "type":
                self.display.run("xdotool", "type", "--delay", "30", action[1])
            else:
                for name in action[1:]:
                    self.display.run("xdotool", "key", "--delay", "30", name)

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def wait_file(path, timeout, empty_too=False):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if os.path.exists(path) and (empty_too or os.path.getsize(path) > 0):
            return True
        time.sleep(0.05)
    return False


def settled_shot(display, path, timeout=10.0):
    """A screenshot once two in a row are the same (the terminal has drawn everything)."""
    previous = path + ".prev.png"
    display.shot(previous)
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        time.sleep(0.1)
        display.shot(path)
        if pixels_apart(previous, path) == 0:
            return
        os.replace(path, previous)


def esc_at_once(display, mark, delay_s):
    """Esc typed half a delay after the editor's first output left it (the relay's mark),
    through the terminal, with libxdo at once (an xdotool process takes longer to start)."""
    import ctypes

    try:
        xdo_lib = ctypes.CDLL("libxdo.so.3")
        xdo_lib.xdo_new.restype = ctypes.c_void_p
        xdo = ctypes.c_void_p(xdo_lib.xdo_new(display.name.encode()))
    except OSError:
        xdo_lib = None
    fd = os.open(mark, os.O_RDONLY | os.O_NONBLOCK)
    line = b""
    end = time.monotonic() + 20
    while not line.endswith(b"\n") and time.monotonic() < end:
        try:
            line += os.read(fd, 64)
        except BlockingIOError:
            pass
        time.sleep(0.001)
    os.close(fd)
    if not line.endswith(b"\n"):
        return ["the editor wrote nothing through the relay"]
    time.sleep(max(0.0, float(line) + delay_s / 2 - time.monotonic()))
    if xdo_lib is not None:
        xdo_lib.xdo_send_keysequence_window(xdo, ctypes.c_ulong(0), b"Escape",
                                            ctypes.c_uint(0))
    else:
        display.run("xdotool", "key", "Escape")
    return []


def after_checks(run_dir, keys):
    """What the shell got after the editor: nothing; and the cursor's style, as before it."""
    failures = []
    if keys in ("esc-at-once", "esc", "esc-moving"):
        path = os.path.join(run_dir, "leftover")
        if not wait_file(path, 5, empty_too=True):
            failures.append("the shell after the editor did not run")
        elif open(path, "rb").read():
            failures.append("left for the shell after the editor: %r" % open(path, "rb").read())
    if keys == "shape":
        styles = []
        for name in ("style-before", "style-after"):
            path = os.path.join(run_dir, name)
            wait_file(path, 5, empty_too=True)
            styles.append(open(path, "rb").read() if os.path.exists(path) else None)
        if not styles[0] or b" q" not in styles[0]:
            failures.append("the terminal did not answer the request of its cursor's style: %r"
                            % styles[0])
        elif styles[1] != styles[0]:
            failures.append("the cursor's style after the editor is %r, before it was %r"
                            % (styles[1], styles[0]))
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--editor", required=True)
    parser.add_argument("--terminal", required=True, choices=sorted(TERMINALS))
    parser.add_argument("--term", required=True)
    parser.add_argument("--keys", default="session", choices=[
        "session", "insert-delete", "alt-d", "mouse-edge", "esc", "esc-at-once", "esc-moving",
        "shape",
        "mouse-click", "mouse-press", "mouse-reentry"])
    parser.add_argument("--relay-delay", type=float,
                        help="the editor behind relay.py, this many ms each way")
    parser.add_argument("--cursor-underline", action="store_true",
                        help="xterm set to a steady underline cursor (the user's shape)")
    parser.add_argument("--golden-set", help="golden screens of another TERM (default: --term)")
    parser.add_argument("--paint-terminal", choices=sorted(TERMINALS),
                        help="the terminal that draws the expected screens (default: the same)")
    parser.add_argument("--or-look-alikes", action="store_true",
                        help="the drawing with the editor's ASCII look-alikes passes too")
    parser.add_argument("--keep", help="a folder to keep the screenshots in")
    args = parser.parse_args()

    for tool in ("Xvfb", "xdotool", "import", "compare", PROGRAMS[args.terminal]):
        if not shutil.which(tool):
            print("SKIP: %s is not installed" % tool)
            return 77
    editor = os.path.abspath(args.editor)
    plan, expected_file = {"session": (SESSION_KEYS, session.EXPECTED_FILE),
                           "insert-delete": (INSERT_DELETE_KEYS, INSERT_DELETE_FILE),
                           "alt-d": (ALT_D_KEYS, ALT_D_FILE),
                           "mouse-edge": (MOUSE_EDGE_KEYS, MOUSE_EDGE_FILE),
                           "esc": (ESC_KEYS, None),
                           "esc-at-once": (ESC_AT_ONCE_KEYS, None),
                           "esc-moving": (ESC_MOVING_KEYS, None),
                           "shape": (SHAPE_KEYS, None),
                           "mouse-click": (MOUSE_CLICK_KEYS, MOUSE_CLICK_FILE),
                           "mouse-press": (MOUSE_PRESS_KEYS, MOUSE_PRESS_FILE),
                           "mouse-reentry": (MOUSE_REENTRY_KEYS, MOUSE_REENTRY_FILE)}[args.keys]
    if args.cursor_underline:
        argv = TERMINALS[args.terminal][0]
        TERMINALS[args.terminal] = (argv[:-1] + ["-xrm", "*cursorUnderLine: true", "-e"],
                                    TERMINALS[args.terminal][1])
    golden_dir = os.path.join(session.GOLDEN, args.golden_set or args.term)
    work = tempfile.mkdtemp(prefix="dorvx.")
    shots = args.keep or work
    os.makedirs(shots, exist_ok=True)
    env = {k: v for k, v in os.environ.items() if not k.startswith(("LC_", "TMUX"))}
    env.update(LANG="C.UTF-8", TERM="xterm")  # the terminal sets its own TERM for its child
    failures = []
    label = "%s TERM=%s keys=%s" % (args.terminal, args.term, args.keys)
    try:
        display = Display()
    except (OSError, RuntimeError) as error:
        print("SKIP: no X server: %s" % error)
        return 77
    try:
        # The terminal draws each checked step's golden screen from plain bytes.
        # With --or-look-alikes each step also has the drawing with the editor's ASCII
        # look-alikes, and either drawing passes.
        checked = [(number, name) for number, name, _ in plan if number is not None]
        drawings = {}
        paint = os.path.join(work, "paint")
        os.makedirs(paint)
        script = []
        for number, name in checked:
            golden = screens.from_golden(open(os.path.join(
                golden_dir, "%02d-%s.txt" % (number, name))).read())
            versions = [("%02d" % number, golden)]
            if args.or_look_alikes:
                versions.append(("%02d-ascii" % number, screens.with_look_alikes(golden)))
            drawings[number] = [key for key, _ in versions]
            for key, screen in versions:
                with open(os.path.join(paint, key), "wb") as out:
                    out.write(screens.paint_bytes(screen))
                script.append("cat %s; : > drawn%s; while [ ! -e next%s ]; do sleep 0.05; done"
                              % (key, key, key))
        script.append("exec sleep 600")
        painter = Terminal(display, args.paint_terminal or args.terminal, "cd %s && %s" % (
            shlex.quote(paint), "; ".join(script)), env) if checked else None
        for key in [key for number, _ in checked for key in drawings[number]]:
            end = time.monotonic() + STEP_TIMEOUT_S
            while not os.path.exists(os.path.join(paint, "drawn" + key)):
                if time.monotonic() > end:
                    raise RuntimeError("the terminal did not draw the golden screen")
                time.sleep(0.05)
            settled_shot(display, os.path.join(shots, "expected-%s.png" % key))
            open(os.path.join(paint, "next" + key), "w").close()
        if painter:
            painter.close()

        run_dir = os.path.join(work, "run")
        os.makedirs(run_dir)
        relay = [sys.executable, os.path.join(HERE, "relay.py")]
        # After the editor, what a shell would get: nothing may come (or, for the shape case,
        # the terminal's answer to the request of its cursor's style, asked before and after).
        ask_style = "--ask '\\x1bP$q q\\x1b\\\\'"
        after = "%s --drain leftover --seconds 1.5" % " ".join(map(shlex.quote, relay))
        before = ""
        if args.keys == "shape":
            before = "%s --drain style-before --seconds 1 %s; " % (
                " ".join(map(shlex.quote, relay)), ask_style)
            after = "%s --drain style-after --seconds 1 %s" % (
                " ".join(map(shlex.quote, relay)), ask_style)
        inner = "%sTERM=%s %s; echo $? > rc; %s" % (before, shlex.quote(args.term),
                                                    shlex.quote(editor), after)
        mark = os.path.join(work, "mark")
        if args.relay_delay is not None:
            os.mkfifo(mark)
            inner = "%s --delay %g --mark %s -- sh -c %s" % (
                " ".join(map(shlex.quote, relay)), args.relay_delay, shlex.quote(mark),
                shlex.quote(inner))
        command = "cd %s && %s; exec sleep 600" % (shlex.quote(run_dir), inner)
        terminal = Terminal(display, args.terminal, command, env)
        if args.keys == "esc-at-once":
            failures += esc_at_once(display, mark, (args.relay_delay or 0) / 1000.0)
        # The cursor cell, and the glyphs that overlap it, may differ: twice a cell's pixels.
        allowed = 2 * terminal.cell_pixels
        for number, name, actions in plan:
            terminal.keys(actions)
            if number is None:
                continue
            expected_shots = [os.path.join(shots, "expected-%s.png" % key) for key in drawings[number]]
            expected = expected_shots[0]
            got = os.path.join(shots, "got-%02d.png" % number)
            end = time.monotonic() + STEP_TIMEOUT_S
            apart = None
            while time.monotonic() < end:
                display.shot(got)
                apart = min(pixels_apart(one, got) for one in expected_shots)
                if apart <= allowed:
                    break
                time.sleep(0.1)
            if apart > allowed:
                failures.append("step %s: %d pixels differ from the terminal's drawing of the "
                                "golden screen (at most %d, the cursor's, allowed)" % (name, apart, allowed))
                subprocess.run(["compare", expected, got, os.path.join(shots, "diff-%02d.png" % number)],
                               capture_output=True)
                break
            print("ok   step %s (%d pixels apart)" % (name, apart))
        rc_path = os.path.join(run_dir, "rc")
        if not failures:
            if not wait_file(rc_path, 10):
                failures.append("the editor did not end")
            else:
                code = int(open(rc_path).read().strip())
                if code != 0:
                    failures.append("exit code %d, expected 0" % code)
        saved = os.path.join(run_dir, "dorvance.cfg")
        data = open(saved, "rb").read() if os.path.exists(saved) else None
        if data != expected_file:
            failures.append("the saved file is %r, expected %r" % (data, expected_file))
        failures += after_checks(run_dir, args.keys)
        terminal.close()
    finally:
        display.close()
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    if failures and args.keep:
        failures.append("screenshots (expected-NN, got-NN, diff-NN) in %s" % shots)
    return session.verdict(label, failures)


if __name__ == "__main__":
    sys.exit(main())
