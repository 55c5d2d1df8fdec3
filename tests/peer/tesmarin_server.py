#!/usr/bin/env python3
"""A stand-in for the discussion server, for tests.

It listens on 127.0.0.1, speaks the TCP transport's frames and the session
layer, checks the logon challenge, serves a small Dorvel from a fixture, and
can be told to misbehave (--script).  Run it as a program, or start a
PeerServer in-process.
"""

import argparse
import hashlib
import hmac
import json
import os
import secrets
import socket
import struct
import sys
import threading
import time
import urllib.parse

import accounts
import bigsection
import directory
import dorvel as dv
import fileuploads
import flats
import framing
import lifeline
import automation_rights
import moves
import newusers
import openings
import readlists
import replication
import routed
import search_auto
import sections
import sessionops
import slowdown
import upgrade
import wirefaults
import track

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
    "full-before-version": "send the server-full word instead of the version, then close",
}

# Misbehaviour bound to requests, with its arguments; opcodes are decimal.
RULES = {
    "stall": "OP|logon: no reply to request OP, or to anything once logged on",
    "drop-mid": "OP: send all but the last reply flat of request OP, then close the line",
    "bad-kind": "KIND [OP]: the first record of item replies (of OP) gets that kind byte",
    "truncate": "OP: the first record of the reply to OP loses the back half of its body",
    "unknown-job": "OP: the replies to OP go out under a job id the client never used",
    "job-error": "OP CAUSE: request OP is answered [18, job, CAUSE]",
    "collation": "775|bad-mark: the logon hands out a 775-byte table or one marked 'T'",
    "blocks": "bad-form|no-start|stray|cut: the read list (62) comes as a broken block stream",
    "no-postbox": "ID: section ID's records come without its postbox, as a section with no child at all",
}
RULES.update(slowdown.RULES)
RULES.update(sessionops.RULES)
RULES.update(wirefaults.RULES)

# Ways a read-list block stream can break.
BLOCK_FORMS = ("bad-form", "no-start", "stray", "cut")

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

# Statuses of the status requests.
STATUS_OK = 0
NOT_FOUND = 2
NOT_AUTHORISED = 99
LOCKED_BY_OTHER = 109
UPDATE_FAILED = 111
# Records whose flag bits 2-3 carry the user's mark level of the item.
MARKABLE = (dv.SECTION, dv.FOLDER, dv.DOCUMENT, dv.FILE, dv.REVISION, dv.SUBJECT, dv.REPLY, dv.BULLETIN)
MARK_LEVEL = 0x000C

# Causes of job errors [18, job, cause].
CAUSE_NOT_AUTHORISED = 99
CAUSE_UNKNOWN_REQUEST = 200
CAUSE_NO_FILE = 2                     # request 12 for an id that carries no file

# Read-list block stream markers.
BLOCK_FIRST, BLOCK_MORE, BLOCK_END = 121, 0, 14

# Requests that carry no job id and get no reply.
NO_REPLY = {60, 61, 63}

# Requests answered by item record streams, which record misbehaviour can spoil.
RECORD_REPLIES = {2, 9, 10, 41, 67}
UNKNOWN_JOB = -0x8000                 # the last id a client hands out; never in use here
IDS_PER_FLAT = 1000                   # subtree-read replies: ids per flat
GROUP_RUN_BYTES = 8192                # a large group's member ids: bytes per record flat
MAX_CHUNK = 4096                      # file chunks: most bytes one flat carries
SYNC_BATCH = 254                      # tree-sync batch: most records one flat counts
SYNC_END = 255                        # tree-sync op that ends the sync's job
SERVER_SYNC = 52                      # server message: records of the recursive sync
SERVER_ITEM_UPDATE = 17               # server message: a user, group or section changed

MAX_PENDING_PER_FLAT = 4096
PERSONAL_AREA = 98                    # request 2 for this id: the user's personal area


class ProtocolError(Exception):
    """The client sent something no client may send; the connection ends."""


class Rules:
    """How the server is told to behave: the opening script of new
    connections, misbehaviour bound to requests, forced statuses and the
    shape of tree syncs.  Changed by --script and the control channel."""

    def __init__(self):
        self.clear()
        self.status = {}              # opcode -> status every such request gets
        self.sync_page = None         # changes per tree-sync reply; None: all at once
        self.sync_form = "batch"      # or "single": every change as its own record

    def clear(self):
        self.opening = None
        self.stall = set()            # opcodes, and "logon"
        self.drop_mid = set()
        self.bad_kind = {}            # opcode (None: every record reply) -> kind
        self.truncate = set()
        self.unknown_job = set()
        self.job_error = {}
        self.collation = None
        self.blocks = None            # how the read list's stream breaks
        self.no_postbox = set()       # ids of sections sent without their postbox
        slowdown.clear(self)
        sessionops.clear(self)
        wirefaults.clear(self)

    def apply(self, words):
        """One script: a name and its arguments, e.g. ["stall", "9"]."""
        name, args = words[0], list(words[1:])

        def ops(n):
            if len(args) != n:
                raise ValueError("%s takes %d argument(s)" % (name, n))
            try:
                return [int(a) for a in args]
            except ValueError:
                raise ValueError("%s: arguments are decimal numbers" % name)
        if name == "clear" and not args:
            self.clear()
        elif name in SCRIPTS and not args:
            self.opening = name
        elif name in openings.OPENINGS:
            self.opening = openings.make(name, args)
        elif slowdown.apply(self, name, args):
            pass
        elif name == "stall" and args == ["logon"]:
            self.stall.add("logon")
        elif name == "stall":
            self.stall.add(ops(1)[0])
        elif name == "drop-mid":
            self.drop_mid.add(ops(1)[0])
        elif name == "bad-kind":
            v = ops(len(args) if len(args) in (1, 2) else 1)
            self.bad_kind[v[1] if len(v) == 2 else None] = v[0] & 0xFF
        elif name == "truncate":
            self.truncate.add(ops(1)[0])
        elif name == "unknown-job":
            self.unknown_job.add(ops(1)[0])
        elif name == "job-error":
            op, cause = ops(2)
            self.job_error[op] = cause
        elif name == "collation" and args in (["775"], ["bad-mark"]):
            self.collation = args[0]
        elif name == "blocks" and len(args) == 1 and args[0] in BLOCK_FORMS:
            self.blocks = args[0]
        elif name == "no-postbox":
            self.no_postbox.add(ops(1)[0])
        elif sessionops.apply(self, name, args):
            pass
        elif wirefaults.apply(self, name, args):
            pass
        else:
            raise ValueError("unknown script %r" % " ".join(words))

    def bad_kind_for(self, opcode):
        if opcode in self.bad_kind:
            return self.bad_kind[opcode]
        return self.bad_kind.get(None) if opcode in RECORD_REPLIES else None


def job_flat(job):
    return flats.FlatWriter().number(job)


def job_error(job, cause):
    return flats.FlatWriter().number(18).number(job).number(cause).bytes()


def content_flags(mode):
    return (mode & (dv.SUMMARY | dv.DETAILS)) or dv.SUMMARY


