"""Replication administration of the server double: request 54 with a
sub-code byte first. The partner servers, the groups they offer, the
publications of groups and sections and the subscriptions live on the
Dorvel, so that every connection sees the same. Only an administrator is
served; a passkey travels only as a key-change block over a nonce that
sub-code 126 handed out under its own job, and the double checks the proof.

Seeded partners: EAST (calls us, offers groups), WEST (answered, holds an
open subscription, so it cannot be deleted) and ODD, whose stored name
differs from the listed one. A server named BUSY answers updates with 3.
"""

import hashlib
import hmac
import secrets
import struct

import flats

END = 0xFFFFFFFF
OK, NOT_FOUND, BUSY, EXISTS, OPEN_SUBSCRIPTION = 0, 2, 3, 4, 5
CAUSE_NOT_AUTHORISED = 99


def _state(dorvel):
    st = dorvel.__dict__.get("_replication")
    if st is None:
        st = {
            "servers": {
                7001: _server("EAST", 2, "east.example.org", "0"),
                7002: _server("WEST", 9, "", "1", subscription=True),
                7003: _server("ODD", 0, "", "0", stored_name="ODD-2"),
            },
            "next_id": 7100,
            "remote_groups": {7001: [(8101, 11, "Sales"), (8102, 12, "Support")], 7002: [], 7003: []},
            "obtained": set(),
            "group_pubs": {},
            "remote_sections": {7001: [(9101, 21, "Announcements"), (9102, 22, "Bulletins")],
                                7002: [], 7003: []},
            "section_pubs": {},
            "subscribers": {100: [(5001, "EASTERNMOST", "Announcements", 0), (5002, "WEST", "News", 1)]},
            "subscriptions": {110: {"server": "EAST", "section": "Announcements", "read_only": 1, "forward": 0,
                                    "include": 1, "state": 1, "priority": 1, "id": 5003}},
            "passkeys": {},
        }
        _seed(st, getattr(dorvel, "replication_block", None))
        dorvel.__dict__["_replication"] = st
    return st


def _seed(st, block):
    """A fixture's "replication" block: {"servers": [{"id", "name", "type",
    "address", "resp", "stored_name", "subscription"}], "remote_groups":
    {server id: [[id, value, name]]}} in place of the seeded partners."""
    if not block:
        return
    if "servers" in block:
        st["servers"] = {s["id"]: _server(s["name"], s.get("type", 0), s.get("address", ""), s.get("resp", "0"),
                                          s.get("subscription", False), s.get("stored_name"))
                         for s in block["servers"]}
    for key in ("remote_groups", "remote_sections"):
        if key in block:
            st[key] = {int(k): [tuple(e) for e in v] for k, v in block[key].items()}
        for sid in st["servers"]:
            st[key].setdefault(sid, [])


def _server(name, kind, address, resp, subscription=False, stored_name=None):
    return {"name": name, "stored_name": stored_name or name, "type": kind, "form": 0, "address": address,
            "resp": resp, "low": [0, 0, 0], "medium": [0, 0, 0], "high": [0xFFFFFFFF, 0, 0],
            "texts": ["", ""], "subscription": subscription}


def _nonces(session):
    return session.__dict__.setdefault("_replication_nonces", {})


def _session_key(session):
    import accounts
    return hashlib.md5(accounts._user_key(session.user)).digest()


def _unmask(session, nonce_job, r):
    """The passkey digest of a key-change block; None when the nonce was not
    handed out or the proof is wrong."""
    import accounts
    nonce = _nonces(session).pop(nonce_job, None)
    proof, mask = r.raw(16), r.raw(16)
    if nonce is None:
        return None
    return accounts._unmask(_session_key(session), nonce, proof, mask)


def _text(r):
    return r.string().decode("cp1252", "replace")


def _read_record(r):
    rec = {"name": _text(r), "type": r.short(), "form": r.short(), "address": _text(r)}
    rec["low"] = [r.long() for _ in range(3)]
    rec["resp"] = _text(r)
    rec["medium"] = [r.long() for _ in range(3)]
    t1 = _text(r)
    rec["high"] = [r.long() for _ in range(3)]
    rec["texts"] = [t1, _text(r)]
    return rec


def _write_record(w, s):
    w.string(s["stored_name"]).short(s["type"]).short(s["form"]).string(s["address"])
    for v in s["low"]:
        w.long(v)
    w.string(s["resp"])
    for v in s["medium"]:
        w.long(v)
    w.string("")
    for v in s["high"]:
        w.long(v)
    w.string("")


def _end(w):
    return [w.long(END).bytes()]


def on_request(session, job, r, job_flat, job_error):
    sub = r.byte()
    st = _state(session.dorvel)
    if not session.user.get("admin"):
        session.event("replication", sub=sub, refused="not an administrator")
        return [job_error(job, CAUSE_NOT_AUTHORISED)]
    servers = st["servers"]
    try:
        return _dispatch(session, job, sub, r, st, servers, job_flat, job_error)
    except flats.FlatError as e:
        session.event("replication", sub=sub, error=str(e))
        return [job_error(job, 7)]


