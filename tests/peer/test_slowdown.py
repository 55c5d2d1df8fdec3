"""The slow rule: a download's chunks are held back, the file still arrives
whole, a cancel stops it half way, and slow OP 0 lifts the rule."""

import select
import time
import unittest

import dorvel as dv
import flats
import tesmarin_server as ts
from test_requests import body
from test_server import Peer


class SlowDownloadTest(Peer):
    def chunks(self, c, job, stop_after=None):
        got = []
        while True:
            (r,) = c.replies(job, lambda r: True)
            n = r.short()
            got.append(r.raw(n))
            if stop_after is not None and len(got) == stop_after:
                c.send_flats([flats.FlatWriter().number(18).number(job).number(0).bytes()])
                return got
            c.send_flats([flats.FlatWriter().number(job).number(len(got) if n else 0).bytes()])
            if n == 0:
                return got

    def test_chunks_wait_and_arrive_whole(self):
        c = self.logged_on()
        self.server.rules.apply(["slow", "12", "100"])
        start = time.time()
        job = c.request(12, body(("u32", 233), ("u16", 16)))
        got = self.chunks(c, job)
        # 120 bytes: eight chunks and the empty end chunk, each held 0.1 s.
        self.assertGreaterEqual(time.time() - start, 0.8)
        self.assertEqual(b"".join(got), dv.file_content(self.server.dorvel, 233))

        job = c.request(12, body(("u32", 233), ("u16", 16)))
        self.chunks(c, job, stop_after=3)
        end = self.server.wait_for("download-end", job=job - 0x10000)
        self.assertEqual((end["ok"], end["error"]), (False, "cancelled"))

        self.server.rules.apply(["slow", "12", "0"])
        start = time.time()
        job = c.request(12, body(("u32", 233), ("u16", 16)))
        self.chunks(c, job)
        self.assertLess(time.time() - start, 0.8)

    def test_a_slow_request_holds_only_its_own_replies(self):
        """A slow server, not a hung line: a page of names held a while a
        name comes name by name, and a request sent after it is answered
        first; a cancel drops the names not yet sent."""
        c = self.logged_on()
        self.server.rules.apply(["slow", "34", "400"])
        page = body(("s", ""), ("u8", 6 + 5), ("n", 1), ("u32", 2))
        slow = c.request(34, page)
        quick = c.request(2, bytes([1, 1]) + (100).to_bytes(4, "little"))
        order = []
        while len([j for j in order if j == slow]) < 2:
            got = c.recv_flats(10.0)
            self.assertIsNotNone(got, "the slow page stopped: %r" % order)
            order += [flats.FlatReader(f).number() for f in got]
        self.assertEqual(order[0], quick, "the quick request waited behind the slow one")
        self.assertEqual(order.count(slow), 2, "the held names came together")
        c.send_flats([flats.FlatWriter().number(18).number(slow).number(0).bytes()])
        self.assertIsNotNone(self.server.wait_for("cancel", 2.0, job=slow - 0x10000))
        time.sleep(1.0)
        late = []
        while True:
            got = c.recv_flats(0.5)
            if not got:
                break
            late += [flats.FlatReader(f).number() for f in got]
        self.assertLessEqual(late.count(slow), 1, "names came on after the cancel")

    def test_a_reply_waits_once_as_a_whole(self):
        c = self.logged_on()
        self.server.rules.apply(["slow-reply", "34", "300"])
        start = time.time()
        # A directory page of many names waits 0.3 s once, not per name.
        job = c.request(34, body(("s", ""), ("u8", 20 + 5), ("n", 1), ("u32", 2)))
        c.replies(job, lambda r: True)
        took = time.time() - start
        self.assertGreaterEqual(took, 0.3)
        self.assertLess(took, 3.0)

    def test_a_drip_trickles_and_a_cancel_ends_it(self):
        c = self.logged_on()
        self.server.rules.apply(["drip", "34", "20"])
        page = body(("s", ""), ("u8", 20 + 5), ("n", 1), ("u32", 2))
        job = c.request(34, page)
        # The page comes a byte at a time: no packet whole after a second,
        # though bytes arrived.
        got, end = b"", time.time() + 1.0
        while time.time() < end:
            if select.select([c.sock], [], [], max(0.0, end - time.time()))[0]:
                got += c.sock.recv(65536)
        self.assertGreaterEqual(len(got), 3)
        self.assertEqual(c.reader.feed(got), [])
        # The line is read meanwhile: the cancel is heard at once, the frame
        # under way ends at once, and the next reply follows.
        c.send_flats([flats.FlatWriter().number(18).number(job).number(0).bytes()])
        self.assertIsNotNone(self.server.wait_for("cancel", 2.0, job=job - 0x10000))
        self.server.rules.apply(["drip", "34", "0"])
        start = time.time()
        again = c.request(34, page)
        while True:
            got = c.recv_flats(5.0)
            self.assertIsNotNone(got, "no reply after the cancelled drip")
            if any(flats.FlatReader(f).number() == again for f in got):
                break
        self.assertLess(time.time() - start, 3.0)

    def test_bad_arguments_are_refused(self):
        for rule in ("slow", "slow-reply", "drip"):
            for args in (["12"], ["x", "5"], ["12", "-1"], ["12", "70000"]):
                with self.subTest(rule=rule, args=args):
                    with self.assertRaises(ValueError):
                        ts.Rules().apply([rule] + args)


if __name__ == "__main__":
    unittest.main()
