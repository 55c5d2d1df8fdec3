#!/usr/bin/env python3
"""What the Dorvel window draws as its rows and names change, on a virtual X
server, the program (as it starts) driven with xdotool against the server
double; each case reads the pixels of the region that must change:

- chip: Reply on the collapsed Books (one attached file, whose details the
  Reply fetches) leaves the rows below it as they were: no chip over the
  next row, Books' box its own height.
- box: Reply on Lunch (whose fetched details drop its marker) leaves one
  box around the row, not a piece of the wider one besides.
- newonly: New Only on, a click on the tile of a section of 300 postings:
  every row's author is drawn as a single paint draws it (not over itself,
  bold): the same as once Section Properties, over the list, went.
- rename: Section > Manage... renames the top section: the caption and
  the Window menu show the new name; a second copy logged on to the same
  server shows it on its tile and in its caption.

usage: rows_xvfb_test.py DEMO SERVER FIXTURE [CASE... | --part K/N]
"""

import os
import re
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "platform", "ui"))
from xvfb_program import SANITIZER, Failure, XProgram, run_table, start_xvfb, unready  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "2040"))
INI = "[Tesmarin]\nTimeout=10\nDoSplash=0\nConnect0=tDemo,#127.0.0.1\n[tips]\n1155=1\n"
WHITE = (255, 255, 255)
# The top section's list: rows 21 pixels apart, each row's box from its top
# to 18 pixels below; x where the box begins and where the moved Reply
# window leaves the list uncovered.
ROW_TOP = {"Welcome": 253, "Lunch": 274, "Notice": 295, "Plans": 316, "Books": 337, "Anonymous": 358,
           "Last": 379}
BOX_LEFT, LIST_RIGHT, UNCOVERED = 56, 785, 690
# The generated section's list: its first row's top, and how many rows show
# whole.
BIG_TOP, BIG_ROWS = 181, 18
# The frame's caption bar, the Window menu's line of the Dorvel window, and
# the first path tile's title.
CAPTION = (60, 36, 700, 50)
WINDOW_MENU_LINE = (240, 218, 400, 234)
TILE_TITLE = (80, 124, 300, 140)
# The first path tile, with the blue marks at its right end that say its
# section is the current one.
TILE = (54, 118, 300, 147)
MARK_BLUE = (0, 0, 255)
NEW_NAME = "Dorvel B\u00fcro \u20ac"


class Program(XProgram):
    settle_seconds = 0.3

    def __init__(self, demo, server, fixture, display, tmp, server_args=()):
        self.start(demo, server, fixture, display, tmp, INI, server_args=server_args)

    def logon_as(self, user, password):
        self.expect(r"^DIALOG Open Session", 60, "the Open Session dialog did not come")
        self.logon(user, password)
        self.expect(r"^WINDOWS 1", 30, "the logon opened no Dorvel window")
        self.settle(1.0)


class Copy(Program):
    """A second copy of the program, on a display of its own, logged on to
    the first one's server double."""

    def __init__(self, demo, port, display, tmp):
        self.start_beside(demo, port, display, tmp, INI)


def rightmost(pixel, box, wanted):
    """The rightmost x of box where a pixel is wanted, or -1."""
    l, t, r, b = box
    for x in range(r - 1, l - 1, -1):
        if any(wanted(pixel(x, y)) for y in range(t, b)):
            return x
    return -1


def click(p, x, y):
    p.xdo("mousemove", str(x), str(y), "click", "1")
    p.settle(0.8)


def reply_on(p, row):
    """Clicks the row, asks for a Reply, and moves the compose window off
    the list once the row's details came: what the list shows then."""
    p.focus("Tesmarin")
    click(p, 100, ROW_TOP[row] + 9)
    _, _, before = p.shot("before-" + row)
    p.xdo("key", "--clearmodifiers", "ctrl+r")
    reply = p.window_named("^Reply$", 30)
    if not reply:
        raise Failure("Ctrl+R on %s opened no Reply window" % row)
    p.xdo("windowmove", reply, "700", "420")
    p.settle(1.5)
    _, _, after = p.shot("after-" + row)
    return before, after


