#!/usr/bin/env python3
"""A stand-in for the discussion server, for tests.

It listens on 127.0.0.1, speaks the TCP transport's frames and the session
layer, checks the logon challenge, serves a small Dorvel from a fixture, and
can be told to misbehave (--script).  Run it as a program, or start a
PeerServer in-process.
"""

import argparse
import hmac
import json
import os
import secrets
import socket
import sys
import threading
import time

import dorvel as dv
import flats
import framing

DEFAULT_FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                               "fixtures", "small_dorvel.json")

# Misbehaviours a connection can be scripted with.
SCRIPTS = {
    "hangup": "send the hang-up word and close on the first data packet",
    "server-full": "send the server-full word and close on the first data packet",
    "drop": "close the connection without a word on the first data packet",
    "wrong-version": "announce version 0x010A",
    "short-version": "announce the version in a 4-byte packet",
    "silence": "send nothing at all, not even the version",
    "bad-trailer": "end the version frame with 0x00 instead of 0xEA",
    "short-length": "send a frame whose length prefix is 3",
    "split": "write every frame one byte at a time",
}

# Logon statuses.
LOGON_OK = 0
BAD_USERID = 102
USER_NOT_FOUND = 103
BAD_PASSWORD = 104
CLIENT_NEWER = 106
CLIENT_OLDER = 107
AMBIGUOUS_USER = 118
TOO_MANY_PASSWORDS = 119
TEXT_STATUS = 113
MAX_PASSWORD_FAILURES = 3
CLIENT_PROTOCOL = 7

# Causes of job errors [18, job, cause].
CAUSE_NOT_AUTHORISED = 99
CAUSE_UNKNOWN_REQUEST = 200

# Read-list block stream markers.
BLOCK_FIRST, BLOCK_MORE, BLOCK_END = 121, 0, 14

# Requests that carry no job id and get no reply.
NO_REPLY = {60, 61, 63}

MAX_PENDING_PER_FLAT = 4096


class ProtocolError(Exception):
    """The client sent something no client may send; the connection ends."""


def job_flat(job):
    return flats.FlatWriter().number(job)


def job_error(job, cause):
    return flats.FlatWriter().number(18).number(job).number(cause).bytes()


def content_flags(mode):
    return (mode & (dv.SUMMARY | dv.DETAILS)) or dv.SUMMARY


