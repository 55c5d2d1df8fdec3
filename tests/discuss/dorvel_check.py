#!/usr/bin/env python3
"""Checks a screenshot (xwd) of the Dorvel window demo against what the demo
says it shows and what the fixture holds.

usage: dorvel_check.py SHOT.xwd DEMO_OUTPUT FIXTURE
"""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "platform", "ui"))
from xwd_check import read_xwd  # noqa: E402


# The Dorvel window's menu in the main frame's bar.
MENU = ["&File", "&Edit", "&Section", "&Item", "&Window", "&Help"]


def expected(fixture_path):
    """The fixture's first top section, its subsections sorted by name as the
    band shows them, and its first postings (a row starts with the posting's
    subject or its text)."""
    top = json.load(open(fixture_path, encoding="utf-8"))["tree"][0]
    children = top.get("children", [])
    tiles = sorted((c["name"] for c in children if c.get("kind") == "section"), key=str.lower)
    postbox = next(c for c in children if c.get("kind") == "postbox")
    rows = [[p[k] for k in ("subject", "text", "name") if p.get(k)] for p in postbox.get("children", [])[:3]]
    return [top["name"]], tiles, rows


def dark(p):
    return max(p) < 90


def parse(path):
    shown = {"PATH": [], "TILE": [], "ROW": [], "MENU": []}
    for line in open(path, encoding="latin-1"):
        parts = line.rstrip("\n").split(" ", 5)
        if parts[0] in shown and len(parts) >= 5:
            rect = tuple(int(v) for v in parts[1:5])
            shown[parts[0]].append((rect, parts[5] if len(parts) > 5 else ""))
    return shown


def main():
    width, height, pixel = read_xwd(sys.argv[1])
    shown = parse(sys.argv[2])
    PATH, TILES, FIRST_ROWS = expected(sys.argv[3])
    failures = []

    def count(rect, test):
        l, t, r, b = rect
        return sum(1 for y in range(max(t, 0), min(b, height)) for x in range(max(l, 0), min(r, width))
                   if test(pixel(x, y)))

    names = [text for _, text in shown["PATH"]]
    if names != PATH:
        failures.append("path tiles %s, want %s" % (names, PATH))
    names = [text for _, text in shown["TILE"]]
    if names != TILES:
        failures.append("subsection tiles %s, want %s" % (names, TILES))
    rows = [text for _, text in shown["ROW"]]
    for i, wants in enumerate(FIRST_ROWS):
        if i >= len(rows) or not any(rows[i].startswith(w) for w in wants):
            failures.append("row %d is %r, want one of %r" % (i, rows[i] if i < len(rows) else None, wants))

    menu = [text for _, text in shown["MENU"]]
    if menu != MENU:
        failures.append("menu bar %s, want %s" % (menu, MENU))
    for rect, text in shown["MENU"]:
        if count(rect, dark) < 15:
            failures.append("menu bar: no text in %r at %s" % (text, rect))

    for (l, t, r, b), text in shown["PATH"] + shown["TILE"]:
        # Raised: a light top edge and a dark bottom edge, and the title's ink.
        top = count((l + 2, t, r - 2, t + 1), lambda p: min(p) >= 224)
        bottom = count((l + 2, b, r - 2, b + 1), lambda p: max(p) <= 160)
        if top < (r - l) // 2 or bottom < (r - l) // 2:
            failures.append("tile %r at %s: no raised frame (%d light, %d dark pixels)" % (text, (l, t, r, b), top, bottom))
        # The section's icon from the shared strip.
        icon = count((l + 3, t + 3, l + 25, t + 25), lambda p: max(p) - min(p) > 60)
        if icon < 20:
            failures.append("tile %r: no icon (%d coloured pixels)" % (text, icon))
        ink = count((l + 32, t + 3, r - 3, b - 3), dark)
        if ink < 10 * len(text):
            failures.append("tile %r: only %d pixels of text" % (text, ink))
    for (l, t, r, b), text in shown["ROW"][:len(FIRST_ROWS)]:
        ink = count((l, t, r, b), dark)
        if ink < 40:
            failures.append("row %r: only %d dark pixels" % (text, ink))

    if failures:
        print("\n".join(failures))
        return 1
    print("screenshot %dx%d: the Dorvel menu, the band shows %s over %s, the list %d rows from %r"
          % (width, height, PATH, TILES, len(rows), rows[0]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
