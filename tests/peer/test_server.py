"""Tests of the discussion server double: its decoders, session layer,
misbehaviour scripts, logon and item replies."""

import os
import random
import struct
import subprocess
import sys
import unittest

import dorvel as dv
import flats
import framing
import peer_client as pc
import tesmarin_server as ts

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "fixtures", "small_dorvel.json")
ANN = ("Smith", "Ann", "\u00c9clair-7")


def peek_id(r, flags):
    """Id of the record at the reader: after the kind byte, and after a child
    count and state byte for the kinds that lead with them."""
    leads = r.data[r.pos] in (dv.SUBJECT, dv.FOLDER, dv.DOCUMENT) or (
        r.data[r.pos] == dv.SECTION and flags & dv.WITH_POSTBOX)
    return struct.unpack_from("<I", r.data, r.pos + (4 if leads else 1))[0]


def frame(payload, trailer=0xEA):
    return struct.pack("<I", len(payload) + 4) + payload + bytes([trailer])


class DecoderTest(unittest.TestCase):
    def test_frames_arrive_whole_however_they_are_cut(self):
        data = frame(b"abc") + frame(b"") + frame(b"\x7f\x00\x00\x0b\x01")
        for pieces in ([data], [data[:2], data[2:]], [bytes([b]) for b in data]):
            r = framing.FrameReader()
            got = []
            for p in pieces:
                got += r.feed(p)
            self.assertEqual(got, [b"abc", b"", b"\x7f\x00\x00\x0b\x01"])
            self.assertEqual(r.pending, 0)

    def test_frame_limits(self):
        biggest = b"x" * framing.MAX_PAYLOAD
        self.assertEqual(len(framing.encode_frame(biggest)), 0x7FFF)
        self.assertEqual(framing.FrameReader().feed(framing.encode_frame(biggest)), [biggest])
        with self.assertRaises(ValueError):
            framing.encode_frame(biggest + b"x")
        bad = {
            "prefix 0": b"\x00\x00\x00\x00",
            "prefix 3": b"\x03\x00\x00\x00\xea",
            "prefix 0x7FFF": b"\xff\x7f\x00\x00",
            "trailer": frame(b"abc", trailer=0x00),
        }
        for name, data in bad.items():
            with self.subTest(name), self.assertRaises(framing.FrameError):
                framing.FrameReader().feed(data)

    def test_only_exact_control_words_are_control_words(self):
        cases = {
            b"\x00\x01": "hang-up", b"\x00\x02": "server-full", b"\x00\x03": "keep-alive",
            b"\x00\x04": "are-you-alive", b"\x00\x05": "what-version",
            b"\x00\x03\x00": None,                      # longer than a word
            b"\x7f\x01\x00\x01\x00": None,              # batch of one flat: reads as 0x017F
            b"\x7f\x04\x00" + b"\x01\x00" * 4: None,    # batch of four: 0x047F
            b"\x7f\x00\x00\x0b\x01": None,
            b"\x00\x06": None,
        }
        for packet, name in cases.items():
            with self.subTest(packet=packet.hex()):
                self.assertEqual(framing.classify(packet), name)

    def test_compact_numbers_strings_and_times(self):
        cases = [(0, "00"), (254, "fe"), (255, "ffff00"), (-1, "ffffff"), (0xFFFF, "ffffff"),
                 (0x10005, "05"), (0x8000, "ff0080")]
        for value, wire in cases:
            with self.subTest(value=value):
                self.assertEqual(flats.FlatWriter().number(value).bytes().hex(), wire)
                self.assertEqual(flats.FlatReader(bytes.fromhex(wire)).number(), value & 0xFFFF)
        self.assertEqual(flats.FlatWriter().time(0).bytes(), b"\x00\x00\x00\x02")
        self.assertEqual(flats.FlatWriter().string("\u00e9t\u00e9").bytes(), b"\x03\xe9t\xe9")
        with self.assertRaises(flats.FlatError):
            flats.FlatReader(b"\x0aabcd").string()

    def test_batches(self):
        self.assertEqual(flats.split_packet(bytes.fromhex("7f0200034142430144")), [b"ABC", b"D"])
        self.assertEqual(flats.split_packet(b"\x05\x01"), [b"\x05\x01"])
        self.assertEqual(flats.make_batch([b"ABC", b"D"]), bytes.fromhex("7f0200034142430144"))
        for bad in ("7f0300034142430144", "7f01000341", "7f0100014141", "7f01"):
            with self.subTest(bad), self.assertRaises(flats.FlatError):
                flats.split_packet(bytes.fromhex(bad))

    def test_decoders_survive_any_bytes(self):
        rnd = random.Random(7)
        session = ts.Session(dv.Dorvel.load(FIXTURE), lambda *a, **k: None)
        # Random tails behind real openings reach the deeper readers too.
        heads = [b"", b"\x7f", b"\xff\xff\xff", b"\x02\xff\xfe\xff", b"\x09\xff\xfd\xff",
                 b"\x29\xff\xfc\xff", b"\x3c", b"\x43\xff\xfb\xff"]
        heads += [flats.FlatWriter().number(op).number(-10 - op).bytes()
                  for op in (4, 5, 6, 8, 14, 15, 16, 24, 25, 31, 32, 36, 37, 38, 45, 46, 51, 59, 65)]
        for n in range(8000):
            if n % 50 == 0:
                session.challenges[-1] = b"\0" * 8
                session.user = session.dorvel.users[0] if n % 100 else None
                heads[0] = b"\xff\xff\xff\x017\x01\x00\x00\x00\x00\x0c\x00"
            data = rnd.choice(heads) + bytes(rnd.randrange(256) for _ in range(rnd.randrange(40)))
            try:
                framing.FrameReader().feed(data)
            except framing.FrameError:
                pass
            try:
                for f in flats.split_packet(data):
                    session.handle(f)
            except (flats.FlatError, ts.ProtocolError):
                pass

    def test_password_digest_lowers_with_the_1252_table(self):
        same = ["\u00c9CLAIR-7", "\u00e9clair-7", "\u00c9clair-7"]
        self.assertEqual(len({flats.password_digest(p) for p in same}), 1)
        self.assertEqual(flats.password_digest("ABC"), flats.password_digest(b"abc"))
        self.assertEqual(flats.lower_1252(bytes([0x8A, 0x8C, 0x8E, 0x9F, 0xC0, 0xD7, 0xDE, 0xDF])),
                         bytes([0x9A, 0x9C, 0x9E, 0xFF, 0xE0, 0xD7, 0xFE, 0xDF]))

    def test_collation_table(self):
        t = flats.collation_table(0x0409)
        self.assertEqual((len(t), t[:2], struct.unpack_from("<I", t, 2)[0]), (774, b"S\x01", 0x0409))
        cls, case, order = t[6:262], t[262:518], t[518:774]
        self.assertEqual(sorted(order), list(range(256)))
        self.assertEqual((cls[ord("A")], case[ord("A")], cls[ord("a")], case[ord("a")]),
                         (1, ord("a"), 2, ord("A")))
        self.assertEqual((cls[ord("5")], cls[ord(" ")]), (4, 0))
        self.assertLess(order[ord("a")], order[ord("b")])
        self.assertLess(order[ord("9")], order[ord("A")])


