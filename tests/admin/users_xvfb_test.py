#!/usr/bin/env python3
"""Users and the directory as an administrator and a user meet them: the
program (as it starts, on the double's port, the double holding thousands
of generated users) on a virtual X server, driven by xdotool, checked with
screenshots, the rows the directory lists hold and the double's record.

1. Bob, an administrator, logs on; Admin > Manage Users... lists the
   directory. Keys move in the directory and the form follows the row they
   highlight: Home shows the first user, Ctrl+End (whose names the server
   is asked for only then) the last, Home the first again.
1b. With the server slow to give names, Page Down and Page Up move the
   highlight a whole page all the same, over names that come a while
   after the key, and the form shows the user they end on.
1a. "Sm" typed in Find leaves only names beginning with Sm (Smith, Ann and
   Smith, Carl among them).
2. New, a name, a password, the group Editors joined, Save New: the double
   makes the user and puts him into Editors (and no other group); Close.
2a. A user whose last name begins with an accented letter (Anders
   Ångström) is made, and after Manage Users is opened again the letter
   typed in Find lists him alone: the list shows his row and nothing below.
3. Admin > Manage Groups...: the start of a name typed in User picks the
   first user it matches in the directory, so Add >> makes him a member of
   the group shown (Editors); Close sends the group with him among its
   members.
4. A second copy of the program, on a display of its own, logs on as the
   new user with his password.
5. File > User Directory... shows the first page; with a row picked,
   Page Down pages on through the generated names, each page asked of the server by name
   prefix as it is needed; Ctrl+End reaches the last names.

usage: users_xvfb_test.py DEMO SERVER FIXTURE"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unicodedata

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xvfb_program import SANITIZER, Failure, XProgram, start_xvfb  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform", "ui"))
from xwd_check import read_xwd  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "1130"))
GENERATED = 3000
INI = "[Tesmarin]\nDoSplash=0\nConnect0=tDemo,#127.0.0.1\n[tips]\n1155=1\n"
NEW_USER, NEW_PASSWORD = "Nora Quill", "quill-pass"
ACCENTED = "\u00c5ngstr\u00f6m, Anders"
EDITORS = 1100
CARL = 1002
# Where Manage Users draws, from its window's corner: the Name field, and
# the directory's rows (17 pixels high, 15 to a page) with the selection's
# colour.
NAME_LEFT, NAME_TOP = 362, 38
LIST_TOP, LIST_ROWS = 84, 15
HIGHLIGHT = (0, 0, 128)


class Program(XProgram):
    """A program copy; with a port, a second copy against the same double."""

    def __init__(self, demo, display, tmp, server=None, fixture=None, port=None):
        os.makedirs(tmp, exist_ok=True)
        if port is None:
            self.start(demo, server, fixture, display, tmp, INI, server_args=["--generate-users", str(GENERATED)])
            self.port = self.proc.args[1]
            return
        self.start_beside(demo, port, display, tmp, INI)

    def recorded(self, name, events):
        out = []
        if os.path.exists(events):
            with open(events) as f:
                for line in f:
                    try:
                        e = json.loads(line)
                    except ValueError:
                        continue
                    if e.get("event") == name:
                        out.append(e)
        return out

    def window(self, pattern, seconds=15):
        end = time.time() + seconds
        while time.time() < end:
            ids = self.xdo("search", "--onlyvisible", "--name", pattern).split()
            if ids:
                return ids[-1]
            time.sleep(0.1)
        raise Failure("no window %r; the program said:\n%s" % (pattern, "\n".join(self.lines()[-30:])))

    def shot(self, name):
        path = os.path.join(self.tmp, name + ".xwd")
        with open(path, "wb") as f:
            subprocess.run(["xwd", "-root", "-silent", "-display", self.display], stdout=f, check=True)
        if os.environ.get("TESMARIN_SHOT_DIR"):
            shutil.copy(path, os.path.join(os.environ["TESMARIN_SHOT_DIR"], "users-%s.xwd" % name))
        return read_xwd(path)

    def rows(self, caption, test, seconds):
        """The rows of the first ROWS line of the dialog whose rows pass the
        test, or None; the last rows seen go to self.last_rows."""
        end = time.time() + seconds
        self.last_rows = None
        while time.time() < end:
            line = self.wait_for(r"^ROWS %s\|" % caption, max(0.1, end - time.time()))
            if not line:
                break
            rows = line.split("|", 1)[1].split(";")
            self.last_rows = rows
            if test(rows):
                return rows
        return None

    def menu(self, frame, alt, key):
        self.xdo("windowfocus", "--sync", frame)
        self.xdo("key", "--clearmodifiers", alt)
        time.sleep(0.3)
        self.xdo("key", key)

    def log_on(self, user, password):
        if not self.wait_for(r"^DIALOG Open Session", 30):
            raise Failure("no Open Session dialog")
        time.sleep(0.3)
        self.logon(user, password)
        if not self.wait_for(r"^WINDOWS [1-9]", 30):
            raise Failure("%s did not get a Dorvel window:\n%s" % (user, "\n".join(self.lines()[-20:])))
        time.sleep(1.0)

    def finish(self):
        frame = self.window("Tesmarin.*")
        self.xdo("windowfocus", "--sync", frame)
        self.xdo("key", "--clearmodifiers", "alt+F4")
        self.answer_boxes(3)
        try:
            code = self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            raise Failure("Alt+F4 did not end the program")
        out = "\n".join(self.lines())
        if SANITIZER.search(out):
            raise Failure("sanitizer report:\n" + out[-6000:])
        if code != 0:
            raise Failure("exit status %d:\n%s" % (code, out[-3000:]))


def name_of(row):
    """A row's name: the digit before it says how mail reaches the user."""
    return row[1:]


