#!/usr/bin/env python3
"""The compose windows as a user meets them, on a virtual X server, logged on
to the server double as Bob and driven with xdotool:

1. Bob selects "Welcome", presses Ctrl+R and types "We will recieve, it"; the
   Spelling tab lists "recieve" (without the comma) with "receive"; Correct,
   then Post: the double records the reply under 200 with the corrected text.
2. With the double refusing posts (status 3 5), Post shows the refusal and
   the window keeps its text; cleared, Post goes through. A refusal that
   comes while the user is asked whether to stop waiting withdraws the
   question and shows after it.
3. A New Subject with a file from a folder whose name holds a blank reaches
   the double with the file's name and size. A file named with letters 1252
   lacks, typed or picked in the list (where '?' stands for them), is
   refused in words.
4. Text on the clipboard pasted onto "Welcome" with Ctrl+V: Paste As
   offers a reply, and the reply posted carries the text. 120 lines with
   LF ends pasted into a reply's message post with CR LF ends.
5. Ctrl+Y on "Welcome" opens the FYI picker over the user directory: a
   typed name and Enter add the first match, OK sends the FYI (kind 7).
6. Alt+F4 while a reply holds unsent text asks about the text after the
   frame's own question; No keeps the program and the reply, which then
   posts.
7. The connection drops while a reply is written: the program offers the
   text (answered Yes), and the clipboard holds it.

usage: compose_xvfb_test.py DEMO SERVER FIXTURE
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xvfb_program import SANITIZER, Failure, XProgram, start_xvfb  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "440"))
# Where the fixture's first row, "Welcome", is drawn once Bob is logged on.
WELCOME_ROW = (150, 261)
UNSENT = "Any text entered will be lost"
# A file name with letters 1252 has not.
ODD_NAME = "\u03a9mega snow\u2603 plan.txt"


class Program(XProgram):
    settle_seconds = 0.3

    def saw(self, line):
        # Where the demo says a control of the window stands.
        if line.startswith("AT "):
            _, name, x, y = line.split()
            self.at[name] = (int(x), int(y))

    def __init__(self, demo, server, fixture, display, tmp):
        self.start(demo, server, fixture, display, tmp,
                   "[Tesmarin]\nTimeout=10\nDoSplash=0\nConnect0=tDemo,#127.0.0.1\n[tips]\n1155=1\n")
        self.at = {}

    def expect(self, pattern, seconds, what):
        line = self.wait_for(pattern, seconds)
        if line is None:
            raise Failure("%s; the program said:\n  %s" % (what, "\n  ".join(self.lines()[-25:])))
        return line

    def click(self, name):
        # The points come with the window; read what has been said so far.
        self.wait_for(r"^$", 0.2)
        if name not in self.at:
            raise Failure("the program did not say where %s is" % name)
        x, y = self.at[name]
        self.xdo("mousemove", str(x), str(y), "click", "1")
        time.sleep(0.4)

    def type(self, text):
        self.xdo("type", "--delay", "30", text)
        time.sleep(0.3)

    def new_subject_with_file(self, subject, text, path):
        """Ctrl+N in the Dorvel window, then a subject, a text and the file at
        path attached through the file dialog."""
        self.focus("Tesmarin")
        self.xdo("key", "--clearmodifiers", "ctrl+n")
        self.expect(r"^COMPOSE New Subject", 10, "Ctrl+N did not open the new subject window")
        self.focus("New Subject")
        self.click("subject")
        self.type(subject)
        self.click("message")
        self.type(text)
        self.click("attach")
        self.expect(r"^(DIALOG|BOX) Attach Files", 10, "Attach did not open the file dialog")
        time.sleep(0.5)
        self.type(path)
        self.xdo("key", "Return")
        time.sleep(1.0)

    def posted(self):
        """The double's post events, in order."""
        found = []
        try:
            with open(self.events) as f:
                for line in f:
                    e = json.loads(line)
                    if e.get("event") == "post" and "fields" in e:
                        found.append(e)
        except FileNotFoundError:
            pass
        return found


def fields_of(event):
    return json.dumps(event)


def open_reply(p, text, which):
    """Ctrl+R on the chosen row, and text typed into the new reply."""
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "ctrl+r")
    p.expect(r"^COMPOSE Reply", 10, "Ctrl+R did not open the %s reply window" % which)
    p.focus("Reply")
    p.click("message")
    p.type(text)


