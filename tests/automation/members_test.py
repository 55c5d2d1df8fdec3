#!/usr/bin/env python3
"""The automation members against the server double: sessions opened
without a dialog, finding, counting and reading items, navigation, posting,
the closing check, and a client answered while another one waits. Started
by automation_tests (which serves the socket in its own process): this
script starts the double and prints "PORT n" so that side logs on to it."""
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import autoclient as ac  # noqa: E402

SERVER = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "peer", "tesmarin_server.py")
DEFINITION = "tDouble,#127.0.0.1"
PEER = {}


def start_peer():
    folder = tempfile.mkdtemp(prefix="tesmarin-auto-peer")
    events = os.path.join(folder, "events.jsonl")
    proc = subprocess.Popen([sys.executable, SERVER, "--port", "0", "--control-port", "0", "--events", events],
                            stdout=subprocess.PIPE, text=True)
    port = control = None
    while port is None or control is None:
        line = proc.stdout.readline()
        if not line:
            raise RuntimeError("the double did not start")
        if line.startswith("LISTENING"):
            port = int(line.split()[1])
        if line.startswith("CONTROL"):
            control = int(line.split()[1])
    PEER.update(proc=proc, port=port, control=control, events=events)
    print("PORT %d" % port, flush=True)
    time.sleep(0.3)  # the serving side takes the port in


def control(line):
    with socket.create_connection(("127.0.0.1", PEER["control"]), timeout=10) as s:
        s.sendall((line + "\n").encode())
        return s.makefile().readline().strip()


def events(name):
    out = []
    with open(PEER["events"]) as f:
        for line in f:
            e = json.loads(line)
            if e.get("event") == name:
                out.append(e)
    return out


