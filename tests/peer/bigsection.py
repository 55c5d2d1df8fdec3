"""A Dorvel with one big section, made in memory when the double starts
(--generate-section N), for runs that scroll through many items: N postings
in the section's postbox, subjects with a few replies here and there, and a
sibling lookup that does not walk a 100 000-entry list for every record.
"""

import dorvel as dv

USER = {"id": 1000, "last": "Smith", "first": "Ann", "password": "\u00c9clair-7", "owner": 1,
        "email": "ann@example.org"}
SECTION = 100                      # its postbox is SECTION + 1
FIRST_ID = 10000
# Replies of the subjects in turn; a thread of three nests its last reply
# under the first, so some threads are two levels deep.
REPLY_PATTERN = (0, 0, 2, 0, 1, 0, 0, 3)
UNREAD_EVERY = 7                   # every 7th subject is unread
START_TIME = 973000000
MOST_COUNT = 0xFFFF                # counts travel in 16 bits


class GeneratedDorvel(dv.Dorvel):
    """A Dorvel whose sibling lookups use a position table per sibling list,
    rebuilt only when the list changed under it."""

    def __init__(self, data):
        super().__init__(data)
        self._places = {}              # id of a sibling list -> {item id: index}

    def _siblings(self, item):
        return self.roots if item.parent is None else item.parent.children

    def _position(self, sibs, item):
        places = self._places.get(id(sibs))
        n = places.get(item.id) if places is not None else None
        if n is None or n >= len(sibs) or sibs[n] is not item:
            places = {node.id: i for i, node in enumerate(sibs)}
            self._places[id(sibs)] = places
            n = places.get(item.id)
            if n is not None and sibs[n] is not item:
                n = None               # another item of the same id
        return n

    def following_siblings(self, item):
        sibs = self._siblings(item)
        n = self._position(sibs, item)
        return [] if n is None else sibs[n + 1:]

    def next_sibling(self, item):
        sibs = self._siblings(item)
        n = self._position(sibs, item)
        return sibs[n + 1] if n is not None and n + 1 < len(sibs) else None


def _thread(item_id, number, replies, unread=None):
    """A subject and its replies, ids from item_id on; unread every
    UNREAD_EVERY subjects unless told."""
    if unread is None:
        unread = number % UNREAD_EVERY == 0
    when = START_TIME + number * 60
    subject = {"id": item_id, "kind": "subject", "owner": USER["id"], "time": when,
               "subject": "Subject %d" % number,
               "text": "The first line of message %d\r\nand a second line." % number,
               "state": 1 if unread else 0,
               "child_count": replies, "children": []}     # every item below it, nested too
    below = subject["children"]
    for k in range(replies):
        reply = {"id": item_id + 1 + k, "kind": "reply", "owner": USER["id"], "time": when + k + 1,
                 "subject": "Re: Subject %d" % number, "text": "Reply %d to %d." % (k + 1, number)}
        if k == 2:
            below[0]["children"] = [reply]
        else:
            below.append(reply)
    return subject


def generate_data(n, first_unread=None):
    """The fixture data of a Dorvel whose one section holds n postings.
    With first_unread, no subject is unread before that many rows (every
    reply counted); the first subject from there on is, and every
    UNREAD_EVERY-th after it."""
    if n < 1:
        raise dv.FixtureError("a generated section holds at least one item")
    postings, item_id, number = [], FIRST_ID, 0
    made = 0
    first_number = None
    while made < n:
        replies = min(REPLY_PATTERN[number % len(REPLY_PATTERN)], n - made - 1)
        unread = None
        if first_unread is not None:
            if made >= first_unread and first_number is None:
                first_number = number
            unread = first_number is not None and (number - first_number) % UNREAD_EVERY == 0
        postings.append(_thread(item_id, number, replies, unread))
        item_id += 1 + replies
        made += 1 + replies
        number += 1
    section = {"id": SECTION, "kind": "section", "name": "Everything", "rights": 0x00D6,
               "child_count": min(n, MOST_COUNT),
               "children": [{"id": SECTION + 1, "kind": "postbox", "children": postings}]}
    if first_number is not None:
        section["state"] = 3           # new, with new items below
    return {"server": {"id": 24301, "time": START_TIME, "read_list_version": 1, "locale": 1033},
            "users": [dict(USER)], "groups": [], "tree": [section]}


def generate(n, first_unread=None):
    return GeneratedDorvel(generate_data(n, first_unread))
