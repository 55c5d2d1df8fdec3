#!/usr/bin/env python3
"""The program logged on through a TCP proxy that spoils the server's side
of the line at the logon (tests/peer/wireproxy.py), on a virtual X server,
driven with xdotool. Replies under job ids the client never used are
dropped and the logon goes through without a box; whatever else the proxy
does, the user is shown a box that says the session ended and why, the box is on the screen, the session's
window goes rather than staying empty without a word, and a second logon
through the same proxy (now sound) works; the program then exits with
status 0 and no sanitizer report.

  cut-every-frame[-batched][-half]  the proxy cuts every connection, the
                   k-th right after its k-th frame (each flat in a frame of
                   its own, or the double's batches; closed both ways, or
                   only towards the client): the user logs on again and
                   again, and each logon cut after one more frame than the
                   last ends
                   in a box that says the server closed the connection,
                   with no window of the dead session left, until a logon
                   has gone through all its frames (more than six: the
                   status, the records and the sections' rows among them)
                   and its Dorvel window stays without a word.

usage: proxy_xvfb_test.py DEMO SERVER FIXTURE [CASE...]
"""

import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "platform", "ui"))
from xvfb_program import Failure, XProgram, keep_or_remove, run_table, unready  # noqa: E402

PROXY = os.path.join(HERE, "..", "peer", "wireproxy.py")
WAIT_SECONDS = 4
FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "230"))
CLOSED = r"closed the connection"
BAD_DATA = r"incorrect data"

ANY = r"."
# No box: replies under job ids the client never used are dropped, and the
# logon goes through to its Dorvel window.
LOGS_ON = None

# name, the proxy's faults, the double's arguments, the message (a pattern).
# "--batch=0" sends each flat in a frame of its own, "--batch=2" two to a
# frame, so that the logon's reply spans frames.
CASES = [
    ("cut-after-challenge", ["cut-after-challenge"], [], CLOSED),
    ("cut-after-status", ["cut-after-logon"], ["--batch=0"], CLOSED),
    ("cut-after-status-batched", ["cut-after-logon"], [], CLOSED),
    ("cut-after-records", ["cut-after-logon-records"], ["--batch=0"], CLOSED),
    ("cut-after-status-reset", ["cut-after-logon:reset"], ["--batch=0"], CLOSED),
    ("cut-after-status-half", ["cut-after-logon:half"], ["--batch=0"], CLOSED),
    ("cut-after-records-half", ["cut-after-logon-records:half"], [], CLOSED),
    ("strays-300", ["strays:300"], [], LOGS_ON),
    ("strays-300-single", ["strays:300"], ["--batch=0"], LOGS_ON),
    # Once the window is open: after the first frame of the section's rows.
    ("strays-300-rows", ["strays:300:9"], [], LOGS_ON),
    # The logon's frames: its challenge, its status with the first record,
    # then the tree's records; and the rows of the first section.
    ("count-8000-logon", ["count:67:2:0x8000"], ["--batch=2"], BAD_DATA),
    ("count-8000-logon-records", ["count:67:3:0x8000"], ["--batch=2"], BAD_DATA),
    ("count-8000-sections", ["count:9:2:0x8000"], ["--batch=2"], BAD_DATA),
    # Two replies after the challenge under each other's job ids, and
    # frames spoilt at random: whatever the logon makes of them, it ends in
    # words or in a working window.
    ("swap-after-challenge", ["swap-after-challenge"], ["--batch=0"], ANY),
    ("random-42", ["random:42"], ["--batch=0"], ANY),
]
# Seconds a logon that met no fault is given to end in a box anyway.
QUIET = 8


