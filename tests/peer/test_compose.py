"""The double keeps the mark a post's flags ask for on the new item's thread."""

import struct
import unittest

import dorvel as dv
import flats
from test_requests import body
import peer_client as pc
from test_server import ANN, Peer


def post_form(kind, subject, text, reply_to=None):
    w = flats.FlatWriter().byte(kind)
    mark = w.mark_length()
    w.byte(0).byte(0).string(subject).string(text)
    w.end_length(mark)
    if reply_to is not None:
        w.long(reply_to)
    return w.bytes()


class PostMarkTest(Peer):
    def ask(self, c, opcode, data):
        job = c.request(opcode, data)
        (r,) = c.replies(job, lambda r: True)
        return r

    def test_the_flags_mark_the_thread_and_only_with_a_level(self):
        c = self.logged_on()

        def post(parent, flags, rec):
            r = self.ask(c, 3, body(("u8", 1), ("u32", parent), ("u16", flags), ("raw", rec)))
            return r.long()

        marks = self.server.dorvel.marks
        subject = post(100, 0x0008, post_form(dv.SUBJECT, "Marked", "A new thread"))
        self.assertGreater(subject, 0)
        self.assertIn(0x08, [v for (u, i), v in marks.items() if i == subject])
        plain = post(100, 0, post_form(dv.SUBJECT, "Plain", "Not marked"))
        self.assertNotIn(plain, [i for (u, i) in marks])
        # A reply with level 1 marks its thread, not itself.
        reply = post(plain, 0x0004, post_form(dv.REPLY, "", "Re", reply_to=plain))
        self.assertGreater(reply, 0)
        self.assertIn(0x06, [v for (u, i), v in marks.items() if i == plain])
        self.assertNotIn(reply, [i for (u, i) in marks])

    def test_new_items_are_stamped_on_the_servers_clock(self):
        """The fixture's server time is the double's clock: a post, the mark
        its flags make and the next logon stand just after it, not at the
        machine's time (the client takes the difference for a time zone)."""
        start = self.server.dorvel.server["time"]
        c = self.logged_on()
        r = self.ask(c, 3, body(("u8", 1), ("u32", 100), ("u16", 0x0008),
                                ("raw", post_form(dv.SUBJECT, "Clocked", "Stamped"))))
        subject, posted = r.long(), r.long()
        marks = [e.item.get("time") for e in self.server.dorvel.track.entries.values()
                 if e.item.kind == dv.MARK and e.item.get("target") == subject]
        again = self.client()
        again.expect_version()
        _, status, logon = again.logon(*ANN)
        self.assertEqual(status, 0)
        for what, when in [("post", posted), ("mark", marks[0]), ("logon", pc.read_logon_data(logon)["time"])]:
            self.assertTrue(start <= when < start + 600, "%s stamped %d, the server's clock began at %d"
                            % (what, when, start))

    def test_a_posted_mark_outlives_the_session(self):
        """Marked by a post, the thread is listed in the poster's Track list
        and comes marked to the poster's next session, and not to others."""
        c = self.logged_on()
        job = c.request(3, body(("u8", 1), ("u32", 100), ("u16", 0x0008),
                                ("raw", post_form(dv.SUBJECT, "Kept", "Marked when posted"))))
        (r,) = c.replies(job, lambda r: True)
        subject = r.long()
        self.assertGreater(subject, 0)
        user = self.server.dorvel.get(subject).get("owner")
        marks = [e for e in self.server.dorvel.track.entries.values()
                 if e.user == user and e.item.kind == dv.MARK]
        self.assertEqual([e.item.get("target") for e in marks], [subject])

        def flags_of(client):
            job = client.request(2, bytes([1, 1]) + struct.pack("<I", subject))
            ((flags, rec),) = client.item_stream(job)
            return flags

        again = self.logged_on()
        self.assertEqual(flags_of(again) & 0x000C, 0x0008)
        # Unmarked, it leaves the Track list and comes unmarked.
        job = again.request(36, struct.pack("<I", subject))
        (r,) = again.replies(job, lambda r: True)
        self.assertEqual(r.byte(), 0)
        self.assertEqual([e for e in self.server.dorvel.track.entries.values()
                          if e.item.kind == dv.MARK and e.item.get("target") == subject], [])
        self.assertEqual(flags_of(again) & 0x000C, 0)

    def test_an_id_is_never_given_twice(self):
        """A new item gets an id no item had, even after the newest one (and
        the ids of its attachments) went."""
        c = self.logged_on()
        given = []
        for n in range(3):
            job = c.request(3, body(("u8", 1), ("u32", 100), ("u16", 0),
                                    ("raw", post_form(dv.SUBJECT, "Short-lived %d" % n, "Gone soon"))))
            (r,) = c.replies(job, lambda r: True)
            given.append(r.long())
            self.assertGreater(given[-1], 0)
            self.server.dorvel.delete(given[-1])
        self.assertEqual(len(set(given)), 3, given)


if __name__ == "__main__":
    unittest.main()
