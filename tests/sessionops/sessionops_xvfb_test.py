#!/usr/bin/env python3
"""Session operations in the running program, on a virtual X server: Bob
logs on through Open Session typed by xdotool, the Dorvel window opens, and
the demo's keys (Ctrl+Shift and a digit) act on the server double:

1. a subject is posted: a new row under the postbox;
2. "Lunch" moves into the folder "Plans": its row leaves the postbox;
3. "Notice" is deleted while the double refuses deletes: box 1034, and the
   row stays;
4. "plan.txt" is fetched while the double slows downloads: closing the main
   window asks 32719, Cancel keeps the program open, the download ends, and
   the program then exits cleanly.

Pictures of the frame after each step are kept when KEEP_SHOTS names a
folder.

usage: sessionops_xvfb_test.py DEMO SERVER FIXTURE
"""

import os
import shutil
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xvfb_program import SANITIZER, Failure, XProgram, start_xvfb  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "1020"))


class Program(XProgram):
    settle_seconds = 0.3

    def __init__(self, demo, server, fixture, display, tmp):
        self.rows, self.shots = {}, []
        self.start(demo, server, fixture, display, tmp,
                   "[Tesmarin]\nTimeout=20\nDoSplash=0\nConnect0=tDemo,#127.0.0.1\n[tips]\n1155=1\n")

    def saw(self, line):
        if line.startswith("ROWS "):
            parts = line.split()
            self.rows[int(parts[1])] = [int(i) for i in parts[2:]]
        elif line.startswith("SHOT "):
            self.shots.append(line[5:])

    def expect(self, pattern, seconds, what):
        line = self.wait_for(pattern, seconds)
        if line is None:
            raise Failure("%s; the program said:\n  %s" % (what, "\n  ".join(self.lines()[-25:])))
        return line

    def key(self, digit):
        self.focus("Tesmarin")
        self.xdo("key", "--clearmodifiers", "ctrl+shift+%d" % digit)

    def done(self, digit, what):
        line = self.expect(r"^DONE %d " % digit, 20, what)
        self.expect(r"^SHOT ", 5, "no picture after " + what)
        return int(line.split()[2])


def run(p):
    p.expect(r"^DIALOG Open Session", 30, "the Open Session dialog did not come")
    time.sleep(0.3)
    p.logon()
    p.expect(r"^WINDOWS 1", 20, "the logon did not open the Dorvel window")
    time.sleep(1.5)

    p.key(1)
    if p.done(1, "the post key did nothing") != 1:
        raise Failure("the subject was not posted")
    before = list(p.rows.get(101, []))
    new = [i for i in before if i > 1000]
    if len(new) != 1:
        raise Failure("no new row under the postbox: %r" % before)

    p.key(2)
    p.done(2, "the move key did nothing")
    if 210 in p.rows.get(101, []) or 210 not in p.rows.get(230, []):
        raise Failure("Lunch did not move into Plans: postbox %r, folder %r" % (p.rows.get(101), p.rows.get(230)))
    if not p.control("status 4 99").startswith("OK"):
        raise Failure("the double did not take the status script")

    p.key(3)
    box = p.expect(r"^BOX ", 15, "the refused delete showed no box")
    if "could not delete/drop" not in box:
        raise Failure("not box 1034: %s" % box)
    time.sleep(0.3)
    p.xdo("key", "Return")
    if p.done(3, "the delete key did not end") != 0:
        raise Failure("the refused delete reported success")
    rows = p.rows.get(101, [])
    if 220 not in rows:
        raise Failure("the refused row went: %r" % rows)
    p.control("status 4 clear")

    if not p.control("script slow 12 2500").startswith("OK"):
        raise Failure("the double did not take the slow rule")
    p.key(4)
    if p.done(4, "the fetch key did nothing") != 0:
        raise Failure("the download did not start")
    p.focus("Tesmarin")
    p.xdo("key", "alt+F4")
    box = p.expect(r"^BOX ", 10, "closing during the download asked nothing")
    if "transfer(s) are underway" not in box:
        raise Failure("not question 32719: %s" % box)
    time.sleep(0.3)
    p.xdo("key", "Escape")
    p.expect(r"^BOXGONE", 5, "Cancel did not close the question")
    p.expect(r"^FETCHED 0", 30, "the download did not end well")
    if p.proc.poll() is not None:
        raise Failure("Cancel did not keep the program open")
    p.control("script clear")
    p.exit_cleanly()


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            print("SKIP: needs %s" % tool)
            return 77
    demo, server, fixture = sys.argv[1:4]
    tmp = tempfile.mkdtemp(prefix="sessionops-")
    x, display, _ = start_xvfb(FIRST_DISPLAY)
    p = Program(demo, server, fixture, display, tmp)
    failure = None
    try:
        run(p)
    except Failure as e:
        failure = str(e)
    finally:
        out = "\n".join(p.lines())
        p.stop()
        x.send_signal(signal.SIGTERM)
        x.wait()
    if not failure and SANITIZER.search(out):
        failure = "sanitizer report:\n" + out[-6000:]
    keep = os.environ.get("KEEP_SHOTS")
    if keep:
        os.makedirs(keep, exist_ok=True)
        for shot in p.shots:
            if os.path.exists(shot):
                shutil.copy(shot, keep)
    shutil.rmtree(tmp, ignore_errors=True)
    if failure:
        print("FAIL: " + failure)
        print("the program said:\n  " + "\n  ".join(out.splitlines()[-30:]))
        return 1
    print("ok: posted, moved into the folder, refused delete kept its row after 1034, "
          "32719 asked during the slowed download and Cancel kept the program")
    return 0


if __name__ == "__main__":
    sys.exit(main())
