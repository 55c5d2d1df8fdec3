#!/usr/bin/env python3
"""What a user could not reach or lost, met as a user meets it: the program
on a virtual X server, logged on to the server double as Bob (whose clock is
years behind ours), driven with xdotool, checked by what it shows, the
double's events and the pixels of the rows that must change.

1. "Books" opened with Enter: its details come without the summary, and
   the file list.txt they carry shows as a chip; Right and Ctrl+W view it.
2. A long subject opened with Enter shows all of its text at once: the row
   looks the same before and after the window was resized.
3. A reply posted into the closed thread "Welcome" shows as read (its state
   icon) once the thread is opened.
4. A bulletin posted with New Subject shows in the list at once.
5. Lunch marked with Ctrl+K is listed in Track by its subject.
6. A click on Carl Smith's name: he never logged on, and says so.
7. Search with Posted Since 1/1/90 goes to the server.
8. A download the server leaves unanswered ends with "File transfer
   failed." and no partial file; an upload it leaves unanswered shows in
   Files in Transit and ends the same way.

usage: userdata_xvfb_test.py DEMO SERVER FIXTURE
"""

import json
import os
import shutil
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform", "ui"))
from xvfb_program import SANITIZER, Failure, XProgram, start_xvfb  # noqa: E402
from xwd_check import read_xwd  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "1300"))
TIMEOUT = 4
INI = "[Tesmarin]\nTimeout=%d\nDoSplash=0\nConnect0=tDemo,#127.0.0.1\n[tips]\n1155=1\n" % TIMEOUT
LONG_ID = 270
# A text well past what a summary holds, its last words unlike the rest.
LONG_TEXT = " ".join("Minute %d of the meeting." % n for n in range(1, 25)) + " The end of the minutes."


class Program(XProgram):
    settle_seconds = 0.3

    def __init__(self, demo, server, fixture, display, tmp):
        self.rows, self.at, self.controls, self.hits = {}, {}, {}, []
        self.start(demo, server, fixture, display, tmp, INI)

    def saw(self, line):
        words = line.split()
        if line.startswith("ROWS "):
            self.rows, self.pending = getattr(self, "pending", {}), {}
        elif line.startswith("ROW "):
            if not hasattr(self, "pending"):
                self.pending = {}
            v = [int(w) for w in words[1:]]
            self.pending[v[0]] = {"left": v[1], "top": v[2], "right": v[3], "bottom": v[4], "files": v[5],
                                  "state": v[6], "author": v[7]}
        elif line.startswith("AT "):
            self.at[words[1]] = (int(words[2]), int(words[3]))
        elif line.startswith("CONTROL "):
            self.controls[int(words[1])] = (int(words[2]), int(words[3]))
        elif line.startswith("HITROWS "):
            self.hits, self.pending_hits = getattr(self, "pending_hits", []), []
        elif line.startswith("HITROW "):
            self.pending_hits = getattr(self, "pending_hits", []) + [(int(words[2]), int(words[3]), " ".join(words[4:]))]

    def expect(self, pattern, seconds, what):
        line = self.wait_for(pattern, seconds)
        if line is None:
            raise Failure("%s; the program said:\n  %s" % (what, "\n  ".join(self.lines()[-25:])))
        return line

    def until(self, test, seconds, what):
        """Reads on until test() holds."""
        end = time.time() + seconds
        while time.time() < end:
            self.wait_for(r"^$", 0.2)
            if test():
                return
        raise Failure("%s; the program said:\n  %s" % (what, "\n  ".join(self.lines()[-25:])))

    def row(self, item_id, seconds=10):
        self.until(lambda: item_id in self.rows, seconds, "no row for %d" % item_id)
        return self.rows[item_id]

    def click_row(self, item_id):
        r = self.row(item_id)
        self.focus("Tesmarin")
        self.xdo("mousemove", str(r["left"] + 40), str(r["top"] + 8), "click", "1")
        time.sleep(0.4)

    def click(self, x, y):
        self.xdo("mousemove", str(x), str(y), "click", "1")
        time.sleep(0.4)

    def key(self, *keys):
        for k in keys:
            self.xdo("key", "--clearmodifiers", k)
            time.sleep(0.3)

    def type(self, text):
        self.xdo("type", "--delay", "20", text)
        time.sleep(0.3)

    def happened(self, name):
        found = []
        try:
            with open(self.events) as f:
                for line in f:
                    e = json.loads(line)
                    if e.get("event") == name:
                        found.append(e)
        except FileNotFoundError:
            pass
        return found

    def event(self, name, test, seconds, what):
        end = time.time() + seconds
        while time.time() < end:
            for e in self.happened(name):
                if test(e):
                    return e
            time.sleep(0.2)
        raise Failure("%s; the double saw: %s" % (what, self.happened(name)[-5:]))

    def shot(self):
        path = os.path.join(self.tmp, "shot.xwd")
        with open(path, "wb") as f:
            import subprocess
            subprocess.run(["xwd", "-root", "-silent", "-display", self.display], stdout=f, check=True)
        return read_xwd(path)

    def answer(self, pattern, key, seconds, what):
        line = self.expect(r"^BOX .*%s" % pattern, seconds, what)
        time.sleep(0.4)
        self.key(key)
        return line


