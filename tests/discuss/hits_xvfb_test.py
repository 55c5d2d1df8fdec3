#!/usr/bin/env python3
"""The Track and Search windows as a user meets them, logged on as Bob on a
virtual X server, driven by xdotool against the server double:

  1. Ann sends Bob an FYI: the status bar says so and the Track button
     changes (its image, and the pixels of the toolbar);
  2. Ctrl+T opens the Track window; a click on the FYI shows its thread in
     the context pane; Go To brings the Dorvel window to the item;
  3. F3 opens the Search window; a typed word and Start list the hits, and
     the selected hit's thread shows the word highlighted;
  4. "12/25/1995" in Posted Since reaches request 7 as that midnight; a bad
     date shows its message and returns the focus to Posted Since;
  5. a user found by name opens his Personal Information on a double
     click; Posted by picks Bob with Select User, In Section picks the Dorvel
     section with Select Section: both are listed and reach request 7,
     whose hits are Bob's posts there;
  6. a post below the section and the discussion Bob marked makes his marks
     new; the discussion's row shows its subject and where it is; in the
     Track window Ctrl+8 (Clear Jewels) on the section's mark clears it;
  7. the connection drops: every window of the session closes;
  8. (a second run, with a short wait time) a hit whose item is not loaded,
     and a server that never answers for its path (request 33): the context
     pane says "Please wait..." and, after the wait time, that the item
     could not be located; once the server answers, a click shows it.

usage: hits_xvfb_test.py DEMO SERVER FIXTURE
"""

import datetime
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform", "ui"))
from xwd_check import read_xwd  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xvfb_program import SANITIZER, Failure, XProgram, start_xvfb  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "900"))
ANN, BOB, BOOKS, OLD, WELCOME = 1000, 1001, 240, 300, 200
MARK_COLOUR = (255, 255, 128)


class Program(XProgram):
    def __init__(self, demo, server, fixture, display, tmp, settings=""):
        self.start(demo, server, fixture, display, tmp,
                   "[Tesmarin]\nDoSplash=0\nConnect0=tDemo,#127.0.0.1\n%s[tips]\n1155=1\n" % settings,
                   env={"TZ": "UTC"})

    def expect(self, pattern, seconds, what):
        line = self.wait_for(pattern, seconds)
        if not line:
            raise Failure("%s; the program said:\n  %s" % (what, "\n  ".join(self.lines()[-25:])))
        return line

    def last(self, prefix):
        """The latest line that starts with the prefix, or None."""
        for line in reversed(self.lines()):
            if line.startswith(prefix):
                return line
        return None

    def rows(self):
        """The rows of the active hit list as last told: (x, y, title)."""
        got = self.lines()
        end = max(i for i, l in enumerate(got) if l.startswith("ROWS "))
        out = []
        i = end - 1
        while i >= 0 and got[i].startswith("ROW "):
            _, _, x, y, *title = got[i].split(" ")
            out.insert(0, (int(x), int(y), " ".join(title)))
            i -= 1
        return out

    def control_at(self, cid):
        line = self.last("CONTROL %d " % cid)
        if not line:
            raise Failure("control %d is not shown" % cid)
        return [int(v) for v in line.split()[2:4]]

    def click(self, x, y):
        self.xdo("mousemove", str(x), str(y), "click", "1")
        time.sleep(0.3)

    def shot(self, name="shot"):
        path = os.path.join(self.tmp, name + ".xwd")
        with open(path, "wb") as f:
            subprocess.run(["xwd", "-root", "-silent", "-display", self.display], stdout=f, check=True)
        if os.environ.get("TESMARIN_SHOT_DIR"):
            shutil.copy(path, os.path.join(os.environ["TESMARIN_SHOT_DIR"], "hits-%d.xwd" % time.time_ns()))
        return read_xwd(path)

    def searches(self):
        if not os.path.exists(self.events):
            return []
        with open(self.events) as f:
            return [json.loads(l) for l in f if '"event": "search"' in l]

    def logon(self):
        self.expect(r"^DIALOG Open Session", 30, "the Open Session dialog did not come")
        time.sleep(0.3)
        XProgram.logon(self)
        self.expect(r"^WINDOWS 1", 30, "the Dorvel window did not open")
        time.sleep(1.0)


def pixels_of(shot, box, wanted):
    width, height, pixel = shot
    x0, y0, x1, y1 = box
    return sum(1 for y in range(max(0, y0), min(height, y1)) for x in range(max(0, x0), min(width, x1))
               if pixel(x, y) == wanted)


