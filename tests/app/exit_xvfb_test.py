#!/usr/bin/env python3
"""Windows taken away under a modal dialog, and the end of the display, on
a virtual X server against the server double, logged on as Bob Jones:

  closed   Help > About; another client destroys the About box's X window
           (xdotool windowclose): the box goes, its place on the screen
           shows the frame again. About once more; the frame's X window is
           destroyed under it: the frame, which does not close under a
           dialog, shows again. Escape, then Alt+F4 and OK end the program
           with status 0.
  lost     Help > About; the X server ends (as at the end of the desktop
           session): the program says the display was lost and ends with
           status 1.
  lost-waiting  the same while the Open Session dialog waits for the
           sections of a logon the server does not answer.

In both the sanitizer build reports nothing, also not while the sessions
hang up at the end.

usage: exit_xvfb_test.py DEMO SERVER FIXTURE [CASE...]
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform", "ui"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xvfb_program import (SANITIZER, Failure, XProgram, keep_or_remove, missing_tools,  # noqa: E402
                          start_xvfb)

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "1740"))
INI = "[Tesmarin]\nTimeout=10\nDoSplash=0\nConnect0=tDemo,#127.0.0.1\n[tips]\n1155=1\n"
FRAME = "Tesmarin - [Dorvel]"


def logged_on(p):
    p.expect(r"^DIALOG Open Session", 30, "the Open Session dialog did not come")
    time.sleep(0.5)
    p.logon()
    p.expect(r"^WINDOWS 1", 30, "the Dorvel window did not open")
    time.sleep(0.5)


def about(p):
    if not p.focus(FRAME):
        raise Failure("no main frame to open About from")
    p.xdo("key", "alt+h")
    time.sleep(0.3)
    p.xdo("key", "a")
    p.expect(r"^DIALOG About", 10, "About did not open")
    box = p.window_named("^About")
    if not box:
        raise Failure("the About box is not on the screen")
    time.sleep(0.5)
    return box


def geometry(p, window):
    out = p.xdo("getwindowgeometry", "--shell", window)
    g = dict(line.split("=") for line in out.splitlines() if "=" in line)
    return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])


def region(p, rect):
    width, _, pixel = p.shot()
    x, y, w, h = rect
    return [pixel(i, j) for j in range(y + 2, y + h - 2, 3) for i in range(x + 2, min(x + w - 2, width), 3)]


class Program(XProgram):
    def events_of(self, name):
        if not os.path.exists(self.events):
            return []
        with open(self.events) as f:
            return [l for l in f if '"event": "%s"' % name in l]


def ended(p, status):
    try:
        code = p.proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end")
    if code != status:
        raise Failure("exit status %d, not %d" % (code, status))


def closed(p, x):
    logged_on(p)
    box = about(p)
    rect = geometry(p, box)
    shown = region(p, rect)
    p.xdo("windowclose", box)
    if not p.window_gone("^About", 10):
        raise Failure("the About box stayed after its window was destroyed")
    time.sleep(0.5)
    if p.proc.poll() is not None:
        raise Failure("the program ended when the box's window was destroyed")
    after = region(p, rect)
    if sum(a != b for a, b in zip(shown, after)) < len(shown) // 4:
        raise Failure("the About box's place still shows the box")

    about(p)
    frame = p.window_named("^Tesmarin - ")
    p.xdo("windowclose", frame)
    time.sleep(1.5)
    if p.proc.poll() is not None:
        raise Failure("the program ended when the frame's window was destroyed")
    again = p.window_named("^Tesmarin - ", 10)
    if not again or again == frame:
        raise Failure("the frame did not show again")
    if not p.focus("About Tesmarin"):
        raise Failure("the About box went with the frame's window")
    p.xdo("key", "Escape")
    if not p.window_gone("^About", 10):
        raise Failure("Escape did not close About")
    p.focus(FRAME)
    p.xdo("key", "alt+F4")
    p.expect(r"^BOX Tesmarin\|All open sessions will be closed", 10, "Alt+F4 did not ask")
    time.sleep(0.3)
    p.xdo("key", "Return")
    ended(p, 0)


def lost(p, x):
    logged_on(p)
    about(p)
    x.send_signal(signal.SIGKILL)
    x.wait()
    ended(p, 1)
    if not any("connection to the X display was lost" in l for l in p.lines()):
        raise Failure("the program did not say why it ended")


def lost_waiting(p, x):
    p.expect(r"^DIALOG Open Session", 30, "the Open Session dialog did not come")
    p.control("script stall 9")
    time.sleep(0.5)
    p.logon()
    end = time.time() + 20
    while not p.events_of("stalled"):
        if time.time() > end:
            raise Failure("the logon did not come to the request the server leaves unanswered")
        time.sleep(0.2)
    time.sleep(0.5)
    x.send_signal(signal.SIGKILL)
    x.wait()
    ended(p, 1)
    if not any("connection to the X display was lost" in l for l in p.lines()):
        raise Failure("the program did not say why it ended")


CASES = [("closed", closed), ("lost", lost), ("lost-waiting", lost_waiting)]


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    skip = missing_tools()
    if skip:
        print(skip)
        return 77
    demo, server, fixture = sys.argv[1:4]
    only = sys.argv[4:]
    failures = []
    number = FIRST_DISPLAY
    for name, run in CASES:
        if only and name not in only:
            continue
        tmp = tempfile.mkdtemp(prefix="tesmarin-exit-")
        x, display, number = start_xvfb(number)
        p = Program()
        p.start(demo, server, fixture, display, tmp, INI)
        failure = None
        try:
            run(p, x)
        except Failure as e:
            failure = "%s: %s; the program said last:\n  %s" % (name, e, "\n  ".join(p.lines()[-30:]))
        finally:
            out = "\n".join(p.lines())
            p.stop()
            if x.poll() is None:
                x.send_signal(signal.SIGTERM)
                x.wait()
        if SANITIZER.search(out):
            failure = (failure + "\n" if failure else name + ": ") + "sanitizer report:\n" + out[-6000:]
        print("%s %s" % ("FAIL" if failure else "ok  ", name), flush=True)
        if failure:
            failures.append(failure)
        keep_or_remove(tmp, "TESMARIN_KEEP_EXIT")
    for f in failures:
        print("\n" + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
