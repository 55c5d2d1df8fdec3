#!/usr/bin/env python3
"""The Section Map as a user meets it, on a virtual X server against the
server double, driven with xdotool. The Dorvel has the subsections News and
Archive; the Second Dorvel has only its postbox.

1. Ctrl+M shows the two Dorvels, collapsed; Dorvel shows an expand mark,
   Second Dorvel none.
2. A click on that mark lists News and Archive below Dorvel, indented and
   without marks, and the map's pixels change; keypad minus and plus on the
   focus row collapse and expand it again.
3. A double click on Second Dorvel, the map's first, takes the Dorvel
   window there; one on Archive takes it to Dorvel|Archive.

usage: sectionmap_xvfb_test.py DEMO SERVER FIXTURE"""

import os
import re
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "support"))
sys.path.insert(0, os.path.join(here, "..", "platform", "ui"))
from xvfb_program import Failure, XProgram, run_program_test  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "1560"))


class Program(XProgram):
    settle_seconds = 0.3

    def __init__(self, demo, server, fixture, display, tmp):
        self.start(demo, server, fixture, display, tmp, "[Tesmarin]\nTimeout=10\nDoSplash=0\n[tips]\n1155=1\n")
        self.said, self.pending = {}, {}

    def saw(self, line):
        word, _, rest = line.partition(" ")
        if word in ("MAPROW", "MAPMARK"):
            self.pending.setdefault(word, []).append(rest)
        elif word == "MAPROWS":
            self.said["MAPROWS"] = self.pending.pop("MAPROW", [])
            self.said["MAPMARKS"] = self.pending.pop("MAPMARK", [])
        elif word:
            self.said[word] = rest

    def listed(self, kind):
        """(x, y, name) of each row, or each expand mark, last said; the
        name without the count of replies that may follow it."""
        out = []
        for row in self.said.get(kind, []):
            x, y, title = (row.split(" ", 2) + [""])[:3]
            out.append((int(x), int(y), re.sub(r" \(\d+ repl(y|ies)\)$", "", title)))
        return out

    def titles(self):
        return [r[2] for r in self.listed("MAPROWS")]

    def row(self, title):
        for r in self.listed("MAPROWS"):
            if r[2] == title:
                return r
        raise Failure("no map row %r among %r" % (title, self.titles()))

    def area(self):
        if "MAPLIST" not in self.said:
            raise Failure("the program did not say where the map is")
        return [int(v) for v in self.said["MAPLIST"].split()]

    def click(self, x, y, times=1):
        self.xdo("mousemove", "--sync", str(x), str(y), "click", "--repeat", str(times), "--delay", "80", "1")
        self.settle()

    def key(self, *keys):
        self.xdo("key", "--clearmodifiers", *keys)
        self.settle()


def ink(pixel, area):
    """Dark pixels of the map's list: its rows' text and marks."""
    left, top, right, bottom = area
    return sum(1 for y in range(top + 1, bottom - 1) for x in range(left + 1, right - 20) if max(pixel(x, y)) < 90)


def expect_rows(p, want, what):
    end = time.time() + 10
    while p.titles() != want and time.time() < end:
        p.settle(0.5)
    if p.titles() != want:
        raise Failure("%s: the map lists %r, not %r" % (what, p.titles(), want))


def expect_marks(p, want, what):
    """Waits until exactly the rows in want show an expand mark."""
    end = time.time() + 10
    while [m[2] for m in p.listed("MAPMARKS")] != want and time.time() < end:
        p.settle(0.5)
    got = [m[2] for m in p.listed("MAPMARKS")]
    if got != want:
        raise Failure("%s: the expand marks are on %r, not on %r" % (what, got, want))


def double_click(p, title, path):
    """A double click on the row takes the Dorvel window to its section."""
    x, y, _ = p.row(title)
    p.click(x, y, 2)
    end = time.time() + 10
    while p.said.get("PATH") != path and time.time() < end:
        p.settle(0.5)
    if p.said.get("PATH") != path:
        raise Failure("a double click on the map's %s shows the path %r" % (title, p.said.get("PATH")))


def run(p):
    p.expect(r"^READY", 60, "the Dorvel window did not come")
    p.focus("Tesmarin")
    p.key("ctrl+m")
    expect_rows(p, ["Dorvel", "Second Dorvel"], "Ctrl+M")
    # Before anything is opened: Second Dorvel has only its postbox.
    expect_marks(p, ["Dorvel"], "Ctrl+M")
    p.settle(1.0)
    # The map is not active yet: the double click is its first.
    double_click(p, "Second Dorvel", "Second Dorvel")

    # 1. The collapsed map: a mark on Dorvel, none on Second Dorvel (its
    # only child is its postbox).
    marks = {m[2]: m for m in p.listed("MAPMARKS")}
    if list(marks) != ["Dorvel"]:
        raise Failure("the expand marks are on %r, not on Dorvel alone" % list(marks))
    _, _, pixel = p.shot("map-collapsed")
    before = ink(pixel, p.area())
    mx, my, _ = marks["Dorvel"]
    if sum(1 for y in range(my - 4, my + 5) for x in range(mx - 4, mx + 5) if max(pixel(x, y)) < 160) < 8:
        raise Failure("nothing is drawn where Dorvel's expand mark is said to be (%d, %d)" % (mx, my))

    # 2. A click on the mark expands the row.
    p.click(mx, my)
    expect_rows(p, ["Dorvel", "News", "Archive", "Second Dorvel"], "a click on Dorvel's expand mark")
    # News and Archive have nothing below their postboxes.
    expect_marks(p, ["Dorvel"], "Dorvel expanded")
    if not p.row("News")[0] > p.row("Dorvel")[0] - 1:
        raise Failure("News is not indented below Dorvel: %r" % p.listed("MAPROWS"))
    _, _, pixel = p.shot("map-expanded")
    after = ink(pixel, p.area())
    if after < before + 40:
        raise Failure("the map's pixels did not show the new rows (%d dark pixels before, %d after)" % (before, after))
    x, y, _ = p.row("Dorvel")
    p.click(x, y)
    p.key("KP_Subtract")
    expect_rows(p, ["Dorvel", "Second Dorvel"], "keypad minus on Dorvel")
    p.key("KP_Add")
    expect_rows(p, ["Dorvel", "News", "Archive", "Second Dorvel"], "keypad plus on Dorvel")

    # 3. A double click on a subsection's row.
    double_click(p, "Archive", "Dorvel|Archive")



def main():
    return run_program_test(__doc__, sys.argv[1:], FIRST_DISPLAY, "sectionmap-xvfb-", "TESMARIN_KEEP_SECTIONMAP",
                            Program,
                            run,
                            "the map expands by its mark and the keypad, and a double click moves the Dorvel window")


if __name__ == "__main__":
    sys.exit(main())
