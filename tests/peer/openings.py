"""Further ways a connection can open badly, for the client's end-to-end
tests: a version other than the client's after a valid frame, frames whose
length prefix lies, bytes that are no frames at all, and a valid version
followed by well-framed packets of random bytes."""

import random
import struct
import time

import framing

OPENINGS = {
    "version": "HEX: announce that version (e.g. version:0100)",
    "length": "HEX: a frame whose length prefix is HEX (e.g. length:7fff, length:ffffffff)",
    "garbage": "[SEED]: random bytes that are no frames",
    "text": "a line of text instead of frames",
    "junk": "[SEED]: a valid version, then framed packets of random bytes",
}


def make(name, args):
    """The opening for a script, or None when it is not one of these."""
    if name not in OPENINGS:
        return None
    try:
        if name in ("version", "length") and len(args) == 1:
            return (name, int(args[0], 16))
        if name in ("garbage", "junk") and len(args) <= 1:
            return (name, int(args[0]) if args else 1)
        if name == "text" and not args:
            return (name, 0)
    except ValueError:
        pass
    raise ValueError("%s: %s" % (name, OPENINGS[name]))


def opening(conn, script):
    """Sends the opening of script on conn; False when it is none of these."""
    if not isinstance(script, tuple):
        return False
    name, value = script
    if name == "version":
        conn.send_packet(framing.version_packet(value))
    elif name == "length":
        conn.send_raw(struct.pack("<I", value) + framing.version_packet() + bytes([framing.FRAME_TRAILER]))
    elif name == "garbage":
        rnd = random.Random(value)
        conn.send_raw(bytes(rnd.randrange(256) for _ in range(200)))
    elif name == "text":
        conn.send_raw(b"HTTP/1.0 400 Bad Request\r\nContent-Type: text/plain\r\n\r\nNot here.\r\n")
    elif name == "junk":
        conn.send_packet(framing.version_packet())
        # Once the client has built its connection on the version.
        time.sleep(0.5)
        rnd = random.Random(value)
        for _ in range(20):
            payload = bytes(rnd.randrange(256) for _ in range(rnd.randrange(3, 40)))
            conn.send_packet(payload)
    return True
