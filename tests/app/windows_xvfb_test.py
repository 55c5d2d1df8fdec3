#!/usr/bin/env python3
"""The main frame's windows as a user meets them, on a virtual X server,
logged on to the server double as Bob, driven with xdotool and checked by the
pixels of the regions that must change:

  mdi      Ctrl+T opens Track over the Dorvel window: only Track's toolbar
           button is down and, cascaded, only Track's caption is drawn active;
           closing Track repaints what it covered; a second session (Carl) on
           the same server adds Bob's name to his window's caption.
  frame    the frame maximized and the toolbar labels turned off leave no
           stale picture of the bars in the MDI client.
  prompts  a toolbar button under the mouse shows its prompt in the status
           bar, and keeps it while the mouse rests; a menu item shows its prompt.
  buttontips  a toolbar button under the mouse shows its tip below it;
           with Show Button Tips turned off in Preferences, none shows.
  gotourl  Section > Go to URL opened and closed twice, then the program ends
           without a sanitizer report.
  tips     marking a discussion offers its first-time tip, which, once turned
           off, stays away; the Mark button is down for the marked row and
           not for a bulletin after it; locking a file offers the tip that
           names it; after its Help's box (no help file) the keys reach
           the tip again.
  newonly  Item > New Only puts its check mark on the menu item and shows the
           toolbar's New Only button down; the button takes both away again.
  newonly-logon  with New Only remembered from the last run the list
           shows the new discussion at logon.
  uncover  Track shrunk over the Dorvel window: the Dorvel window's
           uncovered panes show what they showed before, rows and scroll
           bar too.
  boldrow  the selected row is the same, pixel for pixel, after the print
           dialog came and went three times.
  minimized  a minimized reply stands as an icon at the bottom of the
           screen; Reply on its item brings that window back, with the keyboard
           and the draft.
  map      the Section Map's small caption has a close box that closes it;
           while the map is active the Dorvel window's caption is inactive.
  tipclick  a clicked button's tip does not come back over the window the
           click opened.
  tiphide  Window > Toolbar takes a showing tip away with the bar.
  space    with no session and no focus, Space and C do not close the program.
  markrefused  a mark on a row another client deleted meanwhile is refused:
           a box says so and the row is drawn as before.
  placement-hidden, placement-offscreen  with a damaged frame placement
           in the INI file (hidden, off the screen) the main window shows on
           the screen.

usage: windows_xvfb_test.py DEMO SERVER FIXTURE [CASE...] [--part=K/N]
"""

import os
import shutil
import signal
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# The screenshots are read with its xwd reader.
sys.path.insert(0, os.path.join(HERE, "..", "platform", "ui"))

sys.path.insert(0, os.path.join(HERE, "..", "support"))
from xvfb_program import Failure, XProgram, chosen, start_xvfb  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "1330"))
ACTIVE_CAPTION = (0, 0, 128)
TIP_BACKGROUND = (255, 255, 225)
INACTIVE_CAPTION = (128, 128, 128)
INI = "[Tesmarin]\nTimeout=10\nDoSplash=0\nConnect0=tDemo,#127.0.0.1\n[tips]\n1155=1\n"


class Program(XProgram):
    settle_seconds = 0.3

    def __init__(self, demo, server, fixture, display, tmp, ini=INI):
        self.children, self.client, self.buttons, self.status, self.tip = [], None, {}, "", ""
        self.start(demo, server, fixture, display, tmp, ini)

    def saw(self, line):
        word, _, rest = line.partition(" ")
        if word == "MDI":
            self.children = []
            for c in rest.split(";") if rest else []:
                parts = c.split(",", 5)
                self.children.append(([int(v) for v in parts[:4]], parts[4] == "1", parts[5]))
        elif word == "CLIENT":
            self.client = [int(v) for v in rest.split()]
        elif word == "BUTTON":
            v = [int(x) for x in rest.split()]
            self.buttons[v[0]] = v[1:]
        elif word == "STATUS":
            self.status = rest
        elif word == "TIP":
            self.tip = rest


    def settle(self, seconds=1.0):
        """Reads what the program said while the screen settles."""
        self.wait_for(r"^\0$", seconds)


    def child(self, caption_start):
        for rect, active, caption in self.children:
            if caption.startswith(caption_start):
                return rect, active, caption
        raise Failure("no MDI child %r among %r" % (caption_start, self.children))

    def logon_bob(self):
        self.expect(r"^DIALOG Open Session", 30, "the Open Session dialog did not come")
        time.sleep(0.3)
        self.logon()
        self.expect(r"^WINDOWS 1", 20, "the logon did not open the Dorvel window")
        self.settle(1.5)


