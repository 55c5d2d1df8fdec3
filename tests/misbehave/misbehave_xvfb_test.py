#!/usr/bin/env python3
"""The program against a misbehaving server double, as a user meets it: on a
virtual X server, logged on through the Open Session dialog with xdotool,
one case per script of the double. Each case must end within the wait time
with a clear message, close the connection and leave no window of a dead
session; the program must stay usable (a second logon works once the
double behaves) and exit with status 0 on Alt+F4, with no sanitizer report.

usage: misbehave_xvfb_test.py DEMO SERVER FIXTURE [CASE...] [--part=K/N]
"""

import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xvfb_program import Bound, Failure, XProgram, chosen, start_xvfb  # noqa: E402

# Where the screenshot reader lives, for XProgram.shot.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform", "ui"))

WAIT_SECONDS = 4          # the program's wait time ("Timeout") for the run
CASE_SECONDS = 120        # a case's bound: past it the screen is told and the case fails
FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "200"))
PARALLEL = 3

# name, the double's scripts, what the user does once logged on, and the
# message (a pattern) the case must show. A case whose logon fails is
# answered and then logged on again with the double behaving. The cases in
# LEFT still fall short and run only when named on the command line.
UNREACHABLE = "could not be reached"
NOTICE = "Message From Tesmarin Server"
BAD_DATA = "incorrect data"
CASES = [
    ("hangup", ["hangup"], None, r"closed the connection|Unable to connect"),
    ("server-full", ["server-full"], None, r"No more server connection slots"),
    ("drop", ["drop"], None, r"closed the connection|lost"),
    ("wrong-version", ["wrong-version"], None, r"version not the same"),
    ("version-0100", ["version:0100"], None, r"version not the same"),
    ("short-version", ["short-version"], None, r"."),
    ("silence", ["silence"], None, UNREACHABLE + "|Unable to connect"),
    # The frame's last byte is not looked at: the version arrives and the logon goes on.
    ("bad-trailer", ["bad-trailer"], "ok", None),
    ("short-length", ["short-length"], None, BAD_DATA),
    ("length-7fff", ["length:7fff"], None, BAD_DATA),
    ("length-ffffffff", ["length:ffffffff"], None, BAD_DATA),
    ("garbage", ["garbage:7"], None, BAD_DATA),
    ("text", ["text"], None, BAD_DATA),
    ("full-before-version", ["full-before-version"], None, r"No more server connection slots"),
    ("junk", ["junk:5"], None, BAD_DATA),
    ("junk-1", ["junk:1"], None, BAD_DATA),
    ("junk-2", ["junk:2"], None, BAD_DATA),
    ("split", ["split"], "ok", None),
    ("drop-mid-9", ["drop-mid:9"], None, r"closed the connection|lost"),
    ("stall-9", ["stall:9"], None, r"not responding"),
    ("stall-logon", ["stall:logon"], None, r"not responding|failed to respond"),
    # The first section's rows are refused: the server's word comes at once;
    # the session stays, claims no empty section, and asks again when the
    # user comes back to the section.
    ("job-error-9", ["job-error:9:99"], "keeps-session", r"authorization"),
    # Replies under a job id no request had are dropped and the session
    # goes on: the rows they held are waited for as from a silent server.
    ("unknown-job-9", ["unknown-job:9"], None, r"not responding"),
    ("truncate-67", ["truncate:67"], None, BAD_DATA + "|invalid data"),
    ("bad-kind-200", ["bad-kind:200"], None, BAD_DATA + "|invalid data"),
    ("collation-775", ["collation:775"], None, r"."),
    ("collation-bad-mark", ["collation:bad-mark"], None, r"."),
    ("blocks-bad-form", ["blocks:bad-form"], None, r"."),
    ("blocks-no-start", ["blocks:no-start"], None, r"."),
    ("blocks-stray", ["blocks:stray"], None, r"."),
    ("blocks-cut", ["blocks:cut"], None, r"."),
    ("job-error-41", ["job-error:41:200"], "open-welcome", r"error code 200"),
    # Welcome's thread opened with Enter while every reply of its rows holds
    # a record of a kind no server sends: the session closes, told once.
    ("bad-kind-14-41", ["bad-kind:14:41"], "open-thread", r"invalid data"),
    # A server that stops (SIGSTOP) while the list waits for replies, then
    # goes on (SIGCONT): the question goes away by itself.
    ("resume", [], "resume", None),
    # The server dies (SIGKILL) once the window is open, or while the logon
    # waits for the read list: the line's loss is told, the window goes,
    # and the program still exits cleanly.
    ("killed-stall-9", ["stall:9"], "kill-after-window", r"."),
    ("killed-split", ["split"], "kill-after-window", r"."),
    ("killed-stall-62", ["stall:62"], "kill-logging-in", r"."),
    # Alt+F4 on the frame while the dialog says "Connecting to server...".
    ("alt-f4-connecting", ["silence"], "alt-f4-connecting", UNREACHABLE + "|Unable to connect"),
    # The hang-up word mid-session, then a tile clicked: the section's list
    # may ask a connection that has already ended. The word ends the
    # session as closing the line does, told, and the program goes on.
    ("hangup-word-mid-session", [], "hangup-word", r"closed the connection"),
    # Not a misbehaviour: File > Close Session ends the session it shows,
    # with every window it has.
    ("close-session", [], "close-session", r"."),
    ("close-session-two-windows", [], "close-two", r"will be closed"),
    # Faults while the first lists load after the logon, and right after
    # its reply: told like the same faults later in a session.
    ("bad-kind-12-9", ["bad-kind:12:9"], None, r"unexpected CUser"),
    ("truncate-9", ["truncate:9"], None, BAD_DATA + "|invalid data|improperly"),
    ("truncate-2", ["truncate:2"], None, BAD_DATA + "|invalid data|improperly"),
    ("cut-9-3", ["cut:9:3"], None, BAD_DATA + "|invalid data|improperly"),
    ("stray-logon", ["stray:67:59"], None, BAD_DATA),
    ("close-after-logon", ["close-after:67"], None, r"closed the connection"),
    # A batch that runs past its packet: what fitted is kept, the rest is
    # incorrect data, told at once rather than waited for.
    ("overrun-count-9", ["overrun:9:count"], None, BAD_DATA),
    ("overrun-length-9", ["overrun:9:length"], None, BAD_DATA),
    # Counts a reply cannot hold.
    ("pending-32767-9", ["pending:9:32767"], None, BAD_DATA),
    ("pending-300-9", ["pending:9:300:299"], None, BAD_DATA),
    # Flags that also end the stream, on a record: the rows end there.
    ("flags-7fff-10", ["flags:10:0x7fff"], "logon-taken", None),
    # The logon refused by a job error: the server's word, and no claim
    # that it did not answer.
    ("job-error-67", ["job-error:67:99"], None, r"authorization"),
    # 400 modal server messages during the logon: one box, the rest are
    # dropped while it is open, and the program still ends on Alt+F4.
    ("modal-flood", ["flood:67:400"], "modal-flood", None),
    # The server's notice closes on Return and on Escape.
    ("notice-keys", [], "notice-keys", None),
    # News comes without its postbox, as a section with no child at all:
    # its tile tells the user once, and the session goes on.
    ("no-postbox", ["no-postbox:110"], "keeps-window", r"incorrect data.*\[diagnostic: no postbox\]"),
    # Three wrong passwords: the server's verdict comes after the dialog has
    # gone, and its box must stand in front of the frame, not behind it.
    ("password-limit", [], "password-limit", r"Failed password limit"),
    # Four hits of which the second is garbled, flags and all (0xFF): its
    # flags say the search has ended, and it ends there, quietly.
    ("garble-7", ["garble:7:2"], "search-taken", None),
    ("truncate-7", ["truncate:7"], "search", r"invalid data"),
    # The section's member list cut short, or counting more entries than
    # it holds, on the Security tab and in Section > Permissions: incorrect
    # data, told, never an empty list with every right granted; the line
    # closed right after the spoilt reply is told too, as the one or the
    # other, whichever the session meets first.
    ("cut-38", ["cut:38:7"], "security", BAD_DATA),
    ("overcount-38", ["overcount:38"], "security", BAD_DATA),
    ("cut-close-38", ["cut:38:7", "close-after:38"], "security", r"closed the connection|incorrect data"),
    ("cut-38-perm", ["cut:38:7"], "permissions", BAD_DATA),
    # Pending ids where nothing keeps them (after a reply of a thread's
    # descendants) name nothing to open: dropped, and the thread shows. An
    # end whose flags sit on a record ends the rows there.
    ("pending-300-41", ["pending:41:300:300"], "open-thread-taken", None),
    ("end-on-a-record-41", ["flags:41:0x300"], "open-thread-taken", None),
    # More pending ids for the Track list than one request can ask for:
    # incorrect data, told at once rather than lost or waited for; a count
    # the flat cannot hold likewise.
    ("pending-track-32767", ["pending:track:32767"], None, BAD_DATA),
    ("pending-track-3x8000", ["pending:track:8000:8000:3"], None, BAD_DATA),
    # A record under pending-id flags that count no ids: dropped unread
    # before, now incorrect data, in the logon's tree and in a list's rows.
    ("flags-8000-67", ["flags:67:0x8000"], None, BAD_DATA),
    ("flags-8000-67-single", ["flags:67:0x8000", "--batch=0"], None, BAD_DATA),
    ("flags-8000-9", ["flags:9:0x8000"], None, BAD_DATA),
    ("escape-connecting", ["silence"], "escape-connecting", UNREACHABLE),
    ("escape-retrieving", ["stall:9"], "escape-retrieving", None),
    # Replies under job ids no request had, among the logon's own: dropped,
    # and the logon goes on; batched and one flat to a packet.
    ("orphans-logon", ["orphans:67:300"], "logon-taken", None),
    ("orphans-logon-single", ["orphans:67:300", "--batch=0"], "logon-taken", None),
    # Sessions that end right after the logon say why: a flood of message
    # ids no client handles, the read list under the logon's job id, a
    # batch that counts 0x8000 flats, the line closed after the status;
    # with the replies batched and one flat to a packet.
    ("strays-logon", ["strays:67:300"], None, BAD_DATA),
    ("strays-logon-single", ["strays:67:300", "--batch=0"], None, BAD_DATA),
    ("overrun-8000-67", ["overrun:67:count:0x8000"], None, BAD_DATA),
    # The logon's records may still be coming: the read list's flat reaches
    # them as an end without a record, which the session cannot go on from.
    ("misroute-62", ["misroute:62:67"], None, BAD_DATA + "|no result"),
    # One flat to a packet: the logon's records have ended its job before
    # the read list comes under its id, where it is dropped as a late reply;
    # the read list's own wait ends with the server's silence.
    ("misroute-62-single", ["misroute:62:67", "--batch=0"], None, r"failed to respond"),
    # The read list never comes: its wait ends the logon with the server's
    # silence, and the session and its line go.
    ("stall-62", ["stall:62"], None, r"failed to respond"),
    ("overrun-8000-9", ["overrun:9:count:0x8000"], None, BAD_DATA),
    ("overrun-8000-9-single", ["overrun:9:count:0x8000", "--batch=1"], None, BAD_DATA),
    ("close-after-status", ["close-after:67:1"], None, r"closed the connection"),
    ("close-after-status-single", ["close-after:67:1", "--batch=0"], None, r"closed the connection"),
    ("close-after-logon-single", ["close-after:67", "--batch=0"], None, r"closed the connection"),
    # The root has no children: the logon's read of them brings the end mark
    # alone, and then the server's side ends (FIN), or the mark comes in a
    # batch that claims 32768 flats. Either way the user is told, and no
    # empty window of a dead session stays.
    ("empty-9-half-close", ["empty:9", "half-close-after:9"], None, r"closed the connection"),
    ("empty-9-half-close-single", ["empty:9", "half-close-after:9", "--batch=0"], None, r"closed the connection"),
    ("empty-9-overrun", ["empty:9", "overrun:9:count:0x8000"], None, BAD_DATA),
    # The server's side ends after a later step of the logon, once its
    # dialog has gone: the user is told all the same.
    ("half-close-after-10", ["half-close-after:10"], None, r"closed the connection"),
    ("empty-track-half-close", ["empty:track", "half-close-after:track"], None, r"closed the connection"),
    ("empty-track-overrun", ["empty:track", "overrun:track:count:0x8000"], None, BAD_DATA),
]

