#!/usr/bin/env python3
"""The Dorvel window's keys, clicks and buttons as a user meets them, on a
virtual X server: the program (as it starts) logs on to the server double
as Bob and is driven with xdotool.

1. The band's keys typed in the message list (which holds the focus) move
   through the sections: "=", ".", ",", Escape and Backspace.
2. A click on an author's name opens that user's Personal Information; the
   anonymous author's name says there is nothing to show.
3. Enter on a document fetches and shows its description.
4. A double click on an attached file views it.
5. The Info... button of a reply's Original Message page opens the
   author's Personal Information.

Screenshots go to TESMARIN_SHOT_DIR when it is set.

usage: reach_xvfb_test.py DEMO SERVER FIXTURE
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from files_xvfb_test import Program, close_viewer, logon  # noqa: E402
from xvfb_program import SANITIZER, Failure, start_xvfb  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "1180"))
# Where the list of the top section draws its rows (21 pixels apart): the
# author of Welcome, the anonymous author, the folder Plans.
WELCOME_AUTHOR = (250, 261)
ANONYMOUS_AUTHOR = (195, 366)
PLANS = (100, 324)
# With Plans open, its document one row lower, and its description to the
# right of the document's name; once the document is open, the file of
# Books two rows lower than before.
DOCUMENT = (150, 361)
DESCRIPTION = (242, 355, 292, 366)
BOOKS = (100, 423)
BOOKS_FILE = (248, 445)
# The compose window's Original Message tab and its Info... button.
ORIGINAL_TAB = (375, 597)
INFO_BUTTON = (459, 442)


def dark(w, h, pixel, box):
    x0, y0, x1, y1 = box
    return sum(1 for y in range(y0, min(y1, h)) for x in range(x0, min(x1, w)) if max(pixel(x, y)) < 100)

# Keys typed in the list, and the section each one leads to.
BAND_KEYS = [("equal", "News"), ("period", "Archive"), ("comma", "News"), ("Escape", "Dorvel"),
             ("equal", "News"), ("BackSpace", "Dorvel")]


def click(p, at, repeat=1):
    p.xdo("mousemove", str(at[0]), str(at[1]), "click", "--repeat", str(repeat), "--delay", "80", "1")
    time.sleep(0.5)


def band_keys(p):
    end = time.time() + 10
    while "SECTION Dorvel" not in p.lines():
        if time.time() > end:
            raise Failure("the window did not show the top section")
        time.sleep(0.2)
    p.seen = len(p.lines())
    p.focus("Tesmarin")
    for key, section in BAND_KEYS:
        p.xdo("key", "--clearmodifiers", key)
        got = p.wait_for(r"^SECTION ", 5)
        if got != "SECTION " + section:
            raise Failure("%s in the list led to %r, not %s" % (key, got, section))
    time.sleep(0.5)


def personal_information(p, what):
    if not p.wait_for(r"^DIALOG Personal Information #197\|.*Ann Smith", 10):
        raise Failure("%s opened no Personal Information of Ann Smith: %r" % (what, p.lines()[-3:]))
    time.sleep(0.5)
    p.shot("personal")
    p.xdo("key", "Escape")
    time.sleep(0.5)


def author_clicks(p):
    p.focus("Tesmarin")
    click(p, WELCOME_AUTHOR)
    personal_information(p, "a click on the author")
    click(p, ANONYMOUS_AUTHOR)
    if not p.wait_for(r"^BOX .*\|User information not available for this user\.", 10):
        raise Failure("the anonymous author's name said nothing: %r" % p.lines()[-3:])
    time.sleep(0.3)
    p.xdo("key", "Return")
    time.sleep(0.5)


def document_description(p):
    click(p, PLANS)
    p.xdo("key", "Return")
    time.sleep(1.0)
    click(p, DOCUMENT)
    w, h, pixel = p.shot("document-closed")
    if dark(w, h, pixel, DESCRIPTION) > 0:
        raise Failure("the description shows before the document was opened")
    p.xdo("key", "Return")
    time.sleep(1.5)
    w, h, pixel = p.shot("document-open")
    if dark(w, h, pixel, DESCRIPTION) < 20:
        raise Failure("Enter on the document did not show its description")


def view_attached_file(p):
    click(p, BOOKS)
    p.xdo("key", "KP_Add")
    time.sleep(1.0)
    click(p, BOOKS_FILE, repeat=2)
    got = p.wait_for(r"^WINDOWS 2|^DIALOG .*#8101", 15)
    if got and got.startswith("DIALOG"):
        # No viewer knows the type: the text viewer is offered.
        time.sleep(0.5)
        p.xdo("key", "Return")
        got = p.wait_for(r"^WINDOWS 2", 10)
    if not got:
        raise Failure("a double click on the attached file viewed nothing: %r" % p.lines()[-3:])
    if not p.window_named(r"View list\.txt"):
        raise Failure("the viewer is not the attached file's")
    time.sleep(0.5)
    close_viewer(p)


def compose_info(p):
    p.focus("Tesmarin")
    click(p, (150, 261))
    p.xdo("key", "--clearmodifiers", "ctrl+r")
    if not p.window_named("^Reply$"):
        raise Failure("Reply opened no compose window")
    time.sleep(1.0)
    click(p, ORIGINAL_TAB)
    p.shot("original")
    click(p, INFO_BUTTON)
    personal_information(p, "Info... on the Original Message page")
    p.focus("Reply")
    p.xdo("key", "Escape")
    time.sleep(0.5)
    p.answer_boxes(2)


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    demo, server, fixture = sys.argv[1:]
    for tool in ("Xvfb", "xdotool", "xwd"):
        if not shutil.which(tool):
            print("skipped: %s is missing" % tool)
            return 77
    tmp = tempfile.mkdtemp(prefix="tm_reach_xvfb_")
    x, display, _ = start_xvfb(FIRST_DISPLAY)
    p = None
    try:
        p = Program(demo, server, fixture, display, tmp)
        logon(p)
        band_keys(p)
        author_clicks(p)
        document_description(p)
        view_attached_file(p)
        compose_info(p)
        out = "\n".join(p.lines())
        if SANITIZER.search(out):
            raise Failure("sanitizer report:\n" + out[-6000:])
        print("reach: band keys, author clicks, document description, file double click, Info button: ok")
        return 0
    except Failure as e:
        print("FAIL:", e)
        if p is not None:
            print("\n".join(p.lines()[-30:]))
            try:
                p.shot("failure")
            except (OSError, subprocess.CalledProcessError):
                pass
        return 1
    finally:
        if p is not None:
            p.stop()
        x.kill()
        x.wait()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
