#!/usr/bin/env python3
"""What the sysop feels, measured: the editor, a plain ncurses form program, `dialog --form` and
`whiptail --inputbox` in a pseudo-terminal.

The programs run in a pseudo-terminal of 80 x 25 (TERM=xterm-256color for the timed key script,
then each terminal type for every byte figure: the frame, typing, field moves, the prompts and
a full redraw) and are driven by the same keys. For each step the harness records the bytes the program sends and the time from the
key to the last byte of the answer. A step is over when the output has been quiet for a while
and the process sleeps in the kernel (state S in /proc/<pid>/stat). Each of the editor's byte
figures is set beside the model minimum for its screens (screen_model.py), checked by replay.

Usage: pty_bench.py --editor PATH [--libform PATH] [--floor PATH] [--floor-static PATH]
                    [--dialog PATH] [--whiptail PATH] [--starter PATH] [--no-callgrind]
                    [--idle SECONDS] [--save-bytes FOLDER]
"""

import argparse
import fcntl
import os
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

import screen_model
import slow_link

COLUMNS = 80
ROWS = 25
TERM = "xterm-256color"
# The terminal types of the byte figures, each with its own terminfo entry.
TERMS = ["xterm-256color", "tmux-256color", "screen", "linux", "vt100", "rxvt-unicode"]
PASTE_KEYS = 1000

QUIET_S = 0.3  # output quiet this long (and the process asleep): the step is over; longer
# than the longest pause of either program inside a step (the 150 ms error beep)
STEP_TIMEOUT_S = 10.0
CALLGRIND_QUIET_S = 1.0  # under callgrind everything is some 50 times slower
CALLGRIND_TIMEOUT_S = 120.0
CALLGRIND_PACE_S = 0.4  # one typed character this often under callgrind

TYPED_TEXT = "Sysopfirstnm"  # 12 characters into the 14-character first-name field
TYPED_TEXT_2 = "THE DOOR TESTING BOARD OF TODAY"  # 31 more into a 35-character field
CALLGRIND_TEXT = "abcdefghijklmnopqrstuvwxyzabcd"  # 30 characters into the 35 of field 3
FRAME_ROUNDS = 41  # starts of each program for the first-frame figures, taken in turns
PROMPT_ROUNDS = 5
REDRAW_ROUNDS = 5
SAVE_ROUNDS = 9  # saves of each program (the editor, the save floor), taken in turns

ESC = b"\x1b"
TAB = b"\t"
DOWN_NORMAL = b"\x1b[B"
DOWN_APPLICATION = b"\x1bOB"
ALT_D = b"\x1bd"
ALT_E = b"\x1be"
CTRL_L = b"\x0c"
F10 = b"\x1b[21~"


# --- the form for dialog: the editor's 24 fields, labels and lengths, on the editor's rows ---

# (label, label column, field column, row, length) with the editor's 1-based screen positions.
FORM_FIELDS = [
    ("Sysops First Name", 11, 32, 4, 14),
    ("Sysops Last Name", 11, 32, 5, 14),
    ("Systems Name (BBS)", 11, 32, 6, 35),
    ("Number of Trys to Call", 11, 36, 10, 1),
    ("Secs to Wait for Carrier", 44, 70, 10, 2),
    ("Allow LD Call Backs", 11, 36, 11, 1),
    ("Auto Upgrade on LD Calls", 44, 71, 11, 1),
    ("Auto LD Sec. Level", 11, 32, 12, 10),
    ("Let User Change Number", 44, 71, 12, 1),
]
for level in range(1, 6):
    row = 17 + level
    FORM_FIELDS += [
        ("Level %d" % level, 11, 25, row, 10),
        ("", 0, 42, row, 10),
        ("", 0, 64, row, 3),
    ]
assert len(FORM_FIELDS) == 24

# The editor's rows, packed for dialog's form area without the editor's empty rows, so that
# all 24 fields are on the screen at once: names, call-back settings, the level table.
DIALOG_ROWS = {4: 1, 5: 2, 6: 3, 10: 4, 11: 5, 12: 6, 18: 7, 19: 8, 20: 9, 21: 10, 22: 11}
DIALOG_HEIGHT = 21
DIALOG_WIDTH = 78
DIALOG_FORM_HEIGHT = 11


def whiptail_argv(whiptail):
    """whiptail has no form: its input box, one field with Ok and Cancel, under the editor's
    labels, one editor row a line, in dialog's box."""
    rows = {}
    for label, _, _, row, _ in FORM_FIELDS:
        if label:
            rows.setdefault(row, []).append(label)
    text = "Press Esc to Exit\n\n" + "\n".join("    ".join(labels)
                                                for _, labels in sorted(rows.items()))
    return [whiptail, "--title", "Configuration", "--inputbox", text, str(DIALOG_HEIGHT),
            str(DIALOG_WIDTH)]