# Messages a case must not show.
NOT_SHOWN = {"job-error-67": r"failed to respond", "job-error-41": r"not responding"}

# Cases whose message must come at once, well inside the wait time: the
# server's answer to the call already says what is wrong.
AT_ONCE = {"wrong-version", "version-0100", "full-before-version", "length-7fff", "text"}

# Cases that still fall short; none at present.
LEFT = set()

class Program(XProgram):
    """The demo on one display, with its double; what it says, line by line."""

    def __init__(self, demo, server, fixture, display, scripts, tmp):
        args = []
        for s in scripts:
            # "--batch=0" and the like go to the double as they stand.
            args += s.split("=") if s.startswith("--") else ["--script", s]
        # Bob's account forwards to e-mail: its first-time tip is off here.
        self.start(demo, server, fixture, display, tmp,
                   "[Tesmarin]\nTimeout=%d\nDoSplash=0\nConnect0=tDemo,#127.0.0.1\n[tips]\n1155=1\n" % WAIT_SECONDS,
                   server_args=args)

    def opened(self, seconds):
        """The logon opened the Dorvel window and its dialog has gone: until
        the dialog goes, its loop takes the keys, and Alt+F4 or Ctrl+T would
        be lost on a busy machine."""
        return self.wait_for(r"^WINDOWS 1", seconds) and self.window_gone("^Open Session$")


