#!/usr/bin/env python3
"""The message list's rows as a user meets them, on a virtual X server,
logged on to the server double as Ann and driven with xdotool; each case is
checked by the pixels of the part of the list that must (or must not)
change:

1. chips: "Cafe menu" has three attachments, whose chips show below its
   text once it is open. The row's focus box encloses them all; a click on
   the last chip selects it (and so does the right button, whose menu is
   then that file's).
2. pagedown: "Long read", the last subject, opened by a double-click, is
   paged through with Page Down; at its end Page Down leaves the view as it
   is, and the top of the section never shows again.
3. ctrlend: in a section of eight subjects, which fits the list, Ctrl+End
   moves the focus to the last row and scrolls nothing.
4. thumb: with News (1 500 subjects) shown at its end, the Dorvel path tile
   shows the Dorvel section from its top, and the scroll thumb stands at
   the top of its trough.
5. leftovers: a double-click on "Cafe menu", left of its label, opens the
   message; what the list then shows left of the message's text is what a
   full repaint draws there.
6. menu: while the right button's menu of a row is up, a repaint draws that
   row with its highlight.

usage: messagelist_xvfb_test.py DEMO SERVER FIXTURE [CASE...]
"""

import json
import os
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "support"))
sys.path.insert(0, os.path.join(here, "..", "platform", "ui"))
from xvfb_program import Failure, XProgram, run_program_test  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "1840"))
CAFE, FILES = 260, (261, 262, 263)
LONG_READ = 290
NEWS_FIRST, NEWS_COUNT = 10000, 1500
EIGHT_FIRST = 410
WHITE, BLACK, CYAN = (255, 255, 255), (0, 0, 0), (0, 255, 255)
ICON_BLUE = (0, 0, 255)


def make_fixture(base, path):
    """The small Dorvel's users, with a tree of our own: the Dorvel section
    with a few subjects (Cafe menu with three files, Long read last), and
    below it News (1 500 subjects) and Eight (eight subjects)."""
    data = json.load(open(base))

    def subject(item_id, title, text, **more):
        return dict({"id": item_id, "kind": "subject", "owner": 1000, "subject": title, "text": text}, **more)

    files = [{"id": FILES[0], "name": "soups-of-the-week.txt", "size": 300},
             {"id": FILES[1], "name": "mains-and-sides.txt", "size": 400},
             {"id": FILES[2], "name": "desserts-and-drinks.txt", "size": 500}]
    long_text = "\r\n".join("Line %d of the long read, which goes on for a while." % (i + 1) for i in range(399))
    dorvel = [subject(200, "Welcome", "Welcome to the Dorvel."),
              subject(210, "Lunch", "Who comes?")] + [
              subject(500 + i, "Filler %d" % (i + 1), "A row above the menu.") for i in range(16)] + [
              subject(CAFE, "Caf\u00e9 menu \u20ac", "Today.\r\n" + "\r\n".join(
                  "Dish %d, with what goes with it" % (i + 1) for i in range(6)), attachments=files),
              subject(270, "Garden", "The beds are dug.", children=[
                  {"id": 271, "kind": "reply", "owner": 1001, "subject": "Re: Garden", "text": "Good."}]),
              subject(280, "Notes", "Some notes."),
              subject(LONG_READ, "Long read", long_text)]
    news = [subject(NEWS_FIRST + i, "News %d" % (i + 1), "Item %d of the news." % (i + 1)) for i in range(NEWS_COUNT)]
    eight = [subject(EIGHT_FIRST + i, "Eight %d" % (i + 1), "Row %d." % (i + 1)) for i in range(8)]
    data["tree"] = [{
        "id": 100, "kind": "section", "name": "Dorvel", "rights": 214,
        "children": [
            {"id": 101, "kind": "postbox", "children": dorvel},
            {"id": 300, "kind": "section", "name": "News", "rights": 214,
             "children": [{"id": 301, "kind": "postbox", "children": news}]},
            {"id": 400, "kind": "section", "name": "Eight", "rights": 214,
             "children": [{"id": 401, "kind": "postbox", "children": eight}]},
        ]}]
    with open(path, "w") as f:
        json.dump(data, f)