def _dispatch(session, job, sub, r, st, servers, job_flat, job_error):
    ev = session.event
    if sub == 101:
        w = job_flat(job)
        for sid, s in sorted(servers.items()):
            w.long(sid).string(s["name"])
        ev("replication", sub=101, count=len(servers))
        return _end(w)
    if sub == 102:
        sid = r.long()
        s = servers.get(sid)
        ev("replication", sub=102, id=sid)
        if s is None:
            return [job_error(job, NOT_FOUND)]
        w = job_flat(job)
        _write_record(w, s)
        return [w.bytes()]
    if sub == 126:
        own = r.signed_number()
        if own != job:
            ev("replication", sub=126, error="nonce asked under job %d for job %d" % (job, own))
            return [job_error(job, 7)]
        nonce = secrets.token_bytes(8)
        _nonces(session)[job] = nonce
        ev("replication", sub=126, job=job)
        return [job_flat(job).raw(nonce).bytes()]
    if sub == 103:
        nonce_job = r.signed_number()
        rec = _read_record(r)
        key = _unmask(session, nonce_job, r)
        if key is None:
            ev("replication", sub=103, error="bad passkey block")
            return [job_flat(job).long(0).bytes()]
        if any(s["name"].upper() == rec["name"].upper() for s in servers.values()):
            ev("replication", sub=103, server=rec["name"], refused="exists")
            return [job_flat(job).long(EXISTS).bytes()]
        sid = st["next_id"]
        st["next_id"] += 1
        servers[sid] = dict(rec, stored_name=rec["name"], subscription=False)
        st["passkeys"][sid] = key.hex()
        ev("replication", sub=103, id=sid, server=rec["name"], type=rec["type"], resp=rec["resp"],
           high=rec["high"], passkey=True)
        return [job_flat(job).long(sid).bytes()]
    if sub == 104:
        nonce_job = r.signed_number()
        sid = r.long()
        rec = _read_record(r)
        key = _unmask(session, nonce_job, r) if nonce_job else b""
        s = servers.get(sid)
        if s is None or key is None:
            ev("replication", sub=104, id=sid, error="unknown server or bad passkey block")
            return [job_flat(job).byte(7).bytes()]
        if s["name"] == "BUSY":
            return [job_flat(job).byte(BUSY).bytes()]
        s.update({k: v for k, v in rec.items() if k != "name"})
        if key:
            st["passkeys"][sid] = key.hex()
        ev("replication", sub=104, id=sid, type=rec["type"], resp=rec["resp"], high=rec["high"],
           medium=rec["medium"], low=rec["low"], passkey=bool(key))
        return [job_flat(job).byte(OK).bytes()]
    if sub == 105:
        sid = r.long()
        s = servers.get(sid)
        status = NOT_FOUND if s is None else OPEN_SUBSCRIPTION if s["subscription"] else OK
        if status == OK:
            del servers[sid]
        ev("replication", sub=105, id=sid, status=status)
        return [job_flat(job).byte(status).bytes()]
    if sub == 121:
        gid = r.long()
        w = job_flat(job).byte(0).long(0).string("")
        for sid in sorted(st["group_pubs"].get(gid, set())):
            if sid in servers:
                w.long(sid).string(servers[sid]["name"])
        ev("replication", sub=121, group=gid)
        return _end(w)
    if sub == 122:
        sid = r.long()
        w = job_flat(job)
        for gid, value, name in st["remote_groups"].get(sid, []):
            w.long(gid).long(value).string(name)
        ev("replication", sub=122, id=sid)
        return _end(w)
    if sub in (123, 125):
        sid, gid = r.long(), r.long()
        pubs = st["group_pubs"].setdefault(gid, set())
        if sid not in servers:
            status = 7
        elif servers[sid]["name"] == "BUSY":
            status = BUSY
        else:
            (pubs.add if sub == 123 else pubs.discard)(sid)
            status = OK
        ev("replication", sub=sub, id=sid, group=gid, status=status)
        return [job_flat(job).byte(status).bytes()]
    if sub == 124:
        sid, local, remote, value = r.long(), r.long(), r.long(), r.long()
        status = EXISTS if (sid, remote) in st["obtained"] else OK
        st["obtained"].add((sid, remote))
        ev("replication", sub=124, id=sid, group=local, remote=remote, value=value, status=status)
        return [job_flat(job).byte(status).bytes()]
    if sub == 106:
        sid = r.long()
        w = job_flat(job)
        for sec, value, name in st["remote_sections"].get(sid, []):
            w.long(sec).long(value).string(name)
        ev("replication", sub=106, id=sid)
        return _end(w)
    if sub == 108:
        sec = r.long()
        p = st["section_pubs"].get(sec, {"read_only": 0, "forward": 1, "include": 0, "mode": 1, "value": 0})
        ev("replication", sub=108, section=sec)
        return [job_flat(job).number(p["read_only"]).number(p["forward"]).number(p["include"])
                .byte(p["mode"]).number(p["value"]).bytes()]
    if sub == 109:
        nonce_job = r.signed_number()
        sec = r.long()
        p = {"read_only": r.number(), "forward": r.number(), "include": r.number(), "mode": r.byte(), "value": 0}
        key = _unmask(session, nonce_job, r) if nonce_job else b""
        if key is None:
            ev("replication", sub=109, section=sec, error="bad passkey block")
            return [job_flat(job).byte(7).bytes()]
        st["section_pubs"][sec] = p
        ev("replication", sub=109, section=sec, nonce_job=nonce_job, mode=p["mode"], passkey=bool(key))
        return [job_flat(job).byte(OK).bytes()]
    if sub == 112:
        sec = r.long()
        s = st["subscriptions"].get(sec)
        ev("replication", sub=112, section=sec)
        if s is None:
            return [job_flat(job).byte(2).string("").string("").bytes()]
        return [job_flat(job).byte(0).string(s["server"]).string(s["section"]).byte(s["read_only"])
                .byte(s["forward"]).byte(s["include"]).short(s["state"]).number(s["priority"])
                .long(s["id"]).bytes()]
    if sub == 113:
        sec = r.long()
        w = job_flat(job)
        for sub_id, server, section, state in st.get("subscribers", {}).get(sec, []):
            w.long(0).string(server).string(section).byte(0).byte(0).byte(0).long(sub_id).short(state)
        ev("replication", sub=113, section=sec)
        return _end(w)
    if sub == 117:
        sub_id = r.long()
        ev("replication", sub=117, id=sub_id, rest=r.rest().hex())
        return [job_flat(job).byte(OK).bytes()]
    ev("replication", sub=sub, error="unknown sub-code")
    return [job_error(job, 7)]