def events_of(p, event, item):
    """How many of the double's events of that kind were about item (None:
    about anything)."""
    import json
    with open(p.events) as f:
        return sum(1 for l in f if l.strip() and json.loads(l).get("event") == event
                   and (item is None or json.loads(l).get("id") == item))


def box_in_front(p, seconds):
    """Waits for the last box the program told of (without taking its line)
    and checks that the screen shows it."""
    end = time.time() + seconds
    while not (p.lines() and p.lines()[-1].startswith("BOX ")) and time.time() < end:
        time.sleep(0.1)
    p.box_on_screen()


def open_security_tab(p):
    """Section > Manage..., then a click on the Security tab, which asks for
    the member list (request 38)."""
    asked = events_of(p, "member-list", None)
    p.xdo("key", "--clearmodifiers", "alt+s")
    time.sleep(0.3)
    p.xdo("key", "g")
    tab = p.wait_for(r"^TAB \d+ \d+ \d+ Security$", 15)
    if not tab:
        raise Failure("Section > Manage... showed no Section Properties with a Security tab: %r" % p.lines()[-8:])
    _, _, x, y, _ = tab.split()
    p.xdo("mousemove", "--sync", x, y, "click", "1")
    end = time.time() + 15
    while events_of(p, "member-list", None) == asked:
        if time.time() > end:
            raise Failure("a click on the Security tab did not ask for its members (no request 38)")
        time.sleep(0.2)


