"""Request 7, the search, for the server double: the words are looked for
(without regard to case) in the subjects and texts of the postings the
user may read; each hit comes in a reply of its own, flags word first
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
    author_users = r.long()
    author_groups = r.long()
    in_sections = r.long()
    most = r.long()
    session.event("search", words=words, time_from=time_from, time_to=time_to, file_name=file_name,
                  files=files, messages=messages, sections=sections, users=users, bulletins=bulletins,
                  author_users=author_users, author_groups=author_groups, in_sections=in_sections, most=most)
    wanted = words.lower()
    kinds = set()
    if messages:
        kinds.update((dv.SUBJECT, dv.REPLY))
    if bulletins:
        kinds.add(dv.BULLETIN)
    hits = []
    for item in sorted(session.dorvel.items.values(), key=lambda i: i.id):
        if item.kind not in kinds:
            continue
        text = ("%s %s" % (item.get("subject", ""), item.get("text", ""))).lower()
        if wanted in text:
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
        w = job_flat(job).short(flags)
        dv.write_record(w, item, item.parent_id, flags)
        section = session.dorvel.section_of(item)
        w.string(section.get("name", "") if section else "")
        if item.kind != dv.SUBJECT:
            root = session.dorvel.thread_root(item)
            w.string(root.get("subject", "") if root else "")
        out.append(w.bytes())
    return out
