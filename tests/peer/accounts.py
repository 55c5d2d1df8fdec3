"""Password and user-record changes of the server double: request 68 (a
user changes the own password through a challenge) and request 71 (a user
record sent with a key-change block after a nonce). Neither carries a
password in clear; the double checks the proofs as the server does.

68: client [68, job] -> server [job, 8-byte nonce] -> client [job,
MD5(P(old) || N), P(new) XOR MD5(P(old) || N+1)] -> server [job, status].
71: client [71, job] -> server [job, nonce] -> client [job, u32 id, user
record, MD5(K || N), P(new) XOR MD5(K || N+1)] with K the session key
MD5(P) of the logged-on user -> server [job, status]. The client sends the
one-byte text 0x01 (which no typed password holds) for "no new password":
a new key equal to P("\x01") leaves the password as it is.
"""

import hashlib
import hmac
import secrets
import struct

import dorvel as dv
import flats
import automation_rights
import sessionops

STATUS_OK = 0
NOT_FOUND = 2
NOT_AUTHORISED = 99
BAD_PASSWORD = 104
UPDATE_FAILED = 111
NO_CHANGE_KEY = flats.password_digest(b"\x01")


def _pending(session):
    return session.__dict__.setdefault("account_jobs", {})


def _user_key(user):
    if "password_md5" in user.fields:
        return bytes.fromhex(user.get("password_md5"))
    return flats.password_digest(user.get("password", ""))


def _unmask(key, nonce, proof, mask):
    """The new key of a change block, or None when the proof is wrong."""
    if not hmac.compare_digest(hashlib.md5(key + nonce).digest(), proof):
        return None
    following = (struct.unpack("<I", nonce[:4])[0] + 1) & 0xFFFFFFFF
    pad = hashlib.md5(key + struct.pack("<I", following) + nonce[4:]).digest()
    return bytes(a ^ b for a, b in zip(mask, pad))


def on_request(session, opcode, job, r, job_flat):
    """Requests 68 and 71: the nonce, remembered for the client's second flat."""
    nonce = secrets.token_bytes(8)
    _pending(session)[job] = (opcode, nonce)
    return [job_flat(job).raw(nonce).bytes()]


def on_client_reply(session, job, r, job_flat):
    """The second flat of a 68 or 71; None when the job is not one of them."""
    pending = _pending(session).pop(job, None)
    if pending is None:
        return None
    opcode, nonce = pending
    # A forced status is a server's answer: a refusal changes nothing.
    status = session.rules.status.get(opcode)
    if status is None:
        status = _password_change(session, nonce, r) if opcode == 68 else _record_change(session, nonce, r)
    session.event("status", opcode=opcode, job=job, status=status)
    return [job_flat(job).byte(status).bytes()]


def _password_change(session, nonce, r):
    try:
        proof, mask = r.raw(16), r.raw(16)
    except flats.FlatError as e:
        session.event("password-change", error=str(e))
        return BAD_PASSWORD
    new = _unmask(_user_key(session.user), nonce, proof, mask)
    if new is None:
        session.event("password-change", ok=False)
        return BAD_PASSWORD
    session.user.fields.pop("password", None)
    session.user.fields["password_md5"] = new.hex()
    session.event("password-change", ok=True, id=session.user.id)
    return STATUS_OK


