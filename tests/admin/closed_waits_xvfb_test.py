#!/usr/bin/env python3
"""Dialogs closed while they wait for a slowed server, as a user closes
them: the program (as it starts, on the double's port) on a virtual X
server, driven by xdotool, checked with screenshots and the double's record.
In each case the double holds the replies of one request back for seconds
(script slow); the dialog is closed while it waits for one. It must leave
the screen at once, its request must be cancelled (the double hears
[18, job]) and nothing of its work may go on once the held reply comes.

  users-row     Manage Users: a row picked reads the user's record (2);
                Escape: his groups (47) are not asked for afterwards.
  groups-members  Manage Groups: another group picked reads its record and
                its members (2); Escape: no member is read afterwards.
  forward-ok    Manage Users, a user, Email...: Forward checked, an address,
                OK sends the forwarding (6); Escape: a save of two steps,
                the dialog stays, saying it saves, until the address (15)
                is stored, and then goes by itself.
  directory-info  User Directory, a user, Info... reads his card (2);
                Escape: no card comes up afterwards.

Each case ends the program with Alt+F4 and no sanitizer report.

usage: closed_waits_xvfb_test.py DEMO SERVER FIXTURE [CASE...]"""

import json
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import admin_xvfb_test  # noqa: E402
from admin_xvfb_test import log_on  # noqa: E402
from slow_close_xvfb_test import changed  # noqa: E402
from xvfb_program import CASE_SECONDS, SANITIZER, Failure, keep_or_remove, missing_tools, run_table  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "1780"))
# Long enough that a reply held this long cannot pass for one that came at once.
SLOW_MS = 8000
GATEWAY = 1050


class Program(admin_xvfb_test.Program):
    def requests(self, opcode, since=0):
        return [e for e in self.recorded("request")[since:] if e.get("opcode") == opcode]

    def await_request(self, opcode, since, what):
        end = time.time() + 20
        while time.time() < end:
            got = self.requests(opcode, since)
            if got:
                return got[0]["job"]
            time.sleep(0.1)
        raise Failure("%s asked nothing of the server (no request %d)" % (what, opcode))

    def slow(self, opcode, ms):
        if self.control("script slow %d %d" % (opcode, ms)) != "OK":
            raise Failure("the double took no slow rule")

    def menu(self, alt, key):
        self.xdo("windowfocus", "--sync", self.window("Tesmarin.*"))
        self.xdo("key", "--clearmodifiers", alt)
        time.sleep(0.3)
        self.xdo("key", key)


def close_waiting(p, dialog, opcode, since, close):
    """Closes the dialog (close(dialog)) while its request opcode is held:
    it must leave the screen at once, and the request must be cancelled."""
    job = p.await_request(opcode, since, dialog)
    time.sleep(0.5)
    window = p.window(dialog)
    rect = p.geometry(window)
    waiting = p.shot("waiting")
    close(window)
    time.sleep(1.5)
    share = changed(waiting, p.shot("closed"), rect)
    if share < 0.3:
        raise Failure("%s stayed on the screen while the server was slow (%.2f of its place changed)"
                      % (dialog, share))
    end = time.time() + SLOW_MS / 1000.0 + 20
    while not [e for e in p.recorded("cancel") if e.get("job") == job]:
        if time.time() > end:
            raise Failure("closing %s left its request %d (job %d) running" % (dialog, opcode, job))
        time.sleep(0.2)
    # The held reply has come by now: what followed it was sent already.
    time.sleep(1.0)


def escape(p):
    def close(window):
        p.xdo("windowfocus", "--sync", window)
        p.xdo("key", "--clearmodifiers", "Escape")
    return close


def manage_users_directory(p):
    """Manage Users open, its directory listed and focused."""
    log_on(p)
    p.menu("alt+a", "u")
    p.expect(r"^ROWS Manage Users\|.*;", 15, "Manage Users lists no directory")
    window = p.window("Manage Users")
    p.xdo("windowfocus", "--sync", window)
    p.xdo("key", "--clearmodifiers", "alt+d")
    time.sleep(0.5)
    return window


def users_row(p):
    manage_users_directory(p)
    p.slow(2, SLOW_MS)
    since = len(p.recorded("request"))
    p.xdo("key", "Home")
    close_waiting(p, "Manage Users", 2, since, escape(p))
    if p.requests(47, since):
        raise Failure("the closed Manage Users went on to ask for the user's groups")
    p.slow(2, 0)


def groups_members(p):
    log_on(p)
    p.menu("alt+a", "g")
    p.expect(r"^MEMBERS ", 15, "Manage Groups shows no members")
    window = p.window("Manage Groups")
    p.xdo("windowfocus", "--sync", window)
    p.xdo("key", "--clearmodifiers", "alt+g")
    time.sleep(0.5)
    p.slow(2, SLOW_MS)
    since = len(p.recorded("request"))
    p.xdo("key", "Down")
    close_waiting(p, "Manage Groups", 2, since, escape(p))
    if len(p.requests(2, since)) > 1:
        raise Failure("the closed Manage Groups went on reading members")
    p.slow(2, 0)


