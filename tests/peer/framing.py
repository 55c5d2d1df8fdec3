"""Transport frames and the session layer's packets, as the discussion server sees them.

A frame on the wire is a u32 little-endian length (payload length + 4), the payload
and a trailing byte 0xEA.  Inside a frame, a session-layer packet is either one of
five 2-byte control words, the 5-byte version packet, or data (flats).
"""

import struct

FRAME_TRAILER = 0xEA
MAX_FRAME = 0x7FFF                    # whole frame: prefix + payload + trailer
MAX_PAYLOAD = MAX_FRAME - 5

PROTOCOL_VERSION = 0x010B

# Control words travel as a u16 little-endian, so 0x0100 is the bytes 00 01.
HANG_UP = b"\x00\x01"
SERVER_FULL = b"\x00\x02"
KEEP_ALIVE = b"\x00\x03"
ARE_YOU_ALIVE = b"\x00\x04"
WHAT_VERSION = b"\x00\x05"
CONTROL_WORDS = {
    HANG_UP: "hang-up",
    SERVER_FULL: "server-full",
    KEEP_ALIVE: "keep-alive",
    ARE_YOU_ALIVE: "are-you-alive",
    WHAT_VERSION: "what-version",
}


class FrameError(Exception):
    """The peer sent bytes that cannot be a frame; the connection must end."""


def version_packet(version=PROTOCOL_VERSION):
    return b"\x7f\x00\x00" + struct.pack("<H", version & 0xFFFF)


def encode_frame(payload, trailer=FRAME_TRAILER):
    if len(payload) > MAX_PAYLOAD:
        raise ValueError("payload of %d bytes does not fit in a frame" % len(payload))
    return struct.pack("<I", len(payload) + 4) + bytes(payload) + bytes([trailer])


def classify(packet):
    """Name of the control word a packet is, or None for data.

    Only a packet that is exactly one of the five words counts: a batch of one
    to four flats starts 7F 01..7F 04, which read as a u16 falls in the range of
    the control words, and must still be data.
    """
    return CONTROL_WORDS.get(bytes(packet))


class FrameReader:
    """Progressive frame decoder: feed any pieces of bytes, take whole payloads.

    Need-more-bytes is not an error; a bad length or trailer raises FrameError
    and leaves the reader unusable (the caller closes the connection).
    """

    def __init__(self):
        self._buf = bytearray()
        self.failed = False

    def feed(self, data):
        """Add bytes and return the list of complete payloads now available."""
        if self.failed:
            raise FrameError("reader already failed")
        self._buf += data
        frames = []
        while len(self._buf) >= 4:
            total = struct.unpack_from("<I", self._buf)[0]
            if total < 4:
                self.failed = True
                raise FrameError("frame length %d is below its own prefix" % total)
            if total + 1 > MAX_FRAME:
                self.failed = True
                raise FrameError("frame length %d exceeds the frame limit" % total)
            if len(self._buf) < total + 1:
                break
            if self._buf[total] != FRAME_TRAILER:
                self.failed = True
                raise FrameError("frame trailer is 0x%02X, not 0xEA" % self._buf[total])
            frames.append(bytes(self._buf[4:total]))
            del self._buf[:total + 1]
        return frames

    @property
    def pending(self):
        """Bytes held that do not yet make a whole frame."""
        return len(self._buf)
