"""The include check over small trees: what it lets through and what it stops."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "layers.py")
LAYERS = "# lowest first\nplatform/base\nplatform/ui\nshell\nitems\nprotocol\napp\n"


def run(files, layers=LAYERS):
    with tempfile.TemporaryDirectory() as root:
        with open(os.path.join(root, "layers.txt"), "w") as f:
            f.write(layers)
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        r = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return r.returncode, r.stdout


class LayersCheck(unittest.TestCase):
    def test_includes_against_the_order(self):
        base = {"platform/base/a.h": "", "platform/ui/b.h": "", "shell/s.h": "", "items/i.h": "",
                "protocol/p.h": "", "app/m.cpp": ""}
        cases = [
            # (file, its text, passes, what the report names)
            ("protocol/p.cpp", '#include "items/i.h"\n#include "shell/s.h"\n#include <vector>\n', True, ""),
            ("items/i.cpp", '#include "protocol/p.h"\n', False, "items/i.cpp:1: includes protocol/p.h"),
            ("shell/s.cpp", '\n  #  include <app/m.h>\n', False, "shell/s.cpp:2: includes app/m.h"),
            ("platform/base/a.cpp", '#include "platform/ui/b.h"\n', False, "of platform/ui/, above platform/base/"),
            ("platform/ui/b.cpp", '#include "platform/base/a.h"\n#include "gtest/gtest.h"\n', True, ""),
            ("tests/items/t.cpp", '#include "app/m.h"\n', True, ""),
            ("bench/x.cpp", '#include "app/m.h"\n', True, ""),
            ("fuzz/x.cpp", '#include "app/m.h"\n', True, ""),
            ("newdir/n.cpp", '#include "shell/s.h"\n', False, "newdir/n.cpp: its folder is not in layers.txt"),
        ]
        for path, text, passes, said in cases:
            with self.subTest(path=path):
                rc, out = run({**base, path: text})
                self.assertEqual(rc == 0, passes, out)
                self.assertIn(said, out)


if __name__ == "__main__":
    unittest.main()