class Session:
    """The protocol state of one client: flats in, reply flats out."""

    def __init__(self, dorvel, events):
        self.dorvel = dorvel
        self.event = events
        self.challenges = {}          # logon job id -> nonce not yet answered
        self.upload_jobs = set()      # job ids of read-list uploads (request 66)
        self.failures = 0
        self.user = None

    # -- dispatch -------------------------------------------------------
    def handle(self, flat):
        r = flats.FlatReader(flat)
        first = r.signed_number()
        if first < 0:
            return self._on_client_reply(first, r)
        if first in NO_REPLY:
            self._on_note(first, r)
            return []
        if first == 18:
            job = r.signed_number()
            self.event("cancel", job=job, cause=r.number() if r.left() else None)
            return []
        if first == 30:
            self.event("message-answer", result=r.number())
            return []
        job = r.signed_number()
        if job >= 0:
            raise ProtocolError("request %d carries no job id" % first)
        self.event("request", opcode=first, job=job)
        if first == 67:
            return self._on_logon_request(job)
        if self.user is None:
            return [job_error(job, CAUSE_NOT_AUTHORISED)]
        handler = {2: self._on_fetch, 9: self._on_children, 10: self._on_siblings,
                   41: self._on_descendants, 62: self._on_read_list_request,
                   66: self._on_read_list_upload}.get(first)
        if handler is None:
            return [job_error(job, CAUSE_UNKNOWN_REQUEST)]
        return handler(job, r)

    def _on_note(self, opcode, r):
        if opcode == 60:
            n = r.short()
            ids = [r.long() for _ in range(n)]
            self.event("seen-ids", ids=ids)
        elif opcode == 61:
            self.event("read-mark", id=r.long(), new=r.byte())
        else:
            self.event("parent-read-mark", id=r.long())

    def _on_client_reply(self, job, r):
        if job in self.challenges:
            return self._on_logon_answer(job, self.challenges.pop(job), r)
        if job in self.upload_jobs:
            marker = r.byte()
            if marker not in (BLOCK_FIRST, BLOCK_MORE):
                self.upload_jobs.discard(job)
                self.event("read-list-upload-end", job=job, marker=marker)
            return []
        self.event("unknown-job", job=job)
        return []

    # -- logon ----------------------------------------------------------
    def _on_logon_request(self, job):
        nonce = secrets.token_bytes(8)
        self.challenges[job] = nonce
        return [job_flat(job).raw(nonce).bytes()]

    def _logon_status(self, job, status, text=None):
        self.event("logon", status=status)
        w = job_flat(job).byte(status)
        if status == TEXT_STATUS:
            w.string(text or "")
        return [w.bytes()]

    def _on_logon_answer(self, job, nonce, r):
        try:
            version = r.string()
            r.raw(4)
            r.byte()                                   # sends singly
            if r.byte() != dv.USER:
                raise flats.FlatError("the logon record is not a user record")
            r.byte()                                   # option byte
            body = flats.FlatReader(r.raw(r.short()))
            names = [body.string() for _ in range(12)]
            answer = r.raw(16)
        except flats.FlatError as e:
            self.event("bad-logon-answer", error=str(e))
            return self._logon_status(job, BAD_USERID)
        if self.failures >= MAX_PASSWORD_FAILURES:
            return self._logon_status(job, TOO_MANY_PASSWORDS)
        if not version.isdigit() or int(version) != CLIENT_PROTOCOL:
            newer = not version.isdigit() or int(version) > CLIENT_PROTOCOL
            return self._logon_status(job, CLIENT_NEWER if newer else CLIENT_OLDER)
        last, first, middle = names[0], names[1], names[2]
        if not last.strip() and not first.strip():
            return self._logon_status(job, BAD_USERID)
        qualifiers = {"department": names[3], "company": names[5],
                      "title": names[6], "location": names[7]}
        found = self.dorvel.find_user(last, first, middle,
                                      {k: v for k, v in qualifiers.items() if v})
        if not found:
            return self._logon_status(job, USER_NOT_FOUND)
        if len(found) > 1:
            return self._logon_status(job, AMBIGUOUS_USER)
        user = found[0]
        if not hmac.compare_digest(flats.logon_answer(user_digest(user), nonce), answer):
            self.failures += 1
            if self.failures >= MAX_PASSWORD_FAILURES:
                return self._logon_status(job, TOO_MANY_PASSWORDS)
            return self._logon_status(job, BAD_PASSWORD)
        user_status = user.get("logon_status", 0)
        if user_status:
            return self._logon_status(job, user_status, user.get("logon_text"))
        self.failures = 0
        self.user = user
        return self._logon_success(job, user)

    def _logon_success(self, job, user):
        srv = self.dorvel.server
        self.event("logon", status=LOGON_OK, user=user.id)
        w = job_flat(job).byte(LOGON_OK)
        w.short(srv.get("word", 0)).long(srv.get("bulletin_word", 0))
        w.long(srv.get("time", int(time.time())))
        w.long(srv.get("id", 0x1234)).long(srv.get("read_list_version", 1)).long(user.id)
        w.string(flats.collation_table(srv.get("locale", 0x0409)))
        if "anonymous" in srv:
            w.number(srv["anonymous"])
        replies = [w.bytes()]
        roots = self.dorvel.roots
        area = self.dorvel.personal.get(user.id)
        flags = dv.SUMMARY | dv.DETAILS | user_attributes(user, last=not roots and not area)
        if roots or area:
            flags |= dv.MORE_FOLLOW
        rec = job_flat(job).short(flags)
        dv.write_record(rec, user, 0, flags)
        replies.append(rec.bytes())
        tree = self._stream(job, roots, dv.SUMMARY, more=area is not None)
        if area is not None:
            # The personal area comes last, marked; it is kept apart from the tree.
            flags = dv.SUMMARY | dv.SPECIAL_RECORD | self._structure_flags(area, set())
            tree.append(self._record(job, area, flags))
        return replies + tree

    # -- items ------------------------------------------------------------
    def _structure_flags(self, item, sent):
        """Link bits of a record: what exists after it, and whether it comes in this reply."""
        flags = 0
        if item.kind == dv.SECTION:
            postbox = item.children[0]
            flags |= dv.WITH_POSTBOX | dv.HAS_CHILDREN
            if postbox.children:
                flags |= dv.POSTBOX_HAS_CHILDREN
            if len(item.children) > 1:
                flags |= dv.HAS_SUBSECTIONS
        elif item.children:
            flags |= dv.HAS_CHILDREN
            if item.children[0].id in sent:
                flags |= dv.CHILDREN_FOLLOW
        nxt = self.dorvel.next_sibling(item)
        if nxt is not None:
            flags |= dv.HAS_NEXT
            if nxt.id in sent:
                flags |= dv.SIBLINGS_FOLLOW
        return flags

    def _record(self, job, item, flags):
        w = job_flat(job).short(flags)
        dv.write_record(w, item, item.parent_id, flags)
        if item.kind == dv.SECTION:
            w.short(min(len(item.children[0].children), 0xFFFF))
        return w.bytes()

    def _stream(self, job, items, content, tail=None, more=False):
        """One record flat per item, linked by their flags; the last one ends
        the stream unless a tail of pending ids or more records follow."""
        sent = {i.id for i in items}
        out = []
        for n, item in enumerate(items):
            last = n == len(items) - 1 and not more
            flags = content | self._structure_flags(item, sent)
            if item.kind == dv.USER:
                flags |= user_attributes(item, last and not tail)
            if last and tail is not None:
                flags &= ~dv.HAS_NEXT
            if not last or tail is not None:
                flags |= dv.MORE_FOLLOW
            out.append(self._record(job, item, flags))
        if tail is not None:
            out += pending_ids(job, tail)
            out.append(job_flat(job).short(dv.EARLY_END).bytes())
        return out

    def _limited(self, job, items, count, content, holder_keeps):
        """Up to count of the items; the rest become pending ids when the item
        that would hold them keeps such a list, else a link to load later."""
        sent, rest = items[:count], items[count:]
        keeps = sent[-1].kind in dv.KEEPS_PENDING_SIBLINGS if sent else holder_keeps
        if rest and keeps:
            return self._stream(job, sent, content, tail=[i.id for i in rest])
        if not sent:
            return [job_flat(job).short(dv.EARLY_END).bytes()]
        return self._stream(job, sent, content)

    def _on_fetch(self, job, r):
        mode = r.byte()
        n = r.number()
        ids = [r.long() for _ in range(n)]
        found = [self.dorvel.get(i) for i in ids if self.dorvel.get(i) is not None]
        self.event("fetch", ids=ids, mode=mode)
        if not found:
            return [job_flat(job).short(dv.NO_RESULT).bytes()]
        content = content_flags(mode)
        out = []
        for n, item in enumerate(found):
            last = n == len(found) - 1
            flags = content | self._structure_flags(item, set())
            if item.kind == dv.USER:
                flags |= user_attributes(item, last)
            if not last:
                flags |= dv.MORE_FOLLOW
            out.append(self._record(job, item, flags))
        return out

    def _item_request(self, r):
        item_id = r.long()
        count = r.byte()
        mode = r.byte()
        return self.dorvel.get(item_id), item_id, count, content_flags(mode)

    def _on_children(self, job, r):
        item, item_id, count, content = self._item_request(r)
        self.event("children", id=item_id, count=count)
        if item is None or not item.children:
            return [job_flat(job).short(dv.EARLY_END).bytes()]
        return self._limited(job, item.children, count, content, item.kind == dv.POSTBOX)

    def _on_siblings(self, job, r):
        item, item_id, count, content = self._item_request(r)
        self.event("siblings", id=item_id, count=count)
        following = self.dorvel.following_siblings(item) if item else []
        if not following:
            return [job_flat(job).short(dv.EARLY_END).bytes()]
        return self._limited(job, following, count, content,
                             item.kind in dv.KEEPS_PENDING_SIBLINGS)

    def _on_descendants(self, job, r):
        item, item_id, count, content = self._item_request(r)
        self.event("descendants", id=item_id, count=count)
        order = []

        def walk(node):
            for child in node.children:
                if len(order) >= count:
                    return
                order.append(child)
                walk(child)
        if item is not None:
            walk(item)
        if not order:
            return [job_flat(job).short(dv.EARLY_END).bytes()]
        return self._stream(job, order, content)

    def _on_read_list_request(self, job, r):
        version = self.dorvel.server.get("read_list_version", 1)
        return [job_flat(job).byte(BLOCK_FIRST).byte(1).long(version).bytes(),
                job_flat(job).byte(BLOCK_END).bytes()]

    def _on_read_list_upload(self, job, r):
        self.upload_jobs.add(job)
        return []


