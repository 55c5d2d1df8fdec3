"""Tests of the server double's read lists: the stream form read back as
written, the list sent for request 62 and taken from request 66, kept per
user across connections, and the broken streams the rules ask for."""

import random
import unittest

import dorvel as dv
import flats
import peer_client as pc
import readlists as rl
import tesmarin_server as ts
from test_server import ANN, Peer

ANN_ID = 1000


def blocks_of(replies):
    """The upload reader over the server's flats (readers past the job id)."""
    up = rl.Upload()
    for r in replies:
        if up.take(r):
            return up
    raise AssertionError("the stream has no end")


class StreamFormTest(unittest.TestCase):
    def test_rows_read_back_as_written(self):
        rand = random.Random(5)
        known = set(rand.sample(range(1, 3000), 900))
        known |= {(1 << 19) | 1, (7 << 19) + 64, 0xFFFFFFFF, 32, 63, 64}
        known |= set(range(4096, 4096 + 96))               # whole words of each kind
        for unread in (set(), set(known), {i for i in known if rand.random() < 0.3},
                       set(range(4096, 4096 + 32)) | {0xFFFFFFFF}):
            presence, rows = rl.encode(unread, known)
            rows_back = rl.decode(presence + b"".join(data for _, data in rows))
            self.assertEqual(rl.unread_of(rows_back, known), unread)
            self.assertEqual(sorted(rows_back), [r for r, _ in rows])

    def test_ids_in_no_row_are_unread(self):
        presence, rows = rl.encode(set(), {5})
        back = rl.decode(presence + rows[0][1])
        self.assertEqual(rl.unread_of(back, {5, 6, 1 << 19}), {6, 1 << 19})

    def test_a_stream_is_cut_into_blocks_of_whole_rows(self):
        known = {r << 19 | b for r in range(4) for b in range(0, 90000, 2)}
        unread = {i for i in known if i % 4 == 0}
        out = rl.block_flats(-2, 11, unread, known)
        self.assertGreaterEqual(len(out), 4)
        readers = []
        for f in out:
            r = flats.FlatReader(f)
            self.assertEqual(r.signed_number(), -2)
            readers.append(r)
        up = blocks_of(readers)
        self.assertEqual(up.version, 11)
        self.assertEqual(rl.unread_of(rl.decode(bytes(up.data)), known), unread)

    def test_bytes_that_are_no_list_are_refused(self):
        presence, rows = rl.encode({1}, {1, 2})
        good = presence + rows[0][1]
        for bad in (good[:-1], good + b"\0", presence + b"X" + rows[0][1][1:], b"", b"\xff"):
            with self.assertRaises((rl.ReadListError, flats.FlatError)):
                rl.decode(bad)

    def test_an_upload_out_of_order_is_refused(self):
        def reader(*fields):
            return flats.FlatReader(bytes(fields))
        for flats_in in ([(0,)], [(121, 2, 0, 0, 0, 0)], [(121, 1, 0, 0, 0, 0), (121, 1, 0, 0, 0, 0)],
                         [(14,)], [(121, 1, 0, 0, 0, 0), (77,)], [(121, 1, 0, 0, 0, 0), (14, 0)]):
            up = rl.Upload()
            with self.assertRaises(rl.ReadListError):
                for f in flats_in:
                    up.take(reader(*f))


class ReadListExchangeTest(Peer):
    control = True

    def fetch(self, c):
        job = c.request(62)
        return blocks_of(c.replies(job, lambda r: r.byte() == rl.BLOCK_END))

    def known(self):
        return set(self.server.dorvel.items)

    def test_the_list_follows_the_marks_and_the_uploads_across_connections(self):
        c = self.logged_on()
        up = self.fetch(c)
        self.assertEqual(up.version, 3)
        unread = rl.unread_of(rl.decode(bytes(up.data)), self.known())
        self.assertEqual(unread, {i for i, item in self.server.dorvel.items.items()
                                  if item.get("state", 0) & 1 and item.kind != dv.SECTION})
        first = min(unread)
        c.send_flats([flats.FlatWriter().number(61).long(first).byte(0).bytes()])
        self.server.wait_for("read-mark", id=first)
        again = rl.unread_of(rl.decode(bytes(self.fetch(c).data)), self.known())
        self.assertEqual(again, unread - {first})

        # The client's newer list replaces the server's, version and all.
        mine = {first}
        job = c.request(66)
        c.send_flats([f for f in rl.block_flats(job, 8, mine, self.known())])
        got = self.server.wait_for("read-list-upload", ok=True)
        self.assertEqual((got["version"], got["unread"]), (8, [first]))

        other = self.client()
        other.expect_version()
        _, status, r = other.logon(*ANN)
        self.assertEqual(status, 0)
        self.assertEqual(pc.read_logon_data(r)["read_list_version"], 8)

    def test_a_broken_upload_changes_nothing(self):
        c = self.logged_on()
        before = rl.unread_of(rl.decode(bytes(self.fetch(c).data)), self.known())
        job = c.request(66)
        good = rl.block_flats(job, 20, set(), self.known())
        c.send_flats([good[0][:len(good[0]) - 3], good[-1]])
        self.assertFalse(self.server.wait_for("read-list-upload")["ok"])
        job = c.request(66)
        c.send_flats([flats.FlatWriter().number(job).byte(0).bytes()])
        self.assertEqual(self.server.wait_for("read-list-upload", error="rows before the start")["ok"], False)
        after = self.fetch(c)
        self.assertEqual(after.version, 3)
        self.assertEqual(rl.unread_of(rl.decode(bytes(after.data)), self.known()), before)

    def test_the_rules_break_the_stream(self):
        c = self.logged_on()
        for form in ts.BLOCK_FORMS:
            with self.subTest(form):
                self.assertEqual(self.server.control("script blocks %s" % form), "OK")
                job = c.request(62)
                replies = c.replies(job, lambda r: r.left() == 1 and r.byte() == rl.BLOCK_END)
                with self.assertRaises((rl.ReadListError, flats.FlatError)):
                    rl.decode(bytes(blocks_of(replies).data))
                self.server.control("script clear")


if __name__ == "__main__":
    unittest.main()
