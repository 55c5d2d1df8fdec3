#!/usr/bin/env python3
"""The user's program on a virtual X server, logged on through the Open
Session dialog with xdotool, who turns New Only on; tesmarin-auto then
lists the sections of that open Dorvel (which turns New Only off: the window
shows the whole list again) and posts a subject, which lands in the session
the message list shows, looks up its directory and is refused a user
switch; a search that finds nothing shows the server's text in a box the
user answers, then gives no hits; the window stays usable. An FYI about a reply in a thread the user never opened: its
Parent, asked through the automation socket, is found through the reply's
path. A subject removed while another program holds its reply, and one
moved to another section, leave the window's list. Then a user lookup the server leaves unanswered: the user is
asked whether to close the connection, says Yes, and the window goes with
the session. The user logs on again; the line is lost while a call waits
in the user's session: the user is told why the window closed. The user
logs on again and ends the program while one client
holds the Dorvel and another waits for the server in it: the program ends
cleanly, with no report of the sanitizer.

usage: xvfb_test.py PROGRAM_DEMO SERVER FIXTURE TESMARIN_AUTO"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_program import start_xvfb  # noqa: E402
import display_run as dr  # noqa: E402
from display_run import Failure  # noqa: E402

DEMO, SERVER, FIXTURE, TOOL = sys.argv[1:5]
FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "460"))
WAIT = 16


def fyi_parent_not_loaded(control, events):
    """Ann tells Bob of a reply in a thread not loaded; the FYI's Parent is
    that reply, reached through its path (request 33), in its place."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import autoclient as ac
    if not control('change insert 120 {"id": 7400, "kind": "subject", "owner": 1000, "subject": "Far", '
                   '"text": "Far away.", "children": [{"id": 7401, "kind": "reply", "owner": 1000, '
                   '"subject": "Re: Far", "text": "Deep down."}]}').startswith("OK"):
        raise Failure("the double did not take the new thread")
    c = ac.Client()
    try:
        def call(obj, name, *args):
            return c.must(Failure, obj, name, *args)

        app = c.create().value
        d, _ = call(app, "Find", "Dorvel", None, "", 0)
        track, _ = call(d, "Find", "Track", None, "", 0)
        before = call(track, "Count", "FYI")[0]
        if not control("track fyi 1000 1001 7401 About the reply").startswith("OK"):
            raise Failure("the double did not send the FYI")
        deadline = time.time() + 10
        while time.time() < deadline and call(track, "Count", "FYI")[0] == before:
            time.sleep(0.2)
        fyi, status = call(track, "Find", "FYI", None, "About the reply", 0)
        if fyi is None:
            raise Failure("the FYI did not reach the Track list (status %d)" % status)
        about, status = call(fyi, "Parent")
        if status != 0 or call(about, "ID")[0] != 7401 or call(about, "Text")[0] != "Deep down.":
            raise Failure("the FYI's Parent is not the reply (status %d)" % status)
        with open(events) as f:
            asked = [line for line in f if '"event": "reference"' in line and '"id": 7401' in line]
        if not asked:
            raise Failure("the reply's path was not asked for")
        subject, status = call(about, "Parent")
        if call(subject, "Name")[0] != "Far":
            raise Failure("the reply is not below its subject")
    finally:
        c.close()


def steady(ink):
    """The list's ink once it shows rows and has stopped changing: the rows
    a change brings may take seconds to paint on a loaded machine."""
    last, end = ink(), time.time() + 30
    while time.time() < end:
        time.sleep(0.7)
        now = ink()
        if now == last and now > 0:
            return now
        last = now
    return last


def ink_until(ink, wanted, seconds=30):
    """The list's ink once wanted(ink) holds, or the last one read when it
    never does within seconds."""
    end = time.time() + seconds
    while True:
        now = ink()
        if wanted(now) or time.time() >= end:
            return now
        time.sleep(0.5)


