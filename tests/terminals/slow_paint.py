#!/usr/bin/env python3
"""The order of painting over a slow line: the editor's output reaches an emulator through a
relay of a fixed rate (2400 baud, 10 bits a byte), and the emulator's answers go back the same
way, so that the probes' answers come when they would from a terminal at the end of such a
line. The screen is looked at after every piece that arrives; what is checked is the order in
which it fills, never a time:

- the first field's label and the field itself, with the cursor in it, are shown while no
  line-drawing or shade glyph is on the screen;
- every other label and field is shown before the first glyph of the frame, and the whole
  frame before the first shade of the backdrop;
- no such glyph, beyond the width probe's own, left the editor before the probe's answer had
  reached it;
- at the end the screen is the golden first screen, the cursor in the first field.

With --silent the emulator's answers are dropped, as from a terminal that never answers: the
glyphs held back for the width's answer must still come, and the screen be whole.

Usage: slow_paint.py --editor PATH [--emulator vterm|pyte] [--baud 2400] [--silent]
                     [--build DIR]
"""

import argparse
import os
import select
import shutil
import sys
import tempfile
import time

import emulators
import screens
from session import COLUMNS, GOLDEN, ROWS, start_editor

TERM = "xterm-256color"
PIECE = 8  # bytes that cross the line together
FIRST_ROW = 3  # the first field's row and its group: the label from column 11 (0-based 10)
FIRST_COLUMNS = range(10, 31 + 14)  # to the end of the 14 cells of the field at column 32
PROBE = "\x1b[2H\u2500\u2592\x1b[6n".encode()
TIMEOUT_S = 90


def kind(text):
    """The stage a glyph belongs to: the frame's line drawing, the backdrop's shades, text."""
    if "\u2500" <= text <= "\u257f":
        return "frame"
    if "\u2580" <= text <= "\u259f":
        return "backdrop"
    return "text"


class Line:
    """A serial line each way between the editor's pseudo-terminal and the emulator."""

    def __init__(self, editor, emulator, baud, cwd, silent=False):
        self.emulator = emulator
        self.silent = silent
        self.byte_s = 10.0 / baud if baud else 0.0
        self.master, self.process = start_editor(editor, cwd, TERM)
        self.out = []  # (time it arrives, piece)
        self.back = []
        self.out_free = self.back_free = 0.0
        self.sent = bytearray()  # what the editor wrote, in order
        self.sent_before_answer = None  # its bytes before the first answer reached it
        self.arrived = bytearray()  # what has reached the emulator
        self.last_write = time.monotonic()
        self.closed = False

    def _queue(self, data, queue, free):
        now = time.monotonic()
        for at in range(0, len(data), PIECE):
            piece = data[at:at + PIECE]
            free = max(now, free) + len(piece) * self.byte_s
            queue.append((free, piece))
        return free

    def pump(self, on_arrival):
        """One round: reads what the editor wrote, delivers what is due. False when idle."""
        now = time.monotonic()
        due = [t for t, _ in self.out[:1] + self.back[:1]]
        wait = max(0.0, min(due) - now) if due else 0.05
        ready, _, _ = select.select([] if self.closed else [self.master], [], [], wait)
        if ready:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                chunk = b""
            if chunk:
                self.sent += chunk
                self.last_write = time.monotonic()
                self.out_free = self._queue(chunk, self.out, self.out_free)
            else:
                self.closed = True
        now = time.monotonic()
        while self.back and self.back[0][0] <= now:
            if self.sent_before_answer is None:
                self.sent_before_answer = bytes(self.sent)
            os.write(self.master, self.back.pop(0)[1])
        while self.out and self.out[0][0] <= now:
            piece = self.out.pop(0)[1]
            self.arrived += piece
            answer = self.emulator.feed(piece)
            if answer and not self.silent:
                self.back_free = self._queue(answer, self.back, self.back_free)
            on_arrival()
        return bool(ready or due)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.master)
        self.emulator.close()


