"""What the display tests that drive a program with xdotool share: a
virtual X server, and a program whose standard output tells what it shows,
read line by line."""

import os
import re
import socket
import subprocess
import time

SANITIZER = re.compile(r"ERROR: AddressSanitizer|runtime error:|ERROR: LeakSanitizer")


class Failure(Exception):
    pass


def start_xvfb(number):
    """An X server on the first free display from number on: the process,
    its display name and the next number to try."""
    while os.path.exists("/tmp/.X%d-lock" % number) or os.path.exists("/tmp/.X11-unix/X%d" % number):
        number += 1
    x = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        if os.path.exists("/tmp/.X11-unix/X%d" % number):
            break
        time.sleep(0.1)
    return x, ":%d" % number, number + 1


class XProgram:
    """The parts of a driven program every test needs. A subclass starts
    the program and sets out (its output file), proc, display, seen (the
    lines looked at) and, with a server double, control_port."""

    poll_seconds = 0.1
    settle_seconds = 0.2

    def lines(self):
        self.out.flush()
        with open(self.out.name) as f:
            return f.read().splitlines()

    def saw(self, line):
        """Each line wait_for passes over; a subclass may note some."""

    def wait_for(self, pattern, seconds):
        """The first line from the last one looked at on that matches."""
        end = time.time() + seconds
        while time.time() < end:
            got = self.lines()
            for i in range(self.seen, len(got)):
                self.saw(got[i])
                if re.search(pattern, got[i]):
                    self.seen = i + 1
                    return got[i]
            if self.proc.poll() is not None:
                break
            time.sleep(self.poll_seconds)
        return None

    def xdo(self, *args):
        return subprocess.run(["xdotool"] + list(args), env=dict(os.environ, DISPLAY=self.display),
                              capture_output=True, text=True, timeout=20).stdout.strip()

    def focus(self, name):
        ids = self.xdo("search", "--onlyvisible", "--name", "^%s$" % re.escape(name)).split()
        if not ids:
            return False
        self.xdo("windowfocus", "--sync", ids[-1])
        time.sleep(self.settle_seconds)
        return True

    def control(self, line):
        with socket.create_connection(("127.0.0.1", self.control_port), timeout=5) as s:
            s.sendall((line + "\n").encode())
            return s.makefile().readline().strip()