def dialog_argv(dialog):
    argv = [dialog, "--no-shadow", "--title", "Configuration", "--form",
            "Press Esc to Exit", str(DIALOG_HEIGHT), str(DIALOG_WIDTH),
            str(DIALOG_FORM_HEIGHT)]
    for label, label_column, field_column, row, length in FORM_FIELDS:
        y = DIALOG_ROWS[row]
        label_x = max(label_column - 9, 1)
        argv += [label or " ", str(y), str(label_x), "", str(y), str(field_column - 9),
                 str(length), str(length)]
    return argv


# --- the pseudo-terminal ---

STARTER = None  # bench/starter.c, built: starts a program at the moment the harness says

class Session:
    """One program in a pseudo-terminal: every byte it sends, with the time it came."""

    def __init__(self, argv, cwd, env, quiet_s=QUIET_S, timeout_s=STEP_TIMEOUT_S,
                 answer="probes"):
        self.quiet_s = quiet_s
        # answer: the pseudo-terminal answers cursor-position requests (CSI 6 n) as xterm
        # does, from a screen that follows the output (one-column frame glyphs, REP done):
        # True, the whole output; "probes", only each chunk's bytes up to its last request
        # (the editor's probes come first), so that the answer goes back at once and the
        # harness spends no time on the rest where the screen is not looked at (the timings).
        self.emulator = None
        self.answer = answer
        self.timeout_s = timeout_s
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        self.master = master
        self.output = bytearray()
        self.application_cursor = False
        self.exit_code = None
        self.exit_time = None
        if STARTER is None:
            self.start_time = time.monotonic()
            self.process = subprocess.Popen(
                argv, stdin=slave, stdout=slave, stderr=slave, cwd=cwd, env=env,
                start_new_session=True,
                preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        else:
            # The starter is made ready first; the time runs from the byte that lets it go.
            go_read, go_write = os.pipe()
            ready_read, ready_write = os.pipe()
            self.process = subprocess.Popen(
                [STARTER, str(go_read), str(ready_write)] + argv, stdin=slave, stdout=slave,
                stderr=slave, cwd=cwd, env=env, pass_fds=(go_read, ready_write))
            os.close(go_read)
            os.close(ready_write)
            os.read(ready_read, 1)
            os.close(ready_read)
            self.start_time = time.monotonic()
            os.write(go_write, b"g")
            os.close(go_write)
        os.close(slave)
        self.pid = self.process.pid
        if answer:
            screen, stream = screen_model.new_screen()
            screen.write_process_input = lambda text: os.write(self.master, text.encode())
            self.emulator = stream

    def _read_once(self, timeout):
        """Reads what has arrived within timeout; returns (bytes, time of arrival)."""
        ready, _, _ = select.select([self.master], [], [], max(timeout, 0))
        if not ready:
            return b"", None
        try:
            chunk = os.read(self.master, 65536)
        except OSError:  # EIO: the other side is closed
            chunk = b""
        now = time.monotonic()
        if not chunk:
            self._reap(block=True)
            return b"", now
        self.output += chunk
        self._track_modes(chunk)
        if self.emulator is not None:
            if self.answer == "probes":
                last = chunk.rfind(b"\x1b[6n")
                if last >= 0:
                    screen_model.feed(self.emulator, chunk[:last + 4])
            else:
                screen_model.feed(self.emulator, chunk)
        return chunk, now

    def _track_modes(self, chunk):
        # The cursor keys send SS3 sequences while the program has asked for application mode.
        for match in re.finditer(rb"\x1b\[\?1([hl])", chunk):
            self.application_cursor = match.group(1) == b"h"

    def _reap(self, block):
        if self.exit_code is not None:
            return True
        try:
            pid, status = os.waitpid(self.pid, 0 if block else os.WNOHANG)
        except ChildProcessError:
            return True
        if pid == 0:
            return False
        self.exit_time = time.monotonic()
        self.exit_code = os.waitstatus_to_exitcode(status)
        return True

    def state(self):
        try:
            with open("/proc/%d/stat" % self.pid) as stat:
                return stat.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            return "gone"

    def settle(self):
        """Waits until the output is quiet and the process sleeps. Returns the bytes sent since
        then and the times of the first and the last of them (None when nothing came)."""
        sent = bytearray()
        first = None
        last = None
        deadline = time.monotonic() + self.timeout_s
        quiet_from = time.monotonic()
        while time.monotonic() < deadline:
            chunk, when = self._read_once(quiet_from + self.quiet_s - time.monotonic())
            if chunk:
                sent += chunk
                first = first or when
                last = when
                quiet_from = when
                continue
            if when is not None or self._reap(block=False):  # the program has ended
                break
            if time.monotonic() - quiet_from >= self.quiet_s:
                if self.state() == "S":
                    break
                quiet_from = time.monotonic() - self.quiet_s / 2
        else:
            raise RuntimeError("no quiet after %.0f s (state %s)" % (self.timeout_s,
                                                                     self.state()))
        return bytes(sent), first, last

    def signal(self, number):
        """Sends the program a signal; returns (bytes of the answer, seconds until its last
        byte)."""
        sent_at = time.monotonic()
        os.kill(self.pid, number)
        answer, first, last = self.settle()
        self.first_s = (first - sent_at) if first is not None else None
        return answer, (last - sent_at) if last is not None else None

    def key(self, keys):
        """Sends keys; returns (bytes of the answer, seconds until its last byte). The seconds
        until its first byte are kept in first_s."""
        sent_at = time.monotonic()
        os.write(self.master, keys)
        answer, first, last = self.settle()
        self.first_s = (first - sent_at) if first is not None else None
        return answer, (last - sent_at) if last is not None else None

    def wait_exit(self, timeout_s):
        deadline = time.monotonic() + timeout_s
        while self.exit_code is None and time.monotonic() < deadline:
            self._read_once(0.002)
            self._reap(block=False)
        return self.exit_code

    def cpu_ticks(self):
        with open("/proc/%d/stat" % self.pid) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime + stime

    def cpu_ns(self):
        with open("/proc/%d/schedstat" % self.pid) as schedstat:
            return int(schedstat.read().split()[0])

    def status(self, name):
        with open("/proc/%d/status" % self.pid) as status:
            for line in status:
                if line.startswith(name + ":"):
                    return int(line.split()[1])
        return None

    def close(self):
        if self.exit_code is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self._reap(block=True)
        os.close(self.master)


# --- the key script ---

class Profile:
    """How the script's steps are keyed in for one program."""

    def __init__(self, name, argv, next_field, has_prompts, esc_exit_code, repaint=CTRL_L,
                 field_cycle=None):
        self.name = name
        self.field_cycle = field_cycle  # moves that come back to the same field, when few
        self.repaint = repaint  # the peer's key for a full redraw, or None
        self.esc_exit_code = esc_exit_code  # what Esc ends it with
        self.argv = argv
        self.next_field = next_field  # Session -> bytes
        self.has_prompts = has_prompts


def editor_profile(path):
    return Profile("dorvcfg", [path], lambda session: TAB, True, 0)


def libform_profile(path, screen_file):
    return Profile("libform", [path, screen_file], lambda session: TAB, False, 0)


def floor_profile(path, frame_file, name="floor"):
    return Profile(name, [path, frame_file], lambda session: TAB, False, 0, repaint=None)


def whiptail_profile(path):
    # Tab goes from the field to Ok, to Cancel and back to the field.
    return Profile("whiptail", whiptail_argv(path), lambda session: TAB, False, 255,
                   field_cycle=3)


def dialog_profile(path):
    return Profile("dialog", dialog_argv(path),
                   lambda session: DOWN_APPLICATION if session.application_cursor
                   else DOWN_NORMAL, False, 255)


def environment(home, term=TERM):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "TERM": term,
           "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "COLUMNS": str(COLUMNS),
           "LINES": str(ROWS)}
    return env


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def expect(answer, text, what, log):
    """The script relies on the program answering as it should; says so when it does not."""
    if text not in answer:
        log("WARNING: %r not in the bytes of %s: %r" % (text, what, answer[:200]))


