"""The Dorvel the server double serves: items loaded from a JSON fixture, and
the item records it sends for them.

Fixture shape (all keys but "id" and "kind" optional):
  {"server": {...}, "users": [...], "groups": [...], "tree": [item, ...]}
An item is {"id", "kind" (name or number), ...fields..., "children": [...]}.
Every section's first child is its postbox, whose id is the section's id + 1.
"""

import json
import time

import flats

KINDS = {
    "file": 1, "postbox": 2, "section": 4, "bulletin": 5, "mark": 6, "fyi": 7,
    "folder": 8, "document": 9, "reply": 11, "user": 12, "group": 13,
    "subject": 19, "revision": 20,
}
FILE, POSTBOX, SECTION, BULLETIN, MARK, FYI, FOLDER, DOCUMENT, REPLY, USER, GROUP, \
    SUBJECT, REVISION = 1, 2, 4, 5, 6, 7, 8, 9, 11, 12, 13, 19, 20

# Record flags: how a record is to be read, and where the stream goes next.
SUMMARY = 0x0001
DETAILS = 0x0002
REFRESH_USER = 0x0004            # user record: update the client's cached user
WITH_POSTBOX = 0x0010            # section: count/state prefix; postbox counter follows
CHILDREN_FOLLOW = 0x0020
SIBLINGS_FOLLOW = 0x0040
MORE_FOLLOW = 0x0080
NO_RESULT = 0x0100               # also: siblings complete (early end)
CHILDREN_COMPLETE = 0x0200
EARLY_END = NO_RESULT | CHILDREN_COMPLETE
POSTBOX_HAS_CHILDREN = 0x0400
HAS_SUBSECTIONS = 0x0800         # the postbox has a next sibling
HAS_CHILDREN = 0x1000
HAS_NEXT = 0x2000
SPECIAL_RECORD = 0x4000
PENDING_IDS = 0x8000
USER_READ_BITS = SUMMARY | DETAILS | REFRESH_USER | EARLY_END | PENDING_IDS

# Kinds that keep the ids of their not yet loaded following siblings.
KEEPS_PENDING_SIBLINGS = (BULLETIN, FOLDER, SUBJECT)

DEFAULT_TIME = 0x30000000        # 1995-07-13: any fixed time after the minimum
SUMMARY_TEXT = 128               # bytes of a post's text its summary holds


class FixtureError(Exception):
    pass


class Item:
    def __init__(self, data, parent):
        self.fields = data
        try:
            self.id = int(data["id"])
        except (KeyError, TypeError, ValueError):
            raise FixtureError("item without a numeric id: %r" % (data,))
        kind = data.get("kind")
        self.kind = KINDS.get(kind, kind) if isinstance(kind, str) else kind
        if self.kind not in KINDS.values():
            raise FixtureError("item %d: unknown kind %r" % (self.id, kind))
        if not 0 < self.id <= 0xFFFFFFFF:
            raise FixtureError("item id %d out of range" % self.id)
        self.parent = parent
        self.in_personal = False         # posted in a personal area: subjects carry participants
        self.children = []

    def get(self, key, default=None):
        return self.fields.get(key, default)

    @property
    def parent_id(self):
        return self.parent.id if self.parent else int(self.fields.get("parent", 0))


