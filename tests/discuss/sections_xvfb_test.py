#!/usr/bin/env python3
"""The Dorvel window's band as a user meets it, on a virtual X server, logged
on to the server double as Ann and driven with xdotool:

1. The section Ann may not read ("Board") shows its title grey.
2. A right click on the "Projects" tile and Mark from its menu: the double
   records the mark on that section, and the tile's title shows the mark
   colour.
3. The "Archive" tile dragged onto the "Projects" tile: the question is
   answered Yes, the double moves the section there and the tile goes.
4. Three levels: Projects, then Garden; the path names all three and Beds
   shows; the first path tile goes back.
5. The web section "Canteen" shows its stored HTML page in the Web pane: the
   link blue and underlined on the button face, and the Web tool bar at the
   band's right end.
6. The Personal tile shows the Personal section's discussion; selected, its
   three long participant names take two lines, the third alone on the
   second.
7. Ctrl+G lists the mark on Projects; Go to brings the band to Projects.
8. Section > New Subsection named Orchard: its tile shows beside Garden.

usage: sections_xvfb_test.py DEMO SERVER FIXTURE
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "support"))
sys.path.insert(0, os.path.join(here, "..", "platform", "ui"))
from xvfb_program import SANITIZER, Failure, XProgram, start_xvfb  # noqa: E402
from xwd_check import read_xwd  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "970"))
MARK_COLOUR = (255, 255, 128)
FACE = (192, 192, 192)
LINK_BLUE, ARROW_GREEN = (0, 0, 255), (0, 160, 0)


class Program(XProgram):
    settle_seconds = 0.3

    def __init__(self, demo, server, fixture, display, tmp):
        self.start(demo, server, fixture, display, tmp, "[Tesmarin]\nTimeout=10\nDoSplash=0\n[tips]\n1155=1\n")
        self.tiles, self.path, self.rects = [], [], {}

    def saw(self, line):
        words = line.split()
        if not words:
            return
        if words[0] == "TILES":
            self.tiles = line[6:].split("|") if len(line) > 6 else []
        elif words[0] == "PATH":
            self.path = line[5:].split("|")
        elif words[0] in ("TILE", "PATHTILE") and len(words) == 6:
            self.rects[(words[0], words[1])] = [int(v) for v in words[2:]]
        elif words[0] == "PERSONAL":
            self.rects["PERSONAL"] = [int(v) for v in words[1:]]

    def expect(self, pattern, seconds, what):
        line = self.wait_for(pattern, seconds)
        if line is None:
            raise Failure("%s; the program said:\n  %s" % (what, "\n  ".join(self.lines()[-25:])))
        return line

    def centre(self, key):
        self.wait_for(r"^$", 0.3)
        if key not in self.rects:
            raise Failure("the program did not say where %s is" % (key,))
        l, t, r, b = self.rects[key]
        return (l + r) // 2, (t + b) // 2

    def click_at(self, x, y, button="1"):
        self.xdo("mousemove", "--sync", str(x), str(y), "click", button)
        time.sleep(0.4)

    def shot(self):
        path = os.path.join(self.tmp, "shot.xwd")
        time.sleep(0.4)
        with open(path, "wb") as f:
            subprocess.run(["xwd", "-root", "-silent", "-display", self.display], stdout=f, check=True, timeout=20)
        if os.environ.get("TESMARIN_SHOT_DIR"):
            shutil.copy(path, os.path.join(os.environ["TESMARIN_SHOT_DIR"], "sections-%d.xwd" % time.time()))
        return read_xwd(path)

    def events_of(self, name):
        found = []
        try:
            with open(self.events) as f:
                for line in f:
                    e = json.loads(line)
                    if e.get("event") == name:
                        found.append(e)
        except FileNotFoundError:
            pass
        return found

    def wait_event(self, name, test, seconds, what):
        end = time.time() + seconds
        while time.time() < end:
            for e in self.events_of(name):
                if test(e):
                    return e
            time.sleep(0.1)
        raise Failure("%s; the double logged %s" % (what, self.events_of(name)))


def count(pixel, rect, colour):
    """Pixels of the colour in the rectangle; a function as colour tests each."""
    test = colour if callable(colour) else (lambda c: c == colour)
    l, t, r, b = rect
    return sum(1 for y in range(t, b) for x in range(l, r) if test(pixel(x, y)))


# Text is smoothed: its ink is judged by its darkest pixels.
def GREY_INK(c):
    return c[0] == c[1] == c[2] and 100 <= c[0] <= 150


def BLACK_INK(c):
    return max(c) < 60


def title_rect(rect):
    # The title stands right of the icon, inside the frame.
    l, t, r, b = rect
    return (l + 32, t + 3, r - 3, b - 3)


def run(p):
    p.expect(r"^READY", 60, "the Dorvel window did not come")
    p.focus("Tesmarin")
    for name in ("Projects", "Archive", "Board", "Canteen"):
        if name not in p.tiles:
            raise Failure("no %s tile among %s" % (name, p.tiles))

    # 1. Board: the user may see it, not read it.
    _, _, pixel = p.shot()
    board = title_rect(p.rects[("TILE", "Board")])
    projects = title_rect(p.rects[("TILE", "Projects")])
    if count(pixel, board, GREY_INK) < 10 or count(pixel, board, BLACK_INK) > 0:
        raise Failure("Board's title is not grey: %d grey, %d black"
                      % (count(pixel, board, GREY_INK), count(pixel, board, BLACK_INK)))
    if count(pixel, projects, BLACK_INK) < 10:
        raise Failure("Projects' title is not drawn in black")

    # 2. Mark from the tile's menu (New Subsection, Manage, Delete, then Mark).
    x, y = p.centre(("TILE", "Projects"))
    p.click_at(x, y, "3")
    p.xdo("key", "--delay", "80", "Down", "Down", "Down", "Down", "Return")
    p.wait_event("post-mark", lambda e: e.get("target") == 110, 10, "the double recorded no mark on Projects")
    p.expect(r"^MARK Projects [1-9]", 10, "the Projects tile did not take the mark")
    _, _, pixel = p.shot()
    if count(pixel, projects, MARK_COLOUR) < 30:
        raise Failure("Projects' title shows no mark colour (%d pixels)" % count(pixel, projects, MARK_COLOUR))

    # 3. Archive dragged onto Projects.
    ax, ay = p.centre(("TILE", "Archive"))
    px, py = p.centre(("TILE", "Projects"))
    p.xdo("mousemove", "--sync", str(ax), str(ay), "mousedown", "1")
    for i in range(1, 11):
        p.xdo("mousemove", "--sync", str(ax + (px - ax) * i // 10), str(ay + (py - ay) * i // 10))
        time.sleep(0.05)
    time.sleep(0.3)
    p.xdo("mouseup", "1")
    p.expect(r"^BOX .*Are you sure you want to move this item\?", 10, "the drop did not ask to move")
    p.wait_event("move", lambda e: e.get("id") == 150 and e.get("parent") == 110, 10,
                 "the double was not asked to move Archive into Projects")
    end = time.time() + 10
    while "Archive" in p.tiles and time.time() < end:
        p.wait_for(r"^TILES", 0.5)
    if "Archive" in p.tiles:
        raise Failure("the Archive tile stayed after the move: %s; the program said:\n  %s"
                      % (p.tiles, "\n  ".join(p.lines()[-15:])))

    # 4. Three levels down and back.
    p.click_at(*p.centre(("TILE", "Projects")))
    p.expect(r"^PATH Dorvel\|Projects$", 10, "Projects did not become current")
    p.wait_for(r"^TILE Garden", 5)
    p.click_at(*p.centre(("TILE", "Garden")))
    p.expect(r"^PATH Dorvel\|Projects\|Garden$", 10, "Garden did not become current")
    p.wait_for(r"^TILE Beds", 5)
    if p.tiles != ["Beds"]:
        raise Failure("Garden shows the tiles %s" % p.tiles)
    p.click_at(*p.centre(("PATHTILE", "Dorvel")))
    p.expect(r"^PATH Dorvel$", 10, "the first path tile did not go back")
    p.wait_for(r"^TILE Canteen", 5)

    # 5. The web section's stored page.
    p.click_at(*p.centre(("TILE", "Canteen")))
    p.expect(r"^WEBPAGE Canteen menu", 20, "the Web pane did not show the stored page")
    link = [int(v) for v in p.expect(r"^LINK ", 5, "the page's link was not laid out").split()[1:]]
    bar = [int(v) for v in p.expect(r"^TOOLBAR ", 5, "the Web tool bar did not show").split()[1:]]
    time.sleep(0.5)
    _, _, pixel = p.shot()
    lx, ly, lw, lh = link
    blue = count(pixel, (lx, ly, lx + lw, ly + lh), LINK_BLUE)
    underline = [yy for yy in range(ly, ly + lh)
                 if count(pixel, (lx, yy, lx + lw, yy + 1), LINK_BLUE) >= lw * 9 // 10]
    problems = []
    if blue < 30 or not underline:
        problems.append("link: %d blue pixels, underline rows %s" % (blue, underline))
    if pixel(lx + lw + 40, ly + lh + 25) != FACE and pixel(lx + lw // 2, ly - 3) != FACE:
        problems.append("page background %s" % (pixel(lx + lw // 2, ly - 3),))
    if count(pixel, bar, ARROW_GREEN) < 20:
        problems.append("tool bar at %s shows %d green arrow pixels" % (bar, count(pixel, bar, ARROW_GREEN)))
    if problems:
        raise Failure("the Web pane: " + "; ".join(problems))

    # 6. Personal: the discussion's participants.
    p.click_at(*p.centre(("PATHTILE", "Dorvel")))
    p.expect(r"^PATH Dorvel$", 10, "the band did not come back from the page")
    time.sleep(0.5)
    p.click_at(*p.centre("PERSONAL"))
    p.expect(r"^PATH Dorvel\|Personal$", 10, "the Personal tile did not enter the Personal section")
    row = p.expect(r"^ROW .*(Between us|two of us)", 10, "the Personal section's discussion did not show").split()
    p.click_at(int(row[1]), int(row[2]))
    if p.wait_for(r"^PARTICIPANTS ", 10) is None:
        p.shot()
        p.expect(r"^PARTICIPANTS ", 1, "the participants pane did not list the names")
    line = p.lines()[p.seen - 1]
    lines = line[len("PARTICIPANTS "):].split("|")
    if len(lines) != 2 or "Ann Smith" not in lines[0] or "Bob Jones" not in lines[0] or \
            "Carl Smith" not in lines[1] or "Carl" in lines[0]:
        raise Failure("the participants' lines: %s" % lines)

    # 7. Go to Marked Item: the mark of step 2 is listed; Go to on it.
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "ctrl+g")
    row = p.expect(r"^MARKROW \d+ \d+ .*Projects", 15, "Ctrl+G did not list the mark on Projects").split()
    button = p.expect(r"^GOTOBUTTON ", 5, "the dialog's Go to button was not told").split()
    p.click_at(int(row[1]), int(row[2]))
    p.click_at(int(button[1]), int(button[2]))
    p.expect(r"^PATH Dorvel\|Projects$", 15, "Go to did not bring the band to Projects")

    # 8. Section > New Subsection: the new section gets its tile at once,
    # not only with the next look at the server's changes (the one due for
    # Projects comes first).
    p.wait_event("tree-sync", lambda e: e.get("id") == 110, 15, "Projects was not brought up to date")
    time.sleep(1.0)
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "alt+s")
    time.sleep(0.4)
    p.xdo("key", "n")
    if not p.window_named("^New Subsection$"):
        raise Failure("Section > New Subsection showed no dialog")
    time.sleep(0.5)
    p.xdo("type", "--delay", "20", "Orchard")
    p.xdo("key", "Return")
    p.wait_event("posted", lambda e: e.get("kind") == 4 and e.get("parent") == 110, 15,
                 "the double was not asked for the subsection")
    end = time.time() + 10
    while "Orchard" not in p.tiles and time.time() < end:
        p.wait_for(r"^TILES", 0.5)
    if "Orchard" not in p.tiles:
        raise Failure("the new subsection has no tile: %s" % p.tiles)


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    for tool in ("Xvfb", "xdotool", "xwd"):
        if not shutil.which(tool):
            print("SKIP: needs %s" % tool)
            return 77
    demo, server, fixture = sys.argv[1:4]
    tmp = tempfile.mkdtemp(prefix="sections-")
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
    if failure:
        print("FAIL: " + failure)
        shutil.rmtree(tmp, ignore_errors=True)
        return 1
    print("ok: grey unread section, marked tile, dragged section, three levels, web page with its bar, participants, "
          "go to mark, new subsection")
    shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
