#!/usr/bin/env python3
"""The compose windows beside the Dorvel window, as a user meets them on a
virtual X server, logged on to the server double as Bob and driven with
xdotool; each step is checked by the pixels of the part of the screen that
must change. The compose windows are moved aside as another client (a
window manager, xdotool) moves them, outside the program.

1. reply: with a Reply open, clicks on the rows Books and Notice, and on the
   Archive tile, select them; the Reply's own Cancel, where it now stands,
   closes it.
2. newsubject: with a New Subject open and the frame raised over it by
   another client, a click on Books, where the New Subject lies beneath,
   selects it; moved aside, clicks on Notice and on the Archive and Dorvel
   tiles select them; its own close box closes it.
3. storedafterall: a New Subject with a file given up while the double
   stores it without answering; the sync that brings its copy makes the
   window say so and name the file not sent, which Yes sends to the copy.
4. infolder: the folder row Plans chosen, Ctrl+N opens "New Subject in
   Folder "Plans""; the folder opened and its document plan.txt chosen,
   Ctrl+N opens "New Subject in Document "plan.txt"". Escape closes each.
5. exit: Exit with an unsent New Subject and an unsent Reply, which lies
   over the New Subject: each "Are you sure you want to cancel?" shows over
   its own window, that window raised in front.

usage: compose_windows_xvfb_test.py DEMO SERVER FIXTURE [CASE...]
"""

import json
import os
import re
import shutil
import signal
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "support"))
sys.path.insert(0, os.path.join(here, "..", "platform", "ui"))
from compose_xvfb_test import Program  # noqa: E402
from xvfb_program import SANITIZER, Failure, start_xvfb  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "1240"))
SCREEN_W, SCREEN_H = 1024, 768
UNSENT = "Any text entered will be lost"
WELCOME, BOOKS, NOTICE = 200, 240, 220
PLANS, PLAN_TXT = 230, 231


class Windows(Program):
    def __init__(self, *args):
        self.rows, self.tiles, self.new_rows, self.new_tiles = {}, {}, {}, {}
        super().__init__(*args)

    def saw(self, line):
        super().saw(line)
        w = line.split()
        if not w:
            return
        if w[0] == "ROW" and len(w) == 6:
            self.new_rows[int(w[1])] = tuple(int(v) for v in w[2:])
        elif w[0] == "ROWS":
            self.rows, self.new_rows = self.new_rows, {}
        elif w[0] in ("TILE", "PATHTILE") and len(w) >= 6:
            self.new_tiles[(w[0], " ".join(w[1:-4]))] = tuple(int(v) for v in w[-4:])
        elif w[0] == "TILES":
            self.tiles, self.new_tiles = self.new_tiles, {}

    def geometry(self, wid):
        said = self.xdo("getwindowgeometry", wid)
        x, y = map(int, re.search(r"Position: (-?\d+),(-?\d+)", said).groups())
        w, h = map(int, re.search(r"Geometry: (\d+)x(\d+)", said).groups())
        return x, y, w, h

    def press(self, x, y):
        self.xdo("mousemove", "--sync", str(x), str(y), "click", "1")


def area(shot, box):
    _, _, pixel = shot
    l, t, r, b = box
    return [[pixel(x, y) for x in range(l, r)] for y in range(t, b)]


def changes(p, box, act, what, seconds=5):
    """act() must change the pixels of the screen box within seconds."""
    before = area(p.shot("before"), box)
    act()
    end = time.time() + seconds
    while True:
        time.sleep(0.3)
        p.settle(0.3)
        if area(p.shot("after"), box) != before:
            return
        if time.time() > end:
            raise Failure("%s: the screen at %r did not change; the program said last:\n  %s"
                          % (what, box, "\n  ".join(p.lines()[-12:])))


def move_aside(p, title, x=None, y=None):
    """The compose window titled title moved to x, y (by default the
    screen's lower right corner) by another client: its place before and
    after, and its size."""
    wid = p.window_named("^%s$" % title)
    if not wid:
        raise Failure("no %s window on the screen" % title)
    was = p.geometry(wid)
    if x is None:
        x, y = SCREEN_W - was[2] - 2, SCREEN_H - was[3] - 2
    p.xdo("windowmove", "--sync", wid, str(x), str(y))
    time.sleep(0.5)
    now = p.geometry(wid)
    if now[:2] != (x, y):
        raise Failure("the %s window did not move to %d,%d: %r" % (title, x, y, now))
    return wid, was, now