def notice_has_icon(p):
    """The server's notice is a dialog with an icon at its top left, beside
    its text: the pixels there are the icon's, not the dialog's face."""
    time.sleep(0.5)
    window = p.xdo("search", "--onlyvisible", "--name", "^%s$" % NOTICE).split()[-1]
    geometry = p.xdo("getwindowgeometry", window)
    x, y = map(int, re.search(r"Position: (-?\d+),(-?\d+)", geometry).groups())
    _, _, pixel = p.shot("notice")
    # Below the caption, left of the text: dialog units 8,10 to 29,30.
    coloured = sum(1 for i in range(x + 18, x + 46) for j in range(y + 42, y + 68)
                   if pixel(i, j)[:3] not in ((192, 192, 192), (255, 255, 255)))
    if coloured < 40:
        raise Failure("the server's notice shows no icon beside its text (%d pixels drawn)" % coloured)


def run_case(case, demo, server, fixture, display):
    name, scripts, action, message = case
    tmp = tempfile.mkdtemp(prefix="misbehave-")
    p = Program(demo, server, fixture, display, scripts, tmp)
    try:
        if not p.wait_for(r"^DIALOG Open Session", 30):
            raise Failure("the Open Session dialog did not come")
        time.sleep(0.3)
        p.logon(password="wrong" if action == "password-limit" else "secret")
        limit = WAIT_SECONDS * 2 + 8
        if action == "ok":
            if not p.opened(limit):
                raise Failure("the logon did not open the Dorvel window")
        elif action == "modal-flood":
            if not p.wait_for(r"^BOX Message from Server\|Server notice 1$", limit):
                raise Failure("the first server message brought no box: %r" % p.lines()[-5:])
            time.sleep(0.5)
            p.xdo("key", "Escape")
            if p.wait_for(r"^BOX Message from Server", 4):
                raise Failure("a second server box opened while the first was open")
            if not p.opened(limit):
                raise Failure("the logon did not open the Dorvel window")
        elif action == "notice-keys":
            if not p.opened(limit):
                raise Failure("the logon did not open the Dorvel window")
            for key in ("Return", "Escape"):
                p.control("send 30 0 str:Closing%20at%206")
                # Fails when the server's notice does not come.
                p.focus(NOTICE)
                if key == "Return":
                    notice_has_icon(p)
                p.xdo("key", key)
                if not p.window_gone("^%s$" % NOTICE, 10):
                    raise Failure("%s did not close the server's notice" % key)
        elif action == "escape-retrieving":
            # Logged on, the first rows awaited: Escape gives the logon up as
            # at every other step. The dialog goes at once, the session it
            # made with its line and window, and nothing is said afterwards
            # (no "not responding" for the window that went).
            if not p.wait_for(r"^STATUS Retrieving", limit):
                raise Failure("the dialog did not say it was retrieving the sections")
            time.sleep(0.3)
            p.focus("Open Session")
            p.xdo("key", "Escape")
            if not p.window_gone("^Open Session$", WAIT_SECONDS / 2):
                raise Failure("Escape did not end the dialog while it retrieved the sections")
            end = time.time() + 10
            while p.control("connections") != "OK":
                if time.time() > end:
                    raise Failure("the line of the logon given up stays: %s" % p.control("connections"))
                time.sleep(0.2)
            box = p.wait_for(r"^BOX ", WAIT_SECONDS * 2 + 4)
            if box:
                raise Failure("a box came after the logon was given up: %s" % box)
        elif action == "resume":
            if not p.opened(limit):
                raise Failure("the logon did not open the Dorvel window")
            time.sleep(1.5)
            p.server.send_signal(signal.SIGSTOP)
            try:
                p.focus("Tesmarin")
                p.xdo("mousemove", "150", "261", "click", "--repeat", "2", "--delay", "80", "1")
                if not p.wait_for(r"^BOX .*not responding", limit):
                    raise Failure("a stopped server brought no question")
            finally:
                p.server.send_signal(signal.SIGCONT)
            if not p.wait_for(r"^BOXGONE", 8):
                raise Failure("the question stays after the server went on")
        else:
            if action == "kill-after-window":
                # The stalled logon's dialog may stay: the server goes under it.
                if not p.wait_for(r"^WINDOWS 1", limit):
                    raise Failure("the logon did not open the Dorvel window")
                time.sleep(1)
                p.server.kill()
            elif action == "kill-logging-in":
                if not p.wait_for(r"^STATUS Logging in", limit):
                    raise Failure("the logon did not start")
                time.sleep(1)
                p.server.kill()
            elif action == "hangup-word":
                if not p.opened(limit):
                    raise Failure("the logon did not open the Dorvel window")
                time.sleep(1.5)
                if p.control("packet 0001") != "OK":
                    raise Failure("the double sent no hang-up word")
                p.focus("Tesmarin")
                for x, y in (("98", "132"), ("236", "200")):
                    p.xdo("mousemove", x, y, "click", "1")
                    time.sleep(0.3)
                if p.proc.poll() is not None:
                    raise Failure("the program ended: %r" % p.lines()[-20:])
            elif action == "password-limit":
                for _ in range(2):
                    if not p.wait_for(r"^BOX .*Password is incorrect", limit):
                        raise Failure("a wrong password brought no box: %r" % p.lines()[-5:])
                    time.sleep(0.3)
                    p.xdo("key", "Return")
                    time.sleep(0.5)
                    p.logon(password="wrong")
                box_in_front(p, limit)
            elif action == "escape-connecting":
                # Cancel waits while the server is being called; the user is
                # told once the wait ends, and the dialog stays for another try.
                if not p.wait_for(r"^STATUS Connecting", limit):
                    raise Failure("the dialog did not say it was connecting")
                time.sleep(0.5)
                p.focus("Open Session")
                p.xdo("key", "Escape")
                time.sleep(0.5)
                if not p.xdo("search", "--onlyvisible", "--name", "^Open Session$"):
                    raise Failure("Escape closed the dialog while the server was being called")
            elif action == "alt-f4-connecting":
                if not p.wait_for(r"^STATUS Connecting", limit):
                    raise Failure("the dialog did not say it was connecting")
                p.focus("Tesmarin")
                p.xdo("key", "alt+F4")
                time.sleep(0.5)
                if p.proc.poll() is not None:
                    raise Failure("Alt+F4 under the dialog ended the program: %r" % p.lines()[-5:])
            taken = action is not None and action.endswith("-taken")
            if taken:
                action = action[:-len("-taken")]
            if action in ("open-welcome", "open-thread", "close-session", "close-two", "search", "permissions",
                          "security"):
                if not p.opened(limit):
                    raise Failure("the logon did not open the Dorvel window")
                time.sleep(1.5)
                p.focus("Tesmarin")
            if action == "open-welcome":
                p.xdo("mousemove", "150", "261", "click", "--repeat", "2", "--delay", "80", "1")
            elif action == "open-thread":
                p.xdo("mousemove", "150", "261", "click", "1")
                time.sleep(0.5)
                p.xdo("key", "Return")
            elif action == "permissions":
                # Section > Permissions reads the section's member list.
                p.xdo("key", "--clearmodifiers", "alt+s")
                time.sleep(0.3)
                p.xdo("key", "p")
            elif action == "security":
                open_security_tab(p)
            elif action == "search":
                # F3, a word, and Return: the search starts.
                p.xdo("key", "--clearmodifiers", "F3")
                time.sleep(1.5)
                p.xdo("type", "--delay", "20", "welcome")
                p.xdo("key", "Return")
            elif action in ("close-session", "close-two"):
                if action == "close-two":
                    # Window > Track: a second window on the session.
                    p.xdo("key", "--clearmodifiers", "ctrl+t")
                    if not p.wait_for(r"^WINDOWS 2", 10):
                        raise Failure("Window > Track opened no second window")
                    time.sleep(1)
                    p.focus("Tesmarin")
                p.xdo("key", "--clearmodifiers", "alt+f")
                time.sleep(0.5)
                p.xdo("key", "c")
            if taken:
                # Replies the client takes: no word, and the session stays.
                texts = p.answer_boxes(WAIT_SECONDS + 2)
                if texts:
                    raise Failure("a reply the client takes brought messages %r" % texts)
                if p.control("connections") == "OK":
                    raise Failure("the session went")
                p.exit_cleanly()
                return None
            texts = p.answer_boxes(WAIT_SECONDS - 1 if name in AT_ONCE else limit)
            if os.environ.get("MISBEHAVE_SHOW"):
                print(name, texts, flush=True)
            if not texts:
                raise Failure("no message within %d s; the program said:\n  %s"
                              % (limit, "\n  ".join(p.lines())))
            if not any(re.search(message, t) for t in texts):
                raise Failure("messages %r, none matching %r; the program said:\n  %s"
                              % (texts, message, "\n  ".join(p.lines()[-30:])))
            if name in NOT_SHOWN and any(re.search(NOT_SHOWN[name], t) for t in texts):
                raise Failure("messages %r, one of them wrongly %r" % (texts, NOT_SHOWN[name]))
            # A double click is two uses of the row: each may ask, and be
            # refused, again.
            # The diagnostic after a message (the job's id) does not make it
            # another message.
            said = [t.split("Diagnostic info")[0] for t in texts]
            if action != "open-welcome" and len(set(said)) != len(said):
                raise Failure("a message shown twice: %r" % texts)
            if action == "open-welcome":
                # The second use's answer may come late on a busy machine;
                # it must not be taken for the question at exit.
                texts += p.answer_boxes(4)
            elif action and action.startswith("kill"):
                p.wait_until(lambda: p.latest("WINDOWS") == "WINDOWS 0", 10,
                             "a window of the dead session stays open")
                # A logon that failed leaves its dialog ready for another try:
                # the user gives up on it.
                if p.window_named("^Open Session$", 1):
                    p.focus("Open Session")
                    p.xdo("key", "Escape")
                    if not p.window_gone("^Open Session$", 5):
                        raise Failure("Escape did not close the Open Session dialog")
            elif action == "keeps-window":
                time.sleep(1.5)
                if p.control("connections") == "OK":
                    raise Failure("the session went")
                if [l for l in p.lines() if l.startswith("WINDOWS")][-1] != "WINDOWS 1":
                    raise Failure("the Dorvel window did not stay")
                # The band drawn again does not tell again.
                p.focus("Tesmarin")
                p.xdo("key", "--clearmodifiers", "ctrl+t")
                if not p.wait_for(r"^WINDOWS 2", 10):
                    raise Failure("Ctrl+T opened no Track window")
                p.xdo("key", "--clearmodifiers", "ctrl+F4")
                if not p.wait_for(r"^WINDOWS 1", 10):
                    raise Failure("the Track window did not close")
                if p.wait_for(r"^BOX ", 3):
                    raise Failure("the message came again: %r" % p.lines()[-3:])
            elif action == "keeps-session":
                if not p.opened(limit):
                    raise Failure("the Dorvel window did not open")
                time.sleep(1.5)
                if p.control("connections") == "OK":
                    raise Failure("the session went with its first section")
                # Another section, then back: the rows are asked for again.
                p.control("script clear")
                asked = events_of(p, "children", 101)
                p.focus("Tesmarin")
                p.xdo("mousemove", "236", "200", "click", "1")
                time.sleep(1)
                p.xdo("mousemove", "98", "132", "click", "1")
                end = time.time() + 10
                while events_of(p, "children", 101) == asked and time.time() < end:
                    time.sleep(0.2)
                if events_of(p, "children", 101) == asked:
                    raise Failure("back in the section, its rows are not asked for again")
            else:
                # Both go once the message is answered; a loaded machine
                # may take a moment to show it.
                end = time.time() + 10
                while p.control("connections") != "OK":
                    if time.time() > end:
                        raise Failure("the connection stays open: %s" % p.control("connections"))
                    time.sleep(0.2)
                p.wait_until(lambda: p.latest("WINDOWS") == "WINDOWS 0", 10,
                             "a window of the dead session stays open")
                # Usable again: with the double behaving, another logon works.
                p.control("script clear")
                if not p.window_named("^Open Session$", 1):
                    p.focus("Tesmarin")
                    p.xdo("key", "--clearmodifiers", "ctrl+o")
                    if not p.wait_for(r"^DIALOG Open Session", 10):
                        raise Failure("File > Open Session did not open its dialog")
                    time.sleep(0.3)
                p.logon()
                if not p.opened(limit):
                    raise Failure("a second logon did not open the Dorvel window: %r" % p.lines()[-5:])
        # Alt+F4: the frame asks to close the session, then the program ends.
        p.exit_cleanly()
        return None
    except Failure as e:
        return "%s: %s" % (name, e)
    finally:
        p.stop()
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    if not shutil.which("Xvfb") or not shutil.which("xdotool"):
        print("SKIP: needs Xvfb and xdotool (Debian packages xvfb and xdotool)")
        return 77
    demo, server, fixture = sys.argv[1:4]
    args = sys.argv[4:]
    try:
        cases = chosen(CASES if LEFT & set(args) else [c for c in CASES if c[0] not in LEFT], args)
    except ValueError as e:
        print(e)
        return 2
    work = queue.Queue()
    for c in cases:
        work.put(c)
    failures, xservers = [], []
    lock = threading.Lock()
    number = FIRST_DISPLAY

    def worker(display):
        while True:
            try:
                c = work.get_nowait()
            except queue.Empty:
                return
            started = time.time()
            with Bound(CASE_SECONDS, display, c[0]) as bound:
                try:
                    failure = run_case(c, demo, server, fixture, display)
                except Exception as e:  # a fault of the test itself fails the run too
                    failure = "%s: %r" % (c[0], e)
            failure = bound.failed(failure)
            with lock:
                print("%s %s (%.0f s)" % ("FAIL" if failure else "ok  ", c[0], time.time() - started), flush=True)
                if failure:
                    failures.append(failure)

    threads = []
    try:
        for _ in range(min(PARALLEL, len(cases))):
            x, display, number = start_xvfb(number)
            xservers.append(x)
            t = threading.Thread(target=worker, args=(display,))
            t.start()
            threads.append(t)
        for t in threads:
            t.join()
    finally:
        for x in xservers:
            x.send_signal(signal.SIGTERM)
            x.wait()
    for f in failures:
        print("\n" + f)
    print("%d of %d cases failed" % (len(failures), len(cases)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
