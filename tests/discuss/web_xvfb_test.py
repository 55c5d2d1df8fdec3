#!/usr/bin/env python3
"""The Web pane and printing as a user meets them, on a virtual X server:
the program logged on to the server double as Ann, driven with xdotool,
pages served by a local HTTP server that sends its header before the page
(as servers on a network do) and read from files:

  gotourl    Section > Go to URL, the address typed at once (where the
             dialog puts the focus): an http://127.0.0.1:PORT/ page and a
             file:// page show, their links in the link colour
  anchor     the band's tile names each page by its title, also after a
             link with a #anchor, not by its address; the page opens at
             the text the anchor names
  missing    Go to URL of a page the server does not have: the box says
             so under the program's name
  picture    a page whose link is a GIF picture shows the picture with
             its link frame, and the program lives on
  pagekeys   after a click on the page, Page Down, Down and Ctrl+Page Up
             scroll it (the Dorvel window was the active one already)
  webprint   File > Print of the page shown writes it into the program's
             PDF, page after page, each line once and in order
  names      with the program's home in a folder named "Zo\u00eb": Go to URL of a
             file:// page named "r\u00e9sum\u00e9.html" in that folder, typed with its
             accents, shows the page; File > Print writes the PDF into that
             home
  listprint  File > Print of the message list with 14-point fonts: every
             word within the paper, the page header whole, no row cut
             between two pages
  flood      a page that never ends shows while it comes; Stop Request
             ends it, and its last lines with the note of the interrupted
             transfer show at once
  floodquit  Alt+F4 while such a page comes ends the program
  longline   a page that is one line without a break, coming slowly:
             its words show in the pane while it comes; Stop Request
             ends it
  embstop    Go to URL of a stored page by the pair of numbers the server
             turns into its own, the server slow to answer: Stop Request
             while it is asked ends the wait and cancels the request at
             once; the program lives on, and the same address then shows
             the page
  tall       a page far taller than 65 535 pixels: Ctrl+Page Down puts the
             scroll bar's thumb at the bottom of its bar and leaves the
             band above the pane as it was; the thumb dragged to the
             middle of the bar shows the middle of the page; the mouse
             wheel over the pane scrolls it down and back

Screenshots go to TESMARIN_SHOT_DIR when it is set.

usage: web_xvfb_test.py DEMO SERVER FIXTURE [CASE...] [--part=K/N]
"""

import functools
import http.server
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "support"))
sys.path.insert(0, os.path.join(here, "..", "platform", "ui"))
from reach_xvfb_test import Program  # noqa: E402
from xvfb_program import SANITIZER, Failure, missing_tools, run_table  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "1420"))
LINES = 150
# The message list's rows beyond the fixture's own, the last one wrapping.
FIRST_ROW, ROWS = 300, 50
LINK_BLUE = (0, 0, 255)
RED = (255, 0, 0)
# A 60 x 40 GIF of one red colour.
RED_GIF = bytes.fromhex(
    "4749463839613c002800f00000ff000000000021f90400000000002c000000003c002800000232848fa9cbed0fa39cb4"
    "da8bb3debcfb0f86e24896e689a6eacab6ee0bc7f24cd7f68de7facef7fe0f0c0a87c4a2f188d41500003b")

PAGES = {
    "index.html": "<html><head><title>Served page</title></head><body><p>Over HTTP.</p>"
                  "<a href=\"long.html#end\">to the end</a></body></html>",
    "long.html": "<html><head><title>Long page</title></head><body>" +
                 "".join("<p>Line %d of the long page</p>" % i for i in range(LINES)) +
                 "<a name=\"end\">The end</a></body></html>",
    "local.html": "<html><head><title>File page</title></head><body><p>From the disk.</p>"
                  "<a href=\"index.html\">a link</a></body></html>",
    "picture.html": "<html><head><title>Picture page</title></head><body><p>Below, a picture.</p>"
                    "<a href=\"index.html\"><img src=\"red.gif\"></a></body></html>",
    "red.gif": RED_GIF,
    "Zo\u00eb/r\u00e9sum\u00e9.html": "<html><head><title>Named page</title></head><body><p>From a named file.</p>"
                                   "<a href=\"local.html\">a link</a></body></html>",
}
# The cases whose program has its home in a folder named outside ASCII.
NAMED_HOME = "Zo\u00eb"