def run(p, files_dir):
    p.expect(r"^DIALOG Open Session", 30, "the Open Session dialog did not come")
    time.sleep(0.3)
    p.logon()
    p.expect(r"^WINDOWS 1", 20, "the logon did not open the Dorvel window")
    time.sleep(1.5)

    # 1. Reply, spelling, Post.
    p.focus("Tesmarin")
    p.xdo("mousemove", str(WELCOME_ROW[0]), str(WELCOME_ROW[1]), "click", "1")
    time.sleep(0.5)
    p.xdo("key", "--clearmodifiers", "ctrl+r")
    p.expect(r"^COMPOSE Reply", 10, "Ctrl+R did not open the reply window")
    p.focus("Reply")
    p.click("message")
    p.type("We will recieve, it")
    p.click("tab1")
    p.expect(r"^MISSPELLED recieve$", 10, "the Spelling tab did not list \"recieve\"")
    p.click("misspelled")
    p.expect(r"^SUGGEST receive(\||$)", 10, "\"receive\" was not suggested")
    p.click("suggestions")
    p.click("correct")
    p.click("post")
    p.expect(r"^COMPOSEGONE", 10, "Post did not close the reply window")
    time.sleep(0.5)
    posts = p.posted()
    if not posts or "We will receive, it" not in fields_of(posts[-1]) or '"parent": 200' not in fields_of(posts[-1]):
        raise Failure("the double did not record the corrected reply under 200: %r" % posts[-1:])

    # 2. A refused post keeps the window and its text.
    if not p.control("status 3 5").startswith("OK"):
        raise Failure("the double did not take the status script")
    open_reply(p, "Second try", "second")
    p.click("post")
    box = p.expect(r"^BOX ", 10, "the refusal was not shown")
    if "could not add" not in box:
        raise Failure("not the refusal: %s" % box)
    time.sleep(0.3)
    p.xdo("key", "Return")
    time.sleep(0.5)
    if p.wait_for(r"^COMPOSEGONE", 1):
        raise Failure("the refused post closed the window")
    p.control("status 3 clear")
    p.focus("Reply")
    p.click("post")
    p.expect(r"^COMPOSEGONE", 10, "the second Post did not close the window")
    time.sleep(0.5)
    if "Second try" not in fields_of(p.posted()[-1]):
        raise Failure("the kept text did not reach the double")

    # 2b. A refused post that answers late, while the user is asked whether
    # to stop waiting for it: the question goes by itself once the answer
    # is in, and only then does the refusal show. OK on it leaves the
    # window, whose Post then works.
    if not p.control("status 3 5").startswith("OK") or p.control("script slow 3 4000") != "OK":
        raise Failure("the double did not take the slow refusal")
    open_reply(p, "Refused late", "third")
    p.click("post")
    time.sleep(0.5)
    p.click("cancel")
    p.expect(r"^BOX .*The server has not yet answered this posting", 10,
             "Cancel during the post did not ask whether to stop waiting")
    box = p.expect(r"^BOX ", 15, "the late refusal was not shown")
    if "could not add" not in box:
        raise Failure("not the refusal after the question: %s" % box)
    time.sleep(0.5)
    p.xdo("key", "Return")
    time.sleep(0.5)
    if p.control("script clear") != "OK":
        raise Failure("the double did not clear its script")
    p.control("status 3 clear")
    p.focus("Reply")
    p.click("post")
    p.expect(r"^COMPOSEGONE", 10,
             "Post did nothing after the refusal: the question still stood over the window")
    time.sleep(0.5)
    if "Refused late" not in fields_of(p.posted()[-1]):
        raise Failure("the text kept under the question did not reach the double")

    # 3. A new subject with a file from a folder whose name holds a blank.
    p.new_subject_with_file("Figures", "The figures are attached.", os.path.join(files_dir, "Q3 figures.txt"))
    p.focus("New Subject")
    p.click("post")
    p.expect(r"^COMPOSEGONE", 10, "Post did not close the new subject window")
    time.sleep(0.5)
    last = fields_of(p.posted()[-1])
    if "Figures" not in last or "q3 figures.txt" not in last or '"size": 1234' not in last:
        raise Failure("the new subject did not carry the file: %s" % last)

    # 3b. A file whose name 1252 cannot hold: typed with its own letters or
    # picked in the list, where it stands with '?' for what the code page
    # lacks, it is named in the message that says why it cannot be attached.
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "ctrl+n")
    p.expect(r"^COMPOSE New Subject", 10, "Ctrl+N did not open the new subject window for the odd name")
    p.focus("New Subject")
    p.click("attach")
    p.expect(r"^(DIALOG|BOX) Attach Files", 10, "Attach did not open the file dialog for the odd name")
    time.sleep(0.5)
    unusable = r"^BOX [^|]*\|(.*/)?\?mega snow\? plan\.txt This name holds characters the program cannot use"
    p.type(os.path.join(files_dir, ODD_NAME))
    p.xdo("key", "Return")
    p.expect(unusable, 10, "the typed name outside 1252 was not refused in words")
    time.sleep(0.3)
    p.xdo("key", "Return")
    time.sleep(0.5)
    # Sorted first in the list ('?' before 'Q'); Home picks it.
    p.focus("Attach Files")
    p.xdo("key", "ctrl+a", "BackSpace", "Tab", "Home")
    time.sleep(0.3)
    p.xdo("key", "Return")
    p.expect(unusable, 10, "the file named outside 1252 was not listed, or picked it was not refused in words")
    time.sleep(0.3)
    p.xdo("key", "Return")
    time.sleep(0.3)
    p.focus("Attach Files")
    p.xdo("key", "Escape")
    time.sleep(0.5)
    p.focus("New Subject")
    p.xdo("key", "Escape")
    p.expect(r"^COMPOSEGONE", 10, "the empty new subject window did not close")
    time.sleep(0.5)

    # 4. Pasted text becomes a reply.
    subprocess.run(["xclip", "-selection", "clipboard"], input="Pasted note\nfor you",
                   env=dict(os.environ, DISPLAY=p.display), text=True, timeout=10)
    p.focus("Tesmarin")
    p.xdo("mousemove", str(WELCOME_ROW[0]), str(WELCOME_ROW[1]), "click", "1")
    time.sleep(0.5)
    p.xdo("key", "--clearmodifiers", "ctrl+v")
    p.expect(r"^(DIALOG|BOX) Paste As", 10, "Ctrl+V did not ask Paste As")
    time.sleep(0.3)
    p.xdo("key", "Return")
    p.expect(r"^COMPOSE Reply", 10, "Paste as Reply did not open the reply window")
    p.focus("Reply")
    p.click("post")
    p.expect(r"^COMPOSEGONE", 10, "Post did not close the pasted reply")
    time.sleep(0.5)
    last = fields_of(p.posted()[-1])
    if "Pasted note" not in last or "for you" not in last or '"parent": 200' not in last:
        raise Failure("the pasted reply did not reach the double: %s" % last)

    # 4b. Text with LF line ends from another program, pasted into a
    # reply's message: the reply posts the lines the edit showed, each
    # ended by CR LF as every reader breaks lines.
    lines = ["l\u00ednea %d: caf\u00e9 co\u00fbte 5 \u20ac" % n for n in range(1, 121)]
    subprocess.run(["xclip", "-selection", "clipboard"], input=("\n".join(lines) + "\n").encode("utf-8"),
                   env=dict(os.environ, DISPLAY=p.display), timeout=10)
    p.focus("Tesmarin")
    p.xdo("mousemove", str(WELCOME_ROW[0]), str(WELCOME_ROW[1]), "click", "1")
    time.sleep(0.5)
    p.xdo("key", "--clearmodifiers", "ctrl+r")
    p.expect(r"^COMPOSE Reply", 10, "Ctrl+R did not open the reply window for the paste")
    p.focus("Reply")
    p.click("message")
    p.xdo("key", "--clearmodifiers", "ctrl+v")
    time.sleep(1.0)
    p.click("post")
    p.expect(r"^COMPOSEGONE", 10, "Post did not close the reply with the pasted lines")
    time.sleep(0.5)
    texts = [v for v in p.posted()[-1].get("fields", {}).values() if isinstance(v, str) and "l\u00ednea 1:" in v]
    want = "\r\n".join(lines)
    if not texts or want not in texts[0] or "\n" in texts[0].replace("\r\n", ""):
        raise Failure("the pasted lines did not post with CR LF line ends: %r"
                      % (texts[0][:200] if texts else p.posted()[-1]))

    # 5. The FYI picker over the directory.
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "ctrl+y")
    p.expect(r"^(DIALOG|BOX) FYI", 10, "Ctrl+Y did not open the FYI dialog")
    time.sleep(1.0)
    p.focus("FYI")
    p.type("Smith, C")
    time.sleep(0.5)
    p.xdo("key", "Return")
    time.sleep(0.5)
    # The name edit is empty again: Enter is OK now.
    p.xdo("key", "Return")
    deadline = time.time() + 10
    fyi = None
    while time.time() < deadline and fyi is None:
        for e in p.posted():
            if e.get("kind") == 7:
                fyi = e
        time.sleep(0.2)
    if fyi is None or "1002" not in fields_of(fyi):
        raise Failure("no FYI to Carl Smith reached the double: %r; the program said:\n  %s"
                      % (fyi, "\n  ".join(p.lines()[-12:])))

    # 6. Alt+F4 on the frame while a reply holds unsent text: after the
    # frame's own question the reply window asks, and No keeps the program,
    # the window and its text, which then posts.
    p.focus("Tesmarin")
    p.xdo("mousemove", str(WELCOME_ROW[0]), str(WELCOME_ROW[1]), "click", "1")
    time.sleep(0.5)
    p.xdo("key", "--clearmodifiers", "ctrl+r")
    p.expect(r"^COMPOSE Reply", 10, "Ctrl+R did not open the reply window to keep")
    p.focus("Reply")
    p.click("message")
    p.type("Not sent yet")
    frame = p.window_named("^Tesmarin - ")
    if not frame:
        raise Failure("no main window to close")
    p.xdo("windowfocus", "--sync", frame)
    time.sleep(0.3)
    p.xdo("key", "--clearmodifiers", "alt+F4")
    box = p.expect(r"^BOX ", 10, "Alt+F4 asked nothing")
    if UNSENT not in box:
        time.sleep(0.3)
        p.xdo("key", "Return")
        box = p.expect(r"^BOX ", 10, "Alt+F4 closed the program without asking about the reply's text")
    if UNSENT not in box:
        raise Failure("Alt+F4 asked something else: %s" % box)
    time.sleep(0.3)
    p.xdo("key", "Return")  # No, the default button
    if p.wait_for(r"^COMPOSEGONE|^EXIT", 2) or p.proc.poll() is not None:
        raise Failure("No to the question still closed the reply window or the program")
    p.focus("Reply")
    p.click("post")
    p.expect(r"^COMPOSEGONE", 10, "the kept reply did not post")
    time.sleep(0.5)
    posts = p.posted()
    if not posts or "Not sent yet" not in fields_of(posts[-1]):
        raise Failure("the kept reply's text did not reach the double: %r" % posts[-1:])

    # 7. The connection drops while a reply is written.
    p.focus("Tesmarin")
    p.xdo("mousemove", str(WELCOME_ROW[0]), str(WELCOME_ROW[1]), "click", "1")
    time.sleep(0.5)
    p.xdo("key", "--clearmodifiers", "ctrl+r")
    p.expect(r"^COMPOSE Reply", 10, "Ctrl+R did not open the last reply window")
    p.focus("Reply")
    p.click("message")
    p.type("Keep this safe")
    p.control("drop")
    # The session's own word that the server closed the connection, then
    # the offer of the text.
    p.expect(r"^BOX .*closed the connection", 15, "the lost connection was not told")
    time.sleep(0.5)
    p.xdo("key", "Return")
    p.expect(r"^BOX .*copied to the clipboard", 15, "the lost connection did not offer the text")
    p.expect(r"^COMPOSEGONE", 10, "the window stayed after the connection was lost")
    time.sleep(0.5)
    got = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=dict(os.environ, DISPLAY=p.display),
                         capture_output=True, text=True, timeout=10)
    if got.stdout != "Keep this safe":
        raise Failure("the clipboard holds %r (%s); the program said:\n  %s"
                      % (got.stdout, got.stderr.strip(), "\n  ".join(p.lines()[-12:])))


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    for tool in ("Xvfb", "xdotool", "xclip"):
        if not shutil.which(tool):
            print("SKIP: needs %s" % tool)
            return 77
    if not os.path.exists("/usr/share/hunspell/en_US.dic"):
        print("SKIP: needs hunspell-en-us")
        return 77
    demo, server, fixture = sys.argv[1:4]
    tmp = tempfile.mkdtemp(prefix="compose-")
    files_dir = os.path.join(tmp, "My Files")
    os.makedirs(files_dir)
    with open(os.path.join(files_dir, "Q3 figures.txt"), "w") as f:
        f.write("x" * 1234)
    with open(os.path.join(files_dir, ODD_NAME), "w") as f:
        f.write("plan")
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
    if failure:
        print("FAIL: " + failure)
        shutil.rmtree(tmp, ignore_errors=True)
        return 1
    print("ok: reply corrected and posted, refusal kept the text, file sent, pasted reply posted, "
          "FYI sent from the directory, lost text on the clipboard")
    shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