class Peer(unittest.TestCase):
    """Starts a server on a free port for each test."""
    script = None
    batch = None
    control = False

    def setUp(self):
        self.server = ts.PeerServer(dv.Dorvel.load(FIXTURE), script=self.script,
                                    batch=self.batch,
                                    control_port=0 if self.control else None).start()
        self.clients = []

    def tearDown(self):
        for c in self.clients:
            c.close()
        self.server.stop()
        self.assertEqual([e for e in self.server.events if e["event"] == "internal-error"], [])

    def client(self, timeout=5.0):
        c = pc.PeerClient(self.server.port, timeout)
        self.clients.append(c)
        return c

    def logged_on(self):
        c = self.client()
        c.expect_version()
        job, status, _ = c.logon(*ANN)
        self.assertEqual(status, 0)
        c.item_stream(job)
        return c


class SessionLayerTest(Peer):
    def test_version_keep_alive_and_hang_up(self):
        c = self.client()
        self.assertEqual(c.expect_version(), 0x010B)
        c.send_packet(framing.WHAT_VERSION)
        self.assertEqual(c.expect_version(), 0x010B)
        c.send_packet(framing.ARE_YOU_ALIVE)
        self.assertEqual(c.recv_packet(), framing.KEEP_ALIVE)
        c.send_packet(framing.KEEP_ALIVE)           # taken, not answered
        self.assertIsNotNone(self.server.wait_for("keep-alive"))
        self.assertIsNone(c.recv_packet(timeout=0.2))
        c.send_packet(framing.HANG_UP)
        self.assertTrue(c.closed_by_server())

    def test_packets_in_the_control_range_are_data(self):
        c = self.client()
        c.expect_version()
        # A batch of one flat starts 7F 01 00: it must reach the protocol, which
        # refuses the request for lack of a logon.
        job = c.request(9, struct.pack("<IBB", 100, 5, 1))
        flat = c.recv_flats()
        self.assertEqual(flat, [flats.FlatWriter().number(18).number(job).number(99).bytes()])

    def test_bad_client_frames_close_the_line(self):
        for name, data in {"trailer": frame(b"\x00\x03", 0x00),
                           "short prefix": b"\x02\x00\x00\x00\x00\x00",
                           "huge prefix": b"\x00\x80\x00\x00"}.items():
            with self.subTest(name):
                c = self.client()
                c.expect_version()
                c.send_raw(data)
                self.assertTrue(c.closed_by_server())
        self.assertEqual(len([e for e in self.server.events if e["event"] == "frame-error"]), 3)

    def test_truncated_request_closes_the_line(self):
        c = self.client()
        c.expect_version()
        c.send_flats([flats.FlatWriter().number(60).short(3).long(7).bytes()])
        self.assertTrue(c.closed_by_server())
        self.assertIsNotNone(self.server.wait_for("protocol-error"))


