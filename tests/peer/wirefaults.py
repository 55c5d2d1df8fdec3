"""Faults of the server double that hit a reply as a whole: server messages
slipped in among its flats, the line closing after it, a 0x7F batch that
runs past its packet, and counts the reply cannot hold.

Rules (opcodes decimal; 67 means the logon's status reply and the records
of the tree that follow it; they hold until `script clear`):
  flood OP N [STYLE]     N server messages 30 (style 1 unless given) right
                         after the first reply flat of OP
  stray OP ID            one server message ID (no fields) right after it
  close-after OP [N]     every reply flat of OP (or only the first N), then
                         the line closes without a word
  overrun OP count|length  the replies of OP go as one 0x7F batch whose
                         count is one too high, or whose last entry's
                         length runs 40 bytes past the packet
  pending OP N [K [F]]   the last record of OP's reply is followed by F
                         (1) pending-id flats that each announce N ids and
                         carry K (0 by default) random ones; OP "track" is
                         the Track list's request 9 alone
  flags OP VALUE         the first record of OP's reply gets those record
                         flags (decimal or 0x...)
  garble OP N [LEN]      the N-th reply flat of OP keeps its job id, and the
                         rest of it becomes LEN (32 by default) bytes 0xFF
  strays OP N            N server messages of ids the client does not
                         handle, drawn at random, right after OP's first
                         reply flat
  misroute OP TO         the replies of OP come under the latest job id of
                         request TO (e.g. the read list under the logon's)
  orphans OP N           N reply flats under job ids no client request had,
                         with a few random bytes each, right after OP's
                         first reply flat
  overrun OP count N     as overrun count, the batch's count being N (OP
                         "track": the Track list's request 9 alone)
  empty OP               OP's reply is its end mark alone: no records (a
                         root with no children, for request 9); OP "track"
                         is the Track list's request 9 alone
  half-close-after OP    OP's reply, then the server's side of the line
                         ends (FIN) while it goes on reading; OP "track" is
                         the Track list's request 9 alone
"""

import random

import dorvel as dv
import flats

RULES = {
    "flood": "OP N [STYLE]: N server messages 30 right after OP's first reply flat",
    "stray": "OP ID: server message ID right after OP's first reply flat",
    "close-after": "OP [N]: every reply flat of OP (or the first N), then the line closes without a word",
    "overrun": "OP count|length: OP's replies as one 0x7F batch that runs past its packet",
    "pending": "OP N [K [F]]: F pending-id flats announcing N ids, carrying K, end OP's records",
    "flags": "OP VALUE: the first record of OP's reply gets those record flags",
    "garble": "OP N [LEN]: the N-th reply flat of OP becomes its job id and LEN bytes 0xFF",
    "strays": "OP N: N server messages of unhandled ids right after OP's first reply flat",
    "misroute": "OP TO: the replies of OP come under the latest job id of request TO",
    "orphans": "OP N: N reply flats under job ids no request had, right after OP's first reply flat",
    "empty": "OP: OP's reply is its end mark alone",
    "half-close-after": "OP: OP's reply, then the server's side ends (FIN) while it reads on",
}

LOGON = 67
USER_MESSAGE = 30
OVERRUN_BYTES = 40
GARBLE_BYTES = 32
# Job ids a client hands out last (it counts down from -1): none of its
# requests has one of these in a short session.
ORPHAN_JOBS = range(-0x8000, -0x7F00)
# Server message ids no client handles.
UNHANDLED = [i for i in range(1, 256) if i not in (0, 17, 18, 30, 35, 39, 40, 44, 52, 57, 58)]


class RawPacket(bytes):
    """A packet that goes out as it stands, not as a flat of a batch."""


