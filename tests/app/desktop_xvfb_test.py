#!/usr/bin/env python3
"""The program on a desktop with a window manager (openbox) that frames the
windows it manages, on a virtual X server against the server double: the
user logs on, opens a Reply to Welcome, moves it aside and clicks Lunch in
the Dorvel window behind it (the Dorvel window is active, the Reply stays
in front of it); then goes to another program with Alt held, lets it go
there and comes back, and gives File > Exit: a plain Return answers "All
open sessions will be closed." and the program ends with status 0 and no
sanitizer report.

usage: desktop_xvfb_test.py DEMO SERVER FIXTURE"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import files_xvfb_test as files  # noqa: E402
from xvfb_program import Failure, start_xvfb  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "2380"))
# The small Dorvel's rows, where the frame stands without a manager.
WELCOME, LUNCH, ROW_X = 261, 282, 110
FILE, EXIT = (78, 62), (92, 402)
ACTIVE_CAPTION = (0, 0, 128)


def start_manager(display, tmp):
    """openbox on the display, once it has taken the screen over; its own
    settings are the package's (a home of its own)."""
    home = os.path.join(tmp, "wm-home")
    os.makedirs(home)
    env = dict(os.environ, DISPLAY=display, HOME=home)
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    end = time.time() + 30
    while time.time() < end:
        said = subprocess.run(["xprop", "-display", display, "-root", "_NET_SUPPORTING_WM_CHECK"],
                              capture_output=True, text=True).stdout
        if "window id" in said:
            return wm
        if wm.poll() is not None:
            break
        time.sleep(0.2)
    raise Failure("openbox did not take the screen")


def geometry(p, wid):
    said = p.xdo("getwindowgeometry", wid)
    x, y = map(int, re.search(r"Position: (-?\d+),(-?\d+)", said).groups())
    w, h = map(int, re.search(r"Geometry: (\d+)x(\d+)", said).groups())
    return x, y, w, h


def face_of(p, wid):
    """The window's pixels below its caption, as the screen shows them."""
    x, y, w, h = geometry(p, wid)
    width, height, pixel = p.shot("front")
    return [pixel(i, j) for i in range(x + 4, min(x + w - 4, width), 4)
            for j in range(y + 24, min(y + h - 4, height), 4)]


def run(p, other):
    files.logon(p)
    frame = p.window_named(r"^Tesmarin - \[Dorvel\]$", 10)
    if not frame:
        raise Failure("the program ended or shows no Dorvel window: %r" % p.lines()[-5:])
    fx, fy, _, _ = geometry(p, frame)
    # Rows where they are drawn, wherever the manager put the frame.
    dx, dy = fx - 40, fy - 30
    p.focus("Tesmarin")
    p.xdo("mousemove", str(ROW_X + dx), str(WELCOME + dy), "click", "1")
    time.sleep(0.3)
    p.xdo("key", "--clearmodifiers", "ctrl+r")
    reply = p.window_named("^Reply$", 15)
    if not reply:
        raise Failure("Ctrl+R opened no Reply: %r" % p.lines()[-5:])
    # The Reply aside, as the user moves it, with the manager's move.
    p.xdo("windowmove", "--sync", reply, str(fx + 300), str(fy + 200))
    time.sleep(1)
    before = face_of(p, reply)
    p.xdo("mousemove", str(ROW_X + dx), str(LUNCH + dy), "click", "1")
    # A loaded machine paints late: the screen is looked at again for a while.
    end = time.time() + 10
    while True:
        time.sleep(0.5)
        _, _, pixel = p.shot("clicked")
        caption = pixel(fx + 200, fy + 10)
        after = face_of(p, reply)
        same = sum(1 for a, b in zip(before, after) if a == b)
        kept = len(after) == len(before) and same >= len(before) * 95 // 100
        if caption == ACTIVE_CAPTION and kept:
            break
        if time.time() > end:
            if caption != ACTIVE_CAPTION:
                raise Failure("the click on Lunch left the Dorvel window inactive (caption %r)" % (caption,))
            raise Failure("the Reply went behind the Dorvel window when the user clicked there "
                          "(%d of %d pixels kept)" % (same, len(before)))
    # The user goes to another program with Alt held, lets it go there, and
    # comes back: the Alt's release never reached the program.
    p.focus("Tesmarin")
    p.xdo("keydown", "alt")
    p.xdo("windowfocus", "--sync", other)
    time.sleep(0.3)
    p.xdo("keyup", "alt")
    p.focus("Tesmarin")
    # File > Exit with the mouse; the question is answered with Return.
    p.xdo("mousemove", str(FILE[0] + dx), str(FILE[1] + dy), "click", "1")
    time.sleep(1)
    p.xdo("mousemove", str(EXIT[0] + dx), str(EXIT[1] + dy), "click", "1")
    line = p.wait_for(r"^BOX .*All open sessions will be closed", 20)
    if not line:
        raise Failure("File > Exit did not ask to close: %r" % p.lines()[-5:])
    p.box_on_screen()
    p.xdo("key", "Return")
    p.ended(60, "Return answered the closing question")


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    demo, server, fixture = sys.argv[1:]
    for tool in ("Xvfb", "xdotool", "xwd", "openbox", "xprop", "xclock"):
        if not shutil.which(tool):
            print("skipped: %s is missing" % tool)
            return 77
    tmp = tempfile.mkdtemp(prefix="tm_desktop_xvfb_")
    x, display, _ = start_xvfb(FIRST_DISPLAY)
    wm, clock, p = None, None, None
    try:
        wm = start_manager(display, tmp)
        # Another program on the desktop, for the user to go to.
        clock = subprocess.Popen(["xclock"], env=dict(os.environ, DISPLAY=display),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        p = files.Program(demo, server, fixture, display, tmp)
        other = p.window_named("^xclock$", 30)
        if not other:
            raise Failure("xclock did not show")
        run(p, other)
        print("desktop: logon, a Reply kept in front, Alt let go elsewhere, File > Exit and Return: ok")
        return 0
    except Failure as e:
        print("FAIL:", e)
        if p is not None:
            print("\n".join(p.lines()[-30:]))
        return 1
    finally:
        if p is not None:
            p.stop()
        for proc in (clock, wm, x):
            if proc is not None:
                proc.kill()
                proc.wait()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
