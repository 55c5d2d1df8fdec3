#!/usr/bin/env python3
"""A TCP proxy between the client and the server double that spoils the
server's side of the line frame by frame, as a faulty link or a middle box
would: the client talks to the proxy's port, the proxy to the double's.

It reads the session layer in both directions (frames, 0x7F batches, flats)
to know which job ids belong to which requests, and so where the logon's
reply and a request's frames are. Faults hit the first connection only, so
that a second logon through the same proxy meets a sound line.

Faults (--fault, several allowed):
  cut-after-logon[:HOW]    the line closes right after the frame that holds
                           the logon's status reply; HOW is close (both
                           ways, the default), reset (the client's side
                           with a reset) or half (only the way to the
                           client: what the client sends still goes on)
  cut-after-challenge[:HOW]  the same right after the logon's challenge
  cut-after-logon-records[:HOW]  the same right after the frame that ends
                           the logon's records (the tree after the status)
  count:OP:N:VALUE         the N-th 0x7F batch frame of the replies to
                           request OP (67: the logon's) gets VALUE as its
                           count of flats
  strays:N[:OP]            N frames follow the logon's status reply (or the
                           first reply frame of request OP), each one flat
                           under a job id no request of the client had
  cut-after-frame:N[:HOW]  the line closes right after the N-th frame sent
                           to the client (the version counts)
  cut-each-frame[:HOW]     every connection is cut: the k-th one right after
                           its k-th frame, so that logging on again and again
                           meets a cut after each frame of the logon in turn
                           (the proxy is never sound again)
  swap-after-challenge     after the logon's challenge, its next reply flat
                           goes out under the job id the client's next
                           request takes, and that id's first reply flat
                           under the logon's: two replies' ids swapped
  random:SEED[:PERCENT]    each frame to the client is spoilt with that
                           chance (20 % unless given), drawn from SEED: its
                           flats past their job ids turn to 0xFF bytes, its
                           last flat loses its back half, it is dropped, or
                           the line closes after it

usage: wireproxy.py --upstream PORT [--port 0] [--fault F ...] [--log FILE]
Prints "LISTENING port" once it takes connections; the log tells each
frame it passed on (direction, opcodes or job ids, flats) and each fault
it carried out ("FAULT ...").
"""

import argparse
import os
import random
import socket
import struct
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import framing  # noqa: E402
import flats  # noqa: E402

LOGON = 67
MORE_FOLLOW = 0x0080
PENDING_IDS = 0x8000
FIRST_JOB = 0x8000          # job ids are 0x8000 .. 0xFFFF


def parse_faults(words):
    faults = {"cut": None, "how": "close", "count": {}, "strays": 0, "strays_after": LOGON, "cut_frame": None,
              "each": False, "swap": False, "random": None}

    def how(parts, at):
        faults["how"] = parts[at] if len(parts) > at else "close"
        if faults["how"] not in ("close", "reset", "half"):
            raise ValueError("a cut is close, reset or half, not %r" % faults["how"])
    for word in words:
        parts = word.split(":")
        if parts[0] in ("cut-after-challenge", "cut-after-logon", "cut-after-logon-records") and len(parts) <= 2:
            faults["cut"] = parts[0]
            how(parts, 1)
        elif parts[0] == "cut-after-frame" and len(parts) in (2, 3):
            faults["cut_frame"] = int(parts[1], 0)
            how(parts, 2)
        elif parts[0] == "cut-each-frame" and len(parts) <= 2:
            faults["each"] = True
            how(parts, 1)
        elif parts[0] == "swap-after-challenge" and len(parts) == 1:
            faults["swap"] = True
        elif parts[0] == "random" and len(parts) in (2, 3):
            faults["random"] = (int(parts[1], 0), int(parts[2], 0) if len(parts) == 3 else 20)
        elif parts[0] == "count" and len(parts) == 4:
            faults["count"][(int(parts[1], 0), int(parts[2], 0))] = int(parts[3], 0) & 0xFFFF
        elif parts[0] == "strays" and len(parts) in (2, 3):
            faults["strays"] = int(parts[1], 0)
            if len(parts) == 3:
                faults["strays_after"] = int(parts[2], 0)
        else:
            raise ValueError("unknown fault %r" % word)
    return faults


def packet_flats(packet):
    """The flats of a data packet, or [] for a control word, the version
    packet or bytes that do not read as flats (passed on as they are)."""
    if framing.classify(packet) or (len(packet) == 5 and packet[:3] == b"\x7f\x00\x00"):
        return []
    try:
        return flats.split_packet(packet)
    except flats.FlatError:
        return []