def clear(rules):
    rules.flood = {}             # opcode -> (count, style)
    rules.stray = {}             # opcode -> message id
    rules.close_after = {}       # opcode -> reply flats kept (None: all)
    rules.overrun = {}           # opcode -> "count" or "length"
    rules.pending = {}           # opcode -> (announced, carried)
    rules.flags = {}             # opcode -> record flags
    rules.garble = {}            # opcode -> (which reply flat, bytes of 0xFF)
    rules.strays = {}            # opcode -> how many
    rules.misroute = {}          # opcode -> the request whose job id its replies carry
    rules.orphans = {}           # opcode -> how many
    rules.empty = set()          # opcodes answered with the end mark alone
    rules.half_close_after = set()   # opcodes after whose reply the server's side ends


def apply(rules, name, args):
    """One of this module's rules; False when the words are not one."""
    def nums(low, high=None):
        if not low <= len(args) <= (high or low):
            raise ValueError("%s takes %s argument(s)" % (name, low if high is None else "%d to %d" % (low, high)))
        try:
            return [int(a, 0) for a in args]
        except ValueError:
            raise ValueError("%s: arguments are numbers" % name)
    if name == "flood":
        v = nums(2, 3)
        rules.flood[v[0]] = (v[1], v[2] if len(v) == 3 else 1)
    elif name == "stray":
        op, message = nums(2)
        rules.stray[op] = message
    elif name == "close-after":
        v = nums(1, 2)
        rules.close_after[v[0]] = v[1] if len(v) == 2 else None
    elif name == "overrun" and len(args) in (2, 3) and args[1] in ("count", "length"):
        if not (args[0].isdigit() or args[0] == "track") or (len(args) == 3 and args[1] != "count"):
            raise ValueError("overrun: OP count [N] or OP length")
        try:
            op = args[0] if args[0] == "track" else int(args[0])
            rules.overrun[op] = (args[1], int(args[2], 0) & 0xFFFF if len(args) == 3 else None)
        except ValueError:
            raise ValueError("overrun: N is a number")
    elif name == "pending" and args[:1] == ["track"]:
        # The Track list's own request 9 (on the user's record) alone.
        args = args[1:]
        v = nums(1, 3)
        rules.pending["track"] = (v[0], v[1] if len(v) > 1 else 0, v[2] if len(v) > 2 else 1)
    elif name == "pending":
        v = nums(2, 4)
        rules.pending[v[0]] = (v[1], v[2] if len(v) > 2 else 0, v[3] if len(v) > 3 else 1)
    elif name == "flags":
        op, value = nums(2)
        rules.flags[op] = value & 0xFFFF
    elif name == "garble":
        v = nums(2, 3)
        if v[1] < 1:
            raise ValueError("garble: the reply flats count from 1")
        rules.garble[v[0]] = (v[1], v[2] if len(v) == 3 else GARBLE_BYTES)
    elif name == "strays":
        op, count = nums(2)
        rules.strays[op] = count
    elif name == "misroute":
        op, to = nums(2)
        rules.misroute[op] = to
    elif name == "orphans":
        op, count = nums(2)
        rules.orphans[op] = count
    elif name == "empty" and args == ["track"]:
        rules.empty.add("track")
    elif name == "empty":
        rules.empty.add(nums(1)[0])
    elif name == "half-close-after" and args == ["track"]:
        rules.half_close_after.add("track")
    elif name == "half-close-after":
        rules.half_close_after.add(nums(1)[0])
    else:
        return False
    return True


def applies(opcode, logon_reply):
    """The logon's rules hit its status reply, not the challenge before it."""
    return opcode != LOGON or logon_reply


