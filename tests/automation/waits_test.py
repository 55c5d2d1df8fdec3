#!/usr/bin/env python3
"""Automation calls whose wait for the server ends other than by the reply,
or lets other work run before they use its result: a post over the serial
line (its reply is read inside the call's own wait), a user lookup the
server leaves unanswered (on a session automation opened, and with the
client gone during the wait), and a user switch while objects of the
session are held. Started by automation_tests, which serves the socket in
its own process: this script starts the double and the serial bridge and
prints "PORT n" and "COMPORT path" for that side."""
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import autoclient as ac  # noqa: E402
import members_test as mt  # noqa: E402
from members_test import control, events  # noqa: E402

ANN = ("Ann Smith", "\u00c9clair-7")
# A modem on COM1, which the serving side points at the modem line.
MODEM = "aModem,1,115200,5551234,<Hayes compatible 28800"
LINE = {}


def start_line():
    peer = os.path.dirname(mt.SERVER)

    def start(script, *args):
        proc = subprocess.Popen([sys.executable, os.path.join(peer, script)] + list(args),
                                stdout=subprocess.PIPE, text=True)
        LINE.setdefault("procs", []).append(proc)
        line = proc.stdout.readline()
        if not line.startswith("PTY "):
            raise RuntimeError("%s did not start" % script)
        return line.split()[1], proc
    bridge, _ = start("serial_bridge.py", "--server-port", str(mt.PEER["port"]), "--poll-ms", "500")
    # A fast line under a modem that says 115200, its carrier line in a
    # file the serving side reads as the port's.
    lines = os.path.join(tempfile.mkdtemp(prefix="tesmarin-lines"), "lines")
    port, modem = start("modemline.py", "--line", bridge, "--speed", "2000000", "--answer", "CONNECT 115200",
                        "--lines", lines)
    LINE["control"] = int(modem.stdout.readline().split()[1])
    print("COMLINES %s" % lines, flush=True)
    print("COMPORT %s" % port, flush=True)
    time.sleep(0.3)


def modem(words):
    """One line to the modem line's control port; its answer."""
    with socket.create_connection(("127.0.0.1", LINE["control"]), timeout=10) as s:
        s.sendall((words + "\n").encode())
        return s.makefile().readline().strip()


def bytes_up():
    return int(modem("bytes").split()[1])


