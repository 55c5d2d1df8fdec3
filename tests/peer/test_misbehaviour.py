"""Tests of the misbehaviour the server double shows on request, of its
control channel, and of both when it runs as a program."""

import json
import os
import socket
import struct
import subprocess
import sys
import tempfile
import unittest

import flats
import framing
import dorvel as dv
import peer_client as pc
from test_server import ANN, HERE, Peer


def fetch_body(item_id):
    return bytes([1, 1]) + struct.pack("<I", item_id)


class MisbehaviourTest(Peer):
    def rule(self, *lines):
        for line in lines:
            self.assertEqual(self.server.control("script " + line), "OK", line)

    def test_stalls(self):
        c = self.logged_on()
        self.rule("stall 9")
        job = c.request(9, struct.pack("<IBB", 101, 5, 1))
        self.assertIsNone(c.recv_packet(timeout=0.3))
        self.assertIsNotNone(self.server.wait_for("stalled", opcode=9))
        job = c.request(2, fetch_body(200))
        self.assertEqual(len(c.item_stream(job)), 1)

        self.rule("clear", "stall logon")
        c = self.client()
        c.expect_version()
        job, status, _ = c.logon(*ANN)                  # the logon and its tree still come
        self.assertEqual(status, 0)
        c.item_stream(job)
        c.request(2, fetch_body(200))
        self.assertIsNone(c.recv_packet(timeout=0.3))
        c.send_packet(framing.ARE_YOU_ALIVE)            # the line itself is alive
        self.assertEqual(c.recv_packet(), framing.KEEP_ALIVE)

    def test_drop_mid_job(self):
        c = self.logged_on()
        self.rule("drop-mid 9")
        job = c.request(9, struct.pack("<IBB", 101, 3, 1))
        got = c.recv_flats()
        self.assertEqual(len(got), 4)                   # of 3 records, pending ids and the end
        self.assertTrue(c.closed_by_server())
        self.assertIsNotNone(self.server.wait_for("dropped-mid-job", opcode=9, job=job - 0x10000))

    def test_spoilt_replies(self):
        c = self.logged_on()
        job = c.request(2, fetch_body(200))
        ((flags, r),) = c.item_stream(job)
        whole = r.data

        def reply_to(opcode, data):
            job = c.request(opcode, data)
            return job, c.recv_flats()

        self.rule("bad-kind 3")
        job, (f,) = reply_to(2, fetch_body(200))
        self.assertEqual(f[3:], whole[3:5] + b"\x03" + whole[6:])

        self.rule("clear", "truncate 2")
        job, (f,) = reply_to(2, fetch_body(200))
        self.assertTrue(whole[3:].startswith(f[3:]) and len(f) < len(whole))
        r = flats.FlatReader(f)
        r.number()
        with self.assertRaises((flats.FlatError, AssertionError)):
            pc.read_record(r, r.short())

        self.rule("clear", "unknown-job 2")
        job, (f,) = reply_to(2, fetch_body(200))
        self.assertEqual(f, b"\xff\x00\x80" + whole[3:])

        self.rule("clear", "job-error 9 5")
        job, got = reply_to(9, struct.pack("<IBB", 101, 3, 1))
        self.assertEqual(got, [flats.FlatWriter().number(18).number(job).number(5).bytes()])

        self.rule("clear", "bad-kind 14 67")        # only the logon's records
        job, (f,) = reply_to(2, fetch_body(200))
        self.assertEqual(f[3:], whole[3:])
        c2 = self.client()
        c2.expect_version()
        job, status, _ = c2.logon(*ANN)
        flags, r = c2.item_stream(job)[0]
        self.assertEqual(r.byte(), 14)

    def test_a_section_without_its_postbox(self):
        self.rule("no-postbox 100")
        c = self.client()
        c.expect_version()
        job, status, r = c.logon(*ANN)
        self.assertEqual(status, 0)
        pc.read_logon_data(r)
        recs = {}
        for flags, rr in c.item_stream(job):
            rec = pc.read_record(rr, flags)
            self.assertEqual(rr.left(), 0)
            recs[rec["id"]] = (flags, rec)
        links = dv.WITH_POSTBOX | dv.HAS_CHILDREN | dv.POSTBOX_HAS_CHILDREN | dv.HAS_SUBSECTIONS
        self.assertEqual(recs[100][0] & links, 0)          # no child at all
        self.assertEqual(recs[500][0] & (dv.WITH_POSTBOX | dv.HAS_CHILDREN), dv.WITH_POSTBOX | dv.HAS_CHILDREN)

    def test_faults_of_whole_replies(self):
        children = struct.pack("<IBB", 101, 3, 1)

        def raw_reply(opcode, body):
            """The next data packet after the request, as it came."""
            job = c.request(opcode, body)
            packet = c.recv_packet()
            while framing.classify(packet) is not None:
                packet = c.recv_packet()
            return job, packet

        c = self.logged_on()
        job = c.request(9, children)
        whole = c.recv_flats()

        self.rule("stray 9 59", "close-after 9")
        job, got = c.request(9, children), c.recv_flats()
        self.assertEqual(got[1], b"\x3b")
        self.assertEqual(len(got), len(whole) + 1)
        self.assertTrue(c.closed_by_server())

        # Ids announced and carried, then the stream ends.
        for rule, announced, carried in (("pending 9 32767", 32767, 0), ("pending 9 300 300", 300, 300)):
            with self.subTest(rule):
                self.rule("clear", rule)
                c = self.logged_on()
                job, got = c.request(9, children), c.recv_flats()
                r = flats.FlatReader(got[-2])
                r.number()
                self.assertEqual(r.short(), 0x8000 | announced)
                self.assertEqual(r.left(), 4 * carried)
                r = flats.FlatReader(got[-1])
                r.number()
                self.assertEqual(r.short(), dv.EARLY_END)

        for form, count, past in (("count", 1, 0), ("length", 0, 40)):
            with self.subTest(form):
                self.rule("clear", "overrun 9 " + form)
                c = self.logged_on()
                job, packet = raw_reply(9, children)
                with self.assertRaises(flats.FlatError):
                    flats.split_packet(packet)
                self.assertEqual(struct.unpack("<H", packet[1:3])[0], len(whole) + count)
                r = flats.FlatReader(packet)
                r.raw(3)
                for f in whole[:-1]:
                    self.assertEqual(r.string(), f)
                self.assertEqual(r.number() - r.left(), past)

        # The logon's rules hit its status reply and its records, not the challenge.
        self.rule("clear", "flood 67 3", "flags 67 0x7fff")
        c = self.client()
        c.expect_version()
        job, status, _ = c.logon(*ANN)
        self.assertEqual(status, 0)
        notices = [c.replies(30, lambda r: True)[0] for _ in range(3)]
        self.assertEqual([(r.number(), r.string()) for r in notices],
                         [(1, b"Server notice %d" % n) for n in (1, 2, 3)])
        (r,) = c.replies(job, lambda r: True)
        self.assertEqual(r.short(), 0x7FFF)

        for bad in ("flood 67", "stray 9", "overrun 9 half", "pending 9", "flags 9 x"):
            with self.subTest(bad):
                self.assertTrue(self.server.control("script " + bad).startswith("ERR"))

    def test_garbled_strays_misrouted_and_early_closes(self):
        children = struct.pack("<IBB", 101, 3, 1)
        c = self.logged_on()
        job = c.request(9, children)
        whole = c.recv_flats()

        self.rule("garble 9 2")
        job, got = c.request(9, children), c.recv_flats()
        self.assertEqual(got[0][3:], whole[0][3:])
        r = flats.FlatReader(got[1])
        self.assertEqual(r.signed_number(), job - 0x10000)
        self.assertEqual(r.rest(), b"\xff" * 32)

        self.rule("clear", "strays 9 5")
        job, got = c.request(9, children), c.recv_flats()
        self.assertEqual(len(got), len(whole) + 5)
        for f in got[1:6]:
            r = flats.FlatReader(f)
            self.assertNotIn(r.number(), (0, 17, 18, 30, 35, 39, 40, 44, 52, 57, 58))
            self.assertEqual(r.left(), 0)

        self.rule("clear", "orphans 9 4")
        job, got = c.request(9, children), c.recv_flats()
        self.assertEqual(len(got), len(whole) + 4)
        for f in got[1:5]:
            r = flats.FlatReader(f)
            self.assertLess(r.signed_number(), -0x7F00)
            self.assertGreater(r.left(), 0)

        # The replies of 2 under the job id of the latest 9.
        self.rule("clear", "misroute 2 9")
        c.request(2, fetch_body(200))
        (f,) = c.recv_flats()
        self.assertEqual(flats.FlatReader(f).signed_number(), job - 0x10000)

        # Several pending-id flats; the Track list's request alone.
        self.rule("clear", "pending 9 2 2 3")
        job, got = c.request(9, children), c.recv_flats()
        self.assertEqual([f[3:5] for f in got[-4:-1]], [struct.pack("<H", 0x8002)] * 3)
        self.rule("clear", "pending track 2 2")
        job, got = c.request(9, children), c.recv_flats()
        self.assertEqual(len(got), len(whole))

        self.rule("clear", "overrun 9 count 0x8000")
        c.request(9, children)
        packet = c.recv_packet()
        while framing.classify(packet) is not None:
            packet = c.recv_packet()
        self.assertEqual(struct.unpack("<H", packet[1:3])[0], 0x8000)

        self.rule("clear", "close-after 9 1")
        c.request(9, children)
        got = c.recv_flats()
        self.assertEqual([f[3:] for f in got], [whole[0][3:]])
        self.assertTrue(c.closed_by_server())

        # The end mark alone; then the server's side ends while it still
        # reads what the client sends: the client's next request goes, and
        # nothing comes back but the end of the line.
        c = self.logged_on()
        self.rule("clear", "empty 9", "half-close-after 9")
        job = c.request(9, children)
        (f,) = c.recv_flats()
        r = flats.FlatReader(f)
        self.assertEqual((r.signed_number(), r.rest()), (job - 0x10000, struct.pack("<H", dv.CHILDREN_COMPLETE)))
        self.assertTrue(c.closed_by_server())
        c.request(2, fetch_body(200))
        self.assertIsNotNone(self.server.wait_for("request", opcode=2, job=c.next_job + 1 - 0x10000))
        self.assertIsNotNone(self.server.wait_for("half-closed", opcode=9, job=job - 0x10000))

        for bad in ("garble 9 0", "garble 9", "strays 9", "misroute 2", "overrun 9 length 3", "close-after",
                    "empty", "half-close-after 9 1"):
            with self.subTest(bad):
                self.assertTrue(self.server.control("script " + bad).startswith("ERR"))

    def test_logon_collations_and_openings(self):
        for rule, check in (("775", lambda t: len(t) == 775 and t[:774] == flats.collation_table(1033)),
                            ("bad-mark", lambda t: t[:2] == b"T\x01" and len(t) == 774)):
            with self.subTest(rule):
                self.rule("clear", "collation " + rule)
                c = self.client()
                c.expect_version()
                _, status, r = c.logon(*ANN)
                self.assertEqual(status, 0)
                self.assertTrue(check(pc.read_logon_data(r)["collation"]))

        self.rule("clear", "full-before-version")
        c = self.client()
        self.assertEqual(c.recv_packet(), framing.SERVER_FULL)
        self.assertTrue(c.closed_by_server())

        self.rule("clear", "version 0100")
        self.assertEqual(self.client().recv_packet(), framing.version_packet(0x0100))
        self.rule("clear", "junk 3")
        c = self.client()
        self.assertEqual(c.recv_packet(), framing.version_packet())
        junk = [c.recv_packet() for _ in range(20)]
        self.assertTrue(all(p and 3 <= len(p) < 40 for p in junk))
        self.rule("clear", "length ffffffff")
        c = self.client()
        self.assertEqual(c.sock.recv(4), b"\xff\xff\xff\xff")
        for bad in ("version", "version zz", "junk a", "text 1"):
            with self.subTest(bad):
                self.assertTrue(self.server.control("script " + bad).startswith("ERR"))

        for bad in ("stall", "stall nine", "bad-kind", "job-error 9", "collation 774",
                    "wrong-version 1", "nonsense"):
            with self.subTest(bad):
                self.assertTrue(self.server.control("script " + bad).startswith("ERR"))