def region(pixel, left, top, right, bottom):
    return [pixel(x, y) for y in range(top, bottom) for x in range(left, right)]


def transfers_left_unanswered(p):
    # 8. The server takes request 12 and says nothing more: the download
    # fails in so many words, and leaves no part of the file.
    if not p.control("script stall 12").startswith("OK"):
        raise Failure("the double did not take the stall script")
    p.click_row(240)
    p.key("Return")
    p.until(lambda: p.rows.get(240, {}).get("files") == 1, 10, "Books shows no attached file")
    p.key("Right", "ctrl+w")
    p.event("request", lambda e: e.get("opcode") == 12, 10, "list.txt was not asked for")
    p.answer("File transfer failed", "Return", TIMEOUT + 10, "the silent download ended without a word")
    cache = os.path.join(p.home, "cache")
    left = [n for n in os.listdir(cache) if not n.startswith("ZQCACHE") and not n.endswith(".zq")]
    if left:
        raise Failure("the failed download left %s" % left)
    p.control("script clear")
    # The same for request 13: the upload is listed, then fails.
    p.control("script stall 13")
    p.focus("Tesmarin")
    p.key("ctrl+n")
    path = os.path.join(p.tmp, "agenda.txt")
    with open(path, "w") as f:
        f.write("x" * 9000)
    compose(p, "New Subject", "Agenda", "The agenda is attached.", attach=path)
    p.event("request", lambda e: e.get("opcode") == 13, 10, "the file was not sent")
    p.focus("Tesmarin")
    p.key("alt+f", "t")
    p.expect(r"^TRANSIT Send\t.*AGENDA|^TRANSIT Send\t.*agenda", 10, "Files in Transit does not list the upload")
    p.answer("File transfer failed", "Return", TIMEOUT + 10, "the silent upload ended without a word")
    p.expect(r"^TRANSIT $", 10, "Files in Transit still lists the failed upload")
    p.control("script clear")
    p.focus("Files in Transit")
    p.key("alt+c")
    p.expect(r"^TRANSIT -", 10, "Files in Transit did not close")


def attachments_of_a_detailed_record(p):
    # 1. Books: Enter asks for its details, which bring the file.
    p.click_row(240)
    p.key("Return")
    p.until(lambda: p.rows.get(240, {}).get("files") == 1, 10, "Books shows no attached file")
    # The stalled download of step 8 was logged as one too.
    before = len([e for e in p.happened("download") if e.get("id") == 241])
    p.key("Right", "ctrl+w")
    p.until(lambda: len([e for e in p.happened("download") if e.get("id") == 241]) > before, 10,
            "list.txt was not fetched")
    # No viewer for it here: the text viewer is offered, and shows it.
    p.answer("no viewer", "Return", 10, "the file was not offered to a viewer")
    p.expect(r"^ACTIVE View list.txt", 10, "list.txt is not shown")
    p.key("ctrl+F4")
    p.expect(r"^WINDOWS 1", 10, "the view of list.txt did not close")


