#!/usr/bin/env python3
"""A mail-gateway program switches the user of a session while the user
has its Section Map, Track and Search windows open, on a virtual X server
against the server double.

Ann (a mail gateway) has an FYI about a discussion of her personal area and
one about Lunch in her Track window, the personal one shown in its context
pane; her search for "welcome" lists its hits with the Welcome thread below
them; the map lists the Dorvel's sections. A client of the automation socket
switches the session to Bob, then back to Ann. After each switch:

  - the map lists the sections again and a double click on Archive takes
    the Dorvel window there (its first row is Old);
  - the Search window no longer lists the previous user's hits nor shows
    their thread: its list and its context pane are blank;
  - the Track window lists the new user's entries (Bob's mark of Old,
    Ann's two FYIs), never the previous user's, and its context pane is
    blank until a row is clicked; a click shows that row's thread.

Then, as Ann, the user sets the Track bar to show FYIs only, grouped by the
date they came, and the session is switched to Bob and back again. After
each switch the bar still shows that choice and the list does what it says:
Bob's FYI about Plans ("Yours") under a date heading, not his mark of Old;
Ann's two FYIs under theirs. The list's region is painted with those rows and nothing
below them.

Nothing may read freed memory on the way (the sanitizer build says so).

usage: switch_windows_xvfb_test.py SECTIONS_DEMO SERVER FIXTURE"""

import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "support"))
sys.path.insert(0, os.path.join(here, "..", "platform", "ui"))
import autoclient as ac  # noqa: E402
from xvfb_program import Failure, XProgram, run_program_test  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "1480"))
ANN, BOB = 1000, 1001
BETWEEN_US, LUNCH, OLD, PLANS = 910, 210, 300, 230
# The Track bar's Show choice "FYIs" (its index in the box).
SHOW_FYIS = 3
# By date an FYI's row is its note.
ANN_FYIS = ["Just us", "Lunch?"]
# What a Track row may be titled but a date heading.
TRACK_TITLES = {"Between us", "Lunch", "Old", "Plans", "Yours"} | set(ANN_FYIS)


class Program(XProgram):
    settle_seconds = 0.3

    def __init__(self, demo, server, fixture, display, tmp):
        self.start(demo, server, fixture, display, tmp, "[Tesmarin]\nTimeout=10\nDoSplash=0\n[tips]\n1155=1\n")
        self.said, self.pending = {}, {}

    def saw(self, line):
        word, _, rest = line.partition(" ")
        if word in ("HITROW", "MAPROW"):
            self.pending.setdefault(word, []).append(rest)
        elif word in ("HITROWS", "MAPROWS"):
            self.said[word] = self.pending.pop(word[:-1], [])
        elif word == "TILE":
            words = rest.split()
            self.said["TILE " + " ".join(words[:-4])] = " ".join(words[-4:])
        elif word:
            self.said[word] = rest

    def rows(self, kind):
        """(x, y, title) of each row the program last said of the hit list
        ("HIT") or the map ("MAP")."""
        out = []
        for row in self.said.get(kind + "ROWS", []):
            x, y, title = (row.split(" ", 2) + [""])[:3]
            out.append((int(x), int(y), title))
        return out

    def row(self, kind, title, who):
        found = [r for r in self.rows(kind) if r[2].startswith(title)]
        if not found:
            raise Failure("as %s no %s row %r: %r" % (who, kind.lower(), title, self.rows(kind)))
        return found[0]

    def area(self, what):
        if what not in self.said:
            raise Failure("the program did not say where %s is" % what)
        return [int(v) for v in self.said[what].split()]

    def click(self, x, y, times=1):
        self.xdo("mousemove", "--sync", str(x), str(y), "click", "--repeat", str(times), "--delay", "80", "1")
        self.settle()

    def key(self, *keys):
        self.xdo("key", "--clearmodifiers", *keys)
        self.settle()


def ink(pixel, area, covered=None):
    """Dark (text) pixels inside the area, between the rows' icons and the
    scroll bar, outside the covered area (another window over it)."""
    left, top, right, bottom = area
    cl, ct, cr, cb = covered or (0, 0, 0, 0)
    return sum(1 for y in range(top + 2, bottom - 2) for x in range(left + 20, right - 20)
               if not (cl <= x < cr and ct <= y < cb) and max(pixel(x, y)) < 90)