# Lines of the tall page, some 90 000 pixels; those around its middle are
# links, the rest plain text.
TALL = 4000
MIDDLE = range(TALL // 2 - 40, TALL // 2 + 40)
PAGES["tall.html"] = ("<html><head><title>Tall page</title></head><body>" +
                      "".join(('<p><a href="index.html">Middle line %d</a>' if i in MIDDLE else
                               "<p>Line %d of the tall page") % i for i in range(TALL)) +
                      "<p>The end</body></html>")


FLOOD = {"sent": 0, "open": 0}
# How fast the page that never ends comes: faster than the program shows it,
# yet far from the memory one page may take (about 100 MB of these
# paragraphs) within a case. A page taken at the speed of the machine (the
# release program reads 15 MB a second) reaches it in seconds, and is
# stopped there, as it must be, before the case's own Stop.
FLOOD_BYTES_PER_SECOND = 1 << 20


def flood(handler):
    """Paragraphs at FLOOD_BYTES_PER_SECOND, or as fast as they are taken
    below it, until the client goes."""
    handler.send_response(200)
    handler.send_header("Content-Type", "text/html")
    handler.end_headers()
    FLOOD["sent"], FLOOD["open"] = 0, FLOOD["open"] + 1
    n = 0
    began = time.time()
    try:
        while True:
            block = "".join("<p>Paragraph %d of a page that never ends, long enough to wrap over the "
                            "width of the pane more than once or twice.\n" % (n + k) for k in range(100)).encode()
            n += 100
            handler.wfile.write(block)
            FLOOD["sent"] += len(block)
            ahead = began + FLOOD["sent"] / FLOOD_BYTES_PER_SECOND - time.time()
            if ahead > 0:
                time.sleep(ahead)
    except OSError:
        pass
    finally:
        FLOOD["open"] -= 1


LINE = {"sent": 0, "open": 0}


def long_line(handler):
    """One line of words and bold words, a few KB at a time, for a minute
    or until the client goes."""
    handler.send_response(200)
    handler.send_header("Content-Type", "text/html")
    handler.end_headers()
    LINE["sent"], LINE["open"] = 0, LINE["open"] + 1
    try:
        handler.wfile.write(b"<title>One line</title><p>")
        n, end = 0, time.time() + 60
        while time.time() < end:
            block = "".join("word%d <b>bold</b> " % (n + k) for k in range(200)).encode()
            n += 200
            handler.wfile.write(block)
            handler.wfile.flush()
            LINE["sent"] += len(block)
            time.sleep(0.1)
    except OSError:
        pass
    finally:
        LINE["open"] -= 1


class HeaderFirst(http.server.BaseHTTPRequestHandler):
    """Sends the header, then after a pause the page."""

    def do_GET(self):
        name = self.path.split("?")[0].lstrip("/") or "index.html"
        if name == "flood.html":
            flood(self)
            return
        if name == "line.html":
            long_line(self)
            return
        if name not in PAGES:
            self.send_error(404)
            return
        body = PAGES[name]
        body = body.encode() if isinstance(body, str) else body
        self.send_response(200)
        self.send_header("Content-Type", "image/gif" if name.endswith(".gif") else "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.flush()
        time.sleep(0.4)
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def go_to_url(p, address, delay="15"):
    """Section > Go to URL; the address typed where the focus is, and Enter.
    A character the layout lacks is typed on a key xdotool maps for it,
    which the program must read before the next key comes: give it a
    slower delay."""
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "alt+s")
    time.sleep(0.4)
    p.xdo("key", "u")
    if not p.window_named("^Go to Internet Resource$"):
        raise Failure("Section > Go to URL opened no dialog")
    time.sleep(0.5)
    p.xdo("type", "--delay", delay, address)
    p.xdo("key", "Return")


def expect_page(p, title, linked=True):
    """The page laid out, and where its first link is drawn."""
    p.expect(r"^WEBPAGE %s$" % re.escape(title), 20, "the page %r did not show" % title)
    if not linked:
        return None
    line = p.wait_for(r"^LINK ", 3)
    if not line:
        raise Failure("the program did not say where the link of %r is" % title)
    return [int(v) for v in line.split()[1:]]


def eventually(check, seconds=10):
    """What check() returns once it passes: it raises Failure until the
    screen shows what it looks for, which a loaded machine paints late;
    its last Failure once seconds have passed."""
    end = time.time() + seconds
    while True:
        try:
            return check()
        except Failure:
            if time.time() >= end:
                raise
        time.sleep(0.3)


def link_drawn(p, link, what):
    x, y, w, h = link

    def drawn():
        _, _, pixel = p.shot(what)
        blue = sum(1 for yy in range(y, y + h) for xx in range(x, x + w) if pixel(xx, yy) == LINK_BLUE)
        if blue < 10:
            raise Failure("%s: the link is not drawn where the page has it (%d blue pixels)" % (what, blue))
    eventually(drawn)


def last_tile(p):
    p.wait_for(r"^$", 0.5)
    return p.path[-1] if p.path else ""


def expect_tile(p, title, seconds=10):
    end = time.time() + seconds
    while time.time() < end and last_tile(p) != title:
        time.sleep(0.2)
    if last_tile(p) != title:
        raise Failure("the band's tile says %r, not the page's title %r" % (last_tile(p), title))


def print_to_pdf(p, keys=()):
    """File > Print, the keys in the dialog, then OK: the PDF written."""
    pdf = os.path.join(p.home, "print.pdf")
    if os.path.exists(pdf):
        os.unlink(pdf)
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "alt+f")
    time.sleep(0.4)
    p.xdo("key", "p")
    p.expect(r"^DIALOG Print", 10, "File > Print opened no print dialog")
    time.sleep(0.5)
    for key in keys:
        p.xdo("key", "--clearmodifiers", key)
        time.sleep(0.2)
    p.xdo("key", "Return")
    end, size = time.time() + 30, -1
    while time.time() < end:
        now = os.path.getsize(pdf) if os.path.exists(pdf) else -1
        if now > 0 and now == size:
            break
        size = now
        time.sleep(0.5)
    if not os.path.exists(pdf):
        raise Failure("File > Print wrote no PDF")
    return pdf


