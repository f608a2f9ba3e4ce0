#!/usr/bin/env python3
"""The editor inside GNU screen, itself in a private tmux server (the outer terminal), with
screen's default settings: the system's screenrc and no ~/.screenrc of the user's.

  screen_case.py --editor BIN --case esc|esc-then-key|cjkwidth

esc: the editor, mouse reporting on, ends at a single Esc (exit code 0, nothing written) as
     it does in a terminal; screen's own Esc handling must not hold the key back.
esc-then-key: Esc and Down typed at once, which screen passes on together: still Esc, then
     Down (the editor ends as at a single Esc), never Alt-Down.
cjkwidth: with `cjkwidth on` (screen draws ambiguous-width characters two cells wide) the
     form keeps its layout: each cell holds the golden screen's character or its ASCII
     look-alike, and every row ends at the frame's border.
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--editor", required=True)
    parser.add_argument("--case", required=True, choices=["esc", "esc-then-key", "cjkwidth"])
    args = parser.parse_args()
    for tool in ("screen", "tmux"):
        if not shutil.which(tool):
            print("SKIP: %s is not installed" % tool)
            return 77
    work = tempfile.mkdtemp(prefix="dorvscreen.")
    home = os.path.join(work, "home")
    os.makedirs(home)
    config = "/etc/screenrc" if os.path.exists("/etc/screenrc") else "/dev/null"
    if args.case == "cjkwidth":
        own = os.path.join(work, "screenrc")
        with open(own, "w") as out:
            out.write("source %s\ncjkwidth on\n" % config)
        config = own
    name = "dorv%d" % os.getpid()
    inner = "HOME=%s screen -c %s -S %s" % (shlex.quote(home), shlex.quote(config), name)
    old_home = os.environ.get("HOME")
    os.environ["HOME"] = home
    host = session.TmuxHost(os.path.abspath(args.editor), "tmux-256color", work, 0, inner=inner)
    if old_home is not None:
        os.environ["HOME"] = old_home
    failures = []
    try:
        golden = screens.from_golden(open(os.path.join(session.GOLDEN, "screen", "00-start.txt")).read())
        if args.case in ("esc", "esc-then-key"):
            # The form is up when the hint row is there (the colours are screen's to change).
            got, diff = wait(host, golden, look_alikes=False)
            if diff:
                failures.append("the form did not come up in screen:\n  " + "\n  ".join(diff))
            else:
                host.send(b"\x1b" if args.case == "esc" else b"\x1b\x1b[B")
                code = host.wait_exit(5.0)
                if code is None:
                    failures.append("a single Esc did not end the editor within 5 s (mouse "
                                    "reporting on); screen:\n  " + "\n  ".join(
                                        host.screen().row_text(r) for r in range(25)))
                elif code != 0:
                    failures.append("exit code %d after Esc, expected 0" % code)
                if os.path.exists(os.path.join(work, "dorvance.cfg")):
                    failures.append("Esc wrote dorvance.cfg")
        else:
            got, diff = wait(host, golden, look_alikes=True)
            if diff:
                failures.append("with cjkwidth on the form lost its layout:\n  " + "\n  ".join(diff))
    finally:
        # screen keeps its session when its terminal goes away (autodetach): end it first.
        subprocess.run(["screen", "-S", name, "-X", "quit"], env=dict(os.environ, HOME=home),
                       capture_output=True)
        host.tm("kill-server")
        shutil.rmtree(work, ignore_errors=True)
    label = "screen %s" % args.case
    return session.verdict(label, failures)


def wait(host, golden, look_alikes):
    end = time.monotonic() + session.STEP_TIMEOUT_S
    diff = ["no screen"]
    got = None
    while time.monotonic() < end:
        got = host.screen()
        diff = screens.differences(golden, got, look_alikes=look_alikes, colours=False,
                                   cursor=False)
        if not diff:
            break
        time.sleep(0.1)
    return got, diff


if __name__ == "__main__":
    sys.exit(main())