def open_manage_users(p):
    frame = p.window("Tesmarin.*")
    p.menu(frame, "alt+a", "u")
    if not p.wait_for(r"^BOX Manage Users\|", 15):
        raise Failure("Admin > Manage Users showed no dialog:\n" + "\n".join(p.lines()[-20:]))
    dlg = p.window("^Manage Users$")
    if not p.rows("Manage Users", lambda rows: len(rows) > 3, 15):
        raise Failure("Manage Users lists no directory: %r" % p.last_rows)
    return dlg


def form_shows(p, test, seconds):
    """The first FORM line (Manage Users' Name field and the row its
    directory highlights) that passes the test: (name, row), or None; the
    last seen goes to self.last_form."""
    end = time.time() + seconds
    p.last_form = None
    while time.time() < end:
        line = p.wait_for(r"^FORM ", max(0.1, end - time.time()))
        if not line:
            break
        p.last_form = tuple(line[5:].split("|", 1))
        if test(*p.last_form):
            return p.last_form
    return None


def same_user(name, row):
    """Whether the Name field's "First Last" is the row's "Last, First"."""
    last, _, first = name_of(row).partition(", ")
    return name.split() == first.split()[:1] + [last]


def dialog_origin(p, dlg):
    geometry = p.xdo("getwindowgeometry", dlg)
    return tuple(int(v) for v in geometry.split("Position: ")[1].split(" ")[0].split(","))


def name_field(shot, x, y):
    """The pixels of Manage Users' Name field."""
    _, _, pixel = shot
    return [pixel(px, py) for py in range(y + NAME_TOP, y + NAME_TOP + 12) for px in range(x + NAME_LEFT, x + NAME_LEFT + 180, 2)]


def highlighted_rows(shot, x, y):
    """Which of the directory's rows are drawn in the selection's colour."""
    _, _, pixel = shot
    out = []
    for row in range(LIST_ROWS):
        top = y + LIST_TOP + row * 17
        out.append(sum(pixel(px, top + 8) == HIGHLIGHT for px in range(x + 40, x + 200, 4)) > 20)
    return out


