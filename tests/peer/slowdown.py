"""Slowed replies: a rule that holds every reply flat of a request back for
a while before it goes, so that a client's transfer can be watched and
cancelled half way.  A slow server, not a hung line: the held flats go
from a thread of their own, one every MS, while the connection reads on
and answers other requests meanwhile; a cancel of the job drops its flats
not yet sent. (stall is the hung line.) slow-reply waits in the
connection's own thread: the line's next request waits its turn.

  script slow 12 200     each chunk of a download waits 0.2 s
  script slow 12 0       the download goes at full speed again
  script slow-reply 34 5000  a directory page waits 5 s as a whole, however
                         many names it holds
  script drip 34 1000    a directory page goes on the line one byte a second

A drip is a slow line rather than a slow server: the connection goes on
reading while the bytes trickle out, so the client's cancel is heard at
once; what the line carries next (other replies, keep-alives) waits its
turn behind the dripping frames. A cancel of the dripping job sends the
rest of the frame under way at once, so that the line stays whole, and
drops the job's frames not yet begun.
"""

import collections
import threading
import time

RULES = {
    "slow": "OP MS: every reply flat of request OP (chunks within its job too) waits MS ms after the one before; "
            "other requests are answered meanwhile",
    "slow-reply": "OP MS: the replies of request OP wait MS ms once before they go",
    "drip": "OP MS: the replies of request OP go on the line one byte every MS ms; a cancel ends the drip",
}


def clear(rules):
    rules.slow = {}                   # opcode -> seconds each reply flat waits
    rules.slow_reply = {}             # opcode -> seconds a reply waits as a whole
    rules.drip = {}                   # opcode -> seconds between the bytes of its replies


def apply(rules, name, args):
    """True when the script was this module's."""
    if name not in ("slow", "slow-reply", "drip"):
        return False
    if len(args) != 2:
        raise ValueError("%s takes 2 arguments" % name)
    try:
        op, ms = int(args[0]), int(args[1])
    except ValueError:
        raise ValueError("%s: arguments are decimal numbers" % name)
    if ms < 0 or ms > 60000:
        raise ValueError("%s: the wait is 0 to 60000 ms" % name)
    table = {"slow": rules.slow, "slow-reply": rules.slow_reply, "drip": rules.drip}[name]
    if ms:
        table[op] = ms / 1000.0
    else:
        table.pop(op, None)
    return True


def hold(rules, opcode, replies):
    """Waits in the connection's thread before the replies to a request
    under slow-reply go (a slow request's replies are paced instead)."""
    if not replies or pace_of(rules, opcode):
        return
    seconds = getattr(rules, "slow_reply", {}).get(opcode, 0)
    if seconds:
        time.sleep(seconds)


def pace_of(rules, opcode):
    """(seconds between the reply flats of opcode, seconds the first waits
    on top of that) when opcode is slow, else None."""
    each = getattr(rules, "slow", {}).get(opcode, 0)
    if not each:
        return None
    return each, getattr(rules, "slow_reply", {}).get(opcode, 0)


class Pacer:
    """The held replies of a connection's slow requests: each reply's flats
    go one every so many seconds from a thread of its own, in their order;
    send(flats) puts flats on the line."""

    def __init__(self, send, closed):
        self.send, self.closed = send, closed
        self.lock = threading.Lock()
        self.cancelled = set()

    def hold(self, flats, job, each, first=0.0):
        with self.lock:
            self.cancelled.discard(job)
        threading.Thread(target=self._run, args=(list(flats), job, each, first), daemon=True,
                         name="peer-slow").start()

    def cancel(self, job):
        with self.lock:
            self.cancelled.add(job)

    def _run(self, flats, job, each, first):
        wait = each + first
        for f in flats:
            time.sleep(wait)
            wait = each
            with self.lock:
                if job in self.cancelled:
                    return
            if self.closed():
                return
            self.send([f])


def drip_of(rules, opcode):
    """Seconds between the bytes of the replies of opcode, or 0."""
    return getattr(rules, "drip", {}).get(opcode, 0)


class Line:
    """A connection's line while drips run: writes go out in their order,
    a dripping one byte at a time from a thread of its own, so that the
    connection reads on. write(data) puts the bytes on the wire."""

    def __init__(self, write, closed):
        self.write, self.closed = write, closed
        self.cond = threading.Condition()
        self.queue = collections.deque()   # (bytes, job or None, seconds per byte)
        self.busy = False
        self.cancelled = set()
        self.thread = None

    def send(self, data, job=None, seconds=0):
        """Sends data behind what waits, dripping it when seconds."""
        with self.cond:
            if not seconds and not self.queue and not self.busy:
                self.write(data)
                return
            self.queue.append((data, job, seconds))
            if self.thread is None:
                self.thread = threading.Thread(target=self._run, daemon=True, name="peer-drip")
                self.thread.start()
            self.cond.notify()

    def cancel(self, job):
        with self.cond:
            self.cancelled.add(job)

    def _run(self):
        while True:
            with self.cond:
                while not self.queue and not self.closed():
                    self.cond.wait(0.5)
                if self.closed():
                    return
                data, job, seconds = self.queue.popleft()
                self.busy = True
            try:
                if not seconds:
                    self.write(data)
                elif job not in self.cancelled:
                    for i in range(len(data)):
                        if job in self.cancelled or self.closed():
                            self.write(data[i:])
                            break
                        self.write(data[i:i + 1])
                        time.sleep(seconds)
            finally:
                with self.cond:
                    self.busy = False