def highlight_box(shot, region, colour):
    """The box around the runs of at least 20 pixels of the colour in a row
    (a filled highlight; the strokes of text are shorter)."""
    width, height, pixel = shot
    x0, y0, x1, y1 = region
    found = []
    for y in range(max(0, y0), min(height, y1)):
        run = 0
        for x in range(max(0, x0), min(width, x1)):
            run = run + 1 if pixel(x, y) == colour else 0
            if run >= 20:
                found.append((x - run + 1, y, x + 1))
    if not found:
        return None
    return (min(f[0] for f in found), min(f[1] for f in found), max(f[2] for f in found),
            max(f[1] for f in found) + 1)


def track(p):
    button = p.last("TRACKBUTTON")
    bx, by = 0, 0
    before = p.shot("before")
    if p.control("track fyi %d %d %d Read this" % (ANN, BOB, BOOKS)).startswith("ERR"):
        raise Failure("the double did not send the FYI")
    p.expect(r"^STATUS .*(FYI|Ann)", 10, "the status bar did not tell of Ann's FYI")
    p.expect(r"^TRACKBUTTON 14", 10, "the Track button did not change (was %s)" % button)
    after = p.shot("after")
    # The toolbar's second button changed on screen.
    changed = sum(1 for y in range(60, 110) for x in range(90, 140) if before[2](x, y) != after[2](x, y))
    if changed < 10:
        raise Failure("the Track button looks the same on screen (%d pixels changed)" % changed)
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "ctrl+t")
    p.expect(r"^ACTIVE Track", 10, "Ctrl+T did not open the Track window")
    p.expect(r"^ROWS [1-9]", 10, "the Track window lists nothing")
    rows = p.rows()
    fyi = [r for r in rows if "Books" in r[2]]
    if not fyi:
        raise Failure("no row for the FYI about Books: %r" % rows)
    p.click(fyi[-1][0], fyi[-1][1])
    p.expect(r"^CONTEXT %d " % BOOKS, 15, "the click did not show the FYI's thread")
    gx, gy = p.control_at(61280)
    p.click(gx, gy)
    p.expect(r"^DORVEL 100 %d" % BOOKS, 10, "Go To did not bring the Dorvel window to the item")

    # An FYI about an item of a section not loaded yet: its path comes from
    # the server (request 33) and the missing items are loaded.
    if p.control("track fyi %d %d %d Old one" % (ANN, BOB, OLD)).startswith("ERR"):
        raise Failure("the double did not send the second FYI")
    p.expect(r"^STATUS .*(FYI|Ann)", 10, "the status bar did not tell of the second FYI")
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "ctrl+t")
    p.expect(r"^ACTIVE Track", 10, "Ctrl+T did not bring the Track window back")
    p.expect(r"^ROW \d+ \d+ \d+ Old", 10, "the Track window does not list the second FYI")
    old = [r for r in p.rows() if r[2].startswith("Old")]
    p.click(old[-1][0], old[-1][1])
    p.expect(r"^CONTEXT %d " % OLD, 15, "the click did not show the thread of an item not loaded")
    if not any('"event": "reference"' in l for l in open(p.events)):
        raise Failure("the item's path was not asked for")


def search_for(p, words):
    """F3, the words typed into the search box, and Start."""
    p.xdo("key", "--clearmodifiers", "F3")
    p.expect(r"^ACTIVE Search", 10, "F3 did not open the Search window")
    p.expect(r"^FOCUS 126", 10, "the search box has not the focus")
    p.xdo("type", "--delay", "20", words)
    sx, sy = p.control_at(2094)
    p.click(sx, sy)