class SingleFlatTest(Peer):
    batch = 0

    def test_replies_come_as_single_flats(self):
        c = self.client()
        c.expect_version()
        c.request(67)
        packet = c.recv_packet()
        self.assertNotEqual(packet[0], 0x7F)
        self.assertEqual(len(packet), 3 + 8)        # job id + nonce


class SmallBatchTest(Peer):
    batch = 2

    def test_batches_hold_at_most_two_flats(self):
        c = self.logged_on()
        c.request(2, bytes([1, 5]) + struct.pack("<5I", 200, 210, 220, 230, 240))
        self.assertEqual([len(c.recv_flats()) for _ in range(3)], [2, 2, 1])


class ScriptTest(unittest.TestCase):
    def run_script(self, script, check):
        server = ts.PeerServer(dv.Dorvel.load(FIXTURE), script=script).start()
        c = pc.PeerClient(server.port, timeout=3)
        try:
            check(c, server)
        finally:
            c.close()
            server.stop()

    def test_openings(self):
        def version(expected):
            return lambda c, s: self.assertEqual(c.recv_packet(), expected)

        def bad_frame(c, s):
            with self.assertRaises(framing.FrameError):
                c.recv_packet()

        def nothing(c, s):
            self.assertIsNone(c.recv_packet(timeout=0.3))
            c.send_packet(framing.ARE_YOU_ALIVE)
            self.assertIsNone(c.recv_packet(timeout=0.3))

        cases = {
            "wrong-version": version(b"\x7f\x00\x00\x0a\x01"),
            "short-version": version(b"\x7f\x00\x00\x0b"),
            "bad-trailer": bad_frame,
            "short-length": bad_frame,
            "silence": nothing,
        }
        for script, check in cases.items():
            with self.subTest(script):
                self.run_script(script, check)

    def test_ends_on_first_data(self):
        def ends_with(word):
            def check(c, s):
                c.expect_version()
                c.send_packet(framing.KEEP_ALIVE)    # control words do not trigger it
                c.request(67)
                if word is not None:
                    self.assertEqual(c.recv_packet(), word)
                self.assertTrue(c.closed_by_server())
            return check
        for script, word in {"hangup": framing.HANG_UP, "server-full": framing.SERVER_FULL,
                             "drop": None}.items():
            with self.subTest(script):
                self.run_script(script, ends_with(word))

    def test_split_frames_arrive_byte_by_byte(self):
        def check(c, s):
            self.assertEqual(c.expect_version(), 0x010B)
            # The version goes out as the line opens, before this side reads:
            # a client scheduled late finds it whole. The logon's replies are
            # written while the client waits for them.
            before = c.reads
            job, status, _ = c.logon(*ANN)
            self.assertEqual(status, 0)
            self.assertGreaterEqual(c.reads - before, 5)
        self.run_script("split", check)