def run_script(profile, idle_s, log):
    """The whole script on one program; returns its figures."""
    figures = {}
    with tempfile.TemporaryDirectory(prefix="bench-") as directory:
        session = Session(profile.argv, directory, environment(directory))
        try:
            frame, _, last = session.settle()
            figures["frame_bytes"] = len(frame)
            figures["frame_ms"] = (last - session.start_time) * 1000
            log("%s: first frame %d bytes, %.1f ms" % (profile.name, len(frame),
                                                       figures["frame_ms"]))
            recorded = {"frame": frame}

            typed = []
            for character in TYPED_TEXT:
                typed.append(session.key(character.encode()))
            moves = []
            moves.append(session.key(profile.next_field(session)))  # to field 2
            moves.append(session.key(profile.next_field(session)))  # to field 3
            for _ in range(2, profile.field_cycle or 2):  # back to a field to type into
                moves.append(session.key(profile.next_field(session)))
            for character in TYPED_TEXT_2:
                typed.append(session.key(character.encode()))
            figures["typed_bytes"] = median([len(b) for b, _ in typed])
            figures["typed_ms"] = median([t * 1000 if t is not None else None
                                          for _, t in typed])
            figures["typed_bytes_max"] = max(len(b) for b, _ in typed)
            recorded["typed"] = [b for b, _ in typed]

            # On to field 4, then through the rest of the form and round to field 1.
            moves.append(session.key(profile.next_field(session)))
            if profile.has_prompts:
                shown, dismissed, bells = [], [], []
                for round_number in range(PROMPT_ROUNDS):
                    session.key(b"0")
                    key = session.key
                    shown.append(key(profile.next_field(session)))
                    bells.append(session.first_s)
                    dismissed.append(key(b"x"))
                    session.key(ALT_D)
                figures["prompt_bytes"] = median([len(b) for b, _ in shown])
                figures["prompt_ms"] = median([t * 1000 for _, t in shown if t is not None])
                figures["prompt_bell_ms"] = median([t * 1000 for t in bells if t is not None])
                figures["unprompt_bytes"] = median([len(b) for b, _ in dismissed])
                figures["unprompt_ms"] = median([t * 1000 for _, t in dismissed
                                                 if t is not None])
                recorded["prompt"] = [shown[0][0], dismissed[0][0]]
                expect(shown[0][0], b"range 1 to 9", "the range prompt", log)
            for _ in range(4, 25):
                moves.append(session.key(profile.next_field(session)))
            figures["tab_bytes"] = median([len(b) for b, _ in moves])
            figures["tab_ms"] = median([t * 1000 if t is not None else None for _, t in moves])
            recorded["tab"] = [b for b, _ in moves]

            if profile.has_prompts:
                shown, dismissed, bells = [], [], []
                for round_number in range(REDRAW_ROUNDS):
                    key = session.key
                    shown.append(key(ALT_E))
                    bells.append(session.first_s)
                    dismissed.append(key(b"n"))
                figures["redraw_bytes"] = median([len(b) for b, _ in shown])
                figures["redraw_ms"] = median([t * 1000 for _, t in shown if t is not None])
                figures["redraw_bell_ms"] = median([t * 1000 for t in bells if t is not None])
                figures["unredraw_bytes"] = median([len(b) for b, _ in dismissed])
                figures["unredraw_ms"] = median([t * 1000 for _, t in dismissed
                                                 if t is not None])
                recorded["redraw"] = [shown[0][0], dismissed[0][0]]
                expect(shown[0][0], b"Erase all entries", "the erase question", log)
                # A full redraw: a change of size (to the same size) redraws everything.
                repaint = [session.signal(signal.SIGWINCH) for _ in range(REDRAW_ROUNDS)]
                figures["repaint_bytes"] = median([len(b) for b, _ in repaint])
                figures["repaint_ms"] = median([t * 1000 for _, t in repaint if t is not None])
                recorded["repaint"] = [repaint[0][0]]
            elif profile.repaint is not None:
                # The nearest thing the peer has: its repaint key, the whole screen again.
                repaint = [session.key(CTRL_L) for _ in range(REDRAW_ROUNDS)]
                figures["repaint_bytes"] = median([len(b) for b, _ in repaint])
                figures["repaint_ms"] = median([t * 1000 for _, t in repaint if t is not None])
                recorded["repaint"] = [repaint[0][0]]

            # Idle: nothing typed for idle_s seconds.
            ticks_before, ns_before = session.cpu_ticks(), session.cpu_ns()
            switches_before = session.status("voluntary_ctxt_switches")
            idle_start = time.monotonic()
            stray = bytearray()
            while time.monotonic() - idle_start < idle_s:
                chunk, _ = session._read_once(idle_start + idle_s - time.monotonic())
                stray += chunk
            elapsed = time.monotonic() - idle_start
            ticks = session.cpu_ticks() - ticks_before
            ns = session.cpu_ns() - ns_before
            hz = os.sysconf("SC_CLK_TCK")
            figures["idle_ticks_pct"] = 100.0 * ticks / hz / elapsed
            figures["idle_ns_pct"] = 100.0 * ns / 1e9 / elapsed
            figures["idle_wakeups"] = session.status("voluntary_ctxt_switches") - \
                switches_before
            figures["idle_bytes"] = len(stray)
            figures["peak_kib"] = session.status("VmHWM")

            sent_at = time.monotonic()
            os.write(session.master, ESC)
            code = session.wait_exit(STEP_TIMEOUT_S)
            figures["esc_ms"] = (session.exit_time - sent_at) * 1000 if code is not None \
                else None
            figures["exit_code"] = code
            figures["recorded"] = recorded
            if code != profile.esc_exit_code:
                log("%s: WARNING: Esc ended it with exit code %s" % (profile.name, code))
        finally:
            session.close()
    return figures


