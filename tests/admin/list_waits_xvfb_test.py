#!/usr/bin/env python3
"""Lists and saves whose server goes slow or silent half way, as a user
meets them: the program (as it starts, on the double's port) on a virtual
X server, driven by xdotool, checked by what it shows and by the double's
record. The wait time is short (Timeout), so that a wait left running
would ask whether the server is not responding while the case still looks.

  thumb-close     180 000 users: Manage Users, its last page (Ctrl+End),
                  then the server slow (script slow 34 3000) and the
                  scroll thumb dragged from the bottom to the middle: the
                  list waits for the names there. A click on the close box
                  takes the dialog off the screen within a second, the
                  frame takes the keys at once, and no "not responding"
                  comes.
  short-directory The directory's reply promises more names than come
  short-users     (script overcount 34: its last name says more follow,
                  then nothing): File > User Directory (Admin > Manage
                  Users) is on the screen with the names that came, says
                  that the list is incomplete, and closes.
  short-keys-directory  User Directory (Manage Users) opened against the
  short-keys-users  same reply, and while it waits Page Down, End, Home
                  and "Sm" in its Find field: the list says once that it
                  is incomplete and then shows the Smiths.
  scroll-overcount  400 users: User Directory's first page, then every
  scroll-stall    directory reply promising more names than come (script
                  overcount 34), or none coming at all (script stall 34),
                  and Page Down four times: the list says it is
                  incomplete within the wait time, without asking whether
                  the server is not responding; "Sm" in User, typed while
                  the names were awaited (overcount) or once the word was
                  answered and the server sound again (stall), leaves the
                  Smiths listed.
  end-cut-users   180 000 users: Manage Users with the first user shown,
                  then End's names never coming (script stall 34) and
                  the form's reads held too (script stall 2), Ctrl+End:
                  the list says it is incomplete. The row it then
                  highlights is not loaded under that word: Return
                  answers it at once, no "not responding" comes over it,
                  and once it is answered (the server sound again) the
                  form shows the highlighted user.
  section-cancel  Search's In Section:, the Dorvel section and Inner
                  opened while Inner's sections never come (script stall
                  10): Cancel takes Select Section off the screen at once,
                  the frame takes the keys, and no "not responding" comes
                  afterwards.
  section-rows    Select Section, the Dorvel section and Inner opened:
                  Inner's section Own, which the server sends then, shows
                  within seconds as it comes (the wait time is 38 s).
  section-ahead   Select Section, the Dorvel section and Inner opened
                  while the server's replies come at a byte a second
                  (script drip 10 1000): the tree asks ahead for Inner's
                  sections (request 10), which no wait holds. Escape
                  cancels that request at once; Select Section opened
                  again on a sound line shows Own as soon as Inner is
                  opened.
  groups-new      Manage Groups, New, a name, OK: the new group's post
                  (request 3) held; Escape while it waits leaves the dialog
                  saying it saves; the group is stored (its post not
                  cancelled) and the dialog then goes by itself.

Each case ends the program with Alt+F4 and no sanitizer report.

usage: list_waits_xvfb_test.py DEMO SERVER FIXTURE [CASE...]"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import closed_waits_xvfb_test as closed  # noqa: E402
from admin_xvfb_test import drawn, log_on  # noqa: E402
from xvfb_program import Failure, XProgram  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "1900"))
# The wait time, in seconds: a wait that outlived its window asks within it.
TIMEOUT = 8
INI = "[Tesmarin]\nTimeout=%d\nDoSplash=0\nConnect0=tDemo,#127.0.0.1\n[tips]\n1155=1\n" % TIMEOUT
# What "at once" may take on a loaded machine.
AT_ONCE = 3.0
NOT_RESPONDING = r"^BOX .*not responding"


class Program(closed.Program):
    def __init__(self, demo, server, fixture, display, tmp, server_args=(), wait_time=TIMEOUT):
        self.start(demo, server, fixture, display, tmp, INI.replace("Timeout=%d" % TIMEOUT, "Timeout=%d" % wait_time),
                   server_args=server_args)

    def script(self, words):
        if self.control("script " + words) != "OK":
            raise Failure("the double took no rule %r" % words)


def mark(p):
    p.seen = len(p.lines())


def close_box(p, window):
    x, y, w, _ = p.geometry(window)
    # The close box sits at the right end of the caption.
    p.xdo("mousemove", "--sync", str(x + w - 13), str(y + 11), "click", "1")


def frame_answers(p, what):
    """The frame takes the keyboard at once: Alt+F4 asks whether all
    sessions may close, and Escape keeps them."""
    p.focus("Tesmarin", AT_ONCE)
    mark(p)
    p.xdo("key", "--clearmodifiers", "alt+F4")
    line = p.wait_for(r"^BOX ", AT_ONCE)
    if not line or "sessions will be closed" not in line:
        raise Failure("after %s the frame did not answer Alt+F4 at once (%r)" % (what, line))
    time.sleep(0.3)
    mark(p)
    p.xdo("key", "Escape")
    p.expect(r"^BOXGONE", 5, "the closing question stayed after Escape")


def nothing_asked(p, what):
    """No question about a silent server, for longer than the wait time."""
    line = p.wait_for(NOT_RESPONDING, TIMEOUT * 2 + 2)
    if line:
        raise Failure("%s: a question came afterwards: %s" % (what, line))


def thumb_close(p):
    log_on(p)
    p.menu("alt+a", "u")
    p.expect(r"^ROWS Manage Users\|.*;", 20, "Manage Users lists no directory")
    users = p.window("Manage Users")
    bars = [l for l in p.lines() if l.startswith("LISTBAR Manage Users|")]
    if not bars:
        raise Failure("the demo did not say where the list's scroll bar is")
    bar = bars[-1]
    x, top, bottom = (int(v) for v in bar.split("|", 1)[1].split())
    arrow = 16
    p.xdo("windowfocus", "--sync", users)
    p.xdo("key", "--clearmodifiers", "alt+d")
    time.sleep(0.3)
    p.xdo("key", "ctrl+End")
    p.expect(r"^FORM [^|]+\|.", 30, "Ctrl+End showed no user")
    time.sleep(1.0)
    p.script("slow 34 3000")
    since = len(p.recorded("request"))
    # From the thumb at the bottom of the track to its middle, in steps.
    at = bottom - arrow - arrow // 2
    middle = (top + bottom) // 2
    p.xdo("mousemove", "--sync", str(x), str(at))
    p.xdo("mousedown", "1")
    for y in range(at, middle - 1, -20):
        p.xdo("mousemove", "--sync", str(x), str(y))
        time.sleep(0.05)
    p.xdo("mousemove", "--sync", str(x), str(middle))
    p.xdo("mouseup", "1")
    job = p.await_request(34, since, "the thumb dragged to the middle")
    time.sleep(1.0)
    mark(p)
    started = time.time()
    close_box(p, users)
    if not p.window_gone("^Manage Users", AT_ONCE):
        raise Failure("the close box left Manage Users on the screen while it waited for names")
    frame_answers(p, "the close box")
    if time.time() - started > 2 * AT_ONCE + 2:
        raise Failure("the program took %.1f s to answer after the close box" % (time.time() - started))
    if [e for e in p.requests(34, since) if e["job"] != job]:
        raise Failure("the closed Manage Users went on asking for names")
    nothing_asked(p, "Manage Users closed while its names were held")
    p.script("slow 34 0")


def short_list(dialog, alt, key):
    def steps(p):
        log_on(p)
        p.script("overcount 34")
        mark(p)
        p.menu(alt, key)
        since = p.seen
        # On the screen while it waits.
        window = p.window(dialog, AT_ONCE + 2)
        box = p.expect(r"^BOX Tesmarin\|", TIMEOUT * 3 + 10, "%s said nothing of the names that did not come" % dialog)
        if "not responding" in box or "incomplete" not in box:
            raise Failure("%s: the word on the missing names is %r" % (dialog, box))
        time.sleep(0.3)
        p.xdo("key", "Return")
        # The rows that came show, whenever the list was told them.
        end = time.time() + 15
        while True:
            rows = [l for l in p.lines()[since:] if l.startswith("ROWS %s|" % dialog) and l.split("|", 1)[1]]
            if rows and len(rows[-1].split("|", 1)[1].split(";")) >= 2:
                break
            if time.time() > end:
                raise Failure("%s shows %r, not the names that came" % (dialog, rows[-1:]))
            time.sleep(0.2)
        if p.window_named("^Tesmarin$", 1):
            raise Failure("the word on the missing names stayed after Return")
        p.script("clear")
        p.xdo("windowfocus", "--sync", window)
        p.xdo("key", "--clearmodifiers", "Escape")
        if not p.window_gone("^%s" % dialog, AT_ONCE):
            raise Failure("%s did not close" % dialog)
        nothing_asked(p, "%s closed" % dialog)
    return steps


def incomplete_told(p, dialog):
    """The word that the list is incomplete comes, and no question about a
    silent server; it is answered."""
    box = p.expect(r"^BOX Tesmarin\|", TIMEOUT * 3 + 10, "%s said nothing of the names that did not come" % dialog)
    if "not responding" in box or "incomplete" not in box:
        raise Failure("%s: the word on the missing names is %r" % (dialog, box))
    time.sleep(0.3)
    p.xdo("key", "Return")


def smiths_listed(p, dialog, since):
    """The list comes to show the Smiths and no other name."""
    end = time.time() + TIMEOUT * 3 + 10
    while True:
        rows = [l.split("|", 1)[1] for l in p.lines()[since:] if l.startswith("ROWS %s|" % dialog)]
        names = rows[-1].split(";") if rows and rows[-1] else []
        if names and all(n[1:].startswith("Smith") for n in names):
            return
        if time.time() > end:
            raise Failure("%s shows %r after \"Sm\" in Find, not the Smiths" % (dialog, names))
        time.sleep(0.3)


def short_keys(dialog, alt, key, find):
    """Keys and a Find while the first page's reply has stopped."""
    def steps(p):
        log_on(p)
        p.script("overcount 34")
        mark(p)
        since = p.seen
        p.menu(alt, key)
        window = p.window(dialog, AT_ONCE + 2)
        time.sleep(1.0)
        p.xdo("windowfocus", "--sync", window)
        for k in ("alt+d", "Next", "End", "Home", find):
            p.xdo("key", "--clearmodifiers", k)
            time.sleep(0.3)
        p.xdo("type", "--delay", "50", "Sm")
        incomplete_told(p, dialog)
        smiths_listed(p, dialog, since)
        p.script("clear")
        p.xdo("windowfocus", "--sync", window)
        p.xdo("key", "--clearmodifiers", "Escape")
        if not p.window_gone("^%s" % dialog, AT_ONCE):
            raise Failure("%s did not close" % dialog)
    return steps


