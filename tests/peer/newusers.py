"""Request 70 (a new user record after a nonce), checked as the server
checks it once the key-change proof held: only an administrator creates
users, the name "anon" is the anonymous poster's, a name must begin with a
letter, and two users never share a first and last name."""

import flats


def refusal(session, names):
    """Why the new user is refused, or None."""
    if not session.user.get("admin"):
        return "not an administrator"
    last, first = names.get("last", ""), names.get("first", "")
    if not last or not last[:1].isalpha():
        return "a name that does not begin with a letter"
    if flats.lower_1252(last.encode("cp1252", "replace")) == b"anon" and not first:
        return "the anonymous name"
    for u in session.dorvel.users:
        if u.get("last", "").lower() == last.lower() and u.get("first", "").lower() == first.lower():
            return "the name is taken"
    return None
