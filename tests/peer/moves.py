"""Request 43 of the server double (moving an item to a new parent), and the
mark records that request 3 posts.

Body: u32 item, u32 its present parent, u32 the new parent, counted string
name. The reply is one status byte. A move is refused when the present parent
is wrong, the new parent lies inside the item's subtree, or the user lacks the
rights (0x80 of the section for a section, else an own item without children
or the section's 0x10). A reply moved with a name becomes a subject. The next
tree sync reports the move (a removal and a new item).
"""


import dorvel as dv
import tiles

MOVE_REQUEST = 43
STATUS_OK = 0
NOT_FOUND = 2
NOT_AUTHORISED = 99
MOVE_REFUSED = 17


def on_move(session, job, r):
    item_id, present_id, new_parent_id = r.long(), r.long(), r.long()
    name = dv._text(r.string())
    session.event("move", id=item_id, present=present_id, parent=new_parent_id, title=name)

    def effect():
        d = session.dorvel
        item, new_parent = d.get(item_id), d.get(new_parent_id)
        if item is None or new_parent is None:
            return NOT_FOUND
        if item.parent_id != present_id:
            return MOVE_REFUSED
        node = new_parent
        while node is not None:
            if node is item:
                return MOVE_REFUSED
            node = node.parent
        rights = session._section_rights(item)
        if item.kind == dv.SECTION:
            allowed = rights & 0x80
        else:
            mine = item.get("owner", 1) == session.user.id and not item.children
            allowed = mine or rights & 0x10
        if not (allowed or session._admin()):
            return NOT_AUTHORISED
        before = (item.kind, dict(item.fields))
        if item.kind == dv.SECTION:
            return tiles.move_section(d, item, new_parent)
        if name and item.kind == dv.REPLY:
            item.kind = dv.SUBJECT
            item.fields.update(kind="subject", subject=name)
        try:
            d.move(item_id, new_parent_id)
        except dv.FixtureError:
            item.kind, item.fields = before
            return MOVE_REFUSED
        return STATUS_OK
    return session._status(job, MOVE_REQUEST, effect)