def share(pixel, rect, colour):
    """The share of the pixels of rect (l, t, r, b) that have the colour."""
    l, t, r, b = rect
    total = same = 0
    for y in range(t, b):
        for x in range(l, r):
            total += 1
            same += pixel(x, y) == colour
    return same / max(total, 1)


def caption_strip(rect):
    # Inside the frame, the caption's right part (the title text is at its left).
    l, t, r, _ = rect
    return (l + (r - l) // 2, t + 6, r - 60, t + 16)


def button_down(pixel, rect):
    # A button drawn down has the dark inner edge at its top left.
    l, t, r, b = rect
    return pixel(l + 1, (t + b) // 2) == (0, 0, 0)


def mdi(p):
    p.logon_bob()
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "ctrl+t")
    p.expect(r"^WINDOWS 2", 10, "Ctrl+T did not open the Track window")
    p.settle(1.5)
    _, _, pixel = p.shot()
    if not button_down(pixel, p.buttons[32800]) or button_down(pixel, p.buttons[32803]):
        raise Failure("with Track active the toolbar shows Track down %s and Explore down %s"
                      % (button_down(pixel, p.buttons[32800]), button_down(pixel, p.buttons[32803])))
    # Window > Cascade: neither child is maximized, both captions show.
    p.xdo("key", "--clearmodifiers", "alt+w")
    time.sleep(0.4)
    p.xdo("key", "c")
    p.settle(1.5)
    track, track_active, _ = p.child("Track")
    dorvel, dorvel_active, _ = next(c for c in p.children if not c[2].startswith("Track"))
    if not track_active or dorvel_active:
        raise Failure("Track is not the active child: %r" % p.children)
    check_fresh(p, p.client, "after Cascade")
    width, height, pixel = p.shot()
    if share(pixel, caption_strip(track), ACTIVE_CAPTION) < 0.9:
        raise Failure("Track's caption is not drawn active")
    if share(pixel, caption_strip(dorvel), INACTIVE_CAPTION) < 0.9:
        raise Failure("the Dorvel window's caption is drawn active behind Track (%.2f inactive)"
                      % share(pixel, caption_strip(dorvel), INACTIVE_CAPTION))

    # Closing Track repaints what it covered.
    p.focus("Tesmarin")
    before = p.shot()[2]
    if share(before, caption_strip(track), ACTIVE_CAPTION) + share(before, caption_strip(track), INACTIVE_CAPTION) < 0.9:
        raise Failure("Track's caption is not on the screen before it closes")
    p.xdo("key", "--clearmodifiers", "ctrl+F4")
    p.expect(r"^WINDOWS 1", 10, "Ctrl+F4 did not close the active window")
    p.settle(1.0)
    for _, _, caption in p.children:
        if caption.startswith("Track"):
            raise Failure("Track is still there: %r" % p.children)
    after = p.shot()[2]
    strip = caption_strip(track)
    left = share(after, strip, ACTIVE_CAPTION) + share(after, strip, INACTIVE_CAPTION)
    if left > 0.5:
        raise Failure("the closed window's caption is still on the screen (%.2f of its strip)" % left)

    # A second session on the same server: Bob's windows name their user.
    p.xdo("key", "--clearmodifiers", "alt+f")
    time.sleep(0.4)
    p.xdo("key", "s")
    p.expect(r"^DIALOG Open Session", 10, "File > Open Session did not open the dialog")
    time.sleep(0.3)
    p.logon("Carl Smith", "carl")
    p.expect(r"^WINDOWS 2", 20, "Carl's logon did not open his Dorvel window")
    p.settle(1.5)
    bob = [c for _, _, c in p.children if "Smith" not in c]
    if len(bob) != 1 or not all(" - " in c and c.endswith("Jones") for c in bob):
        raise Failure("Bob's caption was not refreshed: %r" % [c for _, _, c in p.children])
    p.exit_cleanly()


def frame_region(p):
    """The toolbar and the MDI client."""
    top = min(b[1] for b in p.buttons.values()) - 2
    l, _, r, b = p.client
    return (l, top, r, b)


def frame(p):
    p.logon_bob()
    p.focus("Tesmarin")
    # Maximized by a double click on the frame's caption.
    wid = p.xdo("search", "--onlyvisible", "--name", "^Tesmarin").split()[-1]
    geometry = p.xdo("getwindowgeometry", wid)
    x, y = [int(v) for v in geometry.split("Position: ")[1].split()[0].split(",")]
    old_client = list(p.client)
    p.xdo("mousemove", str(x + 200), str(y + 8), "click", "--repeat", "2", "--delay", "80", "1")
    p.settle(1.5)
    if p.client == old_client:
        raise Failure("the frame did not maximize")
    check_edge(p, "after maximizing the frame")
    check_fresh(p, frame_region(p), "after maximizing the frame")

    # Toolbar labels off: the bar is lower, the MDI client moves up.
    before = list(p.client)
    toggle_misc_box(p, 2148)
    p.settle(1.5)
    if p.client[1] >= before[1]:
        raise Failure("the MDI client did not move up under the smaller toolbar (%r, was %r)" % (p.client, before))
    check_edge(p, "after the toolbar labels went")
    check_fresh(p, frame_region(p), "after the toolbar labels went")
    p.exit_cleanly()


def toggle_misc_box(p, control):
    """File > Preferences, the Misc tab, a click on the check box, OK."""
    p.xdo("key", "--clearmodifiers", "alt+f")
    time.sleep(0.4)
    p.xdo("key", "f")
    p.expect(r"^DIALOG Preferences #102", 10, "File > Preferences did not open the sheet")
    misc = p.expect(r"^TAB 4 ", 5, "the sheet has no Misc tab").split()[2:]
    time.sleep(0.3)
    p.xdo("mousemove", misc[0], misc[1], "click", "1")
    box = p.expect(r"^CONTROL %d " % control, 5, "the Misc tab did not show its box %d" % control).split()[2:]
    p.xdo("mousemove", box[0], box[1], "click", "1")
    time.sleep(0.3)
    p.xdo("key", "Return")


def check_edge(p, when):
    """The MDI client's sunken edge runs along its whole top and left sides,
    also where a maximized child stands over them."""
    _, _, pixel = p.shot()
    l, t, r, b = p.client
    sides = {"top": [(x, t) for x in range(l, r - 1)], "left": [(l, y) for y in range(t, b - 1)]}
    for side, points in sides.items():
        wrong = [xy for xy in points if pixel(*xy) != (128, 128, 128)]
        if wrong:
            raise Failure("%s the MDI client's %s edge is not drawn at %d points, from %r"
                          % (when, side, len(wrong), wrong[0]))


def check_fresh(p, region, when):
    """The region shows what a full repaint of the frame shows: no stale
    pixels of what was there before."""
    _, _, now = p.shot()
    p.proc.send_signal(signal.SIGUSR1)
    p.expect(r"^REDRAWN", 5, "the demo did not repaint the frame")
    time.sleep(0.5)
    _, _, fresh = p.shot()
    l, t, r, b = region
    stale = [(x, y) for y in range(t, b) for x in range(l, r) if now(x, y) != fresh(x, y)]
    if len(stale) > 10:
        xs, ys = [x for x, _ in stale], [y for _, y in stale]
        raise Failure("%s %d stale pixels within (%d, %d) - (%d, %d)"
                      % (when, len(stale), min(xs), min(ys), max(xs), max(ys)))


def prompts(p):
    p.logon_bob()
    p.focus("Tesmarin")
    l, t, r, b = p.buttons[61218]
    p.xdo("mousemove", str((l + r) // 2), str((t + b) // 2))
    p.expect(r"^STATUS Start a new discussion$", 5, "the New Subject button showed no status prompt")
    # The prompt stays while the mouse rests on the button.
    p.settle(1.5)
    if p.status != "Start a new discussion":
        raise Failure("the button's prompt went while the mouse rested on it: %r" % p.status)
    p.xdo("mousemove", str(l), str(b + 200))
    p.settle(1.0)
    p.xdo("key", "--clearmodifiers", "alt+f")
    time.sleep(0.4)
    p.xdo("key", "Down")
    p.expect(r"^STATUS View the selected file$", 5, "File > View showed no status prompt")
    p.xdo("key", "Escape")
    p.xdo("key", "Escape")
    p.exit_cleanly()


def tip_region(button):
    """Inside the frame of a button's tip: it stands from the button's left
    edge, 4 pixels below it, at least 30 pixels wide and 16 high."""
    l, _, _, b = button
    return (l + 1, b + 5, l + 30, b + 19)


def hover_tip(p, button_id):
    """Rests the mouse on the button: the tip it showed, if any, and the share
    of the tip's background where the tip must stand."""
    l, t, r, b = p.buttons[button_id]
    p.xdo("mousemove", str(l - 40), str(b + 300))
    p.settle(0.8)
    p.tip = ""
    p.xdo("mousemove", str((l + r) // 2), str((t + b) // 2))
    p.wait_for(r"^TIP \S", 3)
    p.settle(0.5)
    _, _, pixel = p.shot("tip-%d" % button_id)
    return p.tip, share(pixel, tip_region(p.buttons[button_id]), TIP_BACKGROUND)


def button_tips(p):
    p.logon_bob()
    p.focus("Tesmarin")
    for button, name in ((61218, "New Subject"), (32800, "Track"), (61266, "Save selected item")):
        tip, background = hover_tip(p, button)
        if tip != name or background < 0.6:
            raise Failure("button %d showed the tip %r (%.2f of its place in the tip's colour), not %r"
                          % (button, tip, background, name))
    # Preferences > Misc > Show Button Tips off.
    p.xdo("mousemove", "500", "600")
    p.settle(0.8)
    p.focus("Tesmarin")
    toggle_misc_box(p, 2147)
    p.settle(1.5)
    p.focus("Tesmarin")
    tip, background = hover_tip(p, 61218)
    if tip or background > 0.05:
        raise Failure("with Show Button Tips off the button showed the tip %r (%.2f of its place)" % (tip, background))
    if p.status != "Start a new discussion":
        raise Failure("with the tips off the button lost its prompt: %r" % p.status)
    p.exit_cleanly()


def placement(p):
    """Run by main with each damaged frame placement in its INI."""
    p.expect(r"^DIALOG Open Session", 30, "the Open Session dialog did not come")
    frame = p.window_named("^Tesmarin$", 5)
    if not frame:
        raise Failure("the main window stays hidden")
    geometry = dict(line.split("=", 1) for line in
                    p.xdo("getwindowgeometry", "--shell", frame).splitlines() if "=" in line)
    x, y = int(geometry["X"]), int(geometry["Y"])
    if not (0 <= x < 1024 and 0 <= y < 768):
        raise Failure("the main window is off the screen at %d, %d" % (x, y))
    p.focus("Open Session")
    p.xdo("key", "Escape")
    p.settle(0.5)
    p.exit_cleanly()


def gotourl(p):
    p.logon_bob()
    for _ in range(2):
        p.focus("Tesmarin")
        p.xdo("key", "--clearmodifiers", "alt+s")
        time.sleep(0.4)
        p.xdo("key", "u")
        p.expect(r"^DIALOG Go to Internet Resource", 10, "Section > Go to URL did not open the dialog")
        time.sleep(0.5)
        p.focus("Go to Internet Resource")
        p.xdo("key", "Escape")
        time.sleep(0.5)
    p.exit_cleanly()


def item_menu(p):
    """The screen with the Item menu open, and the menu's box: where that
    screen differs from the one with the menu closed again."""
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "alt+i")
    p.settle(0.8)
    _, _, opened = p.shot()
    p.xdo("key", "Escape")
    p.xdo("key", "Escape")
    p.settle(0.8)
    width, height, closed = p.shot()
    # The status bar shows the highlighted item's prompt meanwhile: not
    # the menu.
    changed = [(x, y) for y in range(0, p.client[3], 2) for x in range(0, width, 2) if opened(x, y) != closed(x, y)]
    if not changed:
        raise Failure("Alt+I opened no Item menu")
    xs, ys = [x for x, _ in changed], [y for _, y in changed]
    return opened, (min(xs), min(ys), max(xs) + 2, max(ys) + 2)


def newonly(p):
    p.logon_bob()
    p.settle(1.0)
    off_menu, box = item_menu(p)
    _, _, pixel = p.shot()
    if button_down(pixel, p.buttons[61241]):
        raise Failure("the New Only button is down before New Only was chosen")
    # Item > New Only, by its letter.
    p.xdo("key", "--clearmodifiers", "alt+i")
    time.sleep(0.4)
    p.xdo("key", "e")
    p.settle(1.0)
    on_menu, on_box = item_menu(p)
    l, t, r, b = box
    if on_box[0] != l or on_box[1] != t:
        raise Failure("the Item menu opened elsewhere: %r, then %r" % (box, on_box))
    # Only the check column of one row differs: the mark. (The box is
    # found on every second pixel: its edges stay out.)
    diff = [(x, y) for y in range(t + 2, b - 3) for x in range(l + 2, r - 3) if off_menu(x, y) != on_menu(x, y)]
    if len(diff) < 8:
        raise Failure("Item > New Only shows no check mark in its menu (%d pixels changed)" % len(diff))
    xs, ys = [x for x, _ in diff], [y for _, y in diff]
    if max(xs) - l > 22 or max(ys) - min(ys) > 17:
        raise Failure("more than a check mark changed in the Item menu: (%d, %d) - (%d, %d) within %r"
                      % (min(xs), min(ys), max(xs), max(ys), box))
    _, _, pixel = p.shot()
    if not button_down(pixel, p.buttons[61241]):
        raise Failure("with New Only on the toolbar's New Only button is not down")
    # The button turns it off again: neither the mark nor the button stays.
    bl, bt, br, bb = p.buttons[61241]
    p.focus("Tesmarin")
    p.xdo("mousemove", str((bl + br) // 2), str((bt + bb) // 2), "click", "1")
    p.xdo("mousemove", str(bl), str(bb + 300))
    p.settle(1.0)
    _, _, pixel = p.shot()
    if button_down(pixel, p.buttons[61241]):
        raise Failure("the New Only button stays down after it turned New Only off")
    again, _ = item_menu(p)
    left = sum(1 for x, y in diff if again(x, y) != off_menu(x, y))
    if left > 2:
        raise Failure("the check mark stays in the Item menu after New Only went off (%d pixels)" % left)
    p.exit_cleanly()


def row(p, y, key):
    """Clicks the list's row at y and gives the key."""
    p.focus("Tesmarin")
    p.xdo("mousemove", "95", str(y), "click", "1")
    time.sleep(0.4)
    p.xdo("key", "--clearmodifiers", key)


def tips(p):
    p.logon_bob()
    p.settle(1.0)
    # Welcome marked with Ctrl+K: the tip, turned off with its check box.
    row(p, 261, "ctrl+k")
    tip = p.expect(r"^DIALOG First Time Tip #9100", 10, "marking a discussion offered no tip")
    if "marked" not in tip:
        raise Failure("the tip after marking says %r" % tip)
    time.sleep(0.5)
    p.focus("First Time Tip")
    p.xdo("key", "--clearmodifiers", "alt+d")
    time.sleep(0.2)
    p.xdo("key", "Return")
    p.settle(1.0)
    with open(os.path.join(p.home, "tesmarin.ini")) as f:
        ini = f.read()
    if "61298=1" not in ini.split("[tips]")[-1]:
        raise Failure("the tip turned off is not kept in [tips]: %r" % ini)
    # Lunch marked: the tip stays away.
    row(p, 282, "ctrl+k")
    if p.wait_for(r"^DIALOG First Time Tip", 3):
        raise Failure("the tip turned off came again")
    p.settle(0.5)
    _, _, pixel = p.shot()
    if not button_down(pixel, p.buttons[32839]):
        raise Failure("with the marked Lunch current the Mark button is not down")
    # Notice, a bulletin, cannot be marked: the button is off, not left down.
    p.focus("Tesmarin")
    p.xdo("mousemove", "95", "303", "click", "1")
    p.settle(0.8)
    _, _, pixel = p.shot()
    if button_down(pixel, p.buttons[32839]):
        raise Failure("with the bulletin Notice current the Mark button stays down from Lunch")
    # plan.txt, the document in Plans (below the folder's two lines),
    # locked with File > Lock: its tip names it.
    row(p, 324, "KP_Add")
    time.sleep(1.0)
    row(p, 360, "alt+f")
    time.sleep(0.4)
    p.xdo("key", "l")
    tip = p.expect(r"^DIALOG First Time Tip #9100", 10, "locking a file offered no tip")
    if 'You have locked the file "plan.txt"' not in tip or "Update from the File menu" not in tip:
        raise Failure("the tip after locking says %r" % tip)
    time.sleep(0.5)
    p.focus("First Time Tip")
    # Its Help, with no help file beside the program: the box about it
    # belongs to the main window; once answered, the keys go to the tip
    # again, so Escape closes it.
    p.xdo("key", "--clearmodifiers", "alt+h")
    p.expect(r"^BOX Tesmarin Help\|", 10, "the tip's Help button showed nothing")
    time.sleep(0.5)
    p.xdo("key", "Return")
    time.sleep(0.5)
    p.xdo("key", "Escape")
    p.settle(1.0)
    if p.window_named("^First Time Tip$", 1):
        raise Failure("after the help box Escape did not reach the tip, which stays open")
    p.exit_cleanly()


def choose(p, menu_key, item_key, settle=1.0):
    """Opens a menu by its key and chooses an item by its letter."""
    p.xdo("key", "--clearmodifiers", menu_key)
    time.sleep(0.4)
    p.xdo("key", item_key)
    p.settle(settle)


def region(pixel, rect):
    l, t, r, b = rect
    return [pixel(x, y) for y in range(t, b) for x in range(l, r)]


def dark(pixel, rect):
    """The number of pixels of rect darker than mid grey."""
    return sum(1 for c in region(pixel, rect) if sum(c) < 384)


def newonly_logon(p):
    """New Only remembered from the last run: the list shows the new
    discussion at logon, and Next New is there to press."""
    p.logon_bob()
    p.settle(1.0)
    _, _, pixel = p.shot()
    if not button_down(pixel, p.buttons[61241]):
        raise Failure("the New Only button is not down with NewOnly=1 in the settings")
    if dark(pixel, WELCOME_ROW) < 40:
        raise Failure("with New Only on at logon the list shows no row (%d dark pixels where Welcome stands)"
                      % dark(pixel, WELCOME_ROW))
    p.exit_cleanly()


def uncover(p):
    """Track over the Dorvel window, shrunk: what it no longer covers shows
    the Dorvel window's panes as they were, tiles, rows and scroll bar."""
    p.logon_bob()
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "ctrl+t")
    p.expect(r"^WINDOWS 2", 10, "Ctrl+T did not open the Track window")
    p.settle(1.0)
    choose(p, "alt+w", "c", 1.5)
    track, _, _ = p.child("Track")
    dorvel, _, _ = next(c for c in p.children if not c[2].startswith("Track"))
    # The Dorvel window's inside (below its caption), drawn whole while it
    # is in front.
    dl, dt, dr, db = dorvel
    inside = (dl + 6, dt + 26, dr - 6, db - 6)
    p.xdo("mousemove", str(dl + 40), str(dt + 8), "click", "1")
    p.settle(1.5)
    _, _, seen = p.shot("dorvel-front")
    before = region(seen, inside)
    # Track's caption brings it over the Dorvel window; then it shrinks
    # from its bottom right corner to a small box at its top left.
    tl, tt, tr, tb = track
    p.xdo("mousemove", str(tl + 60), str(tt + 8), "click", "1")
    p.settle(1.0)
    p.xdo("mousemove", str(tr - 2), str(tb - 2), "mousedown", "1")
    time.sleep(0.3)
    for step in range(1, 6):
        p.xdo("mousemove", str(tr - 2 - step * (tr - tl - 220) // 5), str(tb - 2 - step * (tb - tt - 120) // 5))
        time.sleep(0.1)
    p.xdo("mouseup", "1")
    p.settle(1.5)
    track, _, _ = p.child("Track")
    if track[2] - track[0] > 260:
        raise Failure("the Track window did not shrink: %r" % (track,))
    _, _, now = p.shot("uncovered")
    # Compared where the small Track window does not stand.
    l, t, r, b = inside
    wrong = [(x, y) for y in range(t, b) for x in range(l, r)
             if not (track[0] <= x < track[2] and track[1] <= y < track[3])
             and now(x, y) != before[(y - t) * (r - l) + (x - l)]]
    if len(wrong) > 20:
        xs, ys = [x for x, _ in wrong], [y for _, y in wrong]
        raise Failure("%d pixels of the uncovered Dorvel window are not what it showed, within (%d, %d) - (%d, %d)"
                      % (len(wrong), min(xs), min(ys), max(xs), max(ys)))
    p.exit_cleanly()


def print_dialog_and_close(p):
    p.xdo("key", "--clearmodifiers", "ctrl+p")
    p.expect(r"^DIALOG Print", 10, "File > Print did not open the print dialog")
    time.sleep(0.5)
    p.xdo("key", "Escape")
    p.settle(1.0)


def bold_row(p):
    """The selected row looks the same after modal dialogs came and went."""
    p.logon_bob()
    p.focus("Tesmarin")
    p.xdo("mousemove", "95", "261", "click", "1")
    # Away from the row, still over the window that takes the keys.
    p.xdo("mousemove", "300", "590")
    p.settle(1.5)
    _, _, pixel = p.shot("selected")
    before = region(pixel, WELCOME_ROW)
    if dark(pixel, WELCOME_ROW) < 40:
        raise Failure("the Welcome row is not where it was expected")
    for _ in range(3):
        print_dialog_and_close(p)
    _, _, pixel = p.shot("after-dialogs")
    after = region(pixel, WELCOME_ROW)
    changed = sum(1 for a, b in zip(before, after) if a != b)
    if changed > 4:
        raise Failure("the selected row changed in %d pixels after three dialogs (dark pixels %d, then %d)"
                      % (changed, sum(1 for c in before if sum(c) < 384), dark(pixel, WELCOME_ROW)))
    p.exit_cleanly()


def reply_windows(p):
    ids = p.xdo("search", "--onlyvisible", "--name", "^Reply$").split()
    return ids


def minimized_reply(p):
    """A minimized reply stands as an icon at the bottom of the screen, and
    Reply on its item brings that very window back."""
    p.logon_bob()
    p.focus("Tesmarin")
    p.xdo("mousemove", "95", "261", "click", "1")
    time.sleep(0.4)
    p.xdo("key", "--clearmodifiers", "ctrl+r")
    if not p.window_named("^Reply$", 10):
        raise Failure("Ctrl+R opened no reply window")
    p.settle(1.0)
    p.focus("Reply")
    p.xdo("type", "--delay", "15", "draft")
    time.sleep(0.3)
    # Its system menu's Minimize.
    choose(p, "alt+space", "n", 1.0)
    _, height, pixel = p.shot("minimized")
    icon = (2, height - 36, 150, height - 2)
    caption = share(pixel, icon, ACTIVE_CAPTION) + share(pixel, icon, INACTIVE_CAPTION)
    if caption < 0.3:
        raise Failure("the minimized reply left no icon at the bottom of the screen (%.2f of it caption)" % caption)
    p.focus("Tesmarin")
    p.xdo("mousemove", "95", "261", "click", "1")
    time.sleep(0.4)
    p.xdo("key", "--clearmodifiers", "ctrl+r")
    p.settle(1.5)
    ids = reply_windows(p)
    if len(ids) != 1:
        raise Failure("Reply on the same item left %d reply windows" % len(ids))
    geometry = dict(line.split("=", 1) for line in
                    p.xdo("getwindowgeometry", "--shell", ids[0]).splitlines() if "=" in line)
    if int(geometry["HEIGHT"]) < 100:
        raise Failure("the reply window did not come back from its icon: %r" % geometry)
    # It has the keyboard (the display's focus stays with the frame, which
    # hands the keys on to the program's focus), and its draft is still
    # there: Escape asks before it goes.
    p.xdo("key", "Escape")
    p.expect(r"^DIALOG Tesmarin #8101\|Are you sure you want to cancel", 10,
             "Escape did not reach the reply window that came back, or its draft was not kept")
    time.sleep(0.4)
    p.xdo("key", "y")
    p.settle(1.0)
    p.exit_cleanly()


def map_close(p):
    """The Section Map has a close box that closes it, and while it is the
    active window the Dorvel window's caption is drawn inactive."""
    p.logon_bob()
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "Escape")
    # Window > Cascade, so that the Dorvel window's caption shows.
    choose(p, "alt+w", "c", 1.0)
    p.xdo("key", "--clearmodifiers", "ctrl+m")
    wid = p.window_named("^Section Map$", 10)
    if not wid:
        raise Failure("Ctrl+M showed no Section Map")
    p.xdo("windowfocus", "--sync", wid)
    p.settle(1.0)
    geometry = dict(line.split("=", 1) for line in
                    p.xdo("getwindowgeometry", "--shell", wid).splitlines() if "=" in line)
    x, y, w = int(geometry["X"]), int(geometry["Y"]), int(geometry["WIDTH"])
    _, _, pixel = p.shot("map")
    dorvel, _, _ = p.children[0]
    if share(pixel, caption_strip(dorvel), ACTIVE_CAPTION) > 0.1:
        raise Failure("with the Section Map active the Dorvel window's caption is drawn active")
    # The close box: a raised grey button at the right of the small caption.
    box = (x + w - 14, y + 5, x + w - 6, y + 12)
    if share(pixel, box, (192, 192, 192)) < 0.3:
        raise Failure("the Section Map's caption has no close box (%.2f of its place grey)"
                      % share(pixel, box, (192, 192, 192)))
    p.xdo("mousemove", str(x + w - 10), str(y + 9), "click", "1")
    if not p.window_gone("^Section Map$", 5):
        raise Failure("a click on the Section Map's close box did not close it")
    p.exit_cleanly()


def tip_after_click(p):
    """A clicked button's tip does not stay over the window the click opened."""
    p.logon_bob()
    p.focus("Tesmarin")
    tip, background = hover_tip(p, 32801)
    if tip != "Search" or background < 0.6:
        raise Failure("the Search button showed the tip %r (%.2f)" % (tip, background))
    l, t, r, b = p.buttons[32801]
    p.xdo("click", "1")
    p.expect(r"^WINDOWS 2", 10, "the Search button opened no window")
    p.settle(2.5)
    _, _, pixel = p.shot("after-click")
    left = share(pixel, tip_region(p.buttons[32801]), TIP_BACKGROUND)
    if p.tip or left > 0.2:
        raise Failure("the tip %r stays after the click (%.2f of its place)" % (p.tip, left))
    p.exit_cleanly()


def tip_toolbar_hidden(p):
    """Window > Toolbar with a tip showing takes the tip away with the bar."""
    p.logon_bob()
    p.focus("Tesmarin")
    tip, background = hover_tip(p, 61240)
    if not tip or background < 0.6:
        raise Failure("the Next New button showed no tip (%r, %.2f)" % (tip, background))
    place = tip_region(p.buttons[61240])
    choose(p, "alt+w", "o", 2.0)
    _, _, pixel = p.shot("bar-hidden")
    left = share(pixel, place, TIP_BACKGROUND)
    if p.tip or left > 0.2:
        raise Failure("the tip %r stays after the toolbar went (%.2f of its place)" % (p.tip, left))
    p.exit_cleanly()


def space_no_session(p):
    """With no session and no focus a plain Space and C do nothing."""
    p.expect(r"^DIALOG Open Session", 30, "the Open Session dialog did not come")
    time.sleep(0.3)
    p.focus("Open Session")
    p.xdo("key", "Escape")
    p.settle(1.0)
    p.xdo("key", "space")
    time.sleep(0.5)
    p.xdo("key", "c")
    time.sleep(1.5)
    if p.wait_for(r"^EXIT", 1) or p.proc.poll() is not None or not p.window_named("^Tesmarin$", 2):
        raise Failure("Space and C without a focus closed the program")
    p.exit_cleanly()


# The first row of the Dorvel window's list, Welcome (new), from its icon to
# the end of its text.
WELCOME_ROW = (80, 252, 420, 271)

def mark_refused(p):
    """Lunch deleted by another client meanwhile; Bob marks its row: the
    server refuses the mark, a box says the server could not add it, and
    the row is drawn as before the mark, pixel for pixel."""
    p.logon_bob()
    p.settle(1.0)
    p.focus("Tesmarin")
    p.xdo("mousemove", "95", "282", "click", "1")
    p.settle(0.8)
    band = (4, 273, 600, 292)

    def row_pixels():
        _, _, pixel = p.shot()
        return [pixel(x, y) for y in range(band[1], band[3]) for x in range(band[0], band[2])]
    before = row_pixels()
    if p.control("change delete 210").split()[0] != "OK":
        raise Failure("the double could not delete Lunch")
    p.xdo("key", "--clearmodifiers", "ctrl+k")
    texts = p.answer_boxes(15)
    if texts != ["Tesmarin|The server could not add the new item.  Contact the server administrator for more "
                 "information."]:
        raise Failure("the refused mark was told as %r" % texts)
    p.settle(1.0)
    end = time.time() + 10
    while True:
        after = row_pixels()
        changed = sum(a != b for a, b in zip(before, after))
        if not changed:
            break
        if time.time() > end:
            raise Failure("the row of the refused mark stays painted: %d pixels of %r differ" % (changed, band))
        time.sleep(0.3)
    p.exit_cleanly()


CASES = [("mdi", mdi), ("frame", frame), ("prompts", prompts), ("buttontips", button_tips), ("gotourl", gotourl),
         ("tips", tips), ("newonly", newonly), ("uncover", uncover), ("boldrow", bold_row),
         ("minimized", minimized_reply), ("map", map_close), ("tipclick", tip_after_click),
         ("tiphide", tip_toolbar_hidden), ("space", space_no_session)]
# Damaged frame placements a case starts with: its name, the stored value.
PLACEMENTS = [("hidden", "[40,40,700,500,0]"), ("offscreen", "[5000,5000,5600,5400,1]")]


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    for tool in ("Xvfb", "xdotool", "xwd"):
        if not shutil.which(tool):
            print("SKIP: needs %s" % tool)
            return 77
    demo, server, fixture = sys.argv[1:4]
    runs = [(name, run, INI) for name, run in CASES]
    runs.append(("newonly-logon", newonly_logon, INI.replace("[Tesmarin]\n", "[Tesmarin]\nNewOnly=1\n")))
    # The marking tip turned off: the refusal's box is the one that comes.
    runs.append(("markrefused", mark_refused, INI + "61298=1\n"))
    runs += [("placement-" + name, placement, INI + "[tesmarin.ini]\nFramePos=%s\n" % value)
             for name, value in PLACEMENTS]
    try:
        runs = chosen(runs, sys.argv[4:])
    except ValueError as e:
        print(e)
        return 2
    failures = []
    x, display, _ = start_xvfb(FIRST_DISPLAY)
    try:
        for name, run, ini in runs:
            tmp = tempfile.mkdtemp(prefix="windows-")
            p = Program(demo, server, fixture, display, tmp, ini)
            started = time.time()
            try:
                run(p)
                print("ok   %s (%.0f s)" % (name, time.time() - started), flush=True)
            except Failure as e:
                print("FAIL %s: %s" % (name, e), flush=True)
                print("\n".join(p.lines()[-30:]))
                failures.append(name)
            finally:
                p.stop()
                shutil.rmtree(tmp, ignore_errors=True)
    finally:
        x.send_signal(signal.SIGTERM)
        x.wait()
    print("%d case(s) failed" % len(failures) if failures else "all cases passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
