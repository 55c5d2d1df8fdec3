#!/usr/bin/env python3
"""An automation client goes while the program still works for it, on a
virtual X server against the server double; each case in a program of its
own:

  dial     a program started for automation dials over a modem that takes
           minutes to answer for a client's AddDorvel; the client goes: the
           call is given up at once (the comm port is let go), not at the
           call's own time limit, and the program ends
  socket   the user's program, whose Web pane has shown a page (so socket
           calls run the frame's blocking hook), connects for a client's
           AddDorvel to a server that never takes the call; the client
           goes: the connect ends at once, not at the network's own time
           limit, and the user's program stays
  about    a program started for automation with the About box open over
           its frame; its last client goes: the box's loop ends and the
           program ends
  logon    the same with the Open Session dialog open and its logon waiting
           for a silent server
  taken    a program started for automation whose frame the user restores
           and logs on in (the logon held by a slow server); its last
           client goes meanwhile: the program is the user's, it stays, the
           logon comes through, and it ends at the user's Alt+F4

Every program that ends must end with status 0 and no report of the
sanitizers.

usage: client_gone_xvfb_test.py DEMO SERVER FIXTURE MODEMLINE [CASE...]"""

import http.server
import os
import pty
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import tty

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "support"))
import autoclient as ac  # noqa: E402
from xvfb_program import Failure, XProgram, keep_or_remove, run_table, unready  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "1660"))
# Far beyond what a loaded machine takes to give up a call its client left,
# and far short of the limits that would end the call by themselves: the
# modem's answer and the serial call's time limit, and the kernel's
# retries of an unanswered connect (about two minutes).
GONE_SECONDS = 30
MODEM_DEFINITION = "aModem,1,115200,5551234,<Hayes compatible 28800"
ASYNC = ("LocalMode=0\nProtocolStartupDelay=0\nLingerTimeout=3000\nRetrainTimeout=3000\nInitDelay=100\n"
         "CallTimeout=240000\n")


class Program(XProgram):
    settle_seconds = 0.3

    def __init__(self, demo, server, fixture, display, tmp, automation, ini=""):
        self.start(demo, server, fixture, display, tmp,
                   "[Tesmarin]\nDoSplash=0\nConnect0=tDemo,#127.0.0.1\n[tips]\n1155=1\n" + ini,
                   env={"XDG_RUNTIME_DIR": ""}, args=["-Automation"] if automation else [])
        self.socket = os.path.join(self.home, "run", "automation")
        self.clients = []

    def client(self):
        """A client of the program's automation socket, once it is there,
        and its application object."""
        end = time.time() + 60
        while not os.path.exists(self.socket):
            if time.time() > end or self.proc.poll() is not None:
                raise Failure("no automation socket; the program said:\n  " + "\n  ".join(self.lines()[-25:]))
            time.sleep(0.1)
        c = ac.Client(self.socket, timeout=60)
        self.clients.append(c)
        return c, c.create().value

    def stop(self):
        for c in self.clients:
            c.close()
        XProgram.stop(self)

    def open_from_frame(self, keys, pattern, what):
        """Keys typed on the (minimised) frame open a modal dialog."""
        self.focus("Tesmarin")
        for key in keys:
            self.xdo("key", "--clearmodifiers", key)
            time.sleep(0.4)
        self.expect(pattern, 20, "%s did not open" % what)


