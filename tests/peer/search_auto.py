"""Request 7, the search, for the server double: the words are looked for
(without regard to case) in the subjects and texts of the postings the
user may read, and in users' names when users are asked for; each hit comes in a reply of its own, flags word first
(0x80: more replies follow), then the posting's summary record, the name
of its section and, for a reply or bulletin, its thread's subject. No hit:
one reply with 0x100, a byte 1 and the text the client shows.

Control: `search split` sends, before the hits, one reply that carries no
hit (a flags word 0x80 and no record); `search hollow` answers with that
reply alone, 0x80 clear; `search normal` stops either."""
import dorvel as dv

NO_HIT_TEXT = "No items matched the search."
MODE = {"split": False, "hollow": False}


def control(words):
    """`search split|normal` from the control channel; an answer line."""
    if words in (["split"], ["hollow"]):
        MODE[words[0]] = True
        return "OK"
    if words == ["normal"]:
        MODE["split"] = MODE["hollow"] = False
        return "OK"
    return "ERR search split|hollow|normal"


def _text(value):
    return value.decode("latin-1") if isinstance(value, bytes) else value


OPERATORS = {"AND", "OR", "NOT", "NEAR"}


def _ids(r):
    count = r.long()
    return [r.long() for _ in range(min(count, 10000))]


def _matches(words, text):
    """Every word (not an operator) is in the text, case ignored; a trailing
    "*" makes it the start of a word. No words: anything matches."""
    low = text.lower()
    for w in words:
        if w.upper() in OPERATORS:
            continue
        if w.endswith("*"):
            stem = w[:-1].lower()
            if not stem or not any(part.startswith(stem) for part in low.replace(".", " ").split()):
                return False
        elif w.lower() not in low:
            return False
    return True


def on_search(session, job_flat, job, r):
    r.long()                 # sort order
    r.short()
    time_from = r.long()
    time_to = r.long()
    file_name = _text(r.string())
    files = r.number()
    messages = r.number()
    sections = r.number()
    users = r.number()
    bulletins = r.number()
    words = _text(r.string())
    r.number()
    user_ids = _ids(r)
    group_ids = _ids(r)
    section_ids = _ids(r)
    most = r.long()
    session.event("search", words=words, time_from=time_from, time_to=time_to, file_name=file_name,
                  files=files, messages=messages, sections=sections, users=users, bulletins=bulletins,
                  author_users=len(user_ids), author_groups=len(group_ids), in_sections=len(section_ids),
                  user_ids=user_ids, group_ids=group_ids, section_ids=section_ids, most=most)
    wanted = words.split()
    # Posted by: the users named and the members of the groups named.
    authors = set(user_ids)
    for g in session.dorvel.groups:
        if g.id in group_ids:
            authors.update(g.get("members", []))
    kinds = set()
    if messages:
        kinds.update((dv.SUBJECT, dv.REPLY))
    if bulletins:
        kinds.add(dv.BULLETIN)
    if sections:
        kinds.add(dv.SECTION)
    if users:
        kinds.add(dv.USER)
    hits = []
    for item in sorted(session.dorvel.items.values(), key=lambda i: i.id):
        if item.kind not in kinds:
            continue
        if time_from and not time_from <= int(item.get("time", dv.DEFAULT_TIME)) <= (time_to or 0xFFFFFFFF):
            continue
        if (user_ids or group_ids) and int(item.get("owner", 1)) not in authors:
            continue
        section = session.dorvel.section_of(item)
        if section_ids and (section is None or section.id not in section_ids):
            continue
        if item.kind == dv.USER:
            # Users by name: they have no author, section or date to limit.
            if user_ids or group_ids or section_ids or time_from:
                continue
            text = "%s %s" % (item.get("first", ""), item.get("last", ""))
            if (not file_name or file_name.lower() in text.lower()) and wanted and _matches(wanted, text):
                hits.append(item)
            continue
        if item.kind == dv.SECTION:
            text = item.get("name", "")
            if file_name and file_name.lower() not in text.lower():
                continue
            if not wanted:
                hits.append(item)
                continue
        else:
            text = "%s %s" % (item.get("subject", ""), item.get("text", ""))
        if wanted and _matches(wanted, text):
            hits.append(item)
    hits = hits[:most or 500]
    if MODE["hollow"]:
        return [job_flat(job).short(0).bytes()]
    out = []
    if MODE["split"] and hits:
        out.append(job_flat(job).short(dv.MORE_FOLLOW).bytes())
    if not hits:
        return out + [job_flat(job).short(dv.NO_RESULT).byte(1).string(NO_HIT_TEXT).bytes()]
    for n, item in enumerate(hits):
        flags = dv.SUMMARY | (dv.MORE_FOLLOW if n < len(hits) - 1 else 0)
        if item.kind == dv.SECTION:
            flags |= dv.WITH_POSTBOX
        w = job_flat(job).short(flags)
        if item.kind == dv.USER:
            # A user's record alone.
            dv.write_record(w, item, 0, flags)
            out.append(w.bytes())
            continue
        dv.write_record(w, item, item.parent_id, flags)
        if item.kind == dv.SECTION:
            # The server's own counters after a section hit.
            w.long(0).short(0)
        section = session.dorvel.section_of(item)
        w.string(section.get("name", "") if section else "")
        if item.kind not in (dv.SUBJECT, dv.SECTION):
            root = session.dorvel.thread_root(item)
            w.string(root.get("subject", "") if root else "")
        out.append(w.bytes())
    return out
