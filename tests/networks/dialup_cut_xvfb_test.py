#!/usr/bin/env python3
"""A dial-up logon whose carrier drops while the read list comes, as a user
meets it on a virtual X server: a Hayes modem on a pseudo-terminal
(tests/peer/modemline.py) reaches the serial bridge in front of the double,
which holds its answer to the read list. Bob logs on through the Open
Session dialog; the carrier drops a second after the read list was asked
for; the user is told and answers. With the line back, the next logon opens
the one session there is: its window is captioned as the only session's
("Dorvel", not the form that tells two sessions apart), because the session
that never opened has left the table. The program then exits with status 0
and no sanitizer report.

usage: dialup_cut_xvfb_test.py DEMO BRIDGE SERVER FIXTURE
"""

import os
import socket
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from networks_xvfb_test import CASES, Network  # noqa: E402
from xvfb_program import Failure, keep_or_remove, run_table, unready  # noqa: E402
import tempfile  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "2270"))
DIAL_UP = [c for c in CASES if c[0] == "dial-up"][0]


class Cut(Network):
    carrier_line = True

    def __init__(self, *args):
        super().__init__(*args)
        self.modem_control = int(self.modem_line.stdout.readline().split()[1])

    def tell_modem(self, words):
        with socket.create_connection(("127.0.0.1", self.modem_control), timeout=10) as s:
            s.sendall((words + "\n").encode())
            return s.makefile().readline().strip()

    def requests(self, opcode):
        if not os.path.exists(self.events):
            return 0
        import json
        with open(self.events) as f:
            return sum(1 for l in f if l.strip() and json.loads(l).get("event") == "request"
                       and json.loads(l).get("opcode") == opcode)


def run_case(case, demo, bridge, server, fixture, display):
    tmp = tempfile.mkdtemp(prefix="dialup-cut-")
    p = None
    try:
        p = Cut(demo, bridge, server, fixture, display, DIAL_UP, tmp)
        if not p.wait_for(r"^DIALOG Open Session", 30):
            raise Failure("the Open Session dialog did not come")
        time.sleep(0.3)
        p.control("script slow 62 6000")
        p.logon()
        end = time.time() + 40
        while p.requests(62) == 0:
            if time.time() > end:
                raise Failure("the logon never asked for the read list: %r" % p.lines()[-6:])
            time.sleep(0.1)
        time.sleep(1)
        p.tell_modem("drop")
        texts = p.answer_boxes(20)
        if not any("lost" in t.lower() or "closed the connection" in t for t in texts):
            raise Failure("the dropped carrier brought %r" % texts)
        p.tell_modem("raise")
        p.control("script clear")
        if not p.window_named("^Open Session$", 5):
            p.focus("Tesmarin")
            p.xdo("key", "--clearmodifiers", "ctrl+o")
            if not p.wait_for(r"^DIALOG Open Session", 10):
                raise Failure("File > Open Session did not open its dialog")
            time.sleep(0.3)
        p.logon()
        if not p.wait_for(r"^WINDOWS 1", 60):
            raise Failure("the logon after the cut opened no window: %r" % p.lines()[-8:])
        time.sleep(1.5)
        titles = [l for l in p.lines() if l.startswith("TITLE ")]
        if titles[-1] != "TITLE Tesmarin - [Dorvel]":
            raise Failure("the only session's window is captioned %r" % titles[-1])
        p.exit_cleanly()
        return None
    except Failure as e:
        return "%s: %s" % (case[0], e)
    finally:
        if p:
            p.stop()
        keep_or_remove(tmp, "NETWORKS_KEEP")


def main():
    status = unready(__doc__, sys.argv, 5)
    if status is not None:
        return status
    demo, bridge, server, fixture = sys.argv[1:5]
    return run_table([("read-list-cut",)], FIRST_DISPLAY, sys.argv[5:],
                     lambda case, display: run_case(case, demo, bridge, server, fixture, display))


if __name__ == "__main__":
    sys.exit(main())
