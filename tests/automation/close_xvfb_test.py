#!/usr/bin/env python3
"""The user closes the Dorvel window while a program of theirs saves a
large file of that session through the automation socket, on a virtual X
server against the server double (which sends the file slowly).

The close is asked about (a transfer is under way) and, once the user says
Yes, takes effect at once: the window goes within a second or two, the
download is cancelled at the server, the program's Save As comes back
failed, and the program's next post into that session is refused as the
session is closing; nothing reaches the server. The sanitizer build reports
nothing on the way.

usage: close_xvfb_test.py PROGRAM_DEMO SERVER FIXTURE"""
import json
import os
import shutil
import sys
import tempfile
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "support"))
import autoclient as ac  # noqa: E402
import display_run as dr  # noqa: E402
from display_run import Failure  # noqa: E402
from xvfb_program import start_xvfb  # noqa: E402

DEMO, SERVER, FIXTURE = sys.argv[1:4]
FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "1500"))
DOCUMENT, REVISION = 231, 233
# 2 MB at 20 ms a chunk: about ten seconds of download.
SIZE = 2000000
CLOSING = 3


def main():
    if not shutil.which("Xvfb") or not shutil.which("xdotool"):
        print("SKIP: needs Xvfb and xdotool")
        return 77
    tmp = tempfile.mkdtemp(prefix="tesmarin-close-xvfb")
    xvfb, display, _ = start_xvfb(FIRST_DISPLAY)
    procs = [xvfb]
    try:
        home = os.path.join(tmp, "home")
        os.makedirs(home)
        with open(os.path.join(home, "tesmarin.ini"), "w") as f:
            f.write("[Tesmarin]\nDoSplash=0\nTimeout=30\nConnect0=tDemo,#127.0.0.1\n[tips]\n1155=1\n")
        events = os.path.join(tmp, "events.jsonl")
        server, ports = dr.start_double(SERVER, FIXTURE, events)
        procs.append(server)
        program, env, lines, wait_for = dr.start_program(DEMO, ports, display, home, tmp, procs, 0.05)
        xdo = dr.xdo_on(display)
        ask_double = dr.control_of(ports)

        def control(line):
            answer = ask_double(line)
            if not answer.startswith("OK"):
                raise Failure("the double refused %r: %s" % (line, answer))

        def happened(name):
            with open(events) as f:
                return [e for e in map(json.loads, f) if e.get("event") == name]

        # Bob logs on in the dialog; his Dorvel window opens.
        wait_for(r"^DIALOG Open Session")
        dr.log_on(xdo, wait_for)
        frame = xdo("search", "--onlyvisible", "--name", "^Tesmarin").split()[0]

        # A program of Bob's saves the document's large file from his session.
        control('change update %d {"size": %d}' % (DOCUMENT, SIZE))
        control('change update %d {"size": %d}' % (REVISION, SIZE))
        control("script slow 12 20")
        os.environ["TESMARIN_HOME"] = home
        os.environ.pop("XDG_RUNTIME_DIR", None)
        c = ac.Client(timeout=60)
        app = c.create().value
        dorvel = c.must(Failure, app, "Find", "Dorvel", None, "", 0)[0]
        document = c.must(Failure, dorvel, "GetByID", (ac.I4, DOCUMENT))[0]
        saved = []

        def save():
            started = time.time()
            r = c.call(document, "SaveAs", os.path.join(tmp, "saved.bin"))
            saved.append((r, time.time() - started))
        saving = threading.Thread(target=save)
        saving.start()
        deadline = time.time() + 10
        while not happened("download") and time.time() < deadline:
            time.sleep(0.05)
        if not happened("download"):
            raise Failure("the download never began")
        time.sleep(0.5)

        # The user closes the Dorvel window: asked because of the transfer,
        # Yes closes it at once.
        seen = len(lines())
        xdo("windowfocus", "--sync", frame)
        xdo("key", "--clearmodifiers", "ctrl+F4")
        wait_for(r"^BOX .*File transfer\(s\) are underway", 10, after=seen)
        time.sleep(0.3)
        asked = time.time()
        xdo("key", "Return")
        wait_for(r"^WINDOWS 0", 8, after=seen)
        closed = time.time() - asked
        saving.join(5)
        if not saved:
            raise Failure("the Save As never came back after the close")
        r, _ = saved[0]
        if r.code != ac.OK or r.status == 0:
            raise Failure("the Save As of a closed session succeeded: %r" % (r,))
        # The download has seconds left: a close that waited for it would
        # take them; a loaded machine may take a few for the close itself.
        if closed > 5:
            raise Failure("the window took %.1f s to go after Yes" % closed)
        deadline = time.time() + 5
        while not [e for e in happened("download-end") if e.get("error") == "cancelled"] and time.time() < deadline:
            time.sleep(0.1)
        if not [e for e in happened("download-end") if e.get("error") == "cancelled"]:
            raise Failure("the server never heard the download cancelled: %r" % happened("download-end"))
        if os.path.exists(os.path.join(tmp, "saved.bin")):
            raise Failure("a part of the file was left at the target")

        # The program's next post into the session the user closed is refused.
        posts = len(happened("post"))
        r = c.call(dorvel, "AddSubject", "After the close", "x", "", 0)
        if r.code != ac.OK or r.status != CLOSING:
            raise Failure("a post into the closed session: %r" % (r,))
        if len(happened("post")) != posts:
            raise Failure("the post reached the server")
        c.close()
        time.sleep(0.5)
        if program.poll() is not None:
            raise Failure("the program ended:\n%s" % "\n".join(lines()))
        if any("Sanitizer" in line for line in lines()):
            raise Failure("the sanitizer spoke:\n%s" % "\n".join(lines()))
        print("ok: closed %.1f s after Yes, the Save As failed, the post was refused" % closed)
        return 0
    except Failure as e:
        print("FAIL:", e)
        return 1
    finally:
        dr.finish(procs, tmp)


if __name__ == "__main__":
    sys.exit(main())