def directory_keys(p):
    dlg = open_manage_users(p)
    x, y = dialog_origin(p, dlg)
    p.xdo("windowfocus", "--sync", dlg)
    p.xdo("key", "--clearmodifiers", "alt+d")
    time.sleep(0.3)
    shots = {}
    for key, wanted in (("Home", "a"), ("ctrl+End", "z"), ("Home", "a")):
        p.xdo("key", key)
        shown = form_shows(p, lambda name, row: row and name_of(row).lower().startswith(wanted)
                           and same_user(name, row), 15)
        if not shown:
            raise Failure("after %s the form does not show the highlighted user: %r" % (key, p.last_form))
        time.sleep(0.5)
        shot = p.shot("keys-" + key)
        lit = highlighted_rows(shot, x, y)
        if lit.count(True) != 1 or lit.index(True) != (LIST_ROWS - 1 if "End" in key else 0):
            raise Failure("after %s the rows drawn highlighted are %r" % (key, lit))
        shots.setdefault(key, []).append(name_field(shot, x, y))
    if shots["Home"][0] == shots["ctrl+End"][0]:
        raise Failure("the Name field looks the same after Home and after Ctrl+End")
    if shots["Home"][0] != shots["Home"][1]:
        raise Failure("the Name field looks different after Home the second time")
    p.xdo("key", "--clearmodifiers", "Escape")
    if not p.wait_for(r"^BOXGONE", 10):
        raise Failure("Escape left Manage Users up")


def page_shows(p, test, seconds):
    """The first (rows, form) after a ROWS or FORM line of Manage Users
    that passes the test, or None; the last seen go to p.last_page."""
    end = time.time() + seconds
    rows = form = None

    def take(line):
        nonlocal rows, form
        if line.startswith("ROWS Manage Users|"):
            rows = line.split("|", 1)[1].split(";")
        elif line.startswith("FORM "):
            form = tuple(line[5:].split("|", 1))
    # Each is told when it changes: what shows now is what was told last.
    for line in p.lines()[:p.seen]:
        take(line)
    p.last_page = (rows, form)
    while time.time() < end:
        if rows and form and test(rows, *form):
            return rows, form
        line = p.wait_for(r"^(ROWS Manage Users\||FORM )", max(0.1, end - time.time()))
        if not line:
            break
        take(line)
        p.last_page = (rows, form)
    return None


def slow_paging(p):
    """Page Down on the first page's last row and Page Up on the last page's
    first row, each over names of slots not fetched yet, from a slowed server."""
    p.control("script slow 34 150")
    before = len(p.recorded("names", p.events))
    dlg = open_manage_users(p)
    x, y = dialog_origin(p, dlg)
    p.xdo("windowfocus", "--sync", dlg)
    p.xdo("key", "--clearmodifiers", "alt+d")
    time.sleep(0.3)
    for start, key, edge in (("Home", "Next", LIST_ROWS - 1), ("ctrl+End", "Prior", 0)):
        p.xdo("key", start)
        p.xdo("key", key)
        # The key's first press only moves the highlight to the page's edge.
        at_edge = page_shows(p, lambda rows, name, row: len(rows) == LIST_ROWS and row == rows[edge]
                             and same_user(name, row), 20)
        if not at_edge:
            raise Failure("%s, %s did not highlight the page's edge: %r" % (start, key, p.last_page))
        p.xdo("key", key)
        # A whole page on: the row that was highlighted is at the other edge.
        other = LIST_ROWS - 1 - edge
        moved = page_shows(p, lambda rows, name, row: len(rows) == LIST_ROWS and rows[other] == at_edge[1][1]
                           and row == rows[edge] and same_user(name, row), 30)
        if not moved:
            raise Failure("%s over names still to come did not move a whole page from %s: %r" %
                          (key, at_edge[1][1], p.last_page))
        time.sleep(0.5)
        lit = highlighted_rows(p.shot("slow-" + key), x, y)
        if lit.count(True) != 1 or lit.index(True) != edge:
            raise Failure("after %s the rows drawn highlighted are %r" % (key, lit))
    asked = len(p.recorded("names", p.events)) - before
    if asked > 6:
        raise Failure("paging two pages asked the server for names %d times" % asked)
    p.control("script slow 34 0")
    p.xdo("key", "--clearmodifiers", "Escape")
    if not p.wait_for(r"^BOXGONE", 10):
        raise Failure("Escape left Manage Users up")


