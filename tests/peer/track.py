"""Track entries of the server double: the marks and FYIs a user follows,
kept as the children of the user's record.

Request 9 on the user's record gives the new entries as records and names
the others by id; request 2 fetches named entries; request 3 with a mark or
an FYI files it (FYIs under every recipient, groups expanded, connected ones
told by message 39); a post below a marked item tells the marking user by
message 35; request 4 with an entry's id drops it."""


import dorvel as dv
import flats

FIRST_ENTRY_ID = 0x70000000
TRACK_FYI = 39
TRACK_ACTIVITY = 35
MORE = 0x0080
PENDING = 0x8000
COMPLETE = 0x0300
ENTRY_NEW = 0x20


class Entry:
    """A mark or an FYI of one user, as a record the fixture's writer knows."""

    def __init__(self, entry_id, user, kind, fields):
        self.user = user
        self.new = True
        self.item = dv.Item(dict(fields, id=entry_id, kind=kind), None)
        self.item.fields["parent"] = user

    @property
    def id(self):
        return self.item.id


class TrackStore:
    def __init__(self, dorvel):
        self.dorvel = dorvel
        self.entries = {}            # entry id -> Entry
        self.next_id = FIRST_ENTRY_ID
        self.notices = {}            # user id -> flats not yet sent

    # -- the Dorvel's shape ---------------------------------------------
    def _section_of(self, item):
        p = item.parent
        while p is not None and p.kind != dv.SECTION:
            p = p.parent
        return p

    def _path(self, section):
        names = []
        while section is not None:
            if section.kind == dv.SECTION:
                names.append(section.get("name", ""))
            section = section.parent
        return ":".join(reversed(names))

    def _thread_of(self, item):
        p = item
        while p is not None and p.kind not in (dv.SUBJECT, dv.BULLETIN, dv.DOCUMENT, dv.FOLDER):
            p = p.parent
        return p

    def _members(self, ids):
        out = []
        for i in ids:
            item = self.dorvel.get(i)
            if item is not None and item.kind == dv.GROUP:
                out += [m for m in self._members(item.get("members", [])) if m not in out]
            elif i not in out:
                out.append(i)
        return out

    def _add(self, user, kind, fields):
        entry = Entry(self.next_id, user, kind, fields)
        self.next_id += 1
        self.entries[entry.id] = entry
        return entry

    def _title(self, item):
        return item.get("subject") or item.get("name") or ""

    # -- filing ---------------------------------------------------------
    def add_mark(self, user, target_id, level=2):
        target = self.dorvel.get(target_id)
        if target is None:
            return None
        for e in self.entries.values():
            if e.user == user and e.item.kind == dv.MARK and e.item.get("target") == target_id:
                return e
        section = target if target.kind == dv.SECTION else self._section_of(target)
        return self._add(user, dv.MARK, {
            "time": self.dorvel.now(), "owner": user, "target": target_id, "mark_flags": (level & 3) << 2,
            "title": "" if target.kind == dv.SECTION else self._title(target),
            "name": self._path(section), "area": section.id if section else 0, "target_kind": target.kind})

    def _marks_of(self, user, target_id):
        return [e for e in self.entries.values()
                if e.user == user and e.item.kind == dv.MARK and e.item.get("target") == target_id]

    def drop_mark(self, user, target_id):
        """The user's mark on the target leaves the Track list."""
        for e in self._marks_of(user, target_id):
            del self.entries[e.id]

    def set_mark_flags(self, user, target_id, flags):
        """The user's mark on the target takes a new level."""
        for e in self._marks_of(user, target_id):
            e.item.fields["mark_flags"] = flags

    def add_fyi(self, sender, target_id, recipients, note=""):
        target = self.dorvel.get(target_id)
        if target is None:
            return []
        section = self._section_of(target)
        thread = self._thread_of(target)
        made = []
        for user in self._members(recipients):
            if user == sender:
                continue
            made.append(self._add(user, dv.FYI, {
                "time": self.dorvel.now(), "owner": sender, "target": target_id, "note": note,
                "name": self._path(section), "area": section.id if section else 0,
                "target_kind": target.kind, "thread": thread.id if thread else 0,
                "url": self._title(thread) if thread else "", "fyi_flags": ENTRY_NEW}))
            self.notices.setdefault(user, []).append(
                flats.FlatWriter().number(TRACK_FYI).long(made[-1].id).byte(dv.FYI).bytes())
        return made

    def posted_below(self, item_id):
        """Users with a mark on an ancestor of the new item hear of it."""
        item = self.dorvel.get(item_id)
        chain = set()
        p = item.parent if item is not None else None
        while p is not None:
            chain.add(p.id)
            p = p.parent
        for e in self.entries.values():
            if e.item.kind == dv.MARK and e.item.get("target") in chain:
                e.new = True
                self.notices.setdefault(e.user, []).append(
                    flats.FlatWriter().number(TRACK_ACTIVITY).long(e.id).byte(0).long(item_id).bytes())

    def take_notices(self, user):
        return self.notices.pop(user, [])

    # -- requests -------------------------------------------------------
    def _record(self, job, entry, more):
        flags = dv.SUMMARY | dv.DETAILS | (MORE if more else 0)
        w = flats.FlatWriter().number(job).short(flags)
        dv.write_record(w, entry.item, entry.user, flags)
        return w.bytes()

    def children(self, job, user):
        mine = [e for e in self.entries.values() if e.user == user]
        new = [e for e in mine if e.new]
        named = [e.id for e in mine if not e.new]
        out = []
        if named:
            w = flats.FlatWriter().number(job).short(PENDING | len(named))
            for i in named:
                w.long(i)
            out.append(w.bytes())
        out += [self._record(job, e, True) for e in new]
        out.append(flats.FlatWriter().number(job).short(COMPLETE).bytes())
        return out

    def fetch(self, job, user, ids):
        found = [self.entries[i] for i in ids if i in self.entries and self.entries[i].user == user]
        if not found:
            return [flats.FlatWriter().number(job).short(dv.NO_RESULT).bytes()]
        return [self._record(job, e, n < len(found) - 1) for n, e in enumerate(found)]

    def on_request(self, session, opcode, job, r):
        """The answer of a Track request, or None when the request is not one
        (the reader is then where it was)."""
        if session.user is None:
            return None
        user = session.user.id
        mark = r.pos
        try:
            if opcode == 33 and r.left() >= 5:
                return referenced_path(session, job, r)
            if opcode == 9 and r.left() >= 4:
                owner = r.long()
                if owner == user:
                    session.event("track-list", user=user)
                    return self.children(job, user)
            elif opcode == 2 and r.left() >= 2:
                r.byte()
                n = r.number()
                ids = [r.long() for _ in range(n)]
                if ids and all(i in self.entries for i in ids):
                    session.event("track-fetch", ids=ids)
                    return self.fetch(job, user, ids)
            elif opcode == 4 and r.left() >= 4:
                entry_id = r.long()
                entry = self.entries.get(entry_id)
                if entry is not None and entry.user == user:
                    del self.entries[entry_id]
                    session.event("track-drop", id=entry_id)
                    return [flats.FlatWriter().number(job).byte(0).bytes()]
            elif opcode == 3 and r.left() >= 8:
                if r.byte() == 1:
                    parent = r.long()
                    post_flags = r.short()
                    kind, fields = dv.read_client_record(r)
                    if kind == dv.MARK and (session.dorvel.get(fields.get("target")) is None
                                            or session.rules.status.get(3) is not None):
                        # Refused as any mark is, by the post's own handling.
                        r.pos = mark
                        return None
                    if kind == dv.MARK:
                        entry = self.add_mark(user, fields["target"], (fields["mark_flags"] >> 2) & 3 or 2)
                    elif kind == dv.FYI:
                        made = self.add_fyi(user, fields["target"], fields["recipients"],
                                            dv._text(fields["note"]))
                        entry = made[0] if made else None
                    else:
                        r.pos = mark
                        return None
                    # Told as every post is, and kept where request 36 finds
                    # a mark to take away.
                    session.event("post", job=job, parent=parent, flags=post_flags, kind=kind, fields=fields)
                    if kind == dv.MARK:
                        session.dorvel.marks[(user, fields["target"])] = fields.get("mark_flags", 0)
                        session.event("post-mark", job=job, target=fields["target"],
                                      kind=session.dorvel.get(fields["target"]).kind,
                                      flags=fields.get("mark_flags", 0), id=entry.id if entry else 0)
                    session.event("track-post", kind=kind, id=entry.id if entry else 0)
                    if entry is None:
                        return [flats.FlatWriter().number(job).long(0).bytes()]
                    return [flats.FlatWriter().number(job).long(entry.id).time(session.dorvel.now()).bytes()]
        except flats.FlatError:
            pass
        r.pos = mark
        return None


