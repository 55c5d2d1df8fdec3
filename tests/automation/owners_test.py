#!/usr/bin/env python3
"""Every kind of wait an automation call runs, with its owner destroyed
while it waits: the client that called goes (and with it the session it
opened), the client goes while another one holds the session, or the
session ends under the call (the line is dropped). The server is kept
silent on the awaited request. The serving side lives on, with no report
of the sanitizers, answers the next client, and lets every session go.
Started by automation_tests (which serves the socket in its own process):
this script starts the double and prints "PORT n" so that side logs on to
it."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import autoclient as ac  # noqa: E402
import members_test as mt  # noqa: E402
from members_test import control, events  # noqa: E402

# The waits: the request the server leaves unanswered, what the call is
# made on (a path to navigate to, or the Dorvel), the member and its
# arguments.
ATTACHMENT = os.path.abspath(__file__)
WAITS = [
    ("logon", "app", "AddDorvel", (mt.DEFINITION, "Bob Jones", "secret")),  # the logon's read list
    ("13", ":News", "AddSubject", ("Sent", "text", ATTACHMENT, 0)),          # its file's upload
    ("2", None, "GetUserByID", ((ac.I4, 1000),)),                  # an item's fetch
    ("9", ":Archive", "Count", ("Subject",)),                       # a list's fetch
    ("3", ":News", "AddSubject", ("Waiting", "text", "", 0)),       # a post's status
    ("7", None, "AddSearch", ("hello", "", "", "", 0)),             # a job's wait
    ("16", None, "FindUserByEmail", ("bob@example.org",)),          # a lookup job
    ("34", None, "Find", ("User", None, "Smith", 0)),               # the directory's names
]
OWNERS = ("client goes with its session", "client goes, the session stays", "the line is dropped")


class OwnersGone(unittest.TestCase):
    def call(self, client, obj, name, *args):
        r = client.call(obj, name, *args)
        self.assertEqual(r.code, ac.OK, (name, args, r))
        return r.value, r.status

    def open_dorvel(self, client):
        d, status = self.call(client, client.create().value, "AddDorvel", mt.DEFINITION, "Bob Jones", "secret")
        self.assertEqual(status, 0)
        return d

    def wait_stalled(self, seen):
        deadline = time.time() + 20
        while time.time() < deadline and len(events("stalled")) <= seen:
            time.sleep(0.05)
        self.assertGreater(len(events("stalled")), seen, "the call never asked the server")

    def test_each_wait_loses_its_owner(self):
        for opcode, where, member, args in WAITS:
            for owner in OWNERS:
                with self.subTest(member=member, owner=owner):
                    self.one_case(opcode, where, member, args, owner)

    def one_case(self, opcode, where, member, args, owner):
        holder = ac.Client(timeout=60)
        waiter = ac.Client(timeout=60)
        try:
            if owner == "client goes, the session stays":
                self.open_dorvel(holder)
                d = self.call(waiter, waiter.create().value, "Find", "Dorvel", None, "", 0)[0]
            else:
                d = self.open_dorvel(waiter)
            if where == "app":
                target = self.call(waiter, d, "Application")[0]
            else:
                target = self.call(waiter, d, "Navigate", where, 0)[0] if where else d
            seen = len(events("stalled"))
            self.assertEqual(control("script stall " + opcode), "OK")
            waiter.start_call(target, member, *args)
            self.wait_stalled(seen)
            if owner == "the line is dropped":
                self.assertEqual(control("drop"), "OK")
                waiter.sock.settimeout(60)
                waiter.read_reply()
            else:
                waiter.close()
            control("script clear")
        finally:
            control("script clear")
            waiter.close()
            holder.close()
        # The serving side answers, and every session goes with its objects.
        check = ac.Client(timeout=30)
        try:
            app = check.create().value
            self.assertEqual(self.call(check, app, "Type"), ("Application", 0))
            deadline = time.time() + 30
            while time.time() < deadline and self.call(check, app, "Count", "")[0] != 0:
                time.sleep(0.1)
            self.assertEqual(self.call(check, app, "Count", ""), (0, 0))
        finally:
            check.close()


if __name__ == "__main__":
    sys.exit(mt.main())