def the_rest_of_a_long_text(p):
    # 2. The long subject opened: its whole text is laid out at once. The
    # frame takes the size it will come back to first.
    frame = p.xdo("search", "--onlyvisible", "--name", "^Tesmarin").split()[-1]
    p.xdo("windowsize", "--sync", frame, "1000", "740")
    time.sleep(1.0)
    p.click_row(LONG_ID)
    p.key("Return")
    p.until(lambda: p.rows.get(LONG_ID, {}).get("bottom", 0) - p.rows[LONG_ID]["top"] > 30, 10,
            "the long subject did not open")
    time.sleep(1.0)
    p.wait_for(r"^$", 0.3)
    before = dict(p.rows[LONG_ID])
    _, _, pixel = p.shot()
    shown = region(pixel, before["left"], before["top"], before["left"] + 600, before["bottom"])
    # A resize lays every row out again.
    p.xdo("windowsize", "--sync", frame, "700", "600")
    time.sleep(1.0)
    p.xdo("windowsize", "--sync", frame, "1000", "740")
    time.sleep(1.5)
    p.wait_for(r"^$", 0.3)
    after = p.rows[LONG_ID]
    if after["bottom"] - after["top"] != before["bottom"] - before["top"]:
        raise Failure("the long subject was %d pixels high, %d after a resize (%s, %s)"
                      % (before["bottom"] - before["top"], after["bottom"] - after["top"], before, after))
    _, _, pixel = p.shot()
    if region(pixel, after["left"], after["top"], after["left"] + 600, after["bottom"]) != shown:
        raise Failure("the long subject looks different after a resize")


def posted(p, kind):
    """The id the double gave the last post of that kind."""
    e = p.event("posted", lambda e: e.get("kind") == kind, 10, "no post of kind %d was filed" % kind)
    return [e for e in p.happened("posted") if e.get("kind") == kind][-1]["id"]


def compose(p, title, subject, text, bulletin=False, attach=None):
    p.expect(r"^COMPOSE %s" % title, 10, "no %s window came" % title)
    p.wait_for(r"^$", 0.5)
    p.focus(title)
    if subject:
        p.click(*p.at["subject"])
        p.type(subject)
    p.click(*p.at["message"])
    p.type(text)
    if attach:
        p.click(*p.at["attach"])
        p.expect(r"^BOX Attach Files", 10, "Attach did not open the file dialog")
        time.sleep(0.5)
        p.type(attach)
        p.key("Return")
        time.sleep(1.0)
        p.focus(title)
    if bulletin:
        p.click(*p.at["tab3"])
        p.until(lambda: "bulletin" in p.at, 10, "the Options tab did not show")
        p.click(*p.at["bulletin"])
    p.click(*p.at["post"])
    p.expect(r"^COMPOSEGONE", 10, "Post did not close the %s window" % title)


def a_reply_into_a_closed_thread(p):
    # 3. Welcome is closed; a reply to it, then the thread opened: the
    # reply shows as read, with its state icon.
    if any(i in p.rows for i in (201, 202, 203)):
        raise Failure("Welcome is not closed at the start")
    p.click_row(200)
    p.key("ctrl+r")
    compose(p, "Reply", None, "Count me in.")
    reply = posted(p, 11)
    time.sleep(2.0)
    p.until(lambda: True, 0.5, "")
    for _ in range(2):
        if reply in p.rows:
            break
        p.click_row(200)
        p.key("Return")
        try:
            p.until(lambda: reply in p.rows, 4, "")
        except Failure:
            pass
    r = p.row(reply, 1)
    time.sleep(1.0)
    p.until(lambda: True, 0.5, "")
    r = p.rows[reply]
    _, _, pixel = p.shot()
    icon = region(pixel, r["left"], r["top"] + 2, r["left"] + 11, r["top"] + 18)
    if all(c == icon[0] for c in icon):
        raise Failure("the reply's row shows no state icon")
    if not r["state"] & 16:
        raise Failure("the reply posted is not marked read: state %d" % r["state"])


def a_bulletin_shows_at_once(p):
    # 4. A bulletin posted from New Subject is listed without leaving the
    # section.
    p.focus("Tesmarin")
    p.click_row(240)
    p.key("ctrl+n")
    compose(p, "New Subject", "Holiday", "Closed on Monday.", bulletin=True)
    bulletin = posted(p, 5)
    p.row(bulletin, 10)


