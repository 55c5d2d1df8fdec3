"""Every peer a test starts ends when the test's process dies without
stopping it: a fixture process starts the peer as the tests do, waits for
it to serve, and is killed with SIGKILL; the peer must be gone within a
few seconds."""

import importlib.util
import os
import pty
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
INTERNET = os.path.join(HERE, "..", "internet")

# What the fixture process runs: the peer with stdout on a pipe, its first
# line awaited as the fixtures await it, then the peer's pid told, then
# nothing until it is killed.
FIXTURE = """
import subprocess, sys, time
peer = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
first = peer.stdout.readline()
print(peer.pid, first.split()[0] if first else "NOTHING", flush=True)
time.sleep(600)
"""


def gone(pid):
    """True when no process pid runs (a zombie nobody reaps counts as gone)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except OSError:
        return True


class PeersEndWithTheirTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tesmarin-lifeline")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        self.line = os.ttyname(slave)

    def peers(self):
        """(name, argv, first word the peer prints when it serves)."""
        py = sys.executable
        table = [
            ("server", [py, os.path.join(HERE, "tesmarin_server.py"), "--port", "0", "--control-port", "0"],
             "LISTENING"),
            ("http", [py, os.path.join(HERE, "web_http_peer.py")], "LISTENING"),
            ("gopher", [py, os.path.join(HERE, "web_gopher_peer.py")], "LISTENING"),
            ("ftp", [py, os.path.join(HERE, "web_ftp_peer.py")], "LISTENING"),
            ("form", [py, os.path.join(HERE, "web_form_recorder.py"), os.path.join(self.tmp, "log")],
             "LISTENING"),
            ("serial bridge", [py, os.path.join(HERE, "serial_bridge.py"), "--server-port", "1"], "PTY"),
            ("modem", [py, os.path.join(HERE, "modemline.py"), "--line", self.line], "PTY"),
        ]
        if importlib.util.find_spec("pyftpdlib"):
            table.append(("account ftpd", [py, os.path.join(INTERNET, "acct_ftpd.py"), self.tmp, "acct"],
                          "LISTENING"))
        return table

    def test_peer_ends_when_its_fixture_is_killed(self):
        for name, argv, ready in self.peers():
            with self.subTest(peer=name):
                fixture = subprocess.Popen([sys.executable, "-c", FIXTURE] + argv, stdout=subprocess.PIPE,
                                           text=True)
                told = fixture.stdout.readline().split()
                peer = int(told[0]) if told else 0
                try:
                    self.assertEqual(told[1:], [ready], "the %s peer did not start" % name)
                    fixture.send_signal(signal.SIGKILL)
                    fixture.wait()
                    end = time.time() + 5
                    while not gone(peer) and time.time() < end:
                        time.sleep(0.05)
                    self.assertTrue(gone(peer), "the %s peer outlived its killed fixture" % name)
                finally:
                    if fixture.poll() is None:
                        fixture.kill()
                        fixture.wait()
                    fixture.stdout.close()
                    if peer and not gone(peer):
                        os.kill(peer, signal.SIGKILL)


if __name__ == "__main__":
    unittest.main()
