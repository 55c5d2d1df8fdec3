#!/usr/bin/env python3
"""Checks the screenshots (xwd format) of the docking display test.

usage: dock_check.py SHOT.xwd float FL FT FR FB BX BY CL CT
       dock_check.py SHOT.xwd dock BX BY CL CT
FL..FB: the small frame; BX BY: the middle of the first button's picture;
CL CT: the main frame's client corner.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xwd_check import read_xwd  # noqa: E402

BLUE = (0, 0, 255)
FACE = (192, 192, 192)
WHITE = (255, 255, 255)
CAPTIONS = {(0, 0, 128), (128, 128, 128)}  # active or inactive


def main():
    _w, _h, pixel = read_xwd(sys.argv[1])
    mode = sys.argv[2]
    n = [int(v) for v in sys.argv[3:]]
    failures = []

    def expect(name, x, y, want):
        got = pixel(x, y)
        if got != want:
            failures.append("%s at (%d,%d): got %s, want %s" % (name, x, y, got, want))

    if mode == "float":
        fl, ft, fr, _fb, bx, by, cl, ct = n
        band = [pixel(x, y) for x in range(fl + 2, fr - 2) for y in range(ft + 3, ft + 12)]
        if sum(1 for p in band if p in CAPTIONS) < len(band) // 2:
            failures.append("small frame: no caption along its top")
        expect("floating bar's first picture", bx, by, BLUE)
        expect("pane where the bar was", cl + 200, ct + 6, WHITE)
        done = "floating: the small frame's caption, the bar's picture, the pane in the bar's place"
    else:
        bx, by, cl, ct = n
        expect("docked bar's first picture", bx, by, BLUE)
        expect("docked bar's face", cl + 300, ct + 6, FACE)
        done = "docked again: the bar back along the top of the frame"
    for f in failures:
        print(f)
    if not failures:
        print(done)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
