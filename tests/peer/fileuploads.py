"""File uploads (request 13) for the server double: the client names the
file by its id (u32) and an option (u16), then sends it in chunks under
the job, each answered by the count of chunks so far; the empty chunk ends
the file, answered by 0. The end's event carries the size and the MD5 of
the bytes."""

import hashlib

import flats
import sessionops


def _reply(job, n):
    return flats.FlatWriter().number(job).number(n).bytes()


class FileUploads:
    def __init__(self, session):
        self.session = session
        self.active = {}     # job id -> [file id, option, bytearray, chunks]
        self.received = {}   # file id -> bytes of the last whole upload

    def on_request(self, job, r):
        file_id, option = r.long(), r.short()
        self.active[job] = [file_id, option, bytearray(), 0]
        self.session.event("upload", job=job, id=file_id, option=option)
        return []

    def on_chunk(self, job, r):
        upload = self.active[job]
        n = r.short()
        if n == 0:
            del self.active[job]
            self.received[upload[0]] = bytes(upload[2])
            sessionops.keep_upload(self.session, upload[0], upload[2])
            self.session.event("upload-end", job=job, id=upload[0], size=len(upload[2]),
                               md5=hashlib.md5(bytes(upload[2])).hexdigest(), option=upload[1])
            return [_reply(job, 0)]
        upload[2] += r.raw(n)
        upload[3] += 1
        return sessionops.upload_acks(self.session, job, upload[3])


def post_revision(session, job, parent_id, fields):
    """A new revision (kind 20) of a document that nobody else holds
    locked: filed under the document, which takes its id as its current
    revision and its version. The reply carries the id and the time; its
    file follows by request 13."""
    import dorvel as dv
    doc = session.dorvel.get(parent_id)
    if doc is None or doc.kind != dv.DOCUMENT or doc.get("lock_holder", 0) not in (0, session.user.id):
        return session._post_refused(job, 0)
    now = session.dorvel.now()
    item_id = session._new_id()
    data = {k: (dv._text(v) if isinstance(v, bytes) else v) for k, v in fields.items()}
    data.update(id=item_id, kind=dv.REVISION, time=now, owner=session.user.id, awaiting_upload=True)
    try:
        session.dorvel.insert(parent_id, data)
    except dv.FixtureError as e:
        session.event("post", job=job, error=str(e))
        return session._post_refused(job, 0)
    doc.fields["revision_id"] = item_id
    doc.fields["version"] = data.get("version", doc.get("version", 1) + 1)
    session.event("posted", job=job, id=item_id, kind=dv.REVISION, parent=parent_id)
    return [flats.FlatWriter().number(job).long(item_id).time(now).bytes()]
