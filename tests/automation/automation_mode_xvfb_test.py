#!/usr/bin/env python3
"""The program started for automation ("-Automation"), on a virtual X
server with nobody at it: a client opens a session and runs a search that
finds nothing, and a document too big for its section. Both calls answer at
once with no box on the screen, which nobody would answer; the program ends
at the client's last release.

usage: automation_mode_xvfb_test.py PROGRAM_DEMO SERVER FIXTURE"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb_program import start_xvfb  # noqa: E402
import autoclient as ac  # noqa: E402
import display_run as dr  # noqa: E402
from display_run import Failure  # noqa: E402

DEMO, SERVER, FIXTURE = sys.argv[1:4]
FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "1490"))


def main():
    if not shutil.which("Xvfb"):
        print("SKIP: needs Xvfb")
        return 77
    tmp = tempfile.mkdtemp(prefix="tesmarin-auto-mode")
    xvfb, display, _ = start_xvfb(FIRST_DISPLAY)
    procs = [xvfb]
    try:
        home = os.path.join(tmp, "home")
        os.makedirs(home)
        with open(os.path.join(home, "tesmarin.ini"), "w") as f:
            f.write("[Tesmarin]\nDoSplash=0\n[tips]\n1155=1\n")
        server, ports = dr.start_double(SERVER, FIXTURE)
        procs.append(server)
        control = dr.control_of(ports)
        env = dr.program_env(display, home)
        out = open(os.path.join(tmp, "program.out"), "w+")
        program = subprocess.Popen([DEMO, ports["LISTENING"], "-Automation"], env=env, stdout=out,
                                   stderr=subprocess.STDOUT)
        procs.append(program)
        lines = dr.reader(out)

        path = os.path.join(home, "run", "automation")
        deadline = time.time() + 60
        while not os.path.exists(path) and time.time() < deadline:
            if program.poll() is not None:
                raise Failure("the program ended:\n" + "\n".join(lines()))
            time.sleep(0.1)
        c = ac.Client(path, timeout=20)

        def call(obj, name, *args):
            try:
                return c.must(Failure, obj, name, *args)
            except socket.timeout:
                raise Failure("%s did not answer; the program said:\n%s" % (name, "\n".join(lines())))

        app = c.create().value
        d, status = call(app, "AddDorvel", "tDouble,#127.0.0.1", "Bob Jones", "secret")
        if status != 0:
            raise Failure("AddDorvel: status %d" % status)
        started = time.time()
        found, status = call(d, "AddSearch", "no such words anywhere", "", "", "", 0)
        if status != 0 or call(found, "Count", "Message") != (0, 0) or time.time() - started > 10:
            raise Failure("the search without hits: status %d after %.1f s" % (status, time.time() - started))

        if not control('change update 110 {"c": 1}').startswith("OK"):
            raise Failure("the double did not take the size limit")
        if not control('change insert 111 {"id": 132, "kind": "folder", "owner": 1001, "subject": "Drafts", '
                       '"text": "Short ones"}').startswith("OK"):
            raise Failure("the double did not take the folder")
        news, _ = call(d, "Navigate", ":News", 0)
        drafts, status = call(news, "Find", "Folder", None, "Drafts", 1)
        if status != 0:
            raise Failure("no folder Drafts: status %d" % status)
        big = os.path.join(tmp, "big.txt")
        with open(big, "wb") as f:
            f.write(b"x" * 2000)
        if call(drafts, "AddDocument", big, "Too long", 0) != (None, 4):
            raise Failure("the document too big was not refused")

        boxes = [line for line in lines() if line.startswith("BOX")]
        if boxes:
            raise Failure("boxes shown with nobody at the screen: %r" % boxes)
        c.close()
        try:
            program.wait(timeout=30)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end at the last release:\n" + "\n".join(lines()))
        print("ok: no boxes in a program started for automation")
        return 0
    except Failure as e:
        print("FAIL:", e)
        return 1
    finally:
        dr.finish(procs, tmp)


if __name__ == "__main__":
    sys.exit(main())