class ControlTest(Peer):
    control = True

    def setUp(self):
        super().setUp()
        self.line = socket.create_connection(("127.0.0.1", self.server.control_port), timeout=5)
        self.lines = self.line.makefile("rwb")

    def tearDown(self):
        self.lines.close()
        self.line.close()
        super().tearDown()

    def say(self, line):
        self.lines.write(line.encode() + b"\n")
        self.lines.flush()
        return self.lines.readline().decode().rstrip("\n")

    def test_commands_over_the_control_port(self):
        self.assertEqual(self.say("send 57 u32:200"), "ERR no open connection")
        c = self.logged_on()
        job = c.request(31, struct.pack("<IB", 900, 0))
        c.replies(job, lambda r: r.byte() == 255)
        cases = [
            ("send 57 u32:200", b"\x39\xc8\x00\x00\x00"),
            ("send 30 0 str:Closing%20at%206", b"\x1e\x00\x0cClosing at 6"),
            ("send 18 job:31 300", b"\x12" + flats.FlatWriter().number(job).number(300).bytes()),
            ("send 52 u8:0 u8:10 u32:910", b"\x34\x00\x0a\x8e\x03\x00\x00"),
            ("send job:31 rec:202:1", None),
        ]
        for line, expected in cases:
            with self.subTest(line):
                self.assertEqual(self.say(line), "OK")
                (got,) = c.recv_flats()
                if expected is not None:
                    self.assertEqual(got, expected)
        r = flats.FlatReader(got)
        self.assertEqual((r.number(), r.short()), (job & 0xFFFF, 1))
        self.assertEqual(pc.read_record(r, 1)["id"], 202)

        self.assertEqual(self.say("connections"), "OK 1:1000")
        for bad in ("send", "send u9:1", "send job:77", "send rec:4242", "send @7 1", "fly", ""):
            with self.subTest(bad):
                self.assertTrue(self.say(bad).startswith("ERR"))
        self.assertEqual(self.say("packet 0003"), "OK")
        self.assertEqual(c.recv_packet(), framing.KEEP_ALIVE)
        self.assertEqual(self.say("hangup @1"), "OK")
        self.assertEqual(c.recv_packet(), framing.HANG_UP)
        self.assertTrue(c.closed_by_server())


