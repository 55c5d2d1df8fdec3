"""Request 34 of the server double: names by prefix, count and direction,
whole slots per reply, group directories and the group list, and the
users --generate-users makes."""

import unittest

import directory
import dorvel as dv
import flats
import framing
import peer_client as pc
import tesmarin_server as ts
from test_server import FIXTURE, Peer


def names_request(prefix, count, direction, directory_id=directory.EVERYONE):
    return flats.FlatWriter().string(prefix).byte(count + 5).number(direction).long(directory_id).bytes()


class DirectoryTest(Peer):
    def setUp(self):
        data = dv.Dorvel.load(FIXTURE)
        self.made = directory.generate_users(data, 2000)
        self.server = ts.PeerServer(data).start()
        self.clients = []

    def names(self, c, prefix, count, direction, directory_id=directory.EVERYONE):
        job = c.request(34, names_request(prefix, count, direction, directory_id))
        out = []
        for flags, r in c.item_stream(job):
            if flags & directory.LIST_END and not r.left():
                break
            rec = pc.read_record(r, flags)
            out.append((flags, rec))
        return out

    def test_whole_slots_in_name_order_forward_and_backward(self):
        c = self.logged_on()
        got = self.names(c, "SM", 1, 1)
        lasts = [rec["last"] for _, rec in got]
        slots = [directory.name_slot(n) for n in lasts]
        self.assertEqual(slots[0], directory.name_slot("SM"))
        # One name asked: the whole slot comes, then the reply stops.
        self.assertEqual(len(set(slots)), 1)
        self.assertEqual(lasts, sorted(lasts, key=lambda n: flats.lower_1252(n)))
        self.assertIn(b"Smith", lasts)
        self.assertTrue(all(f & dv.MORE_FOLLOW for f, _ in got[:-1]))
        self.assertFalse(got[-1][0] & dv.MORE_FOLLOW)

        back = self.names(c, "SN", 5, 2)
        slots = [directory.name_slot(rec["last"]) for _, rec in back]
        self.assertEqual(slots, sorted(slots, reverse=True))
        self.assertLessEqual(slots[0], directory.name_slot("SN"))

        # The empty prefix is slot 0; past the last name the list ends at once.
        self.assertEqual(directory.name_slot(self.names(c, "", 1, 1)[0][1]["last"]), 0)

    def test_groups_their_members_and_the_flags_rows_show(self):
        c = self.logged_on()
        thirds = [g for g in self.server.dorvel.groups if g.get("name") == "Generated Thirds"][0]
        members = set(thirds.get("members"))
        got = self.names(c, "", 100, 1, thirds.id)
        self.assertTrue(got)
        self.assertTrue(all(rec["id"] in members for _, rec in got))
        # An unknown group lists nobody.
        self.assertEqual(self.names(c, "", 10, 1, 4242), [])
        # The group list: every group but Everyone, by name.
        job = c.request(34, names_request("~", 250, 1))
        groups = [pc.read_record(r, f) for f, r in c.item_stream(job) if not f & directory.LIST_END]
        names = [g["name"] for g in groups]
        self.assertNotIn(b"Everyone", names)
        self.assertIn(b"Mail Gateways", names)
        self.assertEqual(names, sorted(names, key=flats.lower_1252))
        # Forwarding and replicated users carry their bits.
        forwarding = [u for u in self.made if u.get("attributes") & directory.FORWARDS][0]
        replicated = [u for u in self.made if u.get("attributes") & directory.REPLICATED][0]
        for user, bit in ((forwarding, directory.FORWARDS), (replicated, directory.REPLICATED)):
            bits = {rec["id"]: f for f, rec in self.names(c, user.get("last")[:2], 1, 1)}
            self.assertTrue(bits[user.id] & bit)

    def test_names_a_client_sent_still_sort(self):
        # An update keeps the name as the bytes the client sent.
        c = self.logged_on()
        self.server.dorvel.update(1100, {"name": b"Sales-West"})
        self.server.dorvel.update(1000, {"last": b"Smyth"})
        job = c.request(34, names_request("~", 250, 1))
        names = [pc.read_record(r, f)["name"] for f, r in c.item_stream(job) if not f & directory.LIST_END]
        self.assertIn(b"Sales-West", names)
        self.assertEqual(names, sorted(names, key=flats.lower_1252))
        self.assertIn(b"Smyth", [rec["last"] for _, rec in self.names(c, "SM", 1, 1)])

    def test_a_group_too_large_for_a_flat_comes_in_runs_that_join_whole(self):
        # As "Generated Thirds" is with 180000 users: 60000 members.
        c = self.logged_on()
        thirds = [g for g in self.server.dorvel.groups if g.get("name") == "Generated Thirds"][0]
        member = self.made[0]
        everyone = list(range(0x01000000, 0x01000000 + 59999)) + [member.id]
        thirds.fields["members"] = everyone
        self.server.dorvel.get(100).fields["acl"].append({"id": thirds.id, "mask": 1})

        # The user's groups name it.
        r = c.replies(c.request(47, flats.FlatWriter().long(member.id).bytes()), lambda r: True)[0]
        self.assertEqual(r.byte(), 0)
        self.assertIn(thirds.id, [r.long() for _ in range(r.short())])

        def fetch(mode, *ids):
            w = flats.FlatWriter().byte(mode).number(len(ids))
            for i in ids:
                w.long(i)
            return c.item_stream(c.request(2, w.bytes()))

        # With its details, and with a user asked after it: whole group
        # records, each within a frame, more flagged on all but the stream's last.
        for ids in ((thirds.id,), (thirds.id, member.id)):
            got = fetch(3, *ids)
            self.assertTrue(all(len(r.data) <= framing.MAX_PAYLOAD - 6 for _, r in got))
            self.assertEqual([bool(f & dv.MORE_FOLLOW) for f, _ in got], [True] * (len(got) - 1) + [False])
            recs = [pc.read_record(r, f) for f, r in got]
            self.assertTrue(all(r.left() == 0 for _, r in got))
            runs = [rec for rec in recs if rec["kind"] == dv.GROUP]
            self.assertGreater(len(runs), 1)
            self.assertEqual({(rec["id"], rec["name"], rec["description"]) for rec in runs},
                             {(thirds.id, b"Generated Thirds", b"Every third generated user")})
            self.assertEqual([m for rec in runs for m in rec["members"]], everyone)
            self.assertEqual([rec["id"] for rec in recs[len(runs):]], list(ids[1:]))
        # Its summary alone is one flat that counts them all.
        ((flags, r),) = fetch(1, thirds.id)
        self.assertEqual(pc.read_record(r, flags)["member_count"], 60000)

        # An access list naming it stays one flat: the group as its summary.
        r = c.replies(c.request(38, flats.FlatWriter().long(100).bytes()), lambda r: True)[0]
        r.short()
        entries = []
        for _ in range(r.short()):
            f = r.short()
            entries.append((f, pc.read_record(r, f)["id"], r.short()))
        self.assertEqual(r.left(), 0)
        self.assertIn((dv.SUMMARY, thirds.id, 1), entries)


if __name__ == "__main__":
    unittest.main()