def search(p):
    search_for(p, "welcome")
    p.expect(r"^ROWS [1-9]", 15, "the search listed no hits")
    rows = p.rows()
    hit = [r for r in rows if "Welcome" in r[2]]
    if not hit:
        raise Failure("no hit for Welcome: %r" % rows)
    p.click(hit[0][0], hit[0][1])
    p.expect(r"^CONTEXT 200 ", 15, "the hit's thread did not show")
    # The highlighted word: pixels of the highlight colour (the selection
    # colour of the display, navy by default) in the lower half of the
    # screen, once painted.
    shot = p.wait_until(lambda: (lambda s: s if pixels_of(s, (0, 400, 1024, 768), (0, 0, 128)) >= 30 else None)
                        (p.shot()), 15, "no highlighted word in the context pane")
    # The word is drawn in the highlight's own text colour (white), not in
    # the row's text colour on the highlight.
    box = highlight_box(shot, (0, 330, 1024, 768), (0, 0, 128))
    if not box:
        raise Failure("no highlight box in the context pane")
    light = sum(1 for y in range(box[1], box[3]) for x in range(box[0], box[2]) if min(shot[2](x, y)) >= 180)
    if light < 20:
        raise Failure("the highlighted word in %r is not drawn in the highlight's text colour" % (box,))
    got = p.searches()
    if not got or got[-1]["words"] != "welcome" or got[-1]["time_from"] != 0:
        raise Failure("request 7 was not the plain word search: %r" % got[-1:])

    # Posted Since: More shows the box; the date reaches the double.
    mx, my = p.control_at(219)
    p.click(mx, my)
    p.expect(r"^FOCUS 204", 10, "More did not take the focus to Posted Since")
    px, py = p.control_at(204)
    p.click(px, py)
    p.xdo("type", "--delay", "20", "12/25/1995")
    sx, sy = p.control_at(2094)
    p.click(sx, sy)
    want = int(datetime.datetime(1995, 12, 25, tzinfo=datetime.timezone.utc).timestamp())
    end = time.time() + 10
    while time.time() < end and len(p.searches()) < 2:
        time.sleep(0.2)
    got = p.searches()
    if len(got) < 2 or got[-1]["time_from"] != want:
        raise Failure("Posted Since did not reach request 7 as midnight of 12/25/1995 (%d): %r" % (want, got[-1:]))
    # Every posting is older: no hits, and the server's own text.
    box = p.expect(r"^BOX ", 10, "the empty search showed no text of the server")
    if "No items matched the search." not in box:
        raise Failure("not the server's text: %s" % box)
    time.sleep(0.3)
    p.xdo("key", "Return")
    # The list tells its rows on a timer, the box at once: "ROWS 0" may come
    # before the box or after it. The list's last word is what counts.
    p.wait_until(lambda: p.last("ROWS ") == "ROWS 0", 10, "the empty search left rows")
    time.sleep(0.5)

    # A bad date: its message, and the focus back in Posted Since.
    p.click(px, py)
    p.xdo("key", "ctrl+a")
    p.xdo("key", "--repeat", "12", "--delay", "5", "BackSpace")
    p.xdo("type", "--delay", "20", "13/45/95")
    p.click(sx, sy)
    box = p.expect(r"^BOX ", 10, "a bad date showed no message")
    if "not a valid date" not in box:
        raise Failure("not the bad date's message: %s" % box)
    time.sleep(0.3)
    p.xdo("key", "Return")
    p.wait_until(lambda: p.last("FOCUS ") == "FOCUS 204", 10, "the focus did not return to Posted Since")
    if len(p.searches()) != 2:
        raise Failure("a bad date still sent a search")


def picks(p):
    # Posted Since emptied: only the words, the author and the section.
    px, py = p.control_at(204)
    p.click(px, py)
    p.xdo("key", "ctrl+a")
    p.xdo("key", "--repeat", "12", "--delay", "5", "BackSpace")

    # A user found by name: a double click on the row opens that user's
    # Personal Information.
    tx, ty = p.control_at(126)
    sx, sy = p.control_at(2094)
    p.click(tx, ty)
    p.xdo("key", "ctrl+a")
    p.xdo("key", "--repeat", "12", "--delay", "5", "BackSpace")
    p.xdo("type", "--delay", "20", "Carl")
    p.click(sx, sy)
    p.expect(r"^ROW 0 \d+ \d+ .*Carl", 15, "the search by name did not list Carl")
    carl = [r for r in p.rows() if "Carl" in r[2]]
    p.xdo("mousemove", str(carl[0][0]), str(carl[0][1]), "click", "--repeat", "2", "--delay", "80", "1")
    box = p.expect(r"^BOX Personal Information", 10, "a double click on Carl did not open his Personal Information")
    if "Carl" not in box:
        raise Failure("not Carl's Personal Information: %s" % box)
    time.sleep(0.5)
    p.xdo("key", "Escape")
    time.sleep(0.5)
    p.click(tx, ty)
    p.xdo("key", "ctrl+a")
    p.xdo("key", "--repeat", "12", "--delay", "5", "BackSpace")
    p.xdo("type", "--delay", "20", "welcome")

    bx, by = p.control_at(212)
    p.click(bx, by)
    p.expect(r"^BOX Select User", 10, "Posted by did not open Select User")
    time.sleep(1.0)
    # The typed name and Enter add the first user it matches; Enter again
    # with the name box empty is OK.
    p.xdo("type", "--delay", "30", "Jones")
    time.sleep(1.0)
    p.xdo("key", "Return")
    time.sleep(1.0)
    p.xdo("key", "Return")
    p.expect(r"^AUTHORS .*Jones", 10, "Posted by does not list Bob")

    ix, iy = p.control_at(214)
    p.click(ix, iy)
    row = p.expect(r"^PICKROW \d+ \d+ Dorvel( \(|$)", 10, "Select Section shows no Dorvel section").split()
    p.click(int(row[1]), int(row[2]))
    add = p.expect(r"^PICKBUTTON 2127 ", 5, "Select Section's Add >> was not told").split()
    ok = p.expect(r"^PICKBUTTON 1 ", 5, "Select Section's OK was not told").split()
    p.click(int(add[2]), int(add[3]))
    p.expect(r"^CHOSEN Dorvel$", 10, "Add >> did not choose the Dorvel section")
    p.click(int(ok[2]), int(ok[3]))
    p.expect(r"^INSECTIONS Dorvel$", 10, "In Section does not list the Dorvel section")

    before = len(p.searches())
    sx, sy = p.control_at(2094)
    p.click(sx, sy)
    end = time.time() + 10
    while time.time() < end and len(p.searches()) <= before:
        time.sleep(0.2)
    got = p.searches()
    if len(got) <= before or got[-1]["user_ids"] != [BOB] or got[-1]["section_ids"] != [100] \
            or got[-1]["group_ids"] != []:
        raise Failure("Posted by and In Section did not reach request 7: %r" % got[-1:])
    p.expect(r"^ROWS 1$", 15, "the search by Bob in the Dorvel section did not list his one post")
    rows = p.rows()
    if len(rows) != 1 or "Hello." not in rows[0][2]:
        raise Failure("not Bob's reply: %r" % rows)


