#!/usr/bin/env python3
"""Calls run side by side, and beside the user, on a virtual X server
against the server double.

Bob is logged on in his own window.
  - Eight clients post into News, the double taking 0.4 s over each post,
    while Bob opens Help > About twice and leaves it up a few seconds: no
    post returns later than (n + 1) x 0.55 s + 1 s after it was sent, n
    being the posts that reached the double before it and were still
    unanswered.
From then on the double never answers posts, and three clients (B, C and
D) loop Count and GetByID on Bob's session: each call must answer within
CALL_SECONDS throughout.
  - Client E posts, shuts its sending side (it still wants the reply),
    and goes a second later: its post is cancelled at once;
  - client A posts a subject in News on the same session, and Bob opens
    Help > About, a modal dialog, by the keyboard, and leaves it open: A's
    post answers a failed status at the wait time while the dialog is
    still up, and no "Server is not responding" question comes, then or
    later;
  - Bob closes the dialog, and opens File > Exit by the keyboard (Alt+F,
    then x): the close question comes at the first try, Escape answers it;
  - Bob presses Alt+F4; while the close question is up, A posts again (and
    waits for the server), and Bob presses Return: the program closes at
    the first try, with A's call still waiting, and ends with status 0, the
    sanitizer build reporting nothing.

usage: side_by_side_xvfb_test.py DEMO SERVER FIXTURE"""

import json
import os
import socket
import sys
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "support"))
import autoclient as ac  # noqa: E402
from xvfb_program import Failure, XProgram, run_program_test  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "2260"))
DEFINITION = "tDemo,#127.0.0.1"
DOCUMENT = 231
# The wait time of the program (seconds), as its settings give it.
WAIT_SECONDS = 8
# What a call of B, C or D may take: a second, and as much again for a
# loaded machine. Behind a call that waits for a silent server they would
# wait the whole wait time, and then behind a question nobody answers.
CALL_SECONDS = 2.0
# Far more than a loaded machine takes to show a box or a menu.
ANSWER_SECONDS = 8
QUESTION = r"^BOX .*All open sessions will be closed"
NOT_RESPONDING = "not responding"


class Program(XProgram):
    settle_seconds = 0.3

    def __init__(self, demo, server, fixture, display, tmp):
        self.start(demo, server, fixture, display, tmp,
                   "[Tesmarin]\nDoSplash=0\nTimeout=%d\nConnect0=%s\n[tips]\n1155=1\n" % (WAIT_SECONDS, DEFINITION),
                   env={"XDG_RUNTIME_DIR": ""})
        self.socket = os.path.join(self.home, "run", "automation")


class Loopers:
    """B, C and D: each call timed, until told to stop."""

    def __init__(self, path):
        self.path = path
        self.faults = []
        self.slow = []
        self.calls = 0
        self.stop = False
        self.lock = threading.Lock()
        self.threads = [threading.Thread(target=self.loop, args=(k,), daemon=True) for k in range(3)]
        for t in self.threads:
            t.start()

    def loop(self, k):
        c = ac.Client(self.path, timeout=120)
        try:
            dorvel = c.call(c.create().value, "Find", "Dorvel", None, "", 0).value
            if not dorvel:
                raise AssertionError("client %d found no Dorvel" % k)
            while not self.stop:
                for member, args in (("Count", ("Subject",)), ("GetByID", ((ac.I4, DOCUMENT),))):
                    sent = time.time()
                    r = c.call(dorvel, member, *args)
                    took = time.time() - sent
                    if self.stop:
                        return
                    with self.lock:
                        self.calls += 1
                        if r.code != ac.OK or r.status != 0:
                            self.faults.append("client %d: %s answered %r" % (k, member, r))
                        if took > CALL_SECONDS:
                            self.slow.append("client %d: %s took %.1f s" % (k, member, took))
        except (OSError, EOFError):
            if not self.stop:
                with self.lock:
                    self.faults.append("client %d lost its connection" % k)
        except Exception as e:  # noqa: BLE001
            with self.lock:
                self.faults.append("client %d: %r" % (k, e))
        finally:
            c.close()

    def check(self, when):
        with self.lock:
            if self.faults or self.slow:
                raise Failure("%s: %r %r" % (when, self.faults[:5], self.slow[:5]))


