#!/usr/bin/env python3
"""The program itself behind the automation socket (no display, no server):
tesmarin-auto finds no program and starts the registered one with
-Automation, which ends once its last object is released; a program the
user started stays; a program of another user refuses root.

usage: program_test.py PROGRAM TESMARIN_AUTO"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import autoclient as ac  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xvfb_program import start_xvfb  # noqa: E402

PROGRAM, TOOL = sys.argv[1], sys.argv[2]


def environment(home, display=None):
    env = dict(os.environ, TESMARIN_HOME=home, TESMARIN_NO_DISPLAY="1")
    env.pop("XDG_RUNTIME_DIR", None)
    env.pop("DISPLAY", None)
    if display:
        # A program the user starts asks for a logon first: its dialog needs a display.
        env.pop("TESMARIN_NO_DISPLAY")
        env["DISPLAY"] = display
    return env


class VirtualDisplay:
    """Xvfb on the first free display from 460 on."""

    def __init__(self):
        self.proc = None
        self.display = None
        if not shutil.which("Xvfb"):
            return
        self.proc, self.display, _ = start_xvfb(460, "800x600x24")

    def stop(self):
        if self.proc:
            self.proc.terminate()
            self.proc.wait()


def wait_for(predicate, seconds=60):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(0.1)
    return False


def pid_running(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(")")[-1].split()[0] != "Z"
    except OSError:
        return False


class Program(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="tesmarin-auto-home")
        self.socket = os.path.join(self.home, "run", "automation")
        self.screen = None

    def tearDown(self):
        if self.screen:
            self.screen.stop()
        shutil.rmtree(self.home, ignore_errors=True)

    def display(self):
        self.screen = VirtualDisplay()
        if not self.screen.display:
            self.skipTest("needs Xvfb")
        return self.screen.display

    def test_started_for_a_client_ends_at_the_last_release(self):
        # Also with the home in a folder named outside ASCII: the program
        # opens its socket where the tool looks, in the folder as the disk
        # spells it.
        for home in (self.home, os.path.join(self.home, "Zo\u00eb")):
            with self.subTest(home=home):
                os.makedirs(home, exist_ok=True)
                socket = os.path.join(home, "run", "automation")
                with open(os.path.join(home, "oleserver.ini"), "w") as f:
                    f.write("[Tesmarin.Application]\nCLSID={7E21B3C4-58A9-4F1D-9C36-0B8D4E52A7F1}\n"
                            "LocalServer=%s\n" % PROGRAM)
                out = subprocess.run([TOOL, "--app", "call", "Type"], capture_output=True, text=True, timeout=120,
                                     env=environment(home))
                self.assertEqual((out.returncode, out.stdout), (0, "Application\nstatus 0: done\n"), out.stderr)
                # The tool's connection is gone: the program it started goes too, and its socket with it.
                self.assertTrue(wait_for(lambda: not os.path.exists(socket)), "the program did not end")
                self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(socket)).st_mode), 0o700)

    def test_started_by_the_user_stays(self):
        program = subprocess.Popen([PROGRAM], env=environment(self.home, self.display()), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            self.assertTrue(wait_for(lambda: os.path.exists(self.socket)), "no socket")
            # The program wrote its own registry entry at start-up.
            with open(os.path.join(self.home, "oleserver.ini")) as f:
                self.assertIn("LocalServer=%s" % os.path.realpath(PROGRAM), f.read())
            c = ac.Client(self.socket)
            app = c.create().value
            self.assertEqual(c.call(app, "Name").value, "Tesmarin")
            c.release(app)
            c.close()
            time.sleep(1)
            self.assertIsNone(program.poll())
            c = ac.Client(self.socket)
            self.assertEqual(c.call(c.create().value, "Type").value, "Application")
            c.close()
        finally:
            program.kill()
            program.wait()

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "needs root and setpriv")
    def test_root_is_refused_by_an_unprivileged_program(self):
        os.chown(self.home, 65534, 65534)
        os.chmod(self.home, 0o755)
        program = subprocess.Popen(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", PROGRAM],
                                   env=environment(self.home, self.display()), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            if not wait_for(lambda: os.path.exists(self.socket), 60):
                self.skipTest("the program cannot run as nobody here")
            # The socket is the other user's, 0600: open it for this test, so
            # that the refusal comes from the credentials check.
            os.chmod(os.path.dirname(self.socket), 0o711)
            os.chmod(self.socket, 0o666)
            c = ac.Client(self.socket)
            reply = c.read_reply()
            self.assertEqual(reply.code, ac.BAD_FRAME)
            with self.assertRaises((EOFError, ConnectionError)):
                c.read_reply()
            c.close()
        finally:
            program.kill()
            program.wait()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
