#!/usr/bin/env python3
"""Subjects that other programs post, move and remove while the user's
Dorvel window is open are listed once each, where the server holds them,
on a virtual X server against the server double.

Ann's Dorvel window shows the Dorvel. Two clients of the automation socket
work in her session: the first posts subjects with a file into News, some
with a reply, and walks News between its posts; the second, while the
first's calls wait for the server and between them, moves each new subject
to Archive or removes it, and tries to move the subjects that have a reply,
which the server refuses (Ann may move only her own subjects without
replies). Then the user clicks the News tile and a third client posts one
more subject into News.

  - The News list has one row per subject the server holds there, each
    where the list lays it out (no row drawn over another), and the rows
    are painted: ink in each row, none below the last.
  - The automation walk counts and finds in Archive and in News every
    subject the server holds there, each once, the moved ones in Archive;
    so does the list once the user clicks the Archive tile, from its top
    and down at its end, where the moved subjects went.

Both sections hold more subjects than one reply of a list carries, so that
the rest are named by id and read while the subjects move.

Nothing may read freed memory on the way (the sanitizer build says so).

usage: moved_rows_xvfb_test.py SECTIONS_DEMO SERVER FIXTURE"""

import json
import os
import queue
import shutil
import sys
import tempfile
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "support"))
sys.path.insert(0, os.path.join(here, "..", "platform", "ui"))
import autoclient as ac  # noqa: E402
from switch_windows_xvfb_test import Program  # noqa: E402
from xvfb_program import Failure, run_program_test  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "1790"))
NEWS, ARCHIVE = 110, 120
POSTS = 9
FILLERS = 70
# Rows the end of Archive shows: the moved subjects and those before them.
UP_FROM_END = 8


class RowsProgram(Program):
    """Also keeps the list's lines ("LISTROW" y, height, id, title)."""

    def saw(self, line):
        word, _, rest = line.partition(" ")
        if word == "LISTROW":
            self.pending.setdefault(word, []).append(rest)
            return
        if word == "LISTROWS":
            self.said["LISTROWS"] = [r.split(" ", 3) for r in self.pending.pop("LISTROW", [])]
            return
        if word == "PATHTILE":
            words = rest.split()
            self.said["PATHTILE " + " ".join(words[:-4])] = " ".join(words[-4:])
        Program.saw(self, line)

    def list_rows(self):
        return [(int(y), int(h), int(i), t) for y, h, i, t in self.said.get("LISTROWS", [])]


def held_by_server(p, section):
    answer = p.control("children %d" % section)
    if not answer.startswith("OK"):
        raise Failure("the double did not list %d: %r" % (section, answer))
    return [int(i) for i in answer.split()[1:]]


def client(timeout=180):
    return ac.Client(timeout=timeout)


def must(c, obj, name, *args):
    return c.must(Failure, obj, name, *args)


def dorvel_of(c):
    d, status = must(c, c.create().value, "Find", "Dorvel", None, "", 0)
    if d is None:
        raise Failure("no Dorvel object (status %s)" % status)
    return d


