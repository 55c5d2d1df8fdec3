#!/usr/bin/env python3
"""The user's keys and clicks while programs of theirs keep the program busy,
on a virtual X server against the server double.

Four clients each loop: AddDorvel on the application object, then Count,
Find and GetByID on the Dorvel a number of times, then they close their
connection and start again; the double holds item replies back a little,
so that calls wait for it. Meanwhile Bob, logged on in his own window, ten
times in a row:
  - presses Alt+F4, then Tab and Return on "All open sessions will be
    closed." (Cancel, which Tab reaches from OK);
  - presses Alt+F, then x (File > Exit): the same question, which Escape
    answers;
  - clicks File on the menu bar, then Exit at the foot of the menu that
    drops: the question again, and Escape.
Each key and click is answered at the first try, within ANSWER_SECONDS: a
box's keys and a menu's are not taken by the waits of a call served
meanwhile. At the end Alt+F4 and Return close the program, which ends with
status 0, the sanitizer build reporting nothing.

usage: input_xvfb_test.py DEMO SERVER FIXTURE"""

import os
import re
import sys
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "support"))
import autoclient as ac  # noqa: E402
from xvfb_program import Failure, XProgram, run_program_test  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "1880"))
DEFINITION = "tDemo,#127.0.0.1"
CLIENTS = 4
ROUNDS = 30
DOCUMENT = 231
TIMES = 10
QUESTION = r"^BOX .*All open sessions will be closed"
# Far more than a loaded machine takes to show a box or a menu; a key or
# click that a call's wait took would never be answered.
ANSWER_SECONDS = 8
# Where File stands on the frame's menu bar, from the frame's corner: past
# the border (4) and the caption (19), half down the bar (19), past the
# maximized Dorvel window's icon.
FILE_AT = (50, 32)


class Program(XProgram):
    settle_seconds = 0.3

    def __init__(self, demo, server, fixture, display, tmp):
        self.start(demo, server, fixture, display, tmp,
                   "[Tesmarin]\nDoSplash=0\nTimeout=30\nConnect0=%s\n[tips]\n1155=1\n" % DEFINITION,
                   env={"XDG_RUNTIME_DIR": ""})
        self.socket = os.path.join(self.home, "run", "automation")

    def frame(self):
        ids = self.xdo("search", "--onlyvisible", "--name", "^Tesmarin - ").split()
        if not ids:
            raise Failure("the frame is not on the screen")
        return ids[0]

    def geometry(self, window):
        said = self.xdo("getwindowgeometry", window)
        x, y = map(int, re.search(r"Position: (-?\d+),(-?\d+)", said).groups())
        w, h = map(int, re.search(r"Geometry: (\d+)x(\d+)", said).groups())
        return x, y, w, h


class Clients:
    """The clients' threads, looping until told to stop."""

    def __init__(self, path):
        self.path = path
        self.faults = []
        self.calls = 0
        self.stop = False
        self.lock = threading.Lock()
        self.threads = [threading.Thread(target=self.loop, daemon=True) for _ in range(CLIENTS)]
        for t in self.threads:
            t.start()

    def loop(self):
        try:
            while not self.stop:
                c = ac.Client(self.path, timeout=60)
                try:
                    app = c.create().value
                    dorvel = c.call(app, "AddDorvel", DEFINITION, "Bob Jones", "secret").value
                    for _ in range(ROUNDS if dorvel else 0):
                        for member, args in (("Count", ("Subject",)), ("Find", ("User", None, "Jo", 0)),
                                             ("GetByID", ((ac.I4, DOCUMENT),))):
                            c.call(dorvel, member, *args)
                            with self.lock:
                                self.calls += 1
                finally:
                    c.close()
        except (OSError, EOFError):
            return  # the program closed the socket
        except Exception as e:  # noqa: BLE001
            with self.lock:
                self.faults.append(repr(e))