def jewels(p):
    if p.control("track activity 203").startswith("ERR"):
        raise Failure("the double did not tell of the post")
    p.expect(r"^NEWMARKS 1", 15, "the post below the marked section did not make the mark new")
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "ctrl+t")
    p.expect(r"^ACTIVE Track", 10, "Ctrl+T did not bring the Track window back")
    # The mark on the discussion came with the same post: its row shows the
    # discussion and where it is, on the mark's colour, and no row calls
    # itself a mark.
    p.expect(r"^ROW \d+ \d+ \d+ Welcome  in Dorvel$", 15, "no row for the mark on Welcome and where it is")
    p.expect(r"^ROWS ", 5, "the Track rows were not all told")
    rows = p.rows()
    if any(r[2].startswith("Mark") for r in rows):
        raise Failure("a Track row names itself a mark: %r" % rows)
    _, wy, _ = [r for r in rows if r[2].startswith("Welcome")][-1]
    p.wait_until(lambda: pixels_of(p.shot("track-marks"), (0, wy - 4, 1024, wy + 8), MARK_COLOUR) >= 40, 10,
                 "the row of the mark on Welcome is not on the mark's colour")
    marked = [r for r in rows if r[2] == "Dorvel"]
    if not marked:
        raise Failure("no row for the mark on the Dorvel section: %r" % p.rows())
    p.click(marked[-1][0], marked[-1][1])
    time.sleep(0.5)
    p.xdo("key", "--clearmodifiers", "ctrl+8")
    p.expect(r"^NEWMARKS 0", 10, "Clear Jewels left the section's mark new")


def pane_of(p):
    line = p.last("PANE ")
    if not line:
        raise Failure("the context pane's place was not told")
    return [int(v) for v in line.split()[1:5]]


def message_box(shot, pane):
    """The box around the message colour's pixels in the pane's top lines."""
    width, height, pixel = shot
    x0, y0, x1, _ = pane
    hits = [(x, y) for y in range(y0, min(height, y0 + 40)) for x in range(x0, min(width, x1))
            if pixel(x, y) == (0, 0, 128)]
    if not hits:
        return None
    return (min(h[0] for h in hits), min(h[1] for h in hits), max(h[0] for h in hits) + 1,
            max(h[1] for h in hits) + 1, len(hits))


WAIT_SECONDS = 6


