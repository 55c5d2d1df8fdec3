"""Flats (the protocol's messages), batches of flats, and the logon digests.

A flat is a little-endian byte string: u8/u16/u32 fields, compact numbers (one
byte 0..254, else 0xFF and a u16), counted strings (number length + bytes) and
times (u32 seconds, never written below 0x2000000).  A batch is 0x7F, a u16
count and each flat as number length + bytes.
"""

import hashlib
import struct
import unicodedata

MIN_TIME = 0x2000000
MAX_FLAT = 0xFFFF


class FlatError(Exception):
    """A flat or batch ended early or does not hold what it claims."""


class FlatWriter:
    def __init__(self):
        self._b = bytearray()

    def byte(self, v):
        self._b += struct.pack("<B", v & 0xFF)
        return self

    def short(self, v):
        self._b += struct.pack("<H", v & 0xFFFF)
        return self

    def long(self, v):
        self._b += struct.pack("<I", v & 0xFFFFFFFF)
        return self

    def number(self, v):
        v &= 0xFFFF
        if v <= 254:
            self._b.append(v)
        else:
            self._b += b"\xff" + struct.pack("<H", v)
        return self

    def string(self, s):
        data = s.encode("cp1252") if isinstance(s, str) else bytes(s)
        if len(data) > 0xFFFF:
            raise FlatError("string of %d bytes cannot be counted" % len(data))
        self.number(len(data))
        self._b += data
        return self

    def time(self, seconds):
        return self.long(max(int(seconds), MIN_TIME))

    def raw(self, data):
        self._b += data
        return self

    def mark_length(self):
        """Start a u16 length block; returns the token for end_length."""
        pos = len(self._b)
        self.short(0)
        return pos

    def end_length(self, pos):
        struct.pack_into("<H", self._b, pos, len(self._b) - pos - 2)
        return self

    def bytes(self):
        if len(self._b) > MAX_FLAT:
            raise FlatError("flat of %d bytes is too large" % len(self._b))
        return bytes(self._b)

    def __len__(self):
        return len(self._b)


class FlatReader:
    """Reads fields from the front of a flat; never reads past its end."""

    def __init__(self, data):
        self.data = bytes(data)
        self.pos = 0

    def left(self):
        return len(self.data) - self.pos

    def _take(self, n, what):
        if n > self.left():
            raise FlatError("flat ends inside %s (%d of %d bytes left)" % (what, self.left(), n))
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def byte(self):
        return self._take(1, "a byte")[0]

    def short(self):
        return struct.unpack("<H", self._take(2, "a u16"))[0]

    def long(self):
        return struct.unpack("<I", self._take(4, "a u32"))[0]

    def number(self):
        b = self.byte()
        if b != 0xFF:
            return b
        return self.short()

    def signed_number(self):
        v = self.number()
        return v - 0x10000 if v & 0x8000 else v

    def string(self):
        n = self.number()
        return self._take(n, "a string")

    def raw(self, n):
        return self._take(n, "raw bytes")

    def rest(self):
        return self._take(self.left(), "the rest")


def make_batch(flats):
    w = FlatWriter()
    w.byte(0x7F).short(len(flats))
    for f in flats:
        w.number(len(f)).raw(f)
    return w.bytes()


def split_packet(packet):
    """The flats of a data packet: a 0x7F batch, or one flat by itself."""
    if not packet:
        raise FlatError("empty data packet")
    if packet[0] != 0x7F:
        return [bytes(packet)]
    r = FlatReader(packet)
    r.byte()
    count = r.short()
    flats = []
    for _ in range(count):
        flats.append(r.string())
    if r.left():
        raise FlatError("%d stray bytes after a batch of %d flats" % (r.left(), count))
    return flats


# Windows-1252 upper-case letters and their lower-case partners.
_UPPER_1252 = list(range(0x41, 0x5B)) + [0x8A, 0x8C, 0x8E] + \
    [c for c in range(0xC0, 0xDF) if c != 0xD7]
_LOWER_TABLE = bytearray(range(256))
for _c in _UPPER_1252:
    _LOWER_TABLE[_c] = _c + 0x10 if 0x8A <= _c <= 0x8E else _c + 0x20
_LOWER_TABLE[0x9F] = 0xFF                     # Y with diaeresis
_UPPER_1252.append(0x9F)
LOWER_1252 = bytes(_LOWER_TABLE)


def lower_1252(data):
    return bytes(data).translate(LOWER_1252)


def password_digest(password):
    """P: MD5 of the password lower-cased with the Windows-1252 table."""
    data = password.encode("cp1252") if isinstance(password, str) else bytes(password)
    return hashlib.md5(lower_1252(data)).digest()


def logon_answer(digest, nonce):
    """What a client proves at logon: MD5(P || nonce)."""
    return hashlib.md5(bytes(digest) + bytes(nonce)).digest()


def collation_table(locale=0x0409):
    """The 774-byte collation the server hands out at logon: 'S', 1, locale,
    then the class, case and order tables of Windows-1252."""
    lower_of = {c: LOWER_1252[c] for c in _UPPER_1252}
    upper_of = {v: k for k, v in lower_of.items()}
    cls = bytearray(256)
    case = bytearray(256)
    for c in range(256):
        if c in lower_of:
            cls[c] = 1
            case[c] = lower_of[c]
        elif c in upper_of:
            cls[c] = 2
            case[c] = upper_of[c]
        elif c in (0x83, 0xAA, 0xB5, 0xBA, 0xDF):  # lower-case letters without a partner
            cls[c] = 2
            case[c] = c
        elif 0x30 <= c <= 0x39 or c in (0xB2, 0xB3, 0xB9):
            cls[c] = 4

    def key(c):
        if cls[c] & 3:
            base = LOWER_1252[c]
            try:
                ch = unicodedata.normalize("NFD", bytes([base]).decode("cp1252"))[0]
            except UnicodeDecodeError:
                ch = chr(base)
            # A letter sits next to its case partner, so that comparing
            # without case is a consistent order.
            return (2, ch, base, c)
        if cls[c] & 4:
            return (1, "", c)
        return (0, "", c)

    order = bytearray(256)
    for rank, c in enumerate(sorted(range(256), key=key)):
        order[c] = rank
    return b"S\x01" + struct.pack("<I", locale) + bytes(cls) + bytes(case) + bytes(order)
