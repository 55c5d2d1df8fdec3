"""A small client of the discussion server double, for the double's own tests:
frames, control words, flats in batches, the logon, and a reader of item
records as a client reads them."""

import select
import socket
import struct

import dorvel as dv
import flats
import framing


class Closed(Exception):
    pass


class PeerClient:
    def __init__(self, port, timeout=5.0):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.timeout = timeout
        self.reader = framing.FrameReader()
        self.packets = []
        self.queued = []                  # flats received but not yet taken
        self.reads = 0                    # recv calls that returned bytes
        self.next_job = 0xFFFF

    def close(self):
        self.sock.close()

    # -- transport ----------------------------------------------------------
    def send_raw(self, data):
        self.sock.sendall(data)

    def send_packet(self, payload):
        self.send_raw(framing.encode_frame(payload))

    def recv_packet(self, timeout=None):
        """Next payload; None after the timeout; Closed when the server hung up."""
        wait = self.timeout if timeout is None else timeout
        while not self.packets:
            ready, _, _ = select.select([self.sock], [], [], wait)
            if not ready:
                return None
            data = self.sock.recv(65536)
            if not data:
                raise Closed()
            self.reads += 1
            self.packets += self.reader.feed(data)
        return self.packets.pop(0)

    def closed_by_server(self, timeout=None):
        """True when the server closes the line (anything it sent first is dropped)."""
        try:
            while True:
                if self.recv_packet(timeout) is None:
                    return False
        except (Closed, ConnectionResetError):
            return True

    def expect_version(self):
        packet = self.recv_packet()
        if packet is None or len(packet) != 5 or packet[:3] != b"\x7f\x00\x00":
            raise AssertionError("not a version packet: %r" % (packet,))
        return struct.unpack("<H", packet[3:])[0]

    # -- flats ----------------------------------------------------------------
    def send_flats(self, items, batched=True):
        if batched:
            self.send_packet(flats.make_batch(items))
        else:
            for f in items:
                self.send_packet(f)

    def recv_flats(self, timeout=None):
        """The flats of the next data packet, skipping control words."""
        while True:
            packet = self.recv_packet(timeout)
            if packet is None:
                return None
            if framing.classify(packet) is None:
                return flats.split_packet(packet)

    def new_job(self):
        job = self.next_job
        self.next_job -= 1
        return job

    def request(self, opcode, body=b"", batched=True):
        job = self.new_job()
        w = flats.FlatWriter().number(opcode).number(job).raw(body)
        self.send_flats([w.bytes()], batched)
        return job

    def replies(self, job, until, timeout=None):
        """Reply flats of a job (readers past the job id) until `until(reader)`
        is true for one of them."""
        out = []
        while True:
            if not self.queued:
                got = self.recv_flats(timeout)
                if got is None:
                    raise AssertionError("no reply for job %d; got %d so far" % (job, len(out)))
                self.queued = got
            r = flats.FlatReader(self.queued.pop(0))
            first = r.number()
            if first != job:
                raise AssertionError("flat for %d while waiting for job %d" % (first, job))
            out.append(r)
            mark = r.pos
            done = until(r)
            r.pos = mark
            if done:
                return out

    def item_stream(self, job, timeout=None):
        """Records of an item reply stream: a list of (flags, reader at the kind byte)."""
        def end(r):
            flags = r.short()
            if flags & dv.PENDING_IDS:
                return False
            return bool(flags & dv.EARLY_END) or not flags & 0x00E0
        out = []
        for r in self.replies(job, end, timeout):
            out.append((r.short(), r))
        return out

    # -- logon ----------------------------------------------------------------
    def logon(self, last, first="", password="", middle="", version="7",
              qualifiers=None, answer=None):
        """Runs the logon; returns (status, reader after the status byte)."""
        job = self.request(67)
        (r,) = self.replies(job, lambda r: True)
        nonce = r.raw(8)
        names = [last, first, middle, "", "", "", "", "", "", "", "", ""]
        for key, index in (("department", 3), ("company", 5), ("title", 6), ("location", 7)):
            names[index] = (qualifiers or {}).get(key, "")
        w = flats.FlatWriter().number(job).string(version).raw(b"\x01\x00\x00\x00").byte(0)
        w.byte(dv.USER).byte(0)
        mark = w.mark_length()
        for n in names:
            w.string(n)
        w.end_length(mark)
        if answer is None:
            answer = flats.logon_answer(flats.password_digest(password), nonce)
        w.raw(answer)
        self.send_flats([w.bytes()])
        (r,) = self.replies(job, lambda r: True)
        return job, r.byte(), r