def map_frame(p):
    """The map window around its list: its caption and borders too."""
    left, top, right, bottom = p.area("MAPLIST")
    return left - 6, top - 30, right + 6, bottom + 6


def hit_titles(p):
    return [r[2] for r in p.rows("HIT")]


def check_map(p, who):
    """The map lists both Dorvels, painted; with the Dorvel window gone down
    into Archive, a double click on the map's Dorvel takes it back there."""
    titles = [r[2] for r in p.rows("MAP")]
    if not any(t.startswith("Dorvel") for t in titles) or "Second Dorvel" not in titles:
        raise Failure("as %s the map lists %r" % (who, titles))
    _, _, pixel = p.shot("map")
    if ink(pixel, p.area("MAPLIST")) < 30:
        raise Failure("as %s the map's rows are not painted" % who)
    p.key("ctrl+e")
    left, top, right, bottom = p.area("TILE Archive")
    p.click((left + right) // 2, (top + bottom) // 2)
    if p.said.get("PATH") != "Dorvel|Archive":
        raise Failure("as %s the Archive tile led to %r" % (who, p.said.get("PATH")))
    x, y, _ = p.row("MAP", "Dorvel", who)
    p.click(x, y, 2)
    if p.said.get("PATH") != "Dorvel" or p.said.get("TILES") != "Archive|News":
        raise Failure("as %s a double click on the map's Dorvel shows the path %r and the tiles %r"
                      % (who, p.said.get("PATH"), p.said.get("TILES")))


def check_search(p, who):
    """Nothing of the previous user's search is left."""
    p.key("F3")
    if not p.said.get("HITFRAME", "").startswith("Search"):
        raise Failure("F3 did not bring up the Search window (%r)" % p.said.get("HITFRAME"))
    if hit_titles(p):
        raise Failure("as %s the Search window still lists %r" % (who, hit_titles(p)))
    if p.said.get("HITCONTEXT") != "0 0":
        raise Failure("as %s the Search window's context pane still shows %r" % (who, p.said.get("HITCONTEXT")))
    _, _, pixel = p.shot("search")
    for name in ("HITLIST", "HITPANE"):
        if name in p.said and ink(pixel, p.area(name), map_frame(p)) > 0:
            raise Failure("as %s the Search window's %s still shows text" % (who, name))


def check_track(p, who, want, gone, shown):
    """The Track window lists the titles in want and none in gone; a click
    on the first shows the thread of the item whose id is shown."""
    p.key("ctrl+t")
    if not p.said.get("HITFRAME", "").startswith("Track"):
        raise Failure("Ctrl+T did not bring up the Track window (%r)" % p.said.get("HITFRAME"))
    titles = hit_titles(p)
    missing = [t for t in want if not any(s.startswith(t) for s in titles)]
    stale = [t for t in gone if any(s.startswith(t) for s in titles)]
    if missing or stale:
        raise Failure("as %s the Track window lists %r (missing %r, left over %r)" % (who, titles, missing, stale))
    if p.said.get("HITCONTEXT") != "0 0":
        raise Failure("as %s the Track window's context pane still shows %r" % (who, p.said.get("HITCONTEXT")))
    x, y, title = p.row("HIT", want[0], who)
    p.click(x, y)
    if not p.said.get("HITCONTEXT", "").startswith("%d " % shown):
        raise Failure("as %s a click on %r shows %r in the context pane" % (who, title, p.said.get("HITCONTEXT")))


def track_bar(p):
    """(Show index, Date Marked checked, Show box x, y, Date Marked x, y)."""
    return p.area("TRACKBAR")


def choose_fyis_by_date(p):
    """As a user would: the Show box's list dropped and walked down to FYIs,
    then a click on Date Marked."""
    p.key("ctrl+t")
    show, _, sx, sy, dx, dy = track_bar(p)
    p.click(sx, sy)
    p.key(*(["Down"] * (SHOW_FYIS - show) + ["Return"]))
    p.click(dx, dy)
    if track_bar(p)[:2] != [SHOW_FYIS, 1]:
        raise Failure("the Track bar did not take FYIs by date (%r)" % track_bar(p))


def check_track_filter(p, who, want):
    """The bar still shows FYIs by date, and the list holds the FYIs in want
    under date headings and no other entry; the rows are painted, and
    nothing is painted below them (outside the map, which lies over the
    list)."""
    p.key("ctrl+t")
    if track_bar(p)[:2] != [SHOW_FYIS, 1]:
        raise Failure("as %s the Track bar shows %r" % (who, track_bar(p)))
    titles = hit_titles(p)
    # A date heading's row is its date; any other row is an entry (by
    # section, a marked item's or a thread's title heads the entries).
    entries = [t for t in titles if t in TRACK_TITLES]
    headings = [t for t in titles if t not in TRACK_TITLES]
    if sorted(entries) != sorted(want) or not headings or titles[0] not in headings:
        raise Failure("as %s the Track list shows %r under the bar's FYIs by date (wanted only %r, under date "
                      "headings)" % (who, titles, want))
    _, _, pixel = p.shot("track-" + who.lower())
    left, top, right, bottom = p.area("HITLIST")
    rows = p.rows("HIT")
    covered = map_frame(p)
    for x, y, title in rows:
        if ink(pixel, (left, y - 8, right, y + 8), covered) == 0:
            raise Failure("as %s the Track row %r is not painted" % (who, title))
    below = rows[-1][1] + 14
    if below < bottom and ink(pixel, (left, below, right, bottom), covered) > 0:
        raise Failure("as %s the Track list paints more than its rows %r" % (who, titles))


def open_windows(p):
    """Ann's map, Track window (the personal FYI shown) and search."""
    p.key("ctrl+m")
    if not p.rows("MAP"):
        raise Failure("Ctrl+M showed no map")
    p.focus("Tesmarin")
    p.key("ctrl+t")
    x, y, _ = p.row("HIT", "Between us", "Ann")
    p.click(x, y)
    if not p.said.get("HITCONTEXT", "").startswith("%d " % BETWEEN_US):
        raise Failure("the personal FYI's thread did not show (%r)" % p.said.get("HITCONTEXT"))
    p.key("F3")
    p.xdo("type", "--delay", "20", "two")
    x, y = p.area("SEARCHSTART")
    p.click(x, y)
    p.settle(2.5)
    x, y, _ = p.row("HIT", "Just the two", "Ann")
    p.click(x, y)
    if not p.said.get("HITCONTEXT", "").startswith("%d " % BETWEEN_US):
        raise Failure("the personal hit's thread did not show (%r)" % p.said.get("HITCONTEXT"))


def run(p):
    failures = []
    p.expect(r"^READY", 60, "the Dorvel window did not come")
    for line in ("track fyi %d %d %d Just us" % (BOB, ANN, BETWEEN_US), "track fyi %d %d %d Lunch?" % (BOB, ANN, LUNCH),
                 "track mark %d %d" % (BOB, OLD), "track fyi %d %d %d Yours" % (ANN, BOB, PLANS)):
        if p.control(line).startswith("ERR"):
            raise Failure("the double refused %r" % line)
    p.focus("Tesmarin")
    p.settle()
    open_windows(p)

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
        ann, _ = call(d, "GetUserByID", ANN)
        bob, _ = call(d, "GetUserByID", BOB)
        for name, user, want, gone, shown in (("Bob", bob, ["Old"], ["Between us", "Lunch"], OLD),
                                              ("Ann", ann, ["Between us", "Lunch"], ["Old"], BETWEEN_US)):
            if call(d, "GatewaySwitchToUser", user) != (None, 0):
                raise Failure("the switch to %s failed" % name)
            p.settle()
            # Each window is checked, whatever another showed.
            for check in (lambda: check_search(p, name), lambda: check_track(p, name, want, gone, shown),
                          lambda: check_map(p, name)):
                try:
                    check()
                except Failure as e:
                    failures.append(str(e))
        # What the Track bar shows holds across a switch.
        choose_fyis_by_date(p)
        check_track_filter(p, "Ann", ANN_FYIS)
        for name, user, want in (("Bob", bob, ["Yours"]), ("Ann", ann, ANN_FYIS)):
            if call(d, "GatewaySwitchToUser", user) != (None, 0):
                raise Failure("the switch to %s failed" % name)
            p.settle()
            try:
                check_track_filter(p, name, want)
            except Failure as e:
                failures.append(str(e))
    finally:
        c.close()
    return "\n".join(failures) or None



def main():
    return run_program_test(__doc__, sys.argv[1:], FIRST_DISPLAY, "switch-windows-xvfb-", "TESMARIN_KEEP_SWITCH",
                            Program,
                            run,
                            "after each switch the map, the Search and the Track windows show the new user's view", errors=(EOFError, OSError))


if __name__ == "__main__":
    sys.exit(main())
