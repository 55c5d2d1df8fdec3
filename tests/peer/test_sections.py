"""The section commands at the server double: marks posted as records with
request 3 and removed with 36, and request 4 on a section."""

import unittest

import dorvel as dv
import flats
from test_compose import post_form
from test_requests import body
from test_server import Peer


def mark_record(target, flags):
    return flats.FlatWriter().byte(dv.MARK).long(target).byte(flags).byte(0).bytes()


class SectionRequests(Peer):
    def ask(self, c, opcode, data):
        job = c.request(opcode, data)
        (r,) = c.replies(job, lambda r: True)
        return r

    def status(self, c, opcode, data):
        r = self.ask(c, opcode, data)
        status = r.byte()
        self.assertEqual(r.left(), 0)
        return status

    def post(self, c, record):
        r = self.ask(c, 3, body(("u8", 1), ("u32", 0), ("u16", 0), ("raw", record)))
        return r.long(), r

    def bob(self):
        """A second client, logged on as Bob."""
        bob = self.client()
        bob.expect_version()
        job, status, _ = bob.logon("Jones", "Bob", "secret")
        self.assertEqual(status, 0)
        bob.item_stream(job)
        return bob

    def test_a_section_is_marked_by_a_record_and_unmarked_by_36(self):
        c = self.logged_on()
        mark_id, r = self.post(c, mark_record(110, 0x06))
        self.assertGreater(mark_id, 0)
        r.long()
        self.assertEqual(r.left(), 0)
        self.assertEqual(self.server.dorvel.marks[(1000, 110)], 0x06)
        event = self.server.wait_for("post-mark", target=110)
        self.assertEqual(event["kind"], dv.SECTION)
        self.assertEqual(self.status(c, 36, body(("u32", 110))), 0)
        self.assertNotIn((1000, 110), self.server.dorvel.marks)
        # A target the Dorvel does not hold is refused.
        self.assertEqual(self.post(c, mark_record(9999, 0x06))[0], 0)

    def test_a_section_goes_only_with_the_right_to_manage_it(self):
        c = self.logged_on()
        self.post(c, mark_record(120, 0x06))
        self.assertEqual(self.status(c, 4, body(("u32", 120))), 99)
        self.assertIsNotNone(self.server.dorvel.get(120))
        self.server.dorvel.get(120).fields["rights"] = 0x86
        self.assertEqual(self.status(c, 4, body(("u32", 120))), 0)
        self.assertIsNone(self.server.dorvel.get(120))
        self.assertIsNone(self.server.dorvel.get(121), "its postbox goes with it")
        self.assertNotIn((1000, 120), self.server.dorvel.marks)
        self.assertEqual(self.server.dorvel.changes[-1]["what"], "remove")
        self.assertEqual(self.server.dorvel.changes[-1]["id"], 120)
        # The top section stays.
        self.assertEqual(self.status(c, 4, body(("u32", 100))), 99)


    def test_the_other_clients_hear_that_a_section_went(self):
        bob = self.bob()
        ann = self.logged_on()
        self.server.dorvel.get(120).fields["rights"] = 0x86
        self.assertEqual(self.status(ann, 4, body(("u32", 120))), 0)
        notice = flats.FlatReader(bob.recv_flats(timeout=5)[0])
        self.assertEqual((notice.number(), notice.byte(), notice.byte(), notice.long()), (17, 0, dv.SECTION, 120))
        self.assertIsNone(ann.recv_flats(timeout=0.5), "the deleting client hears only its reply")

    def test_a_section_renamed_by_one_who_manages_it_is_told_to_the_others(self):
        bob = self.bob()
        ann = self.logged_on()
        record = (flats.FlatWriter().byte(dv.SECTION).short(0).string("Dorvel B\xfcro \u20ac").short(0)
                  .number(0).number(0).number(0).number(0).long(0).long(0).long(0).bytes())
        # Ann owns nothing there and the section gives the right to manage.
        self.assertEqual(self.status(ann, 5, body(("u32", 100), ("raw", record))), 0)
        self.assertEqual(self.server.dorvel.get(100).get("name"), "Dorvel B\xfcro \u20ac")
        notice = flats.FlatReader(bob.recv_flats(timeout=5)[0])
        self.assertEqual((notice.number(), notice.byte(), notice.byte(), notice.long()), (17, 2, dv.SECTION, 100))
        self.assertIsNone(ann.recv_flats(timeout=0.5), "the renaming client hears only its reply")
        # A discussion marked as it is posted there gets a Track entry under the new name.
        subject = self.ask(ann, 3, body(("u8", 1), ("u32", 100), ("u16", 0x0008),
                                        ("raw", post_form(dv.SUBJECT, "After", "the rename")))).long()
        self.assertGreater(subject, 0)
        names = [e.item.get("name") for e in self.server.dorvel.track.entries.values()
                 if e.item.kind == dv.MARK and e.item.get("target") == subject]
        self.assertEqual(names, ["Dorvel B\xfcro \u20ac"])
        # Without the right to manage it, a section's record stays.
        self.server.dorvel.get(100).fields["rights"] = 0x06
        self.assertEqual(self.status(ann, 5, body(("u32", 100), ("raw", record))), 99)


if __name__ == "__main__":
    unittest.main()