def store_of(dorvel):
    store = getattr(dorvel, "track", None)
    if store is None:
        store = dorvel.track = TrackStore(dorvel)
    return store


def deliver(server):
    """Sends every connected user the Track notices kept for it."""
    store = store_of(server.dorvel)
    for c in server.connections:
        user = c.session.user
        if not c.closed and user is not None:
            pending = store.take_notices(user.id)
            if pending:
                c.send_flats(pending)


def command(server, args):
    """Control line "track fyi FROM TO ITEM [NOTE]": one user sends another
    an FYI; "track mark USER ITEM": a user marks an item; "track activity
    ITEM": as if ITEM were just posted, the users who marked an item above
    it hear of it."""
    store = store_of(server.dorvel)
    if len(args) >= 4 and args[0] == "fyi":
        made = store.add_fyi(int(args[1], 0), int(args[3], 0), [int(args[2], 0)], " ".join(args[4:]))
        deliver(server)
        return " ".join(str(e.id) for e in made)
    if len(args) == 3 and args[0] == "mark":
        entry = store.add_mark(int(args[1], 0), int(args[2], 0))
        if entry is not None:
            entry.new = False
        return str(entry.id) if entry else "0"
    if len(args) == 2 and args[0] == "activity":
        store.posted_below(int(args[1], 0))
        deliver(server)
        return "OK"
    raise ValueError("track needs fyi FROM TO ITEM, mark USER ITEM or activity ITEM")