def manage_users(p):
    dlg = open_manage_users(p)

    # "Sm" in Find: only the names beginning with it.
    p.xdo("windowfocus", "--sync", dlg)
    p.xdo("key", "--clearmodifiers", "alt+f")
    p.xdo("type", "--delay", "60", "Sm")

    def only_sm(rows):
        names = [name_of(r) for r in rows]
        return "Smith, Ann" in names and all(n.lower().startswith("sm") for n in names)
    found = p.rows("Manage Users", only_sm, 15)
    if not found:
        raise Failure('"Sm" in Find did not list only the Sm names: %r' % p.last_rows)
    if "Smith, Carl" not in [name_of(r) for r in found] or len(found) < 4:
        raise Failure('"Sm" in Find missed names: %r' % found)
    time.sleep(0.5)
    p.shot("find-sm")

    # A new user with a password, joined to Editors, saved.
    p.xdo("key", "--clearmodifiers", "alt+n")
    time.sleep(0.5)
    p.xdo("key", "--clearmodifiers", "alt+a")
    p.xdo("type", "--delay", "30", NEW_USER)
    p.xdo("key", "--clearmodifiers", "alt+w")
    p.xdo("type", "--delay", "30", NEW_PASSWORD)
    p.xdo("key", "--clearmodifiers", "alt+g")
    time.sleep(0.3)
    p.xdo("key", "Home")          # Editors sorts first of the groups
    time.sleep(0.3)
    p.xdo("key", "--clearmodifiers", "alt+j")
    time.sleep(0.5)
    p.shot("new-user")
    p.xdo("key", "--clearmodifiers", "alt+v")
    events = p.events
    end = time.time() + 15
    made = []
    while time.time() < end and not made:
        made = [e for e in p.recorded("new-user", events) if e.get("last") == "Quill" and e.get("id")]
        box = p.wait_for(r"^BOX ", 0.3)
        if box:
            raise Failure("Save New was answered by a box: " + box)
    if not made:
        raise Failure("Save New made no user: %r" % p.recorded("new-user", events))
    user_id = made[0]["id"]
    end = time.time() + 15
    while time.time() < end and not p.recorded("update", events):
        time.sleep(0.2)
    time.sleep(0.5)
    groups = [e.get("id") for e in p.recorded("update", events)]
    if groups != [EDITORS]:
        raise Failure("joining Editors updated the groups %r, not Editors (%d) alone" % (groups, EDITORS))
    p.xdo("windowfocus", "--sync", dlg)
    p.xdo("key", "--clearmodifiers", "alt+c")
    texts = p.answer_boxes(2)
    if texts:
        raise Failure("Close after Save New asked: %r" % texts)
    if not p.wait_for(r"^BOXGONE", 10):
        raise Failure("Close left Manage Users up")
    return user_id


def type_accented(p, before="", after=""):
    # xdotool types a letter it has no key for without Shift, so the capital
    # goes as Shift and the letter, as on a keyboard that has it.
    if before:
        p.xdo("type", "--delay", "30", before)
    p.xdo("key", "shift+Aring")
    if after:
        p.xdo("type", "--delay", "30", after)


def list_rows_drawn(shot, dlg_x, dlg_y):
    """Which of the directory list's first rows show anything but the list's
    white (the list's place in Manage Users, rows 17 pixels high)."""
    _, _, pixel = shot
    drawn = []
    for row in range(14):
        top = dlg_y + 84 + row * 17
        drawn.append(any(pixel(x, y) != (255, 255, 255)
                         for y in range(top, top + 17) for x in range(dlg_x + 18, dlg_x + 246, 2)))
    return drawn


