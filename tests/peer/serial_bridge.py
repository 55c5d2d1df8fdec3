"""The answering side of the serial line, bridged to the server double over TCP.

The bridge holds the master end of a pseudo-terminal; the client opens the
slave end as its comm port (a direct cable: no modem).  On the line, frames
carry packets:

    DLE STX, body (stuffed), DLE ETX, CRC-16/XMODEM of the body (stuffed,
    high byte first), DLE EOT

with DLE, XON and XOFF stuffed as DLE DLE, DLE 0x51 and DLE 0x53.  A call
packet 'C' with version 2 is answered 'A' (again for each repeat) and opens a
TCP connection to the double; any other version is answered 'R'.  A 'C' after
other packets of a call means the caller has started over (a cut line tells
this end nothing): the old connection closes without a word, what was queued
for the line is dropped and a new call begins.  Data
packets 'D' carry messages (a u16 big-endian length, then the flat) under
go-back-N with sequence numbers modulo 4096: the receiving half takes packets
strictly in order, sends one NAK per gap and answers each Sync poll 'S' with
an ACK; the sending half sends up to half a window, then polls; it goes back
to the first unacknowledged packet on a NAK, and on an ACK that shows a packet
sent before its poll missing (a line carries packets in order, so packets
sent after the poll may still be on their way), unless that poll went before
the last go-back, which sent those packets again already.

Towards the double each flat travels as one TCP frame; the double's version
packet and control words stop here (are-you-alive is answered here), and its
0x7F batches are cut into single flats, since the line carries each flat
alone.  The client's hang-up 'H' ends the TCP connection; the double's
hang-up word or close sends 'H' to the client.

With --on-call the bridge answers a version-2 call otherwise, as a server
that hangs up while the call is being set up: "hang-up" answers 'H' instead
of 'A', "accept-hang-up" answers 'A' and then 'H' at once, "ignore" answers
nothing (the caller keeps trying while a test cuts the line).

Prints "PTY <path>" once the line is ready.
"""

import argparse
import binascii
import math
import os
import pty
import fcntl
import select
import socket
import struct
import sys
import termios
import time
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import flats  # noqa: E402
import framing  # noqa: E402
import lifeline  # noqa: E402

DLE, STX, ETX, EOT = 0x10, 0x02, 0x03, 0x04
STUFFED = {0x10: b"\x10\x10", 0x11: b"\x10\x51", 0x13: b"\x10\x53"}
FRAME_MAX = 524            # body and CRC of the largest data packet
DATA_MAX = 512
MODULUS = 4096
WINDOW = 2048
VERSION = 2
LINE_ROOM = 256            # bytes the line may hold untaken before more are written
PACE_BURST = 4096          # bytes a paced port may send at once after a pause


def frame(body):
    """The frame of a packet body."""
    crc = binascii.crc_hqx(body, 0)
    return b"\x10\x02" + stuff(body) + b"\x10\x03" + stuff(bytes([crc >> 8, crc & 0xFF])) + b"\x10\x04"


def stuff(data):
    """DLE, XON and XOFF stuffed (DLE first: the DLEs put in stay single)."""
    return data.replace(b"\x10", b"\x10\x10").replace(b"\x11", b"\x10\x51").replace(b"\x13", b"\x10\x53")


def seq_body(kind, seq, sub=1):
    return bytes([ord(kind), sub, seq >> 8, seq & 0xFF])


class FrameAssembler:
    """Raw line bytes in, checked packet bodies out (bad frames are dropped)."""

    def __init__(self, trace):
        self.trace = trace
        self.lone_dle = False
        self.state = "hunt"
        self.buf = bytearray()

    def feed(self, data):
        bodies = []
        for b in data:
            if self.lone_dle:
                self.lone_dle = False
                marker = {STX: "start", ETX: "body-end", EOT: "end"}.get(b)
                symbol = None if marker else {0x51: 0x11, 0x53: 0x13}.get(b, b)
            elif b == DLE:
                self.lone_dle = True
                continue
            else:
                marker, symbol = None, b
            if marker == "start":
                self.state, self.buf = "body", bytearray()
            elif self.state == "hunt":
                continue
            elif marker == "body-end" and self.state == "body":
                self.state = "crc"
            elif marker == "end" and self.state == "crc":
                self.state = "hunt"
                body = self.check(bytes(self.buf))
                if body is not None:
                    bodies.append(body)
            elif marker is not None:
                self.trace("framing: stray marker; frame dropped")
                self.state = "hunt"
            elif len(self.buf) >= FRAME_MAX:
                self.trace("framing: frame too long; dropped")
                self.state = "hunt"
            else:
                self.buf.append(symbol)
        return bodies

    def check(self, collected):
        if len(collected) < 3:
            self.trace("framing: frame too short")
            return None
        body, crc = collected[:-2], (collected[-2] << 8) | collected[-1]
        if binascii.crc_hqx(body, 0) != crc:
            self.trace("framing: bad CRC")
            return None
        return body