def first_frames(profiles, rounds, log):
    """Starts the programs in turns, `rounds` times each, and takes the median time to the
    waiting state and the bytes of the frame (the same every time), the peak memory and the
    median time to the first bytes read (the editor: its first write, the labels and fields
    with the cursor in the first field, sent before the probes' answers)."""
    times = {profile.name: [] for profile in profiles}
    firsts = {profile.name: [] for profile in profiles}
    sizes = {profile.name: set() for profile in profiles}
    peaks = {profile.name: [] for profile in profiles}
    for _ in range(rounds):
        for profile in profiles:
            with tempfile.TemporaryDirectory(prefix="bench-") as directory:
                # The floors write the editor's frame as it is and end at any byte: an answer
                # to its probes would end them.
                session = Session(profile.argv, directory, environment(directory),
                                  answer=False if profile.name.startswith("floor")
                                  else "probes")
                try:
                    frame, first, last = session.settle()
                    times[profile.name].append((last - session.start_time) * 1000)
                    firsts[profile.name].append((first - session.start_time) * 1000)
                    sizes[profile.name].add(len(frame))
                    peaks[profile.name].append(session.status("VmHWM"))
                finally:
                    session.close()
    for profile in profiles:
        log("%s: first frame %s bytes, %s ms" % (
            profile.name, sorted(sizes[profile.name]),
            " ".join("%.1f" % t for t in times[profile.name])))
    return ({name: median(values) for name, values in times.items()},
            {name: median(values) for name, values in peaks.items()},
            {name: median(values) for name, values in firsts.items()})


# --- instructions per typed character ---

