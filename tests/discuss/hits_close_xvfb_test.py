#!/usr/bin/env python3
"""The Search window closed (Ctrl+F4) while one of its lists waits for a
slowed server, logged on as Bob on a virtual X server, driven by xdotool
against the server double. The Dorvel window stays open and keeps the
session; the Search window's waits are its own:

  place  a hit whose item is not loaded asks for its place (request 33,
         held by the double); the pane says "Please wait..." and the
         window is closed 1.5 s later;
  rows   the hit "Archive" shows the section's rows in the lower pane; End
         there waits for the rows the server only named (request 2, held);
         the window is closed 1.5 s later.

Either way the window goes at once (within a few seconds), the server hears
that what was asked is no longer wanted (a cancel), and the session
goes on with the Dorvel window: no forced close, no box, and the program
ends cleanly.

usage: hits_close_xvfb_test.py DEMO SERVER FIXTURE [CASE...]
"""

import json
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import hits_xvfb_test as hits  # noqa: E402
from xvfb_program import Failure, SANITIZER, keep_or_remove, run_table, unready  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "2230"))
PLACE_SLOW_MS = 8000
ROWS_SLOW_MS = 1500
# Archive's subjects beyond the first batch of its rows are only named by
# the server until they are asked for.
FILED = 30
# The window must be gone well before the slowed answer could free it.
CLOSED_WITHIN = 4


def write_fixture(base, path):
    with open(base) as f:
        dorvel = json.load(f)

    def find(node, wanted):
        if node.get("id") == wanted:
            return node
        for child in node.get("children", []):
            got = find(child, wanted)
            if got:
                return got
        return None

    trees = dorvel["tree"] if isinstance(dorvel["tree"], list) else [dorvel["tree"]]
    postbox = next(n for n in (find(t, 121) for t in trees) if n)
    for i in range(1, FILED):
        postbox["children"].append({"id": 3000 + i, "kind": "subject", "owner": 1001,
                                    "subject": "Filed %d" % i, "text": "Filed."})
    with open(path, "w") as f:
        json.dump(dorvel, f)


def events(p, name):
    if not os.path.exists(p.events):
        return []
    with open(p.events) as f:
        return [json.loads(l) for l in f if '"event": "%s"' % name in l]


def close_search(p, what):
    """Ctrl+F4 on the Search window: it goes at once, the Dorvel window stays."""
    time.sleep(1.5)
    since = p.seen
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "ctrl+F4")
    closed = time.time()
    if not p.wait_for(r"^WINDOWS 1$", CLOSED_WITHIN):
        raise Failure("the Search window stayed %d s after its close while %s" % (CLOSED_WITHIN, what))
    said = p.lines()[since:]
    if any(l.startswith("WINDOWS 0") or l.startswith("BOX ") for l in said):
        raise Failure("the close took the session along: %r" % said[-8:])
    return closed


def session_stays(p, since, seconds):
    """For seconds, the Dorvel window keeps the session: no window closes
    and no box comes."""
    time.sleep(seconds)
    said = p.lines()[since:]
    gone = [l for l in said if l.startswith("WINDOWS 0") or l.startswith("BOX ")]
    if gone:
        raise Failure("the session closed after the Search window went: %r" % gone)


def place(p):
    p.logon()
    if p.control("script slow 33 %d" % PLACE_SLOW_MS) != "OK":
        raise Failure("the double took no slow rule")
    p.focus("Tesmarin")
    hits.search_for(p, "old")
    p.expect(r"^ROW \d+ \d+ \d+ Old", 15, "the search did not list Old")
    hit = [r for r in p.rows() if r[2].startswith("Old")][0]
    p.click(hit[0], hit[1])
    p.expect(r"^MESSAGE 101$", 5, "the context pane did not say to wait for the hit's place")
    closed = close_search(p, "a hit's place was asked for")
    since = p.seen
    # The double hears the cancel once its held answer has gone.
    p.wait_until(lambda: [c for c in events(p, "cancel")], PLACE_SLOW_MS / 1000 + 15,
                 "no cancel for the hit's place")
    session_stays(p, since, max(0.0, PLACE_SLOW_MS / 1000 + 2 - (time.time() - closed)))
    p.control("script clear")
    p.exit_cleanly()


def rows(p):
    p.logon()
    p.focus("Tesmarin")
    hits.search_for(p, "archive")
    p.expect(r"^ROW \d+ \d+ \d+ .*Archive", 15, "the search did not list Archive")
    hit = [r for r in p.rows() if "Archive" in r[2]][0]
    p.click(hit[0], hit[1])
    p.expect(r"^CONTEXT \S+ [1-9]", 15, "the hit did not show the section's rows")
    x0, y0, x1, _ = hits.pane_of(p)
    p.click(x1 - 60, y0 + 12)
    if p.control("script slow 2 %d" % ROWS_SLOW_MS) != "OK":
        raise Failure("the double took no slow rule")
    p.xdo("key", "End")
    close_search(p, "its pane waited for rows")
    since = p.seen
    # The double hears the cancel once the held rows (one flat each, and
    # the end) have gone.
    p.wait_until(lambda: [c for c in events(p, "cancel")], (FILED - 24 + 1) * ROWS_SLOW_MS / 1000 + 15,
                 "no cancel for the rows")
    session_stays(p, since, 1)
    p.control("script clear")
    p.exit_cleanly()


CASES = [("place", place), ("rows", rows)]


def main():
    status = unready(__doc__, sys.argv[1:], 3)
    if status is not None:
        return status
    demo, server, base = sys.argv[1:4]

    def run(case, display):
        tmp = tempfile.mkdtemp(prefix="hits-close-")
        fixture = os.path.join(tmp, "fixture.json")
        write_fixture(base, fixture)
        program = os.path.join(tmp, "run")
        os.makedirs(program)
        p = hits.Program(demo, server, fixture, display, program)
        failure = None
        try:
            case[1](p)
        except Failure as e:
            failure = "%s: %s; the program said last:\n  %s" % (case[0], e, "\n  ".join(p.lines()[-30:]))
        finally:
            out = "\n".join(p.lines())
            p.stop()
        if SANITIZER.search(out):
            failure = (failure or case[0]) + "\nsanitizer report:\n" + out[-6000:]
        keep_or_remove(tmp, "TESMARIN_KEEP_TMP")
        return failure

    return run_table(CASES, FIRST_DISPLAY, sys.argv[4:], run)


if __name__ == "__main__":
    sys.exit(main())
