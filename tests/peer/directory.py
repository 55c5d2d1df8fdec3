"""The user directory of the server double: request 34 (names by two-letter
prefix, count and direction, of everyone or of one group's members; the
prefix "~" lists the groups), and --generate-users N, which fills the
directory with N users spread over the 676 name slots.

Names are ordered as the client's directory orders them: last name, then
first and middle name, compared by the collation the logon hands out. A reply always carries whole
slots: it stops at the first slot boundary after the count was reached, so
a slot the client has filed holds every name of it.
"""

import functools

import dorvel as dv
import flats

EVERYONE = 2
GATEWAY_GROUP = 23                 # the group whose members are the mail gateways
FORWARDS = 0x2000
REPLICATED = 0x0010
MAIL_GATEWAY = 0x4000
LIST_END = 0x0100
GROUP_PREFIX = b"~"
FIRST_NAMES = ("Ann", "Bob", "Cleo", "Dan", "Eva", "Finn", "Gus", "Hana", "Ivo", "Jo")
GENERATED_PASSWORD = "secret"
ADMIN_PASSWORD = "root-pass"
ADMIN_FLAG = 0x0008
STALE_MEMBER = 0x00FFFFF0             # an id no record has


# The collation the logon hands out; the directory files and orders names by
# it, as the client does with the same table.
_TABLE = flats.collation_table()
_CLASS, _CASE, _ORDER = _TABLE[6:262], _TABLE[262:518], _TABLE[518:774]


def compare_names(a, b):
    """-1, 0 or 1: case partners match, other characters go by their rank in
    the collation order; a name that ends first goes first."""
    for x, y in zip(a, b):
        if x == y or _CASE[x] == y or _CASE[y] == x:
            continue
        return 1 if _ORDER[y] < _ORDER[x] else -1
    return (len(a) > len(b)) - (len(a) < len(b))


@functools.lru_cache(maxsize=None)
def _slot_of_letters(letters):
    slot = 0
    for first in range(26):
        for second in range(26):
            if first == second == 0:
                continue
            cmp = compare_names(bytes((ord("A") + first, ord("A") + second)), letters)
            if cmp <= 0:
                slot += 1
            if cmp >= 0:
                return slot
    return slot


def name_slot(last):
    """Slot 0..675 of a last name: where its first two letters (the second A
    when missing) fall among AA..ZZ in the collation; 0 without letters."""
    data = last.encode("cp1252") if isinstance(last, str) else bytes(last)
    letters = bytes(c for c in data if _CLASS[c] & 3)[:2]
    if not letters:
        return 0
    return _slot_of_letters(letters if len(letters) > 1 else letters + b"A")


def _bytes(text):
    """A name as the client sent it (bytes, after an update) or as the fixture has it."""
    return bytes(text) if isinstance(text, (bytes, bytearray)) else text.encode("cp1252")


# Each character weighs the lower rank of it and its case partner: the table
# keeps partners next to each other, so comparing weights orders names as
# compare_names does, without a Python call per comparison.
_WEIGHT = bytes(min(_ORDER[c], _ORDER[_CASE[c]]) if _CASE[c] else _ORDER[c] for c in range(256))


def sort_key(user):
    return tuple(_bytes(user.get(k, "")).translate(_WEIGHT) for k in ("last", "first", "middle")) + (user.id,)


def _directory(dorvel, directory):
    """The users of a directory in name order, cached until the users change."""
    cache = dorvel.__dict__.setdefault("_directory_cache", {})
    members = None
    if directory != EVERYONE:
        group = dorvel.get(directory)
        if group is None or group.kind != dv.GROUP:
            return None
        members = set(group.get("members", []))
    stamp = (len(dorvel.users), dorvel.__dict__.get("_directory_changes", 0),
             None if members is None else tuple(sorted(members)))
    hit = cache.get(directory)
    if hit is not None and hit[0] == stamp:
        return hit[1]
    users = [u for u in dorvel.users if members is None or u.id in members]
    users.sort(key=sort_key)
    entries = [(name_slot(u.get("last", "")), u) for u in users]
    entries.sort(key=lambda e: e[0])
    cache[directory] = (stamp, entries)
    return entries


def directory_changed(dorvel):
    """A user was added, renamed or removed: the orders are made again."""
    dorvel.__dict__["_directory_changes"] = dorvel.__dict__.get("_directory_changes", 0) + 1


def _pick(entries, start, count, forward):
    """Whole slots from the start slot on (forward) or down to it (backward),
    until count names were taken."""
    if forward:
        run = [e for e in entries if e[0] >= start]
    else:
        run = [e for e in reversed(entries) if e[0] <= start]
    taken = []
    for n, (slot, user) in enumerate(run):
        if len(taken) >= count and slot != run[n - 1][0]:
            break
        taken.append(user)
    return taken