def pdf_pages(pdf):
    """The text of each page."""
    text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True).stdout
    return text.split("\f")[:-1] if "\f" in text else [text]


def pdf_words(pdf):
    """(page, xMin, yMin, xMax, yMax, text) of each word, in points from the
    page's top left; and the page's width and height."""
    html = subprocess.run(["pdftotext", "-bbox", pdf, "-"], capture_output=True, text=True).stdout
    words, page, size = [], 0, (0.0, 0.0)
    for m in re.finditer(r'<page width="([\d.]+)" height="([\d.]+)"|'
                         r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<', html):
        if m.group(1):
            page += 1
            size = (float(m.group(1)), float(m.group(2)))
        else:
            words.append((page,) + tuple(float(v) for v in m.groups()[2:6]) + (m.group(7),))
    return words, size


def gotourl(p, site, port):
    p.expect(r"^READY", 60, "the Dorvel window did not come")
    go_to_url(p, "http://127.0.0.1:%d/" % port)
    link_drawn(p, expect_page(p, "Served page"), "http page")
    go_to_url(p, "file://" + os.path.join(site, "local.html"))
    link_drawn(p, expect_page(p, "File page"), "file page")
    if p.wait_for(r"^BOX ", 1):
        raise Failure("a box came: %s" % p.lines()[-1])


def page_region(p, link):
    """The pixels of the page from the point given (a link's corner) down,
    once two looks in a row agree: painted."""
    x, y = link[0], link[1]
    last, end = None, time.time() + 10
    while True:
        _, _, pixel = p.shot("page")
        now = [pixel(xx, yy) for yy in range(y, y + 300, 3) for xx in range(x, x + 300, 3)]
        if now == last or time.time() > end:
            return now
        last = now
        time.sleep(0.3)


def region_then(p, link, holds, what):
    """The page's region once holds(region) is true; a Failure saying what
    when it is not within the bound."""
    def check():
        region = page_region(p, link)
        if not holds(region):
            raise Failure(what)
        return region
    return eventually(check)


def anchor(p, site, port):
    p.expect(r"^READY", 60, "the Dorvel window did not come")
    go_to_url(p, "http://127.0.0.1:%d/index.html" % port)
    link = expect_page(p, "Served page")
    expect_tile(p, "Served page")
    go_to_url(p, "http://127.0.0.1:%d/long.html" % port)
    expect_page(p, "Long page", False)
    top = page_region(p, link)
    go_to_url(p, "http://127.0.0.1:%d/index.html" % port)
    link = expect_page(p, "Served page")
    p.click_at(link[0] + 5, link[1] + link[3] // 2)
    expect_page(p, "Long page", False)
    expect_tile(p, "Long page")
    # Opened at #end, the page shows the place its name marks, not its top.
    region_then(p, link, lambda now: now != top, "the page opened at #end shows its first lines, not the text named end")


def missing(p, site, port):
    p.expect(r"^READY", 60, "the Dorvel window did not come")
    go_to_url(p, "http://127.0.0.1:%d/gone.html" % port)
    box = p.expect(r"^BOX ", 20, "no box told of the missing page")
    if box != "BOX Tesmarin|HTTP server error 404: item not found":
        raise Failure("the missing page's box: %r" % box)


def picture(p, site, port):
    p.expect(r"^READY", 60, "the Dorvel window did not come")
    go_to_url(p, "http://127.0.0.1:%d/picture.html" % port)
    expect_page(p, "Picture page", False)
    end, red, blue = time.time() + 10, 0, 0
    while time.time() < end and (red < 300 or blue < 25):
        time.sleep(0.5)
        if p.proc.poll() is not None:
            raise Failure("the program ended while it drew the picture:\n" + "\n".join(p.lines()[-15:]))
        width, height, pixel = p.shot("picture")
        # The pane below the band, every second pixel.
        area = [pixel(x, y) for y in range(160, height - 40, 2) for x in range(10, 990, 2)]
        red, blue = area.count(RED), area.count(LINK_BLUE)
    if red < 300 or blue < 25:
        raise Failure("the linked picture is not drawn in its frame (%d red, %d link pixels)" % (red, blue))


def pagekeys(p, site, port):
    p.expect(r"^READY", 60, "the Dorvel window did not come")
    go_to_url(p, "http://127.0.0.1:%d/long.html" % port)
    expect_page(p, "Long page", False)
    # A click beside the lines, on no link.
    p.click_at(700, 500)
    corner = (10, 160)
    top = page_region(p, corner)
    p.xdo("key", "Next")
    paged = region_then(p, corner, lambda now: now != top, "Page Down did not scroll the page")
    p.xdo("key", "Down")
    region_then(p, corner, lambda now: now != paged, "Down did not scroll the page")
    p.xdo("key", "ctrl+Prior")
    region_then(p, corner, lambda now: now == top, "Ctrl+Page Up did not bring back the page's top")


def webprint(p, site, port):
    p.expect(r"^READY", 60, "the Dorvel window did not come")
    go_to_url(p, "http://127.0.0.1:%d/long.html" % port)
    expect_page(p, "Long page", False)
    pages = pdf_pages(print_to_pdf(p))
    if len(pages) < 2:
        raise Failure("a page of %d lines printed on %d sheet(s)" % (LINES, len(pages)))
    numbers = [[int(n) for n in re.findall(r"Line (\d+) of the long page", page)] for page in pages]
    if [n for sheet in numbers for n in sheet] != list(range(LINES)):
        raise Failure("the printed lines are not each line once and in order: %r" % numbers)
    if any(not sheet for sheet in numbers[:-1]):
        raise Failure("a sheet holds none of the page's lines: %r" % numbers)
    if "The end" not in pages[-1]:
        raise Failure("the last line of the page is not on the last sheet")


def names(p, site, port):
    p.expect(r"^READY", 60, "the Dorvel window did not come")
    go_to_url(p, "file://" + os.path.join(site, "Zo\u00eb", "r\u00e9sum\u00e9.html"), "80")
    link_drawn(p, expect_page(p, "Named page"), "named file page")
    if p.wait_for(r"^BOX ", 1):
        raise Failure("a box came: %s" % p.lines()[-1])
    if NAMED_HOME not in p.home.split(os.sep):
        raise Failure("the program's home %r is not in the folder named %r" % (p.home, NAMED_HOME))
    if "From a named file." not in "".join(pdf_pages(print_to_pdf(p))):
        raise Failure("the PDF written into the home does not hold the page")


def listprint(p, site, port):
    p.expect(r"^READY", 60, "the Dorvel window did not come")
    time.sleep(1.0)
    # The whole section, not only the current discussion.
    words, (width, height) = pdf_words(print_to_pdf(p, ["alt+n"]))
    if not words or max(w[0] for w in words) < 2:
        raise Failure("the list of %d rows printed on fewer than two sheets" % (ROWS + 2))
    margin = 36  # half an inch, in points
    for page, x0, y0, x1, y1, text in words:
        if y1 - y0 > 24:
            raise Failure("%r on sheet %d is %.0f points high: not 14-point text" % (text, page, y1 - y0))
        if x1 > width - margin + 1 or y0 < 0 or y1 > height - margin + 1:
            raise Failure("%r on sheet %d lies outside the printable page: %.0f,%.0f-%.0f,%.0f of %.0fx%.0f"
                          % (text, page, x0, y0, x1, y1, width, height))
    for page in range(1, max(w[0] for w in words) + 1):
        header = [w for w in words if w[0] == page and w[2] < margin]
        texts = " ".join(w[5] for w in header)
        if "Tesmarin" not in texts or "Page %d" % page not in texts:
            raise Failure("sheet %d's header reads %r" % (page, texts))
    sheets = {}
    for page, _, _, _, _, text in words:
        m = re.match(r"^Row(\d+)$", text) or re.match(r"^(\d+)end$", text)
        if m:
            sheets.setdefault(m.group(1), set()).add(page)
    missing = [str(i) for i in range(FIRST_ROW, FIRST_ROW + ROWS) if str(i) not in sheets]
    if missing:
        raise Failure("rows not printed: %s" % missing)
    cut = {k: v for k, v in sheets.items() if len(v) != 1}
    if cut:
        raise Failure("rows cut between sheets: %r" % cut)



def wait_until(condition, seconds, what):
    end = time.time() + seconds
    while time.time() < end:
        if condition():
            return
        time.sleep(0.2)
    raise Failure(what)


def ink(p):
    """The dark pixels of the pane below the band, every second one."""
    width, height, pixel = p.shot("flood")
    return sum(1 for y in range(160, height - 40, 2) for x in range(10, 990, 2) if sum(pixel(x, y)) < 200)


def rule_drawn(p):
    """A rule of the page in the pane: a black row over a white one."""
    width, height, pixel = p.shot("rule")
    for y in range(160, height - 40):
        if all(pixel(x, y) == (0, 0, 0) and pixel(x, y + 1) == (255, 255, 255) for x in range(20, 400, 20)):
            return True
    return False


def flood_page(p, port):
    p.expect(r"^READY", 60, "the Dorvel window did not come")
    go_to_url(p, "http://127.0.0.1:%d/flood.html" % port)
    p.expect(r"^WEBPAGE ", 30, "the page that never ends did not show")
    wait_until(lambda: FLOOD["sent"] > (4 << 20), 60, "the page did not take 4 MB")
    if not FLOOD["open"]:
        raise Failure("the page stopped coming by itself")


def flood_shows(p, site, port):
    flood_page(p, port)
    # Shown while it comes: the page is laid out again as it grows, and
    # its text is in the pane.
    seen = len([l for l in p.lines() if l.startswith("WEBPAGE ")])
    wait_until(lambda: len([l for l in p.lines() if l.startswith("WEBPAGE ")]) > seen, 10,
               "the page was not shown again while it came")
    wait_until(lambda: ink(p) >= 2000, 10, "no text of the page in the pane while it comes")
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "alt+b")
    time.sleep(0.4)
    p.xdo("key", "s")
    wait_until(lambda: not FLOOD["open"], 10, "Stop Request did not end the transfer")
    # Its end: the rule of the note that the transfer was interrupted.
    p.click_at(700, 500)
    p.xdo("key", "ctrl+Next")
    wait_until(lambda: rule_drawn(p), 5, "the end of the stopped page did not show")
    if p.wait_for(r"^BOX ", 1):
        raise Failure("a box came: %s" % p.lines()[-1])


def flood_quit(p, site, port):
    flood_page(p, port)
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "alt+F4")
    wait_until(lambda: p.proc.poll() is not None, 15, "Alt+F4 did not end the program while the page came")


