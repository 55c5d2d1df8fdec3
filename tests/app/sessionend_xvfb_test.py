#!/usr/bin/env python3
"""A session that ends while one of its commands has a dialog or box open,
or waits, as a user meets it on a virtual X server: Bob logs on to the
server double, starts a command, and the session ends under it: the line
drops (the double's control line `drop`), the server says its hang-up word
(`hangup`), or the user closes the window or the session himself. Then
the command's dialog is answered, with OK and, where it has one, with
Cancel.

Every case must show: no sanitizer report; exactly one "The server has
closed the connection." box when the server ended the line (none when the
user did); no other box after the end but the questions the row names (no
false reason: a Copy never says "truncated"); nothing written where the
dialog's OK would have written; once the session's windows have gone, no
button of the toolbar enabled, though the dialog may still be up (nothing
is left for its commands to act on); and the program stays usable: Bob
logs on again, the Dorvel window opens, and Alt+F4 ends the program
cleanly (a program close the user confirmed must end the program cleanly
instead).

The table, rows by what is open when the session ends:
  info      Item > Info of Welcome (its dialog)
  print     File > Print (Ctrl+P, its dialog)
  save      File > Save As (Ctrl+S) of Welcome, in the Dorvel window
  search    the same of the Search window's hit Old
  track     the same of the Track window's FYI about Books
  mark      Mark (Ctrl+K) of Welcome, its reply held (a wait, no dialog)
  update    File > Update (Ctrl+U) of the locked plan.txt (its dialog)
  mail      Send As Mail of a file whose View runs slowed: the box "File
            is already being transferred, please wait."
  copy      Copy (Ctrl+C) of Welcome, its text held (a wait)
  closeq    File > Close Session's question
  compose   a Reply with text, Alt+F4 on the program: the compose
            window's cancel question
  refused   a double click on Welcome whose rows the server refuses: the
            box "Server returned error code 200."
  viewer    a text viewer open (list.txt), the Dorvel window behind it
Ends: drop, hangup, and the user's own close. The user's own close is
taken only where nothing modal stands in its way: a wait (mark, copy: the
Dorvel window closed with Ctrl+F4) and the viewer (File > Close Session
from the Dorvel window); under a modal dialog or box the user can close
nothing else, and closeq and compose are themselves the user's close.
Answers: OK and Cancel where the dialog has both, with the dropped line
(the hang-up word ends the line the same way and takes OK alone); a box
with OK alone, a wait and the viewer have one answer (OK). The Search and
Track windows' Save As is the Dorvel window's with another list: OK alone.

usage: sessionend_xvfb_test.py DEMO SERVER FIXTURE [CASE...] [--part=K/N]
(DEMO is the hits demo, which tells the hit lists' rows.)
"""

import json
import os
import re
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "platform", "ui"))
from xvfb_program import SANITIZER, Failure, XProgram, keep_or_remove, output_lines, run_table, unready  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "2410"))
INI = "[Tesmarin]\nTimeout=10\nDoSplash=0\nConnect0=tDemo,#127.0.0.1\n[tips]\n1155=1\n9100=1\n61298=1\n"
CLOSED = "The server has closed the connection."
ANN, BOB, BOOKS = 1000, 1001, 240
# The Dorvel window's rows (21 pixels apart) and where a file's chip shows
# below its expanded posting.
ROW_X, FILE_X, FILE_BELOW = 110, 250, 22
WELCOME, PLANS, BOOKS_ROW = 261, 324, 345
DOCUMENT = (150, 360)
# list.txt, long enough that its slowed View (48 chunks, 0.3 s each) still
# runs while Send As Mail is given.
LIST_SIZE = 48 * 4096
SLOW_CHUNK_MS = 300
HELD_MS = 30000
# What a row leaves open when it is a message box (captioned as the frame).
BOX = "Tesmarin"
FRAME_SIZE = "768x576"
# The toolbar's buttons with their labels (42 by 31 pixels), None for the
# gap between groups (8 pixels), and where the first one sits in the frame.
TOOLS = ("Explore", "Track", "Search", None, "Subject", "Reply", None, "Conversation", "Close", "New Only",
         "Next New", None, "Mark", "FYI", None, "Open", "Save As", None, "Web")
TOOLS_AT = (8, 44)