def work(p, attachment):
    """The two clients' day: what the second moved, removed and was refused."""
    poster, mover = client(), client()
    posted = queue.Queue()
    done = {"moved": [], "removed": [], "refused": [], "errors": []}
    try:
        dp, dm = dorvel_of(poster), dorvel_of(mover)
        news, _ = must(poster, dp, "Navigate", ":News", 0)
        archive, _ = must(mover, dm, "Navigate", ":Archive", 0)

        def post():
            try:
                for n in range(POSTS):
                    replied = n % 3 == 1
                    title = "Mv-reply %d" % n if replied else "Mv %d" % n
                    subject, status = must(poster, news, "AddSubject", title, "Posted %d." % n, attachment, 0)
                    if status != 0 or subject is None:
                        raise Failure("%s: status %s" % (title, status))
                    item_id = must(poster, subject, "ID")[0]
                    if replied:
                        must(poster, subject, "AddMessage", "A reply to %d." % n, "", 0)
                    posted.put((n, item_id, replied))
                    # The walk of the list the other client changes.
                    must(poster, news, "Count", "Subject")
                    poster.release(subject)
            except Exception as e:  # noqa: BLE001 - reported by the caller
                done["errors"].append("poster: %r" % e)
            finally:
                posted.put(None)

        def move():
            try:
                while True:
                    got = posted.get(timeout=240)
                    if got is None:
                        return
                    n, item_id, replied = got
                    subject, status = must(mover, dm, "GetByID", item_id)
                    if subject is None:
                        continue
                    if replied:
                        # Refused: a subject with a reply is not Ann's to move.
                        if must(mover, subject, "MoveItem", archive)[1] == 0:
                            raise Failure("the double moved subject %d with its reply" % item_id)
                        done["refused"].append(item_id)
                    elif n % 3 == 0:
                        if must(mover, subject, "MoveItem", archive)[1] != 0:
                            raise Failure("the move of %d was refused" % item_id)
                        done["moved"].append(item_id)
                    else:
                        if must(mover, subject, "Remove")[1] != 0:
                            raise Failure("the removal of %d was refused" % item_id)
                        done["removed"].append(item_id)
                    mover.release(subject)
            except Exception as e:  # noqa: BLE001 - reported by the caller
                done["errors"].append("mover: %r" % e)

        threads = [threading.Thread(target=post), threading.Thread(target=move)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(280)
        if done["errors"]:
            raise Failure("; ".join(done["errors"]))
    finally:
        poster.close()
        mover.close()
    return done


def painted(pixel, rows, list_area):
    """Rows without ink, and the ink below the last row, in the list."""
    left, right, bottom = list_area
    blank = [t for y, h, _, t in rows
             if not any(max(pixel(x, yy)) < 90 for yy in range(y + 2, y + h - 2) for x in range(left, right, 2))]
    last = max(y + h for y, h, _, _ in rows) if rows else 0
    below = sum(1 for yy in range(last + 1, bottom) for x in range(left, right, 2) if max(pixel(x, yy)) < 90)
    return blank, below


def check_list(p, section, what, end=False):
    """The list's rows against what the server holds in the section: from
    its top, or with end from its last row up."""
    held = held_by_server(p, section)
    deadline = time.time() + 60
    while True:
        p.settle(0.8)
        rows = p.list_rows()
        ids = [i for _, _, i, _ in rows]
        if ids and (ids == (held[-len(ids):] if end else held[:len(ids)]) or time.time() > deadline):
            break
        if time.time() > deadline:
            break
    failures = []
    ids = [i for _, _, i, _ in rows]
    twice = sorted({i for i in ids if ids.count(i) > 1})
    if twice:
        failures.append("%s lists %s more than once: %r" % (what, twice, rows))
    # From the top (or up from the end), the rows that fit: the subjects
    # in the server's order.
    if ids != (held[-len(ids):] if end else held[:len(ids)]) or len(ids) < min(len(held), UP_FROM_END + 1 if end else 20):
        failures.append("%s lists %r, the server holds %r" % (what, ids, held[:max(len(ids), 20)]))
    for (y, h, _, t), (y2, _, _, t2) in zip(rows, rows[1:]):
        if y2 != y + h:
            failures.append("%s draws %r at %d, not below %r (%d + %d)" % (what, t2, y2, t, y, h))
    return rows, failures


def run(p):
    p.expect(r"^READY", 60, "the Dorvel window did not come")
    p.focus("Tesmarin")
    p.settle()
    os.environ["TESMARIN_HOME"] = p.home
    os.environ.pop("XDG_RUNTIME_DIR", None)
    attachment = os.path.join(p.tmp, "notes.txt")
    with open(attachment, "w") as f:
        f.write("Notes for the subjects.\n" * 40)
    # The user looks at News while the programs work there.
    left, top, right, bottom = p.area("TILE News")
    p.click((left + right) // 2, (top + bottom) // 2)
    p.settle()
    done = work(p, attachment)

    failures = []
    # The automation walk of Archive: every subject the server holds there.
    held = held_by_server(p, ARCHIVE)
    for n in done["moved"]:
        if n not in held:
            failures.append("the double does not hold moved subject %d in Archive: %r" % (n, held))
    walker = client()
    try:
        d = dorvel_of(walker)
        for name, section in (("Archive", ARCHIVE), ("News", NEWS)):
            obj, _ = must(walker, d, "Navigate", ":" + name, 0)
            count, there = must(walker, obj, "Count", "Subject"), held_by_server(p, section)
            if count != (len(there), 0):
                walked = [must(walker, must(walker, obj, "Find", "Subject", None, str(n), 8)[0], "ID")[0]
                          for n in range(1, count[0] + 1)]
                failures.append("the walk counts %r subjects in %s, the server holds %d: %r, not %r"
                                % (count, name, len(there), walked, there))
        for item_id in done["moved"]:
            found, status = must(walker, d, "GetByID", item_id)
            where = must(walker, found, "SectionName")[0] if found is not None else None
            if where != "Dorvel:Archive":
                failures.append("moved subject %d is in %r (status %s)" % (item_id, where, status))
    finally:
        walker.close()

    # The user clicks News; one more subject comes from a third client.
    left, top, right, bottom = p.area("PATHTILE News")
    p.click((left + right) // 2, (top + bottom) // 2)
    p.settle()
    last = client()
    try:
        d = dorvel_of(last)
        news, _ = must(last, d, "Navigate", ":News", 0)
        if must(last, news, "AddSubject", "Last word", "The last one.", "", 0)[1] != 0:
            failures.append("the last post into News was refused")
    finally:
        last.close()
    rows, found = check_list(p, NEWS, "News")
    failures += found
    if rows:
        _, _, pixel = p.shot("news")
        list_left = int(p.said["ROW"].split()[0]) - 20
        area = (list_left, list_left + 400, rows[0][0] + 400)
        blank, below = painted(pixel, rows, area)
        if blank or below:
            failures.append("News is painted with rows %r blank and %d dark pixels below its last row" % (blank, below))

    # The list of Archive: the moved subjects are there.
    _, found = check_archive(p)
    failures += found
    return "\n".join(failures) or None


def check_archive(p):
    """Clicks Dorvel's path tile, then Archive's tile: the list's rows."""
    if p.said.get("PATH", "").endswith("News"):
        left, top, right, bottom = p.area("PATHTILE Dorvel")
        p.click((left + right) // 2, (top + bottom) // 2)
        p.settle()
    left, top, right, bottom = p.area("TILE Archive")
    p.click((left + right) // 2, (top + bottom) // 2)
    rows, failures = check_list(p, ARCHIVE, "Archive")
    if not rows:
        return rows, failures
    # The last rows, where the moved subjects went: the list is read down
    # to its end.
    x, y = int(p.said["ROW"].split()[0]), rows[0][0] + rows[0][1] // 2
    p.click(x, y)
    # End makes the last row the first; the rows above it come back up.
    p.key("End")
    for _ in range(UP_FROM_END):
        p.key("Up")
    rows, found = check_list(p, ARCHIVE, "the end of Archive", end=True)
    failures += found
    if rows:
        _, _, pixel = p.shot("archive")
        blank, below = painted(pixel, rows, (x - 20, x + 380, rows[-1][0] + rows[-1][1] + 60))
        if blank:
            failures.append("the end of Archive is painted with rows %r blank" % blank)
    return rows, failures


def with_fillers(fixture, folder):
    """The fixture with News and Archive holding more subjects than one
    reply of their lists carries: the rest are named by id and read as the
    list needs them."""
    with open(fixture) as f:
        data = json.load(f)
    boxes = {}

    def walk(item):
        if item.get("id") in (NEWS + 1, ARCHIVE + 1):
            boxes[item["id"]] = item
        for child in item.get("children", []):
            walk(child)
    for item in data["tree"]:
        walk(item)
    next_id = 5000
    for box in boxes.values():
        for n in range(FILLERS):
            box.setdefault("children", []).append({"id": next_id, "kind": "subject", "owner": 1001,
                                                   "subject": "Filler %d" % n, "text": "Filler %d." % n})
            next_id += 1
    path = os.path.join(folder, "fixture.json")
    with open(path, "w") as f:
        json.dump(data, f)
    return path


def main():
    argv = sys.argv[1:]
    folder = tempfile.mkdtemp(prefix="moved-rows-fixture-")
    try:
        if len(argv) >= 3:
            argv[2] = with_fillers(argv[2], folder)
        return run_program_test(__doc__, argv, FIRST_DISPLAY, "moved-rows-xvfb-", "TESMARIN_KEEP_MOVED_ROWS",
                                RowsProgram, run, "subjects moved, removed and posted are listed once, where they are",
                                errors=(EOFError, OSError))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
