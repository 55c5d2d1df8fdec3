"""Track entries of the server double: FYIs filed under their recipients and
announced, the user's record giving new entries as records and the others
by id, marks, activity below a marked item, and dropping an entry."""

import struct
import unittest

import dorvel as dv
import flats
from test_server import ANN, Peer

BOB = ("Jones", "Bob", "secret")


def fyi_post(target, recipients, note):
    w = flats.FlatWriter().byte(1).long(target).short(0).byte(dv.FYI)
    mark = w.mark_length()
    w.long(target).short(len(recipients)).string(note)
    for r in recipients:
        w.long(r)
    return w.end_length(mark).bytes()


def mark_post(target):
    return flats.FlatWriter().byte(1).long(target).short(0).byte(dv.MARK).long(target).byte(8).byte(0).bytes()


class TrackTest(Peer):
    def logon(self, who):
        c = self.client()
        c.expect_version()
        job, status, _ = c.logon(*who)
        self.assertEqual(status, 0)
        c.item_stream(job)
        return c

    def entries(self, c, user):
        job = c.request(9, struct.pack("<IB", user, 0) + bytes([9]))
        named, records = [], []
        for r in c.replies(job, lambda r: r.short() & 0x0300 != 0):
            flags = r.short()
            if flags & 0x8000:
                named += [r.long() for _ in range(flags & 0x7FFF)]
            elif not flags & 0x0300:
                records.append((r.byte(), r.long()))
        return named, records

    def next_message(self, c, number):
        for _ in range(5):
            got = c.recv_flats()
            self.assertIsNotNone(got)
            for f in got:
                r = flats.FlatReader(f)
                if r.number() == number:
                    return r
        self.fail("no message %d" % number)

    def test_fyis_marks_activity_and_drops(self):
        ann = self.logon(ANN)
        bob = self.logon(BOB)
        # Ann sends an FYI about reply 201 to the group of Ann, Bob and Carl:
        # Bob and Carl get one each, Bob hears of his at once.
        job = ann.request(3, fyi_post(201, [2], "look"))
        (r,) = ann.replies(job, lambda r: True)
        self.assertGreater(r.long(), 0)
        m = self.next_message(bob, 39)
        fyi_id = m.long()
        self.assertEqual(m.byte(), dv.FYI)
        store = self.server.dorvel.track
        self.assertEqual(sorted(e.user for e in store.entries.values()), [1001, 1002])
        named, records = self.entries(bob, 1001)
        self.assertEqual(named, [])
        self.assertEqual([k for k, _ in records], [dv.FYI])
        # Once seen it is named by id only, and request 2 fetches it.
        store.entries[fyi_id].new = False
        named, records = self.entries(bob, 1001)
        self.assertEqual((named, records), ([fyi_id], []))
        job = bob.request(2, bytes([1, 1]) + struct.pack("<I", fyi_id))
        ((flags, rec),) = bob.item_stream(job)
        self.assertEqual(rec.byte(), dv.FYI)
        self.assertEqual(rec.long(), fyi_id)
        # Bob marks subject 200 (twice: one mark); Ann's reply below it
        # tells him with message 35.
        ids = set()
        for _ in range(2):
            job = bob.request(3, mark_post(200))
            (r,) = bob.replies(job, lambda r: True)
            ids.add(r.long())
        self.assertEqual(len(ids), 1)
        mark_id = ids.pop()
        reply = flats.FlatWriter().byte(1).long(200).short(0).byte(dv.REPLY)
        block = reply.mark_length()
        reply.byte(0).byte(0).string("Re: Welcome").string("again")
        reply.end_length(block).long(200)
        job = ann.request(3, reply.bytes())
        ann.replies(job, lambda r: True)
        m = self.next_message(bob, 35)
        self.assertEqual(m.long(), mark_id)
        # Request 4 with an entry's id drops that entry only.
        job = bob.request(4, struct.pack("<I", fyi_id))
        (r,) = bob.replies(job, lambda r: True)
        self.assertEqual(r.byte(), 0)
        self.assertNotIn(fyi_id, store.entries)
        self.assertIn(mark_id, store.entries)
        self.assertIsNotNone(self.server.dorvel.get(201))

    def test_referenced_paths_and_refusals(self):
        c = self.logon(BOB)
        cases = [
            (202, [100, 0xFFFFFFFF, 200, 201]),     # a postbox follows its section
            (100, []),
            (9999, "x"),
            (910, "c"),                              # in Ann's personal area
        ]
        for item_id, want in cases:
            job = c.request(33, struct.pack("<IB", item_id, 1))
            (r,) = c.replies(job, lambda r: True)
            n = r.number()
            if isinstance(want, str):
                self.assertEqual((n, r.byte()), (0, ord(want)), item_id)
            else:
                self.assertEqual([r.long() for _ in range(n - 1)], want, item_id)
            self.assertEqual(r.left(), 0)

    def test_control_line_sends_an_fyi(self):
        self.server.stop()
        self.control = True
        Peer.setUp(self)
        bob = self.logon(BOB)
        answer = self.server.control("track fyi 1000 1001 220 see this")
        self.assertTrue(answer.startswith("OK "), answer)
        m = self.next_message(bob, 39)
        self.assertEqual(m.long(), int(answer.split()[1]))
        self.assertTrue(self.server.control("track nonsense").startswith("ERR"))


if __name__ == "__main__":
    unittest.main()