def answered(p, pattern, what, round_):
    """The line that answers, which must come within ANSWER_SECONDS."""
    line = p.wait_for(pattern, ANSWER_SECONDS)
    if not line:
        raise Failure("round %d: %s was not answered at the first try" % (round_, what))
    return line


def menu_popup(p, frame):
    """The menu that dropped below the frame's bar: its geometry, or None."""
    fx, fy, _, _ = p.geometry(frame)
    for w in p.xdo("search", "--onlyvisible", "--name", "^$").split():
        x, y, width, height = p.geometry(w)
        if fy + FILE_AT[1] < y < fy + FILE_AT[1] + 40 and x < fx + 90 and height > 100:
            return x, y, width, height
    return None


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
    for opcode in (2, 9, 10, 41):
        if p.control("script slow %d 20" % opcode) != "OK":
            raise Failure("the double took no slow rule")
    clients = Clients(p.socket)
    end = time.time() + 60
    while clients.calls < 200 and not clients.faults and time.time() < end:
        time.sleep(0.2)
    if clients.faults or clients.calls < 200:
        raise Failure("the clients did not get going: %d calls, %r" % (clients.calls, clients.faults))

    for round_ in range(1, TIMES + 1):
        p.focus("Tesmarin - ")
        frame = p.frame()
        # Alt+F4, then Cancel by Tab and Return.
        p.xdo("key", "--clearmodifiers", "alt+F4")
        answered(p, QUESTION, "Alt+F4", round_)
        time.sleep(0.3)
        p.xdo("key", "Tab")
        time.sleep(0.3)
        p.xdo("key", "Return")
        if answered(p, r"^(BOXGONE|EXIT)", "Return on the question", round_).startswith("EXIT"):
            raise Failure("round %d: Tab was lost, and Return closed the program" % round_)

        # File > Exit by the keyboard.
        p.focus("Tesmarin - ")
        p.xdo("key", "--clearmodifiers", "alt+f")
        time.sleep(0.3)
        p.xdo("key", "x")
        answered(p, QUESTION, "Alt+F and x", round_)
        time.sleep(0.3)
        p.xdo("key", "Escape")
        answered(p, r"^BOXGONE", "Escape on the question", round_)

        # File > Exit by the mouse.
        p.focus("Tesmarin - ")
        fx, fy, _, _ = p.geometry(frame)
        p.xdo("mousemove", "--sync", str(fx + FILE_AT[0]), str(fy + FILE_AT[1]), "click", "1")
        end = time.time() + ANSWER_SECONDS
        popup = menu_popup(p, frame)
        while not popup and time.time() < end:
            time.sleep(0.2)
            popup = menu_popup(p, frame)
        if not popup:
            raise Failure("round %d: a click on File dropped no menu" % round_)
        x, y, width, height = popup
        time.sleep(0.3)
        p.xdo("mousemove", "--sync", str(x + 20), str(y + height - 9), "click", "1")
        answered(p, QUESTION, "a click on File > Exit", round_)
        time.sleep(0.3)
        p.xdo("key", "Escape")
        answered(p, r"^BOXGONE", "Escape on the question", round_)
        if clients.faults:
            raise Failure("a client failed: %r" % clients.faults)

    before = clients.calls
    time.sleep(1)
    if clients.calls == before:
        raise Failure("the clients were not served while the user worked")
    # The user quits: Return on the question is OK.
    p.focus("Tesmarin - ")
    p.xdo("key", "--clearmodifiers", "alt+F4")
    answered(p, QUESTION, "the last Alt+F4", TIMES + 1)
    time.sleep(0.3)
    p.xdo("key", "Return")
    clients.stop = True
    p.ended(30, "the user quit with automation clients at work")
    return None


def main():
    return run_program_test(__doc__, sys.argv[1:], FIRST_DISPLAY, "tesmarin-input-", "TESMARIN_KEEP_INPUT", Program,
                            run, "every key and click of the user's was answered at the first try while clients "
                                 "worked")


if __name__ == "__main__":
    sys.exit(main())