def callgrind_total(profile, text, directory, out_file):
    """Runs the program under callgrind: the first frame, two moves to field 3 (the BBS
    name, 35 characters), `text` typed one character per pace (or the same time without it),
    then Esc. Returns the instructions executed."""
    argv = [shutil.which("valgrind"), "--tool=callgrind",
            "--callgrind-out-file=" + out_file] + profile.argv
    session = Session(argv, directory, environment(directory), quiet_s=CALLGRIND_QUIET_S,
                      timeout_s=CALLGRIND_TIMEOUT_S)
    try:
        session.settle()
        for _ in range(2):
            session.key(profile.next_field(session))
        for index in range(len(CALLGRIND_TEXT)):
            if text:
                os.write(session.master, text[index].encode())
            pause_end = time.monotonic() + CALLGRIND_PACE_S
            while time.monotonic() < pause_end:
                session._read_once(pause_end - time.monotonic())
        session.settle()
        os.write(session.master, ESC)
        if session.wait_exit(CALLGRIND_TIMEOUT_S) is None:
            raise RuntimeError("%s under callgrind did not end" % profile.name)
    finally:
        session.close()
    with open(out_file) as data:
        for line in data:
            if line.startswith("totals:") or line.startswith("summary:"):
                return int(line.split()[1])
    raise RuntimeError("no totals in " + out_file)


def instructions_per_character(profile, log):
    with tempfile.TemporaryDirectory(prefix="bench-cg-") as directory:
        with_text = callgrind_total(profile, CALLGRIND_TEXT, directory,
                                    os.path.join(directory, "with.out"))
        without = callgrind_total(profile, "", directory, os.path.join(directory, "without.out"))
    per = (with_text - without) / len(CALLGRIND_TEXT)
    log("%s: %d instructions with %d characters, %d without: %.0f each" %
        (profile.name, with_text, len(CALLGRIND_TEXT), without, per))
    return per


# --- the terminal types ---

# The byte figures of each terminal type: the step's name and its key or signal.
STEP_NAMES = ["typed", "moves", "prompt", "unprompt", "redraw", "unredraw", "repaint"]


def term_steps(profile, term, argv=None):
    """On one TERM: the first frame, the typed characters, the 24 moves round the form, for
    the editor the range prompt shown and dismissed and the erase question shown and answered,
    and a full redraw (the editor: a change of size; a peer: its repaint key). Returns the
    frame and the steps in order as (figure name or None, bytes); the steps without a name
    only bring the program where the next one starts."""
    with tempfile.TemporaryDirectory(prefix="bench-") as directory:
        session = Session(argv or profile.argv, directory, environment(directory, term),
                          answer=True)
        steps = []

        def step(name, keys):
            if isinstance(keys, int):
                steps.append((name, session.signal(keys)[0]))
            else:
                steps.append((name, session.key(keys)[0]))

        try:
            frame, _, _ = session.settle()
            for character in TYPED_TEXT:
                step("typed", character.encode())
            for _ in range(24):
                step("moves", profile.next_field(session))
            if profile.has_prompts:
                for _ in range(3):  # to field 4, "Number of Trys to Call"
                    step(None, profile.next_field(session))
                step(None, b"0")
                step("prompt", profile.next_field(session))
                step("unprompt", b"x")
                step(None, ALT_D)
                step("redraw", ALT_E)
                step("unredraw", b"n")
                step("repaint", signal.SIGWINCH)
            elif profile.repaint is not None:
                step("repaint", profile.repaint)
        finally:
            session.close()
    return frame, steps


def term_variants(profiles, work, log):
    """Each program on each TERM; for the editor also the model minimum of every step. The
    ncurses peer paints the editor's screen as the editor shows it on that TERM."""
    figures = {}
    for term in TERMS:
        figures[term] = {}
        for profile in profiles:
            argv = None
            if profile.name == "libform":
                screen, stream = screen_model.new_screen()
                screen_model.feed(stream, editor_frame)
                screen_file = os.path.join(work, "screen-%s.txt" % term)
                screen_model.write_screen_file(screen, screen_file)
                argv = [profile.argv[0], screen_file]
            frame, steps = term_steps(profile, term, argv)
            if profile.name == "dorvcfg":
                editor_frame = frame
            entry = {"frame": len(frame)}
            for name in STEP_NAMES:
                sizes = [len(sent) for step_name, sent in steps if step_name == name]
                if sizes:
                    entry[name] = median(sizes)
            if profile.name == "dorvcfg":
                model = screen_model.model_figures(
                    frame, [sent for _, sent in steps], term,
                    redraws={k for k, (name, _) in enumerate(steps) if name == "repaint"})
                entry["model_frame"] = model[0][1]
                for name in STEP_NAMES:
                    found = [m for (step_name, _), (_, m, _) in zip(steps, model[1:])
                             if step_name == name]
                    if found:
                        entry["model_" + name] = median(found)
                entry["checked"] = all(same for _, _, same in model)
                entry["worst"] = max(sent / found for (step_name, _), (sent, found, _) in
                                     zip([("frame", b"")] + steps, model)
                                     if found and step_name is not None)
                entry["recorded"] = [frame] + [sent for _, sent in steps]
            figures[term][profile.name] = entry
            log("%s on %s: %s" % (profile.name, term,
                                  {k: v for k, v in entry.items() if k != "recorded"}))
    return figures