def user_digest(user):
    if "password_md5" in user.fields:
        return bytes.fromhex(user.get("password_md5"))
    return flats.password_digest(user.get("password", ""))


def user_attributes(user, last):
    """A user's attribute word travels in its record flags; keep out the bits
    that would change how the record is read or end the stream too early."""
    attrs = user.get("attributes", 0) & ~dv.USER_READ_BITS
    if last:
        attrs &= ~(dv.CHILDREN_FOLLOW | dv.SIBLINGS_FOLLOW | dv.MORE_FOLLOW)
    return attrs


def pending_ids(job, ids):
    out = []
    for start in range(0, len(ids), MAX_PENDING_PER_FLAT):
        chunk = ids[start:start + MAX_PENDING_PER_FLAT]
        w = job_flat(job).short(dv.PENDING_IDS | len(chunk))
        for i in chunk:
            w.long(i)
        out.append(w.bytes())
    return out


class Connection(threading.Thread):
    """One accepted client: frames and the session layer around a Session."""

    def __init__(self, server, sock, number):
        super().__init__(daemon=True, name="peer-conn-%d" % number)
        self.server = server
        self.sock = sock
        self.number = number
        self.script = server.script
        self.reader = framing.FrameReader()
        self.session = Session(server.dorvel, self.event)
        self.send_lock = threading.Lock()
        self.closed = False
        self.seen_data = False

    def event(self, name, **fields):
        self.server.record(self.number, name, **fields)

    # -- sending ------------------------------------------------------------
    def send_raw(self, data):
        with self.send_lock:
            if self.closed:
                return
            try:
                if self.script == "split":
                    for i in range(len(data)):
                        self.sock.sendall(data[i:i + 1])
                        time.sleep(0.0005)
                else:
                    self.sock.sendall(data)
            except OSError:
                self.closed = True

    def send_packet(self, payload, trailer=framing.FRAME_TRAILER):
        self.send_raw(framing.encode_frame(payload, trailer))

    def send_flats(self, replies):
        """Replies as single flats (batch 0) or in 0x7F batches of at most
        `batch` flats, never more than a frame can carry."""
        limit = self.server.batch
        if limit == 0:
            for f in replies:
                self.send_packet(f)
            return
        group, size = [], 3
        for f in replies:
            entry = len(f) + (1 if len(f) < 255 else 3)
            if group and (size + entry > framing.MAX_PAYLOAD or (limit and len(group) >= limit)):
                self.send_packet(flats.make_batch(group))
                group, size = [], 3
            group.append(f)
            size += entry
        if group:
            self.send_packet(flats.make_batch(group))

    def close(self):
        with self.send_lock:
            self.closed = True
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()

    # -- receiving ------------------------------------------------------------
    def opening(self):
        s = self.script
        if s == "silence":
            return
        if s == "wrong-version":
            self.send_packet(framing.version_packet(0x010A))
        elif s == "short-version":
            self.send_packet(framing.version_packet()[:4])
        elif s == "bad-trailer":
            self.send_packet(framing.version_packet(), trailer=0x00)
        elif s == "short-length":
            self.send_raw(b"\x03\x00\x00\x00" + framing.version_packet() + b"\xea")
        else:
            self.send_packet(framing.version_packet())

    def run(self):
        self.event("connected")
        self.opening()
        try:
            while not self.closed:
                try:
                    data = self.sock.recv(65536)
                except OSError:
                    break
                if not data:
                    self.event("disconnected")
                    break
                for payload in self.reader.feed(data):
                    self.on_packet(payload)
                    if self.closed:
                        break
        except framing.FrameError as e:
            self.event("frame-error", error=str(e))
        except (ProtocolError, flats.FlatError) as e:
            self.event("protocol-error", error=str(e))
        except Exception as e:                      # a fault of the double: say so, end the line
            self.event("internal-error", error="%s: %s" % (type(e).__name__, e))
            raise
        finally:
            self.close()

    def on_packet(self, payload):
        if self.script == "silence":
            return
        word = framing.classify(payload)
        if word is not None:
            self.event(word)
            if word == "are-you-alive":
                self.send_packet(framing.KEEP_ALIVE)
            elif word == "what-version":
                self.opening()
            elif word == "hang-up":
                self.close()
            return
        if not payload:
            self.event("empty-packet")
            return
        if not self.seen_data and self.script in ("hangup", "server-full", "drop"):
            self.seen_data = True
            if self.script != "drop":
                self.send_packet(framing.HANG_UP if self.script == "hangup" else framing.SERVER_FULL)
            self.close()
            return
        self.seen_data = True
        replies = []
        for flat in flats.split_packet(payload):
            if not flat:
                raise ProtocolError("empty flat")
            replies += self.session.handle(flat)
        if replies:
            self.send_flats(replies)


