#!/usr/bin/env python3
"""Members that change an item and wait for the server's answer, while the
item goes: another client of the server removes it while the answer is
held back (the server tells the session at once, as it does for the
personal area), or a second client of the same session removed it before.
The call then says the item can no longer be found (status 6), writes
nothing to it, and the session goes on serving both clients. Started by
automation_tests (which serves the socket in its own process): this script
starts the double and prints "PORT n" so that side logs on to it."""
import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import autoclient as ac  # noqa: E402
import members_test as mt  # noqa: E402
from members_test import control, events  # noqa: E402

# How late the server answers the awaited request: long enough for the
# removal to reach the program on a loaded machine.
LATE_MS = 6000
# The member, the request whose answer comes late, and the call that puts
# the subject in the state the member needs. (Calls are taken in their
# order: no other call of the session runs inside the member's wait, so
# the subject goes by the server's word, in Ann's personal area.)
CASES = [
    ("MarkSet", 3, None),
    ("MarkClear", 36, "MarkSet"),
    ("AddFYI", 3, None),
]
ANN = ("Ann Smith", "\u00c9clair-7")


class ItemsGone(unittest.TestCase):
    def setUp(self):
        self.a = ac.Client(timeout=90)
        self.b = ac.Client(timeout=90)
        self.folder = tempfile.mkdtemp(prefix="tesmarin-gone")

    def log_on(self, user=("Bob Jones", "secret")):
        app = self.a.create().value
        # The session of a test before has gone: the second client finds
        # this one.
        deadline = time.time() + 30
        while time.time() < deadline and self.call(self.a, app, "Count", "")[0] != 0:
            time.sleep(0.1)
        self.d, status = self.call(self.a, app, "AddDorvel", mt.DEFINITION, *user)
        self.assertEqual(status, 0)
        # The second client works on the same session.
        self.d2, status = self.call(self.b, self.b.create().value, "Find", "Dorvel", None, "", 0)
        self.assertEqual(status, 0)

    def tearDown(self):
        control("script clear")
        self.a.close()
        self.b.close()

    def call(self, client, obj, name, *args):
        r = client.call(obj, name, *args)
        self.assertEqual(r.code, ac.OK, (name, args, r))
        return r.value, r.status

    def make(self, kind, name):
        """A new item of that kind, as each client finds it in the tree."""
        if kind == "Subject":
            news = self.call(self.a, self.d, "Navigate", ":News", 0)[0]
            self.assertEqual(self.call(self.a, news, "Count", "Subject")[1], 0)
            self.assertEqual(self.call(self.a, news, "AddSubject", name, "text", "", 0)[1], 0)
            where = (":News", "Subject")
        else:
            # A document is named after its file.
            path = os.path.join(self.folder, name)
            with open(path, "w") as f:
                f.write("Notes\n")
            plans = self.call(self.a, self.d, "Find", "Folder", None, "Plans", 1)[0]
            self.assertEqual(self.call(self.a, plans, "AddDocument", path, "Notes", 0)[1], 0)
            where = (None, "Document")
        found = []
        for client, d in ((self.a, self.d), (self.b, self.d2)):
            if where[0]:
                holder = self.call(client, d, "Navigate", where[0], 0)[0]
            else:
                holder = self.call(client, d, "Find", "Folder", None, "Plans", 1)[0]
            item, status = self.call(client, holder, "Find", where[1], None, name, 1)
            self.assertEqual(status, 0, (kind, name))
            found.append(item)
        return found

    def test_the_item_goes_during_the_call(self):
        self.log_on(ANN)
        a, b = self.a, self.b
        personal = [self.call(c, dorvel, "Find", "Personal", None, "", 0)[0] for c, dorvel in ((a, self.d), (b, self.d2))]
        # An FYI to the sender alone would be refused: Bob is told.
        bob = self.call(a, self.d, "Find", "User", None, "Jones, Bob", 1)[0]
        told = self.call(a, self.d, "AddList", None)[0]
        self.assertEqual(self.call(a, told, "Grow", bob), (None, 0))
        for n, (member, opcode, before) in enumerate(CASES):
            with self.subTest(member=member):
                name = "going-%d" % n
                mine, status = self.call(a, personal[0], "AddPersonalSubject", name, "text", "", told, 0)
                self.assertEqual(status, 0)
                item_id = self.call(a, mine, "ID")[0]
                self.assertEqual(self.call(b, personal[1], "Find", "Subject", None, name, 1)[1], 0)
                if before:
                    self.assertEqual(self.call(a, mine, before), (None, 0))
                args = ("Look", told) if member == "AddFYI" else ()
                seen = len([e for e in events("request") if e["opcode"] == opcode])
                self.assertEqual(control("script slow %d %d" % (opcode, LATE_MS)), "OK")
                a.start_call(mine, member, *args)
                deadline = time.time() + 20
                while time.time() < deadline and len([e for e in events("request") if e["opcode"] == opcode]) <= seen:
                    time.sleep(0.02)
                # Another client of the server removes it meanwhile.
                self.assertEqual(control("change delete %d" % item_id).split()[0], "OK")
                r = a.read_reply()
                control("script clear")
                self.assertEqual((r.code, r.status), (ac.OK, 6), member)
                if member == "MarkSet":
                    # The item that went was not marked after all.
                    self.assertEqual(self.call(a, mine, "MarkStatus"), (0, 6))
        self.assertEqual(self.call(b, self.d2, "Name"), ("Dorvel", 0))

    def test_members_on_an_item_deleted_before_them(self):
        # A marked subject and a locked document, deleted by the other
        # client: every member about their state on the server, or that
        # would change it, finds nothing.
        self.log_on()
        subject, theirs = self.make("Subject", "gone-marked")
        self.assertEqual(self.call(self.a, subject, "MarkSet"), (None, 0))
        document, their_doc = self.make("Document", "gone-locked.txt")
        self.assertEqual(self.call(self.a, document, "LockSet"), (None, 0))
        self.assertEqual(self.call(self.a, subject, "MarkStatus"), (2, 0))
        self.assertEqual(self.call(self.a, document, "LockStatus")[1], 0)
        self.assertEqual(self.call(self.b, theirs, "Remove"), (None, 0))
        self.assertEqual(self.call(self.b, their_doc, "Remove"), (None, 0))
        for obj, member, args, neutral in (
                (subject, "MarkStatus", (), 0), (document, "LockStatus", (), None),
                (subject, "MarkSet", (), None), (subject, "MarkClear", (), None), (subject, "NewStatus", (), 0),
                (subject, "NewClear", (), None), (document, "LockRelease", (), None),
                (document, "LockSet", (), None), (document, "MarkStatus", (), 0)):
            with self.subTest(member=member):
                self.assertEqual(self.call(self.a, obj, member, *args), (neutral, 6))
                self.assertEqual(self.call(self.a, obj, "ErrorStatus"), (6, 6))
        # What the object read of it stays readable.
        self.assertEqual(self.call(self.a, subject, "Name"), ("gone-marked", 0))


if __name__ == "__main__":
    sys.exit(mt.main())