class Waits(unittest.TestCase):
    def setUp(self):
        self.c = ac.Client(timeout=90)
        self.app = self.c.create().value

    def tearDown(self):
        control("script clear")
        self.c.close()

    def call(self, obj, name, *args, client=None):
        r = (client or self.c).call(obj, name, *args)
        self.assertEqual(r.code, ac.OK, (name, args, r))
        return r.value, r.status

    def logon(self, definition=mt.DEFINITION, client=None, app=None, user=("Bob Jones", "secret")):
        d, status = self.call(app or self.app, "AddDorvel", definition, *user, client=client)
        self.assertEqual(status, 0)
        return d

    def test_posts_over_the_serial_line(self):
        # Archive gets more subjects than one batch of its list: a post after
        # the first batch is not filed in the tree, and its job lets it go
        # once the reply is read, inside the call's own wait.
        d = self.logon()
        archive, _ = self.call(d, "Navigate", ":Archive", 0)
        for n in range(25):
            self.assertEqual(self.call(archive, "AddSubject", "Filler %d" % n, "x", "", 0)[1], 0)
        self.c.release(archive)
        self.c.release(d)
        d = self.logon(MODEM)
        news, status = self.call(d, "Navigate", ":Archive", 0)
        self.assertEqual(status, 0)
        subject, status = self.call(news, "AddSubject", "Over the line", "Sent by modem", "", 0)
        self.assertEqual(status, 0)
        self.assertEqual(self.call(subject, "Name"), ("Over the line", 0))
        reply, status = self.call(subject, "AddMessage", "And a reply", "", 0)
        self.assertEqual(status, 0)
        self.assertEqual(self.call(reply, "Text"), ("And a reply", 0))
        folder, status = self.call(d, "AddFolder", "Dialled", "", 0)
        self.assertEqual(status, 0)
        self.assertEqual(self.call(folder, "Name"), ("Dialled", 0))
        self.assertGreater(self.call(subject, "ID")[0], 0)
        for obj in (reply, subject, folder, news, d):
            self.c.release(obj)

    def test_an_upload_cut_by_a_carrier_drop(self):
        # A subject with a file of 1 MiB over the dial-up line; the carrier
        # drops a third of the way through the file. The caller gets the
        # subject, which the server has, and the status that its file did
        # not all arrive; the server serves no file it did not get whole.
        path = os.path.join(tempfile.mkdtemp(prefix="tesmarin-cut"), "big.bin")
        with open(path, "wb") as f:
            f.write(os.urandom(1 << 20))
        d = self.logon(MODEM)
        archive, _ = self.call(d, "Navigate", ":Archive", 0)
        def whole():
            return len([e for e in events("upload-end") if e.get("ok", True)])
        posted, uploaded = len(events("posted")), whole()
        start = bytes_up()
        stop = threading.Event()

        def cut():
            while not stop.is_set():
                if bytes_up() - start >= 0.34 * (1 << 20):
                    modem("drop")
                    return
                time.sleep(0.01)
        cutter = threading.Thread(target=cut)
        cutter.start()
        try:
            subject, status = self.call(archive, "AddSubject", "Cut short", "With its file", path, 0)
        finally:
            stop.set()
            cutter.join()
        self.assertEqual(modem("carrier"), "OK 0", "the carrier never dropped")
        self.assertIsNotNone(subject, "the subject is on the server")
        self.assertEqual(status, 5)
        self.assertEqual(len(events("posted")), posted + 1)
        self.assertEqual(whole(), uploaded, "no upload came whole")
        for obj in (subject, archive, d):
            self.c.release(obj)
        self.assertEqual(modem("raise"), "OK")
        # Logged on again: the subject is listed once, and its file, which
        # never came whole, is not served as if it had.
        d = self.logon()
        archive, _ = self.call(d, "Navigate", ":Archive", 0)
        subject, status = self.call(archive, "Find", "Subject", None, "Cut short", 1)
        self.assertEqual(status, 0)
        self.assertEqual(self.call(archive, "Find", "Subject", subject, "Cut short", 1), (None, 6))
        attachment, status = self.call(subject, "Find", "File", None, "", 0)
        self.assertEqual(status, 0)
        target = os.path.join(os.path.dirname(path), "saved.bin")
        self.assertEqual(self.call(attachment, "SaveAs", target), (None, 8))
        self.assertFalse(os.path.exists(target) and os.path.getsize(target) > 0)
        for obj in (attachment, subject, archive, d):
            self.c.release(obj)

    def test_a_logon_after_a_carrier_drop_cut_the_last(self):
        # The double holds one reply of the logon 6 s: the logon's own, or
        # the read list's that comes once the session is made. The carrier
        # drops 1.5 s after the request. That call fails: no session could
        # be opened, and none stays behind. With the line back, the same
        # call a second later logs on, as promptly as a first dial: what the
        # far end still sends of the lost call before the new one is
        # accepted counts for nothing in it.
        for opcode in (67, 62):
            with self.subTest(opcode=opcode):
                self.cut_during_logon(opcode)

    def cut_during_logon(self, opcode):
        control("script slow %d 6000" % opcode)
        asked = len([e for e in events("request") if e.get("opcode") == opcode])

        def drop():
            end = time.time() + 30
            while time.time() < end and len([e for e in events("request") if e.get("opcode") == opcode]) == asked:
                time.sleep(0.05)
            time.sleep(1.5)
            modem("drop")
        dropper = threading.Thread(target=drop)
        dropper.start()
        try:
            r = self.c.call(self.app, "AddDorvel", MODEM, "Bob Jones", "secret")
            carrier = modem("carrier")
        finally:
            dropper.join()
            # The line comes back for what follows, whatever this found.
            modem("raise")
            control("script clear")
        self.assertEqual((r.code, r.status), (ac.OK, 3), r)
        self.assertEqual(carrier, "OK 0", "the carrier never dropped")
        time.sleep(1)
        started = time.time()
        d = self.logon(MODEM)
        self.assertLess(time.time() - started, 20, "the logon after the cut took its time")
        self.c.release(d)

    def test_a_user_lookup_the_server_leaves_unanswered(self):
        d = self.logon()
        self.assertEqual(control("script stall 2"), "OK")
        started = time.time()
        user, status = self.call(d, "GetUserByID", 1000)
        self.assertIsNone(user)
        self.assertIn(status, (3, 6))
        self.assertLess(time.time() - started, 40)
        control("script clear")
        # The session closed on the silence; its last object takes it away
        # with every job it still had.
        self.c.release(d)
        self.assertEqual(self.call(self.app, "Type"), ("Application", 0))

    def test_the_client_goes_while_its_lookup_waits(self):
        other = ac.Client(timeout=30)
        app = other.create().value
        d = self.logon(client=other, app=app)
        self.assertEqual(control("script stall 2"), "OK")
        other.serial += 1
        other.send_body(bytes([ac.OP_CALL_NAME]) + other.serial.to_bytes(4, "little") + d.handle.to_bytes(4, "little")
                        + ac.enc_str("GetUserByID") + bytes([1]) + ac.enc_value((ac.I4, 1000)))
        time.sleep(1)
        other.close()
        time.sleep(1)
        control("script clear")
        # The serving side lives on and answers; the session went with the
        # client's objects.
        self.assertEqual(self.call(self.app, "Type"), ("Application", 0))
        deadline = time.time() + 30
        while time.time() < deadline and self.call(self.app, "Count", "")[0] != 0:
            time.sleep(0.2)
        self.assertEqual(self.call(self.app, "Count", ""), (0, 0))

    def test_the_client_goes_during_a_slow_call(self):
        # The server takes 8 s over the lookup, inside the wait time: the
        # client's leaving, not the reply, ends the call, and its session
        # goes with its objects at once.
        other = ac.Client(timeout=30)
        d = self.logon(client=other, app=other.create().value)
        fetches = len(events("fetch"))
        self.assertEqual(control("script slow 2 8000"), "OK")
        other.serial += 1
        other.send_body(bytes([ac.OP_CALL_NAME]) + other.serial.to_bytes(4, "little") + d.handle.to_bytes(4, "little")
                        + ac.enc_str("GetUserByID") + bytes([1]) + ac.enc_value((ac.I4, 1000)))
        deadline = time.time() + 10
        while time.time() < deadline and len(events("fetch")) == fetches:
            time.sleep(0.05)
        self.assertGreater(len(events("fetch")), fetches, "the call never asked the server")
        other.close()
        gone = time.time()
        self.assertEqual(self.call(self.app, "Type"), ("Application", 0))
        while time.time() < gone + 10 and self.call(self.app, "Count", "")[0] != 0:
            time.sleep(0.05)
        self.assertEqual(self.call(self.app, "Count", ""), (0, 0))
        self.assertLess(time.time() - gone, 3, "the call outlived its client")

    def test_a_refused_switch_changes_nothing(self):
        # Ann is no mail gateway: the server refuses her either switch.
        d = self.logon(user=ANN)
        personal, status = self.call(d, "Find", "Personal", None, "", 0)
        self.assertEqual(status, 0)
        between, status = self.call(personal, "Find", "Subject", None, "Between us", 1)
        self.assertEqual(status, 0)
        bob, _ = self.call(d, "GetUserByID", 1001)
        fetches, lists = len(events("fetch")), len(events("read-list-sent"))
        self.assertEqual(self.call(d, "GatewaySwitchToEmail", "bob@example.org"), (None, 4))
        self.assertEqual(self.call(d, "GatewaySwitchToUser", bob), (None, 4))
        # Nothing was fetched again, and what the client holds still reads.
        self.assertEqual((len(events("fetch")), len(events("read-list-sent"))), (fetches, lists))
        self.assertEqual(self.call(between, "Name"), ("Between us", 0))
        self.assertEqual(self.call(personal, "Count", "Subject"), (1, 0))
        for obj in (between, personal, bob, d):
            self.c.release(obj)

    def test_objects_held_through_a_switch(self):
        self.assertEqual(control("gateway 1000 on"), "OK")
        try:
            d = self.logon(user=ANN)
            personal, _ = self.call(d, "Find", "Personal", None, "", 0)
            between, _ = self.call(personal, "Find", "Subject", None, "Between us", 1)
            news, _ = self.call(d, "Navigate", ":News", 0)
            self.assertEqual(self.call(d, "GatewaySwitchToEmail", "bob@example.org"), (None, 0))
            me, _ = self.call(d, "Author")
            self.assertEqual(self.call(me, "ID")[0], 1001)
            # The personal area is the new user's (Bob has none); what came
            # from Ann's still reads, and everything can be let go.
            self.assertEqual(self.call(personal, "Type"), ("Personal", 0))
            self.assertEqual(self.call(personal, "Count", "Subject")[0], 0)
            self.assertEqual(self.call(between, "Name"), ("Between us", 0))
            self.call(news, "Name")
            for obj in (between, news, personal, me, d):
                self.c.release(obj)
        finally:
            control("gateway 1000 off")


if __name__ == "__main__":
    mt.start_peer()
    try:
        start_line()
        only = os.environ.get("WAITS_ONLY", "").split()
        result = unittest.main(argv=[sys.argv[0], "-v"] + only, exit=False).result
    finally:
        for proc in reversed(LINE.get("procs", [])):
            proc.terminate()
            proc.wait()
        mt.PEER["proc"].terminate()
        mt.PEER["proc"].wait()
    sys.exit(0 if result.wasSuccessful() else 1)
