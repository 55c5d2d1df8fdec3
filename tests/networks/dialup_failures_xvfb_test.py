#!/usr/bin/env python3
"""A dial-up call that fails must say why in the Open Session dialog, and
leave OK ready for another try. The program runs on a virtual X server with
one dial-up definition whose port is a Hayes modem on a pseudo-terminal
(tests/peer/modemline.py); each case makes the modem answer otherwise (or
another program hold the port); xdotool logs on as a user would; the
status line must show the cause and keep it, which a screenshot of the
dialog's status strip confirms.

usage: dialup_failures_xvfb_test.py DEMO MODEMLINE [CASE...] [--part=K/N]
"""

import fcntl
import os
import pty
import re
import signal
import subprocess
import sys
import tempfile
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "platform", "ui"))
from xvfb_program import Failure, XProgram, keep_or_remove, missing_tools, run_table  # noqa: E402
from xwd_check import read_xwd  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "1240"))
MODEM = "Hayes compatible 28800"
ASYNC = "LocalMode=0\nProtocolStartupDelay=400\nLingerTimeout=3000\nRetrainTimeout=3000\nInitDelay=100\n"

# name, the modem's arguments, whether the port is held by another program,
# and the cause the status line must give.
CASES = [
    ("busy", ["--answer", "BUSY"], False, "Phone line busy"),
    ("no-carrier", ["--answer", "NO CARRIER"], False, "No answer"),
    ("no-answer", ["--answer", "NO ANSWER"], False, "No answer"),
    ("no-dialtone", ["--answer", "NO DIALTONE"], False, "No dial tone"),
    ("init-error", ["--command-answer", "ERROR"], False, "Modem initialization failure"),
    ("mute-modem", ["--mute"], False, "Timeout expired"),
    ("port-in-use", [], True, "Comm device currently unavailable"),
]
PREFIX = "Unable to establish session: "


class DialUp(XProgram):
    """The program with its modem, and no server behind the line."""

    def __init__(self, demo, modemline, display, case, tmp):
        _, modem_args, hold_port, _ = case
        self.display, self.seen, self.tmp = display, 0, tmp
        master, slave = pty.openpty()   # the far end of the line: nobody answers there
        tty.setraw(master)
        self.far = (master, slave)
        self.modem = subprocess.Popen([sys.executable, modemline, "--line", os.ttyname(slave), "--dial-ms", "300"]
                                      + modem_args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        port = self.modem.stdout.readline().split()
        if port[:1] != ["PTY"]:
            raise Failure("the modem did not start: %r" % port)
        self.holder = None
        if hold_port:
            # Another program has the port, as a comm port is held: alone.
            self.holder = os.open(port[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
            fcntl.flock(self.holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
        home = os.path.join(tmp, "home")
        os.makedirs(home)
        with open(os.path.join(home, "tesmarin.ini"), "w") as f:
            f.write("[Tesmarin]\nDoSplash=0\nConnect0=aModem,1,115200,5551234,<%s\n[Ports]\nCOM1=%s\n[Async]\n%s"
                    % (MODEM, port[1], ASYNC))
        env = dict(os.environ, DISPLAY=display, TESMARIN_HOME=home)
        env.pop("TESMARIN_NO_DISPLAY", None)
        env.setdefault("ASAN_OPTIONS", "detect_leaks=1")
        self.out = open(os.path.join(tmp, "program.out"), "w+")
        self.proc = subprocess.Popen([demo, "1"], env=env, stdout=self.out, stderr=subprocess.STDOUT)

    def stop(self):
        for p in (self.proc, self.modem):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        self.modem.stdout.close()
        self.out.close()
        for fd in self.far + ((self.holder,) if self.holder is not None else ()):
            os.close(fd)

    def statuses(self):
        return [l[7:] for l in self.lines() if l.startswith("STATUS ")]


def status_strip_inked(p, shot):
    """Dark pixels (text) in the strip at the bottom of the Open Session
    dialog, where only the status line lies."""
    ids = p.xdo("search", "--onlyvisible", "--name", "^Open Session$").split()
    geometry = p.xdo("getwindowgeometry", ids[-1]) if ids else ""
    m = re.search(r"Position: (\d+),(\d+).*Geometry: (\d+)x(\d+)", geometry, re.S)
    if not m:
        raise Failure("no Open Session window on the display")
    x0, y0, w, h = (int(v) for v in m.groups())
    with open(shot, "wb") as f:
        subprocess.run(["xwd", "-root", "-silent", "-display", p.display], stdout=f, check=True)
    width, height, pixel = read_xwd(shot)
    n = 0
    for y in range(y0 + h * 84 // 100, min(height, y0 + h - 6)):
        for x in range(x0 + 8, min(width, x0 + w - 8)):
            r, g, b = pixel(x, y)
            if r < 90 and g < 90 and b < 90:
                n += 1
    return n


def run_case(case, demo, modemline, display):
    name, _, _, cause = case
    tmp = tempfile.mkdtemp(prefix="dialup-")
    p = None
    try:
        p = DialUp(demo, modemline, display, case, tmp)
        if not p.wait_for(r"^DIALOG Open Session", 30):
            raise Failure("the Open Session dialog did not come")
        time.sleep(0.3)
        # A second try must dial again (OK is enabled). The held port fails
        # too fast for the status line to show another text between.
        for attempt in ((1,) if case[2] else (1, 2)):
            p.logon()
            if not p.wait_for(r"^STATUS " + re.escape(PREFIX + cause) + "$", 40):
                raise Failure("attempt %d: the status line never gave the cause: %r" % (attempt, p.statuses()))
            # What the session wrote stays: nothing clears it afterwards.
            time.sleep(2)
            if p.statuses()[-1] != PREFIX + cause:
                raise Failure("attempt %d: the cause went from the status line: %r" % (attempt, p.statuses()))
            if p.wait_for(r"^BOX ", 0.2):
                raise Failure("a box came: %r" % p.lines()[-3:])
            if attempt == 1:
                # Painted by now, or soon on a loaded machine.
                p.wait_until(lambda: status_strip_inked(p, os.path.join(tmp, "shot.xwd")) >= 20, 10,
                             "the dialog's status strip shows no text")
        p.focus("Open Session")
        p.xdo("key", "Escape")
        p.exit_cleanly()
        return None
    except Failure as e:
        return "%s: %s" % (name, e)
    finally:
        if p:
            p.stop()
        keep_or_remove(tmp, "DIALUP_KEEP")


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    skip = missing_tools()
    if skip:
        print(skip)
        return 77
    demo, modemline = sys.argv[1:3]
    return run_table(CASES, FIRST_DISPLAY, set(sys.argv[3:]),
                     lambda case, display: run_case(case, demo, modemline, display))


if __name__ == "__main__":
    sys.exit(main())