def scroll_stop(rule, find_while_waiting):
    """Pages fetched by Page Down whose reply stops (rule)."""
    def steps(p):
        log_on(p)
        mark(p)
        since = p.seen
        p.menu("alt+f", "i")
        window = p.window("User Directory", AT_ONCE + 2)
        end = time.time() + 20
        while not [l for l in p.lines()[since:] if l.startswith("ROWS User Directory|") and l.count(";") >= 5]:
            if time.time() > end:
                raise Failure("User Directory shows no first page")
            time.sleep(0.2)
        time.sleep(0.5)
        p.xdo("windowfocus", "--sync", window)
        p.xdo("key", "--clearmodifiers", "alt+d")
        time.sleep(0.3)
        p.xdo("key", "Home")
        time.sleep(0.5)
        p.script(rule)
        asked = len(p.recorded("request"))
        for _ in range(4):
            p.xdo("key", "Next")
            time.sleep(0.3)
        p.await_request(34, asked, "Page Down")
        if find_while_waiting:
            p.xdo("key", "--clearmodifiers", "alt+u")
            p.xdo("type", "--delay", "50", "Sm")
        mark(p)
        since = p.seen
        incomplete_told(p, "User Directory")
        if not find_while_waiting:
            p.script("clear")
            p.xdo("windowfocus", "--sync", window)
            p.xdo("key", "--clearmodifiers", "alt+u")
            p.xdo("type", "--delay", "50", "Sm")
        smiths_listed(p, "User Directory", since)
        p.script("clear")
        p.xdo("windowfocus", "--sync", window)
        p.xdo("key", "--clearmodifiers", "Escape")
        if not p.window_gone("^User Directory", AT_ONCE + 2):
            raise Failure("User Directory did not close")
        nothing_asked(p, "User Directory closed")
    return steps


