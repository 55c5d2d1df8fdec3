#!/usr/bin/env python3
"""What the Dorvel window learns from elsewhere, as a user meets it on a
virtual X server, logged on to the server double as Ann and driven with
xdotool:

1. Ann stands in Projects > Garden; Bob, a second client, deletes Garden:
   Ann is told "This section has been deleted." and the band moves to
   Projects, without Garden's tile.
2. Section > Go to URL shows a page of no section; Web > Mark marks it;
   Ctrl+T opens the Track window, which lists the page; Delete on its row
   takes it from the list and from the store (zqweb.ini).
3. With "StartInTrack" set, the logon opens the Track window as well.
4. The root section Ann stands in is deleted: one message, and the window
   leaves it.

usage: reach_xvfb_test.py DEMO SERVER FIXTURE
"""

import os
import re
import shutil
import signal
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "support"))
sys.path.insert(0, os.path.join(here, "..", "peer"))
from xvfb_program import SANITIZER, Failure, XProgram, start_xvfb  # noqa: E402
import flats  # noqa: E402
import peer_client  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "1180"))
GARDEN = 130


class Program(XProgram):
    settle_seconds = 0.3

    def __init__(self, demo, server, fixture, display, tmp, ini=""):
        self.start(demo, server, fixture, display, tmp,
                   "[Tesmarin]\nTimeout=10\nDoSplash=0\n%s[tips]\n1155=1\n" % ini)
        self.tiles, self.path, self.rects, self.hitrows = [], [], {}, []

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
        elif words[0] == "HITFRAME":
            self.hitrows = []
        elif words[0] == "HITROW":
            self.hitrows.append((int(words[1]), int(words[2]), " ".join(words[3:])))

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

    def click_at(self, x, y):
        self.xdo("mousemove", "--sync", str(x), str(y), "click", "1")
        time.sleep(0.4)


def delete_as_bob(port, section):
    """A second client logs on as Bob and deletes the section (request 4)."""
    bob = peer_client.PeerClient(port, 10)
    try:
        bob.expect_version()
        job, status, _ = bob.logon("Jones", "Bob", "secret")
        if status != 0:
            raise Failure("Bob's logon was refused with %d" % status)
        bob.item_stream(job)
        job = bob.request(4, flats.FlatWriter().long(section).bytes())
        (r,) = bob.replies(job, lambda r: True)
        if r.byte() != 0:
            raise Failure("the double refused Bob's delete of %d" % section)
    finally:
        bob.close()


def marks_stored(home):
    path = os.path.join(home, "zqweb.ini")
    if not os.path.exists(path):
        return []
    with open(path, encoding="cp1252") as f:
        text = f.read()
    part = text.split("[marks]", 1)[1] if "[marks]" in text else ""
    part = part.split("\n[", 1)[0]
    return [l for l in part.splitlines() if re.match(r"^\d+=.+", l)]


def deleted_section(p):
    p.expect(r"^READY", 60, "the Dorvel window did not come")
    p.focus("Tesmarin")
    p.click_at(*p.centre(("TILE", "Projects")))
    p.expect(r"^PATH Dorvel\|Projects$", 10, "Projects did not become current")
    p.wait_for(r"^TILE Garden", 5)
    p.click_at(*p.centre(("TILE", "Garden")))
    p.expect(r"^PATH Dorvel\|Projects\|Garden$", 10, "Garden did not become current")
    delete_as_bob(p.server_port, GARDEN)
    box = p.expect(r"^BOX ", 15, "Ann was not told that her section went")
    if "This section has been deleted." not in box:
        raise Failure("not the deleted section's message: %s" % box)
    p.expect(r"^PATH Dorvel\|Projects$", 10, "the band did not move to the deleted section's parent")
    time.sleep(0.5)
    if "Garden" in p.tiles:
        raise Failure("Garden's tile stayed: %s" % p.tiles)


def deleted_root(p):
    """Ann stands in the root section, its threads listed; it is deleted:
    one message, and the window leaves it (no other root is left, so it
    shows nothing) instead of keeping the list of a section that is gone."""
    p.expect(r"^ROW .*Welcome", 60, "the root section's threads were not listed")
    p.expect(r"^READY", 10, "the Dorvel window did not come")
    # The server tells that the root section went (message 17, flag 0,
    # a section): its administrator deleted it elsewhere.
    answer = p.control("send 17 u8:0 u8:4 u32:100")
    if not answer.startswith("OK"):
        raise Failure("the double did not send the section's end: %s" % answer)
    box = p.expect(r"^BOX ", 15, "Ann was not told that her section went")
    if "This section has been deleted." not in box:
        raise Failure("not the deleted section's message: %s" % box)
    p.expect(r"^PATH ?$", 10, "the band still stands in the deleted root section")
    p.expect(r"^NOROWS", 10, "the list still shows the deleted section's threads")
    time.sleep(1.0)
    boxes = [l for l in p.lines() if l.startswith("BOX ")]
    if len(boxes) != 1:
        raise Failure("not one message for the deleted section: %s" % boxes)


