#!/usr/bin/env python3
"""One session of keys in the editor, shown by a terminal emulator and checked step by step.

The editor runs in a pseudo-terminal of 80 x 25 with the given TERM and LANG=C.UTF-8. The
emulator is in the loop: each byte the editor writes is fed to it at once and whatever it
answers (device attributes, cursor position reports) is written back to the editor, as a
real terminal would; a fixed recording could not answer a query the editor may send. After
each step's keys the emulator's screen must become the step's golden screen, cell by cell
(character, colours, bold) and the cursor; it is looked at each time the output pauses, so a
step passes as soon as the screen is right and fails, with a diff, when it is not right
within the time limit. At the end the saved file and the exit code are checked, and the
cursor shape the editor leaves (terminfo's Se).

  session.py --editor BIN --emulator vterm|pyte|xtermjs|tmux --term TERM [--tabs N]
             [--build DIR] [--record]

--record writes the golden screens (from the reference emulator: libvterm, default tab stops)
instead of checking them; check them by eye before committing.
"""

import argparse
import fcntl
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time

import emulators
import screens

HERE = os.path.dirname(os.path.abspath(__file__))
GOLDEN = os.path.join(HERE, "golden")
COLUMNS, ROWS = 80, 25
STEP_TIMEOUT_S = 8.0
QUIET_S = 0.04  # a pause in the output this long: the screen is looked at
RECORD_QUIET_S = 0.5  # recording: the step is over when the output has paused this long


def terminfo(term, capability):
    """A string capability of TERM's entry as bytes, None when the entry lacks it."""
    try:
        out = subprocess.run(["tput", "-T", term, capability], capture_output=True)
    except FileNotFoundError:
        return None
    return out.stdout if out.returncode == 0 and out.stdout else None


def steps(term):
    """The session: (name, keys or a resize, what to wait for). The keys are the ones a
    terminal of that TERM sends (F10 from its terminfo entry)."""
    f10 = terminfo(term, "kf10") or b"\x1b[21~"
    return [
        ("start", b""),
        ("first-name", b"sysop"),
        ("tab-moves", b"\tsmith\tthe board"),
        ("range-prompt", b"\t0\t"),
        ("prompt-dismissed", b" "),
        ("alt-d-corrected", b"\x1bd3\t45"),
        ("alt-e-question", b"\x1be"),
        ("alt-e-answered-no", b"n"),
        ("resized-100x30", (100, 30)),
        ("resized-back-80x25", (80, 25)),
        ("saved-f10", f10),
    ]


# What F10 writes after the session: three text lines, the two numbers, four empty values,
# five level rows of two spaces, the last yes/no field empty.
EXPECTED_FILE = b"".join(line + b"\r\n" for line in
                         [b"Sysop", b"Smith", b"THE BOARD", b"3", b"45", b"", b"", b""]
                         + [b"  "] * 5 + [b""])


def editor_env(term):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("LC_", "TMUX"))}
    env.update(TERM=term, LANG="C.UTF-8", HOME=env.get("HOME", "/tmp"))
    return env


