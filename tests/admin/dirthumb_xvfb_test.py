#!/usr/bin/env python3
"""The scroll bar of Manage Users' directory list, read from the pixels of
its trough, on a virtual X server driven by xdotool against the double
holding thousands of generated users and two whose last names begin with
a letter no other name has (\u00c5): at the start the thumb stands at the
top; Ctrl+End takes it to the bottom; a Find that leaves two rows, by a
name (Smith) or by that one letter (the directory counts such a Find by
letters), leaves no thumb anywhere but the top of the trough (the list
shows all its rows), and clearing the Find brings the thumb back at the
top.

usage: dirthumb_xvfb_test.py DEMO SERVER FIXTURE"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "support"))
from users_xvfb_test import Program, dialog_origin, name_of, open_manage_users, type_accented  # noqa: E402
from xvfb_program import Failure, start_xvfb  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "1960"))
# The list's scroll bar, from Manage Users' corner: its columns, and the
# trough between the arrow buttons.
BAR_LEFT, BAR_RIGHT = 251, 259
TROUGH_TOP, TROUGH_BOTTOM = 98, 329
WHITE = (255, 255, 255)
LETTER_NAMES = ["\u00c5ngstr\u00f6m, Anders", "\u00c5ngstr\u00f6m, Berit"]


def thumb(p, dlg, what):
    """Where the thumb's top edge stands down the trough (0 at its top, 1 at
    its bottom), or None without a thumb. The thumb is raised: a white edge
    across the bar on the trough's grey."""
    x, y = dialog_origin(p, dlg)
    _, _, pixel = p.shot(what)
    edges = [yy for yy in range(y + TROUGH_TOP, y + TROUGH_BOTTOM)
             if all(pixel(xx, yy) == WHITE for xx in range(x + BAR_LEFT, x + BAR_RIGHT))]
    if len(edges) > 1:
        raise Failure("%s: more than one thumb edge in the trough at %r" % (what, edges))
    return (edges[0] - y - TROUGH_TOP) / (TROUGH_BOTTOM - TROUGH_TOP) if edges else None


def settled(p, dlg, what, test, seconds=10):
    """The thumb's place once it passes the test (a loaded machine paints
    late), or the last place seen."""
    end = time.time() + seconds
    while True:
        at = thumb(p, dlg, what)
        if test(at) or time.time() > end:
            return at
        time.sleep(0.3)


def thumb_at_end(p, dlg):
    p.xdo("windowfocus", "--sync", dlg)
    p.xdo("key", "--clearmodifiers", "alt+d")
    time.sleep(0.3)
    p.xdo("key", "ctrl+End")
    at = settled(p, dlg, "end", lambda a: a is not None and a > 0.8, 15)
    if at is None or at <= 0.8:
        raise Failure("after Ctrl+End the list's thumb is not at the bottom of its trough: %r" % at)


def clear_find(p, dlg, count):
    p.xdo("windowfocus", "--sync", dlg)
    p.xdo("key", "--clearmodifiers", "alt+f")
    p.xdo("key", "--delay", "60", *(["BackSpace"] * count))
    if not p.rows("Manage Users", lambda rows: len(rows) > 10, 15):
        raise Failure("clearing Find did not list the directory again: %r" % p.last_rows)
    at = settled(p, dlg, "cleared", lambda a: a is not None and a < 0.1)
    if at is None or at >= 0.1:
        raise Failure("with Find cleared the list's thumb is not at the top of its trough: %r" % at)


def find_two_rows(p):
    dlg = open_manage_users(p)
    time.sleep(0.5)
    at = settled(p, dlg, "start", lambda a: a is not None and a < 0.1)
    if at is None or at >= 0.1:
        raise Failure("at the start the list's thumb is not at the top of its trough: %r" % at)
    for what, typed, names in (("Smith", lambda: p.xdo("type", "--delay", "30", "Smith"), ["Smith, Ann", "Smith, Carl"]),
                               ("\u00c5", lambda: type_accented(p), LETTER_NAMES)):
        thumb_at_end(p, dlg)
        p.xdo("key", "--clearmodifiers", "alt+f")
        typed()
        if not p.rows("Manage Users", lambda rows: [name_of(r) for r in rows] == names, 15):
            raise Failure("%s in Find did not leave its two rows: %r" % (what, p.last_rows))
        at = settled(p, dlg, "found", lambda a: a is None or a < 0.1)
        if at is not None and at >= 0.1:
            raise Failure("after a Find (%s) that leaves two rows the thumb stands %.0f%% down the trough"
                          % (what, 100 * at))
        # The Find cleared: the whole directory again, from its top.
        clear_find(p, dlg, len(what))
    p.xdo("key", "--clearmodifiers", "Escape")
    if not p.wait_for(r"^BOXGONE", 10):
        raise Failure("Escape left Manage Users up")


def write_fixture(base, path):
    """The fixture's users and two whose last name's letter is theirs alone."""
    with open(base) as f:
        fixture = json.load(f)
    next_id = max(u["id"] for u in fixture["users"]) + 1
    for i, name in enumerate(LETTER_NAMES):
        last, first = name.split(", ")
        fixture["users"].append({"id": next_id + i, "last": last, "first": first, "password": "p", "owner": 1})
    with open(path, "w") as f:
        json.dump(fixture, f)


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    if not all(shutil.which(t) for t in ("Xvfb", "xdotool", "xwd")):
        print("SKIP: needs Xvfb, xdotool and xwd")
        return 77
    demo, server, fixture = sys.argv[1:4]
    tmp = tempfile.mkdtemp(prefix="tesmarin-dirthumb-xvfb")
    x, display, _ = start_xvfb(FIRST_DISPLAY)
    p = None
    try:
        write_fixture(fixture, os.path.join(tmp, "fixture.json"))
        p = Program(demo, display, os.path.join(tmp, "admin"), server, os.path.join(tmp, "fixture.json"))
        p.log_on("Bob Jones", "secret")
        find_two_rows(p)
        print("ok   Manage Users: the thumb at the top, at the bottom after Ctrl+End, none below the top "
              "after a Find of two rows (by name, by letter), at the top once Find is cleared")
        p.finish()
        return 0
    except Failure as e:
        print("FAIL", e)
        if p:
            try:
                p.shot("failure")
            except (OSError, subprocess.CalledProcessError):
                pass
        return 1
    finally:
        if p:
            p.stop()
        x.terminate()
        x.wait()
        if not os.environ.get("TESMARIN_KEEP"):
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
