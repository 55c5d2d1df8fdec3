"""Tests of the generated big section: its shape and counts, its sibling
lookups against the plain Dorvel's through changes, and what the double
serves from it over the wire and as a program."""

import os
import struct
import subprocess
import sys
import unittest

import bigsection as big
import dorvel as dv
import peer_client as pc
import tesmarin_server as ts
from test_server import ANN, HERE, peek_id

BOX = big.SECTION + 1


def subtree(item):
    out = [item]
    for child in item.children:
        out += subtree(child)
    return out


class ShapeTest(unittest.TestCase):
    def test_sizes_ids_and_counts(self):
        # 70 000 passes the most a 16-bit count holds.
        for n in (1, 2, 3, 9, 1000, 70000):
            with self.subTest(n=n):
                d = big.generate(n)
                box = d.get(BOX)
                below = [i for s in box.children for i in subtree(s)]
                self.assertEqual(len(below), n)
                self.assertEqual(sorted(i.id for i in below), list(range(big.FIRST_ID, big.FIRST_ID + n)))
                self.assertEqual(dv.child_count(d.get(big.SECTION)), min(n, 0xFFFF))
                for s in box.children:
                    self.assertEqual(s.kind, dv.SUBJECT)
                    self.assertEqual(dv.child_count(s), len(subtree(s)) - 1)
                    self.assertTrue(all(r.kind == dv.REPLY for r in subtree(s)[1:]))
        d = big.generate(1000)
        subjects = d.get(BOX).children
        self.assertTrue(any(r.children for s in subjects for r in s.children), "no nested reply")
        self.assertTrue(any(s.get("state") & 1 for s in subjects) and
                        not all(s.get("state") & 1 for s in subjects))
        self.assertEqual([s.id for s in big.generate(1000).get(BOX).children], [s.id for s in subjects])

    def test_at_least_one_item(self):
        for n in (0, -5):
            with self.subTest(n=n), self.assertRaises(dv.FixtureError):
                big.generate(n)

    def test_sibling_lookups_follow_changes(self):
        fast, plain = big.generate(60), dv.Dorvel(big.generate_data(60))

        def same():
            for item_id, item in plain.items.items():
                other = fast.get(item_id)
                nxt = plain.next_sibling(item)
                self.assertEqual(getattr(fast.next_sibling(other), "id", None), getattr(nxt, "id", None))
                self.assertEqual([i.id for i in fast.following_siblings(other)],
                                 [i.id for i in plain.following_siblings(item)])
        first = big.FIRST_ID
        changes = [
            lambda d: None,
            lambda d: d.insert(BOX, {"id": 500, "kind": "subject", "subject": "new"}, 0),
            lambda d: d.insert(BOX, {"id": 501, "kind": "subject", "subject": "last"}),
            lambda d: d.move(first + 4, BOX, 1),               # a reply becomes a subject
            lambda d: d.move(first, first + 2, 0),             # a subject goes below another
            lambda d: d.delete(first + 7),
            lambda d: d.delete(500),
        ]
        for n, change in enumerate(changes):
            with self.subTest(change=n):
                change(fast)
                change(plain)
                same()
        # An item that left the tree has no siblings.
        gone = dv.Item({"id": 500, "kind": "subject"}, fast.get(BOX))
        self.assertEqual((fast.next_sibling(gone), fast.following_siblings(gone)), (None, []))


class ServedTest(unittest.TestCase):
    N = 3000

    @classmethod
    def setUpClass(cls):
        cls.server = ts.PeerServer(big.generate(cls.N)).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        self.c = pc.PeerClient(self.server.port)
        self.c.expect_version()
        job, status, _ = self.c.logon(*ANN)
        self.assertEqual(status, 0)
        self.logon = self.c.item_stream(job)

    def tearDown(self):
        self.c.close()

    def stream(self, opcode, body):
        out = []
        for f, r in self.c.item_stream(self.c.request(opcode, body)):
            if f & dv.PENDING_IDS:
                out.append(("pending", [r.long() for _ in range(f & 0x7FFF)]))
            elif f & dv.EARLY_END:
                out.append(("end",))
            else:
                rec = pc.read_record(r, f)
                self.assertEqual(r.left(), 0)
                out.append((rec["id"], f))
        return out

    def test_logon_then_the_postbox_page_by_page(self):
        subjects = [s.id for s in self.server.dorvel.get(BOX).children]
        (f, r), = [(f, r) for f, r in self.logon if r.data[r.pos] == dv.SECTION]
        self.assertEqual(pc.read_record(r, f)["child_count"], self.N)
        # The first 24 come as records, the rest named by id in order.
        got = self.stream(9, struct.pack("<IBB", BOX, 24, 1))
        self.assertEqual([g[0] for g in got[:24]], subjects[:24])
        pending = [i for g in got[24:-1] for i in g[1]]
        self.assertEqual(pending, subjects[24:])
        self.assertEqual(got[-1], ("end",))
        # Fetched by id from the middle and at the end: every record but the
        # last subject's says a sibling follows.
        for ids in (subjects[500:524], subjects[-24:]):
            with self.subTest(first=ids[0]):
                got = self.stream(2, bytes([1, len(ids)]) + b"".join(struct.pack("<I", i) for i in ids))
                self.assertEqual([g[0] for g in got], ids)
                self.assertEqual([bool(g[1] & dv.HAS_NEXT) for g in got],
                                 [i != subjects[-1] for i in ids])
        got = self.stream(10, struct.pack("<IBB", subjects[-3], 5, 1))
        self.assertEqual([g[0] for g in got], subjects[-2:])

    def test_thread_below_a_subject(self):
        d = self.server.dorvel
        root = next(s for s in d.get(BOX).children if any(r.children for r in s.children))
        got = self.stream(41, struct.pack("<IBB", root.id, 20, 1))
        self.assertEqual([g[0] for g in got], [i.id for i in subtree(root)[1:]])


class ProgramTest(unittest.TestCase):
    def test_serves_a_generated_section(self):
        proc = subprocess.Popen([sys.executable, os.path.join(HERE, "tesmarin_server.py"),
                                 "--port", "0", "--generate-section", "500"],
                                stdout=subprocess.PIPE, text=True)
        try:
            line = proc.stdout.readline()
            self.assertRegex(line, r"^LISTENING \d+$")
            c = pc.PeerClient(int(line.split()[1]))
            c.expect_version()
            job, status, _ = c.logon(*ANN)
            self.assertEqual(status, 0)
            ids = [peek_id(r, f) for f, r in c.item_stream(job)]
            self.assertIn(big.SECTION, ids)
            c.close()
        finally:
            proc.terminate()
            proc.wait(5)
            proc.stdout.close()

    def test_refuses_an_empty_section(self):
        r = subprocess.run([sys.executable, os.path.join(HERE, "tesmarin_server.py"),
                            "--generate-section", "0"], capture_output=True, text=True, timeout=10)
        self.assertEqual(r.returncode, 2)
        self.assertIn("at least one item", r.stderr)


if __name__ == "__main__":
    unittest.main()
