#!/usr/bin/env python3
"""Calls whose arguments the program must refuse, or whose answer is of
another kind than asked, without harm to the session: a user looked up by
the id of a section, a subject or the group Everyone; searches whose words
no request can hold; attachments that are no regular files, or too many.
Each answers its status at once, nothing malformed reaches the server, and
the session and the other client's objects stay. Started by
automation_tests (which serves the socket in its own process): this
script starts the double and prints "PORT n" so that side logs on to it."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import autoclient as ac  # noqa: E402
import members_test as mt  # noqa: E402
from members_test import events  # noqa: E402


class Refusals(unittest.TestCase):
    def setUp(self):
        self.c = ac.Client(timeout=60)
        self.app = self.c.create().value
        self.d = self.call(self.app, "AddDorvel", mt.DEFINITION, "Bob Jones", "secret")[0]
        # Another client holds an object of the same session meanwhile.
        self.other = ac.Client(timeout=60)
        d = self.call(self.other.create().value, "Find", "Dorvel", None, "", 0, client=self.other)[0]
        self.lunch = self.call(d, "Find", "Subject", None, "Lunch", 1, client=self.other)[0]

    def tearDown(self):
        self.other.close()
        self.c.close()

    def call(self, obj, name, *args, client=None):
        r = (client or self.c).call(obj, name, *args)
        self.assertEqual(r.code, ac.OK, (name, args, r))
        return r.value, r.status

    def assertSessionStays(self):
        self.assertEqual(self.call(self.d, "Name"), ("Dorvel", 0))
        self.assertEqual(self.call(self.lunch, "Name", client=self.other), ("Lunch", 0))

    def test_a_user_asked_for_by_the_id_of_something_else(self):
        # A section, a subject, a reply and the group Everyone.
        for item_id in (110, 210, 201, 2):
            self.assertEqual(self.call(self.d, "GetUserByID", (ac.I4, item_id)), (None, 6), item_id)
            self.assertSessionStays()
        user, status = self.call(self.d, "GetUserByID", (ac.I4, 1001))
        self.assertEqual(status, 0)
        self.assertEqual(self.call(user, "Type"), ("User", 0))

    def test_search_words_no_request_holds(self):
        searches = len(events("search"))
        for length in (32760, 65535, 65536, 70000):
            self.assertEqual(self.call(self.d, "AddSearch", "w" * length, "", "", "", 0), (None, 2), length)
            self.assertSessionStays()
        self.assertEqual(len(events("search")), searches)
        # A file name no request holds either.
        self.assertEqual(self.call(self.d, "AddSearch", "x", "", "", "f" * 40000, 0), (None, 2))
        # What fits still goes.
        self.assertEqual(self.call(self.d, "AddSearch", "w" * 1000, "", "", "", 0)[1], 0)

    def test_attachments_that_are_no_regular_files(self):
        news = self.call(self.d, "Navigate", ":News", 0)[0]
        folder = tempfile.mkdtemp(prefix="tesmarin-attach")
        fifo = os.path.join(folder, "pipe")
        os.mkfifo(fifo)
        many = []
        for n in range(256):
            path = os.path.join(folder, "f%d" % n)
            with open(path, "w") as f:
                f.write("x")
            many.append(path)
        posts = len(events("post"))
        cases = [("/dev/zero", "a device"), (fifo, "a named pipe"), (folder, "a folder"),
                 (" ".join(many), "256 files")]
        for attachments, what in cases:
            self.assertEqual(self.call(news, "AddSubject", "With " + what, "text", attachments, 0), (None, 2), what)
            self.assertEqual(self.call(self.lunch, "AddMessage", "text", attachments, 0, client=self.other),
                             (None, 2), what)
            self.assertSessionStays()
        self.assertEqual(len(events("post")), posts, "a refused post reached the server")
        subject, status = self.call(news, "AddSubject", "With a file", "text", many[0], 0)
        self.assertEqual(status, 0)
        self.assertIsNotNone(subject)


if __name__ == "__main__":
    sys.exit(mt.main())
