"""The double's session operations: transfers past 65 536 chunks both ways,
files posted and uploaded byte for byte, the rules that spoil replies, and
the replication block of a fixture."""

import unittest

import dorvel as dv
import flats
import sessionops
import tesmarin_server as ts
from test_requests import body
from test_server import FIXTURE, Peer


class Direct:
    """A Session driven without a line, logged on as Ann."""

    def __init__(self, rules=None):
        self.dorvel = dv.Dorvel.load(FIXTURE)
        self.events = []
        self.session = ts.Session(self.dorvel, lambda name, **f: self.events.append(dict(f, event=name)),
                                  rules or ts.Rules())
        self.session.user = self.dorvel.get(1000)
        self.next_job = -1

    def request(self, opcode, data=b""):
        job = self.next_job
        self.next_job -= 1
        return job, self.answer(flats.FlatWriter().number(opcode).number(job).raw(data).bytes())

    def answer(self, flat):
        return [flats.FlatReader(f) for f in self.session.handle(flat)]

    def reply(self, job, *fields):
        w = flats.FlatWriter().number(job)
        for kind, value in fields:
            {"u16": w.short, "n": w.number, "raw": w.raw}[kind](value)
        return self.answer(w.bytes())

    def of(self, name):
        return [e for e in self.events if e["event"] == name]


def file_record(name, size):
    w = flats.FlatWriter().byte(dv.FILE)
    mark = w.mark_length()
    w.long(size).long(0x30000000).short(0).string(name)
    return w.end_length(mark).bytes()


class TransferTest(unittest.TestCase):
    CHUNKS = 65536 + 2

    def test_a_download_past_65536_chunks_acknowledged_modulo(self):
        d = Direct()
        content = bytes((i * 13) & 0xFF for i in range(16 * self.CHUNKS + 5))
        d.dorvel.get(233).fields["content_hex"] = content.hex()
        job, (r,) = d.request(12, body(("u32", 233), ("u16", 16)))
        got = bytearray()
        count = 0
        while True:
            r.number()
            n = r.short()
            got += r.raw(n)
            count = count + 1 if n else 0
            replies = d.reply(job, ("n", count & 0xFFFF))
            if not n:
                self.assertEqual(replies, [])
                break
            (r,) = replies
        self.assertEqual(bytes(got), content)
        (end,) = d.of("download-end")
        self.assertTrue(end["ok"])

    def test_a_posted_file_uploads_past_65536_chunks_and_downloads_the_same(self):
        d = Direct()
        data = bytes((i * 7 + 1) & 0xFF for i in range(16 * self.CHUNKS))
        job, (r,) = d.request(3, body(("u8", 1), ("u32", 230), ("u16", 0)) + file_record("big.bin", len(data)))
        r.number()
        file_id = r.long()
        self.assertEqual(d.dorvel.get(file_id).parent.id, 230)
        up, replies = d.request(13, body(("u32", file_id), ("u16", 3)))
        self.assertEqual(replies, [])
        for n in range(self.CHUNKS):
            (ack,) = d.reply(up, ("u16", 16), ("raw", data[16 * n:16 * n + 16]))
            ack.number()
            self.assertEqual(ack.number(), (n + 1) & 0xFFFF)
        (ack,) = d.reply(up, ("u16", 0))
        ack.number()
        self.assertEqual(ack.number(), 0)
        self.assertEqual(d.session.files.received[file_id], data)
        self.assertEqual(dv.file_content(d.dorvel, file_id), data)

    def test_ack_rules_and_a_cancel_drop_the_upload(self):
        for rule, acks in ((["ack", "13", "wrong"], [2, 3]), (["ack", "13", "stop", "1"], [1, None])):
            with self.subTest(" ".join(rule)):
                rules = ts.Rules()
                rules.apply(rule)
                d = Direct(rules)
                up, _ = d.request(13, body(("u32", 233), ("u16", 3)))
                got = []
                for _ in acks:
                    replies = d.reply(up, ("u16", 2), ("raw", b"ab"))
                    got.append(replies[0].number() and replies[0].number() if replies else None)
                self.assertEqual(got, acks)
                d.answer(flats.FlatWriter().number(18).number(up).number(0).bytes())
                (end,) = d.of("upload-end")
                self.assertEqual((end["ok"], end["error"]), (False, "cancelled"))
                self.assertEqual(d.session.files.active, {})


    def test_acks_sent_twice_or_out_of_order(self):
        for form, expected in (("twice", [[1, 1], [2, 2]]), ("stale", [[1], [1], [3]])):
            with self.subTest(form):
                rules = ts.Rules()
                rules.apply(["ack", "13", form])
                d = Direct(rules)
                up, _ = d.request(13, body(("u32", 233), ("u16", 3)))
                got = []
                for _ in expected:
                    got.append([(r.number(), r.number())[1] for r in d.reply(up, ("u16", 2), ("raw", b"ab"))])
                self.assertEqual(got, expected)

    def test_chunk_rules_bend_the_second_data_chunk_of_a_download(self):
        def chunk(reader):
            job = reader.number()
            n = reader.short()
            return job, n, len(reader.rest())
        me = 0xFFFF                     # job -1 as the wire carries it
        for form, expected in (("twice", [(me, 4096, 4096)] * 2), ("zero", [(me, 0, 4096)]),
                               ("short", [(me, 3996, 4096)]), ("long", [(me, 4196, 4096)]),
                               ("stray", [(0x8000, 4096, 4096)])):
            with self.subTest(form):
                rules = ts.Rules()
                rules.apply(["chunk", "12", form])
                d = Direct(rules)
                d.dorvel.get(233).fields["size"] = 9000
                job, (first,) = d.request(12, body(("u32", 233), ("u16", 4096)))
                self.assertEqual(chunk(first), (me, 4096, 4096), "the first goes as it is")
                self.assertEqual([chunk(r) for r in d.reply(job, ("n", 1))], expected)


