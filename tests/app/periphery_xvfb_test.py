#!/usr/bin/env python3
"""The shell's periphery as a user meets it, on a virtual X server driven by
xdotool and checked with screenshots:

  splash   the splash stands about two seconds with its version text
           at (15, 241) of the picture;
  prefs    File > Preferences, the Misc tab, Show Button Tips off with
           Alt+T from the sheet's buttons, Show Button Labels off, OK:
           the toolbar becomes the small one and the keys are written;
  prefsok  File > Preferences, the Internet tab, a click into the Telnet
           field: OK shows as the default button; Shift+Tab to Help moves
           the look there, a click back into the field brings it back to
           OK, and Enter runs OK;
  help     Help > Contents shows the help window with a topic;
  upgrade  after logon the double offers an upgrade; Upgrade Now shows the
           copy dialog, the program closes by itself and its folder (a copy
           of the program in a temporary folder) holds the new files;
  upgradeask  a file of the upgrade asks to be started: the question
           belongs to the copy dialog, and a click on the dialog leaves the
           question in front;
  upgradekeep  a reply holds unsent text when the upgrade would close the
           program: it asks first, and No keeps the program running.

usage: periphery_xvfb_test.py DEMO SERVER FIXTURE HELPFILE [CASE...]
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform", "ui"))
from xwd_check import read_xwd  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xvfb_program import SANITIZER, Failure, XProgram, start_xvfb  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "470"))


class Program(XProgram):
    """The demo (a copy in a folder of its own) on the display, maybe with the double."""
    poll_seconds = 0.05


    def __init__(self, demo, display, tmp, ini, server=None, fixture=None):
        self.display, self.tmp = display, tmp
        self.home = os.path.join(tmp, "home")
        os.makedirs(self.home)
        with open(os.path.join(self.home, "tesmarin.ini"), "w") as f:
            f.write(ini)
        self.server = None
        args = [demo]
        if server:
            self.events = os.path.join(tmp, "events.jsonl")
            self.server = subprocess.Popen([sys.executable, server, "--port", "0", "--control-port", "0",
                                            "--fixture", fixture, "--events", self.events],
                                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            ports = {}
            for _ in range(2):
                word, port = self.server.stdout.readline().split()
                ports[word] = int(port)
            self.control_port = ports["CONTROL"]
            args.append(str(ports["LISTENING"]))
        env = dict(os.environ, DISPLAY=display, TESMARIN_HOME=self.home)
        env.pop("TESMARIN_NO_DISPLAY", None)
        env.setdefault("ASAN_OPTIONS", "detect_leaks=1")
        self.out = open(os.path.join(tmp, "program.out"), "w+")
        self.proc = subprocess.Popen(args, env=env, stdout=self.out, stderr=subprocess.STDOUT)
        self.seen = 0

    def shot(self):
        path = os.path.join(self.tmp, "shot.xwd")
        with open(path, "wb") as f:
            subprocess.run(["xwd", "-root", "-silent", "-display", self.display], stdout=f, check=True)
        if os.environ.get("TESMARIN_SHOT_DIR"):
            shutil.copy(path, os.path.join(os.environ["TESMARIN_SHOT_DIR"], "periphery-%d.xwd" % time.time_ns()))
        return read_xwd(path)

    def events_of(self, name):
        if not os.path.exists(self.events):
            return []
        with open(self.events) as f:
            return [l for l in f if '"event": "%s"' % name in l]

    def close_session_dialog(self):
        if not any(l.startswith("DIALOG Open Session") for l in self.lines()) and \
                not self.wait_for(r"^DIALOG Open Session", 30):
            raise Failure("the Open Session dialog did not come")
        time.sleep(0.3)
        self.focus("Open Session")
        self.xdo("key", "Escape")

    def quit(self):
        time.sleep(0.3)
        self.focus("Tesmarin")
        self.xdo("key", "alt+F4")
        return self.finish()

    def finish(self):
        try:
            code = self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end")
        out = "\n".join(self.lines())
        if SANITIZER.search(out):
            raise Failure("sanitizer report:\n" + out[-6000:])
        if code != 0:
            raise Failure("exit status %d:\n%s" % (code, out[-3000:]))

    def stop(self):
        for p in (self.proc, self.server):
            if p is not None and p.poll() is None:
                p.kill()
                p.wait()
        self.out.close()


def splash(p):
    line = p.wait_for(r"^SPLASH \d", 30)
    if not line:
        raise Failure("no splash")
    seen = time.time()
    x, y, w, h = [int(v) for v in line.split()[1:]]
    time.sleep(1.0)
    width, height, pixel = p.shot()
    # "Version ..." in white, its baseline at y = 241 of the picture, from x = 15.
    white = sum(1 for yy in range(y + 228, y + 242) for xx in range(x + 15, x + 120)
                if 0 <= xx < width and 0 <= yy < height and min(pixel(xx, yy)) > 200)
    if white < 20:
        raise Failure("no version text at (15, 241) of the splash (%d white pixels)" % white)
    if not p.wait_for(r"^SPLASHGONE", 10):
        raise Failure("the splash stays")
    stood = time.time() - seen
    if not 1.3 <= stood <= 4.0:
        raise Failure("the splash stood %.1f s" % stood)
    p.close_session_dialog()
    p.quit()


def open_preferences(p):
    """File > Preferences from the main window; where its tabs are."""
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "alt+f")
    time.sleep(0.4)
    p.xdo("key", "e")
    if not p.wait_for(r"^DIALOG Preferences #102", 10):
        raise Failure("File > Preferences did not open the sheet")
    tabs = {}
    for _ in range(5):
        line = p.wait_for(r"^TAB ", 3)
        if line:
            i, x, y = [int(v) for v in line.split()[1:]]
            tabs[i] = (x, y)
    return tabs


def prefs(p):
    p.close_session_dialog()
    big = p.wait_for(r"^TOOLBAR ", 10)
    if not big:
        raise Failure("no toolbar")
    big_h = int(big.split()[2])
    tabs = open_preferences(p)
    if 4 not in tabs:
        raise Failure("the sheet has no Misc tab")
    time.sleep(0.3)
    p.xdo("mousemove", str(tabs[4][0]), str(tabs[4][1]), "click", "1")
    time.sleep(0.4)
    box = p.wait_for(r"^CONTROL 2148 ", 5)
    if not box:
        raise Failure("the Misc tab did not show its page")
    # The focus still on the sheet's buttons: Alt+T reaches the page's
    # Show Button Tips and turns it off.
    p.xdo("key", "--clearmodifiers", "alt+t")
    time.sleep(0.3)
    _, _, bx, by = box.split()
    p.xdo("mousemove", bx, by, "click", "1")   # Show Button Labels
    time.sleep(0.3)
    p.xdo("key", "Return")
    small = p.wait_for(r"^TOOLBAR ", 10)
    if not small or int(small.split()[2]) >= big_h:
        raise Failure("the toolbar did not become the small one (%s, was %d high)" % (small, big_h))
    with open(os.path.join(p.home, "tesmarin.ini")) as f:
        ini = f.read()
    if not re.search(r"(?m)^ToolLables=0", ini) or not re.search(r"(?m)^ToolTips=0", ini):
        raise Failure("the keys were not written:\n" + ini)
    p.quit()


def prefs_default_button(p):
    p.close_session_dialog()
    tabs = open_preferences(p)
    ok = p.wait_for(r"^RECT 1 ", 5)
    if 2 not in tabs or not ok:
        raise Failure("the sheet has no Internet tab or no OK (%r, %r)" % (tabs, ok))
    left, top, right, _ = [int(v) for v in ok.split()[2:]]

    def wait_ok(default, what):
        # The default button's black frame along OK's top edge.
        end = time.time() + 5
        while True:
            _, _, pixel = p.shot()
            if all(max(pixel(x, top)) < 60 for x in range(left + 4, right - 4, 3)) == default:
                return
            if time.time() > end:
                raise Failure("%s OK %s as the default button" % (what, "no longer shows" if default else "still shows"))
            time.sleep(0.2)

    time.sleep(0.3)
    p.xdo("mousemove", str(tabs[2][0]), str(tabs[2][1]), "click", "1")
    field = p.wait_for(r"^CONTROL 1022 ", 5)
    if not field:
        raise Failure("the Internet tab did not show its page")
    _, _, fx, fy = field.split()
    p.xdo("mousemove", str(int(fx) + 20), fy, "click", "1")
    wait_ok(True, "with the focus in the Telnet field")
    # Shift+Tab gives the sheet's last button the focus and the default look.
    p.xdo("key", "shift+Tab")
    wait_ok(False, "with the focus on the sheet's Help button")
    # A click back into the field (away from the first, so that it is no
    # double click): OK is the default again, and Enter runs it.
    p.xdo("mousemove", str(int(fx) + 80), fy, "click", "1")
    wait_ok(True, "after a click back into the Telnet field")
    p.xdo("key", "Return")
    end = time.time() + 10
    while p.xdo("search", "--onlyvisible", "--name", "^Preferences$"):
        if time.time() > end:
            raise Failure("Enter in the Telnet field did not close the sheet")
        time.sleep(0.2)
    p.quit()


def help_contents(p):
    p.close_session_dialog()
    time.sleep(0.3)
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "alt+h")
    time.sleep(0.4)
    p.xdo("key", "c")
    line = p.wait_for(r"^HELP ", 10)
    if not line or "Tesmarin Help|" not in line or line.endswith("|"):
        raise Failure("Help > Contents showed no help window with a topic: %r" % p.lines()[-5:])
    if not p.xdo("search", "--onlyvisible", "--name", "Tesmarin Help$"):
        raise Failure("the help window is not on the screen")
    p.focus("Contents - Tesmarin Help")
    p.xdo("key", "alt+F4")
    time.sleep(0.5)
    if p.xdo("search", "--onlyvisible", "--name", "Tesmarin Help$"):
        raise Failure("the help window does not close")
    p.quit()


def upgrade_now(p, files, before_offer=None):
    """Bob logs on, (before_offer(p) runs,) the double offers the files, and
    Upgrade Now shows the copy dialog."""
    if not p.wait_for(r"^DIALOG Open Session", 30):
        raise Failure("the Open Session dialog did not come")
    time.sleep(0.3)
    p.focus("Open Session")
    for key, text in (("alt+n", "Bob Jones"), ("alt+p", "secret")):
        p.xdo("key", "--clearmodifiers", key)
        p.xdo("type", "--delay", "15", text)
    p.xdo("key", "Return")
    if not p.wait_for(r"^WINDOWS 1", 20):
        raise Failure("the logon did not open the Dorvel window: %r" % p.lines()[-5:])
    time.sleep(0.5)
    if before_offer:
        before_offer(p)
    answer = p.control("upgrade 3 " + files)
    if not answer.startswith("OK"):
        raise Failure("the double did not offer: " + answer)
    if not p.wait_for(r"^DIALOG Tesmarin Upgrade Agent #1079", 10):
        raise Failure("no offer dialog")
    time.sleep(0.3)
    p.focus("Tesmarin Upgrade Agent")
    p.xdo("key", "--clearmodifiers", "alt+u")
    if not p.wait_for(r"^DIALOG Tesmarin Upgrade Agent #1080", 10):
        raise Failure("Upgrade Now showed no copy dialog")


def upgrade(p):
    upgrade_now(p, "tesmarin.HLP:0:10:new%20help%0A%0A extra.dat:0:5:12345")
    p.finish()   # the program closes by itself
    folder = os.path.dirname(p.proc.args[0])
    with open(os.path.join(folder, "tesmarin.HLP"), "rb") as f:
        if f.read() != b"new help\n\n":
            raise Failure("the help file was not replaced")
    with open(os.path.join(folder, "extra.dat"), "rb") as f:
        if f.read() != b"12345":
            raise Failure("the new file is not there")
    left = [n for n in os.listdir(folder) if n.startswith(".")]
    if left:
        raise Failure("temporary files stayed: %r" % left)
    statuses = [re.search(r'"status": (\d+)', l).group(1) for l in p.events_of("upgrade-answer")]
    if statuses != ["0", "4"]:
        raise Failure("the answers were %r" % statuses)


def geometry(p, wid):
    g = dict(l.split("=") for l in p.xdo("getwindowgeometry", "--shell", wid).splitlines() if "=" in l)
    return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])


def upgrade_start(p):
    """The question whether to start a file the upgrade brought belongs to
    the copy dialog that asks it: a click on that dialog leaves the
    question in front, where No answers it."""
    upgrade_now(p, "tool.sh:0x0400:8:echo%20hi%0A")
    line = p.wait_for(r"^DIALOG Tesmarin #\d+\|.*Start it\?", 20)
    if not line:
        raise Failure("no question whether to start the new file: %r" % p.lines()[-5:])
    time.sleep(0.5)
    box = p.xdo("search", "--onlyvisible", "--name", "^Tesmarin$").split()
    copy = p.xdo("search", "--onlyvisible", "--name", "^Tesmarin Upgrade Agent$").split()
    if not box or not copy:
        raise Failure("the question or the copy dialog is not on the screen")
    box = box[-1]
    bx, by, bw, bh = geometry(p, box)
    cx, cy, cw, ch = geometry(p, copy[-1])
    # A point of the copy dialog the question does not cover.
    spots = [(x, y) for y in range(cy + 4, cy + ch - 4, 6) for x in range(cx + 4, cx + cw - 4, 6)
             if not (bx <= x < bx + bw and by <= y < by + bh)]
    if not spots:
        raise Failure("the question covers the whole copy dialog")
    before = p.shot()
    p.xdo("mousemove", str(spots[0][0]), str(spots[0][1]), "click", "1")
    time.sleep(0.8)
    after = p.shot()
    width, height, a = before
    _, _, b = after
    points = [(x, y) for y in range(max(by, 0), min(by + bh, height), 2)
              for x in range(max(bx, 0), min(bx + bw, width), 2)]
    moved = sum(1 for x, y in points if a(x, y)[:3] != b(x, y)[:3]) / max(len(points), 1)
    if moved > 0.05:
        raise Failure("a click on the copy dialog took the front from the question (%.2f of the question changed)"
                      % moved)
    p.xdo("windowfocus", "--sync", box)
    p.xdo("key", "--clearmodifiers", "alt+n")
    p.finish()   # the program closes by itself
    statuses = [re.search(r'"status": (\d+)', l).group(1) for l in p.events_of("upgrade-answer")]
    if statuses != ["0", "4"]:
        raise Failure("the answers were %r" % statuses)


UNSENT = "Any text entered will be lost"


def write_reply(p):
    """A reply to the first row, "Welcome", holds text not yet sent."""
    frame = p.xdo("search", "--onlyvisible", "--name", "^Tesmarin - ").split()
    if not frame:
        raise Failure("no main window")
    p.xdo("windowfocus", "--sync", frame[0])
    p.xdo("mousemove", "150", "261", "click", "1")
    time.sleep(0.5)
    p.xdo("key", "--clearmodifiers", "ctrl+r")
    end = time.time() + 10
    while not p.xdo("search", "--onlyvisible", "--name", "^Reply$") and time.time() < end:
        time.sleep(0.2)
    if not p.focus("Reply"):
        raise Failure("Ctrl+R on Welcome opened no reply window")
    p.xdo("type", "--delay", "20", "Not sent yet")
    time.sleep(0.3)


def upgrade_keeps_text(p):
    """The program closes itself after an upgrade, but a reply's unsent text
    is asked about first: No keeps the program and the reply; Alt+F4 then
    asks again, and Yes ends the program."""
    upgrade_now(p, "extra.dat:0:5:12345", write_reply)
    if not p.wait_for(r"^DIALOG .*" + UNSENT, 20):
        raise Failure("the upgrade closed the program without asking about the reply's text: %r" % p.lines()[-5:])
    time.sleep(0.3)
    p.focus("Tesmarin")
    p.xdo("key", "Return")  # No, the default button
    time.sleep(1.5)
    if p.proc.poll() is not None or not p.xdo("search", "--onlyvisible", "--name", "^Reply$"):
        raise Failure("No to the question still closed the program or the reply window")
    frame = p.xdo("search", "--onlyvisible", "--name", "^Tesmarin - ").split()
    p.xdo("windowfocus", "--sync", frame[0])
    time.sleep(0.3)
    p.xdo("key", "--clearmodifiers", "alt+F4")
    if not p.wait_for(r"^BOX ", 10):
        raise Failure("Alt+F4 asked nothing")
    time.sleep(0.3)
    p.xdo("key", "Return")
    if not p.wait_for(r"^DIALOG .*" + UNSENT, 10):
        raise Failure("Alt+F4 did not ask about the reply's text")
    time.sleep(0.3)
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "alt+y")
    p.finish()


CASES = [("splash", "", splash, False), ("prefs", "DoSplash=0\n", prefs, False),
         ("prefsok", "DoSplash=0\n", prefs_default_button, False),
         ("help", "DoSplash=0\n", help_contents, False),
         ("upgrade", "DoSplash=0\nConnect0=tDemo,#127.0.0.1\n", upgrade, True),
         ("upgradeask", "DoSplash=0\nConnect0=tDemo,#127.0.0.1\n", upgrade_start, True),
         ("upgradekeep", "DoSplash=0\nConnect0=tDemo,#127.0.0.1\n", upgrade_keeps_text, True)]


def main():
    if len(sys.argv) < 5:
        print(__doc__)
        return 2
    if not shutil.which("Xvfb") or not shutil.which("xdotool") or not shutil.which("xwd"):
        print("SKIP: needs Xvfb, xdotool and xwd (Debian packages xvfb, xdotool and x11-apps)")
        return 77
    demo, server, fixture, helpfile = sys.argv[1:5]
    only = set(sys.argv[5:])
    failures = []
    x, display, _ = start_xvfb(FIRST_DISPLAY)
    try:
        for name, ini, run, with_server in CASES:
            if only and name not in only:
                continue
            tmp = tempfile.mkdtemp(prefix="periphery-")
            # The program runs from a copy of itself with its help file beside it.
            folder = os.path.join(tmp, "program")
            os.makedirs(folder)
            program = os.path.join(folder, "tesmarin")
            shutil.copy2(demo, program)
            shutil.copy2(helpfile, os.path.join(folder, "tesmarin.HLP"))
            text = "[Tesmarin]\n" + ini + "[tips]\n1155=1\n"
            p = Program(program, display, tmp, text, server if with_server else None, fixture)
            started = time.time()
            try:
                run(p)
                print("ok   %s (%.0f s)" % (name, time.time() - started), flush=True)
            except Failure as e:
                print("FAIL %s: %s" % (name, e), flush=True)
                print("\n".join(p.lines()[-30:]))
                failures.append(name)
            finally:
                p.stop()
                shutil.rmtree(tmp, ignore_errors=True)
    finally:
        x.send_signal(signal.SIGTERM)
        x.wait()
    print("%d case(s) failed" % len(failures) if failures else "all cases passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