def silent_reference(p):
    p.logon()
    if p.control("script stall 33") != "OK":
        raise Failure("the double did not take the stall")
    p.focus("Tesmarin")
    search_for(p, "old")
    p.expect(r"^ROW \d+ \d+ \d+ Old", 15, "the search did not list Old")
    hit = [r for r in p.rows() if r[2].startswith("Old")][0]
    pane = pane_of(p)
    if message_box(p.shot("silent-before"), pane):
        raise Failure("the context pane shows a message before a hit is chosen")

    # The item is in a section not opened yet: its path is asked for, and
    # the server keeps quiet.
    p.click(hit[0], hit[1])
    clicked = time.time()
    p.expect(r"^MESSAGE %d$" % 101, 5, "the context pane did not say to wait")
    waiting = p.wait_until(lambda: (lambda box: box if box and box[4] >= 20 else None)
                           (message_box(p.shot("silent-wait"), pane)), 5,
                           "no wait text painted in the context pane")
    stalled = [json.loads(l) for l in open(p.events) if '"event": "stalled"' in l]
    if not stalled or stalled[-1]["opcode"] != 33:
        raise Failure("the item's path was not asked for: %r" % stalled)

    p.expect(r"^MESSAGE %d$" % 1114, WAIT_SECONDS + 15, "the unanswered path did not end with a message")
    waited = time.time() - clicked
    if waited < WAIT_SECONDS - 1:
        raise Failure("gave up after %.1f s, before the wait time of %d s" % (waited, WAIT_SECONDS))
    # "The referenced item could not be located." runs much further than
    # "Please wait...", once painted.
    shown = {}

    def failure_painted():
        shown["box"] = message_box(p.shot("silent-failed"), pane)
        return shown["box"] and shown["box"][2] - shown["box"][0] >= (waiting[2] - waiting[0]) + 60
    try:
        p.wait_until(failure_painted, 10, "")
    except Failure:
        raise Failure("the failure text is not painted in the context pane (%r, waiting %r)"
                      % (shown.get("box"), waiting))
    cancels = [json.loads(l) for l in open(p.events) if '"event": "cancel"' in l]
    if not cancels or cancels[-1]["job"] != stalled[-1]["job"]:
        raise Failure("the server was not told the path is no longer wanted: %r" % cancels)

    # The server answers again: the same hit shows its thread.
    p.control("script clear")
    since = p.seen
    p.click(hit[0], hit[1])
    p.expect(r"^CONTEXT 300 [1-9]", 15, "a click after the server answered again did not show the thread")
    # The text may go before the thread comes or with it: what counts is the
    # pane's last word.
    end = time.time() + 5
    while True:
        said = [line for line in p.lines()[since:] if line.startswith("MESSAGE ")]
        if said and said[-1] == "MESSAGE 0":
            break
        if time.time() > end:
            raise Failure("the failure text stayed over the thread (%r)" % said)
        time.sleep(0.1)
    p.exit_cleanly()


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    for tool in ("Xvfb", "xdotool", "xwd"):
        if not shutil.which(tool):
            print("SKIP: needs %s" % tool)
            return 77
    demo, server, fixture = sys.argv[1:4]
    tmp = tempfile.mkdtemp(prefix="hits-")
    x, display, _ = start_xvfb(FIRST_DISPLAY)
    p = None
    try:
        p = Program(demo, server, fixture, display, tmp)
        # Bob has marked the Dorvel section and the discussion Welcome in it.
        for target in (100, WELCOME):
            if p.control("track mark %d %d" % (BOB, target)).startswith("ERR"):
                raise Failure("the double did not take Bob's mark")
        p.logon()
        track(p)
        search(p)
        picks(p)
        jewels(p)
        # The connection drops: the Track and Search windows go with the
        # Dorvel window.
        p.control("drop")
        p.expect(r"^BOX .*closed the connection", 15, "the dropped connection was not told")
        time.sleep(0.3)
        p.xdo("key", "Return")
        p.expect(r"^WINDOWS 0", 15, "the session's windows stayed after the connection dropped")
        p.focus("Tesmarin")
        time.sleep(0.3)
        p.xdo("key", "--clearmodifiers", "alt+F4")
        # "All open sessions will be closed." and the like: each answered.
        for i in range(3):
            if not p.wait_for(r"^BOX ", 3 if i else 15):
                break
            time.sleep(0.3)
            p.xdo("key", "Return")
        p.expect(r"^EXIT 0", 30, "the program did not end cleanly")
        p.proc.wait(timeout=20)
        out = "\n".join(p.lines())
        if SANITIZER.search(out):
            raise Failure("sanitizer report:\n" + out[-6000:])
        p.stop()
        p = None
        second = os.path.join(tmp, "silent")
        os.makedirs(second)
        p = Program(demo, server, fixture, display, second, "Timeout=%d\n" % WAIT_SECONDS)
        silent_reference(p)
        print("PASS")
        return 0
    except Failure as e:
        print("FAIL:", e)
        return 1
    finally:
        if p:
            p.stop()
        x.kill()
        x.wait()
        if not os.environ.get("TESMARIN_KEEP_TMP"):
            shutil.rmtree(tmp, ignore_errors=True)
        else:
            print("kept", tmp)


if __name__ == "__main__":
    sys.exit(main())
