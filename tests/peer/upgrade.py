"""The upgrade offer (server message 44) of the test server double.

The control line

    upgrade [@N] VERSION FILE...

sends message 44 to a connection: a job id of the server's own, the
offered version and one entry per FILE, written NAME:FLAGS:SIZE[:CONTENT]
(NAME and CONTENT with %XX escapes; FLAGS the entry's word bits 0x0400
start, 0x0800 system folder, decimal or 0x hex).  Each file becomes a file
item of the fixture, so request 12 serves its bytes: CONTENT when given,
else SIZE bytes made from its id.  An entry word carries 0x0020 while
another entry follows.  The answer OK carries the job id.

Every answer the client sends on that job ([job, u8 status]) is an event
"upgrade-answer" with the job and the status.
"""

import urllib.parse

import dorvel as dv
import flats

FIRST_FILE_ID = 0x7F000000        # out of the way of fixture ids
NEXT_FOLLOWS = 0x0020


class UpgradeError(ValueError):
    pass


_next_job = [-300]
_next_file = [FIRST_FILE_ID]


def _int(text):
    return int(text, 0)


def _file(dorvel, spec):
    parts = spec.split(":", 3)
    if len(parts) < 3:
        raise UpgradeError("a file is NAME:FLAGS:SIZE[:CONTENT], not %r" % spec)
    name = urllib.parse.unquote_to_bytes(parts[0]).decode("cp1252")
    flags, size = _int(parts[1]), _int(parts[2])
    fields = {"id": _next_file[0], "kind": "file", "name": name, "size": size}
    _next_file[0] += 1
    if len(parts) == 4:
        fields["content"] = urllib.parse.unquote_to_bytes(parts[3]).decode("cp1252")
    item = dorvel._add(fields, None)
    return item, flags & 0xFFFF


def command(server, conn, args):
    """The control line's work; returns the offer's job id."""
    if len(args) < 1:
        raise UpgradeError("upgrade needs a version and files")
    version = _int(args[0]) & 0xFFFF
    files = [_file(server.dorvel, spec) for spec in args[1:]]
    job = _next_job[0]
    _next_job[0] -= 1
    if _next_job[0] < -0x7000:
        _next_job[0] = -300
    w = flats.FlatWriter().number(44).number(job).short(version)
    if not files:
        w.short(dv.NO_RESULT)
    for i, (item, flags) in enumerate(files):
        word = (flags & ~(dv.NO_RESULT | 0x00E0)) | (NEXT_FOLLOWS if i + 1 < len(files) else 0)
        w.short(word)
        dv.write_record(w, item, 0, word)
    jobs = getattr(conn.session, "upgrade_jobs", None)
    if jobs is None:
        jobs = conn.session.upgrade_jobs = set()
    jobs.add(job)
    conn.session.event("upgrade-offer", job=job, version=version,
                       files=[[item.id, item.get("name"), flags, item.get("size")] for item, flags in files])
    conn.send_flats([w.bytes()])
    return job


def owns(session, job):
    return job in getattr(session, "upgrade_jobs", ())


def on_answer(session, job, reader):
    status = reader.byte() if reader.left() else None
    session.event("upgrade-answer", job=job, status=status)
    return []