def head(flat):
    """The first number of a flat and where the rest begins, or (None, 0)."""
    r = flats.FlatReader(flat)
    try:
        return r.number(), r.pos
    except flats.FlatError:
        return None, 0


class Line:
    """One client's connection and its way to the double."""

    def __init__(self, client, upstream_port, faults, log, number=1):
        self.client = client
        self.log = log
        self.number = number          # the proxy's count of connections
        self.frames_down = 0          # frames sent to the client so far
        self.held = None              # how far the swap went
        self.swapped = False
        self.rng = random.Random(faults["random"][0]) if faults["random"] else None
        self.server = socket.create_connection(("127.0.0.1", upstream_port))
        self.faults = faults
        self.lock = threading.RLock()
        self.opcodes = {}            # job id -> opcode of the client's request
        self.logon_replies = 0       # flats seen under the logon's job id
        self.frames_of = {}          # opcode -> batch frames of its replies so far
        self.strays_sent = False
        self.closed = False

    def run(self):
        up = threading.Thread(target=self.pump_up, daemon=True)
        up.start()
        self.pump_down()
        up.join()

    def close(self, how="close"):
        with self.lock:
            if self.closed:
                return
            self.closed = how != "half"
        if how == "half":
            # The client reads the line's end; what it sends still goes on.
            try:
                self.client.shutdown(socket.SHUT_WR)
            except OSError:
                pass
            return
        if how == "reset":
            self.client.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.client.close()
        for s in (self.client, self.server):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()

    def pump_up(self):
        """Client to double: passed on as it stands, its requests noted."""
        reader = framing.FrameReader()
        try:
            while True:
                data = self.client.recv(65536)
                if not data:
                    break
                for payload in reader.feed(data):
                    for flat in packet_flats(payload):
                        r = flats.FlatReader(flat)
                        try:
                            opcode, job = r.number(), r.number()
                        except flats.FlatError:
                            continue
                        if job >= FIRST_JOB:
                            with self.lock:
                                self.opcodes[job] = opcode
                    self.note("up %s" % describe(payload, True))
                self.server.sendall(data)
        except (OSError, framing.FrameError):
            pass
        self.close()

    def pump_down(self):
        """Double to client, frame by frame, spoilt as the faults say."""
        reader = framing.FrameReader()
        try:
            while True:
                data = self.server.recv(65536)
                if not data:
                    break
                for payload in reader.feed(data):
                    if not self.pass_down(payload):
                        self.close(self.faults["how"])
                        if self.faults["how"] == "half":
                            # The double's further frames go nowhere.
                            while self.server.recv(65536):
                                pass
                        return
        except (OSError, framing.FrameError):
            pass
        self.close()

    def pass_down(self, payload):
        """Sends one frame on; False once the line is to be cut."""
        f = self.faults
        if f["swap"] and not self.swapped and self.logon_replies >= 1:
            with self.lock:
                payload = self.swap(payload)
            if payload is None:
                return True
        if self.rng is not None:
            payload, cut = self.spoil_at_random(payload)
            if payload is None:
                return not cut
        found = packet_flats(payload)
        challenge_here, status_here, records_end_here, opcode = False, False, False, None
        with self.lock:
            for flat in found:
                job, at = head(flat)
                if job is None or job < FIRST_JOB:
                    continue
                if opcode is None:
                    opcode = self.opcodes.get(job)
                if self.opcodes.get(job) != LOGON:
                    continue
                self.logon_replies += 1
                # The first reply is the challenge, the second the status;
                # the records follow the status.
                if self.logon_replies == 1:
                    challenge_here = True
                elif self.logon_replies == 2:
                    status_here = True
                elif self.logon_replies > 2 and len(flat) >= at + 2:
                    flags = struct.unpack_from("<H", flat, at)[0]
                    if not flags & (MORE_FOLLOW | PENDING_IDS):
                        records_end_here = True
            if payload[:1] == b"\x7f" and found and opcode is not None:
                n = self.frames_of.get(opcode, 0) + 1
                self.frames_of[opcode] = n
                if (opcode, n) in f["count"]:
                    payload = payload[:1] + struct.pack("<H", f["count"][(opcode, n)]) + payload[3:]
                    self.note("FAULT count of batch frame %d of request %d: 0x%04X" % (n, opcode, f["count"][(opcode, n)]))
        self.send_down(payload)
        if self.frames_down == f["cut_frame"]:
            self.note("FAULT connection %d: cut after frame %d (%s)" % (self.number, self.frames_down, f["how"]))
            return False
        after = status_here if f["strays_after"] == LOGON else \
            opcode == f["strays_after"] and self.frames_of.get(opcode) == 1 and payload[:1] == b"\x7f"
        if after and f["strays"] and not self.strays_sent:
            self.strays_sent = True
            used = set(self.opcodes)
            free = [j for j in range(FIRST_JOB, FIRST_JOB + 0x1000) if j not in used]
            for _ in range(f["strays"]):
                stray = flats.FlatWriter().number(random.choice(free)) \
                    .raw(bytes(random.randrange(256) for _ in range(random.randrange(1, 9)))).bytes()
                self.client.sendall(framing.encode_frame(stray))
            self.note("FAULT %d stray frames" % f["strays"])
        if (challenge_here and f["cut"] == "cut-after-challenge") or \
                (status_here and f["cut"] == "cut-after-logon") or \
                (records_end_here and f["cut"] == "cut-after-logon-records"):
            self.note("FAULT %s (%s)" % (f["cut"], f["how"]))
            return False
        return True

    def swap(self, payload):
        """The frame with its job ids swapped: after the challenge, the
        logon's next reply flat goes out under the job id the client's next
        request takes (ids count down), and the first reply flat under that
        id goes out under the logon's. Under the lock."""
        found = packet_flats(payload)
        logon = next((j for j, op in self.opcodes.items() if op == LOGON), None)
        if logon is None or not found:
            return payload
        other = logon - 1 if logon > FIRST_JOB else 0xFFFF
        out = []
        for flat in found:
            job, at = head(flat)
            if self.held is None and job == logon:
                self.held = "sent"
                self.note("FAULT logon reply under job id %04X" % other)
                flat = flats.FlatWriter().number(other).raw(flat[at:]).bytes()
            elif self.held == "sent" and job == other:
                self.swapped = True
                self.note("FAULT reply of job %04X under the logon's id %04X" % (other, logon))
                flat = flats.FlatWriter().number(logon).raw(flat[at:]).bytes()
            out.append(flat)
        return flats.make_batch(out) if payload[:1] == b"\x7f" else out[0]

    def send_down(self, payload):
        with self.lock:
            self.note("down %s" % describe(payload, False))
            self.client.sendall(framing.encode_frame(payload))
            self.frames_down += 1

    def spoil_at_random(self, payload):
        """The frame as the drawn fault leaves it, and whether the line is
        cut after it; (None, cut) when it goes nowhere."""
        chance = self.faults["random"][1]
        found = packet_flats(payload)
        if not found or self.rng.randrange(100) >= chance:
            return payload, False
        fault = self.rng.choice(("garble", "truncate", "drop", "cut"))
        self.note("FAULT random %s of frame %d" % (fault, self.frames_down + 1))
        if fault == "drop":
            return None, False
        if fault == "cut":
            self.send_down(payload)
            return None, True
        spoilt = []
        for n, flat in enumerate(found):
            _, at = head(flat)
            if fault == "garble":
                flat = flat[:at] + b"\xff" * max(1, len(flat) - at)
            elif n == len(found) - 1:
                flat = flat[:at + (len(flat) - at) // 2]
            spoilt.append(flat)
        return (flats.make_batch(spoilt) if payload[:1] == b"\x7f" else spoilt[0]), False

    def note(self, text):
        if self.log:
            with self.lock:
                self.log.write(text + "\n")
                self.log.flush()


def describe(payload, up):
    """A frame in a few words: its flats' first numbers (opcode and job id
    going up, job id or message id coming down), or what else it is."""
    word = framing.classify(payload)
    if word:
        return word
    found = packet_flats(payload)
    if not found:
        return "%d bytes" % len(payload)
    parts = []
    for flat in found:
        r = flats.FlatReader(flat)
        try:
            parts.append("%d/%04X" % (r.number(), r.number()) if up else "%04X" % r.number())
        except flats.FlatError:
            parts.append("?")
    return ("batch " if payload[:1] == b"\x7f" else "") + " ".join(parts)


def serve(listener, upstream_port, faults, log):
    number = 0
    while True:
        client, _ = listener.accept()
        number += 1
        if faults["each"]:
            mine = dict(faults, cut_frame=number)
        else:
            mine = faults if number == 1 else parse_faults([])
        line = Line(client, upstream_port, mine, log, number)
        threading.Thread(target=line.run, daemon=True).start()


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--upstream", type=int, required=True, help="the double's port")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--fault", action="append", default=[])
    p.add_argument("--log", help="a file that tells the frames passed on and the faults")
    args = p.parse_args()
    faults = parse_faults(args.fault)
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(8)
    print("LISTENING %d" % listener.getsockname()[1], flush=True)
    serve(listener, args.upstream, faults, open(args.log, "w") if args.log else None)


if __name__ == "__main__":
    main()
