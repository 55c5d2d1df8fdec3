#!/usr/bin/env python3
"""The program logging on over IPX/SPX, NetBIOS, Vines and a dial-up line, as
a user meets it. For the networks, within a segment of its own, the bridge
(a server of that network) stands in front of the server double; for the
dial-up line, a Hayes modem on a pseudo-terminal (tests/peer/modemline.py)
reaches the serial bridge (tests/peer/serial_bridge.py) in front of the
double. The program starts with one stored definition; Bob Jones logs on
through the Open Session dialog (xdotool on a virtual X server); the Dorvel
window must show the first section's rows (a screenshot is checked and
kept); opening a subject reads it over the line; Alt+F4 ends the program
with status 0 and no sanitizer report. Before the IPX/SPX logon, the server
name's drop-down in Server Connections must leave the dialog answering at
once; the dial-up panel must show the shipped modem the definition names;
a dropped carrier must bring the lost-connection message.

usage: networks_xvfb_test.py DEMO BRIDGE SERVER FIXTURE [CASE...]
A screenshot per case goes to $TESMARIN_SHOT_DIR when that is set.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "platform", "ui"))
from xvfb_program import Failure, XProgram, keep_or_remove, missing_tools, run_table  # noqa: E402
from xwd_check import read_xwd  # noqa: E402

FIRST_DISPLAY = int(os.environ.get("XVFB_FIRST_DISPLAY", "980"))
# Where the server name's arrow lies in the Server Connections window.
SERVER_ARROW = (480, 123)
NETWORK_KEY = "HKLM\\Software\\Zentrova\\Tesmarin\\CurrentVersion\\Network"

# name, the bridge's network ("dial-up": the modem line) and name, the
# stored definition ({address} is the bridge's IPX address), and whether the
# definition's panel is tried before the logon.
MODEM = "Hayes compatible 28800"
CASES = [
    ("spx-name", "spx", "TESMARIN", "sIPX by name,TESMARIN", True),
    ("spx-address", "spx", "TESMARIN", "sIPX by address,{address}", False),
    ("netbios", "netbios", "TESMARIN", "nNetBIOS,TESMARIN,0", False),
    ("vines", "vines", "Tesmarin@Servers@Org", "vVines,Tesmarin@Servers@Org", False),
    ("dial-up", "dial-up", None, "aModem,1,115200,5551234,<" + MODEM, True),
]
# Short delays of the serial session, yet long enough for a loaded machine;
# the start-up delay keeps "Connected on port ..." up long enough to be seen.
ASYNC = "LocalMode=0\nProtocolStartupDelay=400\nLingerTimeout=3000\nRetrainTimeout=3000\nInitDelay=100\n"


def write_registry(home, sap_wait_ms):
    with open(os.path.join(home, "registry.ini"), "w") as f:
        f.write("[%s]\n(key)=1\nSAPWait=dword:%08x\n" % (NETWORK_KEY, sap_wait_ms))


def focus_shown(p, name):
    """The keys that follow go to the window of that name, once it is
    mapped: a loaded machine may map it a while after it said so."""
    if not p.window_named("^%s$" % re.escape(name), 10) or not p.focus(name):
        raise Failure("no %s window on the display" % name)


class Network(XProgram):
    """The double, the bridge and the program, in a segment of their own."""

    # The modem writes its carrier line where the program reads the port's.
    carrier_line = False

    def __init__(self, demo, bridge, server, fixture, display, case, tmp):
        name, network, bridge_name, definition, _ = case
        self.display, self.seen = display, 0
        self.events = os.path.join(tmp, "events")
        self.helpers = []
        segment = os.path.join(tmp, "segment")
        bridge_home = os.path.join(tmp, "bridge-home")
        home = os.path.join(tmp, "home")
        for d in (segment, bridge_home, home):
            os.makedirs(d)
        self.server = subprocess.Popen(
            [sys.executable, server, "--port", "0", "--control-port", "0", "--fixture", fixture,
             "--events", self.events], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        ports = dict(self.server.stdout.readline().split() for _ in range(2))
        self.control_port = int(ports["CONTROL"])
        env = dict(os.environ, TESMARIN_NET_SEGMENT=segment)
        ini = "[Tesmarin]\nDoSplash=0\n"
        if network == "dial-up":
            peers = os.path.dirname(os.path.abspath(server))
            far = self.start_helper([sys.executable, os.path.join(peers, "serial_bridge.py"), "--server-port",
                                     ports["LISTENING"], "--poll-ms", "500"], env)
            lines = ["--lines", os.path.join(tmp, "lines")] if self.carrier_line else []
            self.modem = self.start_helper([sys.executable, os.path.join(peers, "modemline.py"), "--line",
                                            far[1], "--speed", "115200"] + lines, env)
            self.modem_line = self.helpers[-1]
            ini += "Connect0=%s\n[Ports]\nCOM1=%s\n" % (definition, self.modem[1])
            if lines:
                ini += "COM1Lines=%s\n" % lines[1]
            ini += "[Async]\n%s" % ASYNC
        else:
            # The bridge checks for a rival's advertisement before it starts:
            # a short wait suffices. The program keeps the usual wait, so the
            # drop-down is tried with a query that could run long.
            write_registry(bridge_home, 1500)
            args = [bridge, network, bridge_name, ports["LISTENING"]] + (["--sap"] if network == "spx" else [])
            listening = self.start_helper(args, dict(env, TESMARIN_HOME=bridge_home))
            if listening[:3] != ["LISTENING", network, bridge_name]:
                raise Failure("the bridge did not start: %r" % listening)
            ini += "Connect0=%s\n" % definition.format(address=listening[3])
        with open(os.path.join(home, "tesmarin.ini"), "w") as f:
            # Bob's account forwards to e-mail: its first-time tip is off here.
            f.write(ini + "[tips]\n1155=1\n")
        env = dict(env, DISPLAY=display, TESMARIN_HOME=home)
        env.pop("TESMARIN_NO_DISPLAY", None)
        env.setdefault("ASAN_OPTIONS", "detect_leaks=1")
        self.out = open(os.path.join(tmp, "program.out"), "w+")
        # The port argument is TCP/IP's; these definitions do not use it.
        self.proc = subprocess.Popen([demo, "1"], env=env, stdout=self.out, stderr=subprocess.STDOUT)

    def start_helper(self, args, env):
        """A process beside the double; the words of its first line."""
        p = subprocess.Popen(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.helpers.append(p)
        return p.stdout.readline().split()

    def event(self, name, seconds, **fields):
        end = time.time() + seconds
        while time.time() < end:
            if os.path.exists(self.events):
                for line in open(self.events):
                    e = json.loads(line)
                    if e.get("event") == name and all(e.get(k) == v for k, v in fields.items()):
                        return e
            time.sleep(0.1)
        return None

    def stop(self):
        for p in [self.proc] + self.helpers + [self.server]:
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        self.out.close()


def rows_drawn(shot):
    """The Dorvel window's rows name their authors in green: count the
    pixels of that colour."""
    width, height, pixel = read_xwd(shot)
    n = 0
    for y in range(0, height, 2):
        for x in range(0, width, 2):
            r, g, b = pixel(x, y)
            if g > 100 and r < 60 and b < 60:
                n += 1
    return n


def try_server_drop_down(p):
    """Server Connections, the IPX/SPX definition's server name dropped: the
    dialog must answer the keys that follow at once."""
    p.xdo("key", "--clearmodifiers", "alt+c")
    if not p.wait_for(r"^BOX Server Connections", 10):
        raise Failure("Connections... did not open Server Connections")
    time.sleep(0.5)
    focus_shown(p, "Server Connections")
    ids = p.xdo("search", "--onlyvisible", "--name", "^Server Connections$").split()
    geometry = p.xdo("getwindowgeometry", ids[-1]) if ids else ""
    m = re.search(r"Position: (\d+),(\d+)", geometry)
    if not m:
        raise Failure("no Server Connections window on the display")
    # The arrow of the server name's box, below Type in the IPX/SPX panel.
    x, y = int(m.group(1)) + SERVER_ARROW[0], int(m.group(2)) + SERVER_ARROW[1]
    # Alt+Down in the name's field opens the list as the arrow does: the
    # Escape that follows closes the list and leaves the dialog up.
    p.xdo("mousemove", str(x - 40), str(y), "click", "1")
    time.sleep(0.3)
    p.xdo("key", "alt+Down")
    time.sleep(0.5)
    p.xdo("key", "Escape")
    if p.wait_for(r"^BOXGONE", 1):
        raise Failure("Alt+Down in the server name did not open its list")
    p.xdo("mousemove", str(x), str(y), "click", "1")
    time.sleep(0.3)
    started = time.time()
    # The first Escape closes the list, the second the dialog.
    p.xdo("key", "Escape")
    time.sleep(0.2)
    p.xdo("key", "Escape")
    # The query runs up to the program's 15 s; a dialog that waited for it
    # would take that long, a loaded machine takes a few seconds.
    if not p.wait_for(r"^BOXGONE", 8):
        raise Failure("Server Connections did not answer while the server list was asked for: %r"
                      % p.lines()[-5:])
    if time.time() - started > 7.5:
        raise Failure("Server Connections took %.1f s to close" % (time.time() - started))


def check_dialup_panel(p):
    """Server Connections shows the definition's modem, read from the modem
    file that ships beside the program."""
    p.xdo("key", "--clearmodifiers", "alt+c")
    if not p.wait_for(r"^BOX Server Connections", 10):
        raise Failure("Connections... did not open Server Connections")
    # The panel of the definition's kind comes once the dialog is up.
    if not p.wait_for(r"^TEXT Server Connections\|.*" + re.escape(MODEM), 10):
        raise Failure("the dial-up panel does not show the modem: %r" % p.lines()[-3:])
    time.sleep(0.5)
    focus_shown(p, "Server Connections")
    p.xdo("key", "Escape")
    if not p.wait_for(r"^BOXGONE", 10):
        raise Failure("Escape did not close Server Connections")


def run_case(case, demo, bridge, server, fixture, display, shots):
    name, network = case[0], case[1]
    tmp = tempfile.mkdtemp(prefix="networks-")
    p = None
    try:
        p = Network(demo, bridge, server, fixture, display, case, tmp)
        if not p.wait_for(r"^DIALOG Open Session", 30):
            raise Failure("the Open Session dialog did not come")
        time.sleep(0.3)
        if case[4]:
            focus_shown(p, "Open Session")
            (check_dialup_panel if network == "dial-up" else try_server_drop_down)(p)
        p.logon()
        if not p.wait_for(r"^WINDOWS 1", 30):
            raise Failure("the logon did not open the Dorvel window: %r" % p.lines()[-6:])
        if not p.event("logon", 15, status=0):
            raise Failure("the double saw no logon")
        if network == "dial-up":
            shown = [l[7:] for l in p.lines() if l.startswith("STATUS ")]
            for want in ("Initializing modem", "Dialing 5551234", "Connected on port 1 at 115200 bps"):
                if not any(t.startswith(want) for t in shown):
                    raise Failure("the status line never said %r: %r" % (want, shown))
        # The rows are painted once they came over the line: a loaded
        # machine may take a while.
        shot = os.path.join(tmp, "shot.xwd")
        end = time.time() + 20
        while True:
            time.sleep(1.5)
            with open(shot, "wb") as f:
                subprocess.run(["xwd", "-root", "-silent", "-display", display], stdout=f, check=True)
            if rows_drawn(shot) >= 50:
                break
            if time.time() > end:
                raise Failure("the Dorvel window shows no rows")
        if shots:
            shutil.copy(shot, os.path.join(shots, "network-%s.xwd" % name))
        # "Welcome", the first row: opening it fetches its text and replies.
        p.focus("Tesmarin")
        p.xdo("mousemove", "150", "261", "click", "--repeat", "2", "--delay", "80", "1")
        if not p.event("descendants", 20, id=200):
            raise Failure("opening a subject read nothing over the network")
        if network == "dial-up":
            # The modem goes: the line's carrier with it.
            time.sleep(0.5)
            p.modem_line.kill()
            texts = p.answer_boxes(15)
            if not any("lost" in t.lower() for t in texts):
                raise Failure("a dropped carrier brought %r" % texts)
            if not p.wait_for(r"^WINDOWS 0", 15):
                raise Failure("the dead session's window stays open")
        p.exit_cleanly()
        return None
    except Failure as e:
        return "%s: %s" % (name, e)
    finally:
        if p:
            p.stop()
        keep_or_remove(tmp, "NETWORKS_KEEP")


def main():
    if len(sys.argv) < 5:
        print(__doc__)
        return 2
    skip = missing_tools()
    if skip:
        print(skip)
        return 77
    demo, bridge, server, fixture = sys.argv[1:5]
    shots = os.environ.get("TESMARIN_SHOT_DIR")
    return run_table(CASES, FIRST_DISPLAY, set(sys.argv[5:]),
                     lambda case, display: run_case(case, demo, bridge, server, fixture, display, shots))


if __name__ == "__main__":
    sys.exit(main())
