"""Session operations of the server double: files posted with request 3
(filed like folders, their bytes following by request 13), the rules that
spoil replies of the transfers, directory, member-list and replication
requests, and the upload acknowledgements a test asks for.

Rules (opcodes decimal; they hold until `script clear`):
  cut OP N         the first reply flat of OP ends N bytes after its job id
  overcount OP     the reply promises more than follows: 38's entry count n
                   and 59's id count w one too high, 34's last record with
                   0x80 (more follow), a 54 list without its end marker
  ack 13 wrong     uploads are acknowledged with a count one too high
  ack 13 stop K    uploads get no acknowledgement after the K-th chunk
  ack 13 twice     every upload acknowledgement is sent twice
  ack 13 stale     the second chunk is acknowledged with the count of the
                   first (an acknowledgement out of order)
  chunk 12 FORM    the second data chunk of a download goes wrong: twice
                   (sent again), zero (length 0 with its bytes behind it),
                   short / long (its length 100 below / above its bytes),
                   stray (under job id 0x8000)
"""


import dorvel as dv
import flats

RULES = {
    "cut": "OP N: the first reply flat of OP ends N bytes after its job id",
    "overcount": "OP: the reply of 38, 59, 34 or 54 promises more than follows",
    "ack": "13 wrong|13 stop K|13 twice|13 stale: uploads acknowledged one too high, not after chunk K, "
           "twice, or the second chunk with the first one's count",
    "chunk": "12 twice|zero|short|long|stray: a download's second data chunk repeated, mislabelled or "
             "under another job",
}

CHUNK_FORMS = ("twice", "zero", "short", "long", "stray")
STRAY_JOB = -0x8000

LIST_MORE = 0x0080
LIST_END_ID = b"\xff\xff\xff\xff"
UPLOAD = 13


def clear(rules):
    rules.cut = {}           # opcode -> bytes kept after the job id
    rules.overcount = set()
    rules.ack = None         # ("wrong",), ("stop", K), ("twice",) or ("stale",)
    rules.chunk = None       # one of CHUNK_FORMS


def apply(rules, name, args):
    """One of this module's rules; False when the words are not one."""
    def nums(n):
        if len(args) != n or not all(a.isdigit() for a in args):
            raise ValueError("%s takes %d decimal argument(s)" % (name, n))
        return [int(a) for a in args]
    if name == "cut":
        op, n = nums(2)
        rules.cut[op] = n
    elif name == "overcount":
        rules.overcount.add(nums(1)[0])
    elif name == "ack" and args[:2] == ["13", "wrong"] and len(args) == 2:
        rules.ack = ("wrong",)
    elif name == "ack" and args[:2] == ["13", "stop"] and len(args) == 3 and args[2].isdigit():
        rules.ack = ("stop", int(args[2]))
    elif name == "ack" and len(args) == 2 and args[0] == "13" and args[1] in ("twice", "stale"):
        rules.ack = (args[1],)
    elif name == "chunk" and len(args) == 2 and args[0] == "12" and args[1] in CHUNK_FORMS:
        rules.chunk = args[1]
    else:
        return False
    return True


def _job_length(flat):
    r = flats.FlatReader(flat)
    r.number()
    return r.pos


def spoil(rules, opcode, replies):
    """The replies as cut and overcount spoil them."""
    out = list(replies)
    if opcode in rules.overcount and out:
        out = _overcount(opcode, out)
    if opcode in rules.cut and out:
        head = _job_length(out[0])
        out[0] = out[0][:head + rules.cut[opcode]]
    return out


def _overcount(opcode, out):
    last = bytearray(out[-1])
    head = _job_length(last)
    if opcode == 38 and len(out[0]) >= head + 4:
        first = bytearray(out[0])
        n = int.from_bytes(first[head + 2:head + 4], "little")
        first[head + 2:head + 4] = ((n + 1) & 0xFFFF).to_bytes(2, "little")
        out[0] = bytes(first)
    elif opcode == 59 and len(last) >= head + 2:
        w = int.from_bytes(last[head:head + 2], "little")
        last[head:head + 2] = (((w & 0x7FFF) + 1) | (w & 0x8000)).to_bytes(2, "little")
        out[-1] = bytes(last)
    elif opcode == 34 and len(last) >= head + 2:
        w = int.from_bytes(last[head:head + 2], "little")
        if w & 0x0100:                  # the list's end flat: the record before it promises more
            out.pop()
            if not out:
                return out
            last = bytearray(out[-1])
            w = int.from_bytes(last[head:head + 2], "little")
        last[head:head + 2] = (w | LIST_MORE).to_bytes(2, "little")
        out[-1] = bytes(last)
    elif opcode == 54 and last.endswith(LIST_END_ID):
        out[-1] = bytes(last[:-4])
    return out


