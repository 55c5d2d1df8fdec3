#!/usr/bin/env python3
"""A text viewer open when its session ends, as a user meets it on a
virtual X server: Bob views an attached text file (Ctrl+W), and then the
session ends under it, by the user's own File > Close Session from the
Dorvel window or by the line dropping while the viewer is in front. The
viewer stays, with no session, while the toolbar and menus are brought up
to date for it; nothing of the session is read after it went. The program
then exits with status 0 and no sanitizer report.

usage: viewer_session_xvfb_test.py DEMO SERVER FIXTURE [CASE...]
"""

import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from files_xvfb_test import Program, logon, pick, write_fixture  # noqa: E402
from xvfb_program import Failure, keep_or_remove, run_table, unready  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "2290"))

# name, how the session ends.
CASES = [
    ("close-session", "close"),
    ("line-dropped", "drop"),
]


def run_case(case, demo, server, base, display):
    name, how = case
    tmp = tempfile.mkdtemp(prefix="viewer-session-")
    fixture = os.path.join(tmp, "fixture.json")
    write_fixture(base, fixture, os.path.join(tmp, "unused"))
    p = None
    try:
        p = Program(demo, server, fixture, display, tmp)
        logon(p)
        pick(p, "minutes.txt", "ctrl+w")
        if not p.wait_for(r"^WINDOWS 2", 15):
            raise Failure("File > View opened no viewer: %r" % p.lines()[-5:])
        time.sleep(1)
        if how == "close":
            # Back to the Dorvel window, File > Close Session, OK.
            p.focus("Tesmarin")
            p.xdo("key", "--clearmodifiers", "ctrl+F6")
            time.sleep(0.8)
            p.xdo("key", "--clearmodifiers", "alt+f")
            time.sleep(0.5)
            p.xdo("key", "c")
        else:
            p.control("drop")
        p.answer_boxes(15)
        if not p.wait_for(r"^WINDOWS 1", 10):
            raise Failure("the Dorvel window did not go with its session: %r" % p.lines()[-5:])
        # The viewer is in front now: its commands' state is brought up to
        # date while it stays, a few times over.
        p.focus("Tesmarin")
        time.sleep(3)
        if p.proc.poll() is not None:
            raise Failure("the program ended with the viewer open:\n  %s" % "\n  ".join(p.lines()[-40:]))
        p.exit_cleanly()
        return None
    except Failure as e:
        return "%s: %s" % (name, e)
    finally:
        if p:
            p.stop()
        keep_or_remove(tmp, "VIEWER_SESSION_KEEP")


def main():
    status = unready(__doc__, sys.argv, 4)
    if status is not None:
        return status
    demo, server, base = sys.argv[1:4]
    return run_table(CASES, FIRST_DISPLAY, sys.argv[4:],
                     lambda case, display: run_case(case, demo, server, base, display))


if __name__ == "__main__":
    sys.exit(main())
