#!/usr/bin/env python3
"""Every administration and directory dialog closed while it waits, each
way a user closes it: the program (as it starts, on the double's port) on a
virtual X server, driven by xdotool, checked by what it shows and by the
double's record.

For each dialog the double holds the replies to the dialog's first request
back (script slow-reply), or sends them on a line that carries one byte a
second (script drip); the dialog is opened, and must be on the screen while
it waits for that reply (it is set up while it waits). It is then closed
by Escape, by its close box or by Alt+F4. It must leave the screen at
once, its request must be cancelled, and the frame must take the keyboard
again at once: Alt+F4 on the frame brings the question whether all
sessions may close, which Escape answers. One program and one logon serve
the rows of a dialog; once they are done, no "Server is not responding"
may come for the waits that were ended (the wait time is short here).

  users-directory     File > User Directory: its list's first page (34)
  manage-users        Admin > Manage Users: its list's first page (34)
  permissions         Section > Permissions: the managers (38)
  manage-groups       Admin > Manage Groups: the groups (34)
  manage-servers      Admin > Manage Servers: the partners (54)
  section-properties  Section > Manage...: the section's record (2)
  user-info           File > User Info: Personal Information, the user's
                      own record (2)
  publish-group       Manage Groups, then Publish...: Publish Group, the
                      partners (54); once it is closed, Manage Groups takes
                      the keys at once (Escape closes it)
  user-info-forward   File > User Info, then Email...: Forward to Email, the
                      mail gateways (2); Personal Information takes the keys
  DIALOG-drip         the same dialog, its reply at one byte a second

usage: dialog_waits_xvfb_test.py DEMO SERVER FIXTURE [DIALOG...]"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import closed_waits_xvfb_test as closed  # noqa: E402
from admin_xvfb_test import log_on  # noqa: E402
from xvfb_program import HELD_REPLY_MS, Failure  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "1860"))
# Held this long, a reply cannot pass for an answer that came at once.
SLOW_MS = HELD_REPLY_MS
# What "at once" may take on a loaded machine; far less than SLOW_MS.
AT_ONCE = 3.5
# The program's wait time: above the hold, as the line's next request
# (a keep-alive too) waits its turn behind the held reply; short enough that
# a false "not responding" for an ended wait would come within the test.
TIMEOUT = SLOW_MS // 1000 + 5
# A case: a logon, three closes each waiting out a hold, and the quiet
# after them.
CASE_SECONDS = 280
# One byte a second.
DRIP_MS = 1000
NOT_RESPONDING = "Server is not responding"


def escape(p, window):
    p.xdo("windowfocus", "--sync", window)
    p.xdo("key", "--clearmodifiers", "Escape")


def close_box(p, window):
    x, y, w, _ = p.geometry(window)
    # The close box sits at the right end of the caption.
    p.xdo("mousemove", "--sync", str(x + w - 13), str(y + 11), "click", "1")


def alt_f4(p, window):
    p.xdo("windowfocus", "--sync", window)
    p.xdo("key", "--clearmodifiers", "alt+F4")


CLOSES = [("escape", escape), ("close-box", close_box), ("alt-f4", alt_f4)]


def frame_answers(p, what):
    """The frame takes the keyboard at once: Alt+F4 asks whether all
    sessions may close, and Escape keeps them."""
    p.focus("Tesmarin")
    since = len(p.lines())
    p.xdo("key", "--clearmodifiers", "alt+F4")
    end = time.time() + AT_ONCE
    while not [l for l in p.lines()[since:] if l.startswith("BOX ") and "sessions will be closed" in l]:
        if time.time() > end:
            raise Failure("after %s the frame did not answer Alt+F4; the program said last:\n  %s"
                          % (what, "\n  ".join(p.lines()[-20:])))
        time.sleep(0.1)
    time.sleep(0.3)
    p.seen = len(p.lines())
    p.xdo("key", "Escape")
    p.expect(r"^BOXGONE", 5, "the closing question stayed after Escape")


class Program(closed.Program):
    settings = "Timeout=%d\n" % TIMEOUT


# How the reply of the first wait is held: the rule's name and its wait.
LINES = {"slow": ("slow-reply", SLOW_MS), "drip": ("drip", DRIP_MS)}


def close_while_waiting(p, dialog, opcode, open_it, close_name, close, line="slow", owner=None):
    """owner: the caption of the dialog this one is opened from, which must
    take a key (Escape, closing it) at once once this one is gone."""
    rule, ms = LINES[line]
    if p.control("script %s %d %d" % (rule, opcode, ms)) != "OK":
        raise Failure("the double took no %s rule" % rule)
    since = len(p.recorded("request"))
    open_it(p)
    job = p.await_request(opcode, since, dialog)
    # The held reply goes no sooner than this after the request was seen.
    started = time.time()
    what = "%s closed by %s during its first wait (%s)" % (dialog, close_name, rule)
    # On the screen while it waits, not once the reply is in.
    window = p.window(dialog, AT_ONCE)
    time.sleep(0.3)
    close(p, window)
    if not p.window_gone("^%s$" % dialog, AT_ONCE):
        raise Failure("%s: it stayed on the screen" % what)
    if owner:
        escape(p, p.window(owner, AT_ONCE))
        if not p.window_gone("^%s$" % owner, AT_ONCE):
            raise Failure("%s: %s took no keys afterwards" % (what, owner))
    frame_answers(p, what)
    if line == "slow" and time.time() - started > SLOW_MS / 1000.0:
        raise Failure("%s: the program answered only once the reply was in" % what)
    end = time.time() + SLOW_MS / 1000.0 + 20
    while not [e for e in p.recorded("cancel") if e.get("job") == job]:
        if time.time() > end:
            raise Failure("%s: its request %d (job %d) was not cancelled" % (what, opcode, job))
        time.sleep(0.2)
    p.control("script %s %d 0" % (rule, opcode))


def no_false_stall(p, what):
    """No "not responding" comes for the waits that were ended: it would
    come within twice the wait time."""
    end = time.time() + 2 * TIMEOUT + 3
    while time.time() < end:
        asked = [l for l in p.lines() if NOT_RESPONDING in l]
        if asked:
            raise Failure("%s: the program asked whether the server is responding: %s" % (what, asked[0]))
        time.sleep(0.5)


def menu_opener(alt, key):
    def open_it(p):
        p.menu(alt, key)
    return open_it


def open_select_section(p):
    """Search > Search..., then its Sections... button."""
    p.menu("alt+e", "s")
    search = p.window("Search", 15)
    p.xdo("windowfocus", "--sync", search)
    p.xdo("key", "--clearmodifiers", "alt+s")


# Each dialog: its caption, the request of its first wait, how it opens.
DIALOGS = [
    ("users-directory", "User Directory", 34, menu_opener("alt+f", "i")),
    ("manage-users", "Manage Users", 34, menu_opener("alt+a", "u")),
    ("permissions", "Permissions", 38, menu_opener("alt+s", "p")),
    ("manage-groups", "Manage Groups", 34, menu_opener("alt+a", "g")),
    ("manage-servers", "Manage Servers", 54, menu_opener("alt+a", "s")),
    ("section-properties", "Section Properties", 2, menu_opener("alt+s", "g")),
    ("user-info", "Personal Information", 2, menu_opener("alt+f", "e")),
]


# Each dialog opened from a dialog: its name, its caption, the request of
# its first wait, the owner's caption, how the owner opens and what it says
# once ready, and the owner's key that opens the dialog.
NESTED = [
    ("publish-group", "Publish Group", 54, "Manage Groups", menu_opener("alt+a", "g"), r"^ROWS Manage Groups\|.*;",
     "alt+p"),
    ("user-info-forward", "Forward to Email", 2, "Personal Information", menu_opener("alt+f", "e"),
     r"^BOX Personal Information\|", "alt+e"),
]


def rows_of(dialog, line):
    name, caption, opcode = dialog[:3]
    open_it, owner = None, None
    if len(dialog) > 4:
        owner, open_owner, ready, key = dialog[3:]
    else:
        open_it = dialog[3]

    def steps(p):
        log_on(p)
        for close_name, close in CLOSES:
            if owner:
                open_owner(p)
                p.expect(ready, 20, "%s did not open" % owner)
                time.sleep(0.5)

                def inner(p):
                    p.xdo("windowfocus", "--sync", p.window(owner))
                    p.xdo("key", "--clearmodifiers", key)
                close_while_waiting(p, caption, opcode, inner, close_name, close, line, owner)
            else:
                close_while_waiting(p, caption, opcode, open_it, close_name, close, line)
        no_false_stall(p, caption)

    return (name if line == "slow" else "%s-%s" % (name, line), steps)


def main():
    cases = [rows_of(d, line) for line in ("slow", "drip") for d in DIALOGS + NESTED]
    return closed.run_cases(__doc__, cases, FIRST_DISPLAY, "dialog-waits",
                            lambda name, demo, server, fixture, display, tmp:
                            Program(demo, server, closed.fixture_with_gateway(fixture, tmp), display, tmp),
                            CASE_SECONDS)


if __name__ == "__main__":
    sys.exit(main())
