#!/usr/bin/env python3
"""Checks a screenshot (xwd) of the main frame demo.

usage: mainframe_check.py SHOT.xwd READY <File item l t r b> <toolbar l t r b>
       <status bar l t r b> <header l t r b> <strip height>
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "platform", "ui"))
from xwd_check import read_xwd  # noqa: E402

GREY = (192, 192, 192)


def dark(p):
    return max(p) < 80


def main():
    v = [int(x) for x in sys.argv[3:20]]
    file_item, toolbar, status, header, strip = v[0:4], v[4:8], v[8:12], v[12:16], v[16]
    width, height, pixel = read_xwd(sys.argv[1])
    failures = []

    def count(rect, test):
        l, t, r, b = rect
        return sum(1 for y in range(max(t, 0), min(b, height)) for x in range(max(l, 0), min(r, width))
                   if test(pixel(x, y)))

    if count(file_item, dark) < 10:
        failures.append("menu bar: no text in the File item")
    coloured = count(toolbar, lambda p: p != GREY and not dark(p) and max(p) - min(p) > 60)
    if coloured < 150:
        failures.append("toolbar: only %d coloured pixels, the button pictures are missing" % coloured)
    l, t, r, b = header
    white = count((l + 2, t + strip + 2, r - 2, b - 2), lambda p: p == (255, 255, 255))
    if white < (r - l - 4) * (b - t - strip - 4) * 9 // 10:
        failures.append("header strip: the hosted list window is not below it")
    if count(status, lambda p: p == GREY) < (status[2] - status[0]) * 4:
        failures.append("status bar: not the grey bar")
    # The panes are sunken: their shadow edges run along the bar.
    if count(status, lambda p: p == (128, 128, 128)) < (status[2] - status[0]) // 2:
        failures.append("status bar: no pane edges")
    if strip < 8:
        failures.append("header strip: height %d" % strip)
    l, t, r, _ = header
    strip_rect = (l, t, r, t + strip - 1)
    if count(strip_rect, dark) < 30:
        failures.append("header strip: no captions")
    line = count((l, t + strip - 1, r, t + strip), lambda p: p != GREY)
    if line < (r - l) // 2:
        failures.append("header strip: no line under the captions")
    if failures:
        print("\n".join(failures))
        return 1
    print("screenshot %dx%d: menu bar, toolbar pictures, status bar and a header strip are on the display"
          % (width, height))
    return 0


if __name__ == "__main__":
    sys.exit(main())
