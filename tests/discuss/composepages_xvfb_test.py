#!/usr/bin/env python3
"""The pages of the reply window as a user meets them, on a virtual X server,
logged on to the server double as Bob, driven with xdotool and checked by the
pixels of the regions that must change:

1. A file attached and selected, then the Spelling tab with a misspelled
   word listed, then Options; the window uncovered (painted anew, whole)
   shows on the Options page neither the Spelling list nor the attachment's
   selection, only the page's own face.
2. View on the selected attachment opens the quick view ("View <name>").
3. On the FYI tab, the start of a name typed and Add >> chooses the first
   user who matches.

usage: composepages_xvfb_test.py DEMO SERVER FIXTURE
"""

import os
import shutil
import signal
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# The screenshots are read with its xwd reader.
sys.path.insert(0, os.path.join(HERE, "..", "platform", "ui"))

sys.path.insert(0, os.path.join(HERE, "..", "support"))
from xvfb_program import SANITIZER, Failure, XProgram, start_xvfb  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "1360"))
WELCOME_ROW = (150, 261)
FACE = (192, 192, 192)
INI = "[Tesmarin]\nTimeout=10\nDoSplash=0\nConnect0=tDemo,#127.0.0.1\n[tips]\n1155=1\n"


class Program(XProgram):
    settle_seconds = 0.3

    def __init__(self, demo, server, fixture, display, tmp):
        self.at, self.rects = {}, {}
        self.start(demo, server, fixture, display, tmp, INI)

    def saw(self, line):
        parts = line.split()
        if parts[0] == "AT":
            self.at[parts[1]] = (int(parts[2]), int(parts[3]))
        elif parts[0] == "RECT":
            self.rects[parts[1]] = [int(v) for v in parts[2:6]]


    def click(self, name):
        self.wait_for(r"^\0$", 0.3)
        if name not in self.at:
            raise Failure("the program did not say where %s is" % name)
        x, y = self.at[name]
        self.xdo("mousemove", str(x), str(y), "click", "1")
        time.sleep(0.5)

    def rect(self, name):
        self.wait_for(r"^\0$", 0.3)
        if name not in self.rects:
            raise Failure("the program did not say where %s is" % name)
        return self.rects[name]

    def type(self, text):
        self.xdo("type", "--delay", "30", text)
        time.sleep(0.3)


    def uncovered(self):
        """The compose window painted anew, whole, as when a window over it goes."""
        self.proc.send_signal(signal.SIGUSR1)
        self.expect(r"^REDRAWN", 5, "the demo did not repaint the compose window")
        time.sleep(0.5)
        return self.shot("compose")[2]


def colours(pixel, rect, less=None):
    """How many pixels of rect (l, t, r, b) have each colour, leaving out
    the rectangle less."""
    l, t, r, b = rect
    seen = {}
    for y in range(t, b):
        for x in range(l, r):
            if less and less[0] <= x < less[2] and less[1] <= y < less[3]:
                continue
            c = pixel(x, y)
            seen[c] = seen.get(c, 0) + 1
    return seen


def run(p, files_dir):
    p.expect(r"^DIALOG Open Session", 30, "the Open Session dialog did not come")
    time.sleep(0.3)
    p.logon()
    p.expect(r"^WINDOWS 1", 20, "the logon did not open the Dorvel window")
    time.sleep(1.5)
    p.focus("Tesmarin")
    p.xdo("mousemove", str(WELCOME_ROW[0]), str(WELCOME_ROW[1]), "click", "1")
    time.sleep(0.5)
    p.xdo("key", "--clearmodifiers", "ctrl+r")
    p.expect(r"^COMPOSE Reply", 10, "Ctrl+R did not open the reply window")
    p.focus("Reply")

    # A file attached and selected on the first page.
    p.click("attach")
    p.expect(r"^(DIALOG|BOX) Attach Files", 10, "Attach did not open the file dialog")
    time.sleep(0.5)
    p.type(os.path.join(files_dir, "notes.txt"))
    p.xdo("key", "Return")
    time.sleep(1.0)
    p.focus("Reply")
    p.click("file")
    files = p.rect("files")

    # 2. View shows the file in the quick view.
    p.click("view")
    deadline = time.time() + 10
    while time.time() < deadline and not p.xdo("search", "--onlyvisible", "--name", "^View notes.txt$"):
        time.sleep(0.3)
    if not p.xdo("search", "--onlyvisible", "--name", "^View notes.txt$"):
        raise Failure("View opened no quick view of the attachment")
    p.focus("View notes.txt")
    p.xdo("key", "alt+F4")
    time.sleep(0.5)
    p.focus("Reply")

    # A misspelled word on the Spelling page, then the Options page.
    p.click("message")
    p.type("We will recieve it")
    p.click("tab1")
    p.expect(r"^MISSPELLED recieve$", 10, "the Spelling tab did not list \"recieve\"")
    misspelled = p.rect("misspelled")
    p.click("tab3")
    anonymous = p.rect("anonymous")
    pixel = p.uncovered()
    # 1. Only the Options page's face where the other pages' lists lie.
    for name, rect in (("Spelling list", misspelled), ("attachment list", files)):
        seen = colours(pixel, rect, less=anonymous)
        total = sum(seen.values())
        if seen.get(FACE, 0) < 0.9 * total:
            top = sorted(seen.items(), key=lambda kv: -kv[1])[:3]
            raise Failure("the %s shows through the Options page: %r of %d pixels" % (name, top, total))

    # 3. The FYI page: the start of a name, then Add >>.
    p.click("tab2")
    p.click("name")
    p.type("Smith, C")
    time.sleep(0.5)
    p.click("add")
    p.expect(r"^CHOSEN .*Smith", 5, "Add >> chose nobody after the start of a name")


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    for tool in ("Xvfb", "xdotool", "xwd"):
        if not shutil.which(tool):
            print("SKIP: needs %s" % tool)
            return 77
    if not os.path.exists("/usr/share/hunspell/en_US.dic"):
        print("SKIP: needs hunspell-en-us")
        return 77
    demo, server, fixture = sys.argv[1:4]
    tmp = tempfile.mkdtemp(prefix="composepages-")
    files_dir = os.path.join(tmp, "files")
    os.makedirs(files_dir)
    with open(os.path.join(files_dir, "notes.txt"), "w") as f:
        f.write("Notes for the meeting.\n")
    x, display, _ = start_xvfb(FIRST_DISPLAY)
    p = Program(demo, server, fixture, display, tmp)
    failure = None
    try:
        run(p, files_dir)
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
    print("ok: the Options page alone on its tab, View shows the attachment, a typed name added")
    return 0


if __name__ == "__main__":
    sys.exit(main())
