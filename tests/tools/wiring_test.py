"""The reachability check over small trees: hooks, menu commands, string ids."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "wiring.py")

BASE = {
    "shell/lib.h": "void setFooHook(void (*hook)());\n"
                   "struct BarHooks {\n  int (*count)(int) = nullptr;\n  void (*reset)() = nullptr;\n};\n"
                   "constexpr UINT kStrGreeting = 0x10;\n",
    "shell/lib.cpp": "void setFooHook(void (*hook)()) { foo = hook; }\n"
                     "const ResString kStrings[] = {{kStrGreeting, \"Hello\"}, {17, \"Bye\"}};\n",
    "app/menu.cpp": "#define ID_GO 0xE100\nconstexpr UINT kBase = 400;\n"
                    "const MenuTemplateItem kMenu[] = {\n  {MF_POPUP, 0, \"&File\"},\n"
                    "  {0, ID_GO, \"&Go\"},\n  {MF_SEPARATOR, 0, nullptr},\n  {MF_END, kBase + 2, \"&Stop\"},\n};\n"
                    "BEGIN_MESSAGE_MAP(A, B)\n  ON_COMMAND(57600, OnGo)\n  ON_UPDATE_COMMAND_UI(kBase + 2, OnStop)\n"
                    "END_MESSAGE_MAP()\n",
    "app/wiring.cpp": "void wire() {\n  setFooHook(&go);\n  BarHooks h;\n  h.count = &c;\n  h.reset = &r;\n"
                      "  CString s;\n  s.LoadString(kStrGreeting);\n  AfxMessageBox(17);\n}\n",
}


def run(changes, seams=None):
    files = {**BASE, **changes}
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            if text is None:
                continue
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        if seams is not None:
            with open(os.path.join(root, "unwired-allowed.txt"), "w") as f:
                f.write(seams)
        r = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return r.returncode, r.stdout


class WiringCheck(unittest.TestCase):
    def test_trees(self):
        only_tests_install = BASE["app/wiring.cpp"].replace("  setFooHook(&go);\n", "")
        cases = [
            # (what, changed files, seams, passes, what the report names)
            ("all wired", {}, None, True, "0 gaps"),
            ("setter called by a test only",
             {"app/wiring.cpp": only_tests_install, "tests/t.cpp": "setFooHook(&fake);\n"},
             None, False, "setFooHook (shell/lib.h) is installed only by tests"),
            ("a commented-out call does not count",
             {"app/wiring.cpp": only_tests_install + "// setFooHook(&go);\n"}, None, False, "setFooHook"),
            ("table member never assigned",
             {"app/wiring.cpp": BASE["app/wiring.cpp"].replace("  h.reset = &r;\n", "")},
             None, False, "BarHooks::reset (shell/lib.h)"),
            ("named as a seam with its reason",
             {"app/wiring.cpp": BASE["app/wiring.cpp"].replace("  h.reset = &r;\n", "")},
             "BarHooks::reset  # tests reset; the default keeps the state\n", True, "1 named as seams"),
            ("a seam without a reason", {"app/wiring.cpp": only_tests_install}, "setFooHook\n", False,
             "setFooHook gives no reason"),
            ("a seam that is wired now", {}, "setFooHook  # tests only\n", False,
             "setFooHook is wired now; remove the line"),
            ("menu command without a handler",
             {"app/menu.cpp": BASE["app/menu.cpp"].replace("  ON_COMMAND(57600, OnGo)\n", "")},
             None, False, "command 57600 in app/menu.cpp menu (ID_GO)"),
            ("a command handled in a WM_COMMAND switch",
             {"app/menu.cpp": BASE["app/menu.cpp"].replace("  ON_COMMAND(57600, OnGo)\n", "")
              + "LRESULT f(UINT m, WPARAM w) {\n  if (m == WM_COMMAND) switch (w) {\n    case ID_GO: go();\n  }\n}\n"},
             None, True, "0 gaps"),
            ("toolbar button without a handler",
             {"app/bar.cpp": "constexpr UINT kButtons[] = {ID_SEPARATOR, 401};\nvoid f() { bar.SetButtons(kButtons, 2); }\n"},
             None, False, "command 401 in app/bar.cpp toolbar (401)"),
            ("string id in no table",
             {"app/wiring.cpp": BASE["app/wiring.cpp"] + "void g() { CString t(MAKEINTRESOURCE(18)); }\n"},
             None, False, "string 18 loaded in app/wiring.cpp (18)"),
            ("string id in a message box",
             {"app/wiring.cpp": BASE["app/wiring.cpp"]
              + "void g() { ownMessageBox(0, MAKEINTRESOURCEA(kStrGone), nullptr, MB_OK); }\n"
              + "constexpr UINT kStrGone = 19;\n"},
             None, False, "string 19 loaded in app/wiring.cpp (kStrGone)"),
            ("an id given in two tables",
             {"app/strings.cpp": "const ResString kMore[] = {{0x10, \"Hi\"}};\n"},
             None, False, "string 16 is given twice: in app/strings.cpp (0x10) and in shell/lib.cpp (kStrGreeting)"),
            ("an id given twice in one table",
             {"shell/lib.cpp": BASE["shell/lib.cpp"].replace("{17, \"Bye\"}", "{17, \"Bye\"}, {17, \"Later\"}")},
             None, False, "string 17 is given twice"),
            ("class constants of one name are told apart by their class",
             {"app/pages.h": "class CPage {\n  static constexpr UINT kTemplateId = 16;\n};\n"
                             "class CSheet {\n  static constexpr UINT kTemplateId = 102;\n};\n",
              "app/strings.cpp": "const ResString kMore[] = {{CSheet::kTemplateId, \"A|B|\"}};\n"},
             None, True, "0 gaps"),
        ]
        for what, changes, seams, passes, said in cases:
            with self.subTest(what):
                rc, out = run(changes, seams)
                self.assertEqual(rc == 0, passes, out)
                self.assertIn(said, out)


if __name__ == "__main__":
    unittest.main()
