#!/usr/bin/env python3
"""Dialogs opened from dialogs, saves of several steps and a logon given up,
against a slowed server, as a user meets them: the program (as it starts, on
the double's port) on a virtual X server, driven by xdotool, checked with
screenshots and the double's record.

  forward-escape  Manage Users, a user, Email...: Forward to Email waits for
  forward-altf4   the gateways (request 2 held); Escape (Alt+F4) on what
                  has the keyboard until both dialogs are gone: the wait is
                  cancelled, no box comes once the held replies are in (no
                  Forward to Email, no "not responding"), and the main
                  window takes the keys (File > User Directory... lists).
  forward-closebox  (its close box)
  select-escape   Section Properties, Security, Add...: Select User, a group
  select-altf4    picked (its names, request 34, held); Escape, Alt+F4, the
  select-closebox close box or its Cancel button: the names' request is
  select-cancel   cancelled, Select User goes and Section Properties takes
                  the keys again (Escape closes it); no box comes afterwards.
  users-update    Manage Users, a user joins two groups, Update (the first
  users-update-closebox  group's record, request 5, held), Escape (the
  users-update-altf4  close box, Alt+F4) 1.5 s later: the dialog stays,
                  saying it saves, until the user's record (71) is out, and
                  then goes by itself; Manage Users opens again.
  section-ok      Section Properties, Security, OK (the section's record
  section-ok-closebox  held), then Escape (the close box, Alt+F4): the sheet
  section-ok-altf4  stays, saying it saves, until the rights (37) are
                  stored, and then goes; the frame takes the keys.
  forward-escape-drip, select-escape-drip, users-update-drip, section-ok-drip
                  the same on a line that carries the held replies at one
                  byte a second (script drip); the saves there run with a
                  wait time longer than a reply takes.
  servers-update  Manage Servers, a new passkey for the first partner, Update
  servers-update-closebox  (its nonce, request 54, held), then Escape (the
  servers-update-altf4  close box, Alt+F4): the dialog stays, saying it
                  saves, until the partner is written, and then goes; no
                  box asks whether to save.
  logon-escape    The section list never comes (request 10 stalled): Escape
                  on Open Session during "Retrieving sections..." ends the
                  logon and its line (the double sees it go), no window
                  opens and no box comes.

The program's wait time is short (15 s): where a wait was ended, no "not
responding" comes within twice that. Each case ends the program with Alt+F4
and no sanitizer report.

usage: owned_waits_xvfb_test.py DEMO SERVER FIXTURE [CASE...]"""

import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from admin_xvfb_test import log_on  # noqa: E402
import closed_waits_xvfb_test as closed  # noqa: E402
from closed_waits_xvfb_test import fixture_with_gateway, manage_users_directory  # noqa: E402
from slow_close_xvfb_test import changed  # noqa: E402
from xvfb_program import Failure  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "1810"))
SLOW_MS = int(os.environ.get("OWNED_WAITS_SLOW_MS", "8000"))
# The program's wait time: a false "not responding" for a wait that was
# ended would come within twice this.
TIMEOUT = 15
# After a close: the held replies are in, and no stall question comes.
QUIET = max(2 * SLOW_MS / 1000.0, 2 * TIMEOUT) + 3


class Program(closed.Program):
    settings = "Timeout=%d\n" % TIMEOUT


def hold(p, line, opcode):
    """The replies of opcode held (slow) or at a byte a second (drip)."""
    rule = "slow %d %d" % (opcode, SLOW_MS) if line == "slow" else "drip %d 1000" % opcode
    if p.control("script " + rule) != "OK":
        raise Failure("the double took no rule " + rule)


# How long the last step's reply may take once it was asked for: a slow
# server holds it too; on the dripping line it waits behind the record's
# reply, which trickles.
LAST_REPLY = {"slow": SLOW_MS / 1000.0 + 10, "drip": 60}
# A reply at a byte a second takes longer than the short wait time: the
# saves on that line run with a longer one.
LONG_TIMEOUT = 40


class LongWaitProgram(Program):
    settings = "Timeout=%d\n" % LONG_TIMEOUT


def let_go(p, line, opcode):
    p.control("script %s %d 0" % (line, opcode))


