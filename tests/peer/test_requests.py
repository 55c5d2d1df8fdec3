"""Tests of the status and data requests of the server double: what each
answers, what it changes in the Dorvel, the rights it enforces, and what it
records of the client's request."""

import hashlib
import struct
import unittest

import dorvel as dv
import flats
import peer_client as pc
import tesmarin_server as ts
from test_server import ANN, Peer


def body(*fields):
    """A request body from ("u8"|"u16"|"u32"|"n"|"s"|"raw", value) pairs."""
    w = flats.FlatWriter()
    for kind, value in fields:
        {"u8": w.byte, "u16": w.short, "u32": w.long, "n": w.number, "s": w.string,
         "raw": w.raw}[kind](value)
    return w.bytes()


def folder_record(subject, text):
    w = flats.FlatWriter().byte(dv.FOLDER)
    mark = w.mark_length()
    w.byte(0).string(subject).string(text)
    return w.end_length(mark).bytes()


def group_record(name):
    w = flats.FlatWriter().byte(dv.GROUP)
    mark = w.mark_length()
    w.short(1).string(name).long(1000).string("")
    return w.end_length(mark).bytes()


class RequestTest(Peer):
    def ask(self, c, opcode, data):
        job = c.request(opcode, data)
        (r,) = c.replies(job, lambda r: True)
        return r

    def status(self, c, opcode, data):
        r = self.ask(c, opcode, data)
        status = r.byte()
        self.assertEqual(r.left(), 0)
        return status

    def fetch(self, c, item_id, mode=1):
        job = c.request(2, bytes([mode, 1]) + struct.pack("<I", item_id))
        ((f, r),) = c.item_stream(job)
        return f, (pc.read_record(r, f) if not f & dv.NO_RESULT else None)

    def test_status_requests_answer_change_and_enforce(self):
        c = self.logged_on()
        u32 = lambda v: ("u32", v)          # noqa: E731
        cases = [
            (4, [u32(9999)], 2),
            (4, [u32(300)], 99),               # Bob's subject, no delete right in that section
            (51, [u32(260)], 0),               # own subject
            (45, [u32(231)], 0),
            (45, [u32(230)], 2),               # a folder is not locked
            (65, [u32(200), ("u8", 8), ("u8", 0)], 0),
            (65, [u32(9999), ("u8", 8), ("u8", 0)], 2),
            (36, [u32(200)], 0),
            (36, [u32(200)], 2),               # no mark left to remove
            (6, [u32(1000), ("n", 1), u32(23)], 0),
            (6, [u32(1001), ("n", 1), u32(23)], 99),  # someone else's forwarding
            (6, [u32(4242), ("n", 0), u32(0)], 103),
            (15, [("n", 1), u32(1000), ("u8", 2), u32(24), ("s", "a@b.example")], 0),
            (15, [("n", 1), u32(1000), ("u8", 2), ("raw", b"\x01")], 111),
            (15, [("n", 1), u32(9999), ("u8", 2), u32(24), ("s", "")], 2),
            (37, [u32(100), ("u16", 6), ("u16", 0), ("u16", 0)], 0),
            (37, [u32(120), ("u16", 6), ("u16", 0), ("u16", 0)], 99),
            (37, [u32(200)], 2),
            (37, [], 2),
            (5, [u32(230), ("raw", folder_record("Ideas", "Ideas\r\nfor later"))], 0),
            (5, [u32(230), ("raw", group_record("Plans"))], 111),       # not a folder
            (5, [u32(230), ("raw", folder_record("x", "y")[:-1])], 111),  # cut short
            (5, [u32(2), ("raw", group_record("All"))], 99),            # not Ann's group
            (5, [u32(9999), ("raw", group_record("All"))], 2),
        ]
        for opcode, fields, expected in cases:
            with self.subTest(opcode=opcode, fields=fields):
                self.assertEqual(self.status(c, opcode, body(*fields)), expected)

        # What the accepted requests changed.
        self.assertEqual(self.fetch(c, 260)[1], None)
        self.assertEqual(self.fetch(c, 231)[1]["lock_holder"], 1000)
        self.assertEqual(self.fetch(c, 230)[1]["subject"], b"Ideas")
        self.assertTrue(self.fetch(c, 1000, 3)[0] & 0x2000)
        r = self.ask(c, 14, body(("n", 1), u32(1000)))
        self.assertEqual((r.byte(), r.byte(), r.long(), r.string(), r.left()),
                         (0, 0, 24, b"a@b.example", 0))
        self.assertEqual(self.status(c, 14, body(("n", 1), u32(1001))), 2)
        update = self.server.wait_for("update", id=230)
        self.assertEqual((update["kind"], update["fields"]["text"]), (8, b"Ideas\r\nfor later"))
        self.assertEqual(self.server.wait_for("mark", id=200)["a"], 8)

        # Another user meets Ann's lock; a forced status wins over the Dorvel.
        bob = self.client()
        bob.expect_version()
        job, status, _ = bob.logon("Jones", "Bob", "secret")
        bob.item_stream(job)
        self.assertEqual(self.status(bob, 45, body(u32(231))), 109)
        self.assertEqual(self.server.control("status 46 117"), "OK")
        self.assertEqual(self.status(bob, 46, body(u32(231))), 117)
        self.assertEqual(self.server.dorvel.get(231).get("lock_holder"), 1000)
        self.server.control("status 46 clear")
        self.assertEqual(self.status(bob, 46, body(u32(231))), 0)   # rights 0x80 break it
        self.assertEqual(self.server.dorvel.get(231).get("lock_holder"), 0)

    def test_data_requests(self):
        c = self.logged_on()
        r = self.ask(c, 25, body(("u32", 200)))
        self.assertEqual((r.long(), r.long(), r.left()), (24301, 200, 0))
        r = self.ask(c, 25, body(("u32", 9999)))
        self.assertEqual((r.long(), r.left()), (0, 0))
        for a, b, found in ((24301, 200, 200), (24301, 9999, 0), (1, 200, 0)):
            r = self.ask(c, 24, body(("u32", a), ("u32", b)))
            self.assertEqual((r.long(), r.left()), (found, 0))

        r = self.ask(c, 38, body(("u32", 100)))
        own, n = r.short(), r.short()
        entries = []
        for _ in range(n):
            f = r.short()
            rec = pc.read_record(r, f)
            entries.append((rec["kind"], rec["id"], r.short()))
        self.assertEqual((own, entries, r.left()),
                         (214 | 257, [(12, 1001, 6), (13, 1100, 257)], 0))
        r = self.ask(c, 38, body(("u32", 9999)))
        self.assertEqual((r.short(), r.short(), r.left()), (0, 0, 0))

        # The subtree read hands out the unread ids once.
        c.send_flats([flats.FlatWriter().number(61).long(202).byte(0).bytes()])
        for expected in ([200], []):
            r = self.ask(c, 59, body(("u32", 100), ("u8", 1)))
            w = r.short()
            self.assertEqual((w, [r.long() for _ in range(w & 0x7FFF)]),
                             (0x8000 | len(expected), expected))

        # Ann is no mail gateway: she may look a user up, not act as one.
        refused = [
            (16, body(("s", "bob@example.org"), ("n", 1)), (99,)),
            (8, body(("u32", 1001)), (99,)),
            (16, body(("s", "bob@example.org"), ("n", 0)), (0, 1001)),
        ]
        for opcode, data, expected in refused:
            with self.subTest(opcode=opcode, data=data):
                r = self.ask(c, opcode, data)
                got = [r.byte()]
                while r.left() >= 4:
                    got.append(r.long())
                self.assertEqual((tuple(got), r.left()), (expected, 0))
        self.assertEqual(self.server.control("gateway 1000 on"), "OK")
        cases = [
            (16, body(("s", "bob@EXAMPLE.org"), ("n", 1)), (0, 1001, 9)),
            (16, body(("s", "bob@example.org"), ("n", 0)), (0, 1001)),
            (16, body(("s", "ann@example.org"), ("n", 1)), (118,)),
            (16, body(("s", "nobody@example.org"), ("n", 0)), (103,)),
            (8, body(("u32", 4242)), (103,)),
            (8, body(("u32", 1000)), (0, 3)),
        ]
        for opcode, data, expected in cases:
            with self.subTest(opcode=opcode, data=data):
                r = self.ask(c, opcode, data)
                got = [r.byte()]
                while r.left() >= 4:
                    got.append(r.long())
                self.assertEqual((tuple(got), r.left()), (expected, 0))
        # The switches act: Bob found by e-mail, then back to Ann.
        self.assertEqual(self.server.wait_for("switch", id=1000)["event"], "switch")
        self.assertEqual(self.status(c, 4, body(("u32", 260))), 0)    # Ann's own again

    def test_posts_are_filed_and_answered(self):
        c = self.logged_on()

        def post(parent, flags, rec):
            r = self.ask(c, 3, body(("u8", 1), ("u32", parent), ("u16", flags), ("raw", rec)))
            new_id = r.long()
            if new_id == 0:
                return 0, r.byte(), r
            return new_id, r.long(), r

        def post_form(kind, subject, text, tail=b"", attachments=()):
            w = flats.FlatWriter().byte(kind)
            mark = w.mark_length()
            w.byte(0).byte(len(attachments)).string(subject).string(text)
            w.end_length(mark).raw(tail)
            for name in attachments:
                w.byte(dv.FILE)
                m = w.mark_length()
                w.long(5).time(0x31000000).short(0).string(name)
                w.end_length(m)
            return w.bytes()

        # A subject under the section lands in its postbox; a reply to it
        # with a file gets the file's id after its own.
        subject_id, when, r = post(100, 0, post_form(dv.SUBJECT, "Ann", "New thread"))
        self.assertGreater(subject_id, 0)
        self.assertEqual(r.left(), 0)
        self.assertIn(subject_id, [i.id for i in self.server.dorvel.get(101).children])
        reply_id, _, r = post(subject_id, 1, post_form(dv.REPLY, "", "An answer", struct.pack("<I", subject_id),
                                                       ["a.txt"]))
        self.assertEqual((r.long(), r.long() > 0, r.left()), (reply_id + 1, True, 0))
        reply = self.server.dorvel.get(reply_id)
        self.assertEqual((reply.parent.id, reply.get("owner"), reply.get("text")), (subject_id, 1, "An answer"))
        # Fetched back as any other item.
        f, rec = self.fetch(c, reply_id)
        self.assertEqual(rec["text"], b"An answer")

        # Refusals: bytes that are no post, a parent that holds no postings, a forced reason.
        self.assertEqual(post(100, 0, b"\x13\x09")[:2], (0, 0))
        self.assertEqual(post(1000, 0, post_form(dv.SUBJECT, "", "x"))[:2], (0, 0))
        self.server.control("status 3 4")
        self.assertEqual(post(100, 0, post_form(dv.SUBJECT, "", "x"))[:2], (0, 4))
        self.server.control("status 3 clear")

    def test_a_new_user_comes_with_its_password(self):
        self.server.dorvel.get(1000).fields["admin"] = True
        c = self.logged_on()
        job = c.request(70)
        (r,) = c.replies(job, lambda r: True)
        nonce = r.raw(8)
        w = flats.FlatWriter().number(job).byte(1).long(0).short(0).byte(dv.USER).byte(0)
        mark = w.mark_length()
        for n in ["Nova", "Nell"] + [""] * 10:
            w.string(n)
        w.end_length(mark)
        key = hashlib.md5(flats.password_digest(ANN[2])).digest()
        following = struct.pack("<I", (struct.unpack("<I", nonce[:4])[0] + 1) & 0xFFFFFFFF) + nonce[4:]
        pad = hashlib.md5(key + following).digest()
        w.raw(hashlib.md5(key + nonce).digest())
        w.raw(bytes(a ^ b for a, b in zip(flats.password_digest("Star-9"), pad)))
        c.send_flats([w.bytes()])
        (r,) = c.replies(job, lambda r: True)
        new_id = r.long()
        self.assertGreater(new_id, 0)
        d = self.client()
        d.expect_version()
        self.assertEqual(d.logon("Nova", "Nell", "star-9")[1], 0)

    def test_id_98_fetches_the_personal_area(self):
        c = self.logged_on()
        ((f, r),) = c.item_stream(c.request(2, bytes([3, 1]) + struct.pack("<I", 98)))
        self.assertTrue(f & dv.SPECIAL_RECORD)
        self.assertEqual(pc.read_record(r, f)["id"], 900)


