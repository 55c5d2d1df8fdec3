"""Request 70 as the double checks it (who may create users, which names it
refuses) and request 54's replication administration (administrators only,
passkeys only as key-change blocks over a nonce of their own job)."""

import hashlib
import struct
import unittest

import dorvel as dv
import flats
from test_server import ANN, Peer


def key_change(key, nonce, secret):
    following = struct.pack("<I", (struct.unpack("<I", nonce[:4])[0] + 1) & 0xFFFFFFFF) + nonce[4:]
    pad = hashlib.md5(key + following).digest()
    return hashlib.md5(key + nonce).digest() + bytes(a ^ b for a, b in zip(flats.password_digest(secret), pad))


ANN_KEY = hashlib.md5(flats.password_digest(ANN[2])).digest()


class NewUserTest(Peer):
    def new_user(self, c, last, first, key=ANN_KEY):
        job = c.request(70)
        (r,) = c.replies(job, lambda r: True)
        nonce = r.raw(8)
        w = flats.FlatWriter().number(job).byte(1).long(0).short(0).byte(dv.USER).byte(0)
        mark = w.mark_length()
        for n in [last, first] + [""] * 10:
            w.string(n)
        w.end_length(mark)
        w.raw(key_change(key, nonce, "Star-9"))
        c.send_flats([w.bytes()])
        (r,) = c.replies(job, lambda r: True)
        return r.long()

    def refusals(self):
        return [e.get("refused") or e.get("error") for e in self.server.events if e["event"] == "new-user"]

    def test_only_an_administrator_with_a_sound_name_and_proof(self):
        c = self.logged_on()
        self.assertEqual(self.new_user(c, "Nova", "Nell"), 0)
        self.server.dorvel.get(1000).fields["admin"] = True
        cases = [("anon", ""), ("9lives", "Cat"), ("Smith", "Carl"), ("", "")]
        for last, first in cases:
            self.assertEqual(self.new_user(c, last, first), 0, last)
        self.assertEqual(self.new_user(c, "Nova", "Nell", key=b"\0" * 16), 0)
        self.assertEqual(self.refusals(), ["not an administrator", "the anonymous name",
                                           "a name that does not begin with a letter", "the name is taken",
                                           "a name that does not begin with a letter", "bad key-change proof"])
        self.assertGreater(self.new_user(c, "Nova", "Nell"), 0)


class UserChangeTest(Peer):
    def change(self, c, user_id, last):
        job = c.request(71)
        (r,) = c.replies(job, lambda r: True)
        nonce = r.raw(8)
        w = flats.FlatWriter().number(job).long(user_id).byte(dv.USER).byte(0)
        mark = w.mark_length()
        for n in [last, "Bob"] + [""] * 10:
            w.string(n)
        w.end_length(mark)
        w.raw(key_change(ANN_KEY, nonce, "\x01"))
        c.send_flats([w.bytes()])
        (r,) = c.replies(job, lambda r: True)
        return r.byte()

    def test_a_refused_change_stores_nothing(self):
        """A status the rules force on 71 is the answer of a server that made
        no change: the record stays as it was."""
        self.server.dorvel.get(1000).fields["admin"] = True
        c = self.logged_on()
        bob = self.server.dorvel.get(1001)
        self.server.rules.status[71] = 99
        self.assertEqual(self.change(c, 1001, "Jones-Refused"), 99)
        self.assertEqual(bob.get("last"), "Jones")
        del self.server.rules.status[71]
        self.assertEqual(self.change(c, 1001, "Jones-Kept"), 0)
        self.assertEqual(bob.get("last"), "Jones-Kept")


class ReplicationTest(Peer):
    def ask(self, c, body):
        job = c.request(54, body)
        return job, c.replies(job, lambda r: True)

    def test_administrators_only_and_passkeys_over_a_nonce(self):
        c = self.logged_on()
        job = c.request(54, bytes([101]))
        self.assertEqual(c.recv_flats(), [flats.FlatWriter().number(18).number(job).number(99).bytes()])
        self.server.dorvel.get(1000).fields["admin"] = True
        _, (r,) = self.ask(c, bytes([101]))
        names = []
        while True:
            sid = r.long()
            if sid == 0xFFFFFFFF:
                break
            names.append(r.string())
        self.assertEqual(names, [b"EAST", b"WEST", b"ODD"])

        def record(name):
            w = flats.FlatWriter().string(name).short(2).short(0).string("host.example.org")
            for part in ("low", "resp", "medium", "t1", "high", "t2"):
                if part in ("resp", "t1", "t2"):
                    w.string("0" if part == "resp" else "")
                else:
                    w.long(0).long(0).long(0)
            return w.bytes()

        def nonce():
            own = c.next_job
            job, (r,) = self.ask(c, bytes([126]) + flats.FlatWriter().number(own - 0x10000).bytes())
            return job, r.raw(8)

        # A new partner's passkey rides on the nonce of a 126 of its own.
        nonce_job, n = nonce()
        body = bytes([103]) + flats.FlatWriter().number(nonce_job - 0x10000).bytes() + record("NORTH")
        _, (r,) = self.ask(c, body + key_change(ANN_KEY, n, "partner-key"))
        self.assertGreater(r.long(), 7003)
        # A block over a nonce never handed out, or a wrong proof, is refused.
        _, (r,) = self.ask(c, bytes([103]) + flats.FlatWriter().number(-300).bytes() + record("SOUTH") +
                           key_change(ANN_KEY, b"12345678", "x"))
        self.assertEqual(r.long(), 0)
        nonce_job, n = nonce()
        body = bytes([103]) + flats.FlatWriter().number(nonce_job - 0x10000).bytes() + record("EAST")
        _, (r,) = self.ask(c, body + key_change(ANN_KEY, n, "partner-key"))
        self.assertEqual(r.long(), 4)
        # Deleting the partner with an open subscription is refused with 5.
        _, (r,) = self.ask(c, bytes([105]) + struct.pack("<I", 7002))
        self.assertEqual(r.byte(), 5)
        _, (r,) = self.ask(c, bytes([105]) + struct.pack("<I", 7003))
        self.assertEqual(r.byte(), 0)


if __name__ == "__main__":
    unittest.main()
