#!/usr/bin/env python3
"""Files as a user meets them, on a virtual X server: the program (as it
starts, from its demo copy) logs on to the server double as Bob through the
Open Session dialog and is driven with xdotool:

1. File > View (Ctrl+W) of an attached text file opens the document viewer
   titled with its name and type, which takes the keys at once (Page Down
   moves the text); Find (F3) of "budget" selects the word.
2. File > View of an attached PNG shows its blue pixels.
3. Print on the right-click menu of the attached text file shows it in the
   viewer and asks for the printer; OK prints its text.
4. File > Open (Ctrl+O) of an attached shell script asks before starting
   it; No starts nothing.
5. File > Save As (Ctrl+S) of an attached file, and Save As... on its
   right-click menu, save the server's copy at the path chosen, made as
   the user's files are (the mode the user's mask leaves).

Screenshots go to TESMARIN_SHOT_DIR when it is set.

usage: files_xvfb_test.py DEMO SERVER FIXTURE
"""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform", "ui"))
from xwd_check import read_xwd  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xvfb_program import SANITIZER, Failure, XProgram, start_xvfb  # noqa: E402

# Print on a file's right-click menu: its fourth entry, a line of 17 pixels
# each below the menu's top, which lies a few pixels under the click.
MENU_PRINT = (32, 62)
FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "910"))
# Where the list draws the postings that carry the files (one each, the
# list's first three rows), each expanded in turn, its file a line below
# it; a row is 21 pixels high, a line of files 22.
ROWS = {"minutes.txt": 261, "chart.png": 304, "setup.sh": 347}
ROW_X, FILE_X, FILE_BELOW = 110, 250, 22
BLUE = (0, 0, 255)
SELECTED = (0, 0, 128)


def png(width, height, rgb):
    raw = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


MINUTES = "Minutes of the meeting\r\n" + "".join("Line %d of the minutes.\r\n" % i for i in range(40)) + \
    "The budget was approved.\r\n"
# Save As... on a file's right-click menu: its third entry.
MENU_SAVE_AS = (32, 45)


def write_fixture(base, path, marker):
    with open(base) as f:
        fixture = json.load(f)
    text = MINUTES
    picture = png(120, 80, BLUE)
    script = "#!/bin/sh\ntouch '%s'\n" % marker
    postings = fixture["tree"][0]["children"][0]["children"]
    files = [{"id": 271, "name": "minutes.txt", "size": len(text), "content": text},
             {"id": 272, "name": "chart.png", "size": len(picture), "content_hex": picture.hex()},
             {"id": 273, "name": "setup.sh", "size": len(script), "content": script}]
    for i, f in enumerate(reversed(files)):
        postings.insert(0, {"id": 280 + i, "kind": "subject", "owner": 1000, "subject": "File %d" % i,
                            "text": "A file to look at, with its name below", "attachments": [f]})
    with open(path, "w") as f:
        json.dump(fixture, f)