class Members(unittest.TestCase):
    def setUp(self):
        self.c = ac.Client()
        self.app = self.c.create().value

    def tearDown(self):
        self.c.close()

    def call(self, obj, name, *args):
        r = self.c.call(obj, name, *args)
        self.assertEqual(r.code, ac.OK, (name, args, r))
        return r.value, r.status

    def dorvel(self):
        d, status = self.call(self.app, "AddDorvel", DEFINITION, "Bob Jones", "secret")
        self.assertEqual(status, 0)
        self.assertIsNotNone(d)
        return d

    def find(self, obj, kind, text, flags=0, after=None):
        return self.call(obj, "Find", kind, after, text, flags)

    def test_adddorvel(self):
        self.assertEqual(self.call(self.app, "AddDorvel", DEFINITION, "Bob Jones", "wrong"), (None, 3))
        self.assertEqual(self.call(self.app, "AddDorvel", "tNowhere,#127.0.0.2", "Bob Jones", "secret"), (None, 3))
        d = self.dorvel()
        self.assertEqual(self.call(d, "Type"), ("Dorvel", 0))
        self.assertEqual(self.call(d, "Name"), ("Dorvel", 0))
        # Only the application object opens sessions.
        self.assertEqual(self.call(d, "AddDorvel", DEFINITION, "Bob Jones", "secret"), (None, 1))
        self.assertEqual(self.call(self.app, "Count", ""), (1, 0))
        self.assertEqual(self.call(d, "Application")[0] is not None, True)
        # The last object of the session closes it.
        self.c.release(d)
        self.assertEqual(self.call(self.app, "Count", ""), (0, 0))

    def test_counts_and_kind_names(self):
        d = self.dorvel()
        cases = [
            (d, "Section", 2), (d, "section", 2), (d, "SE", 2), (d, "Subject", 6), (d, "Folder", 1),
            (d, "Message", 6),
        ]
        for obj, kind, want in cases:
            self.assertEqual(self.call(obj, "Count", kind), (want, 0), kind)
        plans, status = self.find(d, "Folder", "Plans", 1)
        self.assertEqual(status, 0)
        # "Dorvel" and "Document" are told apart by the whole word.
        for kind, want in (("Document", 1), ("Doc", 1), ("Dorvel", 0), ("Dor", 0)):
            self.assertEqual(self.call(plans, "Count", kind), (want, 0), kind)
        self.assertEqual(self.call(d, "Count", "Docs"), (0, 2))
        self.assertEqual(self.call(d, "Count", "S"), (0, 2))

    def test_find_read_and_relations(self):
        d = self.dorvel()
        lunch, status = self.find(d, "Subject", "Lunch", 1)
        self.assertEqual(status, 0)
        self.assertEqual(self.call(lunch, "Type"), ("Subject", 0))
        self.assertEqual(self.call(lunch, "Name"), ("Lunch", 0))
        self.assertEqual(self.call(lunch, "Text"), ("Who comes?", 0))
        self.assertEqual(self.call(lunch, "ID"), (210, 0))
        self.assertEqual(self.call(lunch, "SectionName"), ("Dorvel", 0))
        self.assertEqual(self.call(lunch, "Bulletin"), (False, 0))
        parent, status = self.call(lunch, "Parent")
        self.assertEqual((self.call(parent, "Type")[0], status), ("Dorvel", 0))

        first, _ = self.find(d, "Subject", "1", 8)
        self.assertEqual(self.call(first, "Name")[0], "Welcome")
        self.assertEqual(self.find(d, "Subject", "0", 8), (None, 6))
        last, _ = self.find(d, "Subject", "", 16)
        self.assertEqual(self.call(last, "Name")[0], "Last")
        self.assertEqual(self.find(d, "Subject", "nothing like it", 0), (None, 6))
        any_first, _ = self.find(d, "Subject", "", 0)
        self.assertEqual(self.call(any_first, "Name")[0], "Welcome")
        lower, _ = self.find(d, "Subject", "LUNCH", 5)
        self.assertEqual(self.call(lower, "ID")[0], 210)
        notice, _ = self.find(d, "Subject", "Notice", 1)
        self.assertEqual(self.call(notice, "Bulletin"), (True, 0))
        after, status = self.find(d, "Subject", "", 0, lunch)
        self.assertEqual((self.call(after, "Name")[0], status), ("Notice", 0))

        # The messages of a subject: itself, then the replies depth first.
        welcome = first
        self.assertEqual(self.call(welcome, "Count", "Message"), (4, 0))
        texts = []
        for n in range(1, 5):
            m, status = self.find(welcome, "Message", str(n), 8)
            self.assertEqual(status, 0)
            texts.append((self.call(m, "Text")[0], self.call(m, "Level")[0]))
        self.assertEqual(texts, [("Welcome to the Dorvel.\r\nSay hello.", 0), ("Hello.", 1), ("Hi Bob.", 2),
                                 ("Hello too.", 1)])

        # Members that do not apply to a kind say so.
        self.assertEqual(self.call(d, "Level"), (0, 1))
        self.assertEqual(self.call(self.app, "ID"), (0, 1))
        self.assertEqual(self.call(self.app, "Find", "Subject", None, "", 0), (None, 1))

    def test_navigate(self):
        d = self.dorvel()
        archive, status = self.call(d, "Navigate", ":Archive", 0)
        self.assertEqual(status, 0)
        self.assertEqual(self.call(archive, "Type"), ("Section", 0))
        self.assertEqual(self.call(archive, "SectionName"), ("Dorvel:Archive", 0))
        root, status = self.call(archive, "Navigate", ":", 0)
        self.assertEqual((self.call(root, "Type")[0], status), ("Dorvel", 0))
        self.assertEqual(self.call(d, "Navigate", "Dorvel:archive", 1), (None, 6))
        found, status = self.call(d, "Navigate", "DORVEL:archive", 5)
        self.assertEqual((self.call(found, "Name")[0], status), ("Archive", 0))
        self.assertEqual(self.call(d, "Navigate", ":Nowhere", 0), (None, 6))
        old, _ = self.find(archive, "Subject", "Old", 1)
        parent, _ = self.call(old, "Parent")
        self.assertEqual(self.call(parent, "Name")[0], "Archive")

    def test_posting(self):
        d = self.dorvel()
        self.assertEqual(self.call(d, "AddSubject", "Automated", "   \r\n ", "", 0), (None, 2))
        self.assertEqual(self.call(d, "AddSubject", "", "text", "", 0), (None, 2))
        self.assertEqual(self.call(self.app, "AddSubject", "A", "text", "", 0), (None, 1))
        subject, status = self.call(d, "AddSubject", "Automated", "Posted by a program\r\n", "", 0)
        self.assertEqual(status, 0)
        self.assertEqual(self.call(subject, "Name"), ("Automated", 0))
        self.assertEqual(self.call(subject, "Text"), ("Posted by a program", 0))
        self.assertTrue(events("posted"))
        again, status = self.find(d, "Subject", "Automated", 1)
        self.assertEqual((self.call(again, "ID")[0], status), (self.call(subject, "ID")[0], 0))
        reply, status = self.call(subject, "AddMessage", "A reply", "", 0)
        self.assertEqual(status, 0)
        self.assertEqual(self.call(reply, "Level"), (1, 0))
        self.assertEqual(self.call(reply, "Name"), ("Automated", 0))
        self.assertEqual(self.call(d, "AddMessage", "x", "", 0), (None, 1))

    def test_documents_folders_and_state(self):
        d = self.dorvel()
        plans, _ = self.find(d, "Folder", "Plans", 1)
        doc, status = self.find(plans, "Document", "", 0)
        self.assertEqual((self.call(doc, "Type")[0], status), ("Document", 0))
        lunch, _ = self.find(d, "Subject", "Lunch", 1)
        self.assertEqual(self.call(lunch, "LockSet"), (None, 1))
        self.assertEqual(self.call(doc, "LockSet"), (None, 0))
        locks = len(events("lock"))
        # Locked already: refused without asking the server.
        self.assertEqual(self.call(doc, "LockSet"), (None, 1))
        self.assertEqual(len(events("lock")), locks)
        self.assertEqual(self.call(doc, "LockRelease"), (None, 0))
        self.assertEqual(self.call(doc, "LockRelease"), (None, 1))

        target = os.path.join(tempfile.mkdtemp(prefix="tesmarin-saveas"), "plan copy.txt")
        self.assertEqual(self.call(doc, "SaveAs", ""), (None, 2))
        self.assertEqual(self.call(lunch, "SaveAs", target), (None, 1))
        self.assertEqual(self.call(doc, "SaveAs", target), (None, 0))
        self.assertEqual(os.path.getsize(target), 120)

        self.assertEqual(self.call(lunch, "NewClear"), (None, 0))
        self.assertEqual(self.call(lunch, "NewStatus"), (0, 0))
        self.assertEqual(self.call(self.app, "NewClear"), (None, 1))
        self.assertEqual(self.call(lunch, "Drop"), (None, 1))

        self.assertEqual(self.call(d, "AddFolder", "Too many flags", "", 256), (None, 2))
        self.assertEqual(self.call(d, "AddFolder", "", "", 0), (None, 2))
        self.assertEqual(self.call(lunch, "AddFolder", "Nope", "", 0), (None, 1))
        folder, status = self.call(d, "AddFolder", "Automated folder", "Remarks\r\n", -1)
        self.assertEqual(status, 0)
        self.assertEqual(self.call(folder, "Type"), ("Folder", 0))
        self.assertEqual(self.call(folder, "Name"), ("Automated folder", 0))
        inner, status = self.call(folder, "AddFolder", "Inner", "", 0)
        self.assertEqual((self.call(inner, "Name")[0], status), ("Inner", 0))

        gone, _ = self.call(d, "AddSubject", "To remove", "text", "", 0)
        self.assertEqual(self.call(gone, "Remove"), (None, 0))
        self.assertEqual(self.find(d, "Subject", "To remove", 1), (None, 6))
        # Members still to come refuse with the neutral result.
        self.assertEqual(self.call(d, "GatewayGetGroup"), (None, 4))

    def test_search(self):
        d = self.dorvel()
        too_broad = [("", "", "", "", 0), ("", "Anytime", "", "", 0), ("", "ANYTIME", "", "", 0)]
        before = len(events("search"))
        for args in too_broad:
            self.assertEqual(self.call(d, "AddSearch", *args), (None, 2), args)
        self.assertEqual(self.call(d, "AddSearch", "x", "not a date at all", "", "", 0), (None, 2))
        self.assertEqual(len(events("search")), before)
        self.assertEqual(self.call(self.app, "AddSearch", "x", "", "", "", 0), (None, 1))

        search, status = self.call(d, "AddSearch", "hello", "", "", "", 0)
        self.assertEqual(status, 0)
        self.assertEqual(self.call(search, "Type"), ("Search", 0))
        self.assertEqual(self.call(search, "Name"), ("Search", 0))
        self.assertEqual(self.call(search, "Count", "Message"), (3, 0))
        self.assertEqual(self.call(search, "Count", "Subject"), (1, 0))
        second, status = self.find(search, "Message", "2", 8)
        self.assertEqual((self.call(second, "Text")[0], status), ("Hello.", 0))
        sent = events("search")[-1]
        self.assertEqual((sent["words"], sent["files"], sent["messages"], sent["bulletins"], sent["most"]),
                         ("hello", 0, 1, 1, 500))
        # The hit objects hold their search: released first, it stays usable through them.
        self.c.release(search)
        self.assertEqual(self.call(second, "Text")[0], "Hello.")

        # No words with flag 1: sent, messages and bulletins left out.
        self.assertEqual(self.call(d, "AddSearch", "", "", "", "plan.txt", 1)[1], 0)
        sent = events("search")[-1]
        self.assertEqual((sent["file_name"], sent["files"], sent["messages"], sent["bulletins"]),
                         ("plan.txt", 1, 0, 0))
        # A to-date without a from-date sends no times.
        self.call(d, "AddSearch", "hello", "", "12/31/1999", "", 0)
        self.assertEqual((events("search")[-1]["time_from"], events("search")[-1]["time_to"]), (0, 0))

        empty, status = self.call(d, "AddSearch", "no such words anywhere", "", "", "", 0)
        self.assertEqual(status, 0)
        self.assertEqual(self.call(empty, "Count", "Message"), (0, 0))
        self.assertEqual(self.find(empty, "Message", "", 0), (None, 6))

        # A reply without a hit that says more follow keeps the search waiting.
        self.assertEqual(control("search split"), "OK")
        try:
            search, status = self.call(d, "AddSearch", "hello", "", "", "", 0)
            self.assertEqual((self.call(search, "Count", "Message"), status), ((3, 0), 0))
            # A first reply without a hit and without more to come ends the search.
            self.assertEqual(control("search hollow"), "OK")
            started = time.time()
            search, status = self.call(d, "AddSearch", "hello", "", "", "", 0)
            self.assertEqual((self.call(search, "Count", "Message"), status), ((0, 0), 0))
            self.assertLess(time.time() - started, 5)
        finally:
            control("search normal")

    def test_authors(self):
        d = self.dorvel()
        me, status = self.call(d, "Author")
        self.assertEqual((self.call(me, "ID")[0], status), (1001, 0))
        books, _ = self.find(d, "Subject", "Books", 1)
        carl, status = self.call(books, "Author")
        self.assertEqual((self.call(carl, "ID")[0], status), (1002, 0))
        self.assertIn("Smith", self.call(carl, "Name")[0])
        self.assertEqual(self.call(self.app, "Author"), (None, 1))

    def test_users_and_gateway_switches(self):
        d = self.dorvel()
        lunch, _ = self.find(d, "Subject", "Lunch", 1)
        self.assertEqual(self.call(d, "GetUserByID", 99999), (None, 6))
        self.assertEqual(self.call(self.app, "GetUserByID", 1000), (None, 1))
        ann, status = self.call(d, "GetUserByID", 1000)
        self.assertEqual(status, 0)
        self.assertEqual(self.call(ann, "Type"), ("User", 0))
        self.assertEqual(self.call(ann, "ID"), (1000, 0))
        self.assertIn("Smith", self.call(ann, "Name")[0])
        # A user found from a Dorvel has that Dorvel as its owner.
        owner, status = self.call(ann, "Parent")
        self.assertEqual((self.call(owner, "Type")[0], status), ("Dorvel", 0))
        bob, _ = self.call(d, "GetUserByID", 1001)

        switches = len(events("switch"))
        # Anything but a User object is a bad argument, and nothing is sent.
        self.assertEqual(self.call(d, "GatewaySwitchToUser", None), (None, 2))
        self.assertEqual(self.call(d, "GatewaySwitchToUser", lunch), (None, 2))
        self.assertEqual(self.call(lunch, "GatewaySwitchToUser", ann), (None, 1))
        # The user already logged on: nothing changes.
        self.assertEqual(self.call(d, "GatewaySwitchToUser", bob), (None, 0))
        self.assertEqual(len(events("switch")), switches)
        # Objects holding items of the tree keep the switch from resetting it.
        self.c.release(lunch)
        self.assertEqual(self.call(d, "GatewaySwitchToUser", ann), (None, 0))
        self.assertEqual(events("switch")[-1]["id"], 1000)
        self.assertEqual(self.call(d, "Name"), ("Dorvel", 0))
        self.assertEqual(self.call(d, "GatewaySwitchToEmail", "nobody@nowhere.example"), (None, 6))
        self.assertEqual(self.call(d, "GatewaySwitchToEmail", "ann@example.org"), (None, 8))

    def test_refused_post(self):
        d = self.dorvel()
        self.assertEqual(control("status 3 1"), "OK")
        try:
            self.assertEqual(self.call(d, "AddSubject", "Refused", "text", "", 0), (None, 4))
        finally:
            control("status 3 clear")

    def test_another_client_is_answered_while_one_waits(self):
        d = self.dorvel()
        archive, _ = self.call(d, "Navigate", ":Archive", 0)
        self.assertEqual(control("script stall 9"), "OK")
        waiting = self.c
        try:
            # The children of Archive's postbox are asked for and never come.
            waiting.serial += 1
            payload = bytes([ac.OP_CALL_NAME]) + waiting.serial.to_bytes(4, "little") + \
                archive.handle.to_bytes(4, "little") + ac.enc_str("Count") + bytes([1]) + ac.enc_value("Subject")
            waiting.send_body(payload)
            time.sleep(0.5)
            other = ac.Client(timeout=5)
            started = time.time()
            app = other.create().value
            self.assertEqual(other.call(app, "Type").value, "Application")
            self.assertLess(time.time() - started, 3)
            other.close()
        finally:
            control("script clear")
        # The waiting call ends (with whatever the wait gave) and the connection goes on.
        waiting.sock.settimeout(60)
        waiting.read_reply()
        self.assertEqual(self.call(self.app, "Type"), ("Application", 0))

    def test_calls_after_the_session_ended(self):
        d = self.dorvel()
        lunch, _ = self.find(d, "Subject", "Lunch", 1)
        self.assertEqual(control("drop"), "OK")
        deadline = time.time() + 20
        while time.time() < deadline and self.call(d, "Name")[1] != 3:
            time.sleep(0.1)
        self.assertEqual(self.call(d, "Name"), (None, 3))
        self.assertEqual(self.call(lunch, "Text"), (None, 3))
        self.assertEqual(self.call(d, "Type"), ("Dorvel", 0))
        self.assertEqual(self.call(d, "AddSubject", "x", "y", "", 0), (None, 3))


if __name__ == "__main__":
    start_peer()
    try:
        result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    finally:
        PEER["proc"].terminate()
        PEER["proc"].wait()
    sys.exit(0 if result.wasSuccessful() else 1)