class ProgramControlTest(unittest.TestCase):
    def test_scripts_events_and_control_of_the_program(self):
        with tempfile.TemporaryDirectory() as tmp:
            events = os.path.join(tmp, "events.jsonl")
            proc = subprocess.Popen([sys.executable, os.path.join(HERE, "tesmarin_server.py"),
                                     "--script", "stall:9", "--events", events],
                                    stdout=subprocess.PIPE, text=True)
            try:
                port = int(proc.stdout.readline().split()[1])
                control = socket.create_connection(("127.0.0.1",
                                                    int(proc.stdout.readline().split()[1])))
                f = control.makefile("rwb")
                c = pc.PeerClient(port)
                c.expect_version()
                job, status, _ = c.logon(*ANN)
                c.item_stream(job)
                c.request(9, struct.pack("<IBB", 101, 2, 1))
                self.assertIsNone(c.recv_packet(timeout=0.3))
                f.write(b"script clear\nping\n")
                f.flush()
                self.assertEqual([f.readline(), f.readline()], [b"OK\n", b"OK\n"])
                job = c.request(9, struct.pack("<IBB", 101, 2, 1))
                self.assertEqual(len(c.item_stream(job)), 4)
                c.close()
                f.close()
                control.close()
            finally:
                proc.terminate()
                proc.wait(5)
                proc.stdout.close()
            with open(events, encoding="utf-8") as ev:
                seen = [json.loads(line) for line in ev]
            requests = [e["opcode"] for e in seen if e["event"] == "request"]
            self.assertEqual(requests, [67, 9, 9])
            self.assertEqual([e["opcode"] for e in seen if e["event"] == "stalled"], [9])

        r = subprocess.run([sys.executable, os.path.join(HERE, "tesmarin_server.py"),
                            "--script", "stall:x"], capture_output=True, text=True, timeout=10)
        self.assertEqual(r.returncode, 2)
        self.assertIn("bad --script", r.stderr)


if __name__ == "__main__":
    unittest.main()
