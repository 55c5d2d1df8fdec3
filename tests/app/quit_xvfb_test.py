#!/usr/bin/env python3
"""The user quits while the program still waits for a server, on a virtual
X server against the server double, logged on as Bob; each case in a
program of its own:

  download  File > View of a large attachment that the double sends slowly;
            Alt+F4 asks "File transfer(s) are underway", Yes: the program
            ends with status 0 and tells of no failed transfer (the user
            chose to cancel it).
  ftp       Section > Go to URL of an FTP server that answers LIST with 150
            and then nothing more (QUIT neither), Web > Stop Request, and
            an address of the web; Alt+F4 and every question answered: the
            program ends with status 0 in good time, though the kept FTP
            session's QUIT goes unanswered.

The sanitizer build reports nothing in either.

usage: quit_xvfb_test.py DEMO SERVER FIXTURE [CASE...]"""

import http.server
import os
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "peer"))
import files_xvfb_test as files  # noqa: E402
import transit_xvfb_test as transit  # noqa: E402
from xvfb_program import Failure, keep_or_remove, run_table, unready  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "1870"))
FTP_PEER = os.path.join(HERE, "..", "peer", "web_ftp_peer.py")
# Far beyond what a loaded machine takes to close, far short of the wait
# time a close that waited for the server would take, and of for ever.
END_SECONDS = 25


def quit_answering(p):
    """Alt+F4 on the frame, every question answered with its default
    button: the texts of the boxes the program showed until it ended."""
    seen = len(p.lines())
    p.focus("Tesmarin")
    p.xdo("key", "alt+F4")
    if not p.answer_boxes(15):
        raise Failure("Alt+F4 asked nothing")
    p.ended(END_SECONDS, "Alt+F4 was given and the questions answered")
    return [line[4:] for line in p.lines()[seen:] if line.startswith("BOX ")]


def download(p, tmp):
    files.logon(p)
    if p.control("script slow 12 %d" % transit.SLOW_MS) != "OK":
        raise Failure("the double took no slow rule")
    # The report's posting is the list's first row.
    files.ROWS[transit.NAME] = files.ROWS["minutes.txt"]
    files.pick(p, transit.NAME, "ctrl+w")
    if not p.wait_for(r"^TRANSFERS 1$", 15):
        raise Failure("File > View started no download: %r" % p.lines()[-8:])
    texts = quit_answering(p)
    if "underway" not in texts[0]:
        raise Failure("Alt+F4 did not ask about the transfer: %r" % texts)
    if len(texts) > 1:
        raise Failure("boxes came after the user chose to quit: %r" % texts[1:])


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


def go_to(p, url):
    """Section > Go to URL."""
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "alt+s")
    time.sleep(0.4)
    p.xdo("key", "u")
    if not p.window_named("^Go to Internet Resource$", 20):
        raise Failure("Section > Go to URL opened no dialog")
    p.focus("Go to Internet Resource")
    p.xdo("type", "--delay", "15", url)
    p.xdo("key", "Return")


def ftp(p, tmp):
    log = os.path.join(tmp, "ftp.log")
    peer = subprocess.Popen([sys.executable, FTP_PEER, "--stall-list", "--log", log],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    web = http.server.HTTPServer(("127.0.0.1", 0), Page)
    threading.Thread(target=web.serve_forever, daemon=True).start()
    try:
        port = int(peer.stdout.readline().split()[1])
        files.logon(p)
        go_to(p, "ftp://127.0.0.1:%d/" % port)
        end = time.time() + 30
        while not (os.path.exists(log) and "LIST" in open(log).read()):
            if time.time() > end:
                raise Failure("the listing was never asked for")
            time.sleep(0.2)
        # Web > Stop Request gives the listing up; the session with the
        # silent server stays for the next FTP address. A page of the web
        # comes next.
        time.sleep(1)
        p.focus("Tesmarin")
        p.xdo("key", "--clearmodifiers", "alt+b")
        time.sleep(0.4)
        p.xdo("key", "s")
        time.sleep(1)
        go_to(p, "http://127.0.0.1:%d/" % web.server_address[1])
        if not Page.asked.wait(30):
            raise Failure("the page was never asked for")
        time.sleep(1)
        quit_answering(p)
    finally:
        web.shutdown()
        peer.kill()
        peer.wait()
        peer.stdout.close()


CASES = [("download", download), ("ftp", ftp)]


def main(argv):
    status = unready(__doc__, argv, 3)
    if status is not None:
        return status
    demo, server, base = argv[:3]

    def run(case, display):
        name, body = case
        tmp = tempfile.mkdtemp(prefix="tesmarin-quit-")
        fixture = os.path.join(tmp, "fixture.json")
        transit.write_fixture(base, fixture)
        p = files.Program(demo, server, fixture, display, tmp)
        failure = None
        try:
            body(p, tmp)
        except Failure as e:
            failure = "%s: %s; the program said last:\n  %s" % (name, e, "\n  ".join(p.lines()[-30:]))
        finally:
            p.stop()
        keep_or_remove(tmp, "TESMARIN_KEEP_QUIT")
        return failure
    return run_table(CASES, FIRST_DISPLAY, argv[3:], run)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
