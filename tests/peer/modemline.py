"""A Hayes-style modem and a noisy telephone line, between two pseudo-terminals.

The client opens the slave end of a pseudo-terminal this program makes (its
comm port); the far end of the line is another terminal device given by
--line (the serial bridge's).  In command mode the modem answers AT command
lines ending in CR: ATZ with "0" (numeric, as after a reset), ATD... after
--dial-ms with --answer (default "CONNECT <speed>"), ATH with "OK" and every
other AT command with --command-answer (default "OK"), each answer in verbose
form "\\r\\nTEXT\\r\\n".  With --mute the modem answers nothing at all, as a
modem that is switched off.  After
CONNECT (at once with --direct) bytes pass both ways, paced at the line speed
(ten bits a byte), and counted; "+++" between two guard times of silence goes
back to command mode.  With --lines the carrier detect and clear-to-send
lines are written to that file ("DCD=1 CTS=1") as the call goes up and down.
Each way holds at most a few kilobytes, as a modem's buffer does: the side that
sends faster than the line waits.

Faults, from --rng's random sequence, only in data mode and after --clean-bytes bytes each way:
bit flips, dropped, doubled and inserted bytes, stray DLE and DLE STX,
pauses of --pause-ms in which nothing goes out, and carrier drops (--carrier),
each with its probability per byte (the distance to each next fault is drawn,
so clean stretches cost nothing).

A carrier drop, drawn or asked for, ends the call as a cut line does: DCD
falls, the bytes on their way are lost, the modem goes back to command mode
and says "NO CARRIER" (with --direct it says nothing).  The line stays cut
until --carrier-ms have passed (0: until "raise" on the control port); while
it is cut a dial is answered "NO CARRIER".  With --direct the line comes up
again by itself when the cut ends.

Prints "PTY <path>" and then "CONTROL <port>" when ready: a TCP port on
127.0.0.1 (--control-port, 0 picks a free one) taking lines, each answered
with one line, "OK" (perhaps with a value) or "ERR <reason>":

    ping     nothing
    drop     the carrier falls now (as above)
    raise    the cut ends: a dial gets through again (--direct: the line is up)
    bytes    "OK <to line> <from line>": the bytes each way so far
    carrier  "OK 1" while a call is up, else "OK 0"

On SIGUSR1 and on SIGTERM prints "BYTES <to line> <from line>".
"""

import argparse
import math
import os
import pty
import random
import select
import signal
import socket
import sys
import time
import tty

import lifeline


BUFFER = 4096       # bytes a modem holds each way before it stops reading
FAULTS = ("drop", "flip", "double", "insert", "stray", "pause", "carrier")


