"""Read lists as the server double keeps and streams them.

A read list says which item ids a user has not read.  On the wire it is a
set of rows: row = (id >> 19) & 0x1FFF, bit = id & 0x7FFFF; a bit of 1 is
unread, and ids in no row, or past a row's length, count as unread.

Stream form: a presence vector (one bit per row, set for a row that is
sent) in vector form 0, then each present row as a compressed set: 'C',
version 2, its mixed words, its ones index and its zeros index (vectors in
form 2), and its length in bits.  The record block stream cuts that into
flats under a job id: [121, 1, u32 version, ...], [0, ...] as needed,
[14]; a flat is closed once it holds 8192 bytes.
"""

import struct

import flats

BLOCK_FIRST, BLOCK_MORE, BLOCK_END = 121, 0, 14
BLOCK_BYTES = 8192
ROW_MASK = 0x1FFF
BIT_MASK = 0x7FFFF
MAX_ROWS = 0x2000
SET_MARK = 0x43
ONES = 0xFFFFFFFF


class ReadListError(Exception):
    """Bytes that are not a read list."""


def row_of(item_id):
    return (item_id >> 19) & ROW_MASK


def bit_of(item_id):
    return item_id & BIT_MASK


# -- writing ----------------------------------------------------------------
def _vector_form0(bits, default_mode=1):
    """A bit vector in form 0: grow step, capacity, words in use (compact
    numbers), u32 length, u16 default mode, fill byte, capacity words."""
    words = [0] * ((len(bits) + 31) // 32)
    for n, b in enumerate(bits):
        if b:
            words[n // 32] |= 1 << (n % 32)
    capacity = max(2, len(words))
    words += [0] * (capacity - len(words))
    w = flats.FlatWriter().number(2).number(capacity).number((len(bits) + 31) // 32)
    w.long(len(bits)).short(default_mode).byte(0)
    for word in words:
        w.long(word)
    return w.bytes()


def _vector_form2(length, words):
    w = flats.FlatWriter().long(length)
    for word in words:
        w.long(word)
    return w.bytes()


def _index(flags):
    words = [0] * ((len(flags) + 31) // 32)
    for n, f in enumerate(flags):
        if f:
            words[n // 32] |= 1 << (n % 32)
    return _vector_form2(len(flags), words)


def encode_row(bits):
    """One row from {bit: 0 or 1}; bits between those given are unread."""
    length = max(bits) + 1 if bits else 0
    nwords = (length + 31) // 32
    words = []
    for w in range(nwords):
        word = 0
        for b in range(32):
            n = w * 32 + b
            if n < length and bits.get(n, 1):
                word |= 1 << b
        words.append(word)
    # Whole words of ones or zeros go to the indexes; the last word only
    # when the row's length fills it.
    whole = [w < nwords - 1 or length % 32 == 0 for w in range(nwords)]
    ones = [whole[w] and words[w] == ONES for w in range(nwords)]
    zeros = [whole[w] and words[w] == 0 for w in range(nwords)]
    mixed = [words[w] for w in range(nwords) if not ones[w] and not zeros[w]]
    return (bytes([SET_MARK, 2]) + _vector_form2(32 * len(mixed), mixed) + _index(ones)
            + _index(zeros) + struct.pack("<I", length))


def encode(unread, known):
    """The presence vector and the rows [(row, bytes)] of a read list over
    the known ids, unread ones set."""
    rows = {}
    for item_id in known:
        rows.setdefault(row_of(item_id), {})[bit_of(item_id)] = 1 if item_id in unread else 0
    count = max(rows) + 1 if rows else 0
    presence = _vector_form0([r in rows for r in range(count)])
    return presence, [(r, encode_row(rows[r])) for r in sorted(rows)]


def block_flats(job, version, unread, known, block_bytes=BLOCK_BYTES):
    """The flats of the record block stream, each beginning with the job id."""
    presence, rows = encode(unread, known)
    out = []
    w = flats.FlatWriter().number(job).byte(BLOCK_FIRST).byte(1).long(version).raw(presence)
    for n, (_, data) in enumerate(rows):
        if len(w) >= block_bytes:
            out.append(w.bytes())
            w = flats.FlatWriter().number(job).byte(BLOCK_MORE)
        w.raw(data)
    out.append(w.bytes())
    out.append(flats.FlatWriter().number(job).byte(BLOCK_END).bytes())
    return out


# -- reading ----------------------------------------------------------------
def _read_form0(r):
    r.number()                                   # grow step
    capacity = r.number()
    r.number()                                   # words in use: follows from the length
    length = r.long()
    r.short()                                    # default mode
    r.byte()                                     # fill
    if capacity < (length + 31) // 32:
        raise ReadListError("a vector of %d bits in %d words" % (length, capacity))
    words = [r.long() for _ in range(capacity)]
    return [(words[n // 32] >> (n % 32)) & 1 for n in range(length)]


def _read_form2(r):
    length = r.long()
    if length > 32 * 0x7FFF:
        raise ReadListError("a vector of %d bits" % length)
    words = [r.long() for _ in range((length + 31) // 32)]
    return length, words


class Row:
    """A compressed set, read back."""

    def __init__(self, r):
        mark, version = r.byte(), r.byte()
        if mark != SET_MARK or version != 2:
            raise ReadListError("a row marked %r, version %d" % (chr(mark), version))
        _, self.mixed = _read_form2(r)
        self.ones_len, self.ones = _read_form2(r)
        self.zeros_len, self.zeros = _read_form2(r)
        self.length = r.long()
        if self.length > BIT_MASK + 1:
            raise ReadListError("a row of %d bits" % self.length)
        # Each word of the row once: all ones, all zeros, or its mixed word.
        self.words = []
        below = 0
        for w in range((self.length + 31) // 32):
            if w >= self.ones_len or self._bit(self.ones, w):
                self.words.append(ONES)
                below += 1
            elif w < self.zeros_len and self._bit(self.zeros, w):
                self.words.append(0)
                below += 1
            else:
                at = w - below
                self.words.append(self.mixed[at] if at < len(self.mixed) else ONES)

    @staticmethod
    def _bit(words, n):
        return (words[n // 32] >> (n % 32)) & 1

    def get(self, n):
        if n >= self.length:
            return 1
        return (self.words[n // 32] >> (n % 32)) & 1


def decode(data):
    """{row: Row} from the stream form; ReadListError or FlatError when the
    bytes are no read list or run on past it."""
    r = flats.FlatReader(data)
    presence = _read_form0(r)
    if len(presence) > MAX_ROWS:
        raise ReadListError("%d rows" % len(presence))
    rows = {}
    for n, present in enumerate(presence):
        if present:
            rows[n] = Row(r)
    if r.left():
        raise ReadListError("%d bytes after the rows" % r.left())
    return rows


def unread_of(rows, known):
    """The known ids that the decoded rows leave unread."""
    out = set()
    for item_id in known:
        row = rows.get(row_of(item_id))
        if row is None or row.get(bit_of(item_id)):
            out.add(item_id)
    return out


class Upload:
    """A record block stream the client sends (request 66), flat by flat."""

    def __init__(self):
        self.version = None
        self.data = bytearray()
        self.ended = False

    def take(self, r):
        """One flat after its job id; True once the end marker came.
        ReadListError for a stream out of order."""
        marker = r.byte()
        if marker == BLOCK_FIRST:
            if self.version is not None or r.byte() != 1:
                raise ReadListError("a second or malformed start")
            self.version = r.long()
        elif marker == BLOCK_MORE:
            if self.version is None:
                raise ReadListError("rows before the start")
        elif marker == BLOCK_END:
            if self.version is None or r.left():
                raise ReadListError("an end out of place")
            self.ended = True
            return True
        else:
            raise ReadListError("marker %d" % marker)
        self.data += r.rest()
        return False
