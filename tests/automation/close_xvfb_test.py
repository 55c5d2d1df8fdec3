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
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "support"))
import autoclient as ac  # noqa: E402
from xvfb_program import start_xvfb  # noqa: E402

DEMO, SERVER, FIXTURE = sys.argv[1:4]
FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "1500"))
DOCUMENT, REVISION = 231, 233
# 2 MB at 20 ms a chunk: about ten seconds of download.
SIZE = 2000000
CLOSING = 3


class Failure(Exception):
    pass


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
        server = subprocess.Popen([sys.executable, SERVER, "--port", "0", "--control-port", "0", "--fixture",
                                   FIXTURE, "--events", events],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        procs.append(server)
        ports = dict(server.stdout.readline().split() for _ in range(2))
        env = dict(os.environ, DISPLAY=display, TESMARIN_HOME=home)
        env.pop("TESMARIN_NO_DISPLAY", None)
        env.pop("XDG_RUNTIME_DIR", None)
        out = open(os.path.join(tmp, "program.out"), "w+")
        program = subprocess.Popen([DEMO, ports["LISTENING"]], env=env, stdout=out, stderr=subprocess.STDOUT)
        procs.append(program)

        def lines():
            out.flush()
            with open(out.name) as f:
                return f.read().splitlines()

        def wait_for(pattern, seconds=30, after=0):
            end = time.time() + seconds
            while time.time() < end:
                for line in lines()[after:]:
                    if re.search(pattern, line):
                        return line
                if program.poll() is not None:
                    break
                time.sleep(0.05)
            raise Failure("never saw %r; the program said:\n%s" % (pattern, "\n".join(lines())))

        def xdo(*args):
            return subprocess.run(["xdotool"] + list(args), env=dict(os.environ, DISPLAY=display),
                                  capture_output=True, text=True, timeout=20).stdout.strip()

        def control(line):
            with socket.create_connection(("127.0.0.1", int(ports["CONTROL"])), timeout=10) as s:
                s.sendall((line + "\n").encode())
                answer = s.makefile().readline().strip()
            if not answer.startswith("OK"):
                raise Failure("the double refused %r: %s" % (line, answer))

        def happened(name):
            with open(events) as f:
                return [e for e in map(json.loads, f) if e.get("event") == name]

        # Bob logs on in the dialog; his Dorvel window opens.
        wait_for(r"^DIALOG Open Session")
        for _ in range(50):
            ids = xdo("search", "--onlyvisible", "--name", "^Open Session$").split()
            if ids:
                break
            time.sleep(0.1)
        xdo("windowfocus", "--sync", ids[-1])
        time.sleep(0.3)
        for key, text in (("alt+n", "Bob Jones"), ("alt+p", "secret")):
            xdo("key", "--clearmodifiers", key)
            xdo("key", "End")
            xdo("key", "--repeat", "20", "--delay", "5", "BackSpace")
            xdo("type", "--delay", "15", text)
        xdo("key", "Return")
        wait_for(r"^WINDOWS 1")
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
        wait_for(r"^WINDOWS 0", 3, after=seen)
        closed = time.time() - asked
        saving.join(5)
        if not saved:
            raise Failure("the Save As never came back after the close")
        r, _ = saved[0]
        if r.code != ac.OK or r.status == 0:
            raise Failure("the Save As of a closed session succeeded: %r" % (r,))
        if closed > 2:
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
        for p in reversed(procs):
            if p.poll() is None:
                p.kill()
            p.wait()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