def check(line, golden):
    """Runs the line until the editor is quiet and everything has arrived; the faults."""
    failures = []
    text_cells = [(x, y) for y in range(golden.rows) for x in range(golden.columns)
                  if kind(golden.cells[y][x][0]) == "text"]
    frame_cells = [(x, y) for y in range(golden.rows) for x in range(golden.columns)
                   if kind(golden.cells[y][x][0]) == "frame"]
    state = {"cleared": False, "first": False, "frame": False, "backdrop": False}

    def same(screen, cells):
        return all(screens.seen(screen.cells[y][x]) == screens.seen(golden.cells[y][x]) and
                   screen.cells[y][x][0] == golden.cells[y][x][0] for x, y in cells)

    def on_arrival():
        if not state["cleared"]:
            state["cleared"] = b"\x1b[2J" in line.arrived
            if not state["cleared"]:
                return
        screen = line.emulator.screen()
        kinds = {kind(cell[0]) for row in screen.cells for cell in row}
        if not state["first"]:
            first = [(x, FIRST_ROW) for x in FIRST_COLUMNS]
            if same(screen, first) and screen.cursor[:2] == golden.cursor[:2]:
                state["first"] = True
                glyphs = kinds & {"frame", "backdrop"}
                if glyphs:
                    failures.append("the first field, its label and the cursor were shown only "
                                    "after glyphs of the %s" % " and ".join(sorted(glyphs)))
        if not state["frame"] and "frame" in kinds:
            state["frame"] = True
            if not same(screen, text_cells):
                failures.append("the frame began before every label and field was shown:\n  " +
                                "\n  ".join(screens.differences(golden, screen, cursor=False)[:9]))
        if not state["backdrop"] and "backdrop" in kinds:
            state["backdrop"] = True
            if not same(screen, frame_cells):
                failures.append("the backdrop began before the frame was whole")

    deadline = time.monotonic() + TIMEOUT_S
    while time.monotonic() < deadline:
        busy = line.pump(on_arrival)
        # Silent, the glyphs come only after the editor's wait for the answer: quiet is
        # then taken to be far longer than that wait.
        quiet = time.monotonic() - line.last_write > (5.0 if line.silent else 1.0)
        if not busy and quiet and not line.out and not line.back:
            break
    else:
        failures.append("the editor's output did not come to an end in %d s" % TIMEOUT_S)
    if not state["first"]:
        failures.append("the first field, its label and the cursor were never shown")
    before = line.sent_before_answer if line.sent_before_answer is not None else bytes(line.sent)
    glyphs = [character for character in before.replace(PROBE, b"").decode("utf-8", "replace")
              if kind(character) != "text"]
    if glyphs and not line.silent:
        failures.append("%d line-drawing or shade glyphs left before the width probe's answer "
                        "came back" % len(glyphs))
    diff = screens.differences(golden, line.emulator.screen())
    if diff:
        failures.append("the finished screen differs:\n  " + "\n  ".join(diff))
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--editor", required=True)
    parser.add_argument("--emulator", default="vterm", choices=["vterm", "pyte"])
    parser.add_argument("--baud", type=int, default=2400, help="0: no limit")
    parser.add_argument("--silent", action="store_true", help="the answers are dropped")
    parser.add_argument("--build", default=".")
    args = parser.parse_args()
    try:
        emulator = emulators.EMULATORS[args.emulator](COLUMNS, ROWS, args.build)
    except (OSError, ImportError) as error:
        print("SKIP: the emulator %s cannot run: %s" % (args.emulator, error))
        return 77
    golden = screens.from_golden(open(os.path.join(GOLDEN, TERM, "00-start.txt")).read())
    work = tempfile.mkdtemp(prefix="dorvslow.")
    line = Line(os.path.abspath(args.editor), emulator, args.baud, work, args.silent)
    try:
        failures = check(line, golden)
    finally:
        line.close()
        shutil.rmtree(work, ignore_errors=True)
    label = "%s at %s, TERM=%s%s" % (args.emulator,
                                     "%d baud" % args.baud if args.baud else "full speed", TERM,
                                     ", no answers" if args.silent else "")
    if failures:
        print("FAIL the order of painting, %s" % label)
        for failure in failures:
            print("  " + failure)
        return 1
    print("PASS the order of painting, %s" % label)
    return 0


if __name__ == "__main__":
    sys.exit(main())
