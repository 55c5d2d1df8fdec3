#!/usr/bin/env python3
"""Calls run side by side, each answered when its own work ends: with
eight clients posting into one session and the double answering each post
in 0.4 s, a post returns within (n + 1) x (0.4 s + 0.15 s) + 1 s of its
sending, where n is the number of posts that reached the double before it
and were still unanswered when it was sent (those before it and its own;
0.15 s of other work per call and 1 s for a loaded machine). A client that
goes holds no one. Started by automation_tests (which serves the socket in its own
process): this script starts the double and prints "PORT n" so that side
logs on to it."""
import json
import os
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import autoclient as ac  # noqa: E402
import members_test as mt  # noqa: E402
from members_test import control, events  # noqa: E402

CLIENTS = 8
POSTS = 6
# How long the double holds each post's answer.
POST_SECONDS = 0.4
# What else a post takes besides the double's answer (its other requests,
# the program's work), generously for a loaded machine.
WORK_SECONDS = 0.15
SLACK_SECONDS = 1.0
# How long the double holds each page of the directory.
PAGE_MS = 4000


def bound(ahead):
    """The latest a post may return, from its sending, when ahead posts
    reached the double before it and had not been answered: those and its
    own."""
    return (ahead + 1) * (POST_SECONDS + WORK_SECONDS) + SLACK_SECONDS


class Order(unittest.TestCase):
    def call(self, client, obj, name, *args):
        r = client.call(obj, name, *args)
        self.assertEqual(r.code, ac.OK, (name, args, r))
        return r.value, r.status

    def test_eight_clients_post_against_a_slow_server(self):
        clients = [ac.Client(timeout=120) for _ in range(CLIENTS)]
        try:
            d, status = self.call(clients[0], clients[0].create().value, "AddDorvel", mt.DEFINITION, "Bob Jones",
                                  "secret")
            self.assertEqual(status, 0)
            # All work in the session the first one opened.
            news = []
            for c in clients:
                dorvel = d if c is clients[0] else self.call(c, c.create().value, "Find", "Dorvel", None, "", 0)[0]
                news.append(self.call(c, dorvel, "Navigate", ":News", 0)[0])
            self.assertEqual(control("script slow 3 %d" % int(POST_SECONDS * 1000)), "OK")
            calls, errors = {}, []
            start = threading.Barrier(CLIENTS)

            def post(k):
                c = clients[k]
                try:
                    start.wait()
                    for i in range(POSTS):
                        name = "Order %d.%d" % (k, i)
                        sent = time.time()
                        subject, status = self.call(c, news[k], "AddSubject", name, "text", "", 0)
                        calls[name] = (sent, time.time())
                        if status != 0:
                            raise AssertionError("%s: status %d" % (name, status))
                        c.release(subject)
                except Exception as e:  # noqa: BLE001 - reported below
                    errors.append("client %d: %r" % (k, e))

            threads = [threading.Thread(target=post, args=(k,)) for k in range(CLIENTS)]
            for t in threads:
                t.start()
            for t in threads:
                t.join(300)
            control("script clear")
            self.assertEqual(errors, [])
            # The order in which the posts reached the double.
            order = [e["fields"]["subject"] for e in events("post")
                     if e.get("fields", {}).get("subject", "").startswith("Order ")]
            self.assertEqual(sorted(order), sorted(calls))
            late = []
            for at, name in enumerate(order):
                sent, returned = calls[name]
                ahead = len([x for x in order[:at] if calls[x][1] > sent])
                if returned - sent > bound(ahead):
                    late.append("%s waited %.1f s with %d posts ahead (bound %.1f s)"
                                % (name, returned - sent, ahead, bound(ahead)))
            self.assertEqual(late, [])
        finally:
            control("script clear")
            for c in clients:
                c.close()

    @staticmethod
    def job_of_names(prefix):
        """The job of the directory request the double answered with names
        from prefix, or None."""
        job = None
        last = None
        with open(mt.PEER["events"]) as f:
            for line in f:
                e = json.loads(line)
                if e.get("event") == "request" and e.get("opcode") == 34:
                    last = e.get("job")
                elif e.get("event") == "names" and e.get("prefix") == prefix:
                    job = last
        return job

    def test_a_client_that_goes_holds_no_one(self):
        # Each page of the directory comes late. B looks a name up; A asks
        # for another while B waits, and is killed at once: B's next
        # look-up waits for its own page alone.
        b, a = ac.Client(timeout=120), ac.Client(timeout=120)
        try:
            d, status = self.call(b, b.create().value, "AddDorvel", mt.DEFINITION, "Bob Jones", "secret")
            self.assertEqual(status, 0)
            theirs = self.call(a, a.create().value, "Find", "Dorvel", None, "", 0)[0]
            self.assertEqual(control("script slow-reply 34 %d" % PAGE_MS), "OK")
            b.start_call(d, "Find", "User", None, "Sm", 0)
            time.sleep(0.5)
            a.start_call(theirs, "Find", "User", None, "Jo", 0)
            a.sock.close()
            r = b.read_reply()
            self.assertEqual((r.code, r.status), (ac.OK, 0))
            started = time.time()
            self.assertEqual(self.call(b, d, "Find", "User", None, "Bu", 0)[1], 0)
            took = time.time() - started
            control("script clear")
            pages = 1
            theirs_job = self.job_of_names("JO")
            if theirs_job is not None:
                # A's call was read before its leaving (on a loaded
                # machine): its request went, and must be cancelled; the
                # double answers in turn and sends that page all the same.
                self.assertIn(theirs_job, [e.get("job") for e in events("cancel")],
                              "the request of a client gone was not cancelled")
                pages = 2
            self.assertLess(took, pages * PAGE_MS / 1000.0 + SLACK_SECONDS,
                            "a look-up waited for the call of a client gone")
        finally:
            control("script clear")
            a.close()
            b.close()


if __name__ == "__main__":
    sys.exit(mt.main())