def until(predicate, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if predicate():
            return True
        time.sleep(0.2)
    return False


def stalled(events):
    """Whether the double has left a request unanswered."""
    if not os.path.exists(events):
        return False
    with open(events) as f:
        return '"stalled"' in f.read()


def holds(pid, path):
    """Whether the process has the file at path open."""
    folder = "/proc/%d/fd" % pid
    try:
        names = os.listdir(folder)
    except OSError:
        return False
    for name in names:
        try:
            if os.readlink(os.path.join(folder, name)) == path:
                return True
        except OSError:
            pass
    return False


def connecting_to(address, port):
    """Whether a socket of this machine is sending its SYN to address:port."""
    a = address.split(".")
    want = "%02X%02X%02X%02X:%04X" % (int(a[3]), int(a[2]), int(a[1]), int(a[0]), port)
    with open("/proc/net/tcp") as f:
        return any(fields[2] == want and fields[3] == "02" for fields in (line.split() for line in f))


def dial(start, modemline):
    master, slave = pty.openpty()   # the far end of the line: nobody is there
    tty.setraw(master)
    modem = subprocess.Popen([sys.executable, modemline, "--line", os.ttyname(slave), "--dial-ms", "600000"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)

    def stop_modem():
        modem.send_signal(signal.SIGTERM)
        modem.wait()
        modem.stdout.close()
        os.close(master)
        os.close(slave)
    try:
        said = modem.stdout.readline().split()
        if said[:1] != ["PTY"]:
            raise Failure("the modem did not start: %r" % said)
        comm = said[1]
        p = start(True, "[Ports]\nCOM1=%s\n[Async]\n%s" % (comm, ASYNC))
        c, app = p.client()
        c.start_call(app, "AddDorvel", MODEM_DEFINITION, "Bob Jones", "secret")
        if not until(lambda: holds(p.proc.pid, comm), 30):
            raise Failure("the program never opened its comm port to dial")
        time.sleep(1)
        c.close()
        if not until(lambda: not holds(p.proc.pid, comm), GONE_SECONDS):
            raise Failure("the call went on after its client had gone (the comm port is still open)")
        p.ended(GONE_SECONDS, "its only client went during the dial")
    finally:
        stop_modem()


class Page(http.server.BaseHTTPRequestHandler):
    asked = threading.Event()

    def do_GET(self):
        body = b"<html><head><title>Here</title></head><body>A page.</body></html>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        Page.asked.set()

    def log_message(self, *args):
        pass


def socket_hook(start, modemline):
    web = http.server.HTTPServer(("127.0.0.1", 0), Page)
    threading.Thread(target=web.serve_forever, daemon=True).start()
    hole = socket.socket()
    try:
        p = start(False)
        p.expect(r"^DIALOG Open Session", 60, "the Open Session dialog did not come")
        time.sleep(0.5)
        p.logon()
        p.expect(r"^WINDOWS 1", 30, "the Dorvel window did not open")
        # Section > Go to URL: the first page over TCP puts the frame's
        # blocking hook under every blocking socket call.
        p.focus("Tesmarin")
        p.xdo("key", "--clearmodifiers", "alt+s")
        time.sleep(0.4)
        p.xdo("key", "u")
        if not p.window_named("^Go to Internet Resource$", 20):
            raise Failure("Section > Go to URL opened no dialog")
        time.sleep(0.5)
        p.xdo("type", "--delay", "15", "http://127.0.0.1:%d/" % web.server_address[1])
        p.xdo("key", "Return")
        if not Page.asked.wait(30):
            raise Failure("the page was never asked for")
        p.settle()
        # A server that never takes a call: its one place for calls waiting
        # to be taken is full, so a connect's SYN goes unanswered.
        hole.bind(("127.0.0.2", p.server_port))
        hole.listen(0)
        with socket.create_connection(("127.0.0.2", p.server_port)):
            c, app = p.client()
            c.start_call(app, "AddDorvel", "tHole,#127.0.0.2", "Bob Jones", "secret")
            if not until(lambda: connecting_to("127.0.0.2", p.server_port), 30):
                raise Failure("the program never tried to connect")
            time.sleep(1)
            c.close()
            if not until(lambda: not connecting_to("127.0.0.2", p.server_port), GONE_SECONDS):
                raise Failure("the connect went on after its client had gone")
        if p.proc.poll() is not None:
            raise Failure("the user's program ended with its client")
        p.exit_cleanly()
    finally:
        web.shutdown()
        hole.close()


def last_client_leaves(p, opening, what):
    """A client holds the application object while opening() puts a modal
    dialog over the frame; then it lets go and leaves."""
    c, app = p.client()
    opening()
    c.release(app)
    c.close()
    p.ended(GONE_SECONDS, "its last client went with %s" % what)


def about(start, modemline):
    p = start(True)
    last_client_leaves(p, lambda: p.open_from_frame(["alt+h", "a"], r"^BOX About", "Help > About"),
                       "the About box open")


def logon(start, modemline):
    p = start(True)

    def open_session():
        if not p.control("script stall 67").startswith("OK"):
            raise Failure("the double would not stall the logon")
        p.open_from_frame(["ctrl+o"], r"^DIALOG Open Session", "Ctrl+O")
        time.sleep(0.5)
        p.logon()
        if not until(lambda: stalled(p.events), 30):
            raise Failure("the logon never reached the server")
    last_client_leaves(p, open_session, "a logon waiting in the Open Session dialog")


def frame_height(p):
    """The height of the program's tallest window named Tesmarin (the
    frame, restored or as its icon's caption)."""
    heights = [0]
    for wid in p.xdo("search", "--onlyvisible", "--name", "^Tesmarin").split():
        for line in p.xdo("getwindowgeometry", "--shell", wid).splitlines():
            if line.startswith("HEIGHT="):
                heights.append(int(line.split("=", 1)[1]))
    return max(heights)


def taken(start, modemline):
    p = start(True)
    c, app = p.client()
    # The frame's system menu: Restore.
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "alt+space")
    time.sleep(0.5)
    p.xdo("key", "r")
    if not until(lambda: frame_height(p) > 200, 10):
        raise Failure("Alt+Space, R did not restore the frame (%d high)" % frame_height(p))
    if not p.control("script slow-reply 67 8000").startswith("OK"):
        raise Failure("the double would not hold the logon")
    p.open_from_frame(["ctrl+o"], r"^DIALOG Open Session", "Ctrl+O")
    time.sleep(0.5)
    p.logon()
    time.sleep(1)
    c.release(app)
    c.close()
    time.sleep(3)
    if p.proc.poll() is not None:
        raise Failure("the program ended with its last client, under the user's logon")
    p.expect(r"^WINDOWS 1", 30, "the user's logon did not open its Dorvel window")
    p.exit_cleanly()


CASES = [("dial", dial), ("socket", socket_hook), ("about", about), ("logon", logon), ("taken", taken)]


def main(argv):
    status = unready(__doc__, argv, 4)
    if status is not None:
        return status
    demo, server, fixture, modemline = argv[:4]

    def run(case, display):
        tmp = tempfile.mkdtemp(prefix="client-gone-xvfb-")
        programs = []

        def start(automation, ini=""):
            programs.append(Program(demo, server, fixture, display, tmp, automation, ini))
            return programs[-1]
        try:
            case[1](start, modemline)
            return None
        except Failure as e:
            return "%s: %s" % (case[0], e)
        finally:
            for p in programs:
                p.stop()
            keep_or_remove(tmp, "TESMARIN_KEEP_GONE")
    return run_table(CASES, FIRST_DISPLAY, argv[4:], run)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
