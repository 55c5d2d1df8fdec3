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
    # The serving side makes this file once it has taken the port in.
    taken = os.environ.get("AUTOMATION_PORT_TAKEN")
    deadline = time.time() + 60
    while taken and not os.path.exists(taken) and time.time() < deadline:
        time.sleep(0.02)


def main():
    """Runs the script's tests against a double of their own; the exit status."""
    start_peer()
    try:
        result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    finally:
        PEER["proc"].terminate()
        PEER["proc"].wait()
    return 0 if result.wasSuccessful() else 1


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


def new_event(name, seen, timeout=10):
    """The first event of that name after the seen ones, waiting for it: a
    request the program sends without waiting for its answer may reach the
    double after the member has returned."""
    deadline = time.time() + timeout
    while len(events(name)) <= seen and time.time() < deadline:
        time.sleep(0.02)
    found = events(name)
    return found[seen] if len(found) > seen else None


def boxes():
    """The texts of the boxes the program has shown so far, one each."""
    path = os.environ.get("AUTOMATION_BOXES")
    if not path or not os.path.exists(path):
        return []
    with open(path, encoding="latin-1") as f:
        return f.read().splitlines()


class Members(unittest.TestCase):
    def setUp(self):
        self.c = ac.Client()
        self.app = self.c.create().value

    def tearDown(self):
        self.c.close()
        if os.environ.get("MEMBERS_DEBUG"):
            with open(PEER["events"]) as f:
                print("".join(f.readlines()[-60:]))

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

    def test_a_section_longer_than_its_first_reply(self):
        # The first reply carries some records and names the rest by id
        # only: the walks fetch those too, so counting, finding by position
        # and by title see every subject.
        for i in range(70):
            self.assertEqual(control('change insert 120 {"id": %d, "kind": "subject", "owner": 1000, '
                                     '"subject": "Bulk %02d", "text": "Row %d."}' % (7500 + i, i, i)).split()[0], "OK")
        d = self.dorvel()
        archive, _ = self.call(d, "Navigate", ":Archive", 0)
        count, status = self.call(archive, "Count", "Subject")
        self.assertEqual(status, 0)
        names = [self.call(self.find(archive, "Subject", str(n), 8)[0], "Name")[0] for n in range(1, count + 1)]
        self.assertEqual([n for n in names if n.startswith("Bulk")], ["Bulk %02d" % i for i in range(70)])
        last, status = self.find(archive, "Subject", "Bulk 69", 1)
        self.assertEqual((self.call(last, "ID")[0], status), (7569, 0))

    def test_a_session_lost_while_a_walk_waits(self):
        # The reply to the walk's first fetch is broken: the session closes
        # while the member waits, and the member says so rather than that
        # the section holds nothing.
        for member, args, neutral in (("Count", ("Subject",), 0), ("Find", ("Subject", None, "Old", 1), None)):
            d = self.dorvel()
            archive, _ = self.call(d, "Navigate", ":Archive", 0)
            control("script truncate 9")
            try:
                self.assertEqual(self.call(archive, member, *args), (neutral, 3), member)
            finally:
                control("script clear")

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
        # Bob is no mail gateway: his group is the gateways' (23), which this server lacks.
        self.assertEqual(self.call(d, "GatewayGetGroup"), (None, 4))
        self.assertEqual(self.call(lunch, "GatewayGetGroup"), (None, 1))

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
        # A hit names the section it lies in.
        self.assertEqual(self.call(second, "SectionName"), ("Dorvel", 0))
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

        # An empty search is an empty result, and asks nobody: no box holds
        # the call (or any other) for a person.
        seen = len(boxes())
        empty, status = self.call(d, "AddSearch", "no such words anywhere", "", "", "", 0)
        self.assertEqual(status, 0)
        self.assertEqual(boxes()[seen:], [])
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
        # The fixture's users were made by nobody in particular.
        ann, _ = self.find(d, "User", "Smith, Ann", 1)
        maker, status = self.call(ann, "Author")
        self.assertEqual((self.call(maker, "ID")[0], status), (1, 0))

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
        self.c.release(lunch)
        # Bob is no mail gateway: the server refuses him either switch, and
        # he stays himself.
        refusals = len(events("switch-refused"))
        self.assertEqual(self.call(d, "GatewaySwitchToUser", ann), (None, 4))
        self.assertEqual(self.call(d, "GatewaySwitchToEmail", "ann@example.org"), (None, 4))
        self.assertEqual(len(events("switch-refused")), refusals + 2)
        me, _ = self.call(d, "Author")
        self.assertEqual(self.call(me, "ID")[0], 1001)
        self.assertEqual(control("gateway 1001 on"), "OK")
        try:
            d = self.dorvel()
            self.assertEqual(self.call(d, "GatewaySwitchToUser", ann), (None, 0))
            self.assertEqual(events("switch")[-1]["id"], 1000)
            self.assertEqual(self.call(d, "Name"), ("Dorvel", 0))
            me, _ = self.call(d, "Author")
            self.assertEqual(self.call(me, "ID")[0], 1000)
            self.assertEqual(self.call(d, "GatewaySwitchToEmail", "nobody@nowhere.example"), (None, 6))
            self.assertEqual(self.call(d, "GatewaySwitchToEmail", "ann@example.org"), (None, 8))
        finally:
            control("gateway 1001 off")

    def test_gateway_switches_back_to_the_logged_on_user(self):
        self.assertEqual(control("gateway 1001 on"), "OK")
        try:
            d = self.dorvel()
            ann, _ = self.call(d, "GetUserByID", 1000)
            carl, _ = self.call(d, "GetUserByID", 1002)
            # Away to other users and back, by object and by address, in turns.
            steps = [
                ("GatewaySwitchToUser", ann, 1000), ("GatewaySwitchToEmail", "bob@example.org", 1001),
                ("GatewaySwitchToUser", carl, 1002), ("GatewaySwitchToEmail", "BOB@example.org", 1001),
                ("GatewaySwitchToUser", ann, 1000), ("GatewaySwitchToUser", carl, 1002),
                ("GatewaySwitchToEmail", "bob@example.org", 1001),
            ]
            for name, arg, want in steps:
                self.assertEqual(self.call(d, name, arg), (None, 0), (name, want))
                me, _ = self.call(d, "Author")
                self.assertEqual(self.call(me, "ID")[0], want, (name, want))
                # The session reads as that user: its sections are there.
                self.assertGreater(self.call(d, "Count", "Section")[0], 0, (name, want))
        finally:
            control("gateway 1001 off")

    def user_names(self, obj, text="", flags=0):
        """The names Find walks through from the text on, one user after another."""
        names, after = [], None
        while True:
            user, status = self.find(obj, "User", text, flags, after)
            if user is None:
                self.assertEqual(status, 6)
                return names
            names.append(self.call(user, "Name")[0])
            after = user

    def test_directory_of_users_and_groups(self):
        d = self.dorvel()
        everyone = ["Busy, Dana", "Jones, Bob", "Notice, Eve", "Smith, Ann", "Smith, Carl"]
        self.assertEqual(self.user_names(d), everyone)
        # Without flag 1 the first user at or after the name; with it one whose name begins so.
        for text, flags, want in (("Smith", 0, "Smith, Ann"), ("smith, c", 1, "Smith, Carl"),
                                  ("Nx", 0, "Smith, Ann"), ("Jo", 1, "Jones, Bob")):
            user, status = self.find(d, "User", text, flags)
            self.assertEqual((self.call(user, "Name")[0] if user else None, status), (want, 0), text)
        for text, flags in (("Nx", 1), ("Zz", 0)):
            self.assertEqual(self.find(d, "User", text, flags), (None, 6), text)
        ann, _ = self.find(d, "User", "Smith, Ann", 1)
        self.assertEqual(self.find(d, "User", "Jones", 1, ann), (None, 6))
        lunch, _ = self.find(d, "Subject", "Lunch", 1)
        self.assertEqual(self.find(d, "User", "", 0, lunch), (None, 2))
        self.assertEqual(self.find(lunch, "User", "", 0), (None, 2))

        # Groups: "Everyone" is never one of them.
        editors, status = self.find(d, "Group", "Edit", 0)
        self.assertEqual((self.call(editors, "Name"), status), (("Editors", 0), 0))
        self.assertEqual(self.call(editors, "Type"), ("Group", 0))
        self.assertEqual(self.find(d, "Group", "Everyone", 1), (None, 6))
        self.assertEqual(self.find(d, "Group", "EDITORS", 5)[1], 0)
        self.assertEqual(self.find(d, "Group", "", 16)[1], 0)
        self.assertEqual(self.find(d, "Group", "2", 8), (None, 6))
        self.assertEqual(self.find(d, "Group", "", 0, editors), (None, 6))
        self.assertEqual(self.call(d, "Count", "Group"), (1, 0))
        self.assertEqual(self.call(editors, "Count", "User"), (1, 0))
        self.assertEqual(self.user_names(editors), ["Smith, Ann"])

    def test_lists_of_users(self):
        d = self.dorvel()
        self.assertEqual(self.call(self.app, "AddList", None), (None, 1))
        users = {}
        for name in ("Smith, Ann", "Smith, Carl", "Jones, Bob"):
            users[name], _ = self.find(d, "User", name, 1)
        editors, _ = self.find(d, "Group", "Editors", 1)
        lst, status = self.call(d, "AddList", None)
        self.assertEqual((self.call(lst, "Type")[0], self.call(lst, "Name")[0], status), ("List", "List", 0))
        parent, _ = self.call(lst, "Parent")
        self.assertEqual(self.call(parent, "Type")[0], "Dorvel")
        steps = [
            ("Grow", users["Smith, Carl"], 0, ["Smith, Carl"]),
            ("Grow", users["Smith, Carl"], 0, ["Smith, Carl"]),        # no one twice
            ("Grow", editors, 0, ["Smith, Ann", "Smith, Carl"]),
            ("Grow", users["Jones, Bob"], 0, ["Jones, Bob", "Smith, Ann", "Smith, Carl"]),
            ("Shrink", editors, 0, ["Jones, Bob", "Smith, Carl"]),
            ("Shrink", editors, 0, ["Jones, Bob", "Smith, Carl"]),      # not there: nothing changes
            ("Grow", None, 2, ["Jones, Bob", "Smith, Carl"]),
            ("Grow", d, 2, ["Jones, Bob", "Smith, Carl"]),
        ]
        for member, arg, want_status, want in steps:
            self.assertEqual(self.call(lst, member, arg), (None, want_status), (member, arg))
            self.assertEqual(self.user_names(lst), want, (member, arg))
        self.assertEqual(self.call(lst, "Count", "User"), (2, 0))
        self.assertEqual(self.call(d, "Grow", users["Jones, Bob"]), (None, 1))
        other, status = self.call(d, "AddList", lst)
        self.assertEqual((self.user_names(other), status), (["Jones, Bob", "Smith, Carl"], 0))

    def test_personal_subjects_and_participants(self):
        d, status = self.call(self.app, "AddDorvel", DEFINITION, "Ann Smith", "\u00c9clair-7")
        self.assertEqual(status, 0)
        personal, status = self.find(d, "Personal", "", 0)
        self.assertEqual((self.call(personal, "Type")[0], status), ("Personal", 0))
        between, status = self.find(personal, "Subject", "Between us", 1)
        self.assertEqual((self.call(between, "Personal"), status), ((1, 0), 0))
        people, status = self.call(between, "Participants")
        self.assertEqual(status, 0)
        self.assertEqual(self.user_names(people), ["Jones, Bob", "Smith, Ann"])
        lunch, _ = self.find(d, "Subject", "Lunch", 1)
        self.assertEqual(self.call(lunch, "Participants"), (None, 1))

        carl, _ = self.find(d, "User", "Smith, Carl", 1)
        self.assertEqual(self.call(d, "AddPersonalSubject", "x", "y", "", carl, 0), (None, 1))
        self.assertEqual(self.call(personal, "AddPersonalSubject", "", "y", "", carl, 0), (None, 2))
        new, status = self.call(personal, "AddPersonalSubject", "Just us", "A word", "", carl, 0)
        self.assertEqual((self.call(new, "Name")[0], status), ("Just us", 0))
        post = [e for e in events("post") if "fields" in e][-1]
        self.assertEqual(sorted(post["fields"].get("participants", [])), [1000, 1002], post)
        # A subject posted there without participants (AddSubject) is read
        # back as the area's postings are, and the session goes on.
        alone, status = self.call(personal, "AddSubject", "Alone", "To myself", "", 0)
        self.assertEqual((self.call(alone, "Name")[0], status), ("Alone", 0))
        self.assertEqual(self.call(personal, "Count", "Subject"), (3, 0))

    def test_user_properties(self):
        d = self.dorvel()
        ann, _ = self.call(d, "GetUserByID", 1000)
        bob, _ = self.call(d, "GetUserByID", 1001)
        reads = [
            (ann, "Name", "Smith, Ann", 0), (ann, "na", "Smith, Ann", 0), (ann, "N", None, 2),
            (ann, "First Name", "Ann", 0), (ann, "Department", "Editorial", 0),
            (ann, "Email", "ann@example.org", 0), (ann, "To Gateway", "ann@mail.example.org", 0),
            (ann, "At Gateway", "23", 0), (ann, "Administrator", "No", 0), (ann, "Gateway", "No", 0),
            (ann, "Home", "Yes", 0), (bob, "Forwarding", "Yes", 0), (ann, "Blxx", None, 2),
            (ann, "Blob7", None, 4), (ann, "Zebra", None, 2),
        ]
        for obj, key, want, status in reads:
            self.assertEqual(self.call(obj, "Property", key), (want, status), key)
        self.assertEqual(self.call(d, "Property", "Name"), (None, 1))

        # Bob changes what is his to change.
        for key, value in (("Phone", "555 0101"), ("Blob3", "some data"), ("Forwarding", "no")):
            self.assertEqual(self.call(bob, "PropertySet", key, value), (None, 0), key)
        updates = [e for e in events("user-update") if e.get("id") == 1001 and "fields" in e]
        self.assertIn("phone", updates[-1]["fields"])
        again, _ = self.call(d, "GetUserByID", 1001)
        for key, want in (("Phone", "555 0101"), ("Blob3", "some data"), ("Forwarding", "No")):
            self.assertEqual(self.call(again, "Property", key), (want, 0), key)
        # What only an administrator may change the server refuses, and the
        # member says so; the object still reads what the server holds.
        carl, _ = self.call(d, "GetUserByID", 1002)
        refusals = [
            (ann, "Phone", "555"), (ann, "To Gateway", "x@example.org"), (ann, "Blob1", "x"),
            (bob, "Administrator", "yes"), (carl, "Last Name", "Sm\u00f8rbr\u00f8d"),
            (carl, "Name", "Carl Sm\u00f8rbr\u00f8d"), (carl, "Phone", "555"),
        ]
        for obj, key, value in refusals:
            before, name = self.call(obj, "Property", key), self.call(obj, "Name")
            self.assertEqual(self.call(obj, "PropertySet", key, value), (None, 4), key)
            self.assertEqual(self.call(obj, "Property", key), before, key)
            self.assertEqual(self.call(obj, "Name"), name, key)
        self.assertEqual(self.call(carl, "Name"), ("Smith, Carl", 0))
        for key in ("Home", "Gateway", "Q"):
            self.assertEqual(self.call(bob, "PropertySet", key, "Yes"), (None, 2), key)
        self.assertEqual(self.call(d, "PropertySet", "Phone", "1"), (None, 1))

    def test_new_and_removed_users(self):
        d = self.dorvel()
        texts = ["Neil Newman", "Relay", "Example Co", "Mail", "Basement", "555 0199", "neil@example.org",
                 "555 0198", "A gateway", "pass-word"]
        self.assertEqual(self.call(self.app, "AddUser", *texts, 8), (None, 1))
        # Only an administrator makes users.
        neil, status = self.call(d, "AddUser", *texts, 8)
        self.assertEqual(status, 4)
        self.assertEqual(control("admin 1001 on"), "OK")
        try:
            neil, status = self.call(d, "AddUser", *texts, 8)
        finally:
            control("admin 1001 off")
        self.assertEqual(status, 0)
        self.assertEqual(self.call(neil, "Name"), ("Newman, Neil", 0))
        # A user's author is who made the record, read from the server.
        maker, status = self.call(neil, "Author")
        self.assertEqual((self.call(maker, "ID")[0], status), (1001, 0))
        self.assertEqual(self.call(neil, "Property", "Gateway"), ("Yes", 0))
        self.assertEqual(self.call(neil, "Property", "Administrator"), ("No", 0))
        found, status = self.find(d, "User", "Newman", 1)
        self.assertEqual((self.call(found, "ID"), status), (self.call(neil, "ID"), 0))
        self.assertEqual(self.call(d, "FindUserByEmail", "neil@example.org")[1], 0)
        # A new name is where Find looks once it is stored; the old one is gone.
        self.assertEqual(self.user_names(d, "New", 1), ["Newman, Neil"])
        self.assertEqual(control("admin 1001 on"), "OK")
        try:
            self.assertEqual(self.call(neil, "PropertySet", "Name", "Neil Nyberg"), (None, 0))
        finally:
            control("admin 1001 off")
        self.assertEqual(self.user_names(d, "New", 1), [])
        self.assertEqual(self.user_names(d, "Ny", 1), ["Nyberg, Neil"])
        self.assertEqual(self.call(neil, "PropertySet", "Name", "Neil Newman"), (None, 4))
        self.assertEqual(self.user_names(d, "Ny", 1), ["Nyberg, Neil"])
        self.assertEqual(self.call(neil, "Name"), ("Nyberg, Neil", 0))
        control("admin 1001 on")
        try:
            self.assertEqual(self.call(neil, "PropertySet", "Name", "Neil Newman"), (None, 0))
        finally:
            control("admin 1001 off")
        # Only an administrator removes users.
        self.assertEqual(self.call(found, "Remove"), (None, 4))
        self.assertEqual(control("admin 1001 on"), "OK")
        try:
            self.assertEqual(self.call(neil, "Remove"), (None, 0))
        finally:
            control("admin 1001 off")
        self.assertEqual(self.find(d, "User", "Newman", 1), (None, 6))
        # The object stands for nothing any more.
        self.assertEqual(self.call(neil, "Name"), (None, 0))

    def test_lookups_by_id_and_address(self):
        d = self.dorvel()
        for address, want in (("ANN@example.org", (None, 8)), ("nobody@example.org", (None, 6))):
            self.assertEqual(self.call(d, "FindUserByEmail", address), want, address)
        bob, status = self.call(d, "FindUserByEmail", "bob@example.org")
        self.assertEqual((self.call(bob, "ID")[0], status), (1001, 0))
        # A lookup switches nobody.
        me, _ = self.call(d, "Author")
        self.assertEqual(self.call(me, "ID")[0], 1001)
        self.assertEqual(self.call(self.app, "FindUserByEmail", "bob@example.org"), (None, 1))

        lunch, _ = self.find(d, "Subject", "Lunch", 1)
        again, status = self.call(d, "GetByID", 210)
        self.assertEqual((self.call(again, "Name")[0], status), ("Lunch", 0))
        self.assertEqual(self.call(d, "GetByID", 987654), (None, 6))
        self.assertEqual(self.call(lunch, "GetByID", 210), (None, 1))
        # Items no member has loaded yet are found through their path: a
        # subject of another section, a reply two levels down.
        asked = len([e for e in events("request") if e.get("opcode") == 33])
        for item_id, kind, name in ((300, "Subject", "Old"), (202, "Message", "Welcome")):
            found, status = self.call(d, "GetByID", item_id)
            self.assertEqual(status, 0, item_id)
            self.assertEqual((self.call(found, "ID")[0], self.call(found, "Type")[0]), (item_id, kind))
            self.assertEqual(self.call(found, "Name")[0], name)
        self.assertGreater(len([e for e in events("request") if e.get("opcode") == 33]), asked)

    def test_walk_over_open_dorvels(self):
        bob = self.dorvel()
        carl, status = self.call(self.app, "AddDorvel", DEFINITION, "Carl Smith", "carl")
        self.assertEqual(status, 0)

        def user_of(dorvel):
            me, _ = self.call(dorvel, "Author")
            return self.call(me, "ID")[0]

        first, status = self.call(self.app, "Find", "Dorvel", None, "", 0)
        self.assertEqual((user_of(first), status), (1001, 0))
        second, status = self.call(self.app, "Find", "Dorvel", first, "", 0)
        self.assertEqual((user_of(second), status), (1002, 0))
        self.assertEqual(self.call(self.app, "Find", "Dorvel", second, "", 0), (None, 6))
        # Positions count from the start-after Dorvel; 0 and 1 give the first.
        for after, position, user in ((None, "0", 1001), (None, "1", 1001), (None, "2", 1002), (first, "1", 1002)):
            found, status = self.call(self.app, "Find", "Dorvel", after, position, 8)
            self.assertEqual((user_of(found), status), (user, 0), (position, after))
        self.assertEqual(self.call(self.app, "Find", "Dorvel", None, "3", 8), (None, 6))
        # The start must be a Dorvel.
        lunch, _ = self.find(bob, "Subject", "Lunch", 1)
        self.assertEqual(self.call(self.app, "Find", "Dorvel", lunch, "", 0), (None, 2))
        self.c.release(carl)

    def test_files_of_a_message(self):
        d = self.dorvel()
        books, _ = self.find(d, "Subject", "Books", 1)
        lunch, _ = self.find(d, "Subject", "Lunch", 1)
        self.assertEqual(self.call(books, "Count", "File"), (1, 0))
        self.assertEqual(self.call(lunch, "Count", "File"), (0, 0))
        listing, status = self.find(books, "File", "", 0)
        self.assertEqual(status, 0)
        self.assertEqual((self.call(listing, "Type")[0], self.call(listing, "Name")[0]), ("File", "list.txt"))
        self.assertEqual(self.find(books, "File", "", 0, listing), (None, 6))
        self.assertEqual(self.find(lunch, "File", "", 0), (None, 6))
        # The attachment is saved where the program is told.
        folder = tempfile.mkdtemp(prefix="tesmarin-files")
        path = os.path.join(folder, "saved.txt")
        self.assertEqual(self.call(listing, "SaveAs", path), (None, 0))
        self.assertEqual(os.path.getsize(path), 42)

    def test_documents_files_sections_and_moves(self):
        d = self.dorvel()
        plans, _ = self.find(d, "Folder", "Plans", 1)
        doc, _ = self.find(plans, "Document", "", 0)
        self.assertEqual(self.call(doc, "LockStatus"), (None, 1))
        self.assertEqual(self.call(doc, "LockSet"), (None, 0))
        holder, status = self.call(doc, "LockStatus")
        self.assertEqual((self.call(holder, "ID")[0], status), (1001, 0))
        self.assertEqual(self.call(doc, "LockRelease"), (None, 0))
        self.assertEqual(self.call(plans, "LockStatus"), (None, 1))

        folder = tempfile.mkdtemp(prefix="tesmarin-adddoc")
        path = os.path.join(folder, "notes v2.txt")
        with open(path, "wb") as f:
            f.write(b"first words\n")
        self.assertEqual(self.call(d, "AddDocument", path, "Notes", 0), (None, 1))
        self.assertEqual(self.call(plans, "AddDocument", "", "Notes", 0), (None, 2))
        self.assertEqual(self.call(plans, "AddDocument", os.path.join(folder, "missing"), "Notes", 0), (None, 4))
        notes, status = self.call(plans, "AddDocument", path, "Notes", 0)
        self.assertEqual((self.call(notes, "Name")[0], status), ("notes v2.txt", 0))
        with open(path, "ab") as f:
            f.write(b"more words\n")
        revision, status = self.call(notes, "AddFile", path, "Second go")
        self.assertEqual((self.call(revision, "Type")[0], status), ("File", 0))
        self.assertEqual(self.call(plans, "AddFile", path, "x"), (None, 1))

        self.assertEqual(self.call(d, "AddSection", ""), (None, 2))
        self.assertEqual(self.call(plans, "AddSection", "x"), (None, 1))
        archive, _ = self.call(d, "Navigate", ":Archive", 0)
        # Bob may not make sections in Archive: the server refuses, the member says so.
        self.assertEqual(self.call(archive, "AddSection", "Made by a program"), (None, 4))
        rights = len(events("rights"))
        section, status = self.call(d, "AddSection", "Made by a program")
        self.assertEqual((self.call(section, "SectionName")[0], status), ("Dorvel:Made by a program", 0))
        # The creator gets every right on it, the others the default.
        sent = new_event("rights", rights)
        self.assertIsNotNone(sent)
        self.assertEqual(sent["body"][8:], "d6f101000000e9030000d601")
        # Navigate makes the sections missing on the path with flag 2, not without.
        self.assertEqual(self.call(section, "Navigate", ":Made by:Inner:Most", 0), (None, 6))
        most, status = self.call(section, "Navigate", ":Made by:Inner:Most", 2)
        self.assertEqual((self.call(most, "SectionName")[0], status), ("Dorvel:Made by a program:Inner:Most", 0))
        again, status = self.call(d, "Navigate", ":Made by:Inner:Most", 1 | 2)
        self.assertEqual(status, 0)

        subject, _ = self.call(d, "AddSubject", "To move", "text", "", 0)
        self.assertEqual(self.call(subject, "MoveItem", None), (None, 2))
        self.assertEqual(self.call(self.app, "MoveItem", archive), (None, 1))
        # A move the server refuses is status 5, and the subject stays.
        self.assertEqual(control("status 43 99"), "OK")
        try:
            self.assertEqual(self.call(subject, "MoveItem", archive), (None, 5))
        finally:
            control("status 43 clear")
        self.assertEqual(self.call(subject, "SectionName"), ("Dorvel", 0))
        self.assertEqual(self.call(subject, "MoveItem", archive), (None, 0))
        self.assertEqual(events("move")[-1]["id"], self.call(subject, "ID")[0])
        moved, status = self.find(archive, "Subject", "To move", 1)
        self.assertEqual((self.call(moved, "SectionName")[0], status), ("Dorvel:Archive", 0))

    def test_fyis_and_the_track_list(self):
        d = self.dorvel()
        track, status = self.find(d, "Track", "", 0)
        self.assertEqual((self.call(track, "Type")[0], status), ("Track", 0))
        before = self.call(track, "Count", "FYI")[0]
        # Ann tells Bob about Lunch.
        ann_d, status = self.call(self.app, "AddDorvel", DEFINITION, "Ann Smith", "\u00c9clair-7")
        self.assertEqual(status, 0)
        lunch, _ = self.find(ann_d, "Subject", "Lunch", 1)
        bob, _ = self.find(ann_d, "User", "Jones, Bob", 1)
        me, _ = self.call(ann_d, "Author")
        self.assertEqual(self.call(lunch, "AddFYI", "Look at this", None), (None, 2))
        self.assertEqual(self.call(ann_d, "AddFYI", "Look", bob), (None, 1))
        # Only the sender herself: the server files it for nobody.
        self.assertEqual(self.call(lunch, "AddFYI", "Look", me), (None, 4))
        self.assertEqual(self.call(lunch, "AddFYI", "Look at this", bob), (None, 0))

        # The server tells Bob's session of it.
        deadline = time.time() + 10
        while time.time() < deadline and self.call(track, "Count", "FYI")[0] == before:
            time.sleep(0.1)
        self.assertEqual(self.call(track, "Count", "FYI"), (before + 1, 0))
        fyi, status = self.find(track, "FYI", "Look at", 0)
        self.assertEqual(status, 0)
        self.assertEqual((self.call(fyi, "Type")[0], self.call(fyi, "Text")[0]), ("FYI", "Look at this"))
        self.find(d, "Subject", "Lunch", 1)
        about, status = self.call(fyi, "Parent")
        self.assertEqual((self.call(about, "Name")[0], status), ("Lunch", 0))
        self.assertEqual(self.call(fyi, "Drop"), (None, 0))
        self.assertTrue(events("track-drop"))
        track, _ = self.find(d, "Track", "", 0)
        self.assertEqual(self.call(track, "Count", "FYI"), (before, 0))
        self.assertEqual(self.call(fyi, "Drop"), (None, 1))

    def test_the_logon_reads_the_track_list(self):
        # Ann (1000) sent Bob (1001) an FYI about Lunch (210) while he was
        # away; his logon asks for his Track list once, before any call
        # looks at it, and the list holds the FYI.
        self.assertNotEqual(control("track fyi 1000 1001 210 While you were out"), "")

        def asked():
            return len([e for e in events("track-list") if e.get("user") == 1001])
        before = asked()
        d = self.dorvel()
        self.assertEqual(asked(), before + 1)
        track, _ = self.find(d, "Track", "", 0)
        fyi, status = self.find(track, "FYI", "While you were out", 0)
        self.assertEqual(status, 0)
        self.assertEqual(self.call(fyi, "Text")[0], "While you were out")
        self.assertEqual(asked(), before + 1)

    def test_marks_stand_for_the_items_they_mark(self):
        # Bob (1001) marked Lunch (210), then a subject of the Archive that
        # his session has not opened when it walks the Track list.
        self.assertEqual(control(
            'change insert 120 {"id": 7310, "kind": "subject", "owner": 1000, "subject": "Marked far", '
            '"text": "Kept."}').split()[0], "OK")
        for item in (210, 7310):
            self.assertNotEqual(control("track mark 1001 %d" % item), "0")
        d = self.dorvel()
        track, _ = self.find(d, "Track", "", 0)
        far, status = self.find(track, "Subject", "Marked far", 1)
        self.assertEqual((self.call(far, "ID")[0], status), (7310, 0))
        self.assertEqual(self.call(far, "SectionName")[0], "Dorvel:Archive")
        lunch, status = self.find(track, "Subject", "Lunch", 1)
        self.assertEqual((self.call(lunch, "ID")[0], status), (210, 0))
        # Walking on from a mark's item goes through each once; Count sees the same.
        walked = []
        found, status = self.find(track, "Subject", "", 0)
        while found is not None and status == 0 and len(walked) < 50:
            walked.append(self.call(found, "ID")[0])
            found, status = self.find(track, "Subject", "", 0, after=found)
        self.assertEqual(sorted(set(walked)), sorted(walked))
        self.assertTrue({210, 7310} <= set(walked), walked)
        self.assertEqual(self.call(track, "Count", "Subject"), (len(walked), 0))

    def test_parent_of_an_fyi_about_an_item_not_loaded(self):
        d = self.dorvel()
        # A thread no one has opened: a subject of the Archive and its reply.
        self.assertEqual(control(
            'change insert 120 {"id": 7300, "kind": "subject", "owner": 1000, "subject": "Unseen", '
            '"text": "Far away.", "children": [{"id": 7301, "kind": "reply", "owner": 1000, '
            '"subject": "Re: Unseen", "text": "Deep down."}]}').split()[0], "OK")
        track, _ = self.find(d, "Track", "", 0)
        before = self.call(track, "Count", "FYI")[0]
        self.assertEqual(control("track fyi 1000 1001 7301 About the reply").split()[0], "OK")
        deadline = time.time() + 10
        while time.time() < deadline and self.call(track, "Count", "FYI")[0] == before:
            time.sleep(0.1)
        fyi, status = self.find(track, "FYI", "About the reply", 0)
        self.assertEqual(status, 0)
        asked = [e for e in events("reference") if e.get("id") == 7301]
        self.assertEqual(asked, [])
        # The reply is found through its path, in its place in the tree.
        about, status = self.call(fyi, "Parent")
        self.assertEqual(status, 0)
        self.assertEqual((self.call(about, "ID")[0], self.call(about, "Type")[0]), (7301, "Message"))
        self.assertEqual(self.call(about, "Text")[0], "Deep down.")
        self.assertEqual([e["path"] for e in events("reference") if e.get("id") == 7301], [[100, 120, 121, 7300]])
        subject, status = self.call(about, "Parent")
        self.assertEqual((self.call(subject, "ID")[0], status), (7300, 0))
        self.assertEqual(self.call(subject, "Name")[0], "Unseen")
        self.assertEqual(self.call(subject, "SectionName")[0], "Dorvel:Archive")

    def test_files_of_a_document_are_its_revisions(self):
        d = self.dorvel()
        plans, _ = self.find(d, "Folder", "Plans", 1)
        doc, _ = self.find(plans, "Document", "", 0)
        self.assertEqual(self.call(doc, "Count", "File"), (2, 0))
        second, status = self.find(doc, "File", "2", 8)
        self.assertEqual((self.call(second, "Name"), status), (("plan.txt", 0), 0))
        self.assertEqual(self.call(second, "Text"), ("second", 0))
        found, status = self.find(doc, "File", "plan.txt", 1)
        self.assertEqual((self.call(found, "Type")[0], self.call(found, "ID")[0], status), ("File", 232, 0))

    def test_only_the_application_finds_dorvels(self):
        d = self.dorvel()
        archive, _ = self.call(d, "Navigate", ":Archive", 0)
        for obj in (d, archive):
            self.assertEqual(self.find(obj, "Dorvel", "", 0), (None, 2))
        found, status = self.call(self.app, "Find", "Dorvel", None, "", 0)
        self.assertEqual((self.call(found, "Type")[0], status), ("Dorvel", 0))

    def test_flag_4_marks_a_thread_once(self):
        d = self.dorvel()

        def mark_bits_of_last_post():
            posts = [e for e in events("post") if e.get("kind") in (5, 11, 19)]
            return posts[-1]["flags"] & 0xC

        marked, status = self.call(d, "AddSubject", "Marked thread", "Worth following.", "", 4)
        self.assertEqual(status, 0)
        self.assertEqual(mark_bits_of_last_post(), 8)
        self.assertEqual(self.call(marked, "MarkStatus"), (2, 0))
        # The thread is marked already: a reply leaves the mark as it is.
        self.assertEqual(self.call(marked, "AddMessage", "Me too.", "", 4)[1], 0)
        self.assertEqual(mark_bits_of_last_post(), 0)
        plain, _ = self.call(d, "AddSubject", "Plain thread", "Not marked.", "", 0)
        self.assertEqual((mark_bits_of_last_post(), self.call(plain, "MarkStatus")), (0, (0, 0)))
        self.assertEqual(self.call(plain, "AddMessage", "Now it is.", "", 4)[1], 0)
        self.assertEqual(mark_bits_of_last_post(), 8)

    def test_a_document_too_big_for_its_section(self):
        # News takes files up to 1 KB from users who may not pass its
        # policies, as Bob may not.
        self.assertEqual(control('change update 110 {"c": 1}').split()[0], "OK")
        self.assertEqual(control('change insert 111 {"id": 132, "kind": "folder", "owner": 1001, '
                                 '"subject": "Drafts", "text": "Short ones"}').split()[0], "OK")
        try:
            d = self.dorvel()
            news, _ = self.call(d, "Navigate", ":News", 0)
            drafts, status = self.find(news, "Folder", "Drafts", 1)
            self.assertEqual(status, 0)
            folder = tempfile.mkdtemp(prefix="tesmarin-toobig")
            big, fits = os.path.join(folder, "big.txt"), os.path.join(folder, "fits.txt")
            with open(big, "wb") as f:
                f.write(b"x" * 1001)
            with open(fits, "wb") as f:
                f.write(b"x" * 1000)
            seen, posts = len(boxes()), len(events("posted"))
            self.assertEqual(self.call(drafts, "AddDocument", big, "Too long", 0), (None, 4))
            # Refused with its status; a call asks nobody.
            self.assertEqual(boxes()[seen:], [])
            self.assertEqual(len(events("posted")), posts)
            document, status = self.call(drafts, "AddDocument", fits, "Just right", 0)
            self.assertEqual((self.call(document, "Name")[0], status), ("fits.txt", 0))
        finally:
            control("change delete 132")
            control('change update 110 {"c": 65535}')

    def test_remove_while_clients_hold_the_subject_and_its_reply(self):
        d = self.dorvel()
        subject, _ = self.call(d, "AddSubject", "Held on", "The subject.", "", 0)
        reply, status = self.call(subject, "AddMessage", "The held reply.", "", 0)
        self.assertEqual(status, 0)
        subject_id, reply_id = self.call(subject, "ID")[0], self.call(reply, "ID")[0]
        # Another client holds the subject, through the same session.
        other = ac.Client()
        try:
            app = other.create().value
            dorvel = other.call(app, "Find", "Dorvel", None, "", 0).value
            held = other.call(dorvel, "GetByID", subject_id)
            self.assertEqual(held.status, 0)
            seen = len(boxes())
            self.assertEqual(self.call(subject, "Remove"), (None, 0))
            # Nobody was asked anything; the subject is gone from the tree,
            # and so is its reply.
            self.assertEqual(boxes()[seen:], [])
            self.assertEqual(self.find(d, "Subject", "Held on", 1), (None, 6))
            for item_id in (subject_id, reply_id):
                self.assertEqual(self.call(d, "GetByID", item_id), (None, 6), item_id)
            # What the clients hold they can still read.
            self.assertEqual(self.call(reply, "Text"), ("The held reply.", 0))
            self.assertEqual(other.call(held.value, "Name").value, "Held on")
        finally:
            other.close()

    def test_a_moved_subject_leaves_its_section(self):
        # Bob's own subject, older than what Archive holds: the server lists
        # it last there, not in the order of its id.
        self.assertEqual(control('change insert 101 {"id": 205, "kind": "subject", "owner": 1001, '
                                 '"subject": "Moving on", "text": "To the archive."}').split()[0], "OK")
        try:
            d = self.dorvel()
            archive, _ = self.call(d, "Navigate", ":Archive", 0)
            subjects = self.call(d, "Count", "Subject")[0]
            subject, _ = self.find(d, "Subject", "Moving on", 1)
            self.assertEqual(self.call(subject, "MoveItem", archive), (None, 0))
            self.assertEqual(self.find(d, "Subject", "Moving on", 1), (None, 6))
            self.assertEqual(self.call(d, "Count", "Subject"), (subjects - 1, 0))
            self.assertEqual(self.call(subject, "SectionName"), ("Dorvel:Archive", 0))
            # Listed once where it went, as a session of its own reads it there,
            # though the move read that list with the item already in it.
            fresh = self.dorvel()
            there, _ = self.call(fresh, "Navigate", ":Archive", 0)
            self.assertEqual(self.call(archive, "Count", "Subject"), self.call(there, "Count", "Subject"))
            # Still so once the objects that saw it are gone.
            for obj in (subject, archive, fresh, there):
                self.c.release(obj)
            self.assertEqual(self.find(d, "Subject", "Moving on", 1), (None, 6))
            archive, _ = self.call(d, "Navigate", ":Archive", 0)
            moved, status = self.find(archive, "Subject", "Moving on", 1)
            self.assertEqual((self.call(moved, "ID")[0], status), (205, 0))
            self.assertEqual(self.find(archive, "Subject", "Moving on", 1, moved), (None, 6))
        finally:
            control("change delete 205")

    def test_refused_post(self):
        d = self.dorvel()
        self.assertEqual(control("status 3 1"), "OK")
        try:
            self.assertEqual(self.call(d, "AddSubject", "Refused", "text", "", 0), (None, 4))
        finally:
            control("status 3 clear")

    def test_another_client_is_answered_while_one_waits(self):
        # Each call runs on its own: while one waits for a server that never
        # answers, another client's calls answer at once. The waiting client
        # shuts its sending side (it still wants the reply), then goes: its
        # going is seen and its request cancelled at once.
        d = self.dorvel()
        news, _ = self.call(d, "Navigate", ":News", 0)
        waiting = ac.Client(timeout=60)
        other = ac.Client(timeout=5)
        try:
            theirs = waiting.call(waiting.create().value, "Find", "Dorvel", None, "", 0).value
            box = waiting.call(theirs, "Navigate", ":News", 0).value
            self.assertEqual(control("script stall 3"), "OK")
            cancels = len(events("cancel"))
            posts = len(events("stalled"))
            waiting.start_call(box, "AddSubject", "Stalled", "text", "", 0)
            deadline = time.time() + 10
            while time.time() < deadline and len(events("stalled")) == posts:
                time.sleep(0.05)
            self.assertGreater(len(events("stalled")), posts, "the post never reached the server")
            for _ in range(3):
                asked = time.time()
                app = other.create().value
                self.assertEqual(other.call(app, "Type").value, "Application")
                self.assertLess(time.time() - asked, 2, "a call waited for another client's wait")
            waiting.sock.shutdown(socket.SHUT_WR)
            time.sleep(1)
            self.assertEqual(len(events("cancel")), cancels, "a client that still wants its reply lost its call")
            waiting.sock.close()
            gone = time.time()
            while time.time() < gone + 5 and len(events("cancel")) == cancels:
                time.sleep(0.05)
            self.assertGreater(len(events("cancel")), cancels, "the post of a client gone was never cancelled")
            self.assertLess(time.time() - gone, 3)
        finally:
            control("script clear")
            other.close()
            waiting.close()
        self.assertEqual(self.call(self.app, "Type"), ("Application", 0))
        self.assertEqual(self.call(news, "Name")[1], 0)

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
        only = os.environ.get("MEMBERS_ONLY", "").split()
        result = unittest.main(argv=[sys.argv[0], "-v"] + only, exit=False).result
    finally:
        PEER["proc"].terminate()
        PEER["proc"].wait()
    sys.exit(0 if result.wasSuccessful() else 1)