class Dorvel:
    def __init__(self, data):
        self.server = data.get("server", {})
        self._started = time.monotonic()
        self.items = {}
        # Every id an item or an attached file was ever given: a server
        # gives an id once, and never again after its item is deleted.
        self.given = set()
        self.highest = 0
        self.roots = []
        for entry in data.get("tree", []):
            self.roots.append(self._add(entry, None))
        self.users = [self._add(dict(u, kind="user"), None) for u in data.get("users", [])]
        self.groups = [self._add(dict(g, kind="group"), None) for g in data.get("groups", [])]
        # A user's personal area: a section of its own, outside the tree.
        self.personal = {}
        for u in self.users:
            if "personal" in u.fields:
                area = self._add(u.get("personal"), None)
                if area.kind != SECTION:
                    raise FixtureError("personal area %d of user %d is not a section" % (area.id, u.id))
                self.personal[u.id] = area
        self.changes = []                # what tests changed since the start, in order
        self.records = {}                # (item id, record kind) -> bytes of requests 14/15
        self.marks = {}                  # (user id, item id) -> mark level
        self.replication_block = data.get("replication")   # replication.py seeds from it
        for item in self.items.values():
            self._check_text(item)
            if item.kind == SECTION:
                first = item.children[0] if item.children else None
                if first is None or first.kind != POSTBOX or first.id != item.id + 1:
                    raise FixtureError("section %d: first child must be postbox %d"
                                       % (item.id, item.id + 1))
            elif item.kind == POSTBOX and (item.parent is None or item.parent.kind != SECTION
                                           or item.parent.children[0] is not item):
                raise FixtureError("postbox %d is not the first child of a section" % item.id)
        for area in self.personal.values():
            for posting in area.children[0].children:
                posting.in_personal = True
        # A section the fixture gives no state holds new items when a
        # posting in it is new, as a server tells.
        for item in list(self.items.values()):
            section = self.section_of(item) if item.kind not in (SECTION, POSTBOX) else None
            if section is not None and "state" not in section.fields and item.get("state", 0) & 1:
                section.fields["state"] = 3


    def now(self):
        """The server's clock: the fixture's time at start, then running on.
        Without one, the machine's. New items are stamped with it, so that
        they stand after the fixture's items and the logon's time."""
        start = self.server.get("time")
        if start is None:
            return int(time.time())
        return int(start + time.monotonic() - self._started)
    def _check_text(self, item):
        for key, value in item.fields.items():
            if isinstance(value, str):
                try:
                    value.encode("cp1252")
                except UnicodeEncodeError:
                    raise FixtureError("item %d: %s is not Windows-1252 text" % (item.id, key))

    def _add(self, data, parent):
        item = Item(data, parent)
        if item.id in self.items:
            raise FixtureError("item id %d used twice" % item.id)
        self.items[item.id] = item
        self.given.add(item.id)
        for a in data.get("attachments") or []:
            if isinstance(a.get("id"), int):
                self.given.add(a["id"])
        for child in data.get("children", []):
            item.children.append(self._add(child, item))
        return item

    @classmethod
    def load(cls, path):
        with open(path, encoding="utf-8") as f:
            return cls(json.load(f))

    def get(self, item_id):
        return self.items.get(item_id)

    def new_id(self):
        """An id that no item and no attached file has, nor ever had, and
        that no earlier call handed out."""
        self.highest = max(self.highest, max(self.given, default=0)) + 1
        return self.highest

    def reserve_ids(self, last):
        """The ids up to last are handed out (a post's attachments, a
        revision, a new section's postbox)."""
        self.highest = max(self.highest, last)

    def next_sibling(self, item):
        following = self.following_siblings(item)
        return following[0] if following else None

    def following_siblings(self, item):
        sibs = self.roots if item.parent is None else item.parent.children
        if item not in sibs:
            return []
        return sibs[sibs.index(item) + 1:]

    def find_user(self, last, first, middle, qualifiers):
        """Users whose every given name part and qualifier (bytes as sent)
        matches, ignoring case the Windows-1252 way."""
        def same(a, b):
            return flats.lower_1252(a) == flats.lower_1252(b.encode("cp1252"))
        found = []
        for u in self.users:
            parts = [(last, u.get("last", "")), (first, u.get("first", "")),
                     (middle, u.get("middle", ""))]
            parts += [(v, u.get(k, "")) for k, v in qualifiers.items()]
            if all(not want or same(want, have) for want, have in parts):
                found.append(u)
        return found


    # -- changes made by tests between syncs ------------------------------------
    def section_of(self, item):
        node = item.parent
        while node is not None and node.kind != SECTION:
            node = node.parent
        return node

    def thread_root(self, item):
        """The item's ancestor (or itself) that sits right in a postbox."""
        node = item
        while node.parent is not None and node.parent.kind != POSTBOX:
            node = node.parent
        return node if node.parent is not None else None

    def _movable(self, item_id):
        item = self.items.get(item_id)
        if item is None:
            raise FixtureError("no item %d" % item_id)
        if item.kind in (SECTION, POSTBOX, USER, GROUP) or self.thread_root(item) is None:
            raise FixtureError("item %d is not a posting that can move" % item_id)
        return item

    def _place(self, parent_id):
        parent = self.items.get(parent_id)
        if parent is not None and parent.kind == SECTION:
            parent = parent.children[0]
        if parent is None or (parent.kind != POSTBOX and self.thread_root(parent) is None):
            raise FixtureError("%d cannot hold postings" % parent_id)
        return parent

    def _log(self, what, item, **fields):
        root = self.thread_root(item) if item.parent is not None else None
        section = self.section_of(item)
        change = dict(seq=len(self.changes) + 1, what=what, id=item.id, kind=item.kind,
                      parent=item.parent.id if item.parent else 0,
                      root=root.id if root else item.id,
                      section=section.id if section else None, **fields)
        self.changes.append(change)
        return change

    def _mark_new_below(self, item):
        """Each posting above a new item says something new lies below it
        (state bit 2); its section also says it holds new items (bit 1), as
        a server marks a section with new content."""
        node = item.parent
        while node is not None:
            if node.kind != POSTBOX:
                node.fields["state"] = node.get("state", 0) | (3 if node.kind == SECTION else 2)
            if node.kind == SECTION:
                break
            node = node.parent

    def _attach(self, item, parent, index):
        item.parent = parent
        parent.children.insert(len(parent.children) if index is None else index, item)
        # A posting of a personal area carries participants, none if it was
        # posted without them: clients read its record by where it stands.
        item.in_personal = any(parent is area.children[0] for area in self.personal.values())
        self._mark_new_below(item)

    def _subtree(self, item):
        out = [item]
        for child in item.children:
            out += self._subtree(child)
        return out

    def insert(self, parent_id, data, index=None):
        """A new posting (with any children) under a postbox, a section's postbox
        or another posting; returns the change logged."""
        parent = self._place(parent_id)
        ids = []

        def collect(d):
            ids.append(d.get("id"))
            for c in d.get("children", []):
                collect(c)
        collect(data)
        if any(i in self.given for i in ids if isinstance(i, int)):
            raise FixtureError("an id of the new item is in use or was given before")
        data = dict(data)
        if "id" not in data:
            # Named by the double, as a server names what is posted.
            data["id"] = self.new_id()
        data.setdefault("state", 1)
        known, given = set(self.items), set(self.given)
        try:
            item = self._add(data, None)
            for node in self._subtree(item):
                self._check_text(node)
                if node.kind in (SECTION, POSTBOX, USER, GROUP):
                    raise FixtureError("kind %d cannot be posted" % node.kind)
        except FixtureError:
            for i in set(self.items) - known:
                del self.items[i]
            self.given = given
            raise
        self._attach(item, parent, index)
        return self._log("new", item)

    def move(self, item_id, parent_id, index=None):
        """Moves a posting; a sync reports it as a removal and a new item."""
        item = self._movable(item_id)
        parent = self._place(parent_id)
        if parent in self._subtree(item):
            raise FixtureError("item %d cannot move below itself" % item_id)
        removed = self._log("remove", item)
        item.parent.children.remove(item)
        self._attach(item, parent, index)
        return [removed, self._log("new", item)]

    def delete(self, item_id):
        item = self._movable(item_id)
        change = self._log("remove", item)
        item.parent.children.remove(item)
        for node in self._subtree(item):
            del self.items[node.id]
        return change

    def update(self, item_id, fields):
        item = self.items.get(item_id)
        if item is None:
            raise FixtureError("no item %d" % item_id)
        if not fields or any(k in ("id", "kind", "children") for k in fields):
            raise FixtureError("an update changes fields other than id, kind and children")
        for key, value in fields.items():
            if isinstance(value, str):
                try:
                    value.encode("cp1252")
                except UnicodeEncodeError:
                    raise FixtureError("%s is not Windows-1252 text" % key)
        # A client's record brings its texts as bytes; the fixture keeps text,
        # as a post's are kept, so that what reads them later finds text.
        item.fields.update({k: (_text(v) if isinstance(v, bytes) else v) for k, v in fields.items()})
        what = "state" if set(fields) <= {"state", "child_count"} else "update"
        return self._log(what, item)

    def lock(self, doc_id, user_id):
        doc, user = self.items.get(doc_id), self.items.get(user_id)
        if doc is None or doc.kind != DOCUMENT or user is None or user.kind != USER:
            raise FixtureError("%d is no document or %d no user" % (doc_id, user_id))
        doc.fields["lock_holder"] = user_id
        return self._log("lock", doc, user=user_id)

    def unlock(self, doc_id):
        doc = self.items.get(doc_id)
        if doc is None or doc.kind != DOCUMENT:
            raise FixtureError("%d is no document" % doc_id)
        doc.fields["lock_holder"] = 0
        return self._log("unlock", doc)