def spoil(rules, opcode, replies, logon_reply, last_job=None):
    """The replies as these rules change them, and whether the line closes
    after them (True; "half": only the server's side of it ends). last_job:
    the latest job id of a request, by opcode."""
    if not replies or not applies(opcode, logon_reply):
        return replies, False
    out = list(replies)
    job = _job(out[0])
    if opcode in rules.empty:
        out = [flats.FlatWriter().number(job).short(dv.CHILDREN_COMPLETE).bytes()]
    if opcode in rules.garble:
        which, length = rules.garble[opcode]
        if which <= len(out):
            out[which - 1] = out[which - 1][:_head(out[which - 1])] + b"\xff" * length
    if opcode in rules.flags:
        out = _set_first_flags(out, opcode, rules.flags[opcode])
    if opcode in rules.pending:
        announced, carried, times = rules.pending[opcode]
        ids = []
        for _ in range(times):
            w = flats.FlatWriter().number(job).short(dv.PENDING_IDS | (announced & 0x7FFF))
            for _ in range(carried):
                w.long(random.randrange(1, 1 << 32))
            ids.append(w.bytes())
        if _is_end(out[-1]):
            out[len(out) - 1:len(out) - 1] = ids
        else:
            # The last record promises more: the ids, then the end.
            at = _head(out[-1])
            flags = int.from_bytes(out[-1][at:at + 2], "little") | dv.MORE_FOLLOW
            out[-1] = out[-1][:at] + flags.to_bytes(2, "little") + out[-1][at + 2:]
            out += ids + [flats.FlatWriter().number(job).short(dv.EARLY_END).bytes()]
    inserted = []
    if opcode in rules.flood:
        count, style = rules.flood[opcode]
        inserted += [flats.FlatWriter().number(USER_MESSAGE).number(style)
                     .string(b"Server notice %d" % (n + 1)).bytes() for n in range(count)]
    if opcode in rules.stray:
        inserted.append(flats.FlatWriter().number(rules.stray[opcode]).bytes())
    if opcode in rules.strays:
        inserted += [flats.FlatWriter().number(random.choice(UNHANDLED)).bytes()
                     for _ in range(rules.strays[opcode])]
    if opcode in rules.orphans:
        inserted += [flats.FlatWriter().number(random.choice(ORPHAN_JOBS))
                     .raw(bytes(random.randrange(256) for _ in range(random.randrange(1, 9)))).bytes()
                     for _ in range(rules.orphans[opcode])]
    out[1:1] = inserted
    if opcode in rules.misroute and last_job and rules.misroute[opcode] in last_job:
        other = last_job[rules.misroute[opcode]]
        out = [f if _job(f) != job else flats.FlatWriter().number(other).raw(f[_head(f):]).bytes() for f in out]
    if opcode in rules.close_after and rules.close_after[opcode] is not None:
        out = out[:rules.close_after[opcode]]
    if opcode in rules.overrun:
        form, count = rules.overrun[opcode]
        out = [overrun_batch(out, form, count)]
    if opcode in rules.half_close_after:
        return out, "half"
    return out, opcode in rules.close_after


def overrun_batch(replies, form, count=None):
    """The flats as one batch that promises more than the packet holds."""
    packet = bytearray(flats.make_batch(replies))
    if form == "count":
        n = int.from_bytes(packet[1:3], "little") + 1 if count is None else count
        packet[1:3] = n.to_bytes(2, "little")
        return RawPacket(packet)
    last = replies[-1]
    head = flats.FlatWriter().number(len(last)).bytes()
    start = len(packet) - len(last) - len(head)
    longer = flats.FlatWriter().number(len(last) + OVERRUN_BYTES).bytes()
    return RawPacket(packet[:start] + longer + last)


def _job(flat):
    r = flats.FlatReader(flat)
    return r.signed_number()


def _head(flat):
    r = flats.FlatReader(flat)
    r.number()
    return r.pos


def _is_end(flat):
    """A flat that only ends a record stream."""
    at = _head(flat)
    if len(flat) != at + 2:
        return False
    w = int.from_bytes(flat[at:at + 2], "little")
    return not w & dv.PENDING_IDS and bool(w & dv.EARLY_END)


def _set_first_flags(out, opcode, value):
    for n, f in enumerate(out):
        if opcode == LOGON and n == 0:     # the logon status, not a record
            continue
        at = _head(f)
        if len(f) < at + 3:
            continue
        w = int.from_bytes(f[at:at + 2], "little")
        if w & (dv.PENDING_IDS | dv.EARLY_END):
            continue
        out[n] = f[:at] + value.to_bytes(2, "little") + f[at + 2:]
        break
    return out