class Poster:
    """A: a post in News whose reply it reads on a thread of its own."""

    def __init__(self, path):
        self.client = ac.Client(path, timeout=120)
        dorvel = self.client.call(self.client.create().value, "Find", "Dorvel", None, "", 0).value
        self.news = self.client.call(dorvel, "Navigate", ":News", 0).value
        if not self.news:
            raise Failure("A found no News")
        self.reply = None
        self.sent = self.took = None

    def post(self, name):
        self.reply = None
        self.sent = time.time()
        self.client.start_call(self.news, "AddSubject", name, "text", "", 0)
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        try:
            self.reply = self.client.read_reply()
        except (OSError, EOFError) as e:
            self.reply = e
        self.took = time.time() - self.sent


def count(p, event):
    """How many events of that name the double has told so far."""
    if not os.path.exists(p.events):
        return 0
    with open(p.events) as f:
        return len([line for line in f if json.loads(line).get("event") == event])


POSTERS = 8
# The double holds each post's answer on its own, so the posters run side by
# side: each posts for about 20 s, past both rounds of the dialog.
POSTS = 50
POST_SECONDS = 0.4
WORK_SECONDS = 0.15
SLACK_SECONDS = 1.0
DIALOG_SECONDS = 4


def about_box(p, what):
    """Help > About by the keyboard, at the first try."""
    p.focus("Tesmarin - ")
    p.xdo("key", "--clearmodifiers", "alt+h")
    time.sleep(0.4)
    p.xdo("key", "a")
    p.expect(r"^BOX About", ANSWER_SECONDS, "Help > About opened no dialog at the first try " + what)


def posts_beside_dialogs(p):
    """Eight clients post while Bob opens a dialog and leaves it up."""
    if p.control("script slow 3 %d" % int(POST_SECONDS * 1000)) != "OK":
        raise Failure("the double took no slow rule")
    clients = [Poster(p.socket) for _ in range(POSTERS)]
    calls, errors = {}, []
    lock = threading.Lock()

    def post(k):
        c = clients[k]
        try:
            for i in range(POSTS):
                name = "Order %d.%d" % (k, i)
                sent = time.time()
                r = c.client.call(c.news, "AddSubject", name, "text", "", 0)
                with lock:
                    calls[name] = (sent, time.time())
                if r.code != ac.OK or r.status != 0:
                    raise AssertionError("%s: %r" % (name, r))
                c.client.release(r.value)
        except Exception as e:  # noqa: BLE001 - reported below
            with lock:
                errors.append("poster %d: %r" % (k, e))

    threads = [threading.Thread(target=post, args=(k,), daemon=True) for k in range(POSTERS)]
    for t in threads:
        t.start()
    for round_ in range(2):
        time.sleep(0.3)
        about_box(p, "while clients posted")
        with lock:
            if len(calls) == POSTERS * POSTS:
                raise Failure("the posts were over before the dialog came")
        time.sleep(DIALOG_SECONDS)
        p.xdo("key", "Escape")
        p.expect(r"^BOXGONE", ANSWER_SECONDS, "Escape did not close the dialog at the first try")
    for t in threads:
        t.join(120)
    p.control("script clear")
    for c in clients:
        c.client.close()
    if errors:
        raise Failure("posts failed: %r" % errors)
    with open(p.events) as f:
        order = [e["fields"]["subject"] for e in map(json.loads, f)
                 if e.get("event") == "post" and e.get("fields", {}).get("subject", "").startswith("Order ")]
    if sorted(order) != sorted(calls):
        raise Failure("the double saw posts %r, the clients sent %r" % (sorted(order), sorted(calls)))
    late = []
    for at, name in enumerate(order):
        sent, returned = calls[name]
        ahead = len([x for x in order[:at] if calls[x][1] > sent])
        bound = (ahead + 1) * (POST_SECONDS + WORK_SECONDS) + SLACK_SECONDS
        if returned - sent > bound:
            late.append("%s took %.1f s with %d ahead (bound %.1f s)" % (name, returned - sent, ahead, bound))
    if late:
        raise Failure("posts waited for the user's dialog: %r" % late)


