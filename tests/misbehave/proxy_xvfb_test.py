#!/usr/bin/env python3
"""The program logged on through a TCP proxy that spoils the server's side
of the line at the logon (tests/peer/wireproxy.py), on a virtual X server,
driven with xdotool. Whatever the proxy does, the user is shown a box that
says the session ended and why, the box is on the screen, the session's
window goes rather than staying empty without a word, and a second logon
through the same proxy (now sound) works; the program then exits with
status 0 and no sanitizer report.

usage: proxy_xvfb_test.py DEMO SERVER FIXTURE [CASE...]
"""

import os
import re
import subprocess
import sys
import shutil
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "platform", "ui"))
from xvfb_program import Failure, XProgram, run_table, unready  # noqa: E402

PROXY = os.path.join(HERE, "..", "peer", "wireproxy.py")
WAIT_SECONDS = 4
FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "230"))
CLOSED = r"closed the connection"
BAD_DATA = r"incorrect data"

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
    ("strays-300", ["strays:300"], [], BAD_DATA),
    ("strays-300-single", ["strays:300"], ["--batch=0"], BAD_DATA),
    # Once the window is open: after the first frame of the section's rows.
    ("strays-300-rows", ["strays:300:9"], [], BAD_DATA),
    # The logon's frames: its challenge, its status with the first record,
    # then the tree's records; and the rows of the first section.
    ("count-8000-logon", ["count:67:2:0x8000"], ["--batch=2"], BAD_DATA),
    ("count-8000-logon-records", ["count:67:3:0x8000"], ["--batch=2"], BAD_DATA),
    ("count-8000-sections", ["count:9:2:0x8000"], ["--batch=2"], BAD_DATA),
]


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


def run_case(case, demo, server, fixture, display):
    name, faults, server_args, message = case
    tmp = tempfile.mkdtemp(prefix="proxy-")
    p = None
    try:
        p = Program(demo, server, fixture, display, tmp, faults, server_args)
        p.expect(r"^DIALOG Open Session", 30, "the Open Session dialog did not come")
        p.logon()
        limit = WAIT_SECONDS * 2 + 8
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
        return None
    except Failure as e:
        return "%s: %s; the program said last:\n  %s" % (name, e, "\n  ".join(p.lines()[-25:]) if p else "")
    finally:
        if p:
            p.stop()
        if os.environ.get("PROXY_KEEP"):
            print("kept", tmp)
        else:
            shutil.rmtree(tmp, ignore_errors=True)


def main():
    status = unready(__doc__, sys.argv[1:], 3)
    if status is not None:
        return status
    demo, server, fixture = sys.argv[1:4]
    only = set(sys.argv[4:])
    return run_table(CASES, FIRST_DISPLAY, only, lambda c, display: run_case(c, demo, server, fixture, display))


if __name__ == "__main__":
    sys.exit(main())