def post_section(session, job, parent_id, fields, job_flat, refused, made=None):
    """Request 3 of a section record: an administrator's or a manager's new
    subsection, with its postbox; the poster gets every right in it. The
    new section's id joins the list made when one is given."""
    import dorvel as dv
    parent = session.dorvel.get(parent_id)
    if parent is None or parent.kind != dv.SECTION:
        return refused(job, 0)
    # Creating subsections (0x40) or managing the section (0x80) allows it.
    if not (session.user.get("admin") or parent.get("rights", 0x0006) & 0xC0):
        return refused(job, 99)
    now = session.dorvel.now()
    item_id = session.dorvel.new_id()
    session.dorvel.reserve_ids(item_id + 1)
    data = {k: (dv._text(v) if isinstance(v, bytes) else v) for k, v in fields.items()}
    data.update(id=item_id, kind=dv.SECTION, time=now, state=0, owner=session.user.id, rights=470,
                children=[{"id": item_id + 1, "kind": "postbox"}])
    dorvel = session.dorvel
    item = dorvel._add(data, None)
    dorvel._attach(item, parent, None)
    dorvel._log("new", item)
    session.event("posted", job=job, id=item_id, kind=dv.SECTION, parent=parent_id)
    if made is not None:
        made.append(item_id)
    return [job_flat(job).long(item_id).time(now).bytes()]


def on_replica(session, job, r, job_flat, refused):
    """Request 19: a new section that is a replica of a section of another
    server: the post of a section record, then the subscription block
    (server, remote section and its value, user, include-subsections byte,
    days, priority byte, the section's name, and a passkey key change when
    bytes are left, over a nonce of 126)."""
    import dorvel as dv
    try:
        if r.byte() != 1:
            raise flats.FlatError("a replica post that does not begin with 1")
        parent_id, _flags = r.long(), r.short()
        kind, fields = dv.read_client_record(r)
        if kind != dv.SECTION:
            raise flats.FlatError("request 19 with a record of kind %d" % kind)
        sid, remote, value, user = r.long(), r.long(), r.long(), r.long()
        include, days, priority, name = r.byte(), r.long(), r.byte(), _text(r)
        key = b""
        if r.left():
            nonce_job = min(_nonces(session)) if _nonces(session) else None
            key = _unmask(session, nonce_job, r)
    except flats.FlatError as e:
        session.event("replica", job=job, error=str(e))
        return refused(job, 0)
    st = _state(session.dorvel)
    if not session.user.get("admin") or sid not in st["servers"] or key is None:
        session.event("replica", job=job, refused="not an administrator, unknown server or bad passkey block")
        return refused(job, 99)
    made = []
    answer = post_section(session, job, parent_id, fields, job_flat, refused, made)
    if not made:
        return answer
    new_id = made[0]
    st["subscriptions"][new_id] = {"server": st["servers"][sid]["name"], "section": name, "read_only": 0,
                                   "forward": 0, "include": include, "state": 0, "priority": priority,
                                   "id": 5100 + new_id % 100}
    session.event("replica", job=job, id=new_id, server=sid, remote=remote, value=value, user=user, days=days,
                  priority=priority, section=name, passkey=bool(key))
    return answer
