#!/usr/bin/env python3
"""Save As of an attached file whose file goes from the server while the
Save As box is open, on a virtual X server, driven with xdotool (the
program logs on to the server double as Bob): another client removes the
message that holds the file, or takes the file off the message, before the
user presses OK. The session does not hear of it (the server tells of
changes in a section the session follows), so the server refuses the
file: the user is told in the system's words that the server could not
locate the file, the box is on the screen, nothing is left at the path
chosen or beside it, and the session goes on: Save As of a file that is
still there saves it. (A session that hears of the removal while the box
is open: tests/connect/savegone_e2e_test.cpp.)

usage: savegone_xvfb_test.py DEMO SERVER FIXTURE [CASE...]
"""

import json
import os
import re
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "platform", "ui"))
from xvfb_program import Failure, run_table  # noqa: E402
from files_xvfb_test import BLUE, Program, logon, pick, png, write_fixture  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "940"))
# The picture the fixture attaches as chart.png.
CHART = png(120, 80, BLUE)
NOT_FOUND = r"The server could not locate and open the file\."
# The posting that carries minutes.txt.
MINUTES_POSTING = 282

# name, what the other client does while the box is open, and the file
# Save As asks for next: one still there is saved; the one taken off the
# message, which the list still shows, is told as gone again.
CASES = [
    ("message-removed", "change delete %d" % MINUTES_POSTING, "chart.png"),
    ("file-taken-off", "change update %d %s" % (MINUTES_POSTING, json.dumps({"attachments": []})), "minutes.txt"),
]


def box_on_screen(p, pattern, seconds):
    """The box comes with the text, and the screen shows it: the face
    colour fills its lower half. Answered with Return."""
    line = p.wait_for(r"^BOX ", seconds)
    if not line:
        raise Failure("no box within %d s" % seconds)
    if not re.search(pattern, line):
        raise Failure("the box says %r, not %r" % (line, pattern))
    time.sleep(1)
    p.box_on_screen()
    p.xdo("key", "Return")


def save_as(p, name, target):
    """Ctrl+S on the file, the path typed into the Save As box; the box is
    left open for the caller to press Return."""
    pick(p, name, "ctrl+s")
    if not p.wait_for(r"^DIALOG Save As", 15):
        raise Failure("Save As of %s showed no dialog: %r" % (name, p.lines()[-5:]))
    time.sleep(0.5)
    p.focus("Save As")
    p.xdo("key", "End", "shift+Home")
    p.xdo("type", "--delay", "15", target)


def run_case(case, demo, server, base, display):
    name, change, then = case
    tmp = tempfile.mkdtemp(prefix="tm_savegone_")
    fixture = os.path.join(tmp, "fixture.json")
    write_fixture(base, fixture, os.path.join(tmp, "script-ran"))
    p = None
    try:
        p = Program(demo, server, fixture, display, tmp)
        logon(p)
        folder = os.path.join(tmp, "saved")
        os.makedirs(folder)
        target = os.path.join(folder, "minutes copy.txt")
        save_as(p, "minutes.txt", target)
        said = p.control(change)
        if not said.startswith("OK"):
            raise Failure("the double did not take %r: %s" % (change, said))
        p.xdo("key", "Return")
        box_on_screen(p, NOT_FOUND, 20)
        time.sleep(0.5)
        if os.listdir(folder):
            raise Failure("the save left %r behind" % os.listdir(folder))
        # The session goes on.
        target = os.path.join(folder, "again " + then)
        save_as(p, then, target)
        p.xdo("key", "Return")
        if then == "minutes.txt":
            box_on_screen(p, NOT_FOUND, 20)
        else:
            end = time.time() + 20
            while not (os.path.exists(target) and os.path.getsize(target) == len(CHART)) and time.time() < end:
                time.sleep(0.2)
            saved = open(target, "rb").read() if os.path.exists(target) else None
            if saved != CHART:
                raise Failure("Save As of a file still there saved %s: %r"
                              % ("nothing" if saved is None else "%d other bytes" % len(saved), p.lines()[-8:]))
        if p.wait_for(r"^BOX ", 2):
            raise Failure("one more box came: %r" % p.lines()[-3:])
        p.exit_cleanly()
        return None
    except Failure as e:
        return "%s: %s; the program said last:\n  %s" % (name, e, "\n  ".join(p.lines()[-25:]) if p else "")
    finally:
        if p is not None:
            p.stop()
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    for tool in ("Xvfb", "xdotool", "xwd"):
        if not shutil.which(tool):
            print("skipped: %s is missing" % tool)
            return 77
    demo, server, base = sys.argv[1:4]
    return run_table(CASES, FIRST_DISPLAY, set(sys.argv[4:]),
                     lambda case, display: run_case(case, demo, server, base, display))


if __name__ == "__main__":
    sys.exit(main())
