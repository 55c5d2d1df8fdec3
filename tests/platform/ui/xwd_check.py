#!/usr/bin/env python3
"""Checks a screenshot (xwd format) of the display demo's window.

usage: xwd_check.py SHOT.xwd READY CLIENT_X CLIENT_Y WINDOW_X WINDOW_Y
"""
import struct
import sys


def read_xwd(path):
    data = open(path, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, version, _fmt, depth, width, height = fields[:6]
    byte_order, bpp, bytes_per_line = fields[7], fields[11], fields[12]
    ncolors = fields[19]
    if version != 7 or bpp not in (24, 32):
        raise SystemExit("unexpected xwd: version %d, %d bits per pixel" % (version, bpp))
    start = header_size + ncolors * 12
    step = bpp // 8

    def pixel(x, y):
        off = start + y * bytes_per_line + x * step
        raw = data[off:off + step]
        value = int.from_bytes(raw, "little" if byte_order == 0 else "big")
        return (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF

    return width, height, pixel


def main():
    path = sys.argv[1]
    cx, cy, wx, wy = (int(v) for v in sys.argv[3:7])
    width, height, pixel = read_xwd(path)
    failures = []

    def expect(name, x, y, want):
        got = pixel(x, y)
        if got != want:
            failures.append("%s at (%d,%d): got %s, want %s" % (name, x, y, got, want))

    expect("client background", cx + 5, cy + 5, (255, 255, 255))
    expect("red rectangle", cx + 70, cy + 50, (255, 0, 0))
    expect("red rectangle's last pixel", cx + 119, cy + 79, (255, 0, 0))
    expect("beside the red rectangle", cx + 120, cy + 79, (255, 255, 255))
    expect("green child", cx + 200, cy + 50, (0, 160, 0))
    expect("child's border", cx + 150, cy + 50, (0, 0, 0))
    expect("caption", wx + 300, wy + 10, (0, 0, 128))
    blue = 0
    for y in range(cy + 95, cy + 135):
        for x in range(cx + 15, cx + 260):
            r, g, b = pixel(x, y)
            if b > 200 and r < 60 and g < 60:
                blue += 1
    if blue < 200:
        failures.append("text: only %d blue pixels where the text is drawn" % blue)
    caption_text = sum(1 for x in range(wx + 4, wx + 200) for y in range(wy + 4, wy + 20)
                       if pixel(x, y) == (255, 255, 255))
    if caption_text < 30:
        failures.append("caption text: only %d white pixels" % caption_text)
    if failures:
        print("\n".join(failures))
        return 1
    print("screenshot %dx%d: window, drawing and text are on the display" % (width, height))
    return 0


if __name__ == "__main__":
    sys.exit(main())
