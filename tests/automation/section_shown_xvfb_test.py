#!/usr/bin/env python3
"""A program adds a subsection to the section the user's Dorvel window
shows, on a virtual X server against the server double, while the Section
Map is open with that section's row opened.

Ann's Dorvel window shows the Dorvel, with the tiles of Archive and News;
her map lists the Dorvel's sections below its row. Once the list has read
its section's changes (which it does once, a while after it shows), a
client of the automation socket adds "Zebra Notes" under the Dorvel.
Without anything else read from the server or done by the user:

  - the band's grid gets a tile for it, painted where the program says it
    stands (those pixels change);
  - the map gets a row for it, painted below News and Archive (those
    pixels change, from blank).

Nothing may read freed memory on the way (the sanitizer build says so).

usage: section_shown_xvfb_test.py SECTIONS_DEMO SERVER FIXTURE"""

import json
import os
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "support"))
sys.path.insert(0, os.path.join(here, "..", "platform", "ui"))
import autoclient as ac  # noqa: E402
from switch_windows_xvfb_test import Program, ink, map_frame  # noqa: E402
from xvfb_program import Failure, run_program_test  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "1770"))
ADDED = "Zebra Notes"


class MapProgram(Program):
    """Also keeps where the map's expand marks are ("MAPMARK" rows)."""

    def saw(self, line):
        word, _, rest = line.partition(" ")
        if word == "MAPMARK":
            self.pending.setdefault(word, []).append(rest)
            return
        if word == "MAPROWS":
            self.said["MAPMARKROWS"] = self.pending.pop("MAPMARK", [])
        Program.saw(self, line)


def changed(before, after, area, covered=None):
    """Pixels of the area that differ between two shots, outside covered."""
    left, top, right, bottom = area
    cl, ct, cr, cb = covered or (0, 0, 0, 0)
    return sum(1 for y in range(top, bottom) for x in range(left, right)
               if not (cl <= x < cr and ct <= y < cb) and before(x, y) != after(x, y))


def synced(p):
    with open(p.events) as f:
        return any(json.loads(line).get("event") == "tree-sync" for line in f)


def position(titles, name):
    """Where the row titled name (its counts may follow) stands, or -1."""
    return next((i for i, t in enumerate(titles) if t == name or t.startswith(name + " (")), -1)


def run(p):
    p.expect(r"^READY", 60, "the Dorvel window did not come")
    p.focus("Tesmarin")
    p.settle()
    if p.said.get("TILES") != "Archive|News":
        raise Failure("the band shows the tiles %r" % p.said.get("TILES"))
    p.key("ctrl+m")
    x, y, _ = p.row("MAPMARK", "Dorvel", "Ann")
    p.click(x, y)
    titles = [r[2] for r in p.rows("MAP")]
    if position(titles, "News") < 0 or position(titles, "Archive") < 0:
        raise Failure("the map's Dorvel row did not open: %r" % titles)
    # The list reads its section's changes once, a while after it is shown,
    # which lays the band out again: that has passed before the program adds.
    deadline = time.time() + 60
    while time.time() < deadline and not synced(p):
        time.sleep(0.2)
    if not synced(p):
        raise Failure("the list never read its section's changes")
    p.settle()
    _, _, before = p.shot("before")

    os.environ["TESMARIN_HOME"] = p.home
    os.environ.pop("XDG_RUNTIME_DIR", None)
    c = ac.Client()
    try:
        app = c.create().value
        d, status = c.must(Failure, app, "Find", "Dorvel", None, "", 0)
        if d is None:
            raise Failure("no Dorvel object (status %s)" % status)
        section, status = c.must(Failure, d, "AddSection", ADDED)
        if status != 0:
            raise Failure("AddSection answered status %s" % status)
    finally:
        c.close()

    p.expect(r"^TILES .*%s" % ADDED, 30, "the band's grid got no tile for the new subsection")
    p.settle()
    _, _, after = p.shot("after")
    failures = []
    covered = map_frame(p)
    tile = p.area("TILE " + ADDED)
    if ink(after, tile, covered) == 0 or changed(before, after, tile, covered) < 50:
        failures.append("the new tile at %r is not painted" % tile)
    titles = [r[2] for r in p.rows("MAP")]
    if position(titles, ADDED) < position(titles, "Archive"):
        failures.append("the map lists %r, without the new section after Archive" % titles)
    else:
        # Its row, and the rows after it moved down by one.
        _, y, _ = p.row("MAP", ADDED, "Ann")
        left, _, right, bottom = p.area("MAPLIST")
        if ink(after, (left, y - 7, right, y + 7)) == 0 or changed(before, after, (left, y - 7, right, bottom)) < 50:
            failures.append("the map's row for the new section is not painted")
    return "\n".join(failures) or None


def main():
    return run_program_test(__doc__, sys.argv[1:], FIRST_DISPLAY, "section-shown-xvfb-", "TESMARIN_KEEP_SECTION_SHOWN",
                            MapProgram, run, "a subsection a program adds shows in the band's grid and the map at once",
                            errors=(EOFError, OSError))


if __name__ == "__main__":
    sys.exit(main())