def row_box(p, item):
    p.settle(0.5)
    if item not in p.rows:
        raise Failure("no row %d among %r" % (item, sorted(p.rows)))
    return p.rows[item]


def click_row(p, item, what):
    l, t, r, b = row_box(p, item)
    changes(p, (l, t, min(r, l + 200), b), lambda: p.press(l + 40, (t + b) // 2), what)


def click_tile(p, name, what, kind="TILE"):
    """A click on a tile, seen in the list's first row, which the tile's
    section replaces."""
    p.settle(0.5)
    if (kind, name) not in p.tiles:
        raise Failure("no %s %s among %r" % (kind, name, sorted(p.tiles)))
    l, t, r, b = p.tiles[(kind, name)]
    rl, rt, rr, rb = min(p.rows.values(), key=lambda box: box[1])
    changes(p, (rl, rt, min(rr, rl + 200), rb), lambda: p.press((l + r) // 2, (t + b) // 2), what)


def case_reply(p):
    p.focus("Tesmarin")
    l, t, r, b = row_box(p, WELCOME)
    p.press(l + 40, (t + b) // 2)
    time.sleep(0.5)
    p.xdo("key", "--clearmodifiers", "ctrl+r")
    p.expect(r"^COMPOSE Reply", 10, "Ctrl+R did not open the reply window")
    p.settle(0.5)
    cancel = p.at["cancel"]
    _, was, now = move_aside(p, "Reply")
    click_row(p, BOOKS, "with a Reply open, a click on Books")
    click_row(p, NOTICE, "with a Reply open, a click on Notice")
    click_tile(p, "Archive", "with a Reply open, a click on the Archive tile")
    # The Reply's own Cancel, where the Reply now is.
    p.press(cancel[0] - was[0] + now[0], cancel[1] - was[1] + now[1])
    p.expect(r"^COMPOSEGONE", 10, "the moved Reply's own Cancel did not close it")


def case_newsubject(p):
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "ctrl+n")
    p.expect(r"^COMPOSE New Subject", 10, "Ctrl+N did not open the new subject window")
    p.settle(0.5)
    # Another client (a window manager) raises the frame over the New
    # Subject: a click where the New Subject lies beneath the frame goes to
    # what the user sees there, the frame.
    frame = p.window_named("^Tesmarin - ")
    p.xdo("windowraise", frame)
    time.sleep(0.5)
    l, t, r, b = p.tiles[("PATHTILE", "Dorvel")]
    p.press((l + r) // 2, (t + b) // 2)
    p.wait_until(lambda: p.settle(0.3) or WELCOME in p.rows, 10, "a click on the Dorvel path tile did not show Dorvel")
    p.xdo("windowraise", frame)
    time.sleep(0.5)
    l, t, r, b = row_box(p, BOOKS)
    books = (l, t, min(r, l + 200), b)
    before = area(p.shot("raised"), books)
    p.press(l + 150, (t + b) // 2)
    time.sleep(0.5)
    _, _, now = move_aside(p, "New Subject")
    p.settle(0.5)
    if area(p.shot("aside"), books) == before:
        raise Failure("with the frame raised over a New Subject, a click on Books did not select it")
    click_row(p, NOTICE, "with a New Subject open, a click on Notice")
    click_tile(p, "Archive", "with a New Subject open, a click on the Archive tile")
    click_tile(p, "Dorvel", "with a New Subject open, a click on the Dorvel path tile", "PATHTILE")
    # Its own close box, at the right end of its caption.
    x, y, w, _ = now
    p.press(x + w - 12, y + 11)
    p.expect(r"^COMPOSEGONE", 10, "the moved New Subject's own close box did not close it")


def case_storedafterall(p):
    """A New Subject with a file, posted while the double stores posts but
    never answers them; the user stops waiting. Once a sync brings the
    stored copy into the list, the window says so and names the file that
    did not go; Yes sends it to the copy, and the window closes: one post."""
    folder = tempfile.mkdtemp(prefix="stored-")
    path = os.path.join(folder, "late.txt")
    with open(path, "w") as f:
        f.write("x" * 300)
    p.settle(0.5)
    p.new_subject_with_file("Stored late", "Given up but stored", path)
    if p.control("script stall 3") != "OK":
        raise Failure("the double did not take the stall")
    p.focus("New Subject")
    p.click("post")
    time.sleep(1.0)
    p.click("cancel")
    p.expect(r"^BOX .*Stop waiting for it", 10, "Cancel during the post did not ask whether to stop waiting")
    time.sleep(0.5)
    p.xdo("key", "y")
    time.sleep(0.5)
    if p.control("script clear") != "OK":
        raise Failure("the double did not clear its script")
    move_aside(p, "New Subject")
    click_tile(p, "Archive", "after the post was given up, a click on the Archive tile")
    click_tile(p, "Dorvel", "a click on the Dorvel path tile", "PATHTILE")
    box = p.expect(r"^BOX .*stored after all", 40, "the stored copy brought by the sync was not told of")
    if "late.txt" not in box:
        raise Failure("the file not sent is not named: %s" % box)
    time.sleep(0.5)
    p.xdo("key", "y")
    p.expect(r"^COMPOSEGONE", 10, "the window stayed after the stored post was settled")
    deadline = time.time() + 20
    while time.time() < deadline and not uploads(p):
        time.sleep(0.5)
    if not uploads(p):
        raise Failure("the file was not sent to the stored copy")
    posts = [e for e in p.posted() if "Stored late" in json.dumps(e)]
    if len(posts) != 1:
        raise Failure("the post reached the double %d times" % len(posts))
    shutil.rmtree(folder, ignore_errors=True)


def uploads(p):
    """The double's upload events."""
    try:
        with open(p.events) as f:
            return [line for line in f if '"upload"' in line]
    except FileNotFoundError:
        return []


def case_infolder(p):
    p.focus("Tesmarin")
    for item, opened, caption in ((PLANS, False, 'New Subject in Folder "Plans"'),
                                  (PLAN_TXT, True, 'New Subject in Document "plan.txt"')):
        if opened and item not in p.rows:
            # The folder opens on a double click; its document is the row below.
            l, t, r, b = row_box(p, PLANS)
            p.xdo("mousemove", "--sync", str(l + 40), str((t + b) // 2), "click", "--repeat", "2", "--delay", "80", "1")
            p.wait_until(lambda: p.settle(0.3) or item in p.rows, 10, "a double click on Plans did not open it")
        l, t, r, b = row_box(p, item)
        p.press(l + 40, (t + b) // 2)
        time.sleep(0.5)
        p.xdo("key", "--clearmodifiers", "ctrl+n")
        p.expect(r"^COMPOSE " + re.escape(caption) + "$", 10, "Ctrl+N on %s did not open %s" % (item, caption))
        p.settle(0.5)
        p.xdo("key", "--clearmodifiers", "Escape")
        p.expect(r"^COMPOSEGONE", 10, "Escape did not close " + caption)
        p.settle(0.5)


def case_exit(p):
    # Back in the Dorvel section: a New Subject and a Reply to Welcome, each
    # with text, the Reply in front over the New Subject's lower right.
    p.settle(0.5)
    if WELCOME not in p.rows:
        raise Failure("the Dorvel section's rows are not shown: %r" % sorted(p.rows))
    p.focus("Tesmarin")
    l, t, r, b = p.rows[WELCOME]
    p.press(l + 40, (t + b) // 2)
    time.sleep(0.5)
    p.xdo("key", "--clearmodifiers", "ctrl+r")
    p.expect(r"^COMPOSE Reply", 10, "Ctrl+R did not open the reply window")
    p.focus("Reply")
    p.click("message")
    p.type("Keep this reply")
    move_aside(p, "Reply")
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "ctrl+n")
    p.expect(r"^COMPOSE New Subject", 10, "Ctrl+N did not open the new subject window")
    p.focus("New Subject")
    p.click("subject")
    p.type("Keep this subject")
    _, _, subject = move_aside(p, "New Subject", 120, 100)
    nx, ny, nw, nh = subject
    _, _, reply = move_aside(p, "Reply", nx + nw // 2, ny + nh // 3)
    rx, ry, rw, rh = reply
    # Where the two overlap, clear of a box over either window: the New
    # Subject's bottom, and the Reply's top below its caption.
    strips = {"New Subject": (rx + 10, ny + nh - 60, nx + nw - 10, ny + nh - 12),
              "Reply": (rx + 10, ry + 30, nx + nw - 10, ry + 100)}
    looks = {}
    for title in ("New Subject", "Reply"):
        p.focus(title)
        time.sleep(0.5)
        looks[title] = area(p.shot(title), strips[title])
    behind = area(p.shot("behind"), strips["New Subject"])
    if behind == looks["New Subject"]:
        raise Failure("the New Subject's bottom looks the same behind the Reply as in front")

    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "alt+f")
    time.sleep(0.4)
    p.xdo("key", "x")
    box = p.expect(r"^BOX ", 10, "Exit asked nothing")
    if UNSENT not in box:
        time.sleep(0.5)
        p.xdo("key", "Return")
    # Asked last to first opened; Yes to the first goes on to the second.
    for title, window, answer in (("New Subject", subject, "y"), ("Reply", reply, "n")):
        if not (UNSENT in box and title == "New Subject"):
            box = p.expect(r"^BOX .*" + UNSENT, 10, "Exit did not ask about the %s's text" % title)
        time.sleep(0.8)
        boxes = [w for w in p.xdo("search", "--onlyvisible", "--name", "^Tesmarin$").split()
                 if p.geometry(w)[2:] != (768, 576)]
        if not boxes:
            raise Failure("the question about the %s is not on the screen" % title)
        bx, by, bw, bh = p.geometry(boxes[-1])
        cx, cy = bx + bw // 2, by + bh // 2
        wx, wy, ww, wh = window
        if not (wx <= cx < wx + ww and wy <= cy < wy + wh):
            raise Failure("the question about the %s stands at %d,%d %dx%d, not over its window at %r"
                          % (title, bx, by, bw, bh, window))
        if area(p.shot("asked"), strips[title]) != looks[title]:
            raise Failure("the %s is not in front while its question is asked" % title)
        p.xdo("key", answer)
        time.sleep(0.5)
    if p.wait_for(r"^COMPOSEGONE|^EXIT", 2) or p.proc.poll() is not None:
        raise Failure("No to the Reply's question still closed a window or the program")
    # Both drafts given up: the program ends. (The keyboard is given to
    # another window first: the frame may hold the display's focus still,
    # and giving it again would tell the program nothing.)
    p.focus("New Subject")
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "alt+F4")
    while True:
        line = p.wait_for(r"^BOX ", 15)
        if not line:
            break
        time.sleep(0.5)
        p.xdo("key", "y" if UNSENT in line else "Return")
    p.ended(60, "Alt+F4 was given and both drafts given up")


def run(p, only):
    p.expect(r"^DIALOG Open Session", 30, "the Open Session dialog did not come")
    time.sleep(0.3)
    p.logon()
    p.expect(r"^WINDOWS 1", 20, "the logon did not open the Dorvel window")
    p.expect(r"^TILES", 20, "the Dorvel window showed no tiles")
    time.sleep(1.5)
    p.settle(0.5)
    for case in (case_reply, case_newsubject, case_storedafterall, case_infolder, case_exit):
        if only and case.__name__[5:] not in only:
            continue
        case(p)
        print("ok   %s" % case.__name__[5:], flush=True)


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    for tool in ("Xvfb", "xdotool", "xwd"):
        if not shutil.which(tool):
            print("SKIP: needs %s" % tool)
            return 77
    demo, server, fixture = sys.argv[1:4]
    tmp = tempfile.mkdtemp(prefix="compose-windows-")
    x, display, _ = start_xvfb(FIRST_DISPLAY)
    p = Windows(demo, server, fixture, display, tmp)
    failure = None
    try:
        run(p, sys.argv[4:])
    except Failure as e:
        failure = str(e)
    finally:
        out = "\n".join(p.lines())
        p.stop()
        x.send_signal(signal.SIGTERM)
        x.wait()
    if not failure and SANITIZER.search(out):
        failure = "sanitizer report:\n" + out[-6000:]
    shutil.rmtree(tmp, ignore_errors=True)
    if failure:
        print("FAIL: " + failure)
        return 1
    print("ok: the Dorvel window takes clicks beside a Reply and a New Subject, whose own buttons work where "
          "they stand; Exit asks about each draft over its own window, in front")
    return 0


if __name__ == "__main__":
    sys.exit(main())