class LogonTest(Peer):
    def test_success_reply_then_user_then_tree(self):
        c = self.client()
        c.expect_version()
        job, status, r = c.logon(*ANN)
        self.assertEqual(status, 0)
        data = pc.read_logon_data(r)
        self.assertEqual((data["word"], data["server_id"], data["read_list_version"],
                          data["user_id"], data["anonymous"]), (1, 24301, 3, 1000, 1))
        # The server's clock: the fixture's time when the double started.
        self.assertTrue(973000000 <= data["time"] < 973000000 + 600, data["time"])
        self.assertEqual(data["collation"], flats.collation_table(1033))
        self.assertEqual(r.left(), 0)
        stream = c.item_stream(job)
        recs = [(f, pc.read_record(rr, f)) for f, rr in stream]
        user_flags, user = recs[0]
        self.assertEqual((user["kind"], user["id"], user["last"], user["email"]),
                         (12, 1000, b"Smith", b"ann@example.org"))
        self.assertFalse(user_flags & dv.REFRESH_USER)
        self.assertTrue(user_flags & 0x00E0)
        self.assertEqual([(rec["id"], rec["parent"]) for _, rec in recs[1:]],
                         [(100, 0), (500, 0), (900, 0)])
        top_flags, top = recs[1]
        self.assertEqual(top_flags & 0xFFF3, dv.SUMMARY | dv.WITH_POSTBOX | dv.SIBLINGS_FOLLOW |
                         dv.MORE_FOLLOW | dv.POSTBOX_HAS_CHILDREN | dv.HAS_SUBSECTIONS |
                         dv.HAS_CHILDREN | dv.HAS_NEXT)
        self.assertEqual((top["name"], top["postbox_counter"], top["child_count"]), (b"Dorvel", 7, 7))
        self.assertTrue(recs[2][0] & dv.MORE_FOLLOW)
        self.assertFalse(recs[2][0] & dv.POSTBOX_HAS_CHILDREN)
        personal_flags, personal = recs[3]                # the personal area, marked, last
        self.assertEqual(personal_flags & (dv.SPECIAL_RECORD | dv.WITH_POSTBOX | 0x00E0),
                         dv.SPECIAL_RECORD | dv.WITH_POSTBOX)
        self.assertEqual((personal["name"], personal["postbox_counter"]), (b"Personal", 1))

    def test_failures(self):
        cases = [
            (dict(last="Nobody", first="X", password="x"), 103),
            (dict(last="Smith", password="x"), 118),
            (dict(last="", password="x"), 102),
            (dict(last="Smith", first="Ann", password="\u00c9clair-7", version="8"), 106),
            (dict(last="Smith", first="Ann", password="\u00c9clair-7", version="6"), 107),
            (dict(last="Busy", first="Dana", password="dana"), 117),
            (dict(last="Smith", first="Ann", password="eclair-7"), 104),
            (dict(last="smith", first="ANN", password="\u00e9CLAIR-7",
                  qualifiers={"department": "Editorial"}), 0),
            (dict(last="Smith", first="Ann", password="\u00c9clair-7",
                  qualifiers={"department": "Sales"}), 103),
        ]
        for args, expected in cases:
            with self.subTest(**{k: str(v) for k, v in args.items()}):
                c = self.client()
                c.expect_version()
                _, status, r = c.logon(**args)
                self.assertEqual(status, expected)
                if status:
                    self.assertEqual(r.left(), 0)
        c = self.client()
        c.expect_version()
        _, status, r = c.logon("Notice", "Eve", "eve")
        self.assertEqual((status, r.string()), (113, b"Logons pause at noon."))

    def test_third_wrong_password_locks_the_connection(self):
        c = self.client()
        c.expect_version()
        statuses = [c.logon("Jones", "Bob", "guess")[1] for _ in range(3)]
        statuses.append(c.logon("Jones", "Bob", "secret")[1])
        self.assertEqual(statuses, [104, 104, 119, 119])
        c2 = self.client()                               # another line is not affected
        c2.expect_version()
        self.assertEqual(c2.logon("Jones", "Bob", "secret")[1], 0)

    def test_a_challenge_is_answered_once(self):
        c = self.client()
        c.expect_version()
        job = c.request(67)
        (r,) = c.replies(job, lambda r: True)
        answer = flats.logon_answer(flats.password_digest("secret"), r.raw(8))
        c2 = self.client()                               # a second client replays the answer
        c2.expect_version()
        _, status, _ = c2.logon("Jones", "Bob", answer=answer)
        self.assertEqual(status, 104)

    def test_items_need_a_logon(self):
        c = self.client()
        c.expect_version()
        job = c.request(2, bytes([1, 1]) + struct.pack("<I", 100))
        self.assertEqual(c.recv_flats(), [flats.FlatWriter().number(18).number(job).number(99).bytes()])


