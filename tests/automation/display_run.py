"""What the automation tests on a virtual X server share: the server double
they start, the program's environment and output, xdotool on the display,
and the clean-up at the end."""
import os
import re
import shutil
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xvfb_program import output_lines, xdotool  # noqa: E402


class Failure(Exception):
    pass


def start_double(server, fixture, events=None):
    """The server double on free ports, with its events written to the file
    events when given: the process and its ports by name."""
    args = [sys.executable, server, "--port", "0", "--control-port", "0", "--fixture", fixture]
    if events:
        args += ["--events", events]
    double = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return double, dict(double.stdout.readline().split() for _ in range(2))


def control_of(ports):
    """Sends a line to the double's control port: its answer."""
    def control(line):
        with socket.create_connection(("127.0.0.1", int(ports["CONTROL"])), timeout=30) as s:
            s.sendall((line + "\n").encode())
            return s.makefile().readline().strip()
    return control


def program_env(display, home):
    """The environment of the program on the display, with its home."""
    env = dict(os.environ, DISPLAY=display, TESMARIN_HOME=home)
    env.pop("TESMARIN_NO_DISPLAY", None)
    env.pop("XDG_RUNTIME_DIR", None)
    return env


def start_program(demo, ports, display, home, tmp, procs, pause=0.1):
    """The program on the display against the double on ports, with its
    home; the process joins procs. Returns the process, its environment,
    its output's lines and a waiter for them."""
    env = program_env(display, home)
    out = open(os.path.join(tmp, "program.out"), "w+")
    program = subprocess.Popen([demo, ports["LISTENING"]], env=env, stdout=out, stderr=subprocess.STDOUT)
    procs.append(program)
    lines = reader(out)
    return program, env, lines, waiter(lines, program, pause)


def reader(out):
    """What the program wrote to the file out so far, line by line."""
    def lines():
        out.flush()
        return output_lines(out.name)
    return lines


def waiter(lines, program, pause):
    """Waits for a line of the program that matches, looking every pause
    seconds; fails when the program ends or the time is up."""
    def wait_for(pattern, seconds=30, after=0):
        end = time.time() + seconds
        while time.time() < end:
            for line in lines()[after:]:
                if re.search(pattern, line):
                    return line
            if program.poll() is not None:
                break
            time.sleep(pause)
        raise Failure("never saw %r; the program said:\n%s" % (pattern, "\n".join(lines())))
    return wait_for


def xdo_on(display):
    """Runs xdotool on the display: what it printed."""
    def xdo(*args):
        return xdotool(display, *args)
    return xdo


def log_on(xdo, wait_for, name="Bob Jones", password="secret", after=0):
    """Types the name and password into the Open Session dialog and presses
    Enter; returns once a Dorvel window has opened."""
    ids, end = [], time.time() + 30
    while time.time() < end:
        ids = xdo("search", "--onlyvisible", "--name", "^Open Session$").split()
        if ids:
            break
        time.sleep(0.1)
    if not ids:
        raise Failure("no Open Session dialog on the screen")
    xdo("windowfocus", "--sync", ids[-1])
    time.sleep(0.3)
    for key, text in (("alt+n", name), ("alt+p", password)):
        xdo("key", "--clearmodifiers", key)
        xdo("key", "End")
        xdo("key", "--repeat", "20", "--delay", "5", "BackSpace")
        xdo("type", "--delay", "15", text)
    xdo("key", "Return")
    wait_for(r"^WINDOWS [1-9]", after=after)


def finish(procs, tmp):
    """Kills what still runs, last started first, and removes the files."""
    for p in reversed(procs):
        if p.poll() is None:
            p.kill()
        p.wait()
    shutil.rmtree(tmp, ignore_errors=True)