class SpoilTest(unittest.TestCase):
    def spoilt(self, rule, opcode, data):
        rules = ts.Rules()
        d = Direct(rules)
        d.session.user.fields["admin"] = True
        job, plain = d.request(opcode, data)
        rules.apply(rule)
        plain = [bytes(r.data) for r in plain]
        return job, plain, sessionops.spoil(rules, opcode, plain)

    def test_overcount_and_cut(self):
        # 38: the entry count one above the entries.
        _, plain, spoilt = self.spoilt(["overcount", "38"], 38, body(("u32", 100)))
        r, s = flats.FlatReader(plain[0]), flats.FlatReader(spoilt[0])
        for x in (r, s):
            x.number()
            x.short()
        self.assertEqual(s.short(), r.short() + 1)
        # 34: the list's end goes, the last record promises more.
        _, plain, spoilt = self.spoilt(["overcount", "34"], 34, body(("s", b""), ("u8", 10), ("n", 1), ("u32", 2)))
        flags = []
        for f in spoilt:
            r = flats.FlatReader(f)
            r.number()
            flags.append(r.short())
        self.assertTrue(flags[-1] & 0x80)
        self.assertFalse(any(w & 0x100 for w in flags))
        # 54 list: no end marker.
        _, plain, spoilt = self.spoilt(["overcount", "54"], 54, body(("u8", 101)))
        self.assertTrue(plain[-1].endswith(b"\xff" * 4))
        self.assertEqual(spoilt[-1], plain[-1][:-4])
        # 59: the count of the last flat one too high.
        _, plain, spoilt = self.spoilt(["overcount", "59"], 59, body(("u32", 100), ("u8", 0)))
        r, s = flats.FlatReader(plain[-1]), flats.FlatReader(spoilt[-1])
        r.number()
        s.number()
        self.assertEqual(s.short(), r.short() + 1)
        # cut: N bytes after the job id.
        job, plain, spoilt = self.spoilt(["cut", "38", "3"], 38, body(("u32", 100)))
        head = len(flats.FlatWriter().number(job).bytes())
        self.assertEqual(spoilt[0], plain[0][:head + 3])

    def test_rule_words(self):
        rules = ts.Rules()
        for words in (["slow", "12", "250"], ["cut", "34", "5"], ["overcount", "59"], ["ack", "13", "wrong"]):
            rules.apply(words)
        self.assertEqual((rules.slow, rules.cut, rules.overcount, rules.ack),
                         ({12: 0.25}, {34: 5}, {59}, ("wrong",)))
        for bad in (["slow", "12"], ["ack", "12", "wrong"], ["ack", "13", "stop"], ["cut", "x", "1"]):
            with self.subTest(bad), self.assertRaises(ValueError):
                rules.apply(bad)
        rules.apply(["clear"])
        self.assertEqual((rules.slow, rules.cut, rules.overcount, rules.ack), ({}, {}, set(), None))


class ReplicationBlockTest(unittest.TestCase):
    def test_a_fixture_block_replaces_the_seeded_partners(self):
        d = Direct()
        d.dorvel.replication_block = {"servers": [{"id": 7201, "name": "BUSY", "type": 5},
                                                  {"id": 7202, "name": "NORTH", "stored_name": "NORTH-1"}],
                                      "remote_groups": {"7201": [[8301, 3, "Staff"]]}}
        d.session.user.fields["admin"] = True
        job, (r,) = d.request(54, body(("u8", 101)))
        r.number()
        listed = []
        while True:
            sid = r.long()
            if sid == 0xFFFFFFFF:
                break
            listed.append((sid, r.string()))
        self.assertEqual(listed, [(7201, b"BUSY"), (7202, b"NORTH")])
        job, (r,) = d.request(54, body(("u8", 102), ("u32", 7202)))
        r.number()
        self.assertEqual(r.string(), b"NORTH-1")


class LineTest(Peer):
    def test_a_slowed_reply_still_comes_whole(self):
        ann = self.logged_on()
        self.server.rules.apply(["slow", "25", "50"])
        job = ann.request(25, body(("u32", 200)))
        (r,) = ann.replies(job, lambda r: True)
        r.long()
        self.assertEqual(r.long(), 200)


if __name__ == "__main__":
    unittest.main()