class Program(XProgram):
    settle_seconds = 0.3

    def __init__(self, demo, server, fixture, display, tmp):
        made = os.path.join(tmp, "fixture.json")
        make_fixture(fixture, made)
        self.start(demo, server, made, display, tmp, "[Tesmarin]\nTimeout=20\nDoSplash=0\n[tips]\n1155=1\n")
        self.rows, self.pending, self.tiles = [], [], {}
        self.list = self.bar = None
        self.thumb = None
        self.current = (0, 0)
        self.menu = 0

    def saw(self, line):
        w = line.split()
        if not w:
            return
        if w[0] == "ROW":
            self.pending.append(tuple(int(v) for v in w[1:6]))
        elif w[0] == "ROWS":
            self.rows, self.pending = self.pending, []
        elif w[0] == "LIST":
            self.list = tuple(int(v) for v in w[1:5])
        elif w[0] == "BAR":
            self.bar = tuple(int(v) for v in w[1:5])
        elif w[0] == "THUMB":
            self.thumb = tuple(int(v) for v in w[1:4])
        elif w[0] == "CURRENT":
            self.current = (int(w[1]), int(w[2]))
        elif w[0] == "MENU":
            self.menu = int(w[1])
        elif w[0] == "TILES":
            self.tiles = {}
        elif w[0] in ("TILE", "PATHTILE") and len(w) == 6:
            self.tiles[(w[0], w[1])] = tuple(int(v) for v in w[2:6])

    def until(self, test, seconds, what):
        """Reads the program's lines until test() holds."""
        end = time.time() + seconds
        while time.time() < end:
            self.settle(0.05)
            if test():
                return
            if self.proc.poll() is not None:
                break
            time.sleep(0.1)
        raise Failure("%s; rows %r, current %r" % (what, [r[0] for r in self.rows], self.current))

    def row(self, item_id):
        for r in self.rows:
            if r[0] == item_id:
                return r
        raise Failure("no row %d on screen: %r" % (item_id, [r[0] for r in self.rows]))

    def height(self, item_id):
        for r in self.rows:
            if r[0] == item_id:
                return r[4] - r[2]
        return 0

    def first(self):
        return self.rows[0][0] if self.rows else 0

    def click(self, x, y, button=1, repeat=1):
        self.xdo("mousemove", "--sync", str(x), str(y))
        time.sleep(0.1)
        self.xdo("click", "--repeat", str(repeat), "--delay", "60", str(button))

    def tile(self, kind, name):
        r = self.tiles.get((kind, name))
        if not r:
            raise Failure("no %s %s: %r" % (kind, name, self.tiles))
        self.click((r[0] + r[2]) // 2, (r[1] + r[3]) // 2)

    def redrawn(self):
        """The list painted anew by the program itself."""
        open(os.path.join(self.home, "redraw"), "w").close()
        self.expect(r"^REDRAWN", 20, "the list was not painted anew")
        time.sleep(0.3)


def area(shot, box, step=1):
    """The pixels of a screen box, row by row."""
    _, _, pixel = shot
    l, t, r, b = box
    return [[pixel(x, y) for x in range(l, r, step)] for y in range(t, b, step)]


def case_chips(p):
    # Opened, the message shows its files below its text.
    _, l, t, r, b = p.row(CAFE)
    one_row = b - t
    p.click(l + 40, t + 8)
    p.until(lambda: p.current == (CAFE, 0), 10, "a click on Cafe menu's first line did not make it current")
    p.xdo("key", "Return")
    p.until(lambda: p.height(CAFE) > 5 * one_row, 15, "Enter did not open Cafe menu")

    def chips_shown():
        """Where the chips are, once the files came with the message's
        details: their file icons (the only blue of the row) and the ink of
        their lines."""
        _, l, t, r, b = p.row(CAFE)
        b = min(b, p.list[3])  # the open row may run past the list's end
        _, _, pixel = p.shot("chips")
        icons = [(x, y) for y in range(t + 22, b - 2) for x in range(l + 19, p.list[2] - 2)
                 if pixel(x, y) == ICON_BLUE]
        if not icons:
            return None
        rows = range(min(y for _, y in icons), max(y for _, y in icons) + 1)
        ink = max(x for y in rows for x in range(l + 19, p.list[2] - 2)
                  if pixel(x, y) != WHITE and pixel(x, y) != BLACK)
        return pixel, l, t, icons, ink, (rows[0] + rows[-1]) // 2

    end = time.time() + 15
    while not chips_shown():
        if time.time() > end:
            raise Failure("no attachment chips drawn below Cafe menu's text")
        p.settle(0.5)
    p.settle(0.5)
    pixel, l, t, icons, ink, chip_y = chips_shown()
    # The box's top edge: black from its left corner on.
    edge = l + 1
    while pixel(edge + 1, t) == BLACK:
        edge += 1
    if edge <= ink:
        raise Failure("the row's focus box ends at x=%d, through its chips, which reach x=%d" % (edge, ink))
    # A click on the last chip's name selects that file, wherever it lies.
    p.click(ink - 8, chip_y)
    p.until(lambda: p.current == (CAFE, FILES[2]), 10, "a click on the third chip did not select it")
    # The first chip, then the right button on the third: its menu's file.
    first = min(icons)
    p.click(first[0] + 30, first[1])
    p.until(lambda: p.current == (CAFE, FILES[0]), 10, "a click on the first chip did not select it")
    p.click(ink - 8, chip_y, button=3)
    p.until(lambda: p.current == (CAFE, FILES[2]), 10, "the right button on the third chip left another selected")
    time.sleep(0.5)
    p.xdo("key", "Escape")
    time.sleep(0.5)
    # Closed again, one row: no line of chips stays below it.
    p.click(l + 40, t + 8)
    p.xdo("key", "Return")
    p.until(lambda: p.height(CAFE) == one_row, 15, "Enter did not close Cafe menu to its one row")


def case_pagedown(p):
    _, l, t, r, b = p.row(LONG_READ)
    p.click(l + 40, t + 8, repeat=2)
    p.until(lambda: p.height(LONG_READ) > p.list[3] - p.list[1], 15, "a double-click did not open Long read")
    p.settle(1.0)
    box = p.list
    before = area(p.shot("pagedown"), box, 3)
    for press in range(1, 41):
        p.xdo("key", "Next")
        p.settle(1.0)
        if p.first() != LONG_READ:
            raise Failure("Page Down %d through Long read showed row %d at the top" % (press, p.first()))
        now = area(p.shot("pagedown-%d" % press), box, 3)
        if now == before:
            if press < 5:
                raise Failure("Page Down %d did not move through Long read" % press)
            return
        before = now
    raise Failure("40 Page Downs never reached the end of Long read")


def case_ctrlend(p):
    if ("TILE", "Eight") not in p.tiles:
        p.tile("PATHTILE", "Dorvel")
        p.until(lambda: ("TILE", "Eight") in p.tiles, 20, "the Dorvel path tile did not bring Eight's tile")
    p.tile("TILE", "Eight")
    p.until(lambda: [r[0] for r in p.rows] == list(range(EIGHT_FIRST, EIGHT_FIRST + 8)), 15,
            "Eight did not show its eight subjects")
    _, l, t, r, b = p.row(EIGHT_FIRST)
    p.click(l + 40, t + 8)
    p.until(lambda: p.current == (EIGHT_FIRST, 0), 10, "a click on the first row did not make it current")
    p.settle(0.5)
    inside = (l + 3, t + 2, r - 3, b - 3)
    before = area(p.shot("ctrlend"), inside)
    p.xdo("key", "ctrl+End")
    p.until(lambda: p.current == (EIGHT_FIRST + 7, 0), 10, "Ctrl+End did not make the last row current")
    p.settle(1.0)
    if area(p.shot("ctrlend-after"), inside) != before or p.first() != EIGHT_FIRST:
        raise Failure("Ctrl+End scrolled a list that fits: row %d shows at the top" % p.first())


def thumb_rows(shot, bar):
    """The rows of the bar's trough (between its arrows) where a thumb is
    drawn: they differ from the trough's colour."""
    _, _, pixel = shot
    l, t, r, b = bar
    arrow = r - l
    middle = [pixel((l + r) // 2, y) for y in range(t + arrow, b - arrow)]
    trough = max(set(middle), key=middle.count)
    rows = [y for y in range(t + arrow, b - arrow)
            if any(pixel(x, y) != trough for x in range(l + 1, r - 1))]
    return rows


def case_thumb(p):
    if ("TILE", "News") not in p.tiles:
        p.tile("PATHTILE", "Dorvel")
        p.until(lambda: ("TILE", "News") in p.tiles, 20, "the Dorvel path tile did not bring News' tile")
    p.tile("TILE", "News")
    p.until(lambda: p.first() == NEWS_FIRST, 20, "News did not show its first subject")
    _, l, t, r, b = p.row(NEWS_FIRST)
    p.click(l + 40, t + 8)
    p.xdo("key", "ctrl+End")
    p.until(lambda: p.first() == NEWS_FIRST + NEWS_COUNT - 1 and p.thumb and p.thumb[0] == p.thumb[2], 30,
            "Ctrl+End did not show News' last subject with the thumb at the end")
    p.settle(1.0)
    low = thumb_rows(p.shot("thumb-end"), p.bar)
    if not low or low[0] < (p.bar[1] + p.bar[3]) // 2:
        raise Failure("at News' end the thumb is not drawn low in its trough: rows %r of %r" % (low[:3], p.bar))
    p.tile("PATHTILE", "Dorvel")
    p.until(lambda: p.first() == 200, 20, "the Dorvel path tile did not show the Dorvel section from its top")
    p.settle(1.5)
    drawn = thumb_rows(p.shot("thumb-top"), p.bar)
    if drawn and drawn[-1] > (p.bar[1] + p.bar[3]) // 2:
        raise Failure("the Dorvel section shows from its top but its thumb is drawn at rows %d-%d of %r (%r)"
                      % (drawn[0], drawn[-1], p.bar, p.thumb))


def case_leftovers(p):
    p.until(lambda: p.first() == 200, 20, "the Dorvel section is not shown from its top")
    _, l, t, r, b = p.row(CAFE)
    # Left of the label.
    p.click(l + 30, b - 8, repeat=2)
    p.until(lambda: p.height(CAFE) > b - t + 10, 15, "a double-click on Cafe menu left of its label did not open it")
    p.settle(1.5)
    column = (p.list[0], p.list[1], l + 19, p.list[3])
    shown = area(p.shot("leftovers"), column)
    p.redrawn()
    if area(p.shot("leftovers-redrawn"), column) != shown:
        raise Failure("left of the opened message the list showed what a repaint does not draw")


def case_menu(p):
    row = p.rows[1]
    item, l, t, r, b = row
    p.click(l + 40, t + 8, button=3)
    p.until(lambda: p.menu == item, 10, "the right button on row %d marked no row for its menu" % item)
    time.sleep(0.5)
    p.redrawn()
    _, _, pixel = p.shot("menu")
    cyan = sum(1 for x in range(l, r) if pixel(x, t) == CYAN)
    p.xdo("key", "Escape")
    p.until(lambda: p.menu == 0, 10, "Escape left the row marked")
    if cyan < (r - l) // 2:
        raise Failure("a repaint under the right button's menu drew its row without its highlight (%d of %d "
                      "pixels of its top edge)" % (cyan, r - l))


CASES = [("chips", case_chips), ("pagedown", case_pagedown), ("ctrlend", case_ctrlend),
         ("thumb", case_thumb), ("leftovers", case_leftovers), ("menu", case_menu)]


def run(p):
    p.expect(r"^READY", 60, "the list never showed its rows")
    p.until(lambda: p.list and p.rows and p.tiles, 20, "the list and band were not told")
    p.focus("Tesmarin")
    only = sys.argv[4:]
    failures = []
    for name, case in CASES:
        if only and name not in only:
            continue
        started = time.time()
        try:
            case(p)
            print("ok   %s (%.0f s)" % (name, time.time() - started), flush=True)
        except Failure as e:
            print("FAIL %s (%.0f s)" % (name, time.time() - started), flush=True)
            failures.append("%s: %s" % (name, e))
    if failures:
        return "\n".join(failures)
    p.exit_cleanly()
    return None


if __name__ == "__main__":
    sys.exit(run_program_test(__doc__, sys.argv[1:], FIRST_DISPLAY, "tm-messagelist-", "TESMARIN_KEEP_MESSAGELIST",
                              Program, run, "the message list's rows drew and moved as they must"))
