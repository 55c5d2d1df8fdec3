"""What the double keeps of a post beside the new item: the mark that the
post's flag bits 2-3 ask for, set on the thread the new item belongs to (a
new subject is its own thread), as request 65 would set it, and listed in
the poster's Track list as a posted mark is."""

import dorvel as dv
import track


def thread_root(item):
    """The subject or bulletin above (or at) the item, else the item."""
    n = item
    while n is not None and n.kind not in (dv.SUBJECT, dv.BULLETIN):
        n = n.parent
    return n if n is not None else item


def keep_post_mark(dorvel, user_id, item_id, post_flags):
    """Marks the new item's thread for the user when the flags carry a
    level; the id marked, or None."""
    level = (post_flags >> 2) & 3
    item = dorvel.get(item_id)
    if not level or item is None:
        return None
    root = thread_root(item)
    # The flag byte of a mark: the level in bits 2-3, 0x2 with level 1.
    dorvel.marks[(user_id, root.id)] = (level << 2) | (0x2 if level == 1 else 0)
    track.store_of(dorvel).add_mark(user_id, root.id, level)
    return root.id