def chip(p):
    p.logon_as("Bob Jones", "secret")
    before, after = reply_on(p, "Books")
    top = ROW_TOP["Anonymous"] - 1
    below = (BOX_LEFT - 2, top, UNCOVERED, ROW_TOP["Last"] + 21)
    changed = [(x, y) for y in range(below[1], below[3]) for x in range(below[0], below[2])
               if before(x, y) != after(x, y)]
    if changed:
        xs, ys = [x for x, _ in changed], [y for _, y in changed]
        return ("after Reply on Books the rows below it changed: %d pixels in (%d, %d) - (%d, %d), "
                "e.g. %r at %r (was %r)" % (len(changed), min(xs), min(ys), max(xs), max(ys),
                                            after(*changed[0]), changed[0], before(*changed[0])))
    return None


def box(p):
    p.logon_as("Bob Jones", "secret")
    _, after = reply_on(p, "Lunch")
    top, bottom = ROW_TOP["Lunch"], ROW_TOP["Lunch"] + 18
    # The box's top line runs from its left side to its right side, and
    # nothing of a box stands right of that.
    x = BOX_LEFT
    while x < LIST_RIGHT and after(x + 1, top) != WHITE:
        x += 1
    side = all(after(x, y) == after(x, top) for y in range(top, bottom))
    beyond = [(i, y) for y in (top, bottom - 1) for i in range(x + 1, UNCOVERED) if after(i, y) != WHITE]
    if not side or beyond:
        return ("Lunch's box is not one box after Reply: its top line ends at x %d (%s side there), and "
                "%d pixels of lines stand right of it, e.g. %r" % (x, "a" if side else "no", len(beyond),
                                                                   beyond[:3]))
    return None


def section_properties(p):
    """Section > Manage... (by its letter): the sheet's window."""
    p.xdo("key", "--clearmodifiers", "alt+s")
    p.settle(0.5)
    p.xdo("key", "g")
    sheet = p.window_named("^Section Properties$", 20)
    if not sheet:
        raise Failure("Section > Manage... opened no Section Properties")
    p.settle(0.8)
    return sheet


def greens(pixel, box):
    """The green pixels of box (where only author names are green), by
    place."""
    l, t, r, b = box
    return {(x, y): c for y in range(t, b) for x in range(l, r) for c in [pixel(x, y)] if c[1] - max(c[0], c[2]) >= 16}