def read_logon_data(r):
    """The fields of a successful logon reply after its status byte."""
    d = dict(word=r.short(), bulletin=r.long(), time=r.long(), server_id=r.long(),
             read_list_version=r.long(), user_id=r.long(), collation=r.string())
    d["anonymous"] = r.number() if r.left() else None
    return d


def read_record(r, flags, participant_parents=(), known_attachments=0):
    """Reads one server record the way the client does; returns its fields.
    A subject whose parent is one of participant_parents carries participants;
    a post read without its summary has the attachment count learnt before."""
    kind = r.byte()
    rec = {"kind": kind}
    s, d = flags & dv.SUMMARY, flags & dv.DETAILS

    def common():
        rec.update(id=r.long(), parent=r.long(), time=r.long(), owner=r.long())

    def count_state():
        rec.update(child_count=r.short(), state=r.byte())

    def post():
        common()
        if s:
            rec.update(display=r.byte(), attachments=r.byte(), subject=r.string(), text=r.string())
        else:
            rec.update(attachments=known_attachments, more_text=r.string())
        if d:
            files = []
            for _ in range(rec["attachments"]):
                af = r.short()
                if r.byte() != dv.FILE:
                    raise AssertionError("attachment is not a file record")
                files.append(dict(flags=af, id=r.long(), parent=r.long(), time=r.long(),
                                  owner=r.long(), size=r.long(), date=r.long(), word=r.short(),
                                  name=r.string()))
            rec["files"] = files

    if kind == dv.SECTION:
        if flags & dv.WITH_POSTBOX:
            count_state()
        common()
        if s:
            rec.update(icon=r.short(), name=r.string(), section_flags=r.short(), c=r.number(),
                       rights=r.short(), p=r.long(), q=r.long(), r=r.long())
        if d:
            rec.update(a=r.number(), b=r.number(), d=r.number())
        if flags & dv.WITH_POSTBOX:
            rec["postbox_counter"] = r.short()
    elif kind == dv.FOLDER:
        count_state()
        common()
        rec.update(attributes=r.byte(), subject=r.string(), text=r.string())
    elif kind in (dv.BULLETIN, dv.REPLY):
        post()
    elif kind == dv.SUBJECT:
        participants = struct.unpack_from("<I", r.data, r.pos + 7)[0] in participant_parents
        count_state()
        post()
        if participants:
            rec["participant_count"] = r.short()
            if d:
                rec["participants"] = [r.long() for _ in range(rec["participant_count"])]
                rec["participant_names"] = r.string()
    elif kind == dv.DOCUMENT:
        count_state()
        common()
        if s:
            rec.update(revision_id=r.long(), revision_time=r.long(), lock_holder=r.long(),
                       version=r.short(), attributes=r.short(), name=r.string())
        if d:
            rec["description"] = r.string()
        if s:
            rec.update(size=r.long(), file_date=r.long(), extra=r.long())
    elif kind == dv.REVISION:
        common()
        rec.update(size=r.long(), file_date=r.long(), version1=r.short(), comment=r.string(),
                   version=r.short())
    elif kind == dv.USER:
        common()
        if s:
            rec.update(last=r.string(), first=r.string(), middle=r.string())
        if d:
            for key in ("department", "phone", "company", "title", "location", "email",
                        "fax", "comments", "home_server"):
                rec[key] = r.string()
            rec["last_logon"] = r.long()
    elif kind == dv.GROUP:
        common()
        if s:
            rec.update(member_count=r.short(), name=r.string())
            if d:
                rec["members"] = [r.long() for _ in range(rec["member_count"])]
                rec["description"] = r.string()
    elif kind == dv.POSTBOX:
        common()
    else:
        raise AssertionError("record of kind %d" % kind)
    return rec


def read_sync(r):
    """One tree-sync reply after its job id (or message 52):
    ("end",), (sub-op, fields...) for a change record, or
    ("batch", child count, state, [(sub-op, id, second id[, count, state]), ...])."""
    op = r.byte()
    if op == 255:
        return ("end",)
    if op == 0:
        sub = r.byte()
        if sub in (0, 2, 4):
            return (sub, r.long(), r.long(), r.long())
        if sub == 1:
            return (sub, r.long(), r.long(), r.long(), r.byte())
        if sub == 7:
            doc, user = r.long(), r.long()
            flags = r.short()
            return (sub, doc, user, read_record(r, flags)["last"])
        if sub == 8:
            flags = r.short()
            rec = read_record(r, flags)
            return (sub, rec["id"], rec["name"])
        return (sub, r.long())
    count, state = r.short(), r.byte()
    records = []
    for _ in range(op):
        sub, a, b = r.byte(), r.long(), r.long()
        records.append((sub, a, b, r.short(), r.byte()) if sub in (0, 1) else (sub, a, b))
    return ("batch", count, state, records)