def cancels(p):
    return count(p, "cancel")


def half_closed_then_gone(p, loopers):
    """E posts, shuts its sending side, and goes: its post is cancelled."""
    e = Poster(p.socket)
    before, stalled = cancels(p), count(p, "stalled")
    # Nothing reads its reply: a read under way would keep its socket open.
    e.client.start_call(e.news, "AddSubject", "Half closed", "text", "", 0)
    p.wait_until(lambda: count(p, "stalled") > stalled, 10, "E's post never reached the double")
    e.client.sock.shutdown(socket.SHUT_WR)
    time.sleep(1)
    if cancels(p) != before:
        raise Failure("the post of a client that still wants its reply was cancelled")
    e.client.sock.close()
    p.wait_until(lambda: cancels(p) > before, 3, "the post of a client gone was not cancelled at once")
    loopers.check("while E was half closed")


def no_question(p):
    for line in p.lines():
        if line.startswith("BOX") and NOT_RESPONDING in line:
            raise Failure("a call asked the user: %s" % line)


def run(p):
    p.expect(r"^DIALOG Open Session", 60, "the Open Session dialog did not come")
    time.sleep(0.5)
    p.logon()
    p.expect(r"^WINDOWS 1", 30, "the Dorvel window did not open")
    end = time.time() + 30
    while not os.path.exists(p.socket):
        if time.time() > end:
            raise Failure("no automation socket")
        time.sleep(0.1)
    posts_beside_dialogs(p)
    a = Poster(p.socket)
    loopers = Loopers(p.socket)
    p.wait_until(lambda: loopers.calls >= 20 or loopers.faults, 60, "the clients did not get going")
    loopers.check("before the post")
    if p.control("script stall 3") != "OK":
        raise Failure("the double took no stall rule")
    half_closed_then_gone(p, loopers)

    # A waits for a silent server while Bob opens a modal dialog.
    a.post("Stalled 1")
    time.sleep(0.5)
    about_box(p, "while A waited")
    p.wait_until(lambda: a.reply is not None, WAIT_SECONDS + 15, "A's post never answered")
    if isinstance(a.reply, Exception) or a.reply.code != ac.OK or a.reply.status == 0 or a.reply.value:
        raise Failure("A's post answered %r, not a failed status" % (a.reply,))
    if a.took < WAIT_SECONDS - 1:
        raise Failure("A's post gave up after %.1f s, before the wait time" % a.took)
    if p.proc.poll() is not None:
        raise Failure("the program ended")
    time.sleep(2)
    no_question(p)
    loopers.check("while A waited and the dialog was open")
    p.xdo("key", "Escape")
    p.expect(r"^BOXGONE", ANSWER_SECONDS, "Escape did not close the dialog at the first try")

    # File > Exit by the keyboard, answered with Escape.
    p.focus("Tesmarin - ")
    p.xdo("key", "--clearmodifiers", "alt+f")
    time.sleep(0.3)
    p.xdo("key", "x")
    p.expect(QUESTION, ANSWER_SECONDS, "Alt+F and x brought no question at the first try")
    time.sleep(0.3)
    p.xdo("key", "Escape")
    p.expect(r"^BOXGONE", ANSWER_SECONDS, "Escape on the question was not taken at the first try")
    loopers.check("while Bob used the menu")

    # The close question, a call that begins under it, and Return.
    p.focus("Tesmarin - ")
    p.xdo("key", "--clearmodifiers", "alt+F4")
    p.expect(QUESTION, ANSWER_SECONDS, "Alt+F4 brought no question at the first try")
    a.post("Stalled 2")
    time.sleep(1)
    no_question(p)
    loopers.check("under the close question")
    loopers.stop = True
    p.xdo("key", "Return")
    p.ended(ANSWER_SECONDS + 30, "Return was pressed on the close question while a call waited")
    no_question(p)
    return None


def main():
    return run_program_test(__doc__, sys.argv[1:], FIRST_DISPLAY, "tesmarin-side-", "TESMARIN_KEEP_SIDE", Program,
                            run, "calls ran side by side and beside the user, and none asked anybody")


if __name__ == "__main__":
    sys.exit(main())