def remove_and_move(list_rows):
    """A program removes Welcome while another holds a reply of it, then
    moves Lunch to Archive: both rows leave the window's list, and nobody is
    asked anything."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import autoclient as ac
    c, other = ac.Client(timeout=20), ac.Client(timeout=20)
    try:
        def call(client, obj, name, *args):
            try:
                return client.must(Failure, obj, name, *args)
            except socket.timeout:
                raise Failure("%s did not answer (held by a box?)" % name)

        d, _ = call(c, c.create().value, "Find", "Dorvel", None, "", 0)
        od, _ = call(other, other.create().value, "Find", "Dorvel", None, "", 0)
        held, status = call(other, od, "GetByID", 202)
        if status != 0:
            raise Failure("the reply to hold: status %d" % status)
        shown = steady(list_rows)
        welcome, _ = call(c, d, "Find", "Subject", None, "Welcome", 1)
        if call(c, welcome, "Remove") != (None, 0):
            raise Failure("Welcome was not removed")
        left = ink_until(list_rows, lambda n: n < shown)
        if left >= shown:
            raise Failure("Welcome stays in the list (%d rows below the first, %d before)" % (left, shown))
        if call(other, held, "Text") != ("Hi Bob.", 0) or call(c, d, "GetByID", 202) != (None, 6):
            raise Failure("the held reply: not readable, or still found")
        archive, _ = call(c, d, "Navigate", ":Archive", 0)
        lunch, _ = call(c, d, "Find", "Subject", None, "Lunch", 1)
        if call(c, lunch, "MoveItem", archive) != (None, 0):
            raise Failure("Lunch was not moved")
        moved = ink_until(list_rows, lambda n: n < left)
        if moved >= left:
            raise Failure("Lunch stays in the list (%d rows below the first, %d before)" % (moved, left))
    finally:
        c.close()
        other.close()


def main():
    if not shutil.which("Xvfb") or not shutil.which("xdotool") or not shutil.which("xwd"):
        print("SKIP: needs Xvfb, xdotool and xwd")
        return 77
    tmp = tempfile.mkdtemp(prefix="tesmarin-auto-xvfb")
    xvfb, display, _ = start_xvfb(FIRST_DISPLAY)
    procs = [xvfb]
    try:
        home = os.path.join(tmp, "home")
        os.makedirs(home)
        with open(os.path.join(home, "tesmarin.ini"), "w") as f:
            # A short wait time, for the question about a silent server.
            f.write("[Tesmarin]\nDoSplash=0\nTimeout=%d\nConnect0=tDemo,#127.0.0.1\n[tips]\n1155=1\n" % WAIT)
        server, ports = dr.start_double(SERVER, FIXTURE, os.path.join(tmp, "events.jsonl"))
        procs.append(server)
        program, env, lines, wait_for = dr.start_program(DEMO, ports, display, home, tmp, procs)
        xdo = dr.xdo_on(display)
        control = dr.control_of(ports)

        def tool(*args, stdin="", code=0, seconds=60):
            try:
                r = subprocess.run([TOOL] + list(args), input=stdin, capture_output=True, text=True,
                                   timeout=seconds, env=dict(env, DISPLAY=""))
            except subprocess.TimeoutExpired:
                raise Failure("tesmarin-auto %s never ended; the program said:\n%s" % (" ".join(args),
                                                                                   "\n".join(lines())))
            if r.returncode != code:
                raise Failure("tesmarin-auto %s: %s%s" % (" ".join(args), r.stdout, r.stderr))
            return r.stdout

        # The user logs on in the dialog.
        wait_for(r"^DIALOG Open Session")
        dr.log_on(xdo, wait_for)

        def list_dark():
            """Per pixel line below the list's first row, the dark pixels
            across it (within the frame, short of the scroll bar)."""
            sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform", "ui"))
            from xwd_check import read_xwd
            path = os.path.join(tmp, "list.xwd")
            subprocess.run(["xwd", "-root", "-silent", "-display", display, "-out", path], timeout=30, check=True)
            _, _, pixel = read_xwd(path)
            frame = xdo("search", "--onlyvisible", "--name", "^Tesmarin").split()[0]
            geometry = dict(line.split("=") for line in xdo("getwindowgeometry", "--shell", frame).split())
            left, width = int(geometry["X"]), int(geometry["WIDTH"])
            return [sum(1 for x in range(left + 6, left + width - 24) if sum(pixel(x, y)) < 300)
                    for y in range(272, 560)]

        def list_ink():
            """The dark pixels below the list's first row: its other rows."""
            return sum(list_dark())

        def list_rows():
            """The rows below the list's first row, as bands of lines with
            ink between blank lines: a row's text or marks that change, or
            a row's look, leave the count as it is."""
            dark = list_dark()
            return sum(1 for y, n in enumerate(dark) if n and (y == 0 or not dark[y - 1]))

        # New Only on in the user's window: the list keeps the one new subject.
        whole = steady(list_ink)
        xdo("windowfocus", "--sync", xdo("search", "--onlyvisible", "--name", "^Tesmarin").split()[0])
        xdo("key", "--clearmodifiers", "alt+i")
        time.sleep(0.4)
        xdo("key", "e")
        filtered = ink_until(list_ink, lambda n: n <= whole // 2)
        if filtered > whole // 2:
            raise Failure("New Only left the list as it was (%d dark pixels, %d before)" % (filtered, whole))

        # A program of the user's drives that open Dorvel. Its walk switches
        # New Only off in that session: the window shows the whole list again.
        sections = tool("sections").splitlines()
        if sections != ["Dorvel", "Dorvel:News", "Dorvel:Archive"]:
            raise Failure("sections: %r" % sections)
        shown = ink_until(list_ink, lambda n: n >= whole * 9 // 10)
        if shown < whole * 9 // 10:
            raise Failure("after the program's walk New Only is off, yet the list stays filtered "
                          "(%d dark pixels, %d for the whole list)" % (shown, whole))
        posted = tool("post", ":", "Posted from outside", stdin="Sent by tesmarin-auto.\n").strip()
        listed = tool("read", ":")
        if "%s\tPosted from outside" % posted not in listed:
            raise Failure("the new subject is not in the session's list:\n" + listed)
        # The directory of that session: its groups and a user, found by name.
        calls = [
            (("call", "Count", "s:Group"), 0, "1\nstatus 0"),
            (("call", "Find", "s:User", "none", "s:Smith, C", "h:1"), 0, "object\nstatus 0"),
            (("call", "FindUserByEmail", "s:bob@example.org"), 0, "object\nstatus 0"),
            # Bob is no mail gateway: the server refuses him a switch, the call says so.
            (("call", "GatewaySwitchToEmail", "s:ann@example.org"), 3, "(none)\nstatus 4"),
        ]
        for args, code, want in calls:
            got = tool(*args, code=code)
            if not got.startswith(want):
                raise Failure("tesmarin-auto %s: %r" % (" ".join(args), got))
        # The refused switch left the session as it was.
        listed = tool("read", ":")
        if "%s\tPosted from outside" % posted not in listed:
            raise Failure("after the refused switch the subject is gone:\n" + listed)
        # A search that finds nothing gets no hits, and asks nobody: no box
        # comes up for the user at the screen.
        seen = len(lines())
        search = subprocess.Popen([TOOL, "search", "no such words anywhere"], stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True, env=dict(env, DISPLAY=""))
        procs.append(search)
        found = search.communicate(timeout=30)[0]
        if found.strip() or search.returncode != 0:
            raise Failure("the search without hits: %r (exit %s)" % (found, search.returncode))
        boxes = [line for line in lines()[seen:] if line.startswith("BOX")]
        if boxes:
            raise Failure("the search without hits showed %r" % boxes)
        time.sleep(1)
        subprocess.run(["xwd", "-root", "-display", display, "-out", os.path.join(tmp, "after-post.xwd")],
                       timeout=30)

        # The automation socket of the user's program, as tesmarin-auto finds it.
        os.environ["TESMARIN_HOME"] = home
        os.environ.pop("XDG_RUNTIME_DIR", None)
        fyi_parent_not_loaded(control, os.path.join(tmp, "events.jsonl"))
        seen = len(lines())
        remove_and_move(list_rows)
        boxes = [line for line in lines()[seen:] if line.startswith("BOX ")]
        if boxes:
            raise Failure("removing and moving showed %r" % boxes)

        # The server stops answering a user lookup: the call gives up at
        # the wait time and asks nobody; the user's session and its window
        # stay.
        control("script stall 2")
        seen = len(lines())
        lookup = subprocess.Popen([TOOL, "call", "GetUserByID", "l:1000"], stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True, env=dict(env, DISPLAY=""))
        procs.append(lookup)
        said = lookup.communicate(timeout=WAIT * 3)[0]
        if "(none)" not in said:
            raise Failure("the lookup without answer: %r" % said)
        control("script clear")
        asked = [line for line in lines()[seen:] if line.startswith("BOX") or line.startswith("WINDOWS 0")]
        if asked:
            raise Failure("a call that gave up asked the user or closed the session: %r" % asked)

        def log_on_again():
            """The window stays usable: it takes the keyboard, and the user logs on again."""
            ids = xdo("search", "--onlyvisible", "--name", "Tesmarin").split()
            if not ids:
                raise Failure("the main window is gone")
            seen = len(lines())
            for attempt in range(3):
                # The closed box may still hold the keyboard a moment.
                time.sleep(1)
                xdo("windowfocus", "--sync", ids[0])
                xdo("key", "--clearmodifiers", "ctrl+o")
                try:
                    wait_for(r"^DIALOG Open Session", 5, after=seen)
                    break
                except Failure:
                    if attempt == 2:
                        raise
            dr.log_on(xdo, wait_for, after=seen)
            return ids

        # The line goes while a program's call waits in the user's session:
        # the window closes, and the user is told why, as when the user's
        # own work was waiting.
        control("script stall 2")
        lookup = subprocess.Popen([TOOL, "call", "GetUserByID", "l:1000"], stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True, env=dict(env, DISPLAY=""))
        procs.append(lookup)
        time.sleep(1.5)
        seen = len(lines())
        control("drop")
        wait_for(r"^BOX .*(Connection to server has been lost|server has closed the connection)", 20, after=seen)
        time.sleep(0.3)
        xdo("key", "Return")
        lookup.communicate(timeout=30)
        control("script clear")
        wait_for(r"^WINDOWS 0", 20, after=seen)
        ids = log_on_again()

        # The user ends the program while a program of theirs waits for the
        # server in that session and another holds its Dorvel: they are let
        # go while the session still exists, and the program ends cleanly.
        import autoclient as ac
        holder, waiter = ac.Client(), ac.Client()
        for c in (holder, waiter):
            c.dorvel = c.call(c.create().value, "Find", "Dorvel", None, "", 0).value
        control("script stall 2")
        answered = []

        def wait_then_go():
            try:
                answered.append(waiter.call(waiter.dorvel, "GetUserByID", (ac.I4, 1000)))
            except (OSError, EOFError) as e:
                answered.append(e)
            # Both clients go the moment the wait ends, as a script would.
            holder.close()
            waiter.close()

        waiting = threading.Thread(target=wait_then_go)
        waiting.start()
        time.sleep(1)
        seen = len(lines())
        xdo("windowfocus", "--sync", ids[0])
        xdo("key", "alt+F4")
        wait_for(r"^BOX .*will be closed", 20, after=seen)
        time.sleep(0.3)
        xdo("key", "Return")
        waiting.join(60)
        if not answered:
            raise Failure("the waiting call never came back")
        if program.wait(timeout=30) != 0:
            raise Failure("the program ended with %s:\n%s" % (program.returncode, "\n".join(lines())))
        print("ok: sections listed, subject %s posted, program ended cleanly" % posted)
        return 0
    except Failure as e:
        print("FAIL:", e)
        return 1
    finally:
        dr.finish(procs, tmp)


if __name__ == "__main__":
    sys.exit(main())