class PeerServer:
    def __init__(self, dorvel, port=0, script=None, batch=None, events_path=None):
        if script is not None and script not in SCRIPTS:
            raise ValueError("unknown script %r" % script)
        self.dorvel = dorvel
        self.script = script
        self.batch = batch
        self.events = []
        self._cond = threading.Condition()
        self._events_file = open(events_path, "a", encoding="utf-8") if events_path else None
        self._sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._sock.bind(("127.0.0.1", port))
        self._sock.listen(8)
        self.port = self._sock.getsockname()[1]
        self.connections = []
        self._stopping = False
        self._thread = None

    def record(self, conn, name, **fields):
        entry = dict(conn=conn, event=name, **fields)
        with self._cond:
            self.events.append(entry)
            if self._events_file:
                self._events_file.write(json.dumps(entry) + "\n")
                self._events_file.flush()
            self._cond.notify_all()

    def wait_for(self, name, timeout=5.0, **fields):
        """The first event of that name whose fields match, waiting for it."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for e in self.events:
                    if e["event"] == name and all(e.get(k) == v for k, v in fields.items()):
                        return e
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._cond.wait(left)

    def serve_forever(self):
        number = 0
        while not self._stopping:
            try:
                sock, _ = self._sock.accept()
            except OSError:
                break
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            number += 1
            conn = Connection(self, sock, number)
            self.connections.append(conn)
            conn.start()

    def start(self):
        self._thread = threading.Thread(target=self.serve_forever, daemon=True, name="peer-accept")
        self._thread.start()
        return self

    def stop(self):
        self._stopping = True
        try:
            self._sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._sock.close()
        for c in self.connections:
            c.close()
        if self._thread:
            self._thread.join(2)
        if self._events_file:
            self._events_file.close()


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--port", type=int, default=0, help="TCP port on 127.0.0.1; 0 picks a free one")
    p.add_argument("--fixture", default=DEFAULT_FIXTURE, help="Dorvel fixture (JSON)")
    p.add_argument("--script", choices=sorted(SCRIPTS), help="misbehaviour of every connection")
    p.add_argument("--batch", type=int, default=None,
                   help="flats per 0x7F batch (0: single flats; default: as many as fit)")
    p.add_argument("--events", help="append what clients did to this file, one JSON line each")
    args = p.parse_args(argv)
    try:
        data = dv.Dorvel.load(args.fixture)
    except (OSError, ValueError, dv.FixtureError) as e:
        print("cannot load fixture %s: %s" % (args.fixture, e), file=sys.stderr)
        return 2
    server = PeerServer(data, args.port, args.script, args.batch, args.events)
    print("LISTENING %d" % server.port, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