def await_cancel(p, job, what):
    end = time.time() + SLOW_MS / 1000.0 + 20
    while not [e for e in p.recorded("cancel") if e.get("job") == job]:
        if time.time() > end:
            raise Failure("%s left its request (job %d) running" % (what, job))
        time.sleep(0.2)


def mark(p):
    """What the program said so far is not looked at again."""
    p.seen = len(p.lines())


def no_box_after(p, seconds, what):
    line = p.wait_for(r"^BOX |^DIALOG ", seconds)
    if line:
        raise Failure("%s: a box came afterwards: %s" % (what, line))


def press(p, window, key):
    p.xdo("windowfocus", "--sync", window)
    p.xdo("key", "--clearmodifiers", key)


def close_box(p, window):
    x, y, w, _ = p.geometry(window)
    p.xdo("mousemove", "--sync", str(x + w - 13), str(y + 11), "click", "1")


def cancel_button(p, window):
    """Select User's Cancel: the button below OK at the right edge (dialog
    units 279-329 across, 24-38 down, of 336 by 186)."""
    x, y, w, h = p.geometry(window)
    border, caption = 3, 20
    width, height = w - 2 * border, h - 2 * border - caption
    top = y + border + caption
    p.xdo("mousemove", "--sync", str(x + border + width * 304 // 336), str(top + height * 31 // 186), "click", "1")


def give_up(p, names, close):
    """Closes the topmost of the named windows, again while any stays."""
    end = time.time() + 20
    while time.time() < end:
        shown = [(n, p.window_named("^%s$" % n, 0.5)) for n in names]
        shown = [(n, w) for n, w in shown if w]
        if not shown:
            return
        name, window = shown[0]
        close(p, window)
        p.window_gone("^%s$" % name, 3)
    raise Failure("%s stayed on the screen" % ", ".join(names))


def forward_owner(close, line="slow"):
    def steps(p):
        manage_users_directory(p)
        p.xdo("key", "Home")
        p.expect(r"^FORM [^|]+\|.", 15, "picking a row showed no user")
        time.sleep(1.0)
        hold(p, line, 2)
        since = len(p.recorded("request"))
        p.xdo("key", "--clearmodifiers", "alt+e")
        job = p.await_request(2, since, "Email...")
        time.sleep(1.0)
        before = p.shot("waiting")
        rect = p.geometry(p.window("Manage Users"))
        mark(p)
        give_up(p, ["Forward to Email", "Manage Users"], close)
        time.sleep(1.0)
        share = changed(before, p.shot("closed"), rect)
        if share < 0.3:
            raise Failure("Manage Users stayed on the screen (%.2f of its place changed)" % share)
        await_cancel(p, job, "closing Manage Users over Forward to Email")
        let_go(p, line, 2)
        # The held replies are in by now: nothing of the closed dialogs comes.
        no_box_after(p, QUIET, "Manage Users closed over Forward to Email")
        p.menu("alt+f", "i")
        p.expect(r"^ROWS User Directory\|.*;", 20, "the main window took no keys: no User Directory")
        press(p, p.window("User Directory"), "Escape")
        if not p.window_gone("^User Directory$", 10):
            raise Failure("the User Directory stayed")
    return steps


def security_tab(p, sheet):
    """Clicks along the tab row until the Security tab reads the rights."""
    x, y, w, h = p.geometry(sheet)
    before = len(p.recorded("member-list"))
    for ty in range(y + h * 78 // 100, y + h * 90 // 100, 5):
        for tx in range(x + w // 8, x + w * 45 // 100, 12):
            p.xdo("mousemove", "--sync", str(tx), str(ty))
            p.xdo("click", "1")
            time.sleep(0.15)
            if len(p.recorded("member-list")) > before:
                time.sleep(1.0)
                return
    raise Failure("no click on the tab row opened the Security tab (no request 38)")


def section_properties(p):
    log_on(p)
    p.menu("alt+s", "g")
    sheet = p.window("Section Properties")
    time.sleep(0.5)
    security_tab(p, sheet)
    return sheet


def select_user(close, line="slow"):
    def steps(p):
        sheet = section_properties(p)
        press(p, sheet, "alt+a")
        select = p.window("Select User")
        time.sleep(1.0)
        # From the name field to the Group list: a group picked lists its names.
        press(p, select, "Tab")
        time.sleep(0.5)
        hold(p, line, 34)
        since = len(p.recorded("request"))
        p.xdo("key", "Down")
        job = p.await_request(34, since, "picking a group")
        time.sleep(1.0)
        mark(p)
        close(p, select)
        if not p.window_gone("^Select User$", 5):
            raise Failure("Select User stayed on the screen")
        await_cancel(p, job, "closing Select User")
        let_go(p, line, 34)
        press(p, sheet, "Escape")
        if not p.window_gone("^Section Properties$", 5):
            raise Failure("Section Properties took no keys once Select User had gone")
        no_box_after(p, QUIET, "Select User closed")
    return steps


def saves_then_goes(p, name, rect, done, what, gone_within=10):
    """The dialog asked to close stays on the screen while its save runs,
    then goes by itself once done() says the last step is out and its reply
    has come (within gone_within seconds)."""
    time.sleep(1.5)
    if not p.window_named("^%s - Saving" % name, 1):
        shown = [p.xdo("getwindowname", w) for w in p.xdo("search", "--onlyvisible", "--name", ".").split()]
        raise Failure("%s does not say that it saves (the windows shown: %s)" % (name, "; ".join(shown)))
    stayed = p.shot("saving")
    end = time.time() + 3 * SLOW_MS / 1000.0 + 40
    while not done():
        if time.time() > end:
            raise Failure("%s: the save never ended" % what)
        time.sleep(0.2)
    if not p.window_gone("^%s" % name, gone_within):
        raise Failure("%s stayed once its save had ended" % name)
    time.sleep(0.5)
    share = changed(stayed, p.shot("saved"), rect)
    if share < 0.3:
        raise Failure("%s: its place did not change once it went (%.2f)" % (what, share))


def users_update(close, line="slow"):
    return lambda p: update_users(p, close, line)


def update_users(p, close, line):
    users = manage_users_directory(p)
    # Carl Smith, in no group yet, joins Editors and Writers.
    p.xdo("key", "End")
    p.expect(r"^FORM Carl Smith\|.", 15, "picking Carl Smith's row showed no user")
    time.sleep(1.5)
    for key in ("Home", "End"):
        press(p, users, "alt+g")
        p.xdo("key", key)
        time.sleep(0.3)
        press(p, users, "alt+j")
        time.sleep(1.0)
    # A slow server answers the other requests meanwhile: the user record's
    # step is held too, so that the save is still running at the close.
    hold(p, line, 5)
    if line == "slow":
        hold(p, line, 71)
    since = len(p.recorded("request"))
    press(p, users, "alt+u")
    p.await_request(5, since, "Update")
    rect = p.geometry(users)
    close(p, users)
    saves_then_goes(p, "Manage Users", rect, lambda: p.requests(71, since), "Update", LAST_REPLY[line])
    if len(p.requests(5, since)) != 2:
        raise Failure("Update wrote %d group records, not 2" % len(p.requests(5, since)))
    let_go(p, line, 5)
    if line == "slow":
        let_go(p, line, 71)
    p.menu("alt+a", "u")
    p.expect(r"^ROWS Manage Users\|.*;", 20, "Manage Users did not open again")
    press(p, p.window("Manage Users"), "Escape")
    p.window_gone("^Manage Users", 10)


def section_ok(close, line="slow"):
    return lambda p: ok_section(p, close, line)


def ok_section(p, close, line):
    sheet = section_properties(p)
    hold(p, line, 5)
    if line == "slow":
        hold(p, line, 37)  # the rights' step, which a slow server holds too
    since = len(p.recorded("request"))
    rect = p.geometry(sheet)
    press(p, sheet, "Return")
    # Whether everyone is to manage the section is asked first: Yes.
    end = time.time() + 20
    while not p.requests(5, since):
        if time.time() > end:
            raise Failure("OK asked nothing of the server (no request 5)")
        if p.wait_for(r"^BOX Tesmarin\|", 0.5):
            time.sleep(0.3)
            p.xdo("key", "Return")
    time.sleep(0.5)
    close(p, sheet)
    saves_then_goes(p, "Section Properties", rect, lambda: p.requests(37, since), "OK", LAST_REPLY[line])
    let_go(p, line, 5)
    if line == "slow":
        let_go(p, line, 37)
    # The frame takes the keys again: the User Directory opens.
    p.menu("alt+f", "i")
    p.expect(r"^ROWS User Directory\|.*;", 20, "the main window took no keys once the sheet had gone")
    press(p, p.window("User Directory"), "Escape")
    if not p.window_gone("^User Directory$", 10):
        raise Failure("the User Directory stayed")


def servers_update(close):
    def steps(p):
        log_on(p)
        p.menu("alt+a", "s")
        servers = p.window("Manage Servers")
        if not p.wait_event("replication", 20, lambda e: e.get("sub") == 102):
            raise Failure("Manage Servers did not load the first partner")
        time.sleep(1.0)
        # A new passkey: Update asks for a nonce (126), then writes the partner (104).
        press(p, servers, "alt+k")
        p.xdo("type", "--delay", "15", "newkey")
        time.sleep(0.5)
        hold(p, "slow", 54)
        since = len(p.recorded("replication"))
        press(p, servers, "alt+u")
        end = time.time() + 20
        while not any(e.get("sub") == 126 for e in p.recorded("replication")[since:]):
            if time.time() > end:
                raise Failure("Update asked for no nonce")
            time.sleep(0.2)
        rect = p.geometry(servers)
        mark(p)
        close(p, servers)
        saves_then_goes(p, "Manage Servers", rect,
                        lambda: any(e.get("sub") == 104 for e in p.recorded("replication")[since:]), "Update")
        let_go(p, "slow", 54)
        no_box_after(p, 3, "Manage Servers closed during its Update")
    return steps


def logon_escape(p):
    if p.control("script stall 10") != "OK":
        raise Failure("the double took no stall rule")
    if not p.wait_for(r"^DIALOG Open Session", 30):
        raise Failure("no Open Session dialog")
    p.logon()
    end = time.time() + 30
    while not p.requests(10):
        if time.time() > end:
            raise Failure("the logon asked for no section list (request 10)")
        time.sleep(0.2)
    time.sleep(1.0)
    mark(p)
    press(p, p.window("Open Session"), "Escape")
    if not p.window_gone("^Open Session$", 5):
        raise Failure("Open Session stayed")
    if not p.wait_event("disconnected", 10):
        raise Failure("giving the logon up left its line open")
    p.expect(r"^WINDOWS 0", 10, "the Dorvel window of the logon given up stayed")
    no_box_after(p, 5, "the logon given up")


def escape(p, window):
    press(p, window, "Escape")


def alt_f4(p, window):
    press(p, window, "alt+F4")


CASES = [("forward-escape", forward_owner(escape)),
         ("forward-altf4", forward_owner(alt_f4)),
         ("forward-closebox", forward_owner(close_box)),
         ("select-escape", select_user(escape)),
         ("select-altf4", select_user(alt_f4)),
         ("select-closebox", select_user(close_box)),
         ("select-cancel", select_user(cancel_button)),
         ("users-update", users_update(escape)),
         ("users-update-closebox", users_update(close_box)),
         ("users-update-altf4", users_update(alt_f4)),
         ("section-ok", section_ok(escape)),
         ("section-ok-closebox", section_ok(close_box)),
         ("section-ok-altf4", section_ok(alt_f4)),
         ("forward-escape-drip", forward_owner(escape, "drip")),
         ("users-update-drip", users_update(escape, "drip")),
         ("section-ok-drip", section_ok(escape, "drip")),
         ("select-escape-drip", select_user(escape, "drip")),
         ("servers-update", servers_update(escape)),
         ("servers-update-closebox", servers_update(close_box)),
         ("servers-update-altf4", servers_update(alt_f4)),
         ("logon-escape", logon_escape)]


def fixture_with_writers(path):
    """The fixture with a second group of its own, Writers, without members."""
    with open(path) as f:
        data = json.load(f)
    data["groups"].append({"id": 1101, "name": "Writers", "members": [], "description": "Who writes"})
    with open(path, "w") as f:
        json.dump(data, f)
    return path


def main():
    def program(name, demo, server, fixture, display, tmp):
        kind = LongWaitProgram if name in ("users-update-drip", "section-ok-drip") else Program
        return kind(demo, server, fixture_with_writers(fixture_with_gateway(fixture, tmp)), display, tmp)
    return closed.run_cases(__doc__, CASES, FIRST_DISPLAY, "owned-waits", program)


if __name__ == "__main__":
    sys.exit(main())
