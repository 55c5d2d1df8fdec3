#!/usr/bin/env python3
"""The section administration dialogs as a user meets them: the program (as
it starts, on the double's port) on a virtual X server, driven by xdotool
and checked with screenshots and the double's record of requests.

  Bob, an administrator, logs on; Section > Permissions shows his rights
  and the managers, and Close ends it; Section > Manage... shows the tabs
  below its page, a click on the Security tab reads the rights list
  (request 38), and OK sends the section (request 5) and the list (37);
  Admin > Manage Servers... loads the first partner and draws its
  calling schedule, and Escape closes it.

usage: admin_xvfb_test.py DEMO SERVER FIXTURE"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xvfb_program import SANITIZER, Failure, XProgram, start_xvfb  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform", "ui"))
from xwd_check import read_xwd  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "920"))


class Program(XProgram):
    # Settings a subclass adds to the program's section (lines ending in a newline).
    settings = ""

    def __init__(self, demo, server, fixture, display, tmp):
        self.display, self.tmp = display, tmp
        home = os.path.join(tmp, "home")
        os.makedirs(home)
        with open(os.path.join(home, "tesmarin.ini"), "w") as f:
            f.write("[Tesmarin]\nDoSplash=0\nConnect0=tDemo,#127.0.0.1\n%s[tips]\n1155=1\n" % self.settings)
        self.events = os.path.join(tmp, "events.jsonl")
        self.server = subprocess.Popen([sys.executable, server, "--port", "0", "--control-port", "0", "--fixture",
                                        fixture, "--events", self.events],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        ports = dict(self.server.stdout.readline().split() for _ in range(2))
        self.control_port = int(ports["CONTROL"])
        env = dict(os.environ, DISPLAY=display, TESMARIN_HOME=home)
        env.pop("TESMARIN_NO_DISPLAY", None)
        env.setdefault("ASAN_OPTIONS", "detect_leaks=1")
        self.out = open(os.path.join(tmp, "program.out"), "w+")
        self.proc = subprocess.Popen([demo, ports["LISTENING"]], env=env, stdout=self.out, stderr=subprocess.STDOUT)
        self.seen = 0

    def recorded(self, name):
        if not os.path.exists(self.events):
            return []
        out = []
        with open(self.events) as f:
            for line in f:
                try:
                    e = json.loads(line)
                except ValueError:
                    continue
                if e.get("event") == name:
                    out.append(e)
        return out

    def wait_event(self, name, seconds, test=lambda e: True):
        end = time.time() + seconds
        while time.time() < end:
            if any(test(e) for e in self.recorded(name)):
                return True
            time.sleep(0.1)
        return False

    def window(self, name, seconds=15):
        end = time.time() + seconds
        while time.time() < end:
            ids = self.xdo("search", "--onlyvisible", "--name", "^%s$" % name).split()
            if ids:
                return ids[-1]
            time.sleep(0.1)
        raise Failure("no window %r; the program said:\n%s" % (name, "\n".join(self.lines()[-30:])))

    def geometry(self, wid):
        out = self.xdo("getwindowgeometry", "--shell", wid)
        g = dict(l.split("=") for l in out.splitlines() if "=" in l)
        return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])

    def shot(self, name):
        path = os.path.join(self.tmp, name + ".xwd")
        with open(path, "wb") as f:
            subprocess.run(["xwd", "-root", "-silent", "-display", self.display], stdout=f, check=True)
        if os.environ.get("TESMARIN_SHOT_DIR"):
            shutil.copy(path, os.path.join(os.environ["TESMARIN_SHOT_DIR"], "admin-%s.xwd" % name))
        return read_xwd(path)

    def stop(self):
        for p in (self.proc, self.server):
            if p is not None and p.poll() is None:
                p.kill()
                p.wait()
        self.out.close()


def drawn(shot, x, y, w, h):
    """Pixels of the area that are neither the dialog face nor white."""
    width, height, pixel = shot
    n = 0
    for yy in range(max(y, 0), min(y + h, height), 2):
        for xx in range(max(x, 0), min(x + w, width), 2):
            r, g, b = pixel(xx, yy)[:3]
            if max(r, g, b) < 100:
                n += 1
    return n


def check_readout(p, frame, servers, shot):
    """The readout right of the high-priority grid tells the time under the
    pointer, and empties when the pointer leaves for the bare screen."""
    x, y, w, h = p.geometry(servers)
    width, height, pixel = shot
    cells = [(xx, yy) for yy in range(y, min(y + h, height)) for xx in range(x, min(x + w, width), 2)
             if pixel(xx, yy)[:3] == (0, 0, 255)]
    top = min(c[1] for c in cells)
    row = [c for c in cells if c[1] <= top + 10]
    left, right = min(c[0] for c in row), max(c[0] for c in row)
    band = (right + 12, top - 6, x + w - right - 16, 22)
    empty = drawn(shot, *band)
    p.xdo("mousemove", "--sync", str(left + 1), str(top + 2))
    time.sleep(0.5)
    over = drawn(p.shot("readout-over"), *band)
    if over <= empty + 3:
        raise Failure("no time shown beside the grid under the pointer (%d, %d dark pixels)" % (empty, over))
    boxes = [p.geometry(frame), (x, y, w, h)]
    outside = [(cx, cy) for cx, cy in ((width - 3, height - 3), (3, height - 3), (width - 3, 3), (3, 3))
               if not any(bx <= cx < bx + bw and by <= cy < by + bh for bx, by, bw, bh in boxes)]
    if not outside:
        raise Failure("no bare screen to move the pointer to")
    p.xdo("mousemove", "--sync", str(outside[0][0]), str(outside[0][1]))
    time.sleep(0.5)
    left_shot = drawn(p.shot("readout-left"), *band)
    if left_shot > empty + 3:
        raise Failure("the time stayed beside the grid after the pointer left (%d, %d, %d dark pixels)"
                      % (empty, over, left_shot))


def log_on(p):
    """Bob logs on through the Open Session dialog; his Dorvel window shows."""
    if not p.wait_for(r"^DIALOG Open Session", 30):
        raise Failure("no Open Session dialog")
    p.focus("Open Session")
    for key, text in (("alt+n", "Bob Jones"), ("alt+p", "secret")):
        p.xdo("key", "--clearmodifiers", key)
        p.xdo("key", "End")
        p.xdo("key", "--repeat", "20", "--delay", "5", "BackSpace")
        p.xdo("type", "--delay", "15", text)
    p.xdo("key", "Return")
    if not p.wait_for(r"^WINDOWS [1-9]", 30):
        raise Failure("no Dorvel window after logon:\n" + "\n".join(p.lines()[-20:]))
    time.sleep(1.0)


def run(p):
    log_on(p)

    # Section > Permissions: his rights and the managers, then Close.
    frame = p.window("Tesmarin.*")
    p.xdo("windowfocus", "--sync", frame)
    p.xdo("key", "--clearmodifiers", "alt+s")
    time.sleep(0.3)
    p.xdo("key", "p")
    line = p.wait_for(r"^BOX Permissions\|", 15)
    if not line:
        raise Failure("Section > Permissions showed nothing:\n" + "\n".join(p.lines()[-20:]))
    if "Yes" not in line or "Editors" not in line:
        raise Failure("the Permissions dialog lacks the rights or the managers: " + line)
    dlg = p.window("Permissions")
    p.shot("permissions")
    p.xdo("windowfocus", "--sync", dlg)
    p.xdo("key", "Return")
    if not p.wait_for(r"^BOXGONE", 10):
        raise Failure("Close left the Permissions dialog up")

    # Section > Manage...: six tabs below the page; the Security tab reads the rights.
    p.xdo("windowfocus", "--sync", frame)
    p.xdo("key", "--clearmodifiers", "alt+s")
    time.sleep(0.3)
    p.xdo("key", "g")
    dlg = p.window("Section Properties")
    x, y, w, h = p.geometry(dlg)
    time.sleep(0.5)
    shot = p.shot("general")
    # The tab row hangs below the page, in the lower part of the dialog.
    if drawn(shot, x, y + h * 3 // 4, w, h // 6) < 20:
        raise Failure("no tabs drawn below the page")
    found = False
    # Request 38 is also the participants pane's: only one asked after the click counts.
    before = len(p.recorded("member-list"))
    for ty in range(y + h * 78 // 100, y + h * 90 // 100, 5):
        for tx in range(x + w // 8, x + w * 45 // 100, 12):
            p.xdo("mousemove", "--sync", str(tx), str(ty))
            p.xdo("click", "1")
            time.sleep(0.15)
            if len(p.recorded("member-list")) > before:
                found = True
                break
        if found:
            break
    if not found:
        raise Failure("no click on the tab row opened the Security tab (no request 38)")
    time.sleep(0.5)
    p.shot("security")
    p.xdo("windowfocus", "--sync", dlg)
    p.xdo("key", "Return")
    # A question of what everyone gets may come first (a section whose rights go to all users): Yes.
    end = time.time() + 15
    while time.time() < end and not p.recorded("rights"):
        box = p.wait_for(r"^BOX ", 0.5)
        if box:
            if "authorization" in box or "could not" in box:
                raise Failure("OK was refused: " + box)
            time.sleep(0.3)
            p.xdo("key", "Return")
    if not p.wait_event("rights", 15):
        raise Failure("OK sent no rights")
    if not p.wait_event("update", 15, lambda e: e.get("id") == 100):
        raise Failure("OK sent no section record")
    # Admin > Manage Servers...: the first partner loads by itself and its schedule grids show.
    p.xdo("windowfocus", "--sync", frame)
    p.xdo("key", "--clearmodifiers", "alt+a")
    time.sleep(0.3)
    p.xdo("key", "s")
    servers = p.window("Manage Servers")
    if not p.wait_event("replication", 15, lambda e: e.get("sub") == 102 and e.get("id") == 7001):
        raise Failure("Manage Servers did not load the first partner")
    time.sleep(0.5)
    x, y, w, h = p.geometry(servers)
    shot = p.shot("servers")
    # EAST is called at night: its high-priority grid has blue cells.
    width, height, pixel = shot
    blue = sum(1 for yy in range(y, min(y + h, height), 2) for xx in range(x, min(x + w, width), 2)
               if pixel(xx, yy)[:3] == (0, 0, 255))
    if blue < 10:
        raise Failure("no schedule cells drawn in Manage Servers (%d blue pixels)" % blue)
    check_readout(p, frame, servers, shot)
    p.xdo("windowfocus", "--sync", servers)
    p.xdo("key", "Escape")
    time.sleep(0.5)
    p.xdo("windowfocus", "--sync", frame)
    p.xdo("key", "--clearmodifiers", "alt+F4")
    for _ in range(50):
        box = p.wait_for(r"^BOX ", 0.2)
        if box:
            p.xdo("key", "Return")
        if p.proc.poll() is not None:
            break
    try:
        p.proc.wait(timeout=20)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end")
    out = "\n".join(p.lines())
    if SANITIZER.search(out):
        raise Failure("sanitizer report:\n" + out[-6000:])


def run_display_test(run, doc, prefix, passed):
    """Starts Xvfb and the demo against the server named on the command
    line, runs run(p), and cleans up: the exit status of a display test."""
    if len(sys.argv) < 4:
        print(doc)
        return 2
    if not all(shutil.which(t) for t in ("Xvfb", "xdotool", "xwd")):
        print("SKIP: needs Xvfb, xdotool and xwd")
        return 77
    demo, server, fixture = sys.argv[1:4]
    tmp = tempfile.mkdtemp(prefix=prefix)
    x, display, _ = start_xvfb(FIRST_DISPLAY)
    p = None
    try:
        p = Program(demo, server, fixture, display, tmp)
        run(p)
        print("ok   " + passed)
        return 0
    except Failure as e:
        print("FAIL", e)
        return 1
    finally:
        if p:
            p.stop()
        x.terminate()
        x.wait()
        if not os.environ.get("TESMARIN_KEEP"):
            shutil.rmtree(tmp, ignore_errors=True)


def main():
    return run_display_test(run, __doc__, "tesmarin-admin-xvfb", "admin dialogs")


if __name__ == "__main__":
    sys.exit(main())