def file_content(dorvel, file_id):
    """The bytes of the file with that id: a file item, an attachment (by
    its "id") or a revision; a document stands for its current revision.
    A "content" text gives the bytes; otherwise "size" bytes made from the
    id, so that every file differs. None when the id carries no file, or
    when the client posted it and its upload has not come whole (a cut
    upload leaves the item without a file, not with made-up bytes)."""
    fields = None
    item = dorvel.get(file_id)
    if item is not None and item.kind == DOCUMENT:
        item = dorvel.get(item.get("revision_id", 0))
    if item is not None and item.kind in (FILE, REVISION):
        fields, file_id = item.fields, item.id
    else:
        for holder in dorvel.items.values():
            for a in holder.get("attachments", []) or []:
                if a.get("id") == file_id:
                    fields = a
    if fields is None or fields.get("awaiting_upload"):
        return None
    if "content" in fields:
        return fields["content"].encode("cp1252")
    if "content_hex" in fields:
        return bytes.fromhex(fields["content_hex"])
    return bytes((file_id * 7 + i * 31) & 0xFF for i in range(int(fields.get("size", 0))))


def child_count(item):
    # A section counts the postings in its postbox, not the postbox itself.
    below = item.children[0].children if item.kind == SECTION else item.children
    return int(item.get("child_count", len(below)))


