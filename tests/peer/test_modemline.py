"""The modem line's control channel and its drawn carrier drop."""

import os
import pty
import socket
import subprocess
import sys
import tempfile
import time
import tty
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))


class ModemLine(unittest.TestCase):
    def start(self, *extra):
        master, slave = pty.openpty()           # the far end of the line
        tty.setraw(master)
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        self.far = master
        folder = tempfile.mkdtemp()
        self.lines = os.path.join(folder, "lines")
        proc = subprocess.Popen([sys.executable, os.path.join(HERE, "modemline.py"), "--line", os.ttyname(slave),
                                 "--lines", self.lines, *extra], stdout=subprocess.PIPE, text=True)
        self.addCleanup(proc.stdout.close)
        self.addCleanup(proc.wait)
        self.addCleanup(proc.terminate)
        port_line = proc.stdout.readline().split()
        control = proc.stdout.readline().split()
        self.assertEqual(port_line[0], "PTY")
        self.assertEqual(control[0], "CONTROL")
        self.client = os.open(port_line[1], os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.client)
        self.addCleanup(os.close, self.client)
        sock = socket.create_connection(("127.0.0.1", int(control[1])))
        self.addCleanup(sock.close)
        self.control_file = sock.makefile("rw")

    def ask(self, line):
        self.control_file.write(line + "\n")
        self.control_file.flush()
        return self.control_file.readline().strip()

    def dcd(self):
        with open(self.lines) as f:
            return f.read().split()[0]

    def read_until(self, fd, want, seconds=5):
        got = b""
        end = time.monotonic() + seconds
        while want not in got and time.monotonic() < end:
            got += os.read(fd, 4096)
        return got

    def test_a_direct_line_drops_and_comes_back_on_command(self):
        self.start("--direct")
        self.assertEqual(self.ask("carrier"), "OK 1")
        self.assertEqual(self.dcd(), "DCD=1")
        os.write(self.client, b"hello")
        self.assertIn(b"hello", self.read_until(self.far, b"hello"))
        self.assertEqual(self.ask("bytes"), "OK 5 0")
        self.assertEqual(self.ask("drop"), "OK")
        self.assertEqual((self.ask("carrier"), self.dcd()), ("OK 0", "DCD=0"))
        self.assertEqual(self.ask("raise"), "OK")
        self.assertEqual((self.ask("carrier"), self.dcd()), ("OK 1", "DCD=1"))
        for bad in ("", "hop", "drop now"):
            self.assertTrue(self.ask(bad).startswith("ERR"), bad)

    def test_a_cut_line_answers_a_dial_with_no_carrier_until_raised(self):
        self.start("--dial-ms", "10")
        os.write(self.client, b"ATDT555\r")
        self.assertIn(b"CONNECT 115200", self.read_until(self.client, b"CONNECT"))
        self.assertEqual(self.ask("drop"), "OK")
        self.assertIn(b"NO CARRIER", self.read_until(self.client, b"NO CARRIER"))
        os.write(self.client, b"ATDT555\r")
        self.assertIn(b"NO CARRIER", self.read_until(self.client, b"NO CARRIER"))
        self.ask("raise")
        os.write(self.client, b"ATDT555\r")
        self.assertIn(b"CONNECT", self.read_until(self.client, b"CONNECT"))
        self.assertEqual(self.ask("carrier"), "OK 1")

    def test_a_refusing_modem_answers_its_word_and_a_mute_one_nothing(self):
        self.start("--command-answer", "ERROR", "--dial-ms", "10", "--answer", "BUSY")
        os.write(self.client, b"ATE0V1X4\r")
        self.assertIn(b"\r\nERROR\r\n", self.read_until(self.client, b"ERROR"))
        os.write(self.client, b"ATDT555\r")
        self.assertIn(b"BUSY", self.read_until(self.client, b"BUSY"))
        self.start("--mute")
        os.write(self.client, b"ATE0V1X4\rATZ\rATDT555\r")
        os.set_blocking(self.client, False)
        time.sleep(0.5)
        with self.assertRaises(BlockingIOError):
            os.read(self.client, 4096)

    def test_a_drawn_carrier_drop_falls_after_a_seeded_count_and_returns_after_its_time(self):
        self.start("--direct", "--rng", "3", "--carrier", "0.01", "--carrier-ms", "300")
        os.write(self.client, bytes(2000))
        end = time.monotonic() + 5
        while self.ask("carrier") != "OK 0" and time.monotonic() < end:
            time.sleep(0.01)
        self.assertEqual(self.dcd(), "DCD=0")
        # What was on its way when the carrier fell never arrives.
        os.set_blocking(self.far, False)
        arrived = 0
        try:
            while True:
                arrived += len(os.read(self.far, 4096))
        except BlockingIOError:
            pass
        self.assertLess(arrived, 1000)
        end = time.monotonic() + 5
        while self.ask("carrier") != "OK 1" and time.monotonic() < end:
            time.sleep(0.01)
        self.assertEqual(self.dcd(), "DCD=1")


if __name__ == "__main__":
    unittest.main()