if __name__ == "__main__":
    unittest.main()


class DownloadTest(Peer):
    """Request 12: a file in chunks, each acknowledged before the next."""

    def download(self, c, file_id, chunk=4096, acks=None):
        """The chunks of a download; acks(k) gives the number to acknowledge."""
        job = c.request(12, body(("u32", file_id), ("u16", chunk)))
        chunks = []
        while True:
            (r,) = c.replies(job, lambda r: True)
            n = r.short()
            data = r.raw(n)
            self.assertEqual(r.left(), 0)
            chunks.append(data)
            k = 0 if n == 0 else len(chunks)
            c.send_flats([flats.FlatWriter().number(job).number(acks(k) if acks else k).bytes()])
            if n == 0:
                return job, chunks

    def test_files_attachments_and_documents_arrive_whole(self):
        c = self.logged_on()
        dorvel = self.server.dorvel
        cases = [(241, 241, 42, 4096), (233, 233, 120, 4096), (231, 233, 120, 50), (232, 232, 100, 7)]
        for asked, source, size, chunk in cases:
            with self.subTest(asked=asked, chunk=chunk):
                job, chunks = self.download(c, asked, chunk)
                content = dv.file_content(dorvel, source)
                self.assertEqual(len(content), size)
                self.assertEqual(b"".join(chunks), content)
                self.assertTrue(all(len(x) <= chunk for x in chunks))
                self.assertEqual(chunks[-1], b"")
                end = self.server.wait_for("download-end", job=job - 0x10000, id=asked)
                self.assertEqual((end["ok"], end["sent"]), (True, size))
        self.assertNotEqual(dv.file_content(dorvel, 232), dv.file_content(dorvel, 233)[:100])

    def test_unknown_files_and_bad_acknowledgements_end_the_job(self):
        c = self.logged_on()
        for file_id in (9999, 200):                 # no such item; a subject carries no file
            job = c.request(12, body(("u32", file_id), ("u16", 4096)))
            (f,) = c.recv_flats()
            r = flats.FlatReader(f)
            self.assertEqual((r.number(), r.number(), r.number()), (18, job, ts.CAUSE_NO_FILE))

        job = c.request(12, body(("u32", 233), ("u16", 16)))
        c.replies(job, lambda r: True)
        c.send_flats([flats.FlatWriter().number(job).number(5).bytes()])
        end = self.server.wait_for("download-end", job=job - 0x10000)
        self.assertEqual((end["ok"], end["sent"]), (False, 16))

    def test_a_cancel_stops_the_stream(self):
        c = self.logged_on()
        job = c.request(12, body(("u32", 233), ("u16", 16)))
        c.replies(job, lambda r: True)
        c.send_flats([flats.FlatWriter().number(18).number(job).number(0).bytes()])
        end = self.server.wait_for("download-end", job=job - 0x10000)
        self.assertEqual((end["ok"], end["error"]), (False, "cancelled"))