def forward_ok(p):
    users = manage_users_directory(p)
    p.xdo("key", "Home")
    p.expect(r"^FORM [^|]+\|.", 15, "picking a row showed no user")
    time.sleep(1.0)
    p.xdo("key", "--clearmodifiers", "alt+e")
    p.expect(r"^BOX Forward to Email\|", 15, "Email... showed no Forward to Email dialog")
    forward = p.window("Forward to Email")
    # No address is stored for him yet: the server says so.
    p.expect(r"^BOX Tesmarin\|", 15, "no word that the user has no address stored")
    time.sleep(0.3)
    p.xdo("key", "Return")
    p.expect(r"^BOXGONE", 10, "the server's word stayed")
    time.sleep(0.5)
    p.xdo("windowfocus", "--sync", forward)
    p.xdo("key", "--clearmodifiers", "alt+f")
    p.xdo("key", "--clearmodifiers", "alt+u")
    p.xdo("type", "--delay", "15", "ann@elsewhere.example")
    p.slow(6, SLOW_MS)
    since = len(p.recorded("request"))
    p.xdo("key", "Return")
    p.await_request(6, since, "OK")
    time.sleep(0.5)
    p.xdo("key", "--clearmodifiers", "Escape")
    time.sleep(1.0)
    if not p.window_named("^Forward to Email - Saving", 2):
        raise Failure("Forward to Email, asked to close during its save, does not say that it saves")
    end = time.time() + SLOW_MS / 1000.0 + 20
    while not p.requests(15, since):
        if time.time() > end:
            raise Failure("the address was never stored")
        time.sleep(0.2)
    if not p.window_gone("^Forward to Email", 10):
        raise Failure("Forward to Email stayed once its save had ended")
    p.slow(6, 0)
    p.xdo("windowfocus", "--sync", users)
    p.xdo("key", "--clearmodifiers", "Escape")


def directory_info(p):
    log_on(p)
    p.menu("alt+f", "i")
    p.expect(r"^ROWS User Directory\|.*;", 15, "the User Directory lists no one")
    window = p.window("User Directory")
    p.xdo("windowfocus", "--sync", window)
    p.xdo("key", "--clearmodifiers", "alt+d")
    time.sleep(0.3)
    p.xdo("key", "Home")
    time.sleep(0.5)
    p.slow(2, SLOW_MS)
    since = len(p.recorded("request"))
    p.xdo("key", "--clearmodifiers", "alt+i")
    close_waiting(p, "User Directory", 2, since, escape(p))
    if p.wait_for(r"^BOX Personal Information", 0.5):
        raise Failure("the card of the closed User Directory's user came up")
    p.slow(2, 0)


CASES = [("users-row", users_row), ("groups-members", groups_members), ("forward-ok", forward_ok),
         ("directory-info", directory_info)]


def fixture_with_gateway(fixture, tmp):
    """The fixture with a mail gateway (location "m") in group 23."""
    with open(fixture) as f:
        data = json.load(f)
    data["users"].append({"id": GATEWAY, "last": "Internet Mail", "password": "gate", "location": "m"})
    data["groups"].append({"id": 23, "name": "Mail Gateways", "members": [GATEWAY]})
    path = os.path.join(tmp, "fixture.json")
    with open(path, "w") as f:
        json.dump(data, f)
    return path


def run_cases(doc, cases, first_display, what, make_program, seconds=CASE_SECONDS):
    """The runner of the wait tests: each case (name, steps) on a display of
    its own with a program make_program(name, demo, server, fixture,
    display, tmp) gives, ending with a clean exit and no sanitizer report,
    each within seconds."""
    if len(sys.argv) < 4:
        print(doc)
        return 2
    skip = missing_tools()
    if skip:
        print(skip)
        return 77
    demo, server, fixture = sys.argv[1:4]

    def run(case, display):
        name, steps = case
        tmp = tempfile.mkdtemp(prefix="tesmarin-%s-" % what)
        p = make_program(name, demo, server, fixture, display, tmp)
        failure = None
        try:
            steps(p)
            p.exit_cleanly()
        except Failure as e:
            failure = "%s: %s; the program said last:\n  %s" % (name, e, "\n  ".join(p.lines()[-30:]))
        finally:
            out = "\n".join(p.lines())
            p.stop()
        if SANITIZER.search(out) and not failure:
            failure = "%s: sanitizer report:\n%s" % (name, out[-6000:])
        keep_or_remove(tmp, "TESMARIN_KEEP_" + what.upper().replace("-", "_"))
        return failure

    return run_table(cases, first_display, sys.argv[4:], run, seconds)


def main():
    return run_cases(__doc__, CASES, FIRST_DISPLAY, "closed-waits",
                     lambda name, demo, server, fixture, display, tmp:
                     Program(demo, server, fixture_with_gateway(fixture, tmp), display, tmp))


if __name__ == "__main__":
    sys.exit(main())
