#!/usr/bin/env python3
"""A subject that another program posts into the section the user's Dorvel
window shows appears in the window's list at once, and the row the user
selected stays selected where it was.

Bob logs on through the Open Session dialog (xdotool) and clicks "Lunch";
tesmarin-auto then posts a subject into the Dorvel. The list must draw a new
row below its last one while the selection's frame stays on the same pixels,
without the list being read again.

usage: post_shown_xvfb_test.py PROGRAM_DEMO SERVER FIXTURE TESMARIN_AUTO"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "platform", "ui"))
sys.path.insert(0, HERE)
from xvfb_program import SANITIZER, start_xvfb  # noqa: E402
from xwd_check import read_xwd  # noqa: E402
import display_run as dr  # noqa: E402
from display_run import Failure  # noqa: E402

DEMO, SERVER, FIXTURE, TOOL = sys.argv[1:5]
FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "1640"))
# The list's rows within the main frame (the fixture's sections band above
# it), and where "Lunch", the second row, is drawn.
LIST_TOP, LIST_BOTTOM = 225, 540
LUNCH = (60, 250)


def main():
    if not shutil.which("Xvfb") or not shutil.which("xdotool") or not shutil.which("xwd"):
        print("SKIP: needs Xvfb, xdotool and xwd")
        return 77
    tmp = tempfile.mkdtemp(prefix="tesmarin-post-shown")
    xvfb, display, _ = start_xvfb(FIRST_DISPLAY)
    procs = [xvfb]
    lines = None
    try:
        home = os.path.join(tmp, "home")
        os.makedirs(home)
        with open(os.path.join(home, "tesmarin.ini"), "w") as f:
            f.write("[Tesmarin]\nDoSplash=0\nConnect0=tDemo,#127.0.0.1\n[tips]\n1155=1\n")
        server, ports = dr.start_double(SERVER, FIXTURE)
        procs.append(server)
        program, env, lines, wait_for = dr.start_program(DEMO, ports, display, home, tmp, procs)
        xdo = dr.xdo_on(display)

        wait_for(r"^DIALOG Open Session")
        dr.log_on(xdo, wait_for)
        time.sleep(1)

        frame = xdo("search", "--onlyvisible", "--name", "^Tesmarin").split()[0]
        geometry = dict(line.split("=") for line in xdo("getwindowgeometry", "--shell", frame).split())
        left, top, width = int(geometry["X"]), int(geometry["Y"]), int(geometry["WIDTH"])
        x0, x1 = left + 6, left + width - 24

        def shot():
            """The list's pixels: the dark rows of ink (text) and the rows
            of the selection's frame (long black runs)."""
            path = os.path.join(tmp, "screen.xwd")
            subprocess.run(["xwd", "-root", "-silent", "-display", display, "-out", path], timeout=30, check=True)
            _, _, pixel = read_xwd(path)
            ink, framed = [], []
            for y in range(top + LIST_TOP, top + LIST_BOTTOM):
                run = longest = dark = 0
                for x in range(x0, x1):
                    p = pixel(x, y)
                    dark += sum(p) < 300
                    run = run + 1 if p == (0, 0, 0) else 0
                    longest = max(longest, run)
                if dark:
                    ink.append(y)
                if longest >= 120:
                    framed.append(y)
            return ink, framed

        xdo("mousemove", str(left + LUNCH[0]), str(top + LUNCH[1]), "click", "1")
        time.sleep(1)
        ink, framed = shot()
        if len(framed) != 2 or not framed[0] <= top + LUNCH[1] <= framed[1]:
            raise Failure("the click on Lunch left no frame around it (frame lines at %r)" % framed)
        last_row = max(ink)

        posted = subprocess.run([TOOL, "post", ":", "Posted from outside"], input="Sent by tesmarin-auto.\n",
                                capture_output=True, text=True, timeout=60, env=dict(env, DISPLAY=""))
        if posted.returncode != 0:
            raise Failure("tesmarin-auto post: %s%s" % (posted.stdout, posted.stderr))
        time.sleep(1.5)
        after, framed_after = shot()
        below = [y for y in after if last_row + 4 <= y <= last_row + 30]
        if not below:
            raise Failure("no new row below the last one (ink down to y %d before, %d after)"
                          % (last_row, max(after)))
        if framed_after != framed:
            raise Failure("the selection moved: frame lines at %r, before at %r" % (framed_after, framed))
        if [y for y in after if y <= last_row] != [y for y in ink]:
            raise Failure("the rows above the new one changed")
        if SANITIZER.search("\n".join(lines())):
            raise Failure("the sanitizer reported:\n" + "\n".join(lines()))
        print("ok: subject %s shows below the last row, the selection stays" % posted.stdout.strip())
        return 0
    except Failure as e:
        print("FAIL:", e)
        if lines:
            print("the program said:\n" + "\n".join(lines()[-30:]))
        return 1
    finally:
        dr.finish(procs, tmp)


if __name__ == "__main__":
    sys.exit(main())