class ItemTest(Peer):
    def fetch(self, c, opcode, body):
        job = c.request(opcode, body)
        return [(f, rr) for f, rr in c.item_stream(job)]

    def records(self, stream):
        out = []
        for f, rr in stream:
            if f & dv.PENDING_IDS:
                out.append(("pending", [rr.long() for _ in range(f & 0x7FFF)]))
            elif f & dv.EARLY_END:
                out.append(("end", f))
            else:
                item = self.server.dorvel.get(peek_id(rr, f))
                rec = pc.read_record(rr, f, participant_parents={901},
                                     known_attachments=len(item.get("attachments", [])))
                self.assertEqual(rr.left(), 0, "record %d not read to its end" % rec["id"])
                out.append((rec["id"], rec["parent"], f))
        return out

    def test_every_item_reads_back_under_each_mode(self):
        c = self.logged_on()
        ids = sorted(self.server.dorvel.items)
        for mode in (1, 2, 3):
            with self.subTest(mode=mode):
                body = bytes([mode]) + flats.FlatWriter().number(len(ids)).bytes() + \
                    b"".join(struct.pack("<I", i) for i in ids)
                recs = self.records(self.fetch(c, 2, body))
                self.assertEqual([r[0] for r in recs], ids)
                self.assertTrue(all(r[2] & 3 == mode for r in recs))
                self.assertTrue(all(r[2] & dv.MORE_FOLLOW for r in recs[:-1]))
                self.assertFalse(recs[-1][2] & 0x00E0)

    def test_fetch_details(self):
        c = self.logged_on()
        ((f, rr),) = self.fetch(c, 2, bytes([3, 1]) + struct.pack("<I", 240))
        rec = pc.read_record(rr, f)
        self.assertEqual((rec["subject"], rec["attachments"], rec["files"][0]["name"],
                          rec["files"][0]["id"]), (b"Books", 1, b"list.txt", 241))
        ((f, rr),) = self.fetch(c, 2, bytes([3, 1]) + struct.pack("<I", 2))
        self.assertEqual(pc.read_record(rr, f)["members"], [1000, 1001, 1002])
        ((f, rr),) = self.fetch(c, 9, struct.pack("<IBB", 901, 5, 3))
        rec = pc.read_record(rr, f, participant_parents={901})
        self.assertEqual((rec["participants"], rr.left()), ([1000, 1001], 0))
        # Unknown ids: no result when none is known, skipped among known ones.
        ((f, rr),) = self.fetch(c, 2, bytes([1, 1]) + struct.pack("<I", 9999))
        self.assertEqual((f, rr.left()), (dv.NO_RESULT, 0))
        recs = self.records(self.fetch(c, 2, bytes([1, 2]) + struct.pack("<II", 9999, 210)))
        self.assertEqual([r[0] for r in recs], [210])

    def test_children_siblings_and_descendants(self):
        c = self.logged_on()
        S, F, M, C, N = dv.SIBLINGS_FOLLOW, dv.CHILDREN_FOLLOW, dv.MORE_FOLLOW, dv.HAS_CHILDREN, dv.HAS_NEXT
        cases = [
            # section: its postbox, then the subsections
            ((9, 100, 10), [(101, 100, C | N | S | M), (110, 100, None), (120, 100, None)]),
            # postbox cut at 3: the rest as pending ids of the bulletin, then the early end
            ((9, 101, 3), [(200, 101, C | N | S | M), (210, 101, N | S | M), (220, 101, M),
                           ("pending", [230, 240, 250, 260]), ("end", dv.EARLY_END)]),
            ((9, 101, 0), [("pending", [200, 210, 220, 230, 240, 250, 260]), ("end", dv.EARLY_END)]),
            ((9, 230, 5), [(231, 230, C)]),
            # a document keeps no pending list: its next revision is left to load
            ((9, 231, 1), [(232, 231, N)]),
            ((9, 210, 5), [("end", dv.EARLY_END)]),
            ((9, 4242, 5), [("end", dv.EARLY_END)]),
            ((10, 240, 5), [(250, 101, N | S | M), (260, 101, 0)]),
            ((10, 260, 5), [("end", dv.EARLY_END)]),
            ((10, 110, 5), [(120, 100, None)]),
            # descendants in depth-first order; 203 climbs back under 200
            ((41, 200, 20), [(201, 200, C | N | F | S | M), (202, 201, M), (203, 200, 0)]),
            ((41, 200, 2), [(201, 200, C | N | F | M), (202, 201, 0)]),
        ]
        for (opcode, item, count), expected in cases:
            with self.subTest(opcode=opcode, item=item, count=count):
                got = self.records(self.fetch(c, opcode, struct.pack("<IBB", item, count, 1)))
                self.assertEqual(len(got), len(expected))
                for g, e in zip(got, expected):
                    if len(e) == 3 and e[2] is None:
                        self.assertEqual(g[:2], e[:2])
                    elif len(e) == 3:
                        self.assertEqual((g[0], g[1], g[2] & ~dv.SUMMARY), e)
                    else:
                        self.assertEqual(g, e)

    def test_notes_errors_and_the_read_list(self):
        c = self.logged_on()
        c.send_flats([flats.FlatWriter().number(60).short(2).long(200).long(210).bytes(),
                      flats.FlatWriter().number(61).long(200).byte(1).bytes(),
                      flats.FlatWriter().number(63).long(101).bytes()])
        job = c.request(53, struct.pack("<I", 231))
        got = c.recv_flats()
        self.assertEqual(got, [flats.FlatWriter().number(18).number(job).number(200).bytes()])
        self.assertEqual(self.server.wait_for("seen-ids")["ids"], [200, 210])
        self.assertEqual(self.server.wait_for("read-mark")["id"], 200)
        self.assertEqual(self.server.wait_for("parent-read-mark")["id"], 101)
        self.assertIsNone(c.recv_packet(timeout=0.2))


