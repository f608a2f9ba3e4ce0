#!/usr/bin/env python3
"""A distant link between a terminal and a program: the program runs in a pseudo-terminal of
its own (as on the far end of an SSH session), and every byte between it and the terminal
this relay runs in is held for a fixed delay each way and, where a rate is given, paced at
that many baud (ten bits a byte, as on a serial line). The window's size follows the
terminal's. The relay's terminal is put in raw mode while it runs, as an SSH client does.

  relay.py --delay MS [--baud N] [--mark FIFO] -- COMMAND [ARGS...]
  relay.py --drain FILE --seconds S [--ask TEXT]

--mark: a FIFO opened (for writing) before the program starts, so that whoever reads it is
ready; one line is written to it when the program's first output reaches the relay, before
the delay: the time (time.monotonic(), which is the same clock for every process here).
--drain: what a shell would be given after the program ends: the terminal in raw mode without
echo, every byte that arrives within S seconds written to FILE; --ask: a request sent to the
terminal first (Python escapes: "\\x1bP$q q\\x1b\\\\"), whose answer is then what arrives.
"""

import argparse
import fcntl
import os
import select
import signal
import struct
import sys
import termios
import time
import tty


class Direction:
    """One way of the link: bytes in, out after the delay, at the rate."""

    def __init__(self, out_fd, delay_s, baud):
        self.out_fd = out_fd
        self.delay_s = delay_s
        self.byte_s = 10.0 / baud if baud else 0.0
        self.queue = []  # [due time, bytes]
        self.line_free = 0.0  # when the line has sent what it was given

    def put(self, data, now):
        self.queue.append([now + self.delay_s, bytearray(data)])

    def next_due(self):
        if not self.queue:
            return None
        return max(self.queue[0][0], self.line_free) if self.byte_s else self.queue[0][0]

    def send(self, now):
        while self.queue and self.queue[0][0] <= now:
            due, data = self.queue[0]
            if self.byte_s:
                start = max(due, self.line_free)
                count = int((now - start) / self.byte_s) + 1 if now >= start else 0
                if count <= 0:
                    return
                piece, rest = bytes(data[:count]), data[count:]
                self.line_free = start + len(piece) * self.byte_s
            else:
                piece, rest = bytes(data), bytearray()
            try:
                os.write(self.out_fd, piece)
            except OSError:
                self.queue.clear()
                return
            if rest:
                self.queue[0][1] = rest
                return
            self.queue.pop(0)


def window_size(fd):
    try:
        return fcntl.ioctl(fd, termios.TIOCGWINSZ, b"\0" * 8)
    except OSError:
        return struct.pack("HHHH", 25, 80, 0, 0)


def relay(args):
    mark = open(args.mark, "w") if args.mark else None
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, window_size(0))
    pid = os.fork()
    if pid == 0:
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        for fd in (0, 1, 2):
            os.dup2(slave, fd)
        os.close(master)
        os.close(slave)
        os.execvp(args.command[0], args.command)
    os.close(slave)
    saved = termios.tcgetattr(0) if os.isatty(0) else None
    if saved is not None:
        tty.setraw(0)
    signal.signal(signal.SIGWINCH,
                  lambda *_: fcntl.ioctl(master, termios.TIOCSWINSZ, window_size(0)))
    delay = args.delay / 1000.0
    down = Direction(1, delay, args.baud)  # the program's output, to the terminal
    up = Direction(master, delay, args.baud)  # the terminal's keys and answers, to the program
    open_ends = {0, master}
    status = 0
    try:
        while True:
            now = time.monotonic()
            down.send(now)
            up.send(now)
            if master not in open_ends and not down.queue:
                break
            dues = [d for d in (down.next_due(), up.next_due()) if d is not None]
            timeout = max(0.0, min(dues) - now) if dues else None
            try:
                ready, _, _ = select.select(list(open_ends), [], [], timeout)
            except InterruptedError:
                continue
            now = time.monotonic()
            for fd in ready:
                try:
                    data = os.read(fd, 65536)
                except OSError:
                    data = b""
                if not data:
                    open_ends.discard(fd)
                    continue
                if fd == master:
                    if mark is not None:
                        mark.write("%.6f\n" % now)
                        mark.close()
                        mark = None
                    down.put(data, now)
                else:
                    up.put(data, now)
        _, wait_status = os.waitpid(pid, 0)
        status = os.waitstatus_to_exitcode(wait_status)
    finally:
        if saved is not None:
            termios.tcsetattr(0, termios.TCSAFLUSH, saved)
    return status if status >= 0 else 128 - status


def drain(args):
    saved = termios.tcgetattr(0)
    mode = termios.tcgetattr(0)
    mode[3] &= ~(termios.ICANON | termios.ECHO)  # what is pending stays to be read
    termios.tcsetattr(0, termios.TCSANOW, mode)
    if args.ask:
        os.write(1, args.ask.encode().decode("unicode_escape").encode("latin-1"))
    got = bytearray()
    end = time.monotonic() + args.seconds
    try:
        while True:
            left = end - time.monotonic()
            if left <= 0:
                break
            ready, _, _ = select.select([0], [], [], left)
            if ready:
                data = os.read(0, 4096)
                if not data:
                    break
                got += data
    finally:
        termios.tcsetattr(0, termios.TCSANOW, saved)
    with open(args.drain + ".part", "wb") as out:
        out.write(bytes(got))
    os.replace(args.drain + ".part", args.drain)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--delay", type=float, default=0.0, help="milliseconds each way")
    parser.add_argument("--baud", type=int, default=0)
    parser.add_argument("--mark")
    parser.add_argument("--drain")
    parser.add_argument("--seconds", type=float, default=1.5)
    parser.add_argument("--ask")
    parser.add_argument("command", nargs="*")
    args = parser.parse_args()
    if args.drain:
        return drain(args)
    if not args.command:
        parser.error("no command")
    return relay(args)


if __name__ == "__main__":
    sys.exit(main())
