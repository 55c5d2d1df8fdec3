#!/usr/bin/env python3
"""Preferences, printing and closing as a user meets them, on a virtual X
server: the program (as it starts, from its demo copy) logs on to the
server double as Bob through the Open Session dialog and is driven with
xdotool.

0. The Help button of Personal Information (File > User Info), F1 in the
   Track and Search windows and the compose window's Help button open their
   topics in the help window.
1. Preferences > Misc > "Doe, John Q." and OK: the message list's rows,
   which show their authors' names, change at once (their pixels), without
   a restart.
2. File > Print Setup... takes Landscape.
3. A slowed download runs (File > View of a large attached text); File >
   Close Session asks string 32718 with Yes, No and Cancel; Cancel keeps the
   session, its window and the download, which ends and opens the viewer.
4. File > Print in the viewer writes the text into the program's PDF, on
   landscape pages as Print Setup chose.

Screenshots go to TESMARIN_SHOT_DIR when it is set.

usage: wired_xvfb_test.py DEMO SERVER FIXTURE HELPFILE
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import files_xvfb_test as files  # noqa: E402
import transit_xvfb_test as transit  # noqa: E402
from files_xvfb_test import SANITIZER, Failure, start_xvfb  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "1190"))
# The message list's rows (the report's posting first, then Welcome and the
# others), where the authors' names are drawn.
ROWS_BOX = (60, 250, 700, 420)
TRANSFERS_UNDERWAY = "File transfer(s) are underway.  Are you sure you want to close the session with"


def region(pixel, box):
    x0, y0, x1, y1 = box
    return [pixel(x, y) for y in range(y0, y1) for x in range(x0, x1)]


def close_help(p, title):
    p.focus(title + " - Tesmarin Help")
    p.xdo("key", "alt+F4")
    time.sleep(0.5)


def help_topics(p):
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "alt+f")
    time.sleep(0.4)
    p.xdo("key", "e")
    if not p.wait_for(r"^DIALOG Personal Information", 15):
        raise Failure("File > User Info opened no Personal Information: %r" % p.lines()[-5:])
    time.sleep(0.8)
    p.focus("Personal Information")
    p.xdo("key", "--clearmodifiers", "alt+h")
    line = p.wait_for(r"^HELP ", 10)
    if not line or not line.startswith("HELP Personal Information - Tesmarin Help|"):
        raise Failure("the Help button opened no topic of its own: %r" % (line or p.lines()[-5:]))
    close_help(p, "Personal Information")
    p.focus("Personal Information")
    p.xdo("key", "Escape")
    time.sleep(0.5)
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "ctrl+t")
    if not p.wait_for(r"^WINDOWS 2", 10):
        raise Failure("Ctrl+T opened no Track window")
    time.sleep(0.8)
    p.xdo("key", "F1")
    line = p.wait_for(r"^HELP ", 10)
    if not line or not line.startswith("HELP The Track Window - Tesmarin Help|"):
        raise Failure("F1 in the Track window opened no topic: %r" % (line or p.lines()[-5:]))
    close_help(p, "The Track Window")
    # Back to the Dorvel window alone.
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "ctrl+F4")
    if not p.wait_for(r"^WINDOWS 1", 10):
        raise Failure("the Track window did not close")
    time.sleep(0.5)
    p.xdo("key", "F3")
    if not p.wait_for(r"^WINDOWS 2", 10):
        raise Failure("F3 opened no Search window")
    time.sleep(0.8)
    p.xdo("key", "F1")
    line = p.wait_for(r"^HELP ", 10)
    if not line or not line.startswith("HELP The Search Window - Tesmarin Help|"):
        raise Failure("F1 in the Search window opened no topic: %r" % (line or p.lines()[-5:]))
    close_help(p, "The Search Window")
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "ctrl+F4")
    if not p.wait_for(r"^WINDOWS 1", 10):
        raise Failure("the Search window did not close")
    time.sleep(0.5)
    # The compose window's Help button.
    p.xdo("key", "--clearmodifiers", "ctrl+n")
    compose = p.window_named("^New Subject$")
    if not compose:
        raise Failure("Ctrl+N opened no New Subject window: %r" % p.lines()[-5:])
    time.sleep(0.8)
    p.focus("New Subject")
    p.xdo("key", "--clearmodifiers", "alt+h")
    line = p.wait_for(r"^HELP ", 10)
    if not line or not line.startswith("HELP Writing a Message - Tesmarin Help|"):
        raise Failure("the compose window's Help button opened no topic: %r" % (line or p.lines()[-5:]))
    close_help(p, "Writing a Message")
    p.focus("New Subject")
    p.xdo("key", "Escape")
    p.answer_boxes(2)
    time.sleep(0.5)


def name_style(p):
    p.focus("Tesmarin")
    time.sleep(0.5)
    _, _, before = p.shot("names-before")
    before = region(before, ROWS_BOX)
    p.xdo("key", "--clearmodifiers", "alt+f")
    time.sleep(0.4)
    p.xdo("key", "f")
    if not p.wait_for(r"^DIALOG Preferences #102", 10):
        raise Failure("File > Preferences did not open the sheet")
    tabs = {}
    for _ in range(5):
        line = p.wait_for(r"^TAB ", 3)
        if line:
            i, x, y = [int(v) for v in line.split()[1:]]
            tabs[i] = (x, y)
    if 4 not in tabs:
        raise Failure("the sheet has no Misc tab")
    time.sleep(0.3)
    p.xdo("mousemove", str(tabs[4][0]), str(tabs[4][1]), "click", "1")
    line = p.wait_for(r"^CONTROL 2166 ", 5)
    if not line:
        raise Failure("the Misc tab did not show its name styles")
    _, _, bx, by = line.split()
    p.xdo("mousemove", bx, by, "click", "1")
    time.sleep(0.3)
    p.xdo("key", "Return")
    time.sleep(1.5)
    _, _, after = p.shot("names-after")
    changed = sum(1 for a, b in zip(before, region(after, ROWS_BOX)) if a != b)
    if changed < 50:
        raise Failure("the rows did not change with the name style (%d pixels)" % changed)
    with open(os.path.join(p.home, "tesmarin.ini")) as f:
        if not re.search(r"(?m)^NameStyle=7", f.read()):
            raise Failure("the name style was not written")


def print_setup(p):
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "alt+f")
    time.sleep(0.4)
    p.xdo("key", "r")
    if not p.wait_for(r"^DIALOG Print Setup", 10):
        raise Failure("File > Print Setup... opened no dialog: %r" % p.lines()[-5:])
    time.sleep(0.4)
    p.xdo("key", "--clearmodifiers", "alt+a")
    time.sleep(0.2)
    p.xdo("key", "Return")
    time.sleep(0.5)


def close_during_transfer(p):
    if p.control("script slow 12 %d" % transit.SLOW_MS) != "OK":
        raise Failure("the double took no slow rule")
    files.ROWS[transit.NAME] = files.ROWS["minutes.txt"]
    files.pick(p, transit.NAME, "ctrl+w")
    if not p.wait_for(r"^TRANSFERS 1$", 15):
        raise Failure("File > View started no download: %r" % p.lines()[-8:])
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "alt+f")
    time.sleep(0.4)
    p.xdo("key", "c")
    box = p.wait_for(r"^BOX ", 10)
    if not box or TRANSFERS_UNDERWAY not in box:
        raise Failure("Close Session during a transfer asked %r" % (box or p.lines()[-5:]))
    time.sleep(0.5)
    p.shot("close-question")
    p.xdo("key", "Escape")
    mark = p.seen
    time.sleep(1.5)
    later = p.lines()[mark:]
    if any(re.match(r"^WINDOWS 0", l) for l in later):
        raise Failure("Cancel closed the session's window")
    if any(re.match(r"^TRANSFERS 0", l) for l in later):
        raise Failure("Cancel dropped the download")
    # The download ends by itself and shows the file.
    if not p.wait_for(r"^WINDOWS 2", 60):
        raise Failure("the kept download did not open its viewer: %r" % p.lines()[-8:])


def print_viewer(p):
    pdf = os.path.join(p.home, "print.pdf")
    if os.path.exists(pdf):
        os.unlink(pdf)
    time.sleep(1.0)
    p.focus("Tesmarin - [View ")
    p.xdo("key", "--clearmodifiers", "ctrl+p")
    if not p.wait_for(r"^DIALOG Print", 10):
        raise Failure("File > Print in the viewer opened no dialog: %r" % p.lines()[-5:])
    time.sleep(0.4)
    p.xdo("key", "Return")
    end = time.time() + 20
    while time.time() < end and not (os.path.exists(pdf) and os.path.getsize(pdf) > 1000):
        time.sleep(0.3)
    time.sleep(1.0)
    if not os.path.exists(pdf):
        raise Failure("the viewer's print wrote no PDF")
    with open(pdf, "rb") as f:
        data = f.read()
    if not data.startswith(b"%PDF"):
        raise Failure("the print is not a PDF")
    boxes = re.findall(rb"/MediaBox\s*\[\s*([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)", data)
    pages = len(re.findall(rb"/Type\s*/Page[^s]", data))
    if not boxes or pages < 2:
        raise Failure("the PDF holds %d pages (boxes %r)" % (pages, boxes[:2]))
    w, h = float(boxes[0][2]) - float(boxes[0][0]), float(boxes[0][3]) - float(boxes[0][1])
    if w <= h:
        raise Failure("the pages are not landscape as Print Setup chose: %.0f x %.0f" % (w, h))


def run(p):
    files.logon(p)
    help_topics(p)
    print_setup(p)
    close_during_transfer(p)
    print_viewer(p)
    files.close_viewer(p)
    # Last: the authors' names change where the list's rows stand.
    name_style(p)
    p.exit_cleanly()


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    demo, server, base, helpfile = sys.argv[1:]
    for tool in ("Xvfb", "xdotool", "xwd"):
        if not shutil.which(tool):
            print("skipped: %s is missing" % tool)
            return 77
    tmp = tempfile.mkdtemp(prefix="tm_reach_xvfb_")
    fixture = os.path.join(tmp, "fixture.json")
    transit.write_fixture(base, fixture)
    x, display, _ = start_xvfb(FIRST_DISPLAY)
    p = None
    try:
        p = files.Program(demo, server, fixture, display, tmp)
        # The help file beside the program, named after it.
        shutil.copy(helpfile, os.path.join(tmp, "program", os.path.basename(demo) + ".HLP"))
        run(p)
        out = "\n".join(p.lines())
        if SANITIZER.search(out):
            raise Failure("sanitizer report:\n" + out[-6000:])
        print("reach: name style at once, Print Setup, Close Session during a transfer, viewer print: ok")
        return 0
    except Failure as e:
        print("FAIL:", e)
        if p is not None:
            print("\n".join(p.lines()[-30:]))
        return 1
    finally:
        if p is not None:
            p.stop()
        x.terminate()
        x.wait()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