def start_editor(editor, cwd, term):
    """The editor started on a new pseudo-terminal of ROWS x COLUMNS, its controlling terminal:
    the master side and the process."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
    process = subprocess.Popen(
        [editor], stdin=slave, stdout=slave, stderr=slave, cwd=cwd, env=editor_env(term),
        start_new_session=True, preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    os.close(slave)
    return master, process


class PtyHost:
    """The editor in a pseudo-terminal, its output fed to an emulator in the loop."""

    def __init__(self, editor, emulator, term, cwd, tabs):
        self.emulator = emulator
        self.record = bytearray()
        self.answers = bytearray()  # what the emulator answered
        self.changed = True
        if tabs:
            emulator.feed(emulators.tab_stops(tabs, COLUMNS))
        self.master, self.process = start_editor(editor, cwd, term)
        self.exit_code = None
        self.closed = False

    def pump(self, timeout):
        """Takes what the editor wrote within timeout; True when something came."""
        if self.closed:
            time.sleep(timeout)
            return False
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        try:
            chunk = os.read(self.master, 65536)
        except OSError:
            chunk = b""
        if not chunk:
            self.closed = True
            return False
        self.record += chunk
        answer = self.emulator.feed(chunk)
        if answer:
            self.answers += answer
            os.write(self.master, answer)
        self.changed = True
        return True

    def send(self, keys):
        os.write(self.master, keys)

    def resize(self, columns, rows):
        self.emulator.resize(columns, rows)
        # The kernel sends SIGWINCH to the editor.
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def screen(self):
        self.changed = False
        return self.emulator.screen()

    def asleep(self):
        try:
            with open("/proc/%d/stat" % self.process.pid) as stat:
                return stat.read().rsplit(")", 1)[1].split()[0] in "SZ"
        except OSError:
            return True

    def wait_exit(self, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            self.pump(0.05)
            code = self.process.poll()
            if code is not None:
                while self.pump(0.05):
                    pass
                self.exit_code = code
                return code
        return None

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.master)
        self.emulator.close()


class TmuxHost:
    """The editor in a private tmux server: tmux is the emulator, its keys tmux's own
    translation of the bytes typed; its screen read with capture-pane -e."""

    def __init__(self, editor, term, cwd, tabs, inner=""):
        """inner: a command line the editor runs under, inside tmux (GNU screen); the TERM
        is then the one it sets."""
        self.socket = "dorvterm%d" % os.getpid()
        self.cwd = cwd
        self.record = bytearray()  # tmux's screen is not a byte stream of the editor's
        self.changed = True
        self.exit_code = None
        env = editor_env(term)
        names = ("LANG", "HOME") if inner else ("TERM", "LANG", "HOME")
        exports = " ".join("%s=%s" % (k, shlex_quote(env[k])) for k in names)
        tabs_cmd = "tabs -%d; " % tabs if tabs else ""
        # The shell stays after the editor, holding the screen it left until the server ends.
        command = "%s%s env %s %s; echo $? > %s/.rc; exec sleep 600" % (
            tabs_cmd, inner, exports, shlex_quote(editor), shlex_quote(cwd))
        self.tm("new-session", "-d", "-x", str(COLUMNS), "-y", str(ROWS), "-c", cwd,
                "sh", "-c", command, ";", "set", "-g", "escape-time", "10", ";",
                "set", "-g", "status", "off")

    def tm(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args),
                              capture_output=True, env={k: v for k, v in os.environ.items()
                                                        if not k.startswith("TMUX")})

    def pump(self, timeout):
        time.sleep(timeout)
        self.changed = True
        return False

    def send(self, keys):
        if keys:
            self.tm("send-keys", "-t", "0", "-H", *["%02x" % b for b in keys])

    def resize(self, columns, rows):
        self.tm("resize-window", "-t", "0", "-x", str(columns), "-y", str(rows))

    def screen(self):
        import pyte

        info = self.tm("display", "-p", "-t", "0",
                       "#{pane_width} #{pane_height} #{cursor_x} #{cursor_y} #{cursor_flag}")
        parts = info.stdout.decode().split()
        if len(parts) != 5:
            return screens.Screen(0, 0, (0, 0, 1), [])
        columns, rows, x, y, flag = map(int, parts)
        dump = self.tm("capture-pane", "-p", "-e", "-N", "-t", "0").stdout
        view = emulators.Pyte(columns, rows)
        for number, line in enumerate(dump.split(b"\n")[:rows]):
            view.feed(b"\x1b[%dH" % (number + 1) + line)  # the colours run on across rows
        screen = view.screen()
        screen.cursor = (min(x, columns - 1), y, flag)
        return screen

    def asleep(self):
        return True

    def wait_exit(self, timeout):
        end = time.monotonic() + timeout
        rc = os.path.join(self.cwd, ".rc")
        while time.monotonic() < end:
            if os.path.exists(rc):
                text = open(rc).read().strip()
                if text:
                    self.exit_code = int(text)
                    return self.exit_code
            time.sleep(0.05)
        return None

    def close(self):
        self.tm("kill-server")


def shlex_quote(text):
    import shlex

    return shlex.quote(text)


def wait_screen(host, expected, timeout):
    """Looks at the screen at each pause of the output until it is the expected one."""
    end = time.monotonic() + timeout
    got = None
    while time.monotonic() < end:
        if host.pump(QUIET_S):
            continue
        if not host.changed:
            continue
        got = host.screen()
        if not screens.differences(expected, got):
            return got, []
    got = host.screen()
    return got, screens.differences(expected, got)


def wait_quiet(host, timeout):
    """Recording: the output has paused RECORD_QUIET_S and the editor sleeps."""
    end = time.monotonic() + timeout
    last = time.monotonic()
    while time.monotonic() < end:
        if host.pump(0.05):
            last = time.monotonic()
        elif time.monotonic() - last >= RECORD_QUIET_S and host.asleep():
            return host.screen()
    return host.screen()


# Terminals that obey DECSCUSR though their entries name neither Ss nor Se, and the shape each
# starts with (kitty's CSI 0 q is the shape of its settings; mlterm and rxvt-unicode take
# CSI 0 q for a blinking block and start with a steady one).
SHAPE_FAMILIES = (("xterm-kitty", b"\x1b[0 q"), ("kitty", b"\x1b[0 q"),
                  ("mlterm", b"\x1b[2 q"), ("rxvt-unicode", b"\x1b[2 q"))


STYLE_REQUEST = b"\x1bP$q q\x1b\\"  # DECRQSS for DECSCUSR: the cursor's style


def answered_style(answers):
    """The cursor style the terminal answered the request of it with (DECRQSS for DECSCUSR,
    "DCS 1 $ r 2 SP q ST"), as the DECSCUSR that sets it; None where it gave no such answer."""
    found = re.findall(rb"\x1bP[01]\$r([0-9]*) q\x1b\\", bytes(answers))
    return b"\x1b[%s q" % found[-1] if found else None


def shape_check(record, term, answers=b""):
    """The cursor shape left at the end is the one the terminal answered the request of it
    with; without an answer, the one terminfo's Se sets, or for a family above whose entry
    lacks them the shape it starts with; where neither has shapes the shape is never changed
    (nor asked for)."""
    shapes = re.findall(rb"\x1b\[[0-9]* q", bytes(record))
    se = terminfo(term, "Se")
    family = next((restore for prefix, restore in SHAPE_FAMILIES if term.startswith(prefix)), None)
    if terminfo(term, "Ss") is None and family is None:
        if shapes or b"\x1bP$q q" in bytes(record):
            return ["TERM=%s has no Ss, yet the editor sent %r" % (term, shapes or "DECRQSS")]
        return []
    if not shapes:
        return []
    expected = answered_style(answers) or (se if se is not None else family)
    if expected is None:
        return ["TERM=%s has Ss but no Se; last shape sent %r" % (term, shapes[-1])]
    if shapes[-1] != expected:
        return ["exit left the cursor shape with %r, expected %r" % (shapes[-1], expected)]
    return []


def verdict(label, failures):
    """Prints the case's verdict and its failures; the exit code."""
    if failures:
        print("FAIL %s" % label)
        for failure in failures:
            print("  " + failure)
        return 1
    print("PASS %s" % label)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--editor", required=True)
    parser.add_argument("--emulator", required=True)
    parser.add_argument("--term", required=True)
    parser.add_argument("--tabs", type=int, default=0)
    parser.add_argument("--build", default=".")
    parser.add_argument("--record", action="store_true")
    parser.add_argument("--check", default="screens", choices=["screens", "shape"])
    args = parser.parse_args()

    editor = os.path.abspath(args.editor)
    golden_dir = os.path.join(GOLDEN, args.term)
    work = tempfile.mkdtemp(prefix="dorvterm.")
    if args.emulator == "tmux":
        if not shutil.which("tmux"):
            print("SKIP: tmux is not installed")
            return 77
        host = TmuxHost(editor, args.term, work, args.tabs)
    else:
        try:
            emulator = emulators.EMULATORS[args.emulator](COLUMNS, ROWS, args.build)
        except (OSError, ImportError) as error:
            print("SKIP: the emulator %s cannot run: %s" % (args.emulator, error))
            return 77
        # The emulator's own cursor style before the editor, as a shell would ask for it.
        style_before = emulator.feed(STYLE_REQUEST) if args.check == "shape" else b""
        host = PtyHost(editor, emulator, args.term, work, args.tabs)

    failures = []
    label = "%s TERM=%s%s" % (args.emulator, args.term, " tabs -%d" % args.tabs if args.tabs else "")
    try:
        if args.record:
            os.makedirs(golden_dir, exist_ok=True)
        for number, (name, action) in enumerate(steps(args.term)):
            if isinstance(action, tuple):
                host.resize(*action)
            else:
                host.send(action)
            path = os.path.join(golden_dir, "%02d-%s.txt" % (number, name))
            last = number == len(steps(args.term)) - 1
            if last:
                code = host.wait_exit(STEP_TIMEOUT_S)
                if code is None:
                    failures.append("step %s: the editor did not end" % name)
                elif code != 0:
                    failures.append("step %s: exit code %s, expected 0" % (name, code))
            if args.record:
                screen = wait_quiet(host, STEP_TIMEOUT_S)
                with open(path, "w") as out:
                    out.write(screens.to_golden(screen, "%s, TERM=%s, after step %d %s" % (
                        "libvterm", args.term, number, name)))
                continue
            if args.check != "screens":
                continue
            expected = screens.from_golden(open(path).read())
            got, diff = wait_screen(host, expected, STEP_TIMEOUT_S)
            if diff:
                failures.append("step %d %s: the screen differs:\n  %s" % (
                    number, name, "\n  ".join(diff)))
                if not last:
                    break  # the steps after a wrong one only repeat its fault
            else:
                print("ok   step %d %s" % (number, name))
        saved = os.path.join(work, "dorvance.cfg")
        if host.exit_code is not None and args.check == "screens":
            data = open(saved, "rb").read() if os.path.exists(saved) else None
            if data != emulators_expected_file():
                failures.append("the saved file is %r, expected %r" % (data, EXPECTED_FILE))
        if args.check == "shape":
            if host.exit_code is None:
                failures.append("the editor did not end")
            failures += shape_check(host.record, args.term, getattr(host, "answers", b""))
            if answered_style(style_before):
                style_after = host.emulator.feed(STYLE_REQUEST)
                if style_after != style_before:
                    failures.append("the cursor's style after the editor is %r, before it was %r"
                                    % (style_after, style_before))
    finally:
        host.close()
        shutil.rmtree(work, ignore_errors=True)

    return verdict(label, failures)


def emulators_expected_file():
    return EXPECTED_FILE


if __name__ == "__main__":
    sys.exit(main())