# --- saving ---

def save_times(editor, floor, frame_file, rounds, log):
    """F10 from the first frame to the end of the program, the editor and the save floor in
    turns; the floor saves the bytes that the editor saved. Returns the median ms of each."""
    times = {"dorvcfg": [], "floor": []}
    saved_file = frame_file + ".cfg"
    for round_number in range(rounds):
        for name in ("dorvcfg", "floor"):
            if name == "floor" and (floor is None or not os.path.exists(saved_file)):
                continue
            argv = [editor] if name == "dorvcfg" else [floor, frame_file, saved_file]
            with tempfile.TemporaryDirectory(prefix="bench-") as directory:
                session = Session(argv, directory, environment(directory),
                                  answer="probes" if name == "dorvcfg" else False)
                try:
                    session.settle()
                    sent_at = time.monotonic()
                    os.write(session.master, F10 if name == "dorvcfg" else b"s")
                    code = session.wait_exit(STEP_TIMEOUT_S)
                    path = os.path.join(directory, "dorvance.cfg")
                    if code == 0 and os.path.exists(path):
                        times[name].append((session.exit_time - sent_at) * 1000)
                        if name == "dorvcfg" and round_number == 0:
                            shutil.copyfile(path, saved_file)
                    else:
                        log("save: WARNING: %s ended with %s and saved nothing" % (name, code))
                finally:
                    session.close()
    log("save: " + ", ".join("%s %s ms" % (name, " ".join("%.2f" % t for t in values))
                             for name, values in times.items()))
    return {name: median(values) for name, values in times.items()}


# --- a paste ---

def paste_arrives(editor, log):
    """One write of PASTE_KEYS keys: Tab 998 times, a digit, F10. Every key arrived when the
    digit is saved in the field 998 moves after the first (field 15, level 2's new time)."""
    with tempfile.TemporaryDirectory(prefix="bench-") as directory:
        session = Session([editor], directory, environment(directory))
        try:
            session.settle()
            sent_at = time.monotonic()
            os.write(session.master, TAB * (PASTE_KEYS - 2) + b"7" + b"\x1b[21~")
            code = session.wait_exit(60)
            elapsed = (time.monotonic() - sent_at) * 1000 if code is not None else None
        finally:
            session.close()
        saved = b""
        path = os.path.join(directory, "dorvance.cfg")
        if os.path.exists(path):
            with open(path, "rb") as config:
                saved = config.read()
    lines = saved.split(b"\r\n")
    arrived = code == 0 and len(lines) > 9 and lines[9] == b"  7"
    log("paste: exit code %s, line 10 %r, %s ms" % (code, lines[9] if len(lines) > 9 else None,
                                                    elapsed))
    return arrived, elapsed


# --- the report ---

def fmt(value, digits=1):
    if value is None:
        return "-"
    if isinstance(value, bool):
        return "yes" if value else "**no**"
    if isinstance(value, int) or float(value).is_integer():
        return "%d" % value
    return "%.*f" % (digits, value)


def verdict(ok):
    if ok is None:
        return ""
    return "met" if ok else "**missed**"


# The byte figures of the table: (step, what it is, the peers' step beside it).
BYTE_FIGURES = [
    ("frame", "first frame", "frame"),
    ("typed", "typed character (median)", "typed"),
    ("moves", "next field (median of 24; dialog: Down; whiptail: Tab to its next widget)",
     "moves"),
    ("prompt", "range prompt shown (0, Tab)", None),
    ("unprompt", "range prompt dismissed (any key)", None),
    ("redraw", "Alt-E erase question shown", None),
    ("unredraw", "Alt-E answered 'n'", None),
    ("repaint", "full redraw (the editor: a change of size; peers: Ctrl-L)", "repaint"),
]


