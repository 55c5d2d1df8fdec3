#!/usr/bin/env python3
"""Checks a screenshot (xwd format) of the frame demo: menu bar, tool bar,
status bar and the document window's view.

usage: frame_check.py SHOT.xwd READY FL FT FR FB TBL TBT TBB SBL SBT SBB VX VY
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xwd_check import read_xwd  # noqa: E402


def main():
    fl, ft, fr, fb, tbl, tbt, tbb, sbl, sbt, sbb, vx, vy = (int(v) for v in sys.argv[3:15])
    _w, _h, pixel = read_xwd(sys.argv[1])
    failures = []

    def expect(name, x, y, want):
        got = pixel(x, y)
        if got != want:
            failures.append("%s at (%d,%d): got %s, want %s" % (name, x, y, got, want))

    def dark(x0, y0, x1, y1):
        return sum(1 for x in range(x0, x1) for y in range(y0, y1) if sum(pixel(x, y)) < 200)

    expect("menu bar", fl + 1, ft + 1, (192, 192, 192))
    if dark(fl, ft, fr, fb) < 10:
        failures.append("menu bar: no text in the File item")
    expect("first button's picture", tbl + 16, tbt + 12, (0, 0, 255))
    expect("second button's picture", tbl + 40, tbt + 12, (0, 160, 0))
    expect("tool bar face", tbl + 1, tbt + 1, (192, 192, 192))
    if dark(sbl + 4, sbt + 3, sbl + 120, sbb - 2) < 15:
        failures.append("status bar: no \"Ready\" text")
    expect("view's drawing", vx + 50, vy + 35, (255, 0, 0))
    for f in failures:
        print(f)
    if not failures:
        print("frame: menu bar, tool bar, status bar and the document's view are drawn")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
