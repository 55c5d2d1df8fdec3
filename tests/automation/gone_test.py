#!/usr/bin/env python3
"""Members that change an item and wait for the server's answer, while a
second client of the same session removes that item: the server answers
the first call late, and the removal runs inside its wait. The call then
says the item can no longer be found (status 6), writes nothing to it, and
the session goes on serving both clients. Started by automation_tests
(which serves the socket in its own process): this script starts the
double and prints "PORT n" so that side logs on to it."""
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
# other client's removal to reach the program on a loaded machine.
LATE_MS = 6000
# The member, the request whose answer comes late, the kind of item it is
# called on, and the call that puts the item in the state the member needs.
CASES = [
    ("MarkSet", 3, "Subject", None),
    ("MarkClear", 36, "Subject", "MarkSet"),
    ("AddFYI", 3, "Subject", None),
    ("LockSet", 45, "Document", None),
    ("LockRelease", 46, "Document", "LockSet"),
]


class ItemsGone(unittest.TestCase):
    def setUp(self):
        self.a = ac.Client(timeout=90)
        self.b = ac.Client(timeout=90)
        self.d, status = self.call(self.a, self.a.create().value, "AddDorvel", mt.DEFINITION, "Bob Jones", "secret")
        self.assertEqual(status, 0)
        # The second client works on the same session.
        self.d2, status = self.call(self.b, self.b.create().value, "Find", "Dorvel", None, "", 0)
        self.assertEqual(status, 0)
        self.folder = tempfile.mkdtemp(prefix="tesmarin-gone")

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
        # An FYI to the sender alone would be refused: Ann is told.
        ann = self.call(self.a, self.d, "Find", "User", None, "Smith, Ann", 1)[0]
        told = self.call(self.a, self.d, "AddList", None)[0]
        self.assertEqual(self.call(self.a, told, "Grow", ann), (None, 0))
        for n, (member, opcode, kind, before) in enumerate(CASES):
            with self.subTest(member=member):
                mine, theirs = self.make(kind, "going-%d.txt" % n)
                if before:
                    self.assertEqual(self.call(self.a, mine, before), (None, 0))
                args = ("Look", told) if member == "AddFYI" else ()
                seen = len([e for e in events("request") if e["opcode"] == opcode])
                self.assertEqual(control("script slow %d %d" % (opcode, LATE_MS)), "OK")
                self.a.serial += 1
                body = bytes([ac.OP_CALL_NAME]) + self.a.serial.to_bytes(4, "little") + mine.handle.to_bytes(4, "little")
                body += ac.enc_str(member) + bytes([len(args)]) + b"".join(ac.enc_value(x) for x in args)
                self.a.send_body(body)
                deadline = time.time() + 20
                while time.time() < deadline and len([e for e in events("request") if e["opcode"] == opcode]) <= seen:
                    time.sleep(0.02)
                # The removal runs inside the first call's wait.
                self.assertEqual(self.call(self.b, theirs, "Remove"), (None, 0))
                r = self.a.read_reply()
                control("script clear")
                self.assertEqual((r.code, r.status), (ac.OK, 6), member)
                if member == "MarkSet":
                    # The item that went was not marked after all.
                    self.assertEqual(self.call(self.a, mine, "MarkStatus"), (0, 6))
        self.assertEqual(self.call(self.b, self.d2, "Name"), ("Dorvel", 0))

    def test_members_on_an_item_deleted_before_them(self):
        # A marked subject and a locked document, deleted by the other
        # client: every member about their state on the server, or that
        # would change it, finds nothing.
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
