"""Tests of the tree sync of the server double: changes made between syncs,
the batch and single forms, continuation with request 32, and the recursive
sync of a personal area through server message 52."""

import struct
import unittest

import dorvel as dv
import flats
import peer_client as pc
from test_server import Peer

# Postings made between syncs.
NEW_SUBJECT = '{"id": 270, "kind": "subject", "subject": "New", "owner": 1000}'
NEW_REPLY = '{"id": 204, "kind": "reply", "subject": "Re: Welcome", "owner": 1001}'


class TreeSyncTest(Peer):
    def control(self, *lines):
        for line in lines:
            self.assertTrue(self.server.control(line).startswith("OK"), line)

    def sync(self, c, item_id, before=0):
        job = c.request(31, struct.pack("<IB", item_id, before))
        return job, [pc.read_sync(r) for r in c.replies(job, lambda r: r.byte() == 255)]

    def test_changes_reach_the_next_sync_of_their_section_once(self):
        c = self.logged_on()
        self.control("change insert 101 " + NEW_SUBJECT,
                     "change insert 200 " + NEW_REPLY,
                     "change move 240 121",              # into another section
                     "change delete 203",
                     "change update 220 {\"text\": \"Open Friday.\"}",
                     "change lock 231 1001",
                     "change update 231 {\"name\": \"plan-2.txt\"}",
                     "change move 210 200 0")            # a subject becomes a reply
        _, got = self.sync(c, 100)
        self.assertEqual(got, [
            (4, 200, 200, 203),                  # a reply goes with its thread and parent
            (10, 220),                           # new content: fetch it again
            (7, 231, 1001, b"Jones"),            # lock, with the holder's record
            (8, 231, b"plan-2.txt"),             # a document's record read again
            ("batch", 6, 3, [(1, 270, 270, 0, 1),
                             (1, 200, 204, 3, 3),
                             (4, 240, 240),
                             (4, 210, 210),
                             (1, 200, 210, 3, 3),  # moved below 200: new there
                             (5, 100, 0)]),
            ("end",)])
        _, got = self.sync(c, 121, before=0)     # the postbox stands for its section
        self.assertEqual(got, [("batch", 2, 3, [(1, 240, 240, 0, 0), (5, 120, 0)]), ("end",)])
        self.assertEqual(self.sync(c, 100, before=1)[1], [("end",)])
        self.assertEqual(self.sync(c, 4242)[1], [("end",)])

        # The tree itself changed: the children of the postbox and of 200.
        job = c.request(9, struct.pack("<IBB", 101, 20, 1))
        ids = [peek(r, f) for f, r in c.item_stream(job)]
        self.assertEqual(ids, [200, 220, 230, 250, 260, 270])
        job = c.request(9, struct.pack("<IBB", 200, 20, 1))
        self.assertEqual([peek(r, f) for f, r in c.item_stream(job)], [210, 201, 204])

    def test_single_form_pages_continue_with_request_32(self):
        c = self.logged_on()
        self.control("sync form single", "sync page 2",
                     "change insert 101 " + NEW_SUBJECT,
                     "change delete 250",
                     "change unlock 231")
        job, first = None, []
        job = c.request(31, struct.pack("<IB", 100, 0))
        first = [pc.read_sync(r) for r in c.replies(job, lambda r: True)]
        first.append(pc.read_sync(c.replies(job, lambda r: True)[0]))
        self.assertEqual(first, [(1, 270, 101, 270, 19), (4, 250, 101, 250)])
        self.assertIsNone(c.recv_packet(timeout=0.2))    # the rest waits for the client
        c.send_flats([flats.FlatWriter().number(32).number(job).long(100).bytes()])
        rest = [pc.read_sync(r) for r in c.replies(job, lambda r: r.byte() == 255)]
        self.assertEqual(rest, [(9, 231), ("batch", 7, 3, [(5, 100, 0)]), ("end",)])

        # A cancelled sync sends nothing more; request 32 for it is not known.
        self.control("change delete 260", "change delete 220", "sync page 1")
        job = c.request(31, struct.pack("<IB", 100, 1))
        self.assertEqual(pc.read_sync(c.replies(job, lambda r: True)[0]), (4, 260, 101, 260))
        c.send_flats([flats.FlatWriter().number(18).number(job).byte(0).bytes(),
                      flats.FlatWriter().number(32).number(job).long(100).bytes()])
        self.assertIsNotNone(self.server.wait_for("unknown-job", job=job - 0x10000))
        self.assertIsNone(c.recv_packet(timeout=0.2))

    def test_personal_area_changes_come_as_message_52(self):
        ann = self.logged_on()
        bob = self.client()
        bob.expect_version()
        job, status, _ = bob.logon("Jones", "Bob", "secret")
        self.assertEqual(status, 0)
        bob.item_stream(job)
        self.control('change insert 901 {"id": 911, "kind": "subject", "owner": 1001,'
                     ' "participants": [1000, 1001]}')
        pushed = [ann.recv_flats()]
        job = ann.request(4, struct.pack("<I", 910))      # Ann deletes her own subject
        pushed.append(ann.recv_flats())
        self.assertEqual(ann.recv_flats(), [flats.FlatWriter().number(job).byte(0).bytes()])
        got = []
        for (f,) in pushed:
            r = flats.FlatReader(f)
            self.assertEqual(r.number(), 52)
            got.append(pc.read_sync(r))
        self.assertEqual(got, [(1, 911, 901, 911, 19), (4, 910, 901, 910)])
        self.assertIsNone(bob.recv_packet(timeout=0.2))  # not Bob's area
        self.assertEqual(self.sync(ann, 900)[1], [("end",)])

    def test_changes_the_tree_cannot_take_are_refused(self):
        before = len(self.server.dorvel.changes)
        cases = [
            "change insert 101 {\"id\": 200, \"kind\": \"reply\"}",      # id in use
            "change insert 101 {\"id\": 280, \"kind\": \"section\"}",
            "change insert 101 {\"id\": 280, \"kind\": \"reply\", \"text\": \"\\u20ac\\u4e00\"}",
            "change insert 1000 {\"id\": 280, \"kind\": \"reply\"}",    # a user holds no postings
            "change insert 101 [1]",
            "change move 200 202",                                       # below itself
            "change move 110 101",                                       # a section
            "change delete 101",
            "change delete 4242",
            "change lock 230 1000",                                      # a folder
            "change lock 231 100",                                       # not a user
            "change update 200 {\"id\": 5}",
            "change rename 200",
        ]
        for line in cases:
            with self.subTest(line):
                self.assertTrue(self.server.control(line).startswith("ERR"))
        self.assertEqual(len(self.server.dorvel.changes), before)
        self.assertNotIn(280, self.server.dorvel.items)
        self.assertEqual([i.id for i in self.server.dorvel.get(101).children],
                         [200, 210, 220, 230, 240, 250, 260])


def peek(r, flags):
    leads = r.data[r.pos] in (dv.SUBJECT, dv.FOLDER, dv.DOCUMENT) or (
        r.data[r.pos] == dv.SECTION and flags & dv.WITH_POSTBOX)
    return struct.unpack_from("<I", r.data, r.pos + (4 if leads else 1))[0]


if __name__ == "__main__":
    unittest.main()
