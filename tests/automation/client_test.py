#!/usr/bin/env python3
"""tesmarin-auto against the serving process: its own logon (password on
standard input), sections, read, post, a generic call, and work in a
Dorvel another client has open. Started by automation_tests, which names
the tool in TESMARIN_AUTO_BIN."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import autoclient as ac  # noqa: E402
import members_test as mt  # noqa: E402

TOOL = os.environ.get("TESMARIN_AUTO_BIN", "tesmarin-auto")
LOGON = ["--connect", mt.DEFINITION, "--user", "Bob Jones"]


def run(args, stdin="", env=None):
    return subprocess.run([TOOL] + args, input=stdin, capture_output=True, text=True, timeout=120, env=env)


class Tool(unittest.TestCase):
    def test_own_logon(self):
        out = run(LOGON + ["sections"], "secret\n")
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(out.stdout.splitlines(), ["Dorvel", "Dorvel:News", "Dorvel:Archive"])
        # A path below the Dorvel, or a whole one as sections prints it.
        for path in ("Archive", "Dorvel:Archive"):
            out = run(LOGON + ["read", path], "secret\n")
            self.assertEqual((out.returncode, out.stdout), (0, "300\tOld\n"), (path, out.stderr))
        out = run(LOGON + ["read", "Dorvel:Nowhere"], "secret\n")
        self.assertEqual(out.returncode, 1)
        self.assertIn("not found", out.stderr)
        out = run(LOGON + ["read", ":", "Welcome"], "secret\n")
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn("Hi Bob.", out.stdout)
        self.assertIn("    [2]", out.stdout)
        out = run(LOGON + ["call", "Type"], "secret\n")
        self.assertEqual((out.returncode, out.stdout), (0, "Dorvel\nstatus 0: done\n"), out.stderr)
        out = run(LOGON + ["call", "Count", "s:Section"], "secret\n")
        self.assertEqual(out.stdout.splitlines()[0], "2")
        out = run(LOGON + ["call", "Nonsense"], "secret\n")
        self.assertEqual(out.returncode, 1)
        self.assertIn("unknown member", out.stderr)

    def test_search(self):
        # Each hit names the whole path of its sections, also a hit deep in
        # the tree whose section the new session has not opened yet.
        for words, hits in (("hello", [["Dorvel", "Welcome"]]), ("old news", [["Dorvel:Archive", "Old"]])):
            out = run(LOGON + ["search", words], "secret\n")
            self.assertEqual(out.returncode, 0, out.stderr)
            self.assertEqual([line.split("\t") for line in out.stdout.splitlines()], hits, words)

    def test_refused_logon(self):
        out = run(LOGON + ["sections"], "wrong\n")
        self.assertEqual(out.returncode, 1)
        self.assertIn("status 3", out.stderr)

    def test_post_then_read(self):
        out = run(LOGON + ["post", "News", "From the tool"], "secret\nLine one\nLine two\n")
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertTrue(out.stdout.strip().isdigit())
        posted = out.stdout.strip()
        # The first line was the password; the rest is the text.
        out = run(LOGON + ["read", "News"], "secret\n")
        self.assertIn(posted + "\tFrom the tool", out.stdout)
        out = run(LOGON + ["read", "News", "From the tool"], "secret\n")
        self.assertIn("Line one\nLine two", out.stdout)

    def test_text_outside_ascii(self):
        # Typed in the terminal's UTF-8; another client of the program reads
        # the program's own Windows-1252, which the autoclient takes as
        # latin-1 (the same letters here).
        c = ac.Client()
        app = c.create().value
        dorvel = c.call(app, "AddDorvel", mt.DEFINITION, "Bob Jones", "secret").value
        out = run(["--dorvel", "dorv", "post", "News", "Café crème"], "À bientôt, Zoë\n")
        self.assertEqual(out.returncode, 0, out.stderr)
        posted = c.call(dorvel, "GetByID", int(out.stdout)).value
        self.assertEqual(c.call(posted, "Name").value, "Café crème")
        self.assertEqual(c.call(posted, "Text").value.rstrip("\r\n"), "À bientôt, Zoë")
        # And back to the terminal as it was typed.
        out = run(["--dorvel", "dorv", "read", "News"])
        self.assertIn(f"{c.call(posted, 'ID').value}\tCafé crème\n", out.stdout)
        # A character the program cannot hold is refused, nothing sent.
        out = run(["--dorvel", "dorv", "post", "News", "Snowman \u2603"], "text\n")
        self.assertEqual(out.returncode, 2)
        self.assertIn("cannot hold", out.stderr)
        self.assertNotIn("Snowman", run(["--dorvel", "dorv", "read", "News"]).stdout)
        c.close()

    def test_in_a_dorvel_another_client_has_open(self):
        c = ac.Client()
        app = c.create().value
        dorvel = c.call(app, "AddDorvel", mt.DEFINITION, "Bob Jones", "secret").value
        self.assertIsNotNone(dorvel)
        out = run(["sections"])
        self.assertEqual((out.returncode, out.stdout.splitlines()[0]), (0, "Dorvel"), out.stderr)
        out = run(["--dorvel", "dorv", "call", "Name"])
        self.assertEqual(out.stdout, "Dorvel\nstatus 0: done\n")
        self.assertEqual(run(["--dorvel", "Elsewhere", "sections"]).returncode, 1)
        out = run(["--app", "call", "Count", "s:"])
        self.assertEqual(out.stdout.splitlines()[0], "1")
        c.close()

    def test_no_program(self):
        env = dict(os.environ, XDG_RUNTIME_DIR="/nonexistent", TESMARIN_HOME="/nonexistent")
        out = run(["sections"], env=env)
        self.assertEqual(out.returncode, 1)
        self.assertIn("none is registered", out.stderr)


if __name__ == "__main__":
    sys.exit(mt.main())