def long_line_shows(p, site, port):
    p.expect(r"^READY", 60, "the Dorvel window did not come")
    go_to_url(p, "http://127.0.0.1:%d/line.html" % port)
    left, top, right, bottom = web_view(p)
    wait_until(lambda: LINE["sent"] > 20000, 30, "the line did not start to come")

    def words_shown():
        _, _, pixel = p.shot("line")
        return sum(1 for y in range(top, bottom, 2) for x in range(left, right, 2) if sum(pixel(x, y)) < 200) > 2000

    # Generous: a loaded machine lays it out late, but well before its end.
    wait_until(words_shown, 30, "the words of the line that came are not shown while it comes")
    if not LINE["open"]:
        raise Failure("the line had ended before its words showed")
    p.focus("Tesmarin")
    p.xdo("key", "--clearmodifiers", "alt+b")
    time.sleep(0.4)
    p.xdo("key", "s")
    wait_until(lambda: not LINE["open"], 10, "Stop Request did not end the line")
    if p.wait_for(r"^BOX ", 1):
        raise Failure("a box came: %s" % p.lines()[-1])


def recorded(p, name):
    """The double's events of that name so far."""
    out = []
    if os.path.exists(p.events):
        with open(p.events) as f:
            for line in f:
                try:
                    e = json.loads(line)
                except ValueError:
                    continue
                if e.get("event") == name:
                    out.append(e)
    return out