def report(results, terms, floors, paste, saves, idle_s):
    """One table: each figure for the editor, the peers, the floor or model minimum, the goal."""
    ours = results["dorvcfg"]
    peers = [name for name in ("libform", "dialog", "whiptail") if name in results]
    rows = []

    def row(name, mine, peer_values, floor="", goal="", ok=None, digits=1):
        cells = [name, fmt(mine, digits)] + [fmt(v, digits) for v in peer_values] + \
            [floor if isinstance(floor, str) else fmt(floor, digits), goal, verdict(ok)]
        rows.append("| " + " | ".join(cells) + " |")

    def peer(key):
        return [results[name].get(key) for name in peers]

    for key, what, peer_key in BYTE_FIGURES:
        for term in TERMS:
            entry = terms[term]["dorvcfg"]
            mine = entry.get(key)
            found = entry.get("model_" + key)
            others = [terms[term][name].get(peer_key) if peer_key else None for name in peers]
            beaten = [other for other in others if other is not None]
            goal = "< peers, <= 1.1 model"
            if key == "moves" and term == "xterm-256color":
                goal += ", <= 23"
            if key == "typed":
                goal = "1"
            ok = None
            if mine is not None and found:
                ok = mine <= 1.1 * found and all(mine < other for other in beaten)
                if key == "moves" and term == "xterm-256color":
                    ok = ok and mine <= 23
                if key == "typed":
                    ok = mine <= 1 and all(mine <= other for other in beaten)
            row("%s, bytes, TERM=%s" % (what, term), mine, others, found, goal, ok)
    checked = all(terms[term]["dorvcfg"]["checked"] for term in TERMS)
    row("every model stream, replayed on pyte, gives the editor's screen", checked,
        [None] * len(peers), "", "yes", checked)
    row("worst step against its model minimum (all TERMs), ratio",
        max(terms[term]["dorvcfg"]["worst"] for term in TERMS), [None] * len(peers), "",
        "<= 1.1", max(terms[term]["dorvcfg"]["worst"] for term in TERMS) <= 1.1, 2)
    row("typed character, ms (median)", ours["typed_ms"], peer("typed_ms"), digits=2)
    row("next field, ms (median)", ours["tab_ms"], peer("tab_ms"), digits=2)
    row("range prompt shown, ms to the bell", ours.get("prompt_bell_ms"),
        [None] * len(peers), digits=2)
    row("range prompt shown, ms to the prompt (after the 150 ms beep)", ours.get("prompt_ms"),
        [None] * len(peers), digits=2)
    row("full redraw, ms", ours.get("repaint_ms"), peer("repaint_ms"), digits=2)
    floor_ms = floors["ms"].get("floor")
    ok = None if floor_ms is None else ours["frame_ms"] <= 1.3 * floor_ms
    row("start to waiting for input, ms (median of %d starts)" % FRAME_ROUNDS,
        ours["frame_ms"], peer("frame_ms"), "" if floor_ms is None else fmt(floor_ms, 2),
        "<= 1.3 floor", ok, 2)
    row("start to the first bytes (the editor: labels, fields, the cursor in the first "
        "field), ms", ours.get("first_write_ms"), peer("first_write_ms"), digits=2)
    static_ms = floors["ms"].get("floor-static")
    if static_ms is not None:
        row("start to waiting, the floor built statically, ms", None, [None] * len(peers),
            fmt(static_ms, 2))
    row("Esc to exit, ms", ours["esc_ms"], peer("esc_ms"), "", "about 50",
        ours["esc_ms"] is not None and ours["esc_ms"] <= 60)
    save_floor = saves.get("floor")
    row("F10: save and exit, ms (median of %d)" % SAVE_ROUNDS, saves.get("dorvcfg"),
        [None] * len(peers), "" if save_floor is None else fmt(save_floor, 2),
        "about the floor", None if save_floor is None or saves.get("dorvcfg") is None
        else saves["dorvcfg"] <= 1.3 * save_floor, 2)
    row("idle %g s, %% of a core (utime+stime)" % idle_s, ours["idle_ticks_pct"],
        peer("idle_ticks_pct"), "", "0", round(ours["idle_ticks_pct"], 1) == 0.0, 2)
    row("idle %g s, %% of a core (run time, ns)" % idle_s, ours["idle_ns_pct"],
        peer("idle_ns_pct"), digits=4)
    row("idle %g s, wake-ups" % idle_s, ours["idle_wakeups"], peer("idle_wakeups"), "0", "0",
        ours["idle_wakeups"] == 0)
    row("idle %g s, bytes sent" % idle_s, ours["idle_bytes"], peer("idle_bytes"))
    floor_kib = floors["kib"].get("floor")
    static_kib = floors["kib"].get("floor-static")
    floor_text = "%s dynamic, %s static" % (fmt(floor_kib), fmt(static_kib))
    row("peak resident memory, KiB (VmHWM)", ours["peak_kib"], peer("peak_kib"), floor_text,
        "<= 1.5 dynamic floor", None if floor_kib is None else
        ours["peak_kib"] <= 1.5 * floor_kib)
    arrived, paste_ms = paste
    row("paste of %d keys in one write: every key arrived" % PASTE_KEYS, arrived,
        [None] * len(peers), "", "yes", arrived)
    row("paste of %d keys, ms to the end" % PASTE_KEYS, paste_ms, [None] * len(peers))
    if "instructions" in ours:
        row("instructions per typed character", ours["instructions"], peer("instructions"),
            digits=0)
    header = ["| figure | dorvcfg | " + " | ".join(peers) + " | floor / model minimum | goal | |",
              "|---|---:|" + "---:|" * len(peers) + "---:|---|---|"]
    return "\n".join(header + rows)


