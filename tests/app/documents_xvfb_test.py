#!/usr/bin/env python3
"""Documents as a user meets them, on a virtual X server: the program (as
it starts, from its demo copy) logs on to the server double as Bob through
the Open Session dialog and is driven with xdotool.

  Bob opens the folder Plans, picks the document plan.txt and locks it
  (File > Lock; the tip that follows is answered). The double is told to end
  every post with a job error of its own. File > Update (Ctrl+U) from a
  local copy posts the new revision; the error must reach Bob as a message
  box, not end the command without a word.

Screenshots go to TESMARIN_SHOT_DIR when it is set.

usage: documents_xvfb_test.py DEMO SERVER FIXTURE
"""

import os
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "support"))
sys.path.insert(0, os.path.join(here, "..", "platform", "ui"))
from xvfb_program import Failure, XProgram, run_program_test  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "1620"))
# Rows of the Dorvel window's list: the folder Plans (the fourth row), and
# its document once the folder is open (below the folder's second line).
FOLDER = (82, 324)
DOCUMENT = (150, 360)


class Program(XProgram):
    settle_seconds = 0.3

    def __init__(self, demo, server, fixture, display, tmp):
        self.start(demo, server, fixture, display, tmp,
                   "[Tesmarin]\nTimeout=10\nDoSplash=0\nConnect0=tDemo,#127.0.0.1\n[tips]\n1155=1\n")

    def click(self, x, y):
        self.xdo("mousemove", "--sync", str(x), str(y), "click", "1")
        time.sleep(0.4)

    def key(self, *keys):
        self.xdo("key", "--clearmodifiers", *keys)
        time.sleep(0.4)


def run(p):
    p.expect(r"^DIALOG Open Session", 30, "the Open Session dialog did not come")
    time.sleep(0.3)
    p.logon()
    p.expect(r"^WINDOWS 1", 20, "the logon opened no Dorvel window")
    time.sleep(1.0)
    p.focus("Tesmarin - [Dorvel]")
    p.click(*FOLDER)
    p.key("KP_Add")
    time.sleep(0.6)
    p.click(*DOCUMENT)
    p.key("alt+f")
    p.key("l")
    p.expect(r"^DIALOG First Time Tip .*locked the file \"plan\.txt\"", 10, "File > Lock did not lock plan.txt")
    p.key("Return")

    local = os.path.join(p.tmp, "plan.txt")
    with open(local, "w") as f:
        f.write("The plan, changed at home.\n")
    if p.control("script job-error 3 5") != "OK":
        raise Failure("the double took no job-error rule")
    p.focus("Tesmarin - [Dorvel]")
    p.key("ctrl+u")
    p.expect(r"^DIALOG Update File", 10, "File > Update showed no dialog")
    p.key("alt+u")
    p.key("ctrl+a")
    p.xdo("type", "--delay", "10", local)
    p.key("Return")
    box = p.wait_for(r"^BOX ", 15)
    p.shot("documents-update")
    with open(p.events) as f:
        posted = '"kind": 20' in f.read()
    if not posted:
        raise Failure("Update sent no revision")
    if not box or not box.split("|", 1)[-1].strip():
        raise Failure("the post the server ended with an error left Bob without a message")
    p.key("Return")
    p.exit_cleanly()
    return None


def main():
    return run_program_test(__doc__, sys.argv[1:], FIRST_DISPLAY, "documents-xvfb-", "TESMARIN_KEEP_DOCUMENTS",
                            Program,
                            run,
                            "an update whose post the server ends with an error tells the user")


if __name__ == "__main__":
    sys.exit(main())
