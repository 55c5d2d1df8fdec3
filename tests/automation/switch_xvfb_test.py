#!/usr/bin/env python3
"""A mail-gateway program switches the user of the session whose Dorvel
window the user has open, on a virtual X server against the server double.
Ann (a mail gateway) is logged on with her personal area's tile at the
band's right end; a client of the automation socket holds the Welcome
subject and switches the session to Bob, then back to Ann.

After each switch the window shows the new user's view: the News and
Archive tiles stand and are painted, the list starts again at the Dorvel,
and the Personal tile opens the new user's personal area, never the
previous user's (Bob's is empty: Ann's discussion must not show there).
A switch by an address two users share is refused by the server as
ambiguous (status 8) and changes nothing in the window.

usage: switch_xvfb_test.py SECTIONS_DEMO SERVER FIXTURE"""

import json
import os
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "support"))
sys.path.insert(0, os.path.join(here, "..", "platform", "ui"))
import autoclient as ac  # noqa: E402
from xvfb_program import Failure, XProgram, run_program_test  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "1470"))
AMBIGUOUS = 8


class Program(XProgram):
    settle_seconds = 0.3

    def __init__(self, demo, server, fixture, display, tmp):
        self.start(demo, server, fixture, display, tmp, "[Tesmarin]\nTimeout=10\nDoSplash=0\n[tips]\n1155=1\n")
        self.tiles, self.rects, self.row, self.path = None, {}, None, None

    def saw(self, line):
        words = line.split()
        if not words:
            return
        if words[0] == "TILES":
            self.tiles = line[6:].split("|") if len(line) > 6 else []
        elif words[0] == "PATH":
            self.path = line[5:]
        elif words[0] == "NOROWS":
            self.row = ""
        elif words[0] == "TILE" and len(words) == 6:
            self.rects[words[1]] = [int(v) for v in words[2:]]
        elif words[0] == "PERSONAL":
            self.rects["PERSONAL"] = [int(v) for v in words[1:]]
        elif words[0] == "ROW":
            self.row = line[4:]

    def centre(self, key):
        if key not in self.rects:
            raise Failure("the program did not say where %s is" % key)
        left, top, right, bottom = self.rects[key]
        return (left + right) // 2, (top + bottom) // 2

    def click(self, key):
        x, y = self.centre(key)
        self.xdo("mousemove", "--sync", str(x), str(y), "click", "1")

    def until(self, condition, what, seconds=30):
        """Reads what the program says until condition() holds; else fails
        with what(), said as things stand then."""
        end = time.time() + seconds
        while True:
            self.settle(0.1)
            if condition():
                return
            if time.time() >= end or self.proc.poll() is not None:
                raise Failure(what())

    def events_of(self, name):
        try:
            with open(self.events) as f:
                return [e for e in map(json.loads, f) if e.get("event") == name]
        except FileNotFoundError:
            return []


def ink(pixel, rect):
    """Dark (text) pixels inside a tile, right of its icon."""
    left, top, right, bottom = rect
    return sum(1 for y in range(top + 3, bottom - 3) for x in range(left + 32, right - 3) if max(pixel(x, y)) < 60)


def check_view(p, who, personal_row):
    """The band after a switch: both section tiles stand, painted; the
    Personal tile opens who's personal area (personal_row: the first row
    it must show, None for an empty one). Each is waited for: a loaded
    machine tells and paints late."""
    p.until(lambda: p.path == "Dorvel" and sorted(p.tiles or []) == ["Archive", "News"],
            lambda: "as %s the band has the path %r and the tiles %r, not the Dorvel's News and Archive"
            % (who, p.path, p.tiles))
    shown = {}

    def painted():
        _, _, pixel = p.shot("switch")
        shown.update((name, ink(pixel, p.rects[name])) for name in ("News", "Archive"))
        return min(shown.values()) >= 15
    p.until(painted, lambda: "as %s the tiles show too little of their titles: %r" % (who, shown))
    p.row = None
    p.click("PERSONAL")
    p.until(lambda: p.path == "Dorvel|Personal",
            lambda: "as %s the Personal tile did not open the personal area (path %r)" % (who, p.path))
    if personal_row is None:
        # The Dorvel's rows go, and none come.
        p.until(lambda: p.row == "", lambda: "%s's empty personal area lists %r" % (who, p.row))
        p.settle()
        if p.row:
            raise Failure("%s's empty personal area lists %r" % (who, p.row))
    else:
        p.until(lambda: p.row and personal_row in p.row,
                lambda: "%s's personal area shows %r, not %r" % (who, p.row, personal_row))
    # Back to the Dorvel with Backspace, as a user leaves the personal area.
    p.xdo("key", "BackSpace")
    p.until(lambda: p.path == "Dorvel", lambda: "Backspace did not bring %s back to the Dorvel" % who)


def run(p):
    p.expect(r"^READY", 60, "the Dorvel window did not come")
    p.focus("Tesmarin")
    check_view(p, "Ann", "two of us")

    os.environ["TESMARIN_HOME"] = p.home
    os.environ.pop("XDG_RUNTIME_DIR", None)
    c = ac.Client()
    try:
        def call(obj, name, *args):
            return c.must(Failure, obj, name, *args)

        app = c.create().value
        d, status = call(app, "Find", "Dorvel", None, "", 0)
        if d is None:
            raise Failure("no Dorvel object (status %s)" % status)
        # Held through both switches, as the user's window holds its thread.
        welcome, status = call(d, "Find", "Subject", None, "Welcome", 0)
        if welcome is None:
            raise Failure("no Welcome subject (status %s)" % status)
        ann, _ = call(d, "GetUserByID", 1000)
        bob, _ = call(d, "GetUserByID", 1001)

        # Ann and Carl share an address: the server cannot tell whom, the
        # call says so, and the window stays Ann's.
        if call(d, "GatewaySwitchToEmail", "ann@example.org") != (None, AMBIGUOUS):
            raise Failure("a switch to a shared address did not answer %d" % AMBIGUOUS)
        if not any(e.get("address") == "ann@example.org" for e in p.events_of("find-by-email")):
            raise Failure("the switch by address did not reach the server")
        check_view(p, "Ann after the refused switch", "two of us")

        for name, user, row in (("Bob", bob, None), ("Ann", ann, "two of us")):
            if call(d, "GatewaySwitchToUser", user) != (None, 0):
                raise Failure("the switch to %s failed" % name)
            check_view(p, name, row)
        if call(welcome, "Name")[1] not in (0, 3):
            raise Failure("the held subject no longer answers")
    finally:
        c.close()


def main():
    return run_program_test(__doc__, sys.argv[1:], FIRST_DISPLAY, "switch-xvfb-", "TESMARIN_KEEP_SWITCH",
                            Program, run,
                            "after each switch the band has its tiles and the new user's personal area; "
                            "an ambiguous address changes nothing", errors=(EOFError, OSError))


if __name__ == "__main__":
    sys.exit(main())