# -- referenced items (request 33) -----------------------------------------
REFUSED = ord("c")
DELETED = ord("x")
SAME_PLUS_ONE = 0xFFFFFFFF


def referenced_path(session, job, r):
    """Request 33 [u32 id, byte 1]: the compact count n and the n - 1 ids of
    the item's path from the top (a postbox, always its section's id + 1,
    as 0xFFFFFFFF), or n = 0 and a code byte: "c" for an item in another
    user's personal area, "x" for an item that is not there."""
    item_id = r.long()
    r.byte()
    dorvel = session.dorvel
    item = dorvel.get(item_id)
    w = flats.FlatWriter().number(job)
    if item is None:
        session.event("reference", id=item_id, code="x")
        return [w.number(0).byte(DELETED).bytes()]
    path = []
    p = item.parent
    while p is not None:
        path.append(p)
        p = p.parent
    path.reverse()
    top = path[0] if path else item
    own = dorvel.personal.get(session.user.id)
    if top in dorvel.personal.values() and top is not own:
        session.event("reference", id=item_id, code="c")
        return [w.number(0).byte(REFUSED).bytes()]
    w.number(len(path) + 1)
    previous = None
    for p in path:
        w.long(SAME_PLUS_ONE if p.kind == dv.POSTBOX and previous == p.id - 1 else p.id)
        previous = p.id
    session.event("reference", id=item_id, path=[p.id for p in path])
    return [w.bytes()]
