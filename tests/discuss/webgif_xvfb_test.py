#!/usr/bin/env python3
"""A web page with an absurd animated picture, as a user meets it on a
virtual X server: the program logged on to the server double as Ann,
driven with xdotool, the page and its picture served at once by a local
HTTP server. The picture is a 10 x 10 GIF of 500 pictures, each claiming a
rectangle up to 3000 x 3000 at places up to 500 off its screen.

  gifpage   the text before the picture, on its line, is drawn at the
            pane's top, the picture is drawn at its screen's 10 x 10 and
            no larger, and the program answers a key (Page Down over a
            long page below the picture)
  gifquit   Alt+F4 at once after the picture was served ends the program
  gifanim   a page with two animations made by ImageMagick, whose later
            pictures bring colour tables of their own: each shows its last
            picture in its own colours and size (yellow 120 x 60, purple
            40 x 40), none its first

Screenshots go to TESMARIN_SHOT_DIR when it is set.

usage: webgif_xvfb_test.py DEMO SERVER FIXTURE [CASE...]
"""

import http.server
import os
import random
import struct
import subprocess
import sys
import tempfile
import threading
import time
import shutil

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "support"))
from reach_xvfb_test import Program  # noqa: E402
from web_xvfb_test import expect_page, go_to_url, wait_until, web_view  # noqa: E402
from xvfb_program import SANITIZER, Failure, missing_tools, run_table  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "1900"))
RED = (255, 0, 0)


def lzw(pixels):
    """Pixels as 9-bit literal codes of an 8-bit table, cleared before the
    table would widen the codes."""
    codes, out, acc, bits = [256], bytearray(), 0, 0
    for i, v in enumerate(pixels):
        if i and i % 250 == 0:
            codes.append(256)
        codes.append(v)
    codes.append(257)
    for c in codes:
        acc |= c << bits
        bits += 9
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8
    if bits:
        out.append(acc)
    return bytes(out)


def picture(left, top, width, height, pixels):
    data = lzw(pixels)
    blocks = b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255))
    return b"\x2c" + struct.pack("<4H", left, top, width, height) + b"\x00\x08" + blocks + b"\x00"


def absurd_gif():
    """Red on a 10 x 10 screen; then 500 pictures whose rectangles reach far
    past it, each with the data of three pixels."""
    table = bytes([0, 0, 0, 255, 0, 0]) + bytes(3 * 254)
    gif = b"GIF89a" + struct.pack("<2H", 10, 10) + b"\xf7\x00\x00" + table
    gif += picture(0, 0, 10, 10, [1] * 100)
    rng = random.Random(56)
    for _ in range(500):
        gif += picture(rng.randint(0, 500), rng.randint(0, 500), 3000, 3000,
                       [1] * 3)
    return gif + b"\x3b"


LINES = 120
PAGES = {
    "page.html": ("<html><head><title>Animated page</title></head><body>"
                  "<h1>Text before the picture <img src=\"absurd.gif\"></h1>" +
                  "".join("<p>Line %d below the picture</p>" % i for i in range(LINES)) +
                  "</body></html>").encode(),
    "absurd.gif": absurd_gif(),
}
SENT = {"absurd.gif": 0, "anim2.gif": 0}

# The animations of the page with two pictures, as the common tools make
# them, and the colours of their first and last pictures.
ANIMATIONS = {
    "anim1.gif": (["-delay", "20", "-size", "120x60", "xc:red", "xc:blue", "xc:green", "xc:yellow", "-loop", "0"],
                  (255, 0, 0), (255, 255, 0), 120 * 60),
    "anim2.gif": (["-delay", "5", "-size", "40x40", "xc:orange", "xc:purple", "-loop", "0"],
                  (255, 165, 0), (128, 0, 128), 40 * 40),
}


def make_animations(folder):
    """The two animations, made by ImageMagick's convert, and their page."""
    for name, (args, _, _, _) in ANIMATIONS.items():
        path = os.path.join(folder, name)
        try:
            subprocess.run(["convert"] + args + [path], check=True, capture_output=True, timeout=60)
        except (OSError, subprocess.SubprocessError) as e:
            raise Failure("convert could not make %s: %s" % (name, e))
        with open(path, "rb") as f:
            PAGES[name] = f.read()
    PAGES["anims.html"] = (b"<html><head><title>Two animations</title></head><body>"
                           b"<p><img src=\"anim1.gif\"> <img src=\"anim2.gif\"></p></body></html>")


