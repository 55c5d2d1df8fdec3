"""Sections dropped on section tiles: request 43 moving a whole section (with
its postbox and subsections) under another section. The move rules of
moves.py apply first (present parent, not into its own subtree, right 0x80);
here the target must be a section. The next sync reports the move as a
removal and a new item, as for postings."""

import dorvel as dv

STATUS_OK = 0
MOVE_REFUSED = 17


def move_section(dorvel, item, new_parent):
    if new_parent.kind != dv.SECTION:
        return MOVE_REFUSED
    dorvel._log("remove", item)
    item.parent.children.remove(item)
    item.parent = new_parent
    new_parent.children.append(item)
    dorvel._mark_new_below(item)
    dorvel._log("new", item)
    return STATUS_OK