class Program(XProgram):
    settle_seconds = 0.3

    def __init__(self, demo, server, fixture, display, tmp):
        self.display, self.tmp = display, tmp
        self.home = os.path.join(tmp, "home")
        os.makedirs(self.home)
        with open(os.path.join(self.home, "tesmarin.ini"), "w") as f:
            f.write("[Tesmarin]\nTimeout=10\nDoSplash=0\nConnect0=tDemo,#127.0.0.1\n[tips]\n1155=1\n")
        self.server = subprocess.Popen([sys.executable, server, "--port", "0", "--control-port", "0",
                                        "--fixture", fixture, "--events", os.path.join(tmp, "events.jsonl")],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        ports = {}
        for _ in range(2):
            word, port = self.server.stdout.readline().split()
            ports[word] = int(port)
        self.control_port = ports["CONTROL"]
        # A copy of the program in a folder of its own, as it is installed.
        folder = os.path.join(tmp, "program")
        os.makedirs(folder)
        program = os.path.join(folder, os.path.basename(demo))
        shutil.copy(demo, program)
        env = dict(os.environ, DISPLAY=display, TESMARIN_HOME=self.home)
        env.pop("TESMARIN_NO_DISPLAY", None)
        env.setdefault("ASAN_OPTIONS", "detect_leaks=1")
        # No desktop application for the script's type: the question decides.
        env["XDG_DATA_HOME"] = os.path.join(tmp, "xdg")
        self.out = open(os.path.join(tmp, "program.out"), "w+")
        self.proc = subprocess.Popen([program, str(ports["LISTENING"])], env=env, stdout=self.out,
                                     stderr=subprocess.STDOUT, cwd=folder)
        self.seen = 0
        self.shots = 0

    def shot(self, name):
        path = os.path.join(self.tmp, "shot.xwd")
        with open(path, "wb") as f:
            subprocess.run(["xwd", "-root", "-silent", "-display", self.display], stdout=f, check=True)
        if os.environ.get("TESMARIN_SHOT_DIR"):
            self.shots += 1
            shutil.copy(path, os.path.join(os.environ["TESMARIN_SHOT_DIR"], "files-%d-%s.xwd" % (self.shots, name)))
        return read_xwd(path)

    def stop(self):
        for p in (self.proc, self.server):
            if p is not None and p.poll() is None:
                p.kill()
                p.wait()
        self.out.close()


def count(width, height, pixel, colour, box):
    x0, y0, x1, y1 = box
    return sum(1 for y in range(y0, min(y1, height), 2) for x in range(x0, min(x1, width), 2)
               if pixel(x, y) == colour)


def logon(p):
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
    time.sleep(1.0)


def pick(p, name, key):
    """Expands the file's posting, picks the file and gives the command."""
    p.focus("Tesmarin")
    y = ROWS[name]
    p.xdo("mousemove", str(ROW_X), str(y), "click", "1")
    time.sleep(0.3)
    p.xdo("key", "KP_Add")
    time.sleep(1.0)
    p.xdo("mousemove", str(FILE_X), str(y + FILE_BELOW), "click", "1")
    time.sleep(0.4)
    p.xdo("key", "--clearmodifiers", key)


def close_viewer(p):
    # The maximized viewer's close box at the right of the menu bar.
    p.focus("Tesmarin - [View ")
    p.xdo("mousemove", "795", "62", "click", "1")
    if not p.wait_for(r"^WINDOWS 1", 10):
        raise Failure("the viewer did not close")
    time.sleep(0.5)



def view_text(p):
    pick(p, "minutes.txt", "ctrl+w")
    if not p.wait_for(r"^WINDOWS 2", 15):
        raise Failure("File > View opened no viewer: %r" % p.lines()[-5:])
    if not p.window_named(r"View minutes\.txt \(Text\)"):
        raise Failure("the viewer is not titled with the file's name and type")
    time.sleep(0.5)
    w, h, pixel = p.shot("text")
    if count(w, h, pixel, (0, 0, 0), (50, 120, 400, 200)) < 20:
        raise Failure("no text in the viewer")
    # The new viewer takes the keys at once: Page Down moves its text.
    top = [pixel(x, y) for y in range(110, 200) for x in range(45, 400)]
    p.xdo("key", "Next")
    time.sleep(0.8)
    w, h, pixel = p.shot("paged")
    if [pixel(x, y) for y in range(110, 200) for x in range(45, 400)] == top:
        raise Failure("Page Down in the newly opened viewer did not move its text")
    p.xdo("key", "ctrl+Home")
    time.sleep(0.5)
    p.xdo("key", "F3")
    find = p.window_named("^Find$")
    if not find:
        raise Failure("F3 opened no Find dialog")
    p.xdo("windowfocus", "--sync", find)
    p.xdo("type", "--delay", "15", "budget")
    p.xdo("key", "Return")
    time.sleep(0.8)
    p.xdo("key", "Escape")
    time.sleep(0.5)
    w, h, pixel = p.shot("find")
    if count(w, h, pixel, SELECTED, (45, 110, 800, 580)) < 10:
        raise Failure("Find did not select the word")
    close_viewer(p)


def view_picture(p):
    pick(p, "chart.png", "ctrl+w")
    if not p.wait_for(r"^WINDOWS 2", 15):
        raise Failure("File > View of the picture opened no viewer")
    time.sleep(0.8)
    w, h, pixel = p.shot("picture")
    if not p.window_named(r"View chart\.png \(PNG picture\)"):
        raise Failure("the picture's viewer is not titled as one: %s" %
                      p.xdo("search", "--onlyvisible", "--name", ".", "getwindowname", "%@"))
    if count(w, h, pixel, BLUE, (45, 110, 800, 580)) < 500:
        raise Failure("the picture's pixels are not on the screen")
    close_viewer(p)


def print_from_menu(p):
    p.focus("Tesmarin")
    y = ROWS["minutes.txt"]
    p.xdo("mousemove", str(ROW_X), str(y), "click", "1")
    time.sleep(0.3)
    p.xdo("key", "KP_Add")
    time.sleep(1.0)
    p.xdo("mousemove", str(FILE_X), str(y + FILE_BELOW), "click", "3")
    time.sleep(0.8)
    w, h, pixel = p.shot("menu")
    p.xdo("mousemove", str(FILE_X + MENU_PRINT[0]), str(y + FILE_BELOW + MENU_PRINT[1]), "click", "1")
    if not p.wait_for(r"^DIALOG Print #", 15):
        raise Failure("Print on the file's menu asked for no printer: %r" % p.lines()[-5:])
    if not p.window_named(r"View minutes\.txt \(Text\)"):
        raise Failure("the file to print is not shown in the viewer")
    time.sleep(0.5)
    w, h, pixel = p.shot("print")
    if count(w, h, pixel, (0, 0, 0), (50, 110, 180, 220)) < 20:
        raise Failure("no text in the viewer behind the Print dialog")
    pdf = os.path.join(p.home, "print.pdf")
    p.xdo("key", "Return")
    for _ in range(50):
        if os.path.exists(pdf) and os.path.getsize(pdf) > 0:
            break
        time.sleep(0.2)
    time.sleep(0.5)
    text = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True).stdout
    if "Minutes of the meeting" not in text:
        raise Failure("the printout does not hold the file's text: %r" % text[:200])
    close_viewer(p)


