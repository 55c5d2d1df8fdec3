"""What the server double does for the section commands of the Dorvel
window: mark records posted with request 3 (a mark on a section or any
other item, removed again with request 36) and request 4 on a section,
which needs the right to manage it (0x80) and removes the whole subtree
(the next tree sync reports it)."""


import dorvel as dv
import flats

MANAGE = 0x80
STATUS_OK = 0
NOT_AUTHORISED = 99


def post_mark(session, job, fields):
    """Request 3 with a mark record (kind 6): the user's mark on its target.
    The reply is the new mark's id and time; an unknown target is refused."""
    target = fields.get("target")
    item = session.dorvel.get(target) if target is not None else None
    if item is None:
        session.event("post-mark", job=job, target=target, error="no such item")
        return session._post_refused(job, 0)
    forced = session.rules.status.get(3)
    if forced is not None:
        return session._post_refused(job, forced)
    session.dorvel.marks[(session.user.id, target)] = fields.get("mark_flags", 0)
    mark_id = session._new_id()
    now = session.dorvel.now()
    session.event("post-mark", job=job, target=target, kind=item.kind, flags=fields.get("mark_flags", 0),
                  id=mark_id)
    return [_reply(job, mark_id, now)]


def _reply(job, mark_id, now):
    return flats.FlatWriter().number(job).long(mark_id).time(now).bytes()


def delete_section(session, job, opcode, item_id):
    """Request 4 (or 51) on a section; None for any other item."""
    item = session.dorvel.get(item_id)
    if item is None or item.kind != dv.SECTION:
        return None

    def effect():
        if not (item.get("rights", 0x0006) & MANAGE or session._admin()):
            return NOT_AUTHORISED
        if item.parent is None:
            return NOT_AUTHORISED      # a top-level section stays
        remove_subtree(session.dorvel, item)
        session.event("section-deleted", id=item_id)
        return STATUS_OK
    return session._status(job, opcode, effect)


def remove_subtree(dorvel, item):
    dorvel._log("remove", item)
    item.parent.children.remove(item)
    for node in dorvel._subtree(item):
        dorvel.items.pop(node.id, None)
        for key in [k for k in dorvel.marks if k[1] == node.id]:
            del dorvel.marks[key]
