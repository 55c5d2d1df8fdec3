#!/usr/bin/env python3
"""The automation socket against bad and good frames: names in any case and
by id, wrong types and counts, unknown names, ids and handles, over-long
strings, cut and oversized frames, handles private to their connection, and
peers of another user. Run by automation_tests while that process serves."""
import os
import socket
import stat
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import autoclient as ac  # noqa: E402

MEMBERS = [
    "Name", "AddDocument", "AddFile", "AddFolder", "AddFYI", "AddList", "AddMessage", "AddDorvel",
    "AddPersonalSubject", "AddSearch", "AddSection", "AddSubject", "AddUser", "Application", "Author", "Bulletin",
    "Count", "Date", "Drop", "ErrorStatus", "Find", "FindUserByEmail", "GetByID", "GetUserByID", "Grow", "ID",
    "Level", "LockRelease", "LockSet", "LockStatus", "MarkClear", "MarkSet", "MarkStatus", "MoveItem", "Navigate",
    "NewClear", "NewStatus", "Parent", "Participants", "Personal", "Property", "PropertySet", "Remove", "SaveAs",
    "SectionName", "Shrink", "Text", "Time", "Type", "GatewaySwitchToUser", "GatewaySwitchToEmail",
    "GatewayGetGroup",
]


class Frames(unittest.TestCase):
    def setUp(self):
        self.c = ac.Client()
        r = self.c.create()
        self.assertEqual(r.code, ac.OK)
        self.app = r.value

    def tearDown(self):
        self.c.close()

    def test_every_member_by_name_in_any_case_and_by_id(self):
        for position, name in enumerate(MEMBERS, 1):
            want = 0 if position == 1 else position
            for spelled in (name, name.lower(), name.upper()):
                r = self.c.lookup(self.app, spelled)
                self.assertEqual((r.code, r.value), (ac.OK, want), spelled)
        # The default member is Name; Type answers by its id too.
        self.assertEqual(self.c.call_id(self.app, 0).value, "Tesmarin")
        self.assertEqual(self.c.call_id(self.app, 49).value, "Application")
        self.assertEqual(self.c.call(self.app, "tYPE").value, "Application")

    def test_every_member_answers_on_the_application_object(self):
        # By id, with neutral arguments of its types: each member runs and
        # answers for itself (1: does not apply to the application).
        args = {"s": "", "h": 0, "l": (ac.I4, 0), "o": None}
        table = [
            ("Name", "", 0), ("AddDocument", "ssh", 1), ("AddFile", "ss", 1), ("AddFolder", "ssh", 1),
            ("AddFYI", "so", 1), ("AddList", "o", 1), ("AddMessage", "ssh", 1), ("AddDorvel", "sss", 3),
            ("AddPersonalSubject", "sssoh", 1), ("AddSearch", "ssssh", 1), ("AddSection", "s", 1),
            ("AddSubject", "sssh", 1), ("AddUser", "ssssssssssh", 1), ("Application", "", 0), ("Author", "", 1),
            ("Bulletin", "", 1), ("Count", "s", 0), ("Date", "", 1), ("Drop", "", 1), ("ErrorStatus", "", None),
            ("Find", "sosh", 2), ("FindUserByEmail", "s", 1), ("GetByID", "l", 1), ("GetUserByID", "l", 1),
            ("Grow", "o", 1), ("ID", "", 1), ("Level", "", 1), ("LockRelease", "", 1), ("LockSet", "", 1),
            ("LockStatus", "", 1), ("MarkClear", "", 1), ("MarkSet", "", 1), ("MarkStatus", "", 1),
            ("MoveItem", "o", 1), ("Navigate", "sh", 1), ("NewClear", "", 1), ("NewStatus", "", 1),
            ("Parent", "", 0), ("Participants", "", 1), ("Personal", "", 1), ("Property", "s", 1),
            ("PropertySet", "ss", 1), ("Remove", "", 1), ("SaveAs", "s", 1), ("SectionName", "", 1),
            ("Shrink", "o", 1), ("Text", "", 0), ("Time", "", 1), ("Type", "", 0),
            ("GatewaySwitchToUser", "o", 1), ("GatewaySwitchToEmail", "s", 1), ("GatewayGetGroup", "", 1),
        ]
        self.assertEqual([name for name, _, _ in table], MEMBERS)
        for position, (name, types, want) in enumerate(table, 1):
            r = self.c.call_id(self.app, 0 if position == 1 else position, *[args[t] for t in types])
            self.assertEqual(r.code, ac.OK, name)
            if want is not None:
                self.assertEqual(r.status, want, name)

    def test_unknown_names_ids_handles(self):
        self.assertEqual(self.c.create("Other.Application").code, ac.UNKNOWN_CLASS)
        self.assertEqual(self.c.call(self.app, "Typ").code, ac.UNKNOWN_NAME)
        self.assertEqual(self.c.lookup(self.app, "").code, ac.UNKNOWN_NAME)
        for dispid in (1, 53, -1, 0x7FFFFFFF):
            self.assertEqual(self.c.call_id(self.app, dispid).code, ac.UNKNOWN_ID, dispid)
        self.assertEqual(self.c.call(ac.Obj(0), "Type").code, ac.UNKNOWN_HANDLE)
        self.assertEqual(self.c.call(ac.Obj(4711), "Type").code, ac.UNKNOWN_HANDLE)
        self.assertEqual(self.c.release(ac.Obj(4711)).code, ac.UNKNOWN_HANDLE)

    def test_wrong_counts_and_types_do_not_call(self):
        cases = [
            ("Count", (), ac.BAD_ARG_COUNT, None),
            ("Type", ("x",), ac.BAD_ARG_COUNT, None),
            ("Count", (5,), ac.BAD_ARG_TYPE, 1),
            ("Count", (ac.Obj(1),), ac.BAD_ARG_TYPE, 1),
            ("Navigate", ("a", "b"), ac.BAD_ARG_TYPE, 2),
            ("Navigate", ("a", (ac.I4, 40000)), ac.BAD_ARG_TYPE, 2),  # over 16 bits
            ("Find", ("Section", ac.Obj(999), "", 0), ac.UNKNOWN_HANDLE, 2),
            ("Find", ("Section", "x", "", 0), ac.BAD_ARG_TYPE, 2),
            ("AddDorvel", ("t", "u", 1), ac.BAD_ARG_TYPE, 3),
        ]
        for name, args, code, position in cases:
            r = self.c.call(self.app, name, *args)
            self.assertEqual(r.code, code, (name, args))
            if position:
                self.assertEqual(r.value, position, (name, args))
        # Nothing ran: the status is still that of the last member called.
        self.assertEqual(self.c.call(self.app, "ErrorStatus").value, 0)

    def test_empty_string_comes_back_as_none(self):
        r = self.c.call(self.app, "Text")
        self.assertEqual((r.code, r.value, r.status), (ac.OK, None, 0))

    def test_bad_bodies_are_answered_and_the_connection_goes_on(self):
        h = struct.pack("<I", self.app.handle)
        bodies = [
            b"\x09" + struct.pack("<I", 1),                                   # unknown operation
            b"\x03" + struct.pack("<I", 2) + h,                                # cut before the name
            b"\x03" + struct.pack("<I", 3) + h + struct.pack("<I", 1000) + b"Type",  # length past the end
            b"\x03" + struct.pack("<I", 4) + h + ac.enc_str("Ty\0pe") + b"\x00",  # NUL inside a string
            b"\x03" + struct.pack("<I", 5) + h + ac.enc_str("Type") + b"\x00junk",  # bytes left over
            b"\x03" + struct.pack("<I", 6) + h + ac.enc_str("Count") + b"\x01\x09",  # unknown value type
            b"\x03" + struct.pack("<I", 7) + h + ac.enc_str("Count") + b"\x11",  # too many arguments
            b"\x03" + struct.pack("<I", 8) + h + ac.enc_str("Count") + b"\x01\x01"
            + struct.pack("<I", 300 * 1024) + b"x" * (300 * 1024),              # over-long string
        ]
        for body in bodies:
            self.c.send_body(body)
            self.assertEqual(self.c.read_reply().code, ac.BAD_FRAME, body[:12])
        self.assertEqual(self.c.call(self.app, "Type").value, "Application")

    def test_oversized_and_empty_frames_close_only_that_connection(self):
        for prefix in (struct.pack("<I", (1 << 20) + 1), struct.pack("<I", 0)):
            other = ac.Client()
            other.send_raw(prefix + b"x" * 16)
            self.assertEqual(other.read_reply().code, ac.BAD_FRAME)
            with self.assertRaises((EOFError, ConnectionError)):
                other.read_reply()
            other.close()
        self.assertEqual(self.c.call(self.app, "Type").value, "Application")

    def test_cut_frame_and_gone_client(self):
        other = ac.Client()
        other.send_raw(struct.pack("<I", 100) + b"\x03\x01")
        other.close()
        self.assertEqual(self.c.call(self.app, "Type").value, "Application")

    def test_handles_belong_to_their_connection(self):
        other = ac.Client()
        mine = other.create().value
        # The other connection's handle numbers mean nothing here.
        self.assertEqual(self.c.call(ac.Obj(mine.handle + 1), "Type").code, ac.UNKNOWN_HANDLE)
        self.assertEqual(other.call(ac.Obj(mine.handle + 1), "Type").code, ac.UNKNOWN_HANDLE)
        other.close()

    def test_release_and_two_wrappers(self):
        again = self.c.call(self.app, "Application").value
        self.assertNotEqual(again.handle, self.app.handle)
        self.assertEqual(self.c.release(self.app).code, ac.OK)
        self.assertEqual(self.c.call(self.app, "Type").code, ac.UNKNOWN_HANDLE)
        self.assertEqual(self.c.release(self.app).code, ac.UNKNOWN_HANDLE)
        self.assertEqual(self.c.call(again, "Type").value, "Application")
        self.app = again

    def test_echo_is_a_bare_round_trip(self):
        self.assertEqual(self.c.echo(b"x" * 1000).echo, b"x" * 1000)

    def test_the_socket_is_private(self):
        path = ac.socket_path()
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(path)).st_mode), 0o700)

    @unittest.skipUnless(os.geteuid() == 0 and os.path.exists("/usr/bin/setpriv"), "needs root and setpriv")
    def test_another_user_is_refused(self):
        # Open the folder and socket so the refusal comes from the credentials check.
        path = ac.socket_path()
        folder = os.path.dirname(path)
        runtime = os.path.dirname(folder)
        runtime_mode = stat.S_IMODE(os.stat(runtime).st_mode)
        os.chmod(runtime, 0o711)
        os.chmod(folder, 0o711)
        os.chmod(path, 0o666)
        try:
            code = ("import socket,struct\n"
                    "s=socket.socket(socket.AF_UNIX);s.connect(%r)\n"
                    "d=b''\n"
                    "while True:\n"
                    "  c=s.recv(100)\n"
                    "  if not c: break\n"
                    "  d+=c\n"
                    "print(d.hex())\n" % path)
            out = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                  sys.executable, "-c", code], capture_output=True, text=True, timeout=30)
            self.assertEqual(out.returncode, 0, out.stderr)
            reply = bytes.fromhex(out.stdout.strip())
            # One refusal frame, then the end.
            self.assertEqual(reply[4], 0x80)
            self.assertEqual(reply[9], ac.BAD_FRAME)
        finally:
            os.chmod(path, 0o600)
            os.chmod(folder, 0o700)
            os.chmod(runtime, runtime_mode)
        self.assertEqual(self.c.call(self.app, "Type").value, "Application")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