class ProgramTest(unittest.TestCase):
    def test_runs_as_a_program(self):
        proc = subprocess.Popen([sys.executable, os.path.join(HERE, "tesmarin_server.py"),
                                 "--port", "0", "--script", "wrong-version"],
                                stdout=subprocess.PIPE, text=True)
        try:
            line = proc.stdout.readline()
            self.assertRegex(line, r"^LISTENING \d+$")
            c = pc.PeerClient(int(line.split()[1]))
            self.assertEqual(c.expect_version(), 0x010A)
            c.close()
        finally:
            proc.terminate()
            proc.wait(5)
            proc.stdout.close()

    def test_bad_fixture_is_refused(self):
        bad = os.path.join(HERE, "fixtures", "small_dorvel.json") + ".missing"
        r = subprocess.run([sys.executable, os.path.join(HERE, "tesmarin_server.py"),
                            "--fixture", bad], capture_output=True, text=True, timeout=10)
        self.assertEqual(r.returncode, 2)
        self.assertIn("cannot load fixture", r.stderr)

    def test_fixture_rules(self):
        cases = {
            "no postbox": {"tree": [{"id": 10, "kind": "section"}]},
            "postbox id": {"tree": [{"id": 10, "kind": "section",
                                     "children": [{"id": 12, "kind": "postbox"}]}]},
            "twice": {"tree": [{"id": 10, "kind": "folder"}, {"id": 10, "kind": "folder"}]},
            "kind": {"tree": [{"id": 10, "kind": "widget"}]},
        }
        for name, data in cases.items():
            with self.subTest(name), self.assertRaises(dv.FixtureError):
                dv.Dorvel(data)


if __name__ == "__main__":
    unittest.main()