class Direction:
    """One way of the line: paced, counted and, when asked, noisy."""

    SLICE = 0.005       # the line's bytes go out in slices of this many seconds

    def __init__(self, args, rng, bytes_per_s):
        self.args, self.rng = args, rng
        self.bytes_per_s = bytes_per_s
        self.pending = bytearray()
        self.count = 0
        self.allowance = 0.0
        self.last = time.monotonic()
        # A UART hands bytes over a FIFO at a time, not one by one: a slice
        # of the line's time is written at once, so that neither end wakes
        # for every few bytes.
        self.chunk = max(1, int(bytes_per_s * self.SLICE))
        # The byte count at which each fault strikes next (None: never).
        self.next_fault = {name: self.draw(name, 0) for name in FAULTS}
        self.held_until = 0.0       # a pause: nothing goes out before then
        self.carrier_hit = False    # a drawn carrier drop, for the modem to act on

    def draw(self, name, after):
        """The count of the next byte a fault of probability p strikes."""
        p = getattr(self.args, name)
        if p <= 0:
            return None
        if p >= 1:
            return after + 1
        gap = int(math.log(1.0 - self.rng.random()) / math.log(1.0 - p)) + 1
        return max(after, self.args.clean_bytes) + gap

    def add(self, data):
        data = bytes(data)
        start = self.count
        self.count += len(data)
        due = [c for c in self.next_fault.values() if c is not None and c <= self.count]
        if not due:
            self.pending += data
            return
        for i, b in enumerate(data):
            n = start + i + 1
            hits = [name for name, c in self.next_fault.items() if c == n]
            if not hits:
                self.pending.append(b)
                continue
            for name in hits:
                self.next_fault[name] = self.draw(name, n)
            if "drop" in hits:
                continue
            if "flip" in hits:
                b ^= 1 << self.rng.randrange(8)
            self.pending.append(b)
            if "double" in hits:
                self.pending.append(b)
            if "insert" in hits:
                self.pending.append(self.rng.randrange(256))
            if "stray" in hits:
                # A lone DLE, or a DLE STX that starts a frame mid-frame.
                self.pending += b"\x10\x02" if self.rng.random() < 0.5 else b"\x10"
            if "pause" in hits:
                self.held_until = time.monotonic() + self.args.pause_ms / 1000.0
            if "carrier" in hits:
                self.carrier_hit = True

    def ready(self):
        """How many pending bytes the line speed lets out now."""
        now = time.monotonic()
        if now < self.held_until:
            self.last = now
            return 0
        self.allowance = min(self.allowance + (now - self.last) * self.bytes_per_s, max(64.0, self.bytes_per_s / 20))
        self.last = now
        return min(len(self.pending), int(self.allowance))

    def wait(self):
        """Seconds until a slice (or all that is pending) may go; None when idle."""
        if not self.pending:
            return None
        held = self.held_until - time.monotonic()
        if held > 0:
            return held
        want = min(len(self.pending), self.chunk)
        return max(0.0, (want - self.allowance) / self.bytes_per_s)

    def due(self):
        """Whether a slice (or all that is pending) may go now."""
        return bool(self.pending) and self.ready() >= min(len(self.pending), self.chunk)

    def sent(self, n):
        del self.pending[:n]
        self.allowance -= n

    def lose(self):
        """A cut line: what was on its way never arrives."""
        self.pending.clear()
        self.held_until = 0.0
        self.carrier_hit = False


