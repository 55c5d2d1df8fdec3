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
