#!/usr/bin/env python3
"""The user quits while the program still waits for a server, on a virtual
X server against the server double, logged on as Bob; each case in a
program of its own:

  download  File > View of a large attachment that the double sends slowly;
            Alt+F4 asks "File transfer(s) are underway", Yes: the program
            ends with status 0 and tells of no failed transfer (the user
            chose to cancel it).
  outlived  File > View of a slowed file the viewer has no filter for;
            Alt+F4 asks "File transfer(s) are underway" and the download
            ends while that is up: the question gives way to the one for
            sessions alone ("All open sessions will be closed."), and no
            question of the viewer covers it; Cancel keeps the program,
            and only then the viewer asks whether to show the file as
            text.
  ftp       Section > Go to URL of an FTP server that answers LIST with 150
            and then nothing more (QUIT neither), Web > Stop Request, and
            an address of the web; Alt+F4 and every question answered: the
            program ends with status 0 in good time, though the kept FTP
            session's QUIT goes unanswered.

The sanitizer build reports nothing in either.

usage: quit_xvfb_test.py DEMO SERVER FIXTURE [CASE...]"""

import http.server
import json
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


# A file of no type the viewer knows, 24 chunks held back 0.15 s each.
FIGURES = "figures.dat"
FIGURES_BYTES = bytes(range(256)) * (24 * 4096 // 256)


def write_figures(base, path):
    transit.write_fixture(base, path)
    with open(path) as f:
        fixture = json.load(f)
    postings = fixture["tree"][0]["children"][0]["children"]
    postings.insert(0, {"id": 295, "kind": "subject", "owner": 1000, "subject": "The figures",
                        "text": "The figures, attached below",
                        "attachments": [{"id": 296, "name": FIGURES, "size": len(FIGURES_BYTES),
                                         "content_hex": FIGURES_BYTES.hex()}]})
    with open(path, "w") as f:
        json.dump(fixture, f)


def outlived(p, tmp):
    files.logon(p)
    if p.control("script slow 12 %d" % transit.SLOW_MS) != "OK":
        raise Failure("the double took no slow rule")
    files.ROWS[FIGURES] = files.ROWS["minutes.txt"]
    files.pick(p, FIGURES, "ctrl+w")
    if not p.wait_for(r"^TRANSFERS 1$", 15):
        raise Failure("File > View started no download: %r" % p.lines()[-8:])
    p.focus("Tesmarin")
    p.xdo("key", "alt+F4")
    line = p.wait_for(r"^(BOX|DIALOG) ", 10)
    if not line or "underway" not in line:
        raise Failure("Alt+F4 did not ask about the transfer: %r" % (line or p.lines()[-5:]))
    line = p.wait_for(r"^(TRANSFERS 0$|BOX |DIALOG )", 30)
    if not line or not line.startswith("TRANSFERS"):
        raise Failure("before the download ended under the question, %r" % (line or "nothing came"))
    line = p.wait_for(r"^(BOX|DIALOG) ", 5)
    if not line or "All open sessions will be closed." not in line:
        raise Failure("once the download ended, the question was not the one for sessions alone: %r"
                      % (line or p.lines()[-5:]))
    more = p.wait_for(r"^(BOX|DIALOG) ", 1.5)
    if more:
        raise Failure("another question covered the close question: %r" % more)
    p.box_on_screen()
    p.xdo("key", "Escape")
    # The file's own question comes once the close question is answered.
    line = p.wait_for(r"^(BOX|DIALOG) ", 10)
    if not line or "There is no viewer for this file" not in line:
        raise Failure("the viewer did not ask about the file after Cancel: %r" % (line or p.lines()[-5:]))
    time.sleep(0.5)
    p.xdo("key", "Escape")
    texts = quit_answering(p)
    if len(texts) != 1 or "All open sessions will be closed." not in texts[0]:
        raise Failure("Alt+F4 with nothing under way asked %r" % texts)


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


CASES = [("download", download), ("outlived", outlived), ("ftp", ftp)]


def main(argv):
    status = unready(__doc__, argv, 3)
    if status is not None:
        return status
    demo, server, base = argv[:3]

    def run(case, display):
        name, body = case
        tmp = tempfile.mkdtemp(prefix="tesmarin-quit-")
        fixture = os.path.join(tmp, "fixture.json")
        (write_figures if name == "outlived" else transit.write_fixture)(base, fixture)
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