def _count_and_state(w, item):
    w.short(child_count(item)).byte(item.get("state", 0))


def _common(w, item, parent_id):
    w.long(item.id).long(parent_id).time(item.get("time", DEFAULT_TIME)).long(item.get("owner", 1))


def _file_body(w, f, parent_id):
    _common(w, f, parent_id)
    w.long(f.get("size", 0)).time(f.get("file_date", DEFAULT_TIME)).short(0).string(f.get("name", ""))


def _post_body(w, item, parent_id, flags):
    _common(w, item, parent_id)
    attachments = item.get("attachments", [])
    text = item.get("text", "")
    if flags & SUMMARY:
        # A summary alone holds the start of a long text; the details
        # without the summary bring the rest.
        w.byte(item.get("display", 0)).byte(len(attachments))
        w.string(item.get("subject", "")).string(text if flags & DETAILS else text[:SUMMARY_TEXT])
    else:
        w.string(text[SUMMARY_TEXT:])
    if flags & DETAILS:
        for a in attachments:
            w.short(flags & (SUMMARY | DETAILS)).byte(FILE)
            _file_body(w, Item(dict(a, kind="file"), None), item.id)


def write_record(w, item, parent_id, flags, members=None):
    """Kind byte and body of a server record, as read under the given flags;
    a group's record carries the given run of its member ids (all of them
    when none is given)."""
    k = item.kind
    w.byte(k)
    s, d = flags & SUMMARY, flags & DETAILS
    if k == SECTION:
        if flags & WITH_POSTBOX:
            _count_and_state(w, item)
        _common(w, item, parent_id)
        sflags = item.get("section_flags", 0)
        if s:
            w.short(item.get("icon", 0)).string(item.get("name", "")).short(sflags)
            # A fixture that names no size limit gives the section none (0xFFFF).
            w.number(item.get("c", 0xFFFF)).short(item.get("rights", 0x0006))
            w.long(item.get("p", 0)).long(item.get("q", 0)).long(item.get("r", 0))
        if d:
            w.number(item.get("a", 0)).number(item.get("b", 0)).number(item.get("d", 0))
            if sflags & 0x4000:
                web = item.get("web", 0)
                w.short(item.get("web_word", 0))
                if sflags & 0x8000:
                    w.string(str(web))
                else:
                    w.long(int(web))
    elif k == FOLDER:
        _count_and_state(w, item)
        _common(w, item, parent_id)
        w.byte(item.get("attributes", 0)).string(item.get("subject", "")).string(item.get("text", ""))
    elif k in (BULLETIN, REPLY):
        _post_body(w, item, parent_id, flags)
    elif k == SUBJECT:
        _count_and_state(w, item)
        _post_body(w, item, parent_id, flags)
        participants = item.get("participants")
        if participants is None and item.in_personal:
            participants = []
        if participants is not None:
            w.short(len(participants))
            if d:
                for p in participants:
                    w.long(p)
                w.string(item.get("participant_names", ""))
    elif k == DOCUMENT:
        _count_and_state(w, item)
        _common(w, item, parent_id)
        if s:
            w.long(item.get("revision_id", 0)).time(item.get("revision_time", DEFAULT_TIME))
            w.long(item.get("lock_holder", 0)).short(item.get("version", 1))
            w.short(item.get("attributes", 0)).string(item.get("name", ""))
        if d:
            w.string(item.get("description", ""))
        if s:
            w.long(item.get("size", 0)).time(item.get("file_date", DEFAULT_TIME)).long(item.get("extra", 0))
    elif k == FILE:
        _file_body(w, item, parent_id)
    elif k == REVISION:
        _common(w, item, parent_id)
        w.long(item.get("size", 0)).time(item.get("file_date", DEFAULT_TIME))
        w.short(item.get("version", 1)).string(item.get("comment", "")).short(item.get("version", 1))
    elif k == MARK:
        _common(w, item, parent_id)
        w.long(item.get("target", 0)).byte(item.get("mark_flags", 0)).byte(item.get("option", 0))
        w.string(item.get("title", "")).string(item.get("name", ""))
        w.long(item.get("area", 0)).byte(item.get("target_kind", 0))
    elif k == FYI:
        _common(w, item, parent_id)
        recipients = item.get("recipients", [])
        w.long(item.get("target", 0)).short(len(recipients)).string(item.get("note", ""))
        if d:
            for r in recipients:
                w.long(r)
        w.string(item.get("name", "")).long(item.get("area", 0)).byte(item.get("target_kind", 0))
        w.long(item.get("thread", 0)).string(item.get("url", "")).byte(item.get("fyi_flags", 0))
    elif k == USER:
        _common(w, item, parent_id)
        if s:
            for key in ("last", "first", "middle"):
                w.string(item.get(key, ""))
        if d:
            for key in ("department", "phone", "company", "title", "location", "email",
                        "fax", "comments", "home_server"):
                w.string(item.get(key, ""))
            w.time(item.get("last_logon", 0))      # never logged on: the floor time
    elif k == GROUP:
        _common(w, item, parent_id)
        if members is None:
            members = item.get("members", [])
        if s:
            # A summary alone counts a group above 65535 members as 65535.
            w.short(min(len(members), 0xFFFF)).string(item.get("name", ""))
            if d:
                for m in members:
                    w.long(m)
                w.string(item.get("description", ""))
    else:                                          # postbox: the common part only
        _common(w, item, parent_id)