def a_user_who_never_logged_on(p):
    # 6. Carl Smith, the author of Books, never logged on.
    r = p.row(240)
    p.focus("Tesmarin")
    p.click(r["author"], r["top"] + 10)
    box = p.expect(r"^BOX Personal Information", 10, "a click on Carl Smith's name showed nothing")
    time.sleep(0.4)
    p.key("Escape")
    if "User has never logged into system." not in box:
        raise Failure("Carl Smith's card says: %s" % box)


def a_mark_listed_by_its_subject(p):
    # 5. Lunch marked: Track lists it by its subject, not its text.
    p.click_row(210)
    p.key("ctrl+k")
    p.event("post", lambda e: e.get("kind") == 6, 10, "Ctrl+K did not mark Lunch at the server")
    p.key("ctrl+t")
    p.expect(r"^ACTIVE Track", 10, "Ctrl+T did not open the Track window")
    p.until(lambda: p.hits, 10, "the Track window lists nothing")
    titles = [h[2] for h in p.hits]
    # The row: the subject, then where it is.
    if not any(t.startswith("Lunch in ") for t in titles):
        raise Failure("Track lists %r, not Lunch" % titles)


def a_date_before_the_server_clock(p):
    # 7. Posted Since 1/1/90, with the server's clock years behind ours.
    p.focus("Tesmarin")
    p.key("F3")
    p.expect(r"^ACTIVE Search", 10, "F3 did not open the Search window")
    p.until(lambda: 219 in p.controls, 10, "the Search window has no More button")
    time.sleep(0.5)
    p.type("minutes")
    p.click(*p.controls[219])
    p.expect(r"^FOCUS 204", 10, "More did not take the focus to Posted Since")
    p.type("1/1/90")
    p.click(*p.controls[2094])
    # On the server's clock the date lies before any time the wire holds:
    # it goes as the earliest one.
    p.event("search", lambda e: e.get("words") == "minutes" and e.get("time_from") == 0x2000000, 10,
            "the search from 1/1/90 did not go to the server")


def run(p, steps):
    p.expect(r"^ROWS [1-9]", 40, "the Dorvel list did not come")
    p.row(240)
    failures = []
    for step in steps:
        try:
            step(p)
        except Failure as e:
            failures.append("%s: %s" % (step.__name__, e))
    return failures


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    for tool in ("Xvfb", "xdotool", "xwd"):
        if not shutil.which(tool):
            print("SKIP: needs %s" % tool)
            return 77
    demo, server, fixture = sys.argv[1:4]
    tmp = tempfile.mkdtemp(prefix="userdata-")
    with open(fixture) as f:
        dorvel = json.load(f)
    postbox = dorvel["tree"][0]["children"][0]
    postbox["children"].append({"id": LONG_ID, "kind": "subject", "owner": 1000, "subject": "Minutes",
                                "text": LONG_TEXT})
    ours = os.path.join(tmp, "dorvel.json")
    with open(ours, "w") as f:
        json.dump(dorvel, f)
    only = os.environ.get("USERDATA_STEPS")
    steps = [transfers_left_unanswered, attachments_of_a_detailed_record, the_rest_of_a_long_text, a_reply_into_a_closed_thread,
             a_bulletin_shows_at_once, a_user_who_never_logged_on,
             a_mark_listed_by_its_subject, a_date_before_the_server_clock]
    if only:
        steps = [s for s in steps if s.__name__ in only.split(",")]
    x, display, _ = start_xvfb(FIRST_DISPLAY, whole=570)
    p = Program(demo, server, ours, display, tmp)
    failures = []
    try:
        failures = run(p, steps)
        p.exit_cleanly()
    except Failure as e:
        failures.append(str(e))
    finally:
        out = "\n".join(p.lines())
        p.stop()
        x.send_signal(signal.SIGTERM)
        x.wait()
    if SANITIZER.search(out):
        failures.append("sanitizer report:\n" + out[-6000:])
    if failures:
        print("FAIL:\n" + "\n".join(failures))
        if os.environ.get("USERDATA_KEEP"):
            print("kept: " + tmp)
        else:
            shutil.rmtree(tmp, ignore_errors=True)
        return 1
    print("ok: " + ", ".join(s.__name__ for s in steps))
    shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