def machine():
    facts = {}
    try:
        listing = subprocess.run(["lscpu"], capture_output=True, text=True).stdout
        for line in listing.splitlines():
            key, _, value = line.partition(":")
            facts[key.strip()] = value.strip()
    except OSError:
        pass
    cpu = facts.get("Model name", "?")
    if "CPU family" in facts:
        cpu += " (family %s, model %s)" % (facts["CPU family"], facts.get("Model", "?"))
    if "Hypervisor vendor" in facts:
        cpu += ", %s guest" % facts["Hypervisor vendor"]
    return "%s, %d CPUs, Linux %s, %s" % (cpu, len(os.sched_getaffinity(0)), os.uname().release,
                                          time.strftime("%Y-%m-%d %H:%M %Z"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--editor", required=True)
    parser.add_argument("--libform", help="the ncurses peer (libform_peer.c), built")
    parser.add_argument("--floor", help="frame_floor.c, built as usual")
    parser.add_argument("--floor-static", help="frame_floor.c, built statically")
    parser.add_argument("--dialog", default=shutil.which("dialog"))
    parser.add_argument("--whiptail", default=shutil.which("whiptail"))
    parser.add_argument("--starter", help="starter.c, built: times a start from its exec on")
    parser.add_argument("--idle", type=float, default=10.0)
    parser.add_argument("--no-callgrind", action="store_true")
    parser.add_argument("--save-bytes", help="folder for the bytes recorded at each step")
    parser.add_argument("--no-slow-link", action="store_true",
                        help="skips the programs behind a relay of fixed rate and delay")
    parser.add_argument("--slow-link-only", action="store_true",
                        help="only the programs behind the relay")
    args = parser.parse_args()
    global STARTER
    STARTER = os.path.abspath(args.starter) if args.starter else None

    def log(text):
        print(text, file=sys.stderr, flush=True)

    work = tempfile.mkdtemp(prefix="bench-files-")
    editor = editor_profile(os.path.abspath(args.editor))
    # The peers paint the editor's screen: its first frame, replayed, gives the cells, and
    # the floor writes the very bytes.
    with tempfile.TemporaryDirectory(prefix="bench-") as directory:
        session = Session(editor.argv, directory, environment(directory), answer=True)
        try:
            frame, _, _ = session.settle()
        finally:
            session.close()
    screen, stream = screen_model.new_screen()
    screen_model.feed(stream, frame)
    screen_file = os.path.join(work, "screen.txt")
    screen_model.write_screen_file(screen, screen_file)
    frame_file = os.path.join(work, "frame.bin")
    with open(frame_file, "wb") as out:
        out.write(frame)

    profiles = [editor]
    if args.libform:
        profiles.append(libform_profile(os.path.abspath(args.libform), screen_file))
    if args.dialog:
        profiles.append(dialog_profile(args.dialog))
    if args.whiptail:
        profiles.append(whiptail_profile(args.whiptail))
    floors = []
    if args.floor:
        floors.append(floor_profile(os.path.abspath(args.floor), frame_file))
    if args.floor_static:
        floors.append(floor_profile(os.path.abspath(args.floor_static), frame_file,
                                    "floor-static"))
    if args.slow_link_only:
        links, link_floors = slow_link.run(profiles, environment, TERM, log)
        print(slow_link.report(links, link_floors, [p.name for p in profiles[1:]]))
        return 0
    results = {}
    frame_ms, _, first_ms = first_frames(profiles + floors, FRAME_ROUNDS, log)
    floor_ms, floor_kib = {}, {}
    for profile in floors:
        floor_ms[profile.name] = frame_ms[profile.name]
        _, peaks, _ = first_frames([profile], 1, log)
        floor_kib[profile.name] = peaks[profile.name]
    for profile in profiles:
        results[profile.name] = run_script(profile, args.idle, log)
        results[profile.name]["frame_ms"] = frame_ms[profile.name]
        results[profile.name]["first_write_ms"] = first_ms[profile.name]
        if not args.no_callgrind and shutil.which("valgrind"):
            results[profile.name]["instructions"] = instructions_per_character(profile, log)
    terms = term_variants(profiles, work, log)
    paste = paste_arrives(editor.argv[0], log)
    links = None
    if not args.no_slow_link:
        links, link_floors = slow_link.run(profiles, environment, TERM, log)
    saves = save_times(editor.argv[0], os.path.abspath(args.floor) if args.floor else None,
                       frame_file, SAVE_ROUNDS, log)
    if args.save_bytes:
        os.makedirs(args.save_bytes, exist_ok=True)
        for term in TERMS:
            with open(os.path.join(args.save_bytes, "dorvcfg-%s.bin" % term), "wb") as out:
                out.write(b"\n=====\n".join(terms[term]["dorvcfg"]["recorded"]))
        for name, figures in results.items():
            for step, chunks in figures["recorded"].items():
                if isinstance(chunks, bytes):
                    chunks = [chunks]
                with open(os.path.join(args.save_bytes, "%s-%s.bin" % (name, step)),
                          "wb") as out:
                    out.write(b"\n=====\n".join(chunks))
    shutil.rmtree(work, ignore_errors=True)
    print("Machine: " + machine())
    print("Terminal: pseudo-terminal %d x %d, LANG=C.UTF-8; TERM=%s but where a row names "
          "another" % (COLUMNS, ROWS, TERM))
    print()
    print(report(results, terms, {"ms": floor_ms, "kib": floor_kib}, paste, saves, args.idle))
    if links is not None:
        print()
        print("Over a slow link (TERM=%s, the relay of slow_link.py):" % TERM)
        print()
        print(slow_link.report(links, link_floors, [p.name for p in profiles[1:]]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
