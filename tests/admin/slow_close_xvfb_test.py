#!/usr/bin/env python3
"""A dialog closed while it waits for a slow server, as a user does it: the
program (as it starts, on the double's port) on a virtual X server, driven
by xdotool and checked with screenshots.

  Bob logs on; Admin > Manage Servers... loads the first partner. The double
  then holds every replication reply back for seconds (script slow 54), and
  End picks the last partner, whose record the dialog now waits for under
  the wait cursor. A click on the dialog's close box takes it off the
  screen at once, long before the reply comes; the program stays usable
  and ends cleanly.

usage: slow_close_xvfb_test.py DEMO SERVER FIXTURE"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from admin_xvfb_test import log_on, run_display_test  # noqa: E402
from xvfb_program import Failure  # noqa: E402

SLOW_MS = 10000
EAST = 7001


def changed(before, after, rect):
    """The share of the rectangle's pixels (every other one) that differ."""
    width, height, a = before
    _, _, b = after
    x, y, w, h = rect
    points = [(xx, yy) for yy in range(max(y, 0), min(y + h, height), 2)
              for xx in range(max(x, 0), min(x + w, width), 2)]
    return sum(1 for xx, yy in points if a(xx, yy)[:3] != b(xx, yy)[:3]) / max(len(points), 1)


def run(p):
    log_on(p)
    frame = p.window("Tesmarin.*")
    p.xdo("windowfocus", "--sync", frame)
    p.xdo("key", "--clearmodifiers", "alt+a")
    time.sleep(0.3)
    p.xdo("key", "s")
    servers = p.window("Manage Servers")
    if not p.wait_event("replication", 15, lambda e: e.get("sub") == 102 and e.get("id") == EAST):
        raise Failure("Manage Servers did not load the first partner")
    time.sleep(0.5)
    if p.control("script slow 54 %d" % SLOW_MS) != "OK":
        raise Failure("the double took no slow rule")
    # From the server name field on to the list, and down to its last row.
    p.xdo("windowfocus", "--sync", servers)
    p.xdo("key", "Tab")
    p.xdo("key", "End")
    if not p.wait_event("replication", 10, lambda e: e.get("sub") == 102 and e.get("id") != EAST):
        raise Failure("picking the last partner asked the server nothing")
    time.sleep(0.5)
    rect = p.geometry(servers)
    x, y, w, _ = rect
    waiting = p.shot("waiting")
    # The close box sits at the right end of the caption.
    p.xdo("mousemove", "--sync", str(x + w - 13), str(y + 11), "click", "1")
    time.sleep(2.0)
    gone = p.shot("closed")
    share = changed(waiting, gone, rect)
    if share < 0.3:
        raise Failure("a click on the close box left Manage Servers on the screen while the server was slow "
                      "(%.2f of its place changed)" % share)
    if not p.window_gone("^Manage Servers$", 5):
        raise Failure("Manage Servers is hidden but still mapped")
    # The held reply comes to a job that has ended; the program goes on.
    time.sleep(SLOW_MS / 1000.0)
    p.control("script slow 54 0")
    p.exit_cleanly()


def main():
    return run_display_test(run, __doc__, "tesmarin-slow-close", "a slow dialog's close box")


if __name__ == "__main__":
    sys.exit(main())
