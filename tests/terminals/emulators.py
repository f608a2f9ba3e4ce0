"""The terminal emulators the editor's output is fed to, in the loop: every byte the editor
writes goes into the emulator, every answer the emulator gives (device attributes, cursor
position) goes back to the editor, as with a real terminal.

Each has feed(bytes) -> answer bytes, resize(columns, rows) and screen() -> screens.Screen.
"""

import os
import subprocess

import screens

HERE = os.path.dirname(os.path.abspath(__file__))


class PipeEmulator:
    """A helper process speaking the line protocol of vterm_emu.c (libvterm, xterm.js)."""

    def __init__(self, argv, columns, rows):
        self.process = subprocess.Popen(argv + [str(columns), str(rows)], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, bufsize=1)
        self.answers = bytearray()

    def _send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def _read_until_screen(self):
        lines = []
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError("the emulator ended")
            line = line.rstrip("\n")
            if line.startswith("A "):
                self.answers += bytes.fromhex(line[2:])
            elif line == ".":
                return lines
            else:
                lines.append(line)

    def feed(self, data):
        self._send("D " + data.hex())
        self._send("P")
        self._read_until_screen()
        answers, self.answers = bytes(self.answers), bytearray()
        return answers

    def _screen_lines(self):
        self._send("S")
        return self._read_until_screen()

    def resize(self, columns, rows):
        self._send("Z %d %d" % (rows, columns))

    def screen(self):
        return screens.parse_dump(self._screen_lines())

    def close(self):
        try:
            self._send("Q")
            self.process.stdin.close()
        except (BrokenPipeError, ValueError):
            pass
        self.process.wait(timeout=5)


def vterm(columns, rows, build_dir):
    return PipeEmulator([os.path.join(build_dir, "vterm_emu")], columns, rows)


def xtermjs(columns, rows, build_dir):
    if not os.path.isdir(os.path.join(HERE, "xtermjs", "node_modules", "@xterm", "headless")):
        raise OSError("@xterm/headless is not installed (tools/install-deps --tests runs npm ci)")
    return PipeEmulator(["node", os.path.join(HERE, "xtermjs", "emu.js")], columns, rows)


class Pyte:
    """pyte: no REP; answers through write_process_input."""

    COLOURS = {"black": 0, "red": 1, "green": 2, "brown": 3, "yellow": 3, "blue": 4,
               "magenta": 5, "cyan": 6, "white": 7}

    def __init__(self, columns, rows, build_dir=None):
        import pyte
        from pyte import graphics

        self.pyte = pyte
        self.answers = bytearray()
        emulator = self

        class AnsweringScreen(pyte.Screen):
            def write_process_input(self, data):
                emulator.answers += data.encode("utf-8")

            # pyte hands a private "CSI ? ... r" (xterm's XTRESTORE) to its margins with a
            # keyword they do not take, and fails; a terminal ignores a private sequence it
            # does not know.
            def set_margins(self, *args, private=False, **kwargs):
                if not private:
                    super().set_margins(*args, **kwargs)

        self.screen_ = AnsweringScreen(columns, rows)
        self.stream = pyte.ByteStream(self.screen_)
        self.by_hex = {value: index for index, value in enumerate(graphics.FG_BG_256)}

    def feed(self, data):
        self.stream.feed(data)
        answers, self.answers = bytes(self.answers), bytearray()
        return answers

    def resize(self, columns, rows):
        self.screen_.resize(rows, columns)

    def _colour(self, name):
        if name == "default":
            return "d"
        if name.startswith("bright") and name[6:] in self.COLOURS:
            return str(self.COLOURS[name[6:]] + 8)
        if name in self.COLOURS:
            return str(self.COLOURS[name])
        return str(self.by_hex.get(name, name))

    def screen(self):
        s = self.screen_
        cells = []
        for y in range(s.lines):
            row = []
            line = s.buffer[y]
            for x in range(s.columns):
                char = line[x]
                text = char.data if char.data else ""
                row.append((text if text else " ", self._colour(char.fg), self._colour(char.bg),
                            bool(char.bold)))
            cells.append(row)
        cursor = (min(s.cursor.x, s.columns - 1), s.cursor.y, 0 if s.cursor.hidden else 1)
        return screens.normalise(screens.Screen(s.columns, s.lines, cursor, cells))

    def close(self):
        pass


EMULATORS = {"vterm": vterm, "xtermjs": xtermjs, "pyte": Pyte}


def tab_stops(width, columns):
    """What `tabs -N` sends: every stop cleared, then one every N columns."""
    out = b"\r\x1b[3g"
    for column in range(width, columns, width):
        out += b"\x1b[%dG\x1bH" % (column + 1)
    return out + b"\r"