class Modem:
    def __init__(self, args, client, line):
        self.args, self.client, self.line = args, client, line
        self.rng = random.Random(args.rng)
        bps = args.speed / 10.0
        self.up = Direction(args, self.rng, bps)      # client -> line
        self.down = Direction(args, self.rng, bps)    # line -> client
        self.to_client = bytearray()                  # modem answers
        self.command = bytearray()
        self.data_mode = False
        self.dial_at = None
        self.last_up = 0.0
        self.plus_since = None                        # '+++' held back, awaiting the guard
        self.cut = False                              # the line is cut: no call gets through
        self.cut_until = None                         # when a timed cut ends
        self.lines(False)
        if args.direct:
            self.connect()

    def lines(self, carrier):
        if self.args.lines:
            with open(self.args.lines, "w") as f:
                f.write("DCD=%d CTS=1\n" % (1 if carrier else 0))

    def answer(self, text):
        self.to_client += b"\r\n" + text.encode() + b"\r\n"

    def connect(self):
        self.data_mode = True
        self.lines(True)

    def drop(self):
        """The carrier falls: the call ends and the line stays cut a while."""
        self.cut = True
        self.cut_until = (time.monotonic() + self.args.carrier_ms / 1000.0) if self.args.carrier_ms > 0 else None
        self.up.lose()
        self.down.lose()
        self.plus_since = None
        self.command.clear()
        if self.data_mode:
            self.data_mode = False
            self.lines(False)
            if not self.args.direct:
                self.answer("NO CARRIER")

    def restore(self):
        """The cut ends; a direct line is up again at once."""
        self.cut = False
        self.cut_until = None
        if self.args.direct and not self.data_mode:
            self.connect()

    def control(self, line):
        """Runs one control line; returns "OK ..." or "ERR ..."."""
        words = line.split()
        if not words:
            return "ERR empty line"
        verb = words[0]
        if len(words) > 1:
            return "ERR %s takes no words" % verb
        if verb == "ping":
            return "OK"
        if verb == "drop":
            self.drop()
            return "OK"
        if verb == "raise":
            self.restore()
            return "OK"
        if verb == "bytes":
            return "OK %d %d" % (self.up.count, self.down.count)
        if verb == "carrier":
            return "OK %d" % (1 if self.data_mode else 0)
        return "ERR unknown word %s" % verb

    def on_command(self, line):
        text = line.decode("latin-1").strip().upper()
        if not text.startswith("AT") or self.args.mute:
            return
        if text.startswith("ATZ"):
            self.to_client += b"0\r"
        elif text.startswith("ATD"):
            self.dial_at = time.monotonic() + self.args.dial_ms / 1000.0
        elif text.startswith("ATH"):
            self.lines(False)
            self.answer("OK")
        else:
            self.answer(self.args.command_answer)

    def from_client(self, data):
        now = time.monotonic()
        if not self.data_mode:
            self.command += data
            while b"\r" in self.command:
                line, _, rest = self.command.partition(b"\r")
                self.command = bytearray(rest)
                self.on_command(bytes(line))
            return
        if self.plus_since is not None:
            # Data within the guard time: the '+++' was data after all.
            self.up.add(b"+++")
            self.plus_since = None
        guard = self.args.guard_ms / 1000.0
        if data == b"+++" and now - self.last_up >= guard:
            self.plus_since = now
        else:
            self.up.add(data)
        self.last_up = now

    def tick(self):
        now = time.monotonic()
        if self.up.carrier_hit or self.down.carrier_hit:
            self.drop()
        if self.cut_until is not None and now >= self.cut_until:
            self.restore()
        if self.dial_at is not None and now >= self.dial_at:
            self.dial_at = None
            text = "NO CARRIER" if self.cut else self.args.answer or "CONNECT %d" % self.args.speed
            self.answer(text)
            if text.startswith("CONNECT"):
                self.connect()
        if self.plus_since is not None and now - self.plus_since >= self.args.guard_ms / 1000.0:
            self.plus_since = None
            self.data_mode = False
            self.answer("OK")

    def listen(self, port):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(4)
        self.talkers = {}                             # control connections and their unread bytes
        return self.listener.getsockname()[1]

    def accept(self):
        try:
            sock, _ = self.listener.accept()
        except OSError:
            return
        self.talkers[sock] = bytearray()

    def hear(self, sock):
        """Answers each whole line a control connection sent; closes it at its end."""
        try:
            data = sock.recv(4096)
        except OSError:
            data = b""
        if not data:
            del self.talkers[sock]
            sock.close()
            return
        pending = self.talkers[sock]
        pending += data
        while b"\n" in pending:
            line, _, rest = pending.partition(b"\n")
            pending[:] = rest
            answer = self.control(line.decode("utf-8", "replace").strip())
            try:
                sock.sendall(answer.encode("utf-8") + b"\n")
            except OSError:
                del self.talkers[sock]
                sock.close()
                return

    def run(self):
        # A test that ends without stopping the modem (killed on a timeout)
        # leaves it to another parent: it ends too rather than run on.
        parent = os.getppid()
        while os.getppid() == parent:
            # Only a side with a slice due is waited on for writing: a
            # writable descriptor with nothing yet to write would wake the
            # loop at once, over and over.
            up_due, down_due = self.up.due(), self.down.due()
            writers = []
            if self.to_client or down_due:
                writers.append(self.client)
            if up_due:
                writers.append(self.line)
            # A modem's buffer is small; when it is full the far end waits
            # (its writes block), so the line's pace reaches the sender.
            readers = [self.client] if len(self.up.pending) < BUFFER else []
            if len(self.down.pending) < BUFFER:
                readers.append(self.line)
            # A side with a slice due waits for its descriptor; another with
            # bytes pending wakes the loop when its slice comes due.
            timeout = 0.01
            for d, is_due in ((self.up, up_due), (self.down, down_due)):
                w = None if is_due else d.wait()
                if w is not None:
                    timeout = min(timeout, w)
            if self.cut_until is not None:
                timeout = max(0.0, min(timeout, self.cut_until - time.monotonic()))
            readers += [self.listener] + list(self.talkers)
            r, w, _ = select.select(readers, writers, [], timeout)
            # No more than the buffer has room for: the rest waits in the
            # sender's port, which then stops taking more.
            if self.client in r:
                data = read(self.client, BUFFER - len(self.up.pending) if self.data_mode else 65536)
                if data:
                    self.from_client(data)
            if self.line in r:
                data = read(self.line, BUFFER - len(self.down.pending))
                if data and self.data_mode:
                    self.down.add(data)
            if self.up.carrier_hit or self.down.carrier_hit:
                self.drop()
            for sock in r:
                if sock is self.listener:
                    self.accept()
                elif sock in self.talkers:
                    self.hear(sock)
            if self.to_client:
                if self.client in w:
                    n = write(self.client, self.to_client)
                    del self.to_client[:n]
            elif self.client in w and self.down.pending:
                self.down.sent(write(self.client, self.down.pending[:self.down.ready()]))
            if self.line in w and self.up.pending:
                self.up.sent(write(self.line, self.up.pending[:self.up.ready()]))
            self.tick()


