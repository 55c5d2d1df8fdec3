"""Who may act as whom on the server double, and what a plain user may not
make or change: user switches and user changes.

- Request 8 and request 16 with its switch flag act as another user: only a
  session whose logged-on user (the one that logged on, not the one it acts
  as now) is a mail gateway (attribute 0x4000) may; any other gets status 99.
- Request 16 without the flag only names the user of the address.
- Request 15 storing a record of another user's: an administrator's only.
- Request 71 from a user who is no administrator may not give the
  administrator flag.
- New sections (request 3 with a section record) are replication.py's.

Control: `gateway ID on|off` gives or takes user ID's mail-gateway flag,
`admin ID on|off` the administrator's rights."""
import dorvel as dv

MAIL_GATEWAY = 0x4000
ADMIN_OPTION = 0x08
NOT_AUTHORISED = 99


def _logged_on(session):
    # Set before the first switch, while the session still acts as itself.
    return session.__dict__.setdefault("gateway_logon", session.user)


def refuse_switch(session, switching=True):
    """NOT_AUTHORISED when the session may not act as another user, else None."""
    if not switching:
        return None
    user = _logged_on(session)
    if user is not None and user.get("attributes", 0) & MAIL_GATEWAY:
        return None
    session.event("switch-refused", user=user.id if user is not None else None)
    return NOT_AUTHORISED


def refuse_record(session, item_id):
    """Request 15 of another user's record by a non-administrator: NOT_AUTHORISED."""
    item = session.dorvel.get(item_id)
    if item is None or item.kind != dv.USER or item is session.user or session.user.get("admin"):
        return None
    session.event("record-refused", id=item_id, user=session.user.id)
    return NOT_AUTHORISED


def refuse_user_change(session, user, option):
    """Request 71 giving the administrator flag, by a non-administrator."""
    if session.user.get("admin") or not option & ADMIN_OPTION or user.get("admin"):
        return None
    session.event("user-update", id=user.id, refused="only an administrator makes administrators")
    return NOT_AUTHORISED


def command(server, verb, args):
    """`gateway ID on|off` and `admin ID on|off`."""
    if len(args) != 2 or args[1] not in ("on", "off"):
        raise ValueError("%s ID on|off" % verb)
    user = server.dorvel.get(int(args[0], 0))
    if user is None or user.kind != dv.USER:
        raise ValueError("no user %s" % args[0])
    on = args[1] == "on"
    if verb == "admin":
        user.fields["admin"] = on
        return None
    attrs = user.get("attributes", 0)
    user.fields["attributes"] = attrs | MAIL_GATEWAY if on else attrs & ~MAIL_GATEWAY
    return None