def write_fixture(base, path):
    with open(base) as f:
        fixture = json.load(f)
    books = next(c for c in fixture["tree"][0]["children"][0]["children"] if c["id"] == BOOKS)
    line = "One of the books on the list, with a line long enough to count.\r\n"
    books["attachments"][0]["content"] = (line * (LIST_SIZE // len(line) + 1))[:LIST_SIZE]
    books["attachments"][0]["size"] = LIST_SIZE
    with open(path, "w") as f:
        json.dump(fixture, f)


class Program(XProgram):
    settle_seconds = 0.3

    def __init__(self, demo, server, fixture, display, tmp):
        self.start(demo, server, fixture, display, tmp, INI)

    def click(self, x, y, double=False):
        self.xdo("mousemove", "--sync", str(x), str(y), "click", *(["--repeat", "2"] if double else []), "1")
        time.sleep(0.4)

    def key(self, *keys):
        self.xdo("key", "--clearmodifiers", *keys)
        time.sleep(0.4)

    def menu(self, alt, letter):
        self.key(alt)
        self.key(letter)

    def log_on(self):
        self.expect(r"^DIALOG Open Session", 30, "the Open Session dialog did not come")
        time.sleep(0.3)
        self.logon()
        self.expect(r"^WINDOWS 1", 30, "the logon opened no Dorvel window")
        time.sleep(1.0)

    def rows(self):
        """The rows of the active hit list as last told: (x, y, title)."""
        got = self.lines()
        ends = [i for i, l in enumerate(got) if l.startswith("ROWS ")]
        out, i = [], (ends[-1] - 1 if ends else -1)
        while i >= 0 and got[i].startswith("ROW "):
            _, _, x, y, *title = got[i].split(" ")
            out.insert(0, (int(x), int(y), " ".join(title)))
            i -= 1
        return out

    def control_at(self, cid):
        for line in reversed(self.lines()):
            if line.startswith("CONTROL %d " % cid):
                return [int(v) for v in line.split()[2:4]]
        raise Failure("control %d is not shown" % cid)

    def boxes_since(self, index):
        return [l[4:] for l in self.lines()[index:] if l.startswith("BOX ")]


def modal(p, caption):
    """Waits for the dialog or box captioned so (the demo tells a dialog
    with texts as a box)."""
    p.expect(r"^(BOX|DIALOG) %s" % caption, 20, "no %r came" % caption)
    time.sleep(0.5)


def pick_row(p, y):
    p.focus("Tesmarin")
    p.click(ROW_X, y)


def pick_list_file(p):
    """Books expanded, its file list.txt chosen."""
    pick_row(p, BOOKS_ROW)
    p.key("KP_Add")
    time.sleep(0.6)
    p.click(FILE_X, BOOKS_ROW + FILE_BELOW)


def type_path(p, caption, path):
    p.focus(caption)
    p.key("End", "shift+Home")
    p.xdo("type", "--delay", "15", path)


# Each row starts its command and returns what stays open: the caption of
# the dialog or box to answer once the session ended (None for a wait or a
# window), and the path its OK would write (or None).

def info(p):
    pick_row(p, WELCOME)
    p.menu("alt+i", "i")
    modal(p, "Item Info")
    return "Item Info", None


def print_(p):
    pick_row(p, WELCOME)
    p.key("ctrl+p")
    modal(p, "Print")
    return "Print", None


def save_of(p):
    p.key("ctrl+s")
    modal(p, "Save As")
    target = os.path.join(p.tmp, "saved.txt")
    type_path(p, "Save As", target)
    return "Save As", target


def save(p):
    pick_row(p, WELCOME)
    return save_of(p)


def search(p):
    p.focus("Tesmarin")
    p.key("F3")
    p.expect(r"^ACTIVE Search", 10, "F3 did not open the Search window")
    p.expect(r"^FOCUS 126", 10, "the search box has not the focus")
    p.xdo("type", "--delay", "20", "old")
    p.click(*p.control_at(2094))
    p.expect(r"^ROW \d+ \d+ \d+ Old", 15, "the search did not list Old")
    hit = [r for r in p.rows() if r[2].startswith("Old")][0]
    p.click(hit[0], hit[1])
    time.sleep(1.0)
    return save_of(p)


def track(p):
    if p.control("track fyi %d %d %d Read this" % (ANN, BOB, BOOKS)).startswith("ERR"):
        raise Failure("the double did not send the FYI")
    p.expect(r"^TRACKBUTTON 14", 10, "the Track button did not tell of the FYI")
    p.focus("Tesmarin")
    p.key("ctrl+t")
    p.expect(r"^ACTIVE Track", 10, "Ctrl+T did not open the Track window")
    p.expect(r"^ROWS [1-9]", 10, "the Track window lists nothing")
    fyi = [r for r in p.rows() if "Books" in r[2]]
    if not fyi:
        raise Failure("no row for the FYI about Books: %r" % p.rows())
    p.click(fyi[-1][0], fyi[-1][1])
    time.sleep(1.0)
    return save_of(p)


def held(p, opcode, key):
    """The command of the key on Welcome, its request's reply held."""
    pick_row(p, WELCOME)
    if p.control("script slow %d %d" % (opcode, HELD_MS)) != "OK":
        raise Failure("the double took no slow rule")
    p.key(key)
    time.sleep(2.0)
    return None, None


def mark(p):
    return held(p, 65, "ctrl+k")


def update(p):
    p.focus("Tesmarin")
    p.click(ROW_X - 28, PLANS)
    p.key("KP_Add")
    time.sleep(0.6)
    p.click(*DOCUMENT)
    p.menu("alt+f", "l")
    time.sleep(1.5)
    p.answer_boxes(2, 1)
    local = os.path.join(p.tmp, "plan.txt")
    with open(local, "w") as f:
        f.write("The plan, changed at home.\n")
    p.focus("Tesmarin")
    p.key("ctrl+u")
    modal(p, "Update File")
    p.key("alt+u")
    p.key("ctrl+a")
    p.xdo("type", "--delay", "10", local)
    return "Update File", None


def mail(p):
    pick_list_file(p)
    if p.control("script slow 12 %d" % SLOW_CHUNK_MS) != "OK":
        raise Failure("the double took no slow rule")
    p.key("ctrl+w")
    time.sleep(1.0)
    p.focus("Tesmarin")
    p.menu("alt+f", "m")
    p.expect(r"^BOX .*File is already being transferred", 15, "Send As Mail during the View said nothing")
    time.sleep(0.5)
    return BOX, None


def copy(p):
    return held(p, 2, "ctrl+c")


def closeq(p):
    p.focus("Tesmarin")
    p.menu("alt+f", "c")
    p.expect(r"^BOX ", 15, "Close Session asked nothing")
    time.sleep(0.5)
    return BOX, None


def compose(p):
    pick_row(p, WELCOME)
    p.key("ctrl+r")
    if not p.window_named("^Reply$", 20):
        raise Failure("Ctrl+R on Welcome opened no reply window")
    time.sleep(1.0)
    p.focus("Reply")
    p.xdo("type", "--delay", "15", "A reply that must not be lost.")
    time.sleep(0.5)
    p.focus("Tesmarin - [")
    p.key("alt+F4")
    # The program's own question (if any) is answered OK; then comes the
    # compose window's.
    end = time.time() + 20
    while True:
        line = p.wait_for(r"^BOX ", max(0.1, end - time.time()))
        if not line:
            raise Failure("closing the program did not ask about the reply")
        if "Are you sure you want to cancel" in line:
            break
        time.sleep(0.4)
        p.key("Return")
    time.sleep(0.5)
    return BOX, None


def refused(p):
    if p.control("script job-error 41 200") != "OK":
        raise Failure("the double took no job-error rule")
    pick_row(p, WELCOME)
    p.click(ROW_X, WELCOME, double=True)
    p.expect(r"^BOX .*Server returned error code 200\.", 15, "the refused rows were not told")
    time.sleep(0.5)
    return BOX, None


def viewer(p):
    pick_list_file(p)
    p.key("ctrl+w")
    p.expect(r"^WINDOWS 2", 20, "File > View opened no viewer")
    time.sleep(1.0)
    return None, None


def close_dorvel_window(p):
    """The user's close of the Dorvel window (Ctrl+F4), OK to its
    question."""
    p.focus("Tesmarin")
    p.key("ctrl+F4")
    p.expect(r"^BOX ", 15, "closing the Dorvel window asked nothing")
    time.sleep(0.4)
    p.key("Return")


def close_session_from_dorvel(p):
    """Back to the Dorvel window, File > Close Session, OK."""
    p.focus("Tesmarin")
    p.key("ctrl+F6")
    time.sleep(0.6)
    p.menu("alt+f", "c")
    p.expect(r"^BOX ", 15, "Close Session asked nothing")
    time.sleep(0.4)
    p.key("Return")


# Rows: name, start, the user's own close (None: not taken), boxes allowed
# after the end besides the server's one, whether OK ends the program.
ROWS = {
    "info": (info, None, (), False),
    "print": (print_, None, (), False),
    "save": (save, None, (), False),
    "search": (search, None, (), False),
    "track": (track, None, (), False),
    "mark": (mark, close_dorvel_window, (), False),
    "update": (update, None, (), False),
    "mail": (mail, None, (), False),
    "copy": (copy, close_dorvel_window, (), False),
    "closeq": (closeq, None, (), False),
    "compose": (compose, None, (r"^Tesmarin\|Connection to server has been lost, and the compose window",), True),
    "refused": (refused, None, (), False),
    "viewer": (viewer, close_session_from_dorvel, (), False),
}

# Case: name, row, end, answer. The compose window's question is withdrawn
# when the line goes (the text is offered instead), so it has no Cancel.
CASES = []
for _row, _answers in (("info", ("ok", "cancel")), ("print", ("ok", "cancel")), ("save", ("ok", "cancel")),
                       ("search", ("ok",)), ("track", ("ok",)), ("mark", ("ok",)), ("update", ("ok", "cancel")),
                       ("mail", ("ok",)), ("copy", ("ok",)), ("closeq", ("ok", "cancel")),
                       ("compose", ("ok",)), ("refused", ("ok",)), ("viewer", ("ok",))):
    for _end in ("drop", "hangup", "close"):
        if _end == "close" and ROWS[_row][1] is None:
            continue
        for _answer in _answers if _end != "hangup" else _answers[:1]:
            CASES.append(("%s-%s-%s" % (_row, _end, _answer), _row, _end, _answer))


def still_up(p, caption):
    """The window of the dialog or box captioned so, if it is still up."""
    if caption == BOX:
        ids = [w for w in p.xdo("search", "--onlyvisible", "--name", "^Tesmarin$").split()
               if FRAME_SIZE not in p.xdo("getwindowgeometry", w)]
    else:
        ids = p.xdo("search", "--onlyvisible", "--name", "^" + caption).split()
    return ids[-1] if ids else None


def geometry(p, wid):
    """Where a window is on the screen: left, top, right, bottom."""
    said = p.xdo("getwindowgeometry", wid)
    x, y = map(int, re.search(r"Position: (-?\d+),(-?\d+)", said).groups())
    w, h = map(int, re.search(r"Geometry: (\d+)x(\d+)", said).groups())
    return x, y, x + w, y + h


def enabled_tools(p):
    """The toolbar's buttons drawn enabled: an enabled button's picture and
    label have black in them, a disabled one's are etched in greys. A
    button another window (the row's dialog) covers is not looked at."""
    frame = [w for w in p.xdo("search", "--onlyvisible", "--name", "^Tesmarin").split()
             if FRAME_SIZE in p.xdo("getwindowgeometry", w)]
    if not frame:
        raise Failure("the frame is not on the screen")
    others = [geometry(p, w) for w in p.xdo("search", "--onlyvisible", "--name", "").split() if w != frame[0]]
    frame = geometry(p, frame[0])
    # The windows that hold the whole frame (the screen's) are behind it.
    others = [o for o in others
              if not (o[0] <= frame[0] and o[1] <= frame[1] and o[2] >= frame[2] and o[3] >= frame[3])]
    _, _, pixel = p.shot("tools")
    x, y, enabled = frame[0] + TOOLS_AT[0], frame[1] + TOOLS_AT[1], []
    for name in TOOLS:
        if name is None:
            x += 8
            continue
        covered = any(o[0] < x + 42 and x < o[2] and o[1] < y + 31 and y < o[3] for o in others)
        if not covered and any(pixel(i, j) == (0, 0, 0)
                               for j in range(y + 4, y + 28) for i in range(x + 4, x + 38)):
            enabled.append(name)
        x += 42
    return enabled


def tools_disabled_without_windows(p):
    """Once the session's windows have gone, every button of the toolbar
    that shows is disabled, though a dialog or box of the ended command may
    still be up: none has anything to act on. Rows that keep a window (a text
    viewer with no session) are not looked at."""
    end = time.time() + 8
    while p.latest("WINDOWS ") != "WINDOWS 0":
        if time.time() > end:
            return
        time.sleep(0.2)
    end = time.time() + 5
    while True:
        enabled = enabled_tools(p)
        if not enabled:
            return
        if time.time() > end:
            raise Failure("with no window open the toolbar has %s enabled" % ", ".join(enabled))
        time.sleep(0.3)


def answer_open(p, caption, answer):
    """Answers the row's dialog or box if it is still up."""
    wid = still_up(p, caption) if caption else None
    if wid:
        p.xdo("windowfocus", "--sync", wid)
        time.sleep(0.3)
        p.key("Return" if answer == "ok" else "Escape")


def answer_rest(p, seconds):
    """Answers every box that still comes with Return."""
    p.answer_boxes(seconds, 3)


def usable(p):
    """Bob logs on again and the Dorvel window opens; Alt+F4 ends the
    program cleanly."""
    p.settle(1.0)
    if p.proc.poll() is not None:
        raise Failure("the program ended:\n  %s" % "\n  ".join(p.lines()[-40:]))
    if not p.wait_for(r"^WINDOWS 0", 15) and not p.latest("WINDOWS ").endswith(" 0"):
        # A text viewer may stay with no session; it goes by its own close.
        if p.latest("WINDOWS ") != "WINDOWS 1":
            raise Failure("the session's windows did not go: %r" % p.latest("WINDOWS "))
        p.focus("Tesmarin")
        p.key("ctrl+F4")
        p.expect(r"^WINDOWS 0", 10, "the viewer did not close")
    p.focus("Tesmarin")
    p.key("ctrl+o")
    p.log_on()
    p.exit_cleanly()


def run_case(case, p):
    name, row, end, answer = case
    start, user_close, allowed, ok_ends = ROWS[row]
    p.log_on()
    caption, written = start(p)
    since = len(p.lines())
    if end == "close":
        user_close(p)
        # Its own question is not counted.
        since = len(p.lines())
    else:
        said = p.control(end)
        if said != "OK":
            raise Failure("the double did not %s the line: %s" % (end, said))
        # Over a dialog the end is told at once; a message box already up
        # keeps it behind until it is answered.
        held = caption == BOX
        if not p.wait_for(r"^BOX .*%s" % re.escape(CLOSED), 8 if held else 20):
            if not held:
                raise Failure("the end of the line was not told")
            answer_open(p, caption, answer)
            p.expect(r"^BOX .*%s" % re.escape(CLOSED), 20, "the end of the line was not told")
        time.sleep(0.5)
        p.key("Return")
    # The double's rules hold for every connection: the logon that follows
    # goes at full speed.
    p.control("script clear")
    time.sleep(1.0)
    tools_disabled_without_windows(p)
    answer_open(p, caption, answer)
    answer_rest(p, 4)
    boxes = p.boxes_since(since)
    told = [b for b in boxes if CLOSED in b]
    if len(told) != (0 if end == "close" else 1):
        raise Failure("the end was told %d times: %r" % (len(told), boxes))
    other = [b for b in boxes if CLOSED not in b and not any(re.search(a, b) for a in allowed)]
    if other:
        raise Failure("boxes after the end besides the server's: %r" % other)
    if written and os.path.exists(written):
        raise Failure("OK wrote %s after the session went" % written)
    if ok_ends and answer == "ok":
        p.ended(60, "the program's close was confirmed")
        return
    usable(p)


def main(argv):
    status = unready(__doc__, argv, 3)
    if status is not None:
        return status
    demo, server, base = argv[:3]

    def run(case, display):
        tmp = tempfile.mkdtemp(prefix="tesmarin-sessionend-")
        fixture = os.path.join(tmp, "fixture.json")
        write_fixture(base, fixture)
        p = Program(demo, server, fixture, display, tmp)
        failure = None
        try:
            run_case(case, p)
        except Failure as e:
            failure = "%s: %s; the program said last:\n  %s" % (case[0], e, "\n  ".join(p.lines()[-30:]))
        finally:
            p.stop()
        out = "\n".join(output_lines(p.out.name))
        if SANITIZER.search(out) and not (failure and "sanitizer" in failure):
            failure = (failure + "\n" if failure else "%s: " % case[0]) + "sanitizer report:\n" + out[-6000:]
        keep_or_remove(tmp, "TESMARIN_KEEP_SESSIONEND")
        return failure
    return run_table(CASES, FIRST_DISPLAY, argv[3:], run)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