def _record_change(session, nonce, r):
    try:
        item_id = r.long()
        kind, fields = dv.read_client_record(r)
        proof, mask = r.raw(16), r.raw(16)
        if r.left():
            raise flats.FlatError("%d bytes after the key-change block" % r.left())
    except flats.FlatError as e:
        session.event("user-update", error=str(e))
        return UPDATE_FAILED
    session_key = hashlib.md5(_user_key(session.user)).digest()
    new = _unmask(session_key, nonce, proof, mask)
    if new is None:
        session.event("user-update", id=item_id, error="bad key-change proof")
        return NOT_AUTHORISED
    user = session.dorvel.get(item_id)
    if user is None or user.kind != dv.USER:
        return NOT_FOUND
    if kind != dv.USER:
        return UPDATE_FAILED
    admin = bool(session.user.get("admin"))
    if user is not session.user and not admin:
        session.event("user-update", id=item_id, refused="not an administrator")
        return NOT_AUTHORISED
    option = fields.pop("option", 0)
    if automation_rights.refuse_user_change(session, user, option):
        return NOT_AUTHORISED
    if user is session.user and admin and not option & 0x08:
        session.event("user-update", id=item_id, refused="an administrator clears his own flag")
        return NOT_AUTHORISED
    changed = {k: dv._text(v) for k, v in fields.items()}
    if admin:
        user.fields["admin"] = bool(option & 0x08)
    user.fields.update(changed)
    if new != NO_CHANGE_KEY:
        user.fields.pop("password", None)
        user.fields["password_md5"] = new.hex()
    session.dorvel.__dict__["_directory_changes"] = session.dorvel.__dict__.get("_directory_changes", 0) + 1
    session.event("user-update", id=item_id, fields=sorted(changed), password=new != NO_CHANGE_KEY,
                  last=user.get("last", ""))
    return STATUS_OK


# -- users and groups as an administrator keeps them --------------------------------

def on_user_groups(session, job, r, job_flat):
    """Request 47: [u32 user id] -> [byte status, u16 count, u32 group ids]."""
    user_id = r.long()
    user = session.dorvel.get(user_id)
    session.event("user-groups", id=user_id)
    if user is None or user.kind != dv.USER:
        return [job_flat(job).byte(NOT_FOUND).bytes()]
    ids = [g.id for g in session.dorvel.groups if user_id in g.get("members", []) and g.id != 2]
    w = job_flat(job).byte(STATUS_OK).short(len(ids))
    for i in ids:
        w.long(i)
    return [w.bytes()]


def on_delete(session, job, r, job_flat, fallback):
    """Request 4 for a user or a group: an administrator's, and it leaves
    the directory; other items go the usual way."""
    data = r.rest()
    item = session.dorvel.get(struct.unpack_from("<I", data)[0]) if len(data) >= 4 else None
    if item is None or item.kind not in (dv.USER, dv.GROUP):
        return fallback(job, flats.FlatReader(data))
    session.event("delete", opcode=4, id=item.id)
    if not session.user.get("admin") or item is session.user:
        status = NOT_AUTHORISED
    else:
        dorvel = session.dorvel
        if item.kind == dv.USER:
            dorvel.users.remove(item)
            for g in dorvel.groups:
                if item.id in g.get("members", []):
                    g.fields["members"] = [m for m in g.get("members") if m != item.id]
        else:
            dorvel.groups.remove(item)
        del dorvel.items[item.id]
        dorvel.__dict__["_directory_changes"] = dorvel.__dict__.get("_directory_changes", 0) + 1
        status = STATUS_OK
    session.event("status", opcode=4, job=job, status=status)
    return [job_flat(job).byte(status).bytes()]


def on_post(session, job, r, job_flat, fallback):
    """Request 3 of a group record (no parent): an administrator's new group;
    other posts go the usual way."""
    data = r.rest()
    if len(data) < 8 or data[7] != dv.GROUP:
        return fallback(job, flats.FlatReader(data))
    try:
        kind, fields = dv.read_client_record(flats.FlatReader(data[7:]))
    except flats.FlatError as e:
        session.event("new-group", job=job, error=str(e))
        return [job_flat(job).long(0).byte(0).bytes()]
    name = dv._text(fields.get("name", b""))
    if not session.user.get("admin"):
        session.event("new-group", job=job, refused="not an administrator")
        return [job_flat(job).long(0).byte(NOT_AUTHORISED).bytes()]
    dorvel = session.dorvel
    item_id = sessionops.new_id(dorvel)
    group = dorvel._add({"id": item_id, "kind": "group", "owner": session.user.id, "name": name,
                         "members": fields.get("members", []),
                         "description": dv._text(fields.get("description", b""))}, None)
    dorvel.groups.append(group)
    session.event("new-group", job=job, id=item_id, group=name)
    return [job_flat(job).long(item_id).long(0x30000000).bytes()]
