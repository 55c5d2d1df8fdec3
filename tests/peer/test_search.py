"""Request 7 at the server double: words (case ignored, a trailing "*" a
prefix, operators skipped), kinds, a date range, authors and sections, the
hit limit, and the reply forms (0x80 more, 0x100 no result, a section hit's
counters)."""

import unittest

import dorvel as dv
import flats
from test_server import ANN, Peer


def body(words="", since=0, until=0, name="", kinds=(0, 1, 0, 0, 1), users=(), groups=(), sections=(),
         most=200):
    w = flats.FlatWriter().long(1).short(0).long(since).long(until).string(name)
    for k in kinds:
        w.number(k)
    w.string(words).number(0)
    for ids in (users, groups, sections):
        w.long(len(ids))
        for i in ids:
            w.long(i)
    return w.long(most).bytes()


class SearchTest(Peer):
    def hits(self, c, **criteria):
        job = c.request(7, body(**criteria))
        ids, no_result = [], None
        for r in c.replies(job, lambda r: not r.short() & dv.MORE_FOLLOW):
            flags = r.short()
            if flags & dv.NO_RESULT:
                no_result = r.string().decode("latin-1") if r.byte() else ""
                continue
            kind = r.byte()
            if kind in (dv.SUBJECT, dv.FOLDER, dv.DOCUMENT) or flags & dv.WITH_POSTBOX:
                r.short()
                r.byte()
            ids.append(r.long())
        return ids, no_result

    def test_words_dates_authors_sections_and_limit(self):
        c = self.client()
        c.expect_version()
        job, status, _ = c.logon(*ANN)
        self.assertEqual(status, 0)
        c.item_stream(job)
        cases = [
            (dict(words="welcome"), [200, 201, 202, 203]),
            (dict(words="WEL*"), [200, 201, 202, 203]),
            (dict(words="hello AND too"), [203]),
            (dict(words="*"), []),
            (dict(words="welcome", most=2), [200, 201]),
            (dict(words="welcome", since=dv.DEFAULT_TIME + 1), []),
            (dict(words="welcome", since=dv.DEFAULT_TIME - 1, until=dv.DEFAULT_TIME + 1), [200, 201, 202, 203]),
            (dict(words="welcome", users=(4242,)), []),
            (dict(words="welcome", users=(1001,)), [201]),
            # A group's members count as authors, beside the users named.
            (dict(words="welcome", groups=(1100,)), [200, 202]),
            (dict(words="welcome", users=(1001,), groups=(1100,)), [200, 201, 202]),
            (dict(words="old", sections=(120,)), [300]),
            (dict(words="old", sections=(110,)), []),
            (dict(name="News", kinds=(0, 0, 1, 0, 0)), [110]),
            # Users by name, only when asked for.
            (dict(words="carl", kinds=(0, 1, 0, 1, 0)), [1002]),
            (dict(words="carl"), []),
        ]
        for criteria, want in cases:
            ids, no_result = self.hits(c, **criteria)
            self.assertEqual(ids, want, criteria)
            if not want:
                self.assertIsNotNone(no_result, criteria)


if __name__ == "__main__":
    unittest.main()