# -- uploads (13) ----------------------------------------------------------------
def upload_acks(session, job, chunks):
    """The acknowledgements of a data chunk (the count so far, modulo
    65 536), as the ack rule bends them: none, one, or more."""
    rule = session.rules.ack
    if rule is not None and rule[0] == "stop" and chunks > rule[1]:
        session.event("upload-unacknowledged", job=job, chunk=chunks)
        return []
    k = chunks + 1 if rule is not None and rule[0] == "wrong" else chunks
    if rule is not None and rule[0] == "stale" and chunks == 2:
        k = 1
    ack = flats.FlatWriter().number(job).number(k & 0xFFFF).bytes()
    if rule is not None and rule[0] == "twice":
        return [ack, ack]
    return [ack]


def spoil_chunk(rules, job, chunks, flat):
    """A download's chunk flat as the chunk rule bends its second data
    chunk: the flats to send instead."""
    if rules.chunk is None or chunks != 2:
        return [flat]
    r = flats.FlatReader(flat)
    r.number()
    n = r.short()
    data = r.rest()
    if n == 0:
        return [flat]
    if rules.chunk == "twice":
        return [flat, flat]
    if rules.chunk == "stray":
        return [flats.FlatWriter().number(STRAY_JOB).short(n).raw(data).bytes()]
    length = {"zero": 0, "short": max(n - 100, 0), "long": min(n + 100, 0xFFFF)}[rules.chunk]
    return [flats.FlatWriter().number(job).short(length).raw(data).bytes()]


def upload_cancelled(session, job):
    """A cancel [18, job, cause] of an upload in progress: what came is dropped."""
    upload = session.files.active.pop(job, None)
    if upload is not None:
        session.event("upload-end", job=job, id=upload[0], ok=False, size=len(upload[2]), error="cancelled")


# -- posts of files (3) ----------------------------------------------------------
def new_id(dorvel):
    """An id no item and no attachment has, nor ever had (dorvel.py)."""
    return dorvel.new_id()


def reserve_ids(dorvel, last):
    """The ids up to last are given (a post's attachments and revision)."""
    dorvel.reserve_ids(last)


def post_file(session, job, parent_id, fields):
    """A file record (kind 1) filed last under its parent (a section means its
    postbox); the reply is [id, time] and its bytes follow by request 13."""
    now = session.dorvel.now()
    item_id = session._new_id()
    data = {k: (dv._text(v) if isinstance(v, bytes) else v) for k, v in fields.items()}
    data.update(id=item_id, kind=dv.FILE, time=now, owner=session.user.id, awaiting_upload=True)
    try:
        session.dorvel.insert(parent_id, data)
    except dv.FixtureError as e:
        session.event("post", job=job, error=str(e))
        return session._post_refused(job, 0)
    session.unread.discard(item_id)
    session.event("posted", job=job, id=item_id, kind=dv.FILE, parent=parent_id)
    return [flats.FlatWriter().number(job).long(item_id).time(now).bytes()]


def keep_upload(session, file_id, data):
    """The bytes of a whole upload become the file's content, so that a
    download gives back what went up."""
    item = session.dorvel.get(file_id)
    if item is not None and item.kind == dv.DOCUMENT:
        # A document stands for its current revision, as in a download.
        item = session.dorvel.get(item.get("revision_id", 0))
    holders = [item.fields] if item is not None and item.kind in (dv.FILE, dv.REVISION) else [
        a for i in session.dorvel.items.values() for a in (i.get("attachments") or []) if a.get("id") == file_id]
    for fields in holders:
        fields.pop("content", None)
        fields.pop("awaiting_upload", None)
        fields["content_hex"] = bytes(data).hex()
        fields["size"] = len(data)