def newonly(p):
    p.logon_as("Ann Smith", "\u00c9clair-7")
    p.focus("Tesmarin")
    # The New Only button, then the section's tile.
    click(p, 378, 89)
    click(p, 100, 132)
    p.settle(1.5)
    _, _, first = p.shot("newonly")
    # Section Properties over the list, and away: what it covered is
    # painted afresh, as one paint draws it.
    sheet = section_properties(p)
    geometry = p.xdo("getwindowgeometry", sheet)
    x, y = map(int, re.search(r"Position: (-?\d+),(-?\d+)", geometry).groups())
    w, h = map(int, re.search(r"Geometry: (\d+)x(\d+)", geometry).groups())
    p.xdo("key", "Escape")
    if not p.window_gone("^Section Properties$", 20):
        raise Failure("Escape left Section Properties open")
    p.settle(1.5)
    _, _, again = p.shot("newonly-again")
    covered = (max(x, 45), max(y, BIG_TOP), min(x + w, LIST_RIGHT), min(y + h, BIG_TOP + 21 * BIG_ROWS))
    was, now = greens(first, covered), greens(again, covered)
    if len(now) < 200:
        return "the list shows no authors in %r after Section Properties went (%d green pixels)" % (covered, len(now))
    changed = sorted(xy for xy in set(was) | set(now) if was.get(xy) != now.get(xy))
    if changed:
        rows = sorted({(y - BIG_TOP) // 21 for _, y in changed})
        at = changed[0]
        return ("with New Only on, the authors of rows %s were drawn otherwise than one paint draws them: "
                "%d pixels differ, e.g. %r at %r, %r once painted afresh"
                % (rows, len(changed), was.get(at, "none"), at, now.get(at, "none")))
    return None


def caption_end(pixel):
    return rightmost(pixel, CAPTION, lambda c: c == WHITE)


def tile_shown(pixel):
    """Where the first path tile's title ends, and its right end (its
    marks)."""
    return rightmost(pixel, TILE_TITLE, lambda c: sum(c) < 200), rightmost(pixel, TILE, lambda c: c == MARK_BLUE)


def names_shown(p, when):
    """Where the frame's caption, the Window menu's line of the Dorvel
    window (the menu open) and the first path tile's title end, and the
    tile's right end."""
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "alt+w")
    p.settle(0.8)
    _, _, seen = p.shot("menu-" + when)
    p.xdo("key", "Escape")
    p.xdo("key", "Escape")
    p.settle(0.5)
    _, _, band = p.shot("band-" + when)
    return (caption_end(seen), rightmost(seen, WINDOW_MENU_LINE, lambda c: sum(c) < 200)) + tile_shown(band)


def rename(p):
    p.logon_as("Bob Jones", "secret")
    x, display, _ = start_xvfb(FIRST_DISPLAY + 40)
    tmp = tempfile.mkdtemp(prefix="rows-copy-")
    copy = Copy(p.proc.args[0], p.server_port, display, tmp)
    try:
        copy.logon_as("Ann Smith", "\u00c9clair-7")
        copy.focus("Tesmarin")
        _, _, seen = copy.shot("copy-before")
        copy_tile, copy_caption = tile_shown(seen)[0], caption_end(seen)

        caption_before, menu_before, _, _ = names_shown(p, "before")
        # Section > Manage... on the top section: its name is selected.
        section_properties(p)
        p.xdo("type", "--delay", "30", NEW_NAME)
        p.xdo("key", "Return")
        if not p.window_gone("^Section Properties$", 20):
            raise Failure("OK left Section Properties open")
        p.settle(1.0)
        caption_after, menu_after, title_end, tile_end = names_shown(p, "after")
        # " Büro €" is some 45 pixels wide.
        failures = []
        if title_end >= tile_end:
            failures.append("the tile's title ends at x %d, past the tile's end at %d" % (title_end, tile_end))
        if caption_after < caption_before + 30:
            failures.append("the caption's text ends at x %d, as before the rename (%d): %r"
                            % (caption_after, caption_before, p.xdo("getwindowname", p.window_named("^Tesmarin"))))
        if menu_after < menu_before + 30:
            failures.append("the Window menu's line of the window ends at x %d, as before the rename (%d)"
                            % (menu_after, menu_before))
        # The second copy hears of it from the server.
        end = time.time() + 30
        while True:
            _, _, seen = copy.shot("copy-after")
            (tile, tile_end), caption = tile_shown(seen), caption_end(seen)
            if copy_tile + 30 <= tile < tile_end and caption >= copy_caption + 30:
                break
            if time.time() > end:
                failures.append("the second copy's tile title ends at x %d (was %d; the tile at %d) and its "
                                "caption at %d (was %d)" % (tile, copy_tile, tile_end, caption, copy_caption))
                break
            time.sleep(0.5)
        return "; ".join(failures) or None
    finally:
        out = "\n".join(copy.lines())
        copy.stop()
        x.kill()
        x.wait()
        shutil.rmtree(tmp, ignore_errors=True)
        if SANITIZER.search(out):
            raise Failure("the second copy's sanitizer report:\n" + out[-6000:])


CASES = [("chip", chip, ()), ("box", box, ()), ("newonly", newonly, ("--generate-section", "300")),
         ("rename", rename, ())]


def main():
    status = unready(__doc__, sys.argv[1:], 3)
    if status is not None:
        return status
    demo, server, fixture = sys.argv[1:4]

    def run(case, display):
        name, check, server_args = case
        tmp = tempfile.mkdtemp(prefix="rows-")
        p = Program(demo, server, fixture, display, tmp, server_args)
        try:
            failure = check(p)
        except Failure as e:
            failure = str(e)
        finally:
            out = "\n".join(p.lines())
            p.stop()
            shutil.rmtree(tmp, ignore_errors=True)
        if SANITIZER.search(out):
            failure = (failure + "\n" if failure else "") + "sanitizer report:\n" + out[-6000:]
        if failure:
            return "%s: %s\nthe program said last:\n  %s" % (name, failure, "\n  ".join(out.splitlines()[-20:]))
        return None

    return run_table(CASES, FIRST_DISPLAY, sys.argv[4:], run)


if __name__ == "__main__":
    sys.exit(main())
