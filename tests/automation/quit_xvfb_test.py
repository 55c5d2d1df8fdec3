#!/usr/bin/env python3
"""The user quits while programs of theirs keep opening sessions through the
automation socket, on a virtual X server against the server double.

Four clients each loop: AddDorvel on the application object, then Count,
Find and GetByID on the Dorvel a number of times, then they close their
connection and start again. The double holds its replies back a little, so
that calls wait for it while others come and go. Meanwhile Bob, logged on
in his own window, presses Alt+F4 and OK on "All open sessions will be
closed."

Once that box has gone the program has begun to close: a call sent after
that answers status 3 (or finds the connection closed), AddDorvel hands out
no Dorvel, and the program ends with status 0 in good time, the sanitizer
build reporting nothing.

usage: quit_xvfb_test.py DEMO SERVER FIXTURE"""

import os
import sys
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "support"))
import autoclient as ac  # noqa: E402
from xvfb_program import Failure, XProgram, run_program_test  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "1850"))
DEFINITION = "tDemo,#127.0.0.1"
CLIENTS = 4
ROUNDS = 30
CLOSING = 3
DOCUMENT = 231
# Far beyond what a loaded machine takes to close; a close that waited for
# the clients' work or for the server would take the wait time (30 s) or
# never end.
END_SECONDS = 25


class Program(XProgram):
    settle_seconds = 0.3

    def __init__(self, demo, server, fixture, display, tmp):
        self.start(demo, server, fixture, display, tmp,
                   "[Tesmarin]\nDoSplash=0\nTimeout=30\nConnect0=%s\n[tips]\n1155=1\n" % DEFINITION,
                   env={"XDG_RUNTIME_DIR": ""})
        self.socket = os.path.join(self.home, "run", "automation")


class Clients:
    """The clients' threads and what they saw: every call with the time it
    was sent, and what went wrong in a way no close explains."""

    def __init__(self, path):
        self.path = path
        self.calls = []       # (sent, member, code, status, value)
        self.faults = []
        self.lock = threading.Lock()
        self.rounds = 0
        self.threads = [threading.Thread(target=self.loop, daemon=True) for _ in range(CLIENTS)]

    def start(self):
        for t in self.threads:
            t.start()

    def call(self, c, obj, member, *args):
        sent = time.time()
        r = c.call(obj, member, *args)
        with self.lock:
            self.calls.append((sent, member, r.code, r.status, r.value))
        return r

    def loop(self):
        try:
            while True:
                c = ac.Client(self.path, timeout=60)
                try:
                    app = c.create().value
                    dorvel = self.call(c, app, "AddDorvel", DEFINITION, "Bob Jones", "secret").value
                    for _ in range(ROUNDS if dorvel else 0):
                        self.call(c, dorvel, "Count", "Subject")
                        self.call(c, dorvel, "Find", "User", None, "Jo", 0)
                        self.call(c, dorvel, "GetByID", (ac.I4, DOCUMENT))
                finally:
                    c.close()
                with self.lock:
                    self.rounds += 1
        except (OSError, EOFError):
            return  # the program closed the socket, or took it away
        except Exception as e:  # noqa: BLE001
            with self.lock:
                self.faults.append(repr(e))

    def join(self, seconds):
        end = time.time() + seconds
        for t in self.threads:
            t.join(max(0.1, end - time.time()))
        return not any(t.is_alive() for t in self.threads)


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
    # The items' replies come a little late: the clients' calls wait in
    # nested loops while others begin and end. (The directory's are left
    # alone: a page of names is many replies, and a wait that long under
    # the question would keep it up.)
    for opcode in (2, 9, 10, 41):
        if p.control("script slow %d 20" % opcode) != "OK":
            raise Failure("the double took no slow rule")
    clients = Clients(p.socket)
    clients.start()
    end = time.time() + 60
    while clients.rounds < CLIENTS and not clients.faults and time.time() < end:
        time.sleep(0.2)
    if clients.faults or clients.rounds < CLIENTS:
        raise Failure("the clients did not get going: %d rounds, %r" % (clients.rounds, clients.faults))

    # Bob quits while the clients work.
    p.focus("Tesmarin")
    p.xdo("key", "alt+F4")
    p.expect(r"^BOX .*All open sessions will be closed", 15, "Alt+F4 did not ask")
    # OK, on the box itself (its title is the program's name alone). Once
    # it has gone, or the program has ended, the close has begun.
    gone = None
    end = time.time() + 30
    while not gone and time.time() < end:
        for box in p.xdo("search", "--onlyvisible", "--name", "^Tesmarin$").split()[-1:]:
            p.xdo("windowfocus", "--sync", box)
            p.xdo("key", "Return")
        gone = p.wait_for(r"^(BOXGONE|EXIT)", 3)
    if not gone:
        raise Failure("OK did not close the question; the program said:\n  %s" % "\n  ".join(p.lines()[-25:]))
    closing = time.time()
    p.ended(END_SECONDS, "the user quit with automation clients at work")
    if not clients.join(30):
        raise Failure("a client still waits for an answer after the program ended")
    if clients.faults:
        raise Failure("a client failed: %r" % clients.faults)
    late = [c for c in clients.calls if c[0] > closing]
    served = [c for c in late if c[2] != ac.OK or c[3] != CLOSING]
    if served:
        raise Failure("calls sent once the program was closing were served: %r" % served[:8])
    return None


def main():
    return run_program_test(__doc__, sys.argv[1:], FIRST_DISPLAY, "tesmarin-quit-", "TESMARIN_KEEP_QUIT", Program,
                            run, "the program ended at the user's quit, refusing the clients' calls meanwhile")


if __name__ == "__main__":
    sys.exit(main())
