#!/usr/bin/env python3
"""Close Session while an upload runs, as a user meets it on a virtual X
server, logged on to the server double as Bob and driven with xdotool:
the double holds back every acknowledgement of an upload (script slow 13);
Bob posts a new subject with a large file; while its file goes, File >
Close Session asks string 32718 with Yes, No and Cancel; Cancel keeps the
session and its window, and the whole file reaches the double.

usage: upload_close_xvfb_test.py DEMO SERVER FIXTURE
"""

import json
import os
import shutil
import signal
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "support"))
from compose_xvfb_test import Program  # noqa: E402
from xvfb_program import SANITIZER, Failure, start_xvfb  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "1200"))
SIZE = 48 * 4096
SLOW_MS = 200
UNDERWAY = "File transfer(s) are underway.  Are you sure you want to close the session with"


def events(p, name):
    found = []
    try:
        with open(p.events) as f:
            for line in f:
                e = json.loads(line)
                if e.get("event") == name:
                    found.append(e)
    except FileNotFoundError:
        pass
    return found


def run(p, path):
    p.expect(r"^DIALOG Open Session", 30, "the Open Session dialog did not come")
    time.sleep(0.3)
    p.logon()
    p.expect(r"^WINDOWS 1", 20, "the logon did not open the Dorvel window")
    time.sleep(1.5)
    if not p.control("script slow 13 %d" % SLOW_MS).startswith("OK"):
        raise Failure("the double took no slow rule")

    p.new_subject_with_file("Big file", "The file is attached.", path)
    p.focus("New Subject")
    p.click("post")
    p.expect(r"^COMPOSEGONE", 10, "Post did not close the new subject window")
    end = time.time() + 15
    while not events(p, "upload") and time.time() < end:
        time.sleep(0.2)
    if not events(p, "upload"):
        raise Failure("the post started no upload")

    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "alt+f")
    time.sleep(0.4)
    p.xdo("key", "c")
    box = p.expect(r"^BOX ", 10, "Close Session during the upload asked nothing")
    if UNDERWAY not in box:
        raise Failure("Close Session during the upload asked: %s" % box)
    time.sleep(0.5)
    p.xdo("key", "Escape")
    time.sleep(1.5)
    if p.wait_for(r"^WINDOWS 0", 1):
        raise Failure("Cancel closed the session's window")
    if events(p, "upload-end"):
        raise Failure("the upload ended before it could be watched: make it slower")
    end = time.time() + 60
    while not events(p, "upload-end") and time.time() < end:
        time.sleep(0.3)
    ends = events(p, "upload-end")
    if not ends or ends[-1].get("size") != SIZE:
        raise Failure("the kept upload did not reach the double whole: %r" % ends)
    p.exit_cleanly()


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            print("SKIP: needs %s" % tool)
            return 77
    if not os.path.exists("/usr/share/hunspell/en_US.dic"):
        print("SKIP: needs hunspell-en-us")
        return 77
    demo, server, fixture = sys.argv[1:4]
    tmp = tempfile.mkdtemp(prefix="upload-close-")
    path = os.path.join(tmp, "big.txt")
    with open(path, "w") as f:
        f.write(("A line of the big file, long enough to fill its chunks.\n" * (SIZE // 56 + 1))[:SIZE])
    x, display, _ = start_xvfb(FIRST_DISPLAY)
    p = Program(demo, server, fixture, display, tmp)
    failure = None
    try:
        run(p, path)
    except Failure as e:
        failure = str(e)
    finally:
        out = "\n".join(p.lines())
        p.stop()
        x.send_signal(signal.SIGTERM)
        x.wait()
    if not failure and SANITIZER.search(out):
        failure = "sanitizer report:\n" + out[-6000:]
    shutil.rmtree(tmp, ignore_errors=True)
    if failure:
        print("FAIL: " + failure)
        return 1
    print("ok: Close Session during an upload asked first; Cancel kept the upload, which arrived whole")
    return 0


if __name__ == "__main__":
    sys.exit(main())