def web_mark(p):
    page = os.path.join(p.tmp, "notes.html")
    with open(page, "w") as f:
        f.write("<html><head><title>Garden notes</title></head><body><p>Water the beds.</p></body></html>")
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "alt+s")
    time.sleep(0.4)
    p.xdo("key", "u")
    time.sleep(1.0)
    # The address field, below the protocol (a click: the field is the panel's).
    dlg = p.xdo("search", "--onlyvisible", "--name", "^Go to Internet Resource$").split()
    if not dlg:
        raise Failure("Section > Go to URL opened no dialog")
    g = dict(l.split("=") for l in p.xdo("getwindowgeometry", "--shell", dlg[-1]).splitlines() if "=" in l)
    p.xdo("mousemove", "--sync", str(int(g["X"]) + 190), str(int(g["Y"]) + 110), "click", "1")
    time.sleep(0.3)
    p.xdo("type", "--delay", "15", "file://" + page)
    p.xdo("key", "Return")
    p.expect(r"^WEBPAGE Garden notes", 20, "Go to URL did not show the page")
    time.sleep(0.5)
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "alt+b")
    time.sleep(0.4)
    p.xdo("key", "m")
    end = time.time() + 10
    while not marks_stored(p.home) and time.time() < end:
        time.sleep(0.2)
    if len(marks_stored(p.home)) != 1:
        raise Failure("Web > Mark stored %r" % marks_stored(p.home))
    p.xdo("key", "--clearmodifiers", "ctrl+t")
    p.expect(r"^HITFRAME .*Track", 10, "Ctrl+T did not open the Track window")
    end = time.time() + 10
    while not p.hitrows and time.time() < end:
        p.wait_for(r"^HITROWS", 0.5)
    if p.hitrows and not any("notes.html" in r[2] for r in p.hitrows):
        # Web marks stand below the heading of marks of no section: opened.
        p.click_at(p.hitrows[0][0], p.hitrows[0][1])
        p.xdo("key", "KP_Add")
    end = time.time() + 10
    while not any("notes.html" in r[2] for r in p.hitrows) and time.time() < end:
        p.wait_for(r"^HITROWS", 0.5)
    rows = [r for r in p.hitrows if "notes.html" in r[2]]
    if not rows:
        raise Failure("the Track window does not list the marked page: %r" % p.hitrows)
    before = len(p.hitrows)
    p.click_at(rows[0][0], rows[0][1])
    p.xdo("key", "Delete")
    p.answer_boxes(2)
    end = time.time() + 10
    while any("notes.html" in r[2] for r in p.hitrows) and time.time() < end:
        p.wait_for(r"^HITROWS", 0.5)
    if any("notes.html" in r[2] for r in p.hitrows) or len(p.hitrows) != before - 1:
        raise Failure("Delete left the web mark in the Track window: %r" % p.hitrows)
    if marks_stored(p.home):
        raise Failure("Delete left the web mark in zqweb.ini: %r" % marks_stored(p.home))


def start_in_track(p):
    p.expect(r"^HITFRAME .*Track", 60, "StartInTrack did not open the Track window at logon")


def run_one(demo, server, fixture, display, ini, steps):
    tmp = tempfile.mkdtemp(prefix="reach-")
    p = Program(demo, server, fixture, display, tmp, ini)
    failure = None
    try:
        for step in steps:
            step(p)
    except Failure as e:
        failure = str(e)
    finally:
        out = "\n".join(p.lines())
        p.stop()
        shutil.rmtree(tmp, ignore_errors=True)
    if not failure and SANITIZER.search(out):
        failure = "sanitizer report:\n" + out[-6000:]
    return failure


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            print("SKIP: needs %s" % tool)
            return 77
    demo, server, fixture = sys.argv[1:4]
    x, display, _ = start_xvfb(FIRST_DISPLAY)
    try:
        failure = run_one(demo, server, fixture, display, "", [deleted_section, web_mark])
        if not failure:
            failure = run_one(demo, server, fixture, display, "StartInTrack=1\n", [start_in_track])
        if not failure:
            failure = run_one(demo, server, fixture, display, "", [deleted_root])
    finally:
        x.send_signal(signal.SIGTERM)
        x.wait()
    if failure:
        print("FAIL: " + failure)
        return 1
    print("ok: a section deleted by another client, a web mark in the Track window and deleted, StartInTrack, "
          "the root section deleted")
    return 0


if __name__ == "__main__":
    sys.exit(main())