def embedded_stop(p, site, port):
    p.expect(r"^READY", 60, "the Dorvel window did not come")
    # Long enough that a load that only ends once the answer is in cannot
    # pass for one the stop ended.
    if not p.control("script slow 24 6000").startswith("OK"):
        raise Failure("the double took no slow rule")
    # Server 24301, document 180 (the web section's menu).
    address = "tesmarin://5eed/emb/b4/menu.html"
    go_to_url(p, address)
    wait_until(lambda: [e for e in recorded(p, "request") if e.get("opcode") == 24], 15,
               "the stored page's address was not asked for (request 24)")
    job = [e for e in recorded(p, "request") if e.get("opcode") == 24][-1]["job"]
    time.sleep(0.5)
    # The Web tool bar's Stop Request, third of its buttons.
    p.click_at(972, 134)
    # The stop ends the wait and cancels its request (the double reads the
    # cancel at once and drops the answer it holds back); a wait that ran
    # on until the answer came would cancel nothing.
    wait_until(lambda: [e for e in recorded(p, "cancel") if e.get("job") == job], 20,
               "Stop Request left the wait for the server running: its request was not cancelled")
    if p.proc.poll() is not None:
        raise Failure("the program ended when the answer came after Stop Request:\n" +
                      "\n".join(l for l in p.lines() if "ERROR" in l or " #" in l)[:3000])
    if p.wait_for(r"^WEBPAGE Canteen menu", 1):
        raise Failure("the stopped page was shown all the same")
    p.control("script slow 24 0")
    go_to_url(p, address)
    p.expect(r"^WEBPAGE Canteen menu", 20, "the stored page did not show after the stop")