class AtOnce(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        name = self.path.split("?")[0].lstrip("/")
        if name not in PAGES:
            self.send_error(404)
            return
        body = PAGES[name]
        self.send_response(200)
        self.send_header("Content-Type", "image/gif" if name.endswith(".gif") else "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()
        if name in SENT:
            SENT[name] += 1

    def log_message(self, *args):
        pass


def open_page(p, port):
    p.expect(r"^READY", 60, "the Dorvel window did not come")
    sent = SENT["absurd.gif"]
    go_to_url(p, "http://127.0.0.1:%d/page.html" % port)
    asked = time.time()
    expect_page(p, "Animated page", False)
    wait_until(lambda: SENT["absurd.gif"] > sent, 20, "the picture was not asked for")
    return asked


def ink(pixel, box):
    left, top, right, bottom = box
    return sum(1 for y in range(top, bottom) for x in range(left, right) if sum(pixel(x, y)) < 200)


def gifpage(p, site, port):
    asked = open_page(p, port)
    view = web_view(p)
    left, top, right, bottom = view
    # The heading before the picture, in the pane's top lines.
    heading = (left, top, min(right, left + 400), top + 45)
    shown = {}

    def drawn():
        _, _, pixel = p.shot("gifpage")
        shown["ink"] = ink(pixel, heading)
        shown["red"] = sum(1 for y in range(top, bottom) for x in range(left, right) if pixel(x, y) == RED)
        return shown["ink"] > 150 and shown["red"] > 0

    # Counted from the page's request, generous for a loaded machine; the
    # fault held the program for many seconds.
    end = asked + 5
    while time.time() < end and not drawn():
        time.sleep(0.5)
    if shown.get("ink", 0) <= 150:
        raise Failure("the text before the picture is not drawn (%d dark pixels in its lines)" % shown.get("ink", 0))
    if not 0 < shown["red"] <= 100:
        raise Failure("the picture is not drawn at its screen's 10 x 10 (%d red pixels)" % shown["red"])
    # A key is answered at once: Page Down scrolls the page.
    p.click_at(right - 40, bottom - 10)
    _, _, pixel = p.shot("gifpagetop")
    before = [pixel(x, y) for y in range(top, bottom, 3) for x in range(left, right - 20, 3)]
    p.xdo("key", "Next")
    started = time.time()

    def scrolled():
        _, _, pixel = p.shot("gifpagedown")
        return [pixel(x, y) for y in range(top, bottom, 3) for x in range(left, right - 20, 3)] != before

    wait_until(scrolled, 5, "Page Down was not answered within 5 s")
    if p.proc.poll() is not None:
        raise Failure("the program ended")
    print("Page Down answered in %.1f s" % (time.time() - started), flush=True)


def gifquit(p, site, port):
    # Counted from the page's request: a program that does not answer lays
    # the page out late and takes the keyboard late too.
    asked = open_page(p, port)
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "alt+F4")
    wait_until(lambda: p.proc.poll() is not None, max(0.5, asked + 5 - time.time()),
               "Alt+F4 did not end the program")
    took = time.time() - asked
    if took > 5:
        raise Failure("the page and Alt+F4 took the program %.1f s" % took)
    print("the page and Alt+F4 in %.1f s" % took, flush=True)


def near(a, b):
    return all(abs(x - y) <= 24 for x, y in zip(a, b))


def gifanim(p, site, port):
    make_animations(site)
    p.expect(r"^READY", 60, "the Dorvel window did not come")
    sent = SENT["anim2.gif"]
    go_to_url(p, "http://127.0.0.1:%d/anims.html" % port)
    expect_page(p, "Two animations", False)
    wait_until(lambda: SENT["anim2.gif"] > sent, 20, "the pictures were not asked for")
    left, top, right, bottom = web_view(p)
    counts = {}

    def shown():
        _, _, pixel = p.shot("gifanim")
        pixels = [pixel(x, y) for y in range(top, bottom) for x in range(left, right)]
        for name, (_, first, last, size) in ANIMATIONS.items():
            counts[name] = (sum(1 for c in pixels if near(c, first)), sum(1 for c in pixels if near(c, last)))
        return all(counts[name] == (0, size) for name, (_, _, _, size) in ANIMATIONS.items())

    end = time.time() + 10
    while time.time() < end and not shown():
        time.sleep(0.5)
    for name, (_, first, last, size) in ANIMATIONS.items():
        if counts[name] != (0, size):
            raise Failure("%s: %d pixels of its first picture's colour %r and %d of its last's %r (%d expected)"
                          % (name, counts[name][0], first, counts[name][1], last, size))


CASES = [
    ("gifpage", gifpage, ""),
    ("gifquit", gifquit, ""),
    ("gifanim", gifanim, ""),
]


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    skip = missing_tools(("Xvfb", "xdotool", "xwd"))
    if skip:
        print(skip)
        return 77
    demo, server, fixture = sys.argv[1:4]
    work = tempfile.mkdtemp(prefix="webgif-xvfb-")
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), AtOnce)
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    port = httpd.server_address[1]

    def run(case, display):
        name, step, ini = case
        tmp = tempfile.mkdtemp(prefix=name + "-", dir=work)
        p = Program(demo, server, fixture, display, tmp, ini)
        failure = None
        try:
            step(p, work, port)
        except Failure as e:
            failure = "%s: %s" % (name, e)
        finally:
            out = "\n".join(p.lines())
            p.stop()
        if not failure and SANITIZER.search(out):
            failure = "%s: sanitizer report:\n%s" % (name, out[-6000:])
        return failure

    try:
        return run_table(CASES, FIRST_DISPLAY, sys.argv[4:], run)
    finally:
        httpd.shutdown()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
