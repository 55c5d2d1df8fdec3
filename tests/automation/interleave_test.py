#!/usr/bin/env python3
"""Eight automation clients at once on one session: each posts subjects and
replies while the others walk and count the same section, so that list
replies come between a post and its answer. Every call is answered as soon as its reply is handled, every
accepted subject is in the session's tree, and each reply names its
subject. Started by automation_tests (which serves the socket in its own
process, with a long wait time): this script starts the double and prints
"PORT n" so that side logs on to it."""
import os
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import autoclient as ac  # noqa: E402
import members_test as mt  # noqa: E402
from members_test import events  # noqa: E402

CLIENTS = 8
POSTS = 10
# Far below the wait time the serving side sets (120 s): a call that waited
# on past its handled reply sleeps until its time check, or until some
# other event comes.
PROMPT = 20


class Failure(Exception):
    pass


class Interleave(unittest.TestCase):
    def test_eight_clients_post_while_others_walk(self):
        clients = [ac.Client(timeout=180) for _ in range(CLIENTS)]
        try:
            self.run_clients(clients)
        finally:
            for c in clients:
                c.close()

    def run_clients(self, clients):
        def must(c, obj, name, *args):
            return c.must(Failure, obj, name, *args)

        first = clients[0]
        # Archive gets more subjects than one batch of its list, from a
        # session of its own: the session below loads them a batch at a
        # time while the posts go on.
        app = first.create().value
        d, _ = must(first, app, "AddDorvel", mt.DEFINITION, "Bob Jones", "secret")
        archive, _ = must(first, d, "Navigate", ":Archive", 0)
        for n in range(30):
            first.release(must(first, archive, "AddSubject", "Filler %d" % n, "x", "", 0)[0])
        news, _ = must(first, d, "Navigate", ":News", 0)
        before = [must(first, section, "Count", "Subject")[0] for section in (news, archive)]
        for obj in (news, archive, d):
            first.release(obj)
        d, _ = must(first, app, "AddDorvel", mt.DEFINITION, "Bob Jones", "secret")
        # The others work in the session the first one opened.
        sections = []
        for c in clients:
            dorvel = d if c is first else must(c, c.create().value, "Find", "Dorvel", None, "", 0)[0]
            sections.append([must(c, dorvel, "Navigate", path, 0)[0] for path in (":News", ":Archive")])

        slowest = []
        subjects = {}
        errors = []

        def timed(c, obj, name, *args):
            started = time.time()
            r = must(c, obj, name, *args)
            slowest.append((time.time() - started, name))
            return r

        def work(k):
            c = clients[k]
            try:
                for i in range(POSTS):
                    name = "Client %d post %d" % (k, i)
                    news = sections[k][i % 2]
                    subject, status = timed(c, news, "AddSubject", name, "Text %d of %d." % (i, k), "", 0)
                    if status != 0 or subject is None:
                        raise Failure("%s: status %d" % (name, status))
                    subjects[name] = timed(c, subject, "ID")[0]
                    if timed(c, subject, "AddMessage", "Reply to " + name, "", 0)[1] != 0:
                        raise Failure("the reply to %s was refused" % name)
                    # A walk of the list the others post into.
                    timed(c, news, "Count", "Subject")
                    c.release(subject)
            except Exception as e:  # noqa: BLE001 - reported by the main thread
                errors.append("client %d: %r" % (k, e))

        threads = [threading.Thread(target=work, args=(k,)) for k in range(CLIENTS)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(300)
        self.assertEqual(errors, [])
        took, name = max(slowest)
        self.assertLess(took, PROMPT, "a %s call waited %.1f s past its reply" % (name, took))

        # Every accepted subject is in the tree the session walks.
        self.assertEqual(len(subjects), CLIENTS * POSTS)
        posted = CLIENTS * POSTS // 2
        self.assertEqual([must(first, section, "Count", "Subject") for section in sections[0]],
                         [(before[0] + posted, 0), (before[1] + posted, 0)])
        missing = [name for name in subjects
                   if must(first, sections[0][int(name.split()[-1]) % 2], "Find", "Subject", None, name, 1)[1] != 0]
        self.assertEqual(missing, [])
        # Each reply went out under its subject.
        ids = set(subjects.values())
        replies = [e["fields"] for e in events("post") if e.get("fields", {}).get("text", "").startswith("Reply to ")]
        self.assertEqual(len(replies), CLIENTS * POSTS)
        self.assertEqual([r for r in replies if r.get("reply_to") not in ids], [])


if __name__ == "__main__":
    sys.exit(mt.main())