def end_cut_users(p):
    log_on(p)
    p.menu("alt+a", "u")
    p.expect(r"^ROWS Manage Users\|.*;", 20, "Manage Users lists no directory")
    users = p.window("Manage Users")
    p.xdo("windowfocus", "--sync", users)
    p.xdo("key", "--clearmodifiers", "alt+d")
    time.sleep(0.3)
    p.xdo("key", "Home")
    p.expect(r"^FORM [^|]+\|.", 20, "Home showed no user")
    time.sleep(1.0)
    p.script("stall 34")
    p.script("stall 2")
    mark(p)
    p.xdo("key", "ctrl+End")
    box = p.expect(r"^BOX ", TIMEOUT * 3 + 10, "Manage Users said nothing of the names that did not come")
    if "incomplete" not in box:
        raise Failure("Ctrl+End on a silent server brought %r, not the word on the missing names" % box)
    # Whatever the list does under the word, it is the box in front.
    time.sleep(TIMEOUT)
    p.script("clear")
    mark(p)
    p.xdo("key", "Return")
    line = p.wait_for(r"^(BOXGONE|BOX )", AT_ONCE)
    if not line or not line.startswith("BOXGONE"):
        raise Failure("Return on the word on the missing names was answered by %r" % line)
    nothing_asked(p, "the word on the missing names answered")
    # The Name field ("First Last") holds the highlighted row's user (a
    # digit, then "Last, First").
    name, _, row = [l for l in p.lines() if l.startswith("FORM ")][-1][5:].partition("|")
    last, _, first = row[1:].partition(", ")
    if not row or name.split() != first.split()[:1] + [last]:
        raise Failure("once the word was answered the form shows %r for the row %r" % (name, row))
    p.xdo("windowfocus", "--sync", users)
    p.xdo("key", "--clearmodifiers", "Escape")
    if not p.window_gone("^Manage Users", AT_ONCE):
        raise Failure("Escape left Manage Users up")