class Program(XProgram):
    """The demo calling the proxy, the proxy calling the double."""

    def __init__(self, demo, server, fixture, display, tmp, faults, server_args):
        self.proxy = None
        self.proxy_log = os.path.join(tmp, "proxy.log")

        def relay(port):
            words = ["--log", self.proxy_log]
            for f in faults:
                words += ["--fault", f]
            self.proxy = subprocess.Popen([sys.executable, PROXY, "--upstream", str(port)] + words,
                                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            said = self.proxy.stdout.readline().split()
            if len(said) != 2 or said[0] != "LISTENING":
                raise Failure("the proxy did not start: %r" % said)
            return int(said[1])

        # Bob's account forwards to e-mail: its first-time tip is off here.
        self.start(demo, server, fixture, display, tmp,
                   "[Tesmarin]\nTimeout=%d\nDoSplash=0\nConnect0=tDemo,#127.0.0.1\n[tips]\n1155=1\n" % WAIT_SECONDS,
                   server_args=server_args, relay=relay)

    def stop(self):
        if self.proxy and self.proxy.poll() is None:
            self.proxy.kill()
        if self.proxy:
            self.proxy.wait()
        XProgram.stop(self)

    def faults_done(self):
        """What the proxy says it did to the line."""
        with open(self.proxy_log) as f:
            return [l.strip() for l in f if l.startswith("FAULT")]

    def windows(self):
        said = [l for l in self.lines() if l.startswith("WINDOWS")]
        return said[-1] if said else "WINDOWS 0"


def open_session_again(p):
    """The Open Session dialog, from File > Open Session unless it is up."""
    if not p.window_named("^Open Session$", 1):
        p.focus("Tesmarin")
        p.xdo("key", "--clearmodifiers", "ctrl+o")
        p.expect(r"^DIALOG Open Session", 10, "File > Open Session did not open its dialog")


def cuts_done(p):
    with open(p.proxy_log) as f:
        return [l for l in f if l.startswith("FAULT connection")]


# name, how the proxy cuts, the double's arguments.
EVERY_FRAME = [
    ("cut-every-frame", "close", ["--batch=0"]),
    ("cut-every-frame-half", "half", ["--batch=0"]),
    ("cut-every-frame-batched", "close", []),
    ("cut-every-frame-batched-half", "half", []),
]


def driven(name, faults, server_args, demo, server, fixture, display, steps):
    """The demo behind the proxy with these faults, its Open Session dialog
    up, driven by steps(p): None when they pass, else what went wrong."""
    tmp = tempfile.mkdtemp(prefix="proxy-")
    p = None
    try:
        p = Program(demo, server, fixture, display, tmp, faults, server_args)
        p.expect(r"^DIALOG Open Session", 30, "the Open Session dialog did not come")
        steps(p)
        return None
    except Failure as e:
        return "%s: %s; the program said last:\n  %s" % (name, e, "\n  ".join(p.lines()[-25:]) if p else "")
    finally:
        if p:
            p.stop()
        keep_or_remove(tmp, "PROXY_KEEP")


def run_every_frame(case, demo, server, fixture, display):
    """The k-th logon cut after its k-th frame, for k = 1, 2, ..."""
    name, how, server_args = case

    def steps(p):
        limit = WAIT_SECONDS * 2 + 8
        for k in range(1, 60):
            p.logon()
            line = p.wait_for(r"^BOX ", limit)
            cut = len(cuts_done(p)) >= k
            if not line:
                if cut:
                    raise Failure("the logon cut after its frame %d ended without a word (%s)" % (k, p.windows()))
                if k <= 6:
                    raise Failure("a logon of only %d frames" % (k - 1))
                if p.windows() != "WINDOWS 1":
                    raise Failure("the logon of %d frames left %s" % (k - 1, p.windows()))
                break
            time.sleep(1)
            p.box_on_screen()
            texts = [line[4:]]
            time.sleep(0.3)
            p.xdo("key", "Return")
            texts += p.answer_boxes(1)
            if not cut:
                raise Failure("a box came before the cut after frame %d: %r" % (k, texts))
            if not any(re.search(CLOSED, t) for t in texts):
                raise Failure("the logon cut after its frame %d said %r" % (k, texts))
            p.settle(1)
            if p.windows() != "WINDOWS 0":
                raise Failure("the session cut after frame %d left its window (%s)" % (k, p.windows()))
            open_session_again(p)
        else:
            raise Failure("the logon never went through")
        p.exit_cleanly()

    return driven(name, ["cut-each-frame:" + how], server_args, demo, server, fixture, display, steps)


def run_case(case, demo, server, fixture, display):
    name, faults, server_args, message = case

    def steps(p):
        p.logon()
        limit = WAIT_SECONDS * 2 + 8
        if message is LOGS_ON:
            if not (p.wait_for(r"^WINDOWS 1", limit) and p.window_gone("^Open Session$")):
                raise Failure("the logon did not open the Dorvel window")
            p.settle(2)
            boxes = [l for l in p.lines() if l.startswith("BOX ")]
            if boxes:
                raise Failure("a box came: %r" % boxes)
            if not p.faults_done():
                raise Failure("the proxy did not spoil the line")
            p.exit_cleanly()
            return
        # The box is on the screen (its face fills its lower half) before it
        # is answered.
        line = p.wait_for(r"^BOX ", limit)
        texts = []
        if line:
            time.sleep(1)
            p.box_on_screen()
            texts.append(line[4:])
            time.sleep(0.3)
            p.xdo("key", "Return")
            texts += p.answer_boxes(1)
        if os.environ.get("MISBEHAVE_SHOW"):
            print(name, p.faults_done(), texts, flush=True)
        if not p.faults_done():
            raise Failure("the proxy did not spoil the line")
        if not texts:
            raise Failure("no message within %d s; the program said:\n  %s" % (limit, "\n  ".join(p.lines())))
        if not any(re.search(message, t) for t in texts):
            raise Failure("messages %r, none matching %r" % (texts, message))
        if message == ANY:
            # Whatever the logon made of the spoilt line, it said so; what
            # follows depends on where the faults fell.
            if p.window_named("^Open Session$", 1):
                p.focus("Open Session")
                p.xdo("key", "Escape")
                p.window_gone("^Open Session$", 10)
            p.exit_cleanly()
            return
        p.settle(1)
        if p.windows() != "WINDOWS 0":
            raise Failure("the session's window stays after its end was told (%s)" % p.windows())
        if p.control("connections") != "OK":
            raise Failure("the connection stays open: %s" % p.control("connections"))
        # The proxy is sound for the next connection: a second logon works.
        if not p.window_named("^Open Session$", 1):
            p.focus("Tesmarin")
            p.xdo("key", "--clearmodifiers", "ctrl+o")
            p.expect(r"^DIALOG Open Session", 10, "File > Open Session did not open its dialog")
        p.logon()
        if not (p.wait_for(r"^WINDOWS 1", limit) and p.window_gone("^Open Session$")):
            raise Failure("a second logon did not open the Dorvel window: %r" % p.lines()[-5:])
        p.exit_cleanly()

    return driven(name, faults, server_args, demo, server, fixture, display, steps)


def main():
    status = unready(__doc__, sys.argv[1:], 3)
    if status is not None:
        return status
    demo, server, fixture = sys.argv[1:4]
    only = set(sys.argv[4:])
    if only and only <= {c[0] for c in EVERY_FRAME}:
        # A case logs on a few dozen times: two minutes on a quiet machine.
        return run_table(EVERY_FRAME, FIRST_DISPLAY, only,
                         lambda c, display: run_every_frame(c, demo, server, fixture, display), seconds=540)
    return run_table(CASES, FIRST_DISPLAY, only, lambda c, display: run_case(c, demo, server, fixture, display))


if __name__ == "__main__":
    sys.exit(main())