def open_script(p, marker):
    pick(p, "setup.sh", "ctrl+o")
    if not p.wait_for(r"^DIALOG .*#", 15):
        raise Failure("File > Open of the script asked nothing: %r" % p.lines()[-5:])
    time.sleep(0.5)
    p.shot("question")
    p.xdo("key", "--clearmodifiers", "n")
    time.sleep(2.0)
    if os.path.exists(marker):
        raise Failure("the script ran after No")


def save_as(p):
    mask = os.umask(0)
    os.umask(mask)
    for n, how in enumerate(("ctrl+s", "menu")):
        target = os.path.join(p.tmp, "saved %d.txt" % n)
        if how == "ctrl+s":
            pick(p, "minutes.txt", "ctrl+s")
        else:
            p.focus("Tesmarin")
            y = ROWS["minutes.txt"]
            p.xdo("mousemove", str(FILE_X), str(y + FILE_BELOW), "click", "3")
            time.sleep(0.8)
            p.xdo("mousemove", str(FILE_X + MENU_SAVE_AS[0]), str(y + FILE_BELOW + MENU_SAVE_AS[1]), "click", "1")
        if not p.wait_for(r"^DIALOG Save As", 15):
            raise Failure("Save As (%s) of the attached file showed no dialog: %r" % (how, p.lines()[-5:]))
        time.sleep(0.5)
        p.focus("Save As")
        p.xdo("key", "End", "shift+Home")
        p.xdo("type", "--delay", "15", target)
        p.xdo("key", "Return")
        saved = None
        for _ in range(75):
            if os.path.exists(target):
                with open(target, "rb") as f:
                    saved = f.read()
                if saved == MINUTES.encode():
                    break
            time.sleep(0.2)
        if saved != MINUTES.encode():
            raise Failure("Save As (%s) of the attached file saved %s: %r" %
                          (how, "nothing" if saved is None else "%d other bytes" % len(saved), p.lines()[-8:]))
        mode = os.stat(target).st_mode & 0o777
        if mode != 0o666 & ~mask:
            raise Failure("the file saved (%s) has mode %o, not the user's %o" % (how, mode, 0o666 & ~mask))
        time.sleep(0.5)


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    demo, server, base = sys.argv[1:]
    for tool in ("Xvfb", "xdotool", "xwd", "pdftotext"):
        if not shutil.which(tool):
            print("skipped: %s is missing" % tool)
            return 77
    tmp = tempfile.mkdtemp(prefix="tm_files_xvfb_")
    marker = os.path.join(tmp, "script-ran")
    fixture = os.path.join(tmp, "fixture.json")
    write_fixture(base, fixture, marker)
    x, display, _ = start_xvfb(FIRST_DISPLAY)
    p = None
    try:
        p = Program(demo, server, fixture, display, tmp)
        logon(p)
        view_text(p)
        view_picture(p)
        print_from_menu(p)
        open_script(p, marker)
        save_as(p)
        out = "\n".join(p.lines())
        if SANITIZER.search(out):
            raise Failure("sanitizer report:\n" + out[-6000:])
        print("files: view text, find, view picture, print from the menu, script question, save as: ok")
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
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
