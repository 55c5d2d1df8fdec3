#!/usr/bin/env python3
"""What another client deletes under the user, on a virtual X server: the
program (as it starts, from its demo copy) logs on to the server double as
Ann, whose personal area the server keeps her session told of, and is
driven with xdotool; each case in a program of its own.

  view     File > View of a file attached to a message of the personal
           area, slowed (script slow 12); another client deletes the
           message while the file comes. The transfer ends with the file
           in the viewer or with a box that says why not; the status line
           does not stay at a share of the file, and Alt+F4 is answered at
           once.
  save-as  The same with File > Save As: the file saved whole at the
           path chosen, or a box that says why not and nothing there.
  add      File > Add to Folder on a folder of the personal area, which
           another client deletes while the Add File box is open: OK tells
           the user in the server's words that the item cannot be found,
           and nothing is posted.

usage: gone_xvfb_test.py DEMO SERVER FIXTURE [CASE...]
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
from xvfb_program import Failure, XProgram, keep_or_remove, run_table, unready  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "2310"))
INI = "[Tesmarin]\nTimeout=10\nDoSplash=0\nConnect0=tDemo,#127.0.0.1\n[tips]\n1155=1\n"
MESSAGE, FILE, FOLDER = 920, 921, 930
NAME = "private.txt"
# 48 chunks of 4096 bytes, each held back 0.3 s: about 15 s on the way; the
# message goes 3 s in.
SIZE = 48 * 4096
SLOW_MS = 300
NOT_FOUND = r"The server could not locate and open the file\."
# The Personal tile at the band's right end; the personal list's rows, 21
# pixels apart from its first, a message's files a line of 22 below it.
PERSONAL = (745, 131)
ROW_X, FIRST_ROW, ROW_STEP, FILE_X, FILE_BELOW = 110, 234, 21, 250, 22
# The rows of the personal list, in the order the server lists them.
ROWS = ["Between us", "Private files", "Drafts"]


def text():
    line = "A private line, long enough to fill its share of a chunk.\r\n"
    return (line * (SIZE // len(line) + 1))[:SIZE]


def write_fixture(base, path):
    with open(base) as f:
        fixture = json.load(f)
    ann = next(u for u in fixture["users"] if u["id"] == 1000)
    postings = ann["personal"]["children"][0]["children"]
    postings.append({"id": MESSAGE, "kind": "subject", "owner": 1000, "subject": "Private files",
                     "text": "The file, attached below", "participants": [1000, 1001],
                     "attachments": [{"id": FILE, "name": NAME, "size": SIZE, "content": text()}]})
    postings.append({"id": FOLDER, "kind": "folder", "owner": 1000, "subject": "Drafts", "text": "Drafts",
                     "children": [{"id": 931, "kind": "document", "owner": 1000, "name": "draft.txt",
                                   "description": "A draft", "revision_id": 932, "version": 1, "size": 40,
                                   "children": [{"id": 932, "kind": "revision", "owner": 1000, "version": 1,
                                                 "size": 40, "comment": "first"}]}]})
    with open(path, "w") as f:
        json.dump(fixture, f)


class Program(XProgram):
    settle_seconds = 0.3

    def __init__(self, demo, server, fixture, display, tmp):
        self.start(demo, server, fixture, display, tmp, INI)

    def click(self, x, y):
        self.xdo("mousemove", str(x), str(y), "click", "1")
        time.sleep(0.5)

    def events_of(self, name):
        out = []
        if os.path.exists(self.events):
            with open(self.events) as f:
                for line in f:
                    try:
                        e = json.loads(line)
                    except ValueError:
                        continue
                    if e.get("event") == name:
                        out.append(e)
        return out


def personal(p):
    """Logs on as Ann and opens her personal area."""
    p.expect(r"^DIALOG Open Session", 60, "the Open Session dialog did not come")
    p.logon("Ann Smith", "\u00c9clair-7")
    p.expect(r"^WINDOWS 1", 30, "the logon opened no Dorvel window")
    p.settle(1.0)
    p.focus("Tesmarin")
    p.click(*PERSONAL)
    p.settle(1.0)


def row_y(name):
    return FIRST_ROW + ROW_STEP * ROWS.index(name)


def pick_file(p, key):
    """Expands the message, picks its file and gives the command."""
    p.focus("Tesmarin")
    y = row_y("Private files")
    p.click(ROW_X, y)
    p.xdo("key", "KP_Add")
    time.sleep(1.0)
    p.click(FILE_X, y + FILE_BELOW)
    if p.control("script slow 12 %d" % SLOW_MS) != "OK":
        raise Failure("the double took no slow rule")
    p.xdo("key", "--clearmodifiers", key)


def delete_while_coming(p):
    """The message goes 3 s into the download."""
    p.expect(r"^TRANSFERS 1$", 20, "no download began")
    time.sleep(3)
    said = p.control("change delete %d" % MESSAGE)
    if not said.startswith("OK"):
        raise Failure("the double did not delete the message: %s" % said)


def transfer_ended(p):
    """The download ends, and the status line does not stay at a share of
    the file."""
    p.expect(r"^TRANSFERS 0$", 40, "the download never ended")
    p.settle(1.0)
    status = p.latest("STATUS ")
    if status and re.search(r"%s: \d+%%" % re.escape(NAME), status):
        raise Failure("the status line stays at %r" % status[7:])


def quits_at_once(p):
    """Alt+F4 is answered at once, and the program ends cleanly."""
    p.focus("Tesmarin")
    p.xdo("key", "alt+F4")
    line = p.wait_for(r"^BOX ", 5)
    if not line:
        raise Failure("Alt+F4 asked nothing within 5 s")
    time.sleep(0.3)
    p.xdo("key", "Return")
    p.answer_boxes(3)
    p.ended(30, "Alt+F4 was given and every question answered")


def told(p, seconds):
    """A box that says why, answered; its line, or None."""
    line = p.wait_for(r"^(BOX|DIALOG) ", seconds)
    if line:
        p.box_on_screen()
        p.xdo("key", "Return")
    return line


def view(p, tmp):
    personal(p)
    pick_file(p, "ctrl+w")
    delete_while_coming(p)
    transfer_ended(p)
    # The file in the viewer, or a box that says why not.
    if not p.window_named(r"View %s" % re.escape(NAME), 5) and not told(p, 5):
        raise Failure("neither a viewer nor a box came: %r" % p.lines()[-8:])
    quits_at_once(p)


def save_as(p, tmp):
    personal(p)
    target = os.path.join(tmp, "saved", "kept.txt")
    os.makedirs(os.path.dirname(target))
    pick_file(p, "ctrl+s")
    p.expect(r"^DIALOG Save As", 15, "Save As showed no dialog")
    time.sleep(0.5)
    p.focus("Save As")
    p.xdo("key", "End", "shift+Home")
    p.xdo("type", "--delay", "15", target)
    p.xdo("key", "Return")
    delete_while_coming(p)
    transfer_ended(p)
    # The whole file at the path, or a box that says why not and nothing
    # there.
    line = told(p, 3)
    saved = open(target, "rb").read() if os.path.exists(target) else None
    if line and os.listdir(os.path.dirname(target)):
        raise Failure("%r was said, yet the save left %r" % (line, os.listdir(os.path.dirname(target))))
    if not line and saved != text().encode():
        raise Failure("nothing was said, and Save As saved %s: %r"
                      % ("nothing" if saved is None else "%d other bytes" % len(saved), p.lines()[-8:]))
    quits_at_once(p)


def add(p, tmp):
    local = os.path.join(tmp, "notes.txt")
    with open(local, "w") as f:
        f.write("Notes to add\n")
    personal(p)
    p.focus("Tesmarin")
    p.click(ROW_X, row_y("Drafts"))
    p.xdo("key", "--clearmodifiers", "alt+f")
    time.sleep(0.4)
    p.xdo("key", "d")
    p.expect(r"^DIALOG Add File to Folder", 15, "File > Add to Folder showed no box")
    said = p.control("change delete %d" % FOLDER)
    if not said.startswith("OK"):
        raise Failure("the double did not delete the folder: %s" % said)
    time.sleep(1.5)
    p.focus("Add File to Folder")
    p.xdo("type", "--delay", "15", local)
    p.xdo("key", "Return")
    line = p.wait_for(r"^BOX ", 15)
    if not line or not re.search(NOT_FOUND, line):
        raise Failure("OK did not tell that the folder is gone: %r" % (line or p.lines()[-5:]))
    p.box_on_screen()
    p.xdo("key", "Return")
    posts = [e for e in p.events_of("request") if e.get("opcode") == 3]
    if posts:
        raise Failure("a post was sent for a folder that is gone: %r" % posts)
    quits_at_once(p)


CASES = [("view", view), ("save-as", save_as), ("add", add)]


def main(argv):
    status = unready(__doc__, argv, 3)
    if status is not None:
        return status
    demo, server, base = argv[:3]

    def run(case, display):
        name, body = case
        tmp = tempfile.mkdtemp(prefix="tesmarin-gone-")
        fixture = os.path.join(tmp, "fixture.json")
        write_fixture(base, fixture)
        p = Program(demo, server, fixture, display, tmp)
        failure = None
        try:
            body(p, tmp)
        except Failure as e:
            failure = "%s: %s; the program said last:\n  %s" % (name, e, "\n  ".join(p.lines()[-30:]))
        finally:
            p.stop()
        keep_or_remove(tmp, "TESMARIN_KEEP_GONE")
        return failure
    return run_table(CASES, FIRST_DISPLAY, argv[3:], run)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