class Bridge:
    def __init__(self, master, host, port, poll_ms, trace, on_call="accept", slave=None, speed=0):
        self.master = master
        # With the line's speed, this side's port sends at that pace, as a
        # port set to the line's speed does: the modem then holds little.
        self.bytes_per_s = speed / 10.0
        self.credit = 0.0
        self.paced_at = time.monotonic()
        # The line's own end, held here too: what it has not yet taken is
        # what this side is ahead of the line.
        self.slave = slave
        self.on_call = on_call
        self.host, self.port = host, port
        self.poll_s = poll_ms / 1000.0
        self.tracing = trace
        self.out = bytearray()          # the rest of the frame being written
        self.control = []               # frames of answers, ahead of data
        self.assembler = FrameAssembler(self.trace)
        self.sock = None
        self.reset()

    def trace(self, text):
        if self.tracing:
            sys.stderr.write("bridge: %s\n" % text)
            sys.stderr.flush()

    def reset(self):
        self.in_call = False
        self.call_moved = False         # a packet other than 'C' came in this call
        # Receiving half.
        self.expected = 0
        self.nak_sent = False
        self.message = None             # bytes of the message under assembly
        self.need = 0
        self.length_bytes = bytearray()
        # Sending half, counted without wrap: queue[0] is packet number `lower`.
        self.queue = []
        self.lower = self.next = self.upper = 0
        self.poll_at = None
        self.poll_wanted = False        # a poll goes once the data before it are out
        self.polls = 0
        self.poll_uppers = []           # the upper edge and go-back count of each unanswered poll
        self.go_backs = 0               # goes up at each go-back
        self.reader = framing.FrameReader()

    # -- the line --------------------------------------------------------------
    def put(self, body):
        # Answers go ahead of data, so that the client's waits for them do
        # not grow with the data already on its way.
        self.control.append(frame(body))

    def sendable(self):
        return self.next - self.lower < len(self.queue) and self.upper - self.lower < WINDOW // 2

    def next_frame(self):
        """The frame being written, or the next one: an answer, else the
        next data packet, made only now, so that a go-back finds no packet
        of the old run still waiting here to go, else a poll after them."""
        if self.out:
            return self.out
        if self.control:
            self.out = bytearray(self.control.pop(0))
        elif self.sendable():
            n = self.next
            self.out = bytearray(frame(seq_body("D", n % MODULUS) + self.queue[n - self.lower]))
            self.next += 1
            self.upper = max(self.upper, self.next)
            if not self.sendable():
                self.poll_wanted = True
        elif self.poll_wanted:
            self.poll_wanted = False
            self.out = bytearray(frame(seq_body("S", self.upper % MODULUS)))
            self.poll_uppers.append((self.upper, self.go_backs))
            # Nothing can answer a poll before it is on the line.
            self.poll_at = time.monotonic() + self.poll_s if self.upper > self.lower else None
        return self.out

    def line_room(self):
        """Whether the line has taken what was written: a port's driver
        holds little, so that this side is never far ahead of the line."""
        if self.bytes_per_s:
            now = time.monotonic()
            self.credit = min(self.credit + (now - self.paced_at) * self.bytes_per_s, PACE_BURST)
            self.paced_at = now
            if self.credit <= 0:
                return False
        if self.slave is None:
            return True
        try:
            waiting = struct.unpack("i", fcntl.ioctl(self.slave, termios.FIONREAD, b"\0\0\0\0"))[0]
        except OSError:
            return True
        return waiting < LINE_ROOM

    def on_line(self, data):
        for body in self.assembler.feed(data):
            self.on_packet(body)

    def on_packet(self, body):
        kind = chr(body[0])
        sub = body[1] if len(body) > 1 else 0
        seq = ((body[2] << 8) | body[3]) if len(body) > 3 else 0
        if kind == "C":
            version = (body[1] << 8 | body[2]) if len(body) >= 3 else 0
            if version != VERSION:
                self.trace("call with version %d rejected" % version)
                self.put(b"R")
                return
            if self.on_call == "ignore":
                self.trace("call ignored")
                return
            if self.on_call == "hang-up":
                self.trace("call answered with a hang-up")
                self.put(b"H")
                return
            if self.in_call and self.call_moved:
                # The caller starts over: its last call was lost with the
                # line (a carrier drop says nothing on the far end).
                self.trace("call in a call: the last one was lost")
                self.end_tcp(send_hangup_word=False)
                self.out.clear()
                self.control.clear()
                self.in_call = False
            if not self.in_call:
                self.reset()
                if not self.connect():
                    self.put(b"R")
                    return
                self.in_call = True
                self.trace("call accepted")
            self.put(b"A")
            if self.on_call == "accept-hang-up":
                self.trace("hanging up right after the accept")
                self.hang_up_client()
        elif not self.in_call:
            self.trace("packet %r outside a call ignored" % kind)
        elif not self.call_moved and kind != "H":
            self.call_moved = True
            self.on_packet(body)
        elif kind == "H":
            self.trace("client hung up")
            self.end_tcp(send_hangup_word=True)
            self.reset()
        elif kind == "D" and len(body) - 4 > DATA_MAX:
            self.trace("data packet of %d bytes dropped" % (len(body) - 4))
        elif kind == "D":
            if seq == self.expected % MODULUS:
                self.expected += 1
                self.nak_sent = False
                self.take_data(body[4:])
            elif not self.nak_sent:
                self.trace("gap: got %d, expected %d" % (seq, self.expected % MODULUS))
                self.put(seq_body("-", self.expected % MODULUS, sub))
                self.nak_sent = True
        elif kind == "S":
            self.put(seq_body("+", self.expected % MODULUS, sub))
            self.nak_sent = False
        elif kind in "+-":
            self.on_reply(seq, kind == "-")
        else:
            self.trace("invalid packet %r" % kind)

    # -- receiving half: messages of the client ---------------------------------
    def take_data(self, data):
        at = 0
        while at < len(data):
            if self.message is None:
                self.length_bytes.append(data[at])
                at += 1
                if len(self.length_bytes) == 2:
                    self.need = (self.length_bytes[0] << 8) | self.length_bytes[1]
                    self.length_bytes = bytearray()
                    if self.need:
                        self.message = bytearray()
                continue
            n = min(self.need - len(self.message), len(data) - at)
            self.message += data[at:at + n]
            at += n
            if len(self.message) == self.need:
                flat, self.message = bytes(self.message), None
                self.trace("flat to the double: %d bytes" % len(flat))
                if self.sock:
                    try:
                        self.sock.sendall(framing.encode_frame(flat))
                    except OSError:
                        self.double_gone()

    # -- sending half: messages of the double ----------------------------------
    def queue_flat(self, flat):
        wire = bytes([len(flat) >> 8, len(flat) & 0xFF]) + flat
        for at in range(0, len(wire), DATA_MAX):
            self.queue.append(wire[at:at + DATA_MAX])
        self.send_more()

    def send_more(self):
        # The packets go as the line takes them (next_frame), a poll after
        # them; with none to send, a poll for what is still unanswered.
        if self.sendable() or (self.upper > self.lower and self.poll_at is None):
            self.poll()

    def poll(self):
        self.poll_wanted = True
        # Runs once the poll goes out (next_frame).
        self.poll_at = math.inf

    def on_reply(self, seq, nak):
        k = (seq - self.lower) % MODULUS
        if k > self.upper - self.lower:
            self.trace("reply %d outside the window" % seq)
            return
        del self.queue[:k]
        self.lower += k
        # An answer past the packet to send next (one sent again after a
        # go-back had arrived the first time): sending goes on from there.
        self.next = max(self.next, self.lower)
        polled = self.poll_uppers.pop(0) if self.poll_uppers and not nak else None
        # A poll sent before the last go-back finds missing what that go-back
        # is sending again: going back for it would send it a third time.
        if nak or (polled is not None and polled[1] == self.go_backs and self.lower < polled[0]):
            self.next = self.lower
            self.go_backs += 1
        # All sent has arrived: nothing to wait for. The polls still kept
        # wait for their answers, which can ask for nothing again.
        if not self.poll_uppers or self.lower == self.upper:
            self.poll_at = None
        self.polls = 0
        if self.queue:
            self.send_more()

    def on_timer(self):
        if self.poll_at is not None and time.monotonic() >= self.poll_at:
            self.polls += 1
            if self.polls > 10:
                self.trace("no reply to polls; hanging up")
                self.hang_up_client()
                return
            # The answer is late or lost. Each answer that comes is still
            # matched with its own poll: taken for the answer to this one, a
            # late answer would send again what is still on its way.
            self.poll()

    # -- the double -------------------------------------------------------------
    def connect(self):
        try:
            self.sock = socket.create_connection((self.host, self.port), timeout=5)
            self.sock.settimeout(None)
        except OSError as e:
            self.trace("double unreachable: %s" % e)
            self.sock = None
            return False
        return True

    def on_tcp(self):
        try:
            data = self.sock.recv(65536)
        except OSError:
            data = b""
        if not data:
            self.double_gone()
            return
        try:
            payloads = self.reader.feed(data)
        except framing.FrameError as e:
            self.trace("bad frame from the double: %s" % e)
            self.double_gone()
            return
        for payload in payloads:
            word = framing.classify(payload)
            if word == "hang-up":
                self.double_gone()
                return
            if word == "are-you-alive":
                self.sock.sendall(framing.encode_frame(framing.KEEP_ALIVE))
            if word is not None:
                continue
            if payload[:3] == b"\x7f\x00\x00" and len(payload) == 5:
                continue                 # the version packet
            for flat in flats.split_packet(payload):
                self.trace("flat to the client: %d bytes" % len(flat))
                self.queue_flat(flat)

    def double_gone(self):
        self.trace("the double ended the connection")
        self.end_tcp(send_hangup_word=False)
        self.hang_up_client()

    def hang_up_client(self):
        self.put(b"H")
        self.end_tcp(send_hangup_word=True)
        self.reset()

    def end_tcp(self, send_hangup_word):
        if self.sock is None:
            return
        try:
            if send_hangup_word:
                self.sock.sendall(framing.encode_frame(framing.HANG_UP))
        except OSError:
            pass
        self.sock.close()
        self.sock = None

    # -- the loop -----------------------------------------------------------------
    def run(self):
        while True:
            readers = [self.master] + ([self.sock] if self.sock else [])
            room = self.line_room()
            writers = [self.master] if room and self.next_frame() else []
            # While the line is full, its room is looked at again soon.
            r, w, _ = select.select(readers, writers, [], 0.05 if room else 0.002)
            if self.master in w:
                try:
                    n = os.write(self.master, self.out)
                    del self.out[:n]
                    self.credit -= n
                except BlockingIOError:
                    pass
            if self.master in r:
                try:
                    data = os.read(self.master, 65536)
                except OSError:
                    data = b""
                if data:
                    self.on_line(data)
            if self.sock is not None and self.sock in r:
                self.on_tcp()
            self.on_timer()


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--server-port", type=int, required=True, help="TCP port of the double on the host")
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--poll-ms", type=int, default=2000, help="time to wait for the answer to a poll once it is on the line")
    p.add_argument("--trace", action="store_true", help="trace packets to stderr")
    p.add_argument("--speed", type=int, default=0, help="line speed in bits per second to pace sending at (0: none)")
    p.add_argument("--on-call", choices=("accept", "hang-up", "accept-hang-up", "ignore"), default="accept",
                   help="how a call is answered")
    args = p.parse_args(argv)
    lifeline.end_with_parent()
    master, slave = pty.openpty()
    tty.setraw(slave)
    os.set_blocking(master, False)
    # The bridge keeps the slave open too, so the line survives the client
    # closing and opening its port between calls.
    print("PTY %s" % os.ttyname(slave), flush=True)
    try:
        Bridge(master, args.host, args.server_port, args.poll_ms, args.trace, args.on_call, slave, args.speed).run()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