def user_flags(user, more):
    attrs = user.get("attributes", 0) & (FORWARDS | REPLICATED | MAIL_GATEWAY)
    return dv.SUMMARY | attrs | (dv.MORE_FOLLOW if more else 0)


def on_names(session, job, r, job_flat):
    """Request 34: [string prefix, byte count + 5, number direction, u32 directory]."""
    prefix, count, direction, directory = r.string(), r.byte(), r.number(), r.long()
    count = max(1, count - 5)
    dorvel = session.dorvel
    if prefix.startswith(GROUP_PREFIX):
        groups = sorted((g for g in dorvel.groups if g.id != EVERYONE),
                        key=lambda g: (_bytes(g.get("name", "")).translate(_WEIGHT), g.id))
        session.event("names", prefix=prefix.decode("cp1252"), count=count, direction=direction,
                      directory=directory, sent=len(groups))
        out = []
        for g in groups:
            w = job_flat(job).short(dv.SUMMARY | dv.MORE_FOLLOW)
            dv.write_record(w, g, 0, dv.SUMMARY)
            out.append(w.bytes())
        out.append(job_flat(job).short(LIST_END).bytes())
        return out
    entries = _directory(dorvel, directory)
    if entries is None:
        session.event("names", prefix=prefix.decode("cp1252"), directory=directory, error="no such group")
        return [job_flat(job).short(LIST_END).bytes()]
    start = name_slot(prefix) if prefix else 0
    users = _pick(entries, start, count, direction != 2)
    session.event("names", prefix=prefix.decode("cp1252"), count=count, direction=direction,
                  directory=directory, sent=len(users))
    if not users:
        return [job_flat(job).short(LIST_END).bytes()]
    out = []
    for n, user in enumerate(users):
        w = job_flat(job).short(user_flags(user, n < len(users) - 1))
        dv.write_record(w, user, 0, dv.SUMMARY)
        out.append(w.bytes())
    return out


def _slot_letters(slot):
    return chr(ord("A") + slot // 26) + chr(ord("a") + slot % 26)


def _suffix(n):
    """A short letter tail that keeps generated names apart."""
    s = ""
    while True:
        s += chr(ord("a") + n % 26)
        n //= 26
        if not n:
            return s


def generate_users(dorvel, n):
    """N users over the 676 slots (every 7th forwarding to e-mail, every 11th
    replicated), a group of every third of them, and group 23 of three mail
    gateways. Ids run on after the fixture's."""
    next_id = max(dorvel.items) + 1
    made = []
    for i in range(n):
        slot = (i * 7) % 676
        attrs = (FORWARDS if i % 7 == 3 else 0) | (REPLICATED if i % 11 == 5 else 0)
        data = {"id": next_id, "kind": "user", "owner": 1,
                "last": _slot_letters(slot) + _suffix(i // 676) + "son",
                "first": FIRST_NAMES[i % len(FIRST_NAMES)], "password": GENERATED_PASSWORD,
                "attributes": attrs}
        if attrs & REPLICATED:
            data["home_server"] = "Remote"
        user = dorvel._add(data, None)
        dorvel.users.append(user)
        made.append(user)
        next_id += 1
    # An administrator to manage them.
    admin = dorvel._add({"id": next_id, "kind": "user", "owner": 1, "last": "Root", "first": "Ada",
                         "password": ADMIN_PASSWORD, "admin": True, "attributes": ADMIN_FLAG}, None)
    dorvel.users.append(admin)
    next_id += 1
    gateways = []
    # A gateway is offered for mail when its location is exactly "m".
    for name, location in (("Internet Mail", "m"), ("Fax Gateway", "M"), ("X400 Relay", "m")):
        user = dorvel._add({"id": next_id, "kind": "user", "owner": 1, "last": name, "location": location,
                            "comments": name + " help", "password": GENERATED_PASSWORD,
                            "attributes": MAIL_GATEWAY}, None)
        dorvel.users.append(user)
        gateways.append(user.id)
        next_id += 1
    if dorvel.get(GATEWAY_GROUP) is None:
        dorvel.groups.append(dorvel._add({"id": GATEWAY_GROUP, "kind": "group", "name": "Mail Gateways",
                                          "members": gateways, "description": "Where mail goes"}, None))
    dorvel.groups.append(dorvel._add({"id": next_id, "kind": "group", "name": "Generated Thirds",
                                      "members": [u.id for u in made[::3]],
                                      "description": "Every third generated user"}, None))
    # A group one of whose members the server no longer knows.
    next_id += 1
    dorvel.groups.append(dorvel._add({"id": next_id, "kind": "group", "name": "Stale Members",
                                      "members": [made[0].id, STALE_MEMBER] if made else [STALE_MEMBER],
                                      "description": "One member is gone"}, None))
    everyone = dorvel.get(EVERYONE)
    if everyone is not None and everyone.kind == dv.GROUP:
        everyone.fields["members"] = [u.id for u in dorvel.users]
    directory_changed(dorvel)
    return made