def accented_user(p):
    dlg = open_manage_users(p)
    p.xdo("windowfocus", "--sync", dlg)
    p.xdo("key", "--clearmodifiers", "alt+n")
    time.sleep(0.5)
    p.xdo("key", "--clearmodifiers", "alt+a")
    type_accented(p, "Anders ", "ngstr\u00f6m")
    p.xdo("key", "--clearmodifiers", "alt+w")
    p.xdo("type", "--delay", "30", NEW_PASSWORD)
    p.xdo("key", "--clearmodifiers", "alt+v")
    end = time.time() + 15
    made = []
    while time.time() < end and not made:
        made = [e for e in p.recorded("new-user", p.events) if e.get("last") == ACCENTED.split(",")[0]]
        time.sleep(0.2)
    if not made:
        raise Failure("Save New made no %s: %r" % (ACCENTED, p.recorded("new-user", p.events)))
    time.sleep(0.5)
    p.xdo("windowfocus", "--sync", dlg)
    p.xdo("key", "--clearmodifiers", "alt+c")
    if p.answer_boxes(2) or not p.wait_for(r"^BOXGONE", 10):
        raise Failure("Close after Save New asked or left Manage Users up")

    dlg = open_manage_users(p)
    time.sleep(0.5)
    geometry = p.xdo("getwindowgeometry", dlg)
    x, y = (int(v) for v in geometry.split("Position: ")[1].split(" ")[0].split(","))
    before = list_rows_drawn(p.shot("accented-before"), x, y)
    p.xdo("windowfocus", "--sync", dlg)
    p.xdo("key", "--clearmodifiers", "alt+f")
    type_accented(p)
    if not p.rows("Manage Users", lambda rows: [name_of(r) for r in rows] == [ACCENTED], 15):
        raise Failure("the accented letter in Find did not list %s alone: %r" % (ACCENTED, p.last_rows))
    time.sleep(0.5)
    after = list_rows_drawn(p.shot("accented-found"), x, y)
    if not all(before) or after != [True] + [False] * (len(after) - 1):
        raise Failure("the list's rows drawn before Find %r, after %r: not one row" % (before, after))
    p.xdo("key", "--clearmodifiers", "Escape")
    if not p.wait_for(r"^BOXGONE", 10):
        raise Failure("Escape left Manage Users up")


def manage_groups(p):
    frame = p.window("Tesmarin.*")
    p.menu(frame, "alt+a", "g")
    if not p.wait_for(r"^BOX Manage Groups\|", 15):
        raise Failure("Admin > Manage Groups showed no dialog:\n" + "\n".join(p.lines()[-20:]))
    dlg = p.window("^Manage Groups$")
    if not p.rows("Manage Groups", lambda rows: len(rows) > 3, 15):
        raise Failure("Manage Groups lists no directory: %r" % p.last_rows)
    time.sleep(0.5)
    before = len(p.recorded("update", p.events))
    p.xdo("windowfocus", "--sync", dlg)
    p.xdo("key", "--clearmodifiers", "alt+u")
    p.xdo("type", "--delay", "60", "Smith, C")
    if not p.rows("Manage Groups", lambda rows: rows and name_of(rows[0]) == "Smith, Carl", 15):
        raise Failure('"Smith, C" in User did not bring Smith, Carl to the top: %r' % p.last_rows)
    time.sleep(0.5)
    p.xdo("key", "--clearmodifiers", "alt+a")
    added = p.wait_for(r"^MEMBERS .*Smith, Carl", 5)
    p.shot("group-member-added")
    if not added:
        raise Failure("Add >> after the typed name added nobody to Editors:\n" + "\n".join(p.lines()[-5:]))
    p.xdo("key", "--clearmodifiers", "alt+c")
    if not p.wait_for(r"^BOXGONE", 10):
        raise Failure("Close left Manage Groups up")
    end = time.time() + 10
    sent = []
    while time.time() < end and not sent:
        sent = [e for e in p.recorded("update", p.events)[before:] if e.get("id") == EDITORS]
        time.sleep(0.2)
    if not sent:
        raise Failure("Add >> after a typed name changed no group: Close sent nothing")
    members = sent[-1].get("fields", {}).get("members", [])
    if CARL not in members:
        raise Failure("Editors went back without Smith, Carl: members %r" % members)


