#!/usr/bin/env python3
"""A slowed download watched and cancelled as a user does it, on a virtual
X server: the program (as it starts, from its demo copy) logs on to the
server double as Bob through the Open Session dialog and is driven with
xdotool.

  The double holds back every chunk of a download (script slow 12). File >
  View of a large attached text starts its download into the file cache;
  File > Transfer Status opens Files in Transit, whose "Recv" row shows the
  percentage growing; the row picked (with a press held over several
  blocks) stays on the screen and picked while it grows; Cancel Transfer
  stops the download: the box says string 109 ("File transfer cancelled by
  user request.") over Files in Transit, also after a click on it,
  the partial file leaves the cache, the double hears the cancel, the
  program's transfer count falls to 0 and no viewer opens. Alt+F4 then
  ends the program without asking about transfers.

Screenshots go to TESMARIN_SHOT_DIR when it is set.

usage: transit_xvfb_test.py DEMO SERVER FIXTURE
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import files_xvfb_test as files  # noqa: E402
from files_xvfb_test import SANITIZER, Failure, start_xvfb  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "1120"))
NAME = "report.txt"
# 96 chunks of 4096 bytes, each held back 0.15 s: about 15 s on the way.
SIZE = 96 * 4096
SLOW_MS = 150
CANCELLED = "File transfer cancelled by user request."


def write_fixture(base, path):
    with open(base) as f:
        fixture = json.load(f)
    line = "A line of the quarterly report, long enough to fill its chunk.\r\n"
    text = (line * (SIZE // len(line) + 1))[:SIZE]
    postings = fixture["tree"][0]["children"][0]["children"]
    postings.insert(0, {"id": 290, "kind": "subject", "owner": 1000, "subject": "The report",
                        "text": "The report, attached below",
                        "attachments": [{"id": 291, "name": NAME, "size": len(text), "content": text}]})
    with open(path, "w") as f:
        json.dump(fixture, f)


def cached(p):
    """The files of the cache folder that hold the report (not its index)."""
    folder = os.path.join(p.home, "cache")
    if not os.path.isdir(folder):
        return []
    return [n for n in os.listdir(folder) if n.lower().startswith("report")]


def events(p, name):
    out = []
    path = os.path.join(p.tmp, "events.jsonl")
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                try:
                    e = json.loads(line)
                except ValueError:
                    continue
                if e.get("event") == name:
                    out.append(e)
    return out


def percent(row):
    m = re.search(r"\t(\d+)%$", row)
    return int(m.group(1)) if m else -1


def percent_room(shot, x, y, width):
    """The pixels from where the first row's last column (the percent)
    starts to the list's right edge. The row's text lies from y + 37 to
    y + 46, its focus frame above and below."""
    _, _, pixel = shot
    # The list's black borders, below the rows.
    borders = [xx for xx in range(x + 2, x + width - 2) if pixel(xx, y + 100) == (0, 0, 0)]
    if len(borders) < 2:
        raise Failure("no list in Files in Transit")
    left, right = borders[0], borders[-1]
    dark = [xx for xx in range(left + 2, right - 1)
            if any(min(pixel(xx, yy)) < 100 for yy in range(y + 37, y + 47))]
    # Runs of text columns, split at gaps of 10 pixels; the focus frame's
    # dotted edges are single columns.
    runs = []
    for xx in dark:
        if runs and xx - runs[-1][1] < 10:
            runs[-1][1] = xx
        else:
            runs.append([xx, xx])
    runs = [r for r in runs if r[1] - r[0] >= 3]
    if not runs:
        raise Failure("no text in the first row of Files in Transit")
    return right - runs[-1][0]


def geometry(p, window):
    out = p.xdo("getwindowgeometry", "--shell", window)
    g = dict(line.split("=") for line in out.splitlines() if "=" in line)
    return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])


NAVY = (0, 0, 128)


def row_state(shot, x, y, width):
    """The first row of the list: (its text columns, its highlighted
    pixels). The row lies from y + 33 to y + 48 of the window, the list's
    inner edge 16 pixels in."""
    _, _, pixel = shot
    texts = lit = 0
    for xx in range(x + 18, x + width - 20, 2):
        column = [pixel(xx, yy) for yy in range(y + 33, y + 46)]
        lit += sum(1 for c in column if c == NAVY)
        texts += any(c not in (NAVY, (255, 255, 255)) for c in column)
    return texts, lit


def box_shown(shot, box):
    """The share of the box's caption bar and of its text line that show
    the box itself on the screen: its caption's colour, and dark text on
    its grey face."""
    _, _, pixel = shot
    x, y, width, height = box
    caption = [pixel(xx, y + 8) for xx in range(x + 4, x + width - 24)]
    on_top = sum(1 for c in caption if c == NAVY) / len(caption)
    text = [pixel(xx, yy) for xx in range(x + 60, x + width - 60) for yy in range(y + 36, y + 50)]
    dark = sum(1 for c in text if max(c) < 80)
    return on_top, dark


def run(p):
    files.logon(p)
    if p.control("script slow 12 %d" % SLOW_MS) != "OK":
        raise Failure("the double took no slow rule")
    # The report's posting is the list's first row.
    files.ROWS[NAME] = files.ROWS["minutes.txt"]
    files.pick(p, NAME, "ctrl+w")
    if not p.wait_for(r"^TRANSFERS 1$", 15):
        raise Failure("File > View started no download: %r" % p.lines()[-8:])
    if not cached(p):
        raise Failure("the download writes no file into the cache")

    # File > Transfer Status: Files in Transit with the download's row.
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "alt+f")
    time.sleep(0.4)
    p.xdo("key", "t")
    dlg = p.window_named("^Files in Transit$")
    if not dlg:
        raise Failure("File > Transfer Status opened no Files in Transit window")
    first = p.wait_for(r"^TRANSIT 1\|Recv\t", 10)
    if not first:
        raise Failure("Files in Transit shows no Recv row: %r" % p.lines()[-8:])
    later = p.wait_for(r"^TRANSIT 1\|Recv\t", 10)
    if not later or not 0 <= percent(first[8:]) < percent(later[8:]) < 100:
        raise Failure("the Recv row shows no progress: %r then %r" % (first, later))
    # The row is told before the window is painted: under load the screen
    # can lag it, so the list is looked for until it shows.
    x, y, width, _ = geometry(p, dlg)
    end = time.time() + 10
    while True:
        try:
            room = percent_room(p.shot("in-transit"), x, y, width)
            break
        except Failure:
            if time.time() > end:
                raise
            time.sleep(0.3)
    if room < 30:
        raise Failure("the percent column has %d pixels before the list's edge: \"100%%\" would be cut" % room)

    # The row picked with a press held across block updates, as a user's
    # slow click on a slow line is, then let go: it stays on the screen and
    # picked while its percentage goes on growing.
    p.xdo("windowfocus", "--sync", dlg)
    p.xdo("mousemove", "--sync", str(x + 60), str(y + 40), "mousedown", "1")
    time.sleep(0.6)
    p.xdo("mouseup", "1")
    seen = set()
    for n in range(8):
        time.sleep(0.25)
        texts, lit = row_state(p.shot("picked"), x, y, width)
        rows = [l for l in p.lines() if l.startswith("TRANSIT 1|Recv")]
        seen.add(rows[-1] if rows else "")
        if texts < 40 or lit < 400:
            raise Failure("sample %d: the row shows %d text columns and %d highlighted pixels "
                          "while its blocks arrive" % (n, texts, lit))
    if len(seen) < 3:
        raise Failure("the row was not updated while it was sampled: %r" % seen)

    p.xdo("key", "--clearmodifiers", "alt+t")
    box = p.wait_for(r"^(BOX|DIALOG) ", 10)
    if not box or CANCELLED not in box:
        raise Failure("Cancel Transfer did not say the transfer was cancelled: %r" % (box or p.lines()[-8:]))
    # The box stands over Files in Transit, also after a click on that
    # window's caption, whose list the user was working in.
    box_id = p.window_named("^Tesmarin$")
    if not box_id:
        raise Failure("no box window titled Tesmarin")
    time.sleep(0.4)
    p.xdo("mousemove", "--sync", str(x + 40), str(y + 8), "click", "1")
    time.sleep(0.6)
    on_top, dark = box_shown(p.shot("cancelled"), geometry(p, box_id))
    if on_top < 0.95 or dark < 30:
        raise Failure("the box is hidden: %.0f%% of its caption and %d dark pixels of its text on the screen"
                      % (on_top * 100, dark))
    p.xdo("windowfocus", "--sync", box_id)
    p.xdo("key", "Return")
    # The count is said before each box as it stands then, so it may have
    # fallen before the box came: the last count said is the one that holds.
    p.wait_until(lambda: p.latest("TRANSFERS ") == "TRANSFERS 0", 10, "the transfer count did not fall to 0")
    if cached(p):
        raise Failure("the cancelled download left %r in the cache" % cached(p))
    end = time.time() + 10
    while time.time() < end and not events(p, "download-end"):
        time.sleep(0.2)
    ends = events(p, "download-end")
    if not ends or ends[-1].get("ok") or ends[-1].get("sent", SIZE) >= SIZE:
        raise Failure("the double did not see the download stop half way: %r" % ends)
    if any(re.match(r"^WINDOWS 2", line) for line in p.lines()):
        raise Failure("a viewer opened for the cancelled file")
    if "TRANSIT 0|" not in p.lines():
        raise Failure("the cancelled row stayed in Files in Transit")

    # Alt+F4 ends the program: no transfer is left to ask about.
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "alt+F4")
    texts = p.answer_boxes(3)
    try:
        code = p.proc.wait(timeout=20)
    except subprocess.TimeoutExpired:
        raise Failure("Alt+F4 did not end the program (boxes: %r)" % texts)
    out = "\n".join(p.lines())
    if SANITIZER.search(out):
        raise Failure("sanitizer report:\n" + out[-6000:])
    if code != 0:
        raise Failure("exit status %d:\n%s" % (code, out[-3000:]))


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    demo, server, base = sys.argv[1:]
    for tool in ("Xvfb", "xdotool", "xwd"):
        if not shutil.which(tool):
            print("skipped: %s is missing" % tool)
            return 77
    tmp = tempfile.mkdtemp(prefix="tm_transit_xvfb_")
    fixture = os.path.join(tmp, "fixture.json")
    write_fixture(base, fixture)
    x, display, _ = start_xvfb(FIRST_DISPLAY)
    p = None
    try:
        p = files.Program(demo, server, fixture, display, tmp)
        run(p)
        print("transit: slowed download, Files in Transit, Cancel Transfer: ok")
        return 0
    except Failure as e:
        print("FAIL:", e)
        if p is not None:
            print("\n".join(p.lines()[-30:]))
            try:
                p.shot("failure")
            except (OSError, subprocess.CalledProcessError):
                pass
        return 1
    finally:
        if p is not None:
            p.stop()
        x.kill()
        x.wait()
        if not os.environ.get("TESMARIN_KEEP"):
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
