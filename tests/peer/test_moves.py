"""Request 43 of the server double: which moves it refuses, what an accepted
move changes, and that a reply moved with a name becomes a subject."""

import os
import unittest

import dorvel as dv
import tesmarin_server as ts
from test_requests import body
from test_server import HERE, Peer


class MoveTest(Peer):
    def move(self, c, item, present, parent, name=""):
        job = c.request(43, body(("u32", item), ("u32", present), ("u32", parent), ("s", name)))
        (r,) = c.replies(job, lambda r: True)
        status = r.byte()
        self.assertEqual(r.left(), 0)
        return status

    def test_moves_refused_and_accepted(self):
        ann = self.logged_on()
        d = self.server.dorvel
        cases = [
            ("wrong present parent", (260, 230, 230), 17),
            ("into its own subtree", (230, 101, 231), 17),
            ("no such item", (9999, 101, 230), 2),
            ("another user's item without the delete right", (300, 121, 101), 99),
            ("own subject into the folder", (260, 101, 230), 0),
        ]
        for what, (item, present, parent), expected in cases:
            with self.subTest(what):
                self.assertEqual(self.move(ann, item, present, parent), expected)
        self.assertEqual(d.get(260).parent.id, 230)
        self.assertEqual(d.get(300).parent.id, 121)

        # A reply without children, moved to the postbox with a name.
        self.assertEqual(self.move(ann, 202, 201, 101, "Split off"), 0)
        moved = d.get(202)
        self.assertEqual((moved.kind, moved.get("subject"), moved.parent.id), (dv.SUBJECT, "Split off", 101))
        event = self.server.wait_for("move", id=202)
        self.assertEqual((event["present"], event["parent"], event["title"]), (201, 101, "Split off"))


class IdsAndNewStateTest(unittest.TestCase):
    """What the Dorvel of the double keeps about ids and new items, as a
    server does: an id is given once, and a section with new items in it
    says so."""

    def dorvel(self):
        return dv.Dorvel.load(os.path.join(HERE, "fixtures", "small_dorvel.json"))

    def test_an_id_is_given_once_whatever_went(self):
        d = self.dorvel()
        given = []
        # Posted, moved away and removed in turn: every new subject gets an
        # id of its own, though each time the newest item is gone.
        for n in range(4):
            item_id = d.new_id()
            d.insert(101, {"id": item_id, "kind": "subject", "subject": "Mv %d" % n})
            d.move(item_id, 121)
            d.delete(item_id)
            given.append(item_id)
        self.assertEqual(len(set(given)), 4, given)
        self.assertEqual(d.insert(101, {"kind": "subject", "subject": "Named by the double"})["id"],
                         given[-1] + 1)
        # An id that went is not given again, not even when asked for.
        with self.assertRaises(dv.FixtureError):
            d.insert(101, {"id": given[0], "kind": "subject", "subject": "Again"})
        with self.assertRaises(dv.FixtureError):
            d.insert(101, {"id": 203, "kind": "reply"})

    def test_a_section_holding_new_items_is_new(self):
        d = self.dorvel()
        # The fixture's Dorvel holds the new Welcome; Archive holds nothing new.
        self.assertEqual((d.get(100).get("state", 0), d.get(120).get("state", 0)), (3, 0))
        d.insert(120, {"id": 7000, "kind": "subject", "subject": "Fresh"})
        self.assertEqual(d.get(120).get("state"), 3)
        # A reply below an old subject: the subject has new below, its
        # section is new.
        d.insert(110, {"id": 7001, "kind": "subject", "subject": "Read", "state": 0})
        d.get(110).fields["state"] = 0
        d.insert(7001, {"id": 7002, "kind": "reply", "subject": "Re: Read"})
        self.assertEqual((d.get(7001).get("state"), d.get(110).get("state")), (2, 3))


class SectionMoveTest(Peer):
    move = MoveTest.move

    def setUp(self):
        self.server = ts.PeerServer(dv.Dorvel.load(os.path.join(HERE, "fixtures", "sections_dorvel.json"))).start()
        self.clients = []

    def test_sections_move_under_sections_only(self):
        ann = self.logged_on()
        d = self.server.dorvel
        cases = [
            ("into its own subsection", (110, 100, 130), 17),
            ("onto a posting", (150, 100, 200), 17),
            ("Archive under Projects", (150, 100, 110), 0),
        ]
        for what, (item, present, parent), expected in cases:
            with self.subTest(what):
                self.assertEqual(self.move(ann, item, present, parent), expected)
        self.assertEqual(d.get(150).parent.id, 110)
        self.assertEqual([c.id for c in d.get(100).children], [101, 110, 160, 170])
        self.assertEqual(d.get(151).parent.id, 150)


if __name__ == "__main__":
    unittest.main()