def user_directory(p):
    frame = p.window("Tesmarin.*")
    before = len(p.recorded("names", p.events))
    p.menu(frame, "alt+f", "i")
    if not p.wait_for(r"^BOX User Directory\|", 15):
        raise Failure("File > User Directory showed no dialog:\n" + "\n".join(p.lines()[-20:]))
    dlg = p.window("^User Directory$")
    first = p.rows("User Directory", lambda rows: len(rows) > 5 and "?" not in rows, 15)
    if not first:
        raise Failure("the User Directory shows no first page: %r" % p.last_rows)
    if not name_of(first[0]).startswith("Aa"):
        raise Failure("the first page does not begin with the first names: %r" % first[:5])
    p.shot("directory-first")
    p.xdo("windowfocus", "--sync", dlg)
    # The list takes the keys once a row is picked: Home picks the first,
    # the first Page Down the page's last; each one after shows the next page.
    p.xdo("key", "--clearmodifiers", "alt+d")
    time.sleep(0.3)
    p.xdo("key", "Home")
    time.sleep(0.3)
    p.xdo("key", "Next")
    time.sleep(0.3)
    seen = [name_of(first[0])]
    for page in range(8):
        p.xdo("key", "Next")
        rows = p.rows("User Directory", lambda rows: "?" not in rows and name_of(rows[0]) not in seen, 10)
        if not rows:
            raise Failure("Page Down %d showed no new page: %r" % (page + 1, p.last_rows))
        seen.append(name_of(rows[0]))
    # An accented letter sorts after its plain letter, before the next one.
    if seen != sorted(seen, key=lambda n: unicodedata.normalize("NFD", n.lower())):
        raise Failure("the pages do not run in name order: %r" % seen)
    asked = p.recorded("names", p.events)[before:]
    if not asked:
        raise Failure("paging asked the server for no names")
    p.shot("directory-paged")
    p.xdo("key", "ctrl+End")
    last = p.rows("User Directory", lambda rows: "?" not in rows and name_of(rows[-1]).lower().startswith("z"), 15)
    if not last:
        raise Failure("Ctrl+End did not reach the last names: %r" % p.last_rows)
    p.shot("directory-end")
    p.xdo("windowfocus", "--sync", dlg)
    p.xdo("key", "Escape")
    if not p.wait_for(r"^BOXGONE", 10):
        raise Failure("Escape left the User Directory up")
    print("ok   %d pages, %d name requests" % (len(seen), len(asked)))


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    if not all(shutil.which(t) for t in ("Xvfb", "xdotool", "xwd")):
        print("SKIP: needs Xvfb, xdotool and xwd")
        return 77
    demo, server, fixture = sys.argv[1:4]
    tmp = tempfile.mkdtemp(prefix="tesmarin-users-xvfb")
    x, display, following = start_xvfb(FIRST_DISPLAY)
    x2, display2, _ = start_xvfb(following)
    p = copy = None
    try:
        p = Program(demo, display, os.path.join(tmp, "admin"), server, fixture)
        p.log_on("Bob Jones", "secret")
        directory_keys(p)
        print("ok   Manage Users: Home, Ctrl+End and Home again each show the highlighted user")
        slow_paging(p)
        print("ok   Manage Users: Page Down and Page Up move a whole page over names a slow server gives later")
        user_id = manage_users(p)
        print("ok   Manage Users: Sm found, %s made (%d) and joined to Editors" % (NEW_USER, user_id))
        accented_user(p)
        print("ok   Manage Users: %s made, listed after reopening by its first letter" % ACCENTED)
        manage_groups(p)
        print("ok   Manage Groups: Smith, Carl typed and added to Editors")

        copy = Program(demo, display2, os.path.join(tmp, "second"), port=p.port)
        copy.log_on(NEW_USER, NEW_PASSWORD)
        logons = [e for e in p.recorded("logon", p.events) if e.get("user") == user_id]
        if not logons:
            raise Failure("the second copy's logon was not the new user's")
        copy.shot("second-copy")
        copy.finish()
        print("ok   a second copy logged on as %s" % NEW_USER)

        user_directory(p)
        p.finish()
        return 0
    except Failure as e:
        print("FAIL", e)
        for prog in (copy, p):
            if prog:
                try:
                    prog.shot("failure-%s" % os.path.basename(prog.tmp))
                except (OSError, subprocess.CalledProcessError):
                    pass
        return 1
    finally:
        for prog in (copy, p):
            if prog:
                prog.stop()
        for server_x in (x, x2):
            server_x.terminate()
            server_x.wait()
        if not os.environ.get("TESMARIN_KEEP"):
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