def read(fd, most=65536):
    try:
        return os.read(fd, max(1, most))
    except (BlockingIOError, OSError):
        return b""


def write(fd, data):
    if not data:
        return 0
    try:
        return os.write(fd, bytes(data))
    except (BlockingIOError, OSError):
        return 0


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--line", required=True, help="terminal device of the far end")
    p.add_argument("--speed", type=int, default=115200, help="line speed in bits per second")
    p.add_argument("--answer", help="answer to ATD instead of CONNECT <speed> (BUSY, NO CARRIER, ...)")
    p.add_argument("--command-answer", default="OK", help="answer to AT commands other than ATZ, ATD and ATH")
    p.add_argument("--mute", action="store_true", help="no answer to any command")
    p.add_argument("--dial-ms", type=int, default=200)
    p.add_argument("--guard-ms", type=int, default=500)
    p.add_argument("--direct", action="store_true", help="no modem: the line is up at once")
    p.add_argument("--lines", help="file the modem writes its DCD and CTS lines to")
    p.add_argument("--rng", type=int, default=1, help="starts the faults' random sequence")
    p.add_argument("--clean-bytes", type=int, default=0, help="bytes each way before any fault")
    for fault in FAULTS:
        p.add_argument("--" + fault, type=float, default=0.0, help="probability per byte")
    p.add_argument("--pause-ms", type=int, default=300, help="how long a pause holds the line")
    p.add_argument("--carrier-ms", type=int, default=0,
                   help="how long a carrier drop cuts the line; 0: until raise")
    p.add_argument("--control-port", type=int, default=0,
                   help="TCP port on 127.0.0.1 of the control channel; 0 picks a free one")
    args = p.parse_args(argv)
    lifeline.end_with_parent()
    master, slave = pty.openpty()
    tty.setraw(slave)
    os.set_blocking(master, False)
    line = os.open(args.line, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    tty.setraw(line)
    modem = Modem(args, master, line)

    def stop(*_):
        print("BYTES %d %d" % (modem.up.count, modem.down.count), flush=True)
        sys.exit(0)

    def counts(*_):
        print("BYTES %d %d" % (modem.up.count, modem.down.count), flush=True)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGUSR1, counts)
    # The slave stays open here too, so the client may close and open its
    # port between calls.
    control_port = modem.listen(args.control_port)
    print("PTY %s" % os.ttyname(slave), flush=True)
    print("CONTROL %d" % control_port, flush=True)
    modem.run()


if __name__ == "__main__":
    main()