def section_cancel(p):
    log_on(p)
    p.script("stall 10")
    # F3 opens the Search window; its In Section: button, Select Section.
    p.focus("Tesmarin")
    p.xdo("key", "F3")
    time.sleep(1.5)
    p.xdo("key", "--clearmodifiers", "alt+i")
    select = p.window("Select Section", 15)
    time.sleep(1.0)
    # The Dorvel section opened, then Inner, whose sections are not known yet.
    # Their expand marks, left of their rows.
    since = len(p.recorded("request"))
    x, y, _, _ = p.geometry(select)
    p.xdo("mousemove", "--sync", str(x + 22), str(y + 42), "click", "1")
    time.sleep(1.0)
    p.xdo("mousemove", "--sync", str(x + 42), str(y + 63), "click", "1")
    job = p.await_request(10, since, "opening Inner in Select Section")
    time.sleep(1.0)
    mark(p)
    # The Cancel button: 199..249 by 133..147 of the dialog's 316 by 154
    # units, below its caption.
    x, y, w, h = p.geometry(select)
    caption = 22
    p.xdo("mousemove", "--sync", str(x + w * 224 // 316), str(y + caption + (h - caption) * 140 // 154), "click", "1")
    if not p.window_gone("^Select Section", AT_ONCE):
        raise Failure("Cancel left Select Section on the screen while its tree loaded (request %d)" % job)
    frame_answers(p, "Select Section's Cancel")
    nothing_asked(p, "Select Section cancelled")
    p.script("clear")


def groups_new(p):
    log_on(p)
    p.menu("alt+a", "g")
    p.expect(r"^MEMBERS ", 15, "Manage Groups shows no members")
    groups = p.window("Manage Groups")
    time.sleep(0.5)
    p.xdo("windowfocus", "--sync", groups)
    p.xdo("key", "--clearmodifiers", "alt+n")
    entry = p.window("New Group", 15)
    time.sleep(0.5)
    p.xdo("windowfocus", "--sync", entry)
    p.xdo("type", "--delay", "20", "Readers")
    p.script("slow 3 %d" % (TIMEOUT * 1000 // 2))
    since = len(p.recorded("request"))
    p.xdo("key", "Return")
    job = p.await_request(3, since, "New Group's OK")
    time.sleep(0.5)
    mark(p)
    p.xdo("windowfocus", "--sync", groups)
    p.xdo("key", "--clearmodifiers", "Escape")
    time.sleep(1.0)
    if not p.window_named("^Manage Groups - Saving", 2):
        raise Failure("Manage Groups, asked to close while it saves the new group, does not say that it saves")
    end = time.time() + TIMEOUT * 3
    while not [e for e in p.recorded("new-group") if e.get("group") == "Readers"]:
        if time.time() > end:
            raise Failure("the new group was never stored")
        time.sleep(0.2)
    if [e for e in p.recorded("cancel") if e.get("job") == job]:
        raise Failure("closing Manage Groups cancelled the new group's post")
    if not p.window_gone("^Manage Groups", 10):
        raise Failure("Manage Groups stayed once the new group was stored")
    nothing_asked(p, "Manage Groups closed during New")
    p.script("slow 3 0")


def open_select_section(p, from_frame):
    """Search's In Section: button (F3 opens the Search window)."""
    if from_frame:
        p.focus("Tesmarin")
        p.xdo("key", "F3")
        time.sleep(1.5)
    p.xdo("key", "--clearmodifiers", "alt+i")
    select = p.window("Select Section", 15)
    time.sleep(1.0)
    return select


def own_shows(p, select, what):
    """The Dorvel section opened, then Inner: Own's row is drawn within
    seconds."""
    x, y, _, _ = p.geometry(select)
    p.xdo("mousemove", "--sync", str(x + 22), str(y + 42), "click", "1")
    time.sleep(1.0)
    row = (x + 70, y + 78, 120, 14)
    before = drawn(p.shot("before"), *row)
    since = len(p.recorded("request"))
    p.xdo("mousemove", "--sync", str(x + 42), str(y + 63), "click", "1")
    end = time.time() + AT_ONCE + 2
    while drawn(p.shot("after"), *row) <= before + 10:
        if time.time() > end:
            raise Failure("%s: Inner's section Own did not show (its row stayed blank)" % what)
        time.sleep(0.3)
    return since


def section_ahead(p):
    """A row the tree asked for ahead of its paint is the dialog's request:
    its close cancels it."""
    log_on(p)
    p.script("drip 10 1000")
    select = open_select_section(p, True)
    x, y, _, _ = p.geometry(select)
    p.xdo("mousemove", "--sync", str(x + 22), str(y + 42), "click", "1")
    time.sleep(1.0)
    since = len(p.recorded("request"))
    p.xdo("mousemove", "--sync", str(x + 42), str(y + 63), "click", "1")
    job = p.await_request(10, since, "opening Inner in Select Section")
    time.sleep(1.0)
    p.xdo("windowfocus", "--sync", select)
    p.xdo("key", "--clearmodifiers", "Escape")
    if not p.window_gone("^Select Section", AT_ONCE):
        raise Failure("Escape left Select Section on the screen")
    end = time.time() + AT_ONCE
    while not [e for e in p.recorded("cancel") if e.get("job") == job]:
        if time.time() > end:
            raise Failure("closing Select Section left its request for Inner's sections (request 10) running")
        time.sleep(0.2)
    p.script("drip 10 0")
    time.sleep(0.5)
    select = open_select_section(p, False)
    own_shows(p, select, "Select Section opened again")
    p.xdo("windowfocus", "--sync", select)
    p.xdo("key", "--clearmodifiers", "Escape")
    if not p.window_gone("^Select Section", AT_ONCE):
        raise Failure("Escape left Select Section on the screen")


def section_rows(p):
    """Inner opened in Select Section: Own, which the server sends only
    then, shows as it comes, not once the wait time has passed."""
    log_on(p)
    p.focus("Tesmarin")
    p.xdo("key", "F3")
    time.sleep(1.5)
    p.xdo("key", "--clearmodifiers", "alt+i")
    select = p.window("Select Section", 15)
    time.sleep(1.0)
    x, y, _, _ = p.geometry(select)
    p.xdo("mousemove", "--sync", str(x + 22), str(y + 42), "click", "1")
    time.sleep(1.0)
    # Inner's row, then where Own's row comes below it.
    row = (x + 70, y + 78, 120, 14)
    before = drawn(p.shot("before"), *row)
    since = len(p.recorded("request"))
    p.xdo("mousemove", "--sync", str(x + 42), str(y + 63), "click", "1")
    p.await_request(10, since, "opening Inner in Select Section")
    end = time.time() + AT_ONCE + 2
    while drawn(p.shot("after"), *row) <= before + 10:
        if time.time() > end:
            raise Failure("Inner's section Own did not show as it came (its row stayed blank)")
        time.sleep(0.3)
    p.xdo("windowfocus", "--sync", select)
    p.xdo("key", "--clearmodifiers", "Escape")
    if not p.window_gone("^Select Section", AT_ONCE):
        raise Failure("Escape left Select Section on the screen")


CASES = [("thumb-close", thumb_close),
         ("short-directory", short_list("User Directory", "alt+f", "i")),
         ("short-users", short_list("Manage Users", "alt+a", "u")),
         ("short-keys-directory", short_keys("User Directory", "alt+f", "i", "alt+u")),
         ("short-keys-users", short_keys("Manage Users", "alt+a", "u", "alt+f")),
         ("scroll-overcount", scroll_stop("overcount 34", True)),
         ("scroll-stall", scroll_stop("stall 34", False)),
         ("end-cut-users", end_cut_users),
         ("section-cancel", section_cancel),
         ("section-rows", section_rows),
         ("section-ahead", section_ahead),
         ("groups-new", groups_new)]
SERVER_ARGS = {"thumb-close": ["--generate-users", "180000"],
               "end-cut-users": ["--generate-users", "180000"],
               "scroll-overcount": ["--generate-users", "400"],
               "scroll-stall": ["--generate-users", "400"]}
# The wait time as the program starts with it: rows that only a wait
# time's repaint would show must not pass for rows shown as they came.
WAIT_TIMES = {"section-rows": 38}


def main():
    return closed.run_cases(__doc__, CASES, FIRST_DISPLAY, "list-waits",
                            lambda name, demo, server, fixture, display, tmp:
                            Program(demo, server, closed.fixture_with_gateway(fixture, tmp), display, tmp,
                                    SERVER_ARGS.get(name, ()), WAIT_TIMES.get(name, TIMEOUT)))


if __name__ == "__main__":
    sys.exit(main())