class Session:
    """The protocol state of one client: flats in, reply flats out."""

    def __init__(self, dorvel, events, rules=None):
        self.dorvel = dorvel
        self.event = events
        self.rules = rules or Rules()
        self.challenges = {}          # logon job id -> nonce not yet answered
        self.uploads = {}             # job id of a read-list upload (66) -> readlists.Upload
        self.new_users = {}           # job id of a new user (70) -> nonce not yet answered
        self.files = fileuploads.FileUploads(self)
        self.failures = 0
        self.user = None
        self.jobs = {}                # job id -> opcode of the request that opened it
        self.last_job = {}            # opcode -> the latest job id of that request
        self.current = None           # (opcode, job) of the flat being handled
        self.track_list_reply = False  # the flat being handled asked for the Track list
        self.synced = {}              # section id -> last change a sync reported
        self.sync_start = 0           # changes before the logon are in the tree already
        self.sync_pending = {}        # tree-sync job -> (section, changes not yet sent)
        self.synced_jobs = set()      # tree-sync jobs that reported something
        self.downloads = {}           # job id of a request 12 -> Download

    # -- the user's read list ---------------------------------------------
    def _read_list(self, user):
        """The user's read list, kept across connections: its version and the
        ids not read yet (at first the postings whose fixture state has bit 0;
        a section is new for what it holds, not read itself)."""
        lists = self.dorvel.__dict__.setdefault("read_lists", {})
        if user.id not in lists:
            lists[user.id] = {
                "version": user.get("read_list_version", self.dorvel.server.get("read_list_version", 1)),
                "unread": {i for i, item in self.dorvel.items.items()
                           if item.get("state", 0) & 1 and item.kind != dv.SECTION},
            }
        return lists[user.id]

    @property
    def unread(self):
        """Ids the logged-on user has not read yet."""
        return self._read_list(self.user)["unread"] if self.user is not None else set()

    # -- dispatch -------------------------------------------------------
    def handle(self, flat):
        r = flats.FlatReader(flat)
        first = r.signed_number()
        self.current = None
        self.track_list_reply = False
        if first < 0:
            self.current = (self.jobs.get(first), first)
            return self._on_client_reply(first, r)
        if first in NO_REPLY:
            self._on_note(first, r)
            return []
        if first == 18:
            job = r.signed_number()
            self.event("cancel", job=job, cause=r.number() if r.left() else None)
            self.sync_pending.pop(job, None)
            if self.uploads.pop(job, None) is not None:
                self.event("read-list-upload", job=job, ok=False, error="cancelled")
            sessionops.upload_cancelled(self, job)
            download = self.downloads.pop(job, None)
            if download is not None:
                self.event("download-end", job=job, id=download.file_id, ok=False,
                           sent=download.offset, error="cancelled")
            return []
        if first == 30:
            self.event("message-answer", result=r.number())
            return []
        job = r.signed_number()
        if job >= 0:
            raise ProtocolError("request %d carries no job id" % first)
        self.event("request", opcode=first, job=job)
        self.current = (first, job)
        if first != 32:                  # more of a tree sync comes under the sync's own job
            self.jobs[job] = first
            self.last_job[first] = job
        if first == 67:
            return self._on_logon_request(job)
        if self.user is None:
            return [job_error(job, CAUSE_NOT_AUTHORISED)]
        tracked = track.store_of(self.dorvel).on_request(self, first, job, r)
        if tracked is not None:
            self.track_list_reply = first == 9   # rules may single the Track list out
            return tracked
        handler = {2: self._on_fetch, 9: self._on_children, 10: self._on_siblings,
                   41: self._on_descendants, 62: self._on_read_list_request,
                   66: self._on_read_list_upload, 31: self._on_tree_sync,
                   32: self._on_tree_sync_more, 4: self._on_delete, 51: self._on_delete,
                   5: self._on_update, 6: self._on_forward, 14: self._on_get_record,
                   15: self._on_put_record, 36: self._on_unmark, 65: self._on_mark,
                   37: self._on_rights, 45: self._on_lock, 46: self._on_unlock,
                   24: self._on_pair_lookup, 25: self._on_url_ids, 8: self._on_switch,
                   16: self._on_find_by_email, 38: self._on_member_list,
                   59: self._on_subtree_read, 3: self._on_post,
                   70: self._on_new_user, 12: self._on_download,
                   7: lambda j, rd: search_auto.on_search(self, job_flat, j, rd),
                   43: lambda j, rd: moves.on_move(self, j, rd),
                   34: lambda j, rd: directory.on_names(self, j, rd, job_flat),
                   68: lambda j, rd: accounts.on_request(self, 68, j, rd, job_flat),
                   71: lambda j, rd: accounts.on_request(self, 71, j, rd, job_flat),
                   47: lambda j, rd: accounts.on_user_groups(self, j, rd, job_flat),
                   54: lambda j, rd: replication.on_request(self, j, rd, job_flat, job_error),
                   19: lambda j, rd: replication.on_replica(self, j, rd, job_flat, self._post_refused),
                   13: self.files.on_request,
                   22: lambda j, rd: routed.on_open(self, j, rd)}.get(first)
        if first == 4:
            handler = lambda j, rd: accounts.on_delete(self, j, rd, job_flat, self._on_delete)  # noqa: E731
        elif first == 3:
            handler = lambda j, rd: accounts.on_post(self, j, rd, job_flat, self._on_post)  # noqa: E731
        if handler is None:
            return [job_error(job, CAUSE_UNKNOWN_REQUEST)]
        return handler(job, r)

    def _on_note(self, opcode, r):
        if opcode == 60:
            n = r.short()
            ids = [r.long() for _ in range(n)]
            self.event("seen-ids", ids=ids)
            self.unread.difference_update(ids)
        elif opcode == 61:
            item_id = r.long()
            self.event("read-mark", id=item_id, new=r.byte())
            self.unread.discard(item_id)
        else:
            item_id = r.long()
            self.event("parent-read-mark", id=item_id)
            item = self.dorvel.get(item_id)
            if item is not None:
                self.unread.difference_update(c.id for c in item.children)

    def _on_client_reply(self, job, r):
        if job in self.challenges:
            return self._on_logon_answer(job, self.challenges.pop(job), r)
        if job in self.uploads:
            return self._on_upload_block(job, r)
        if job in self.new_users:
            return self._on_new_user_record(job, self.new_users.pop(job), r)
        if job in self.downloads:
            return self._on_download_ack(job, r)
        if upgrade.owns(self, job):
            return upgrade.on_answer(self, job, r)
        handled = accounts.on_client_reply(self, job, r, job_flat)
        if handled is not None:
            return handled
        if job in self.files.active:
            return self.files.on_chunk(job, r)
        if routed.owns(self, job):
            return routed.on_message(self, job, r)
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
        w.long(self.dorvel.now())
        w.long(srv.get("id", 0x1234)).long(self._read_list_version(user)).long(user.id)
        table = flats.collation_table(srv.get("locale", 0x0409))
        if self.rules.collation == "775":
            table += b"\0"
        elif self.rules.collation == "bad-mark":
            table = b"T" + table[1:]
        w.string(table)
        if "anonymous" in srv:
            w.number(srv["anonymous"])
        replies = [w.bytes()]
        self.sync_start = len(self.dorvel.changes)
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
        if item.kind == dv.SECTION and item.id in self.rules.no_postbox:
            pass
        elif item.kind == dv.SECTION:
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

    def _record(self, job, item, flags, members=None):
        if item.kind in MARKABLE and self.user is not None:
            # The logged-on user's mark level of the item, in bits 2-3.
            flags |= self.dorvel.marks.get((self.user.id, item.id), 0) & MARK_LEVEL
        w = job_flat(job).short(flags)
        dv.write_record(w, item, item.parent_id, flags, members)
        if item.kind == dv.SECTION and flags & dv.WITH_POSTBOX:
            w.short(min(len(item.children[0].children), 0xFFFF))
        return w.bytes()

    def _records(self, job, item, flags):
        """The flats of one record. A group read with its details whose member
        ids would outgrow a flat comes as one whole group record per run of
        ids, each run but the last flagged that more follow; the client joins
        the runs of the group."""
        whole = dv.SUMMARY | dv.DETAILS
        if item.kind != dv.GROUP or flags & whole != whole:
            return [self._record(job, item, flags)]
        members = item.get("members", [])
        room = max(1, (GROUP_RUN_BYTES - len(self._record(job, item, flags, []))) // 4)
        if len(members) <= room:
            return [self._record(job, item, flags)]
        runs = [members[i:i + room] for i in range(0, len(members), room)]
        return [self._record(job, item, flags | (dv.MORE_FOLLOW if n < len(runs) - 1 else 0), run)
                for n, run in enumerate(runs)]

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
        area = self.dorvel.personal.get(self.user.id)
        if ids == [PERSONAL_AREA] and area is not None:
            # The logged-on user's personal area, marked as at logon.
            self.event("fetch", ids=ids, mode=mode)
            flags = content_flags(mode) | dv.SPECIAL_RECORD | self._structure_flags(area, set())
            return [self._record(job, area, flags)]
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
            out += self._records(job, item, flags)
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
        """The user's read list as a record block stream, or broken as the
        rules say."""
        rl = self._read_list(self.user)
        out = readlists.block_flats(job, rl["version"], rl["unread"], self.dorvel.items)
        form = self.rules.blocks
        self.event("read-list-sent", job=job, version=rl["version"], flats=len(out),
                   unread=sorted(rl["unread"]), broken=form)
        head = len(flats.FlatWriter().number(job))
        if form == "bad-form":
            first = bytearray(out[0])
            first[head + 1] = 2
            out[0] = bytes(first)
        elif form == "no-start":
            out[0] = job_flat(job).byte(BLOCK_MORE).raw(out[0][head + 6:]).bytes()
        elif form == "stray":
            out.insert(len(out) - 1, job_flat(job).byte(77).bytes())
        elif form == "cut":
            last = out[-2]
            out[-2] = last[:head + 7 + (len(last) - head - 7) // 2]
        return out

    def _on_read_list_upload(self, job, r):
        self.uploads[job] = readlists.Upload()
        return []

    def _on_upload_block(self, job, r):
        upload = self.uploads[job]
        try:
            if not upload.take(r):
                return []
            rows = readlists.decode(bytes(upload.data))
        except (readlists.ReadListError, flats.FlatError) as e:
            del self.uploads[job]
            self.event("read-list-upload", job=job, ok=False, error=str(e))
            return []
        del self.uploads[job]
        rl = self._read_list(self.user)
        rl["version"] = upload.version
        rl["unread"] = readlists.unread_of(rows, self.dorvel.items)
        self.event("read-list-upload", job=job, ok=True, version=upload.version,
                   unread=sorted(rl["unread"]))
        return []

    # -- posting (3, and 70 for a user) -------------------------------------------
    def _new_id(self):
        return sessionops.new_id(self.dorvel)

    def _post_refused(self, job, reason):
        self.event("post-refused", job=job, reason=reason)
        return [job_flat(job).long(0).byte(reason).bytes()]

    def _on_post(self, job, r):
        try:
            if r.byte() != 1:
                raise flats.FlatError("a post that does not begin with 1")
            parent_id, post_flags = r.long(), r.short()
            kind = r.byte()
            r = flats.FlatReader(bytes([kind]) + r.rest())
            if kind in dv.POSTS:
                kind, fields = dv.read_post_record(r)
            else:
                kind, fields = dv.read_client_record(r)
            if r.left():
                raise flats.FlatError("%d bytes after the record" % r.left())
        except flats.FlatError as e:
            self.event("post", job=job, error=str(e))
            return self._post_refused(job, 0)
        self.event("post", job=job, parent=parent_id, flags=post_flags, kind=kind, fields=fields)
        if kind == dv.MARK:
            return sections.post_mark(self, job, fields)
        forced = self.rules.status.get(3)
        if forced is not None:
            return self._post_refused(job, forced)
        if kind == dv.REVISION:
            return fileuploads.post_revision(self, job, parent_id, fields)
        if kind == dv.FILE:
            return sessionops.post_file(self, job, parent_id, fields)
        if kind == dv.SECTION:
            return replication.post_section(self, job, parent_id, fields, job_flat, self._post_refused)
        if kind not in dv.POSTS + (dv.FOLDER, dv.DOCUMENT):
            return self._post_refused(job, 0)
        now = self.dorvel.now()
        item_id = self._new_id()
        data = {k: (dv._text(v) if isinstance(v, bytes) else v)
                for k, v in fields.items() if k != "reply_to"}
        data.update(id=item_id, kind=kind, time=now, state=0,
                    owner=1 if post_flags & 1 else self.user.id)
        extra = []
        # The files come by request 13 after the reply: until one has come
        # whole there is nothing to download.
        for n, a in enumerate(data.get("attachments", [])):
            a["id"] = item_id + 1 + n
            a["awaiting_upload"] = True
            extra.append((a["id"], now))
        revision = None
        if kind == dv.DOCUMENT:
            revision = item_id + 1
            data["revision_id"] = revision
            data["children"] = [{"id": revision, "kind": "revision", "time": now, "owner": self.user.id,
                                 "size": data.get("size", 0), "version": 1, "awaiting_upload": True}]
        sessionops.reserve_ids(self.dorvel, max([item_id, revision or 0] + [i for i, _ in extra]))
        try:
            self.dorvel.insert(parent_id, data)
        except dv.FixtureError as e:
            self.event("post", job=job, error=str(e))
            return self._post_refused(job, 0)
        # Marks that were there before the post hear of it; the one the post
        # itself asks for is not told of the post that made it.
        track.store_of(self.dorvel).posted_below(item_id)
        from compose import keep_post_mark
        keep_post_mark(self.dorvel, self.user.id, item_id, post_flags)
        # The poster has read what it posted.
        self.unread.discard(item_id)
        self.event("posted", job=job, id=item_id, kind=kind, parent=parent_id)
        w = job_flat(job).long(item_id).time(now)
        for file_id, when in extra:
            w.long(file_id).time(when)
        if revision is not None:
            w.long(revision)
        return [w.bytes()]

    def _on_new_user(self, job, r):
        nonce = secrets.token_bytes(8)
        self.new_users[job] = nonce
        return [job_flat(job).raw(nonce).bytes()]

    def _on_new_user_record(self, job, nonce, r):
        try:
            if r.byte() != 1:
                raise flats.FlatError("a user post that does not begin with 1")
            r.long()
            post_flags = r.short()
            kind, fields = dv.read_client_record(r)
            if kind != dv.USER:
                raise flats.FlatError("request 70 with a record of kind %d" % kind)
            proof, mask = r.raw(16), r.raw(16)
            if r.left():
                raise flats.FlatError("%d bytes after the key-change block" % r.left())
        except flats.FlatError as e:
            self.event("new-user", job=job, error=str(e))
            return self._post_refused(job, 0)
        key = hashlib.md5(user_digest(self.user)).digest()
        if not hmac.compare_digest(hashlib.md5(key + nonce).digest(), proof):
            self.event("new-user", job=job, error="bad key-change proof")
            return self._post_refused(job, 0)
        following = (struct.unpack("<I", nonce[:4])[0] + 1) & 0xFFFFFFFF
        pad = hashlib.md5(key + struct.pack("<I", following) + nonce[4:]).digest()
        digest = bytes(a ^ b for a, b in zip(mask, pad))
        forced = self.rules.status.get(70)
        if forced is not None:
            return self._post_refused(job, forced)
        names = {k: dv._text(v) for k, v in fields.items() if k != "option"}
        refused = newusers.refusal(self, names)
        if refused:
            self.event("new-user", job=job, refused=refused)
            return self._post_refused(job, 99)
        item_id = self._new_id()
        # The record names the administrator who made it, and keeps the
        # mail-gateway option as the user's attribute.
        attributes = 0x4000 if fields.get("option", 0) & 0x01 else 0
        data = dict(names, id=item_id, kind="user", owner=self.user.id, attributes=attributes,
                    password_md5=digest.hex())
        user = self.dorvel._add(data, None)
        self.dorvel.users.append(user)
        self.event("new-user", job=job, id=item_id, flags=post_flags, last=names.get("last"))
        return [job_flat(job).long(item_id).time(self.dorvel.now()).bytes()]

    # -- status requests ------------------------------------------------------
    def _status(self, job, opcode, effect):
        """The status reply of a request: a forced status, or what the effect gives."""
        status = self.rules.status.get(opcode)
        if status is None:
            status = effect()
        self.event("status", opcode=opcode, job=job, status=status)
        return [job_flat(job).byte(status).bytes()]

    def _admin(self):
        return bool(self.user.get("admin"))

    def _section_rights(self, item):
        section = item if item.kind == dv.SECTION else self.dorvel.section_of(item)
        return section.get("rights", 0x0006) if section is not None else 0

    def _on_delete(self, job, r):
        opcode, item_id = self.current[0], r.long()
        self.event("delete", opcode=opcode, id=item_id)
        answer = sections.delete_section(self, job, opcode, item_id)
        if answer is not None:
            return answer

        def effect():
            item = self.dorvel.get(item_id)
            if item is None:
                return NOT_FOUND
            mine = item.get("owner", 1) == self.user.id
            if not (mine or self._admin() or self._section_rights(item) & 0x10):
                return NOT_AUTHORISED
            try:
                self.dorvel.delete(item_id)
            except dv.FixtureError:
                return NOT_AUTHORISED
            return STATUS_OK
        return self._status(job, opcode, effect)

    def _on_update(self, job, r):
        item_id = r.long()
        try:
            kind, fields = dv.read_client_record(r)
            if r.left():
                raise flats.FlatError("%d bytes after the record" % r.left())
        except flats.FlatError as e:
            self.event("update", id=item_id, error=str(e))
            return self._status(job, 5, lambda: UPDATE_FAILED)
        self.event("update", id=item_id, kind=kind, fields=fields)

        def effect():
            item = self.dorvel.get(item_id)
            if item is None:
                return NOT_FOUND
            if item.kind != kind:
                return UPDATE_FAILED
            manages = item.kind == dv.SECTION and self._section_rights(item) & 0x80
            if item.get("owner", 1) != self.user.id and not self._admin() and not manages:
                return NOT_AUTHORISED
            fields.pop("option", None)
            if fields:
                self.dorvel.update(item_id, fields)
            return STATUS_OK
        return self._status(job, 5, effect)

    def _on_forward(self, job, r):
        user_id, switch, gateway = r.long(), r.number(), r.long()
        self.event("forward", id=user_id, switch=switch, gateway=gateway)

        def effect():
            user = self.dorvel.get(user_id)
            if user is None or user.kind != dv.USER:
                return USER_NOT_FOUND
            if user is not self.user and not self._admin():
                return NOT_AUTHORISED
            attrs = user.get("attributes", 0)
            user.fields["attributes"] = attrs | 0x2000 if switch else attrs & ~0x2000
            user.fields["forward_gateway"] = gateway
            return STATUS_OK
        return self._status(job, 6, effect)

    def _stored_record(self, item, kind):
        if (item.id, kind) not in self.dorvel.records and kind == 1 and item.get("gateway"):
            g = item.get("gateway")
            rec = flats.FlatWriter().long(g.get("id", 0)).string(g.get("address", "")).bytes()
            self.dorvel.records[(item.id, kind)] = rec
        return self.dorvel.records.get((item.id, kind))

    def _on_get_record(self, job, r):
        kind, item_id = r.number(), r.long()
        self.event("get-record", id=item_id, kind=kind)
        item = self.dorvel.get(item_id)
        data = self._stored_record(item, kind) if item is not None else None
        if data is None:
            return [job_flat(job).byte(NOT_FOUND).bytes()]
        return [job_flat(job).byte(STATUS_OK).byte(0).raw(data).bytes()]

    def _on_put_record(self, job, r):
        kind, item_id, form = r.number(), r.long(), r.byte()
        data = r.rest()
        self.event("put-record", id=item_id, kind=kind, form=form, data=data.hex())

        def effect():
            item = self.dorvel.get(item_id)
            if item is None:
                return NOT_FOUND
            if automation_rights.refuse_record(self, item_id):
                return NOT_AUTHORISED
            if kind == 1:
                try:
                    check = flats.FlatReader(data)
                    check.long()
                    check.string()
                    if check.left():
                        return UPDATE_FAILED
                except flats.FlatError:
                    return UPDATE_FAILED
            self.dorvel.records[(item_id, kind)] = data
            return STATUS_OK
        return self._status(job, 15, effect)

    def _on_unmark(self, job, r):
        item_id = r.long()
        self.event("unmark", id=item_id)

        def effect():
            if self.dorvel.marks.pop((self.user.id, item_id), None) is None:
                return NOT_FOUND
            track.store_of(self.dorvel).drop_mark(self.user.id, item_id)
            return STATUS_OK
        return self._status(job, 36, effect)

    def _on_mark(self, job, r):
        item_id, a, b = r.long(), r.byte(), r.byte()
        self.event("mark", id=item_id, a=a, b=b)

        def effect():
            if self.dorvel.get(item_id) is None:
                return NOT_FOUND
            self.dorvel.marks[(self.user.id, item_id)] = a
            track.store_of(self.dorvel).set_mark_flags(self.user.id, item_id, a)
            return STATUS_OK
        return self._status(job, 65, effect)

    def _on_rights(self, job, r):
        body = r.rest()
        self.event("rights", body=body.hex())

        def effect():
            section = self.dorvel.get(struct.unpack_from("<I", body)[0]) if len(body) >= 4 else None
            if section is None or section.kind != dv.SECTION:
                return NOT_FOUND
            if not (self._admin() or section.get("rights", 0x0006) & 0x80):
                return NOT_AUTHORISED
            return STATUS_OK
        return self._status(job, 37, effect)

    def _on_lock(self, job, r):
        doc_id = r.long()
        self.event("lock", id=doc_id)

        def effect():
            doc = self.dorvel.get(doc_id)
            if doc is None or doc.kind != dv.DOCUMENT:
                return NOT_FOUND
            if doc.get("lock_holder", 0) not in (0, self.user.id):
                return LOCKED_BY_OTHER
            self.dorvel.lock(doc_id, self.user.id)
            return STATUS_OK
        return self._status(job, 45, effect)

    def _on_unlock(self, job, r):
        doc_id = r.long()
        self.event("unlock", id=doc_id)

        def effect():
            doc = self.dorvel.get(doc_id)
            if doc is None or doc.kind != dv.DOCUMENT:
                return NOT_FOUND
            holder = doc.get("lock_holder", 0)
            if holder in (0, self.user.id) or self._admin() or self._section_rights(doc) & 0x80:
                if holder:
                    self.dorvel.unlock(doc_id)
                return STATUS_OK
            return NOT_AUTHORISED
        return self._status(job, 46, effect)

    # -- data requests --------------------------------------------------------
    def _server_id(self):
        return self.dorvel.server.get("id", 0x1234)

    def _on_pair_lookup(self, job, r):
        a, b = r.long(), r.long()
        self.event("pair-lookup", a=a, b=b)
        found = b if a == self._server_id() and self.dorvel.get(b) is not None else 0
        return [job_flat(job).long(found).bytes()]

    def _on_url_ids(self, job, r):
        item_id = r.long()
        self.event("url-ids", id=item_id)
        if self.dorvel.get(item_id) is None:
            return [job_flat(job).long(0).bytes()]
        return [job_flat(job).long(self._server_id()).long(item_id).bytes()]

    def _read_list_version(self, user):
        return self._read_list(user)["version"]

    def _on_switch(self, job, r):
        user_id = r.long()
        self.event("switch", id=user_id)
        if automation_rights.refuse_switch(self):
            return [job_flat(job).byte(NOT_AUTHORISED).bytes()]
        user = self.dorvel.get(user_id)
        if user is None or user.kind != dv.USER:
            return [job_flat(job).byte(USER_NOT_FOUND).bytes()]
        self.user = user
        return [job_flat(job).byte(STATUS_OK).long(self._read_list_version(user)).bytes()]

    def _on_find_by_email(self, job, r):
        address, flag = r.string(), r.number()
        self.event("find-by-email", address=address, flag=flag)
        if automation_rights.refuse_switch(self, switching=bool(flag)):
            return [job_flat(job).byte(NOT_AUTHORISED).bytes()]
        found = [u for u in self.dorvel.users
                 if flats.lower_1252(u.get("email", "").encode("cp1252")) == flats.lower_1252(address)]
        if not found:
            return [job_flat(job).byte(USER_NOT_FOUND).bytes()]
        if len(found) > 1:
            return [job_flat(job).byte(AMBIGUOUS_USER).bytes()]
        if flag:                          # without the flag only a lookup
            self.user = found[0]
        w = job_flat(job).byte(STATUS_OK).long(found[0].id)
        if flag:
            w.long(self._read_list_version(found[0]))
        return [w.bytes()]

    def _on_member_list(self, job, r):
        item_id = r.long()
        self.event("member-list", id=item_id)
        item = self.dorvel.get(item_id)
        acl = item.get("acl", []) if item is not None else []
        own = self._section_rights(item) if item is not None else 0
        groups = {g.id for g in self.dorvel.groups if self.user.id in g.get("members", [])}
        entries = []
        for entry in acl:
            member = self.dorvel.get(entry.get("id"))
            if member is None or member.kind not in (dv.USER, dv.GROUP):
                continue
            if member is self.user or member.id in groups:
                own |= entry.get("mask", 0)
            entries.append((member, entry.get("mask", 0)))

        def reply(group_flags):
            w = job_flat(job).short(own).short(len(entries))
            for member, mask in entries:
                flags = group_flags if member.kind == dv.GROUP else dv.SUMMARY | dv.DETAILS
                w.short(flags)
                dv.write_record(w, member, 0, flags)
                w.short(mask)
            return w

        # The list is one flat: when the groups' member ids would outgrow
        # it, the groups come as their summaries (a list of who may do what
        # names a group and needs none of its members).
        w = reply(dv.SUMMARY | dv.DETAILS)
        if len(w) > framing.MAX_PAYLOAD - 6:
            w = reply(dv.SUMMARY)
        return [w.bytes()]

    def _on_subtree_read(self, job, r):
        item_id, marked = r.long(), r.byte()
        item = self.dorvel.get(item_id)
        below = self.dorvel._subtree(item) if item is not None else []
        ids = [i.id for i in below if i.id in self.unread]
        self.unread.difference_update(ids)
        self.event("subtree-read", id=item_id, marked=marked, ids=ids)
        out = []
        for start in range(0, max(len(ids), 1), IDS_PER_FLAT):
            chunk = ids[start:start + IDS_PER_FLAT]
            last = start + IDS_PER_FLAT >= len(ids)
            w = job_flat(job).short(len(chunk) | (0x8000 if last else 0))
            for i in chunk:
                w.long(i)
            out.append(w.bytes())
        return out

    # -- file download (12) ---------------------------------------------------
    def _on_download(self, job, r):
        """The file of a file item, attachment or revision (a document means
        its current revision), chunk by chunk: each acknowledgement of the
        chunks so far asks for the next; an empty chunk ends the file and
        the client's acknowledgement 0 closes the job."""
        file_id, chunk = r.long(), r.short()
        content = dv.file_content(self.dorvel, file_id)
        if content is None or chunk == 0:
            self.event("download-refused", job=job, id=file_id)
            return [job_error(job, CAUSE_NO_FILE)]
        download = Download(file_id, content, min(chunk, MAX_CHUNK))
        self.downloads[job] = download
        self.event("download", job=job, id=file_id, size=len(content), chunk=download.chunk)
        flat = download.next_flat(job)
        return sessionops.spoil_chunk(self.rules, job, download.chunks, flat)

    def _on_download_ack(self, job, r):
        download = self.downloads[job]
        k = r.number()
        if download.ended:
            del self.downloads[job]
            self.event("download-end", job=job, id=download.file_id, ok=k == 0, sent=download.offset)
            return []
        if k != download.chunks & 0xFFFF:       # counts run modulo 65 536
            del self.downloads[job]
            self.event("download-end", job=job, id=download.file_id, ok=False, sent=download.offset,
                       error="acknowledged %d of %d chunks" % (k, download.chunks))
            return [job_error(job, CAUSE_UNKNOWN_REQUEST)]
        flat = download.next_flat(job)
        return sessionops.spoil_chunk(self.rules, job, download.chunks, flat)

    # -- tree sync ------------------------------------------------------------
    def _sync_section(self, item_id):
        item = self.dorvel.get(item_id)
        if item is not None and item.kind == dv.POSTBOX:
            item = item.parent
        return item if item is not None and item.kind == dv.SECTION else None

    def _on_tree_sync(self, job, r):
        item_id, before = r.long(), r.byte()
        section = self._sync_section(item_id)
        self.event("tree-sync", id=item_id, asked_before=before)
        if section is None:
            return [job_flat(job).byte(SYNC_END).bytes()]
        start = self.synced.get(section.id, self.sync_start)
        changes = [c for c in self.dorvel.changes[start:] if c["section"] == section.id]
        self.synced[section.id] = len(self.dorvel.changes)
        return self._sync_page(job, section, changes)

    def _on_tree_sync_more(self, job, r):
        item_id = r.long()
        self.event("tree-sync-more", job=job, id=item_id)
        pending = self.sync_pending.pop(job, None)
        if pending is None:
            self.event("unknown-job", job=job)
            return []
        return self._sync_page(job, *pending)

    def _sync_page(self, job, section, changes):
        """One reply of a sync: up to a page of changes; the end of the sync
        (op 255) once nothing is left, else the rest waits for request 32."""
        page = self.rules.sync_page or len(changes) or 1
        now, rest = changes[:page], changes[page:]
        if now:
            self.synced_jobs.add(job)
        final = not rest
        bodies = sync_bodies(self.dorvel, section, now, self.rules.sync_form,
                             final and job in self.synced_jobs)
        out = [job_flat(job).raw(b).bytes() for b in bodies]
        if final:
            self.synced_jobs.discard(job)
            out.append(job_flat(job).byte(SYNC_END).bytes())
        else:
            self.sync_pending[job] = (section, rest)
        return out

    def push_changes(self, changes):
        """Server messages 52 for changes in this user's personal area, which
        the client follows with its recursive sync."""
        area = self.dorvel.personal.get(self.user.id) if self.user is not None else None
        if area is None:
            return []
        mine = [c for c in changes if c["section"] == area.id]
        if not mine:
            return []
        self.synced[area.id] = max(c["seq"] for c in mine)
        bodies = sync_bodies(self.dorvel, area, mine, "single", False)
        return [flats.FlatWriter().number(SERVER_SYNC).raw(b).bytes() for b in bodies]


def sync_bodies(dorvel, section, changes, form, final):
    """What follows the job id (or message 52) in the tree-sync replies for
    changes of one section: change records (op 0) and one batch (op n) of
    the changes that have a batch form, which ends with the end-of-batch
    record when the sync is complete."""
    single, batch = [], []
    full = dv.SUMMARY | dv.DETAILS
    for c in changes:
        item = dorvel.get(c["id"])
        what, top = c["what"], c["root"] == c["id"]
        w = flats.FlatWriter()
        if what == "new" and form == "batch":
            root = dorvel.get(c["root"])
            if root is None:                 # gone again: its removal follows
                continue
            batch.append(w.byte(1).long(root.id).long(c["id"]).short(dv.child_count(root))
                         .byte(root.get("state", 0) & 3).bytes())
        elif what == "new":
            single.append(w.byte(0).byte(1).long(c["root"]).long(c["parent"]).long(c["id"])
                          .byte(c["kind"]).bytes())
        elif what == "remove" and form == "batch" and top:
            batch.append(w.byte(4).long(c["id"]).long(c["id"]).bytes())
        elif what == "remove":
            single.append(w.byte(0).byte(4).long(c["root"]).long(c["parent"]).long(c["id"]).bytes())
        elif what == "state":
            if item is not None:
                batch.append(w.byte(0).long(item.id).long(c["root"]).short(dv.child_count(item))
                             .byte(item.get("state", 0) & 3).bytes())
        elif what == "update" and item is not None and item.kind == dv.DOCUMENT:
            w.byte(0).byte(8).short(full)
            dv.write_record(w, item, item.parent_id, full)
            single.append(w.bytes())
        elif what == "update":
            single.append(w.byte(0).byte(10).long(c["id"]).bytes())
        elif what == "lock":
            w.byte(0).byte(7).long(c["id"]).long(c["user"]).short(full)
            dv.write_record(w, dorvel.get(c["user"]), 0, full)
            single.append(w.bytes())
        elif what == "unlock":
            single.append(w.byte(0).byte(9).long(c["id"]).bytes())
    if final:
        batch.append(flats.FlatWriter().byte(5).long(section.id).long(0).bytes())
    out = single
    for start in range(0, len(batch), SYNC_BATCH):
        chunk = batch[start:start + SYNC_BATCH]
        w = flats.FlatWriter().byte(len(chunk)).short(dv.child_count(section))
        w.byte(section.get("state", 0) & 3)
        for rec in chunk:
            w.raw(rec)
        out.append(w.bytes())
    return out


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
        self.script = server.rules.opening
        self.reader = framing.FrameReader()
        self.session = Session(server.dorvel, self.event, server.rules)
        self.session.connection = self          # routed sockets push their events
        self.send_lock = threading.Lock()
        self.closed = False
        self.write_ended = False      # the server's side ended (half-close-after)
        self.seen_data = False
        self.line = None              # a slowdown.Line once a reply drips
        self.pacer = slowdown.Pacer(self.send_flats, lambda: self.closed)
        self.dripping = None          # (job, seconds per byte) while a dripping reply is sent

    def event(self, name, **fields):
        if name == "cancel":
            self.pacer.cancel(fields.get("job"))
            if self.line is not None:
                self.line.cancel(fields.get("job"))
        self.server.record(self.number, name, **fields)

    # -- sending ------------------------------------------------------------
    def send_raw(self, data):
        drip = self.dripping if threading.current_thread() is self else None
        if drip and self.line is None:
            self.line = slowdown.Line(self.write_raw, lambda: self.closed)
        if self.line is not None:
            self.line.send(data, *(drip or (None, 0)))
        else:
            self.write_raw(data)

    def write_raw(self, data):
        with self.send_lock:
            if self.closed or self.write_ended:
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
            if isinstance(f, wirefaults.RawPacket):
                if group:
                    self.send_packet(flats.make_batch(group))
                    group, size = [], 3
                self.send_packet(bytes(f))
                continue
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
        routed.close_all(self.session)
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()

    # -- receiving ------------------------------------------------------------
    def opening(self):
        s = self.script
        if s == "silence" or openings.opening(self, s):
            return
        if s == "wrong-version":
            self.send_packet(framing.version_packet(0x010A))
        elif s == "short-version":
            self.send_packet(framing.version_packet()[:4])
        elif s == "bad-trailer":
            self.send_packet(framing.version_packet(), trailer=0x00)
        elif s == "short-length":
            self.send_raw(b"\x03\x00\x00\x00" + framing.version_packet() + b"\xea")
        elif s == "full-before-version":
            self.send_packet(framing.SERVER_FULL)
            self.close()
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
            with self.server.lock:
                logged_on = self.session.user is not None
                changed = len(self.server.dorvel.changes)
                answer = self.session.handle(flat)
                current = self.session.current
                self.server.push_changes(self.server.dorvel.changes[changed:], origin=self)
                track.deliver(self.server)
            answer, hang_up = self.misbehave(current, logged_on, answer)
            drip = slowdown.drip_of(self.server.rules, current[0]) if current and not hang_up else 0
            if drip and answer:
                # What came before goes first; the dripping reply then trickles.
                self.send_flats(replies)
                replies = []
                self.dripping = (current[1], drip)
                try:
                    self.send_flats(answer)
                finally:
                    self.dripping = None
                continue
            pace = slowdown.pace_of(self.server.rules, current[0]) if current and not hang_up else None
            if pace and answer:
                # A slow server: this request's replies come late, others meanwhile.
                self.send_flats(replies)
                replies = []
                self.pacer.hold(answer, current[1], *pace)
                continue
            replies += answer
            if hang_up == "half":
                # The server's side ends; what the client still sends is read
                # and left unanswered.
                self.send_flats(replies)
                replies = []
                self.event("half-closed", opcode=current[0], job=current[1])
                with self.send_lock:
                    self.write_ended = True
                    try:
                        self.sock.shutdown(socket.SHUT_WR)
                    except OSError:
                        pass
                continue
            if hang_up:
                self.send_flats(replies)
                self.event("dropped-mid-job", opcode=current[0], job=current[1])
                self.close()
                return
        if replies:
            self.send_flats(replies)

    def misbehave(self, current, logged_on, replies):
        """The replies as the rules spoil them, and whether to drop the line."""
        rules = self.server.rules
        opcode, job = current if current else (None, None)
        if not replies or opcode is None:
            return replies, False
        if opcode in rules.stall or ("logon" in rules.stall and logged_on):
            self.event("stalled", opcode=opcode, job=job)
            return [], False
        if opcode in rules.job_error:
            return [job_error(job, rules.job_error[opcode])], False
        kind = rules.bad_kind_for(opcode)
        if kind is not None or opcode in rules.truncate:
            replies = spoil_first_record(replies, opcode, kind, opcode in rules.truncate)
        if opcode in rules.unknown_job:
            replies = [rejob(f, UNKNOWN_JOB) for f in replies]
        replies = sessionops.spoil(rules, opcode, replies)
        replies, close = wirefaults.spoil(rules, opcode, replies, not logged_on and self.session.user is not None,
                                          self.session.last_job)
        if self.session.track_list_reply:
            replies, track_close = wirefaults.spoil(rules, "track", replies, False)
            if track_close == "half":
                close = track_close
        if opcode in rules.drop_mid:
            return replies[:-1], True
        if close:
            return replies, close
        slowdown.hold(rules, opcode, replies)
        return replies, False


class Download:
    """A file on its way to a client."""

    def __init__(self, file_id, content, chunk):
        self.file_id = file_id
        self.content = content
        self.chunk = chunk
        self.offset = 0
        self.chunks = 0               # chunks with bytes sent so far
        self.ended = False            # the empty chunk went

    def next_flat(self, job):
        piece = self.content[self.offset:self.offset + self.chunk]
        self.offset += len(piece)
        if piece:
            self.chunks += 1
        else:
            self.ended = True
        return job_flat(job).short(len(piece)).raw(piece).bytes()


def rejob(flat, job):
    r = flats.FlatReader(flat)
    r.number()
    return job_flat(job).raw(r.rest()).bytes()


def spoil_first_record(replies, opcode, kind, truncate):
    """The replies with their first item record given another kind byte, or
    cut in the middle of its body."""
    out = list(replies)
    for n, f in enumerate(out):
        if opcode == 67 and n == 0:          # the logon status, not a record
            continue
        r = flats.FlatReader(f)
        r.number()
        if r.left() < 3 or r.short() & (dv.PENDING_IDS | dv.EARLY_END):
            continue
        at = r.pos
        spoilt = bytearray(f)
        if kind is not None:
            spoilt[at] = kind
        if truncate:
            spoilt = spoilt[:at + 1 + (len(f) - at - 1) // 2]
        out[n] = bytes(spoilt)
        break
    return out


class ControlError(Exception):
    pass


def _int(text):
    try:
        return int(text, 0)
    except ValueError:
        raise ControlError("%r is not a number" % text)


class PeerServer:
    def __init__(self, dorvel, port=0, script=None, batch=None, events_path=None,
                 control_port=None):
        self.rules = Rules()
        for s in ([script] if isinstance(script, str) else script or []):
            self.rules.apply(s.split(":"))
        self.dorvel = dorvel
        self.batch = batch
        self.events = []
        self.lock = threading.RLock()        # the Dorvel and the sessions, across connections
        self._cond = threading.Condition()
        self._events_file = open(events_path, "a", encoding="utf-8") if events_path else None
        self._sock = self._listen(port)
        self.port = self._sock.getsockname()[1]
        self._control = self._listen(control_port) if control_port is not None else None
        self.control_port = self._control.getsockname()[1] if self._control else None
        self.connections = []
        self._stopping = False
        self._threads = []

    @staticmethod
    def _listen(port):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind(("127.0.0.1", port))
        sock.listen(8)
        return sock

    @property
    def script(self):
        return self.rules.opening

    def record(self, conn, name, **fields):
        entry = dict(conn=conn, event=name, **fields)
        with self._cond:
            self.events.append(entry)
            if self._events_file:
                self._events_file.write(json.dumps(entry, default=_jsonable) + "\n")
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
        self._spawn(self.serve_forever, "peer-accept")
        if self._control:
            self._spawn(self._serve_control, "peer-control")
        return self

    def _spawn(self, target, name, *args):
        t = threading.Thread(target=target, args=args, daemon=True, name=name)
        self._threads.append(t)
        t.start()

    def stop(self):
        self._stopping = True
        for sock in (self._sock, self._control):
            if sock is None:
                continue
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            sock.close()
        for c in self.connections:
            c.close()
        for t in self._threads:
            t.join(2)
        if self._events_file:
            self._events_file.close()
            self._events_file = None

    # -- control channel ------------------------------------------------------
    def _serve_control(self):
        while not self._stopping:
            try:
                sock, _ = self._control.accept()
            except OSError:
                break
            self._spawn(self._control_client, "peer-control-client", sock)

    def _control_client(self, sock):
        with sock, sock.makefile("rwb") as f:
            for line in f:
                answer = self.control(line.decode("utf-8", "replace").strip())
                try:
                    f.write(answer.encode("utf-8") + b"\n")
                    f.flush()
                except OSError:
                    break

    def control(self, line):
        """Runs one control line; returns "OK ..." or "ERR ..."."""
        words = line.split()
        if not words:
            return "ERR empty line"
        try:
            with self.lock:
                result = self._command(words, line)
        except (ControlError, ValueError, dv.FixtureError, flats.FlatError) as e:
            self.record(0, "control", line=line, error=str(e))
            return "ERR %s" % e
        self.record(0, "control", line=line)
        return "OK" if result is None else "OK %s" % result

    def _command(self, words, line):
        verb, args = words[0], words[1:]
        if verb == "ping":
            return None
        if verb == "script":
            if not args:
                raise ControlError("script needs a name")
            self.rules.apply(args)
            return None
        if verb == "status" and len(args) == 2:
            if args[1] == "clear":
                self.rules.status.pop(_int(args[0]), None)
            else:
                self.rules.status[_int(args[0])] = _int(args[1]) & 0xFF
            return None
        if verb == "sync" and len(args) == 2 and args[0] == "page":
            self.rules.sync_page = None if args[1] == "all" else max(_int(args[1]), 1)
            return None
        if verb == "sync" and args in (["form", "batch"], ["form", "single"]):
            self.rules.sync_form = args[1]
            return None
        if verb == "change":
            return self._change(args, line)
        if verb == "search":
            answer = search_auto.control(args)
            if answer != "OK":
                raise ControlError(answer[4:])
            return None
        if verb == "track":
            return track.command(self, args)
        if verb == "routed":
            answer = routed.control(args)
            if answer != "OK":
                raise ControlError(answer[4:])
            return None
        if verb in ("gateway", "admin"):
            return automation_rights.command(self, verb, args)
        if verb == "children" and len(args) == 1:
            # The ids below an item as the Dorvel holds them (a section's:
            # its postbox's), in order.
            item = self.dorvel.get(_int(args[0]))
            if item is None:
                raise ControlError("no item %s" % args[0])
            below = item.children[0].children if item.kind == dv.SECTION else item.children
            return " ".join(str(c.id) for c in below)
        if verb == "connections":
            live = [c for c in self.connections if not c.closed]
            return " ".join("%d:%s" % (c.number, c.session.user.id if c.session.user else "-")
                            for c in live)
        conn, args = self._target(args)
        if verb == "upgrade":
            return upgrade.command(self, conn, args)
        if verb == "send":
            conn.send_flats([self._build_flat(conn, args)])
        elif verb == "packet" and len(args) == 1:
            conn.send_packet(bytes.fromhex(args[0]))
        elif verb == "hangup" and not args:
            conn.send_packet(framing.HANG_UP)
            conn.close()
        elif verb == "drop" and not args:
            conn.close()
        else:
            raise ControlError("unknown command %r" % line)
        return None

    def _target(self, args):
        """The connection named @N first in the arguments, else the newest open one."""
        live = [c for c in self.connections if not c.closed]
        if args and args[0].startswith("@"):
            number = _int(args[0][1:])
            for c in live:
                if c.number == number:
                    return c, args[1:]
            raise ControlError("no open connection %d" % number)
        if not live:
            raise ControlError("no open connection")
        return live[-1], args

    def _build_flat(self, conn, tokens):
        """A flat from typed tokens: N (a number), u8:N, u16:N, u32:N, str:TEXT
        (%XX escapes), hex:BYTES, job:OP (the connection's latest job of
        request OP), rec:ID[:FLAGS] (record flags, kind and record of an item)."""
        w = flats.FlatWriter()
        if not tokens:
            raise ControlError("send needs fields")
        for token in tokens:
            kind, _, value = token.partition(":")
            if not _:
                w.number(_int(token))
            elif kind == "u8":
                w.byte(_int(value))
            elif kind == "u16":
                w.short(_int(value))
            elif kind == "u32":
                w.long(_int(value))
            elif kind == "str":
                w.string(urllib.parse.unquote_to_bytes(value))
            elif kind == "hex":
                w.raw(bytes.fromhex(value))
            elif kind == "job":
                job = conn.session.last_job.get(_int(value))
                if job is None:
                    raise ControlError("no request %s on this connection" % value)
                w.number(job)
            elif kind == "rec":
                item_id, _, flags = value.partition(":")
                item = self.dorvel.get(_int(item_id))
                if item is None:
                    raise ControlError("no item %s" % item_id)
                f = _int(flags) if flags else dv.SUMMARY | dv.DETAILS
                w.short(f)
                dv.write_record(w, item, item.parent_id, f)
            else:
                raise ControlError("unknown field %r" % token)
        return w.bytes()

    def _change(self, args, line):
        d = self.dorvel
        if len(args) >= 3 and args[0] in ("insert", "update"):
            data = json.loads(line.split(None, 3)[3])
            if not isinstance(data, dict):
                raise ControlError("the item is a JSON object")
            if args[0] == "insert":
                changes = [d.insert(_int(args[1]), data)]
            else:
                changes = [d.update(_int(args[1]), data)]
        elif args[:1] == ["move"] and len(args) in (3, 4):
            index = _int(args[3]) if len(args) == 4 else None
            changes = d.move(_int(args[1]), _int(args[2]), index)
        elif args[:1] == ["delete"] and len(args) == 2:
            changes = [d.delete(_int(args[1]))]
        elif args[:1] == ["lock"] and len(args) == 3:
            changes = [d.lock(_int(args[1]), _int(args[2]))]
        elif args[:1] == ["unlock"] and len(args) == 2:
            changes = [d.unlock(_int(args[1]))]
        else:
            raise ControlError("unknown change %r" % " ".join(args))
        self.push_changes(changes)
        return changes[-1]["seq"]

    def push_changes(self, changes, origin=None):
        """Each connection hears the changes it follows; the others than the
        one that made them also hear of sections that went or whose record
        changed (message 17, type 4, flag 0 or 2), as a server tells every
        client but the one that did it."""
        if not changes:
            return
        notices = [(0 if c["what"] == "remove" else 2, c["id"]) for c in changes
                   if c["kind"] == dv.SECTION and c["what"] in ("remove", "update")]
        for c in self.connections:
            if not c.closed:
                pushed = c.session.push_changes(changes)
                if c is not origin and c.session.user is not None:
                    pushed += [flats.FlatWriter().number(SERVER_ITEM_UPDATE).byte(flag).byte(dv.SECTION).long(i)
                               .bytes() for flag, i in notices]
                if pushed:
                    c.send_flats(pushed)


def _jsonable(value):
    if isinstance(value, (bytes, bytearray)):
        return bytes(value).decode("cp1252", "replace")
    raise TypeError("%r cannot be written as JSON" % (value,))


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--port", type=int, default=0, help="TCP port on 127.0.0.1; 0 picks a free one")
    p.add_argument("--fixture", default=DEFAULT_FIXTURE, help="Dorvel fixture (JSON)")
    p.add_argument("--generate-section", type=int, metavar="N",
                   help="instead of a fixture: one section of N postings made in memory")
    p.add_argument("--first-unread", type=int, metavar="ROW",
                   help="with --generate-section: no unread subject before this row")
    p.add_argument("--generate-users", type=int, metavar="N",
                   help="add N users over the directory's name slots (directory.py)")
    p.add_argument("--script", action="append", default=[], metavar="NAME[:ARG...]",
                   help="misbehaviour, repeatable: an opening (%s) or a rule (%s)"
                   % (", ".join(sorted(SCRIPTS)), ", ".join(sorted(RULES))))
    p.add_argument("--batch", type=int, default=None,
                   help="flats per 0x7F batch (0: single flats; default: as many as fit)")
    p.add_argument("--events", help="append what clients did to this file, one JSON line each")
    p.add_argument("--control-port", type=int, default=0,
                   help="TCP port on 127.0.0.1 of the control channel; 0 picks a free one")
    args = p.parse_args(argv)
    lifeline.end_with_parent()
    try:
        if args.generate_section is not None:
            data = bigsection.generate(args.generate_section, args.first_unread)
        else:
            data = dv.Dorvel.load(args.fixture)
        if args.generate_users:
            directory.generate_users(data, args.generate_users)
    except (OSError, ValueError, dv.FixtureError) as e:
        what = "--generate-section" if args.generate_section is not None else args.fixture
        print("cannot load fixture %s: %s" % (what, e), file=sys.stderr)
        return 2
    try:
        server = PeerServer(data, args.port, args.script, args.batch, args.events,
                            control_port=args.control_port)
    except ValueError as e:
        print("bad --script: %s" % e, file=sys.stderr)
        return 2
    print("LISTENING %d" % server.port, flush=True)
    print("CONTROL %d" % server.control_port, flush=True)
    if server._control:
        server._spawn(server._serve_control, "peer-control")
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