def web_view(p):
    """The page's client area on the screen, as the program says."""
    return [int(v) for v in p.expect(r"^WEBVIEW ", 5, "the program did not say where the page is").split()[1:]]


def thumb(p, view, what):
    """Where the thumb of the pane's scroll bar is: the fraction of the bar
    above its top edge, and that edge's row. The thumb and the arrow
    buttons are raised: a white top edge over the grey."""
    time.sleep(0.5)
    _, _, pixel = p.shot(what)
    left, top, right, bottom = view
    edges = [y for y in range(top, bottom) if all(pixel(x, y) == (255, 255, 255) for x in range(right + 2, right + 12))]
    # Not the arrow buttons' edges, at the ends of the bar.
    inner = [y for y in edges if top + 8 < y < bottom - 20]
    if len(inner) != 1:
        raise Failure("%s: no one thumb in the scroll bar (white edges at %r)" % (what, edges))
    return (inner[0] - top) / (bottom - top), inner[0]


def band_pixels(p, view, what):
    """The lowest rows of the band above the pane."""
    _, _, pixel = p.shot(what)
    left, top, right, bottom = view
    return [pixel(x, y) for y in range(top - 12, top) for x in range(left, right)]


def tall(p, site, port):
    p.expect(r"^READY", 60, "the Dorvel window did not come")
    go_to_url(p, "http://127.0.0.1:%d/tall.html" % port)
    expect_page(p, "Tall page", False)
    # Shown while it comes; laid out whole once it is no longer said again.
    while p.wait_for(r"^WEBPAGE ", 3):
        pass
    view = web_view(p)
    left, top, right, bottom = view
    band = band_pixels(p, view, "band")
    p.click_at(right - 40, bottom - 10)
    p.xdo("key", "ctrl+Next")

    def at_end():
        at, y = thumb(p, view, "end")
        if at < 0.9:
            raise Failure("at the end of the page the scroll bar's thumb is %.0f%% down its bar" % (100 * at))
        return at, y
    at, y = eventually(at_end)
    if band_pixels(p, view, "bandend") != band:
        raise Failure("scrolling to the end drew over the band above the pane")
    # The thumb dragged to the middle of the bar shows the links there.
    p.xdo("mousemove", "--sync", str(right + 8), str(y + 3), "mousedown", "1")
    for to in list(range(y, (top + bottom) // 2, -20)) + [(top + bottom) // 2]:
        p.xdo("mousemove", "--sync", str(right + 8), str(to + 3))
        time.sleep(0.05)
    p.xdo("mouseup", "1")

    def in_middle():
        at, _ = thumb(p, view, "middle")
        if not 0.4 < at < 0.6:
            raise Failure("the thumb let go in the middle of the bar stands %.0f%% down it" % (100 * at))
        _, _, pixel = p.shot("middle")
        blue = sum(1 for yy in range(top, bottom, 2) for xx in range(left, right - 200, 2)
                   if pixel(xx, yy) == LINK_BLUE)
        if blue < 200:
            raise Failure("the thumb in the middle of the bar does not show the middle of the page "
                          "(%d pixels of its links)" % blue)
    eventually(in_middle)
    if band_pixels(p, view, "bandmiddle") != band:
        raise Failure("dragging the thumb drew over the band above the pane")

    # The wheel over the pane scrolls it: five notches towards the user,
    # then five back to where it was.
    def pane(what):
        _, _, pixel = p.shot(what)
        return [pixel(xx, yy) for yy in range(top, bottom, 2) for xx in range(left, right - 20, 2)]

    def wheel(button, what, moved):
        p.xdo("mousemove", "--sync", str((left + right) // 2), str((top + bottom) // 2))
        p.xdo("click", "--repeat", "5", "--delay", "40", button)
        end = time.time() + 15
        while time.time() < end:
            time.sleep(0.5)
            if moved(pane(what)):
                return
        raise Failure("the mouse wheel (button %s) did not scroll the page as it should" % button)

    before = pane("wheel")
    wheel("5", "wheeldown", lambda now: now != before)
    wheel("4", "wheelback", lambda now: now == before)


def write_fixture(base, path):
    """Many subjects in the top section, and one row that wraps."""
    with open(base) as f:
        fixture = json.load(f)
    postings = fixture["tree"][0]["children"][0]["children"]
    for i in range(FIRST_ROW, FIRST_ROW + ROWS - 1):
        postings.append({"id": i, "kind": "subject", "owner": 1000, "subject": "Row%d" % i,
                         "text": "of the list %dend" % i})
    wide = FIRST_ROW + ROWS - 1
    postings.append({"id": wide, "kind": "subject", "owner": 1000, "subject": "Row%d" % wide,
                     "text": "is wide " + " ".join("word%d" % k for k in range(40)) + " %dend" % wide})
    with open(path, "w") as f:
        json.dump(fixture, f)


CASES = [
    ("gotourl", gotourl, ""),
    ("anchor", anchor, ""),
    ("missing", missing, ""),
    ("picture", picture, ""),
    ("pagekeys", pagekeys, ""),
    ("webprint", webprint, ""),
    ("names", names, ""),
    ("listprint", listprint, "[Preferences]\nPrintingFont=Times New Roman,14\nHeaderFont=Arial,14\n"),
    ("flood", flood_shows, ""),
    ("floodquit", flood_quit, ""),
    ("longline", long_line_shows, ""),
    ("embstop", embedded_stop, ""),
    ("tall", tall, ""),
]


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    skip = missing_tools(("Xvfb", "xdotool", "xwd", "pdftotext"))
    if skip:
        print(skip)
        return 77
    demo, server, base = sys.argv[1:4]
    work = tempfile.mkdtemp(prefix="web-xvfb-")
    site = os.path.join(work, "site")
    os.makedirs(site)
    for name, text in PAGES.items():
        os.makedirs(os.path.dirname(os.path.join(site, name)), exist_ok=True)
        with open(os.path.join(site, name), "wb") as f:
            f.write(text.encode() if isinstance(text, str) else text)
    fixture = os.path.join(work, "fixture.json")
    write_fixture(base, fixture)
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), HeaderFirst)
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    port = httpd.server_address[1]

    def run(case, display):
        name, step, ini = case
        tmp = tempfile.mkdtemp(prefix=name + "-", dir=work)
        if step is names:
            tmp = os.path.join(tmp, NAMED_HOME)
            os.makedirs(tmp)
        p = Program(demo, server, fixture, display, tmp, ini)
        failure = None
        try:
            step(p, site, port)
        except Failure as e:
            failure = "%s: %s" % (name, e)
        finally:
            out = "\n".join(p.lines())
            p.stop()
        if not failure and SANITIZER.search(out):
            failure = "%s: sanitizer report:\n%s" % (name, out[-6000:])
        return failure

    try:
        return run_table(CASES, FIRST_DISPLAY, sys.argv[4:], run)
    finally:
        httpd.shutdown()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