def _block(r):
    """The reader of a length block; its bytes must be read to their end."""
    return flats.FlatReader(r.raw(r.short()))


def _done(b):
    if b.left():
        raise flats.FlatError("%d stray bytes in a length block" % b.left())


_USER_STRINGS = ("last", "first", "middle", "department", "phone", "company", "title",
                 "location", "email", "fax", "comments", "home_server")


def read_client_record(r):
    """A record as a client writes it (no id, time or owner): its kind and
    fields under the fixture's names, strings kept as the bytes sent."""
    k = r.byte()
    f = {}
    if k == FILE:
        b = _block(r)
        f.update(size=b.long(), file_date=b.long())
        b.short()
        f["name"] = b.string()
        _done(b)
    elif k == REVISION:
        b = _block(r)
        f.update(size=b.long(), file_date=b.long(), version=b.short(), comment=b.string())
        _done(b)
    elif k == DOCUMENT:
        b = _block(r)
        f.update(attributes=b.short(), name=b.string(), description=b.string())
        _done(b)
        if r.byte() != REVISION:
            raise flats.FlatError("a document record without its revision")
        b = _block(r)
        f.update(size=b.long(), file_date=b.long())
        b.short()
        b.string()
        _done(b)
    elif k == FOLDER:
        b = _block(r)
        f.update(attributes=b.byte(), subject=b.string(), text=b.string())
        _done(b)
    elif k == SECTION:
        f.update(icon=r.short(), name=r.string(), section_flags=r.short())
        f.update(a=r.number(), b=r.number(), c=r.number(), d=r.number())
        f.update(p=r.long(), q=r.long(), r=r.long())
        if f["section_flags"] & 0x4000:
            f["web"] = r.string() if f["section_flags"] & 0x8000 else r.long()
    elif k == MARK:
        f.update(target=r.long(), mark_flags=r.byte(), option=r.byte())
    elif k == FYI:
        b = _block(r)
        f["target"] = b.long()
        n = b.short()
        f["note"] = b.string()
        f["recipients"] = [b.long() for _ in range(n)]
        _done(b)
    elif k == USER:
        f["option"] = r.byte()
        b = _block(r)
        for key in _USER_STRINGS:
            f[key] = b.string()
        _done(b)
    elif k == GROUP:
        b = _block(r)
        n = b.short()
        f["name"] = b.string()
        f["members"] = [b.long() for _ in range(n)]
        f["description"] = b.string()
        _done(b)
    elif k not in (POSTBOX, BULLETIN, REPLY, SUBJECT):
        raise flats.FlatError("a client record of kind %d" % k)
    return k, f


POSTS = (BULLETIN, REPLY, SUBJECT)


def _text(data):
    return bytes(data).decode("cp1252", errors="replace")


def read_post_record(r):
    """The posting form of a subject, reply or bulletin: its kind and the
    fields of a new fixture item (texts decoded), with "reply_to" for a
    reply and "participants" when a subject carries them."""
    k = r.byte()
    if k not in POSTS:
        raise flats.FlatError("a post of kind %d" % k)
    b = _block(r)
    b.byte()
    n = b.byte()
    f = {"subject": _text(b.string()), "text": _text(b.string())}
    _done(b)
    if k == REPLY:
        f["reply_to"] = r.long()
    attachments = []
    for _ in range(n):
        kind, a = read_client_record(r)
        if kind != FILE:
            raise flats.FlatError("an attachment of kind %d" % kind)
        attachments.append({"name": _text(a["name"]), "size": a["size"], "file_date": a["file_date"]})
    if attachments:
        f["attachments"] = attachments
    if k == SUBJECT and r.left():
        f["participants"] = [r.long() for _ in range(r.short())]
    return k, f
