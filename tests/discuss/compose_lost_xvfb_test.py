#!/usr/bin/env python3
"""A compose window whose line drops, as a user meets it on a virtual X
server, logged on to the server double as Bob and driven with xdotool. The
double drops the line (or says the hang-up word); the user must be told once
that the server closed the connection, in a box of its own that takes its
own Return, and be offered whatever the window held for the clipboard; the
clipboard then holds it, and the program goes on and exits cleanly with no
sanitizer report.

  reply-text       a Reply with text
  subject-only     a New Subject with only its subject typed
  attach-open      a New Subject with its subject typed and Attach Files open
  hangup-word      a Reply with text, the server's hang-up word
  closing          a Reply with text, Alt+F4 and OK on the frame's question;
                   the line drops while "Are you sure you want to cancel?"
                   is up; the offer declined, the program ends

usage: compose_lost_xvfb_test.py DEMO SERVER FIXTURE [CASE...]
"""

import os
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "support"))
from compose_xvfb_test import WELCOME_ROW, Program  # noqa: E402
from xvfb_program import Failure, keep_or_remove, missing_tools, run_table  # noqa: E402
import tempfile  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "2250"))
CLOSED = "closed the connection"
OFFER = "copied to the clipboard"
UNSENT = "Any text entered will be lost"

# name, the window (reply or subject), what is typed in its subject and
# message, what is done before the line goes, how it goes, and what the
# clipboard must then hold (None: the offer is declined, as the program
# ends then and the clipboard with it).
CASES = [
    ("reply-text", "reply", None, "Keep this safe", None, "drop", "Keep this safe"),
    ("subject-only", "subject", "Only a subject", None, None, "drop", "Only a subject"),
    ("attach-open", "subject", "Files to come", None, "attach", "drop", "Files to come"),
    ("hangup-word", "reply", None, "Said before the word", None, "hangup", "Said before the word"),
    ("closing", "reply", None, "Typed before quitting", "close", "drop", None),
]


class Lost(Program):
    def __init__(self, demo, server, fixture, display, tmp):
        self.at = {}
        self.start(demo, server, fixture, display, tmp,
                   "[Tesmarin]\nTimeout=10\nDoSplash=0\nConnect0=tDemo,#127.0.0.1\n[tips]\n1155=1\n",
                   env={"COMPOSE_DEMO_ASKS": "1"})

    def box_lines(self):
        return [l for l in self.lines() if l.startswith("BOX ")]

    def front_box(self, seconds):
        """The text of the newest box once one comes (None when none)."""
        line = self.wait_for(r"^BOX ", seconds)
        if line is None:
            return None
        # Whatever else comes with it stands in front of it.
        time.sleep(1.0)
        return self.box_lines()[-1]


def open_window(p, kind, subject, message):
    p.focus("Tesmarin")
    if kind == "reply":
        p.xdo("mousemove", str(WELCOME_ROW[0]), str(WELCOME_ROW[1]), "click", "1")
        time.sleep(0.5)
        p.xdo("key", "--clearmodifiers", "ctrl+r")
        p.expect(r"^COMPOSE Reply", 10, "Ctrl+R did not open the reply window")
        p.focus("Reply")
    else:
        p.xdo("key", "--clearmodifiers", "ctrl+n")
        p.expect(r"^COMPOSE New Subject", 10, "Ctrl+N did not open the new subject window")
        p.focus("New Subject")
    if subject:
        p.click("subject")
        p.type(subject)
    if message:
        p.click("message")
        p.type(message)


def run_case(case, demo, server, fixture, display):
    name, kind, subject, message, before, how, kept = case
    tmp = tempfile.mkdtemp(prefix="compose-lost-")
    p = Lost(demo, server, fixture, display, tmp)
    try:
        p.expect(r"^DIALOG Open Session", 30, "the Open Session dialog did not come")
        time.sleep(0.3)
        p.logon()
        p.expect(r"^WINDOWS 1", 20, "the logon did not open the Dorvel window")
        time.sleep(1.5)
        open_window(p, kind, subject, message)
        if before == "attach":
            p.click("attach")
            p.expect(r"^(DIALOG|BOX) Attach Files", 10, "Attach did not open the file dialog")
            time.sleep(0.5)
        elif before == "close":
            frame = p.window_named("^Tesmarin - ")
            p.xdo("windowfocus", "--sync", frame)
            time.sleep(0.3)
            p.xdo("key", "--clearmodifiers", "alt+F4")
            box = p.expect(r"^BOX ", 10, "Alt+F4 asked nothing")
            if UNSENT not in box:
                time.sleep(0.3)
                p.xdo("key", "Return")
                p.expect(r"^BOX .*" + UNSENT, 10, "Alt+F4 did not ask about the reply's text")
            time.sleep(0.5)
        seen = len(p.box_lines())
        p.control(how)
        # The connection's box comes first, in front, and its Return is its
        # own: the offer of the text comes after it, not over it.
        front = p.front_box(15)
        if front is None or CLOSED not in front:
            raise Failure("the lost line brought %r in front, not its box; the program said:\n  %s"
                          % (front, "\n  ".join(p.lines()[-20:])))
        p.xdo("key", "Return")
        p.expect(r"^BOX .*" + OFFER, 15, "the window's text was not offered for the clipboard")
        time.sleep(0.5)
        p.xdo("key", "y" if kept else "n")
        told = [l for l in p.box_lines()[seen:] if CLOSED in l or "lost" in l.lower() and OFFER not in l]
        if len(told) != 1:
            raise Failure("the lost line was told %d times: %r" % (len(told), told))
        if before == "close":
            # The question under it has nothing left to ask about: the
            # program's close goes on, and nothing is read freed.
            p.ended(60, "the compose window went under the close's question")
            return None
        p.expect(r"^COMPOSEGONE", 10, "the window stayed after the connection was lost")
        time.sleep(0.5)
        got = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=dict(os.environ, DISPLAY=display),
                             capture_output=True, text=True, timeout=10)
        if got.stdout != kept:
            raise Failure("the clipboard holds %r, not %r" % (got.stdout, kept))
        p.exit_cleanly()
        return None
    except Failure as e:
        return "%s: %s\n  offer seen: %s" % (name, e, "yes" if any(OFFER in l for l in p.lines()) else "no")
    finally:
        p.stop()
        keep_or_remove(tmp, "COMPOSE_LOST_KEEP")


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    skip = missing_tools(("Xvfb", "xdotool", "xwd", "xclip"))
    if skip:
        print(skip)
        return 77
    demo, server, fixture = sys.argv[1:4]
    return run_table(CASES, FIRST_DISPLAY, sys.argv[4:],
                     lambda case, display: run_case(case, demo, server, fixture, display))


if __name__ == "__main__":
    sys.exit(main())
