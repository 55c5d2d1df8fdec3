#!/usr/bin/env python3
"""Checks that what a library offers is reachable in the running program.

1. Hooks: a lower library declares a setter (setFooHook, setFooHooks,
   setFooListener, ...Sink, ...Proc, ...Starter, ...Reporter, ...Open,
   ...Factory, ...Handler) or a table (struct FooHooks { void (*bar)(...); }) so that a
   higher one installs what it needs. A setter that only tests, benches or
   fuzz targets call, or a table member no program code assigns, leaves the
   program running without it.
2. Commands: every command id in a menu template or a toolbar has a command
   handler or an update handler somewhere in the program.
3. Strings: every string id the program loads by a constant is in a string
   table, and no id is given in two tables (or twice in one).
4. Help buttons: the Help button of a dialog template is handled where the
   dialog runs, and the help file has the topic of the dialog (its template
   id, which a Help button of a dialog class asks for).

A hook, command or string the program leaves alone by design is named in
unwired-allowed.txt at the project root, one a line with its reason after '#':
    setFooSink          # tests capture the texts; the program's default logs them
    command 57637       # Paste is greyed in that menu
    help 1234           # ...
    string 1234         # ...

Usage: wiring.py [ROOT]   prints each problem and exits 1 when there is any,
or when a seams line names something that no longer needs it."""
import os
import re
import sys

SKIP = {"tests", "bench", "fuzz", "tools", "docs", "cmake"}
SOURCES = (".h", ".hpp", ".cpp", ".cc", ".c")
KINDS = r"(?:Hooks?|Listener|Sink|Proc|Starter|Reporter|Open|Factory|Handler)"
SETTER_DECL = re.compile(r"\b(set[A-Z]\w*" + KINDS + r")\s*\(([^;{]*)\)\s*(?:const\s*)?;")
SETTER_CALL = re.compile(r"\b(set[A-Z]\w*" + KINDS + r")\s*\(")
TABLE = re.compile(r"\bstruct\s+(\w*Hooks)\s*\{(.*?)\n\};", re.S)
MEMBER = re.compile(r"\(\s*\*\s*(\w+)\s*\)\s*\(|std::function<[^;]*>\s*(\w+)\s*[;={]")
ASSIGN = re.compile(r"(?:\.|->)\s*(\w+)\s*=(?!=)")
DEFINITION_BEFORE = re.compile(r"\b(void|bool|BOOL|auto|static|inline)\b[\w:\s*&<>]*$")

CONST_DEF = re.compile(
    r"(?:#\s*define\s+(\w+)\s+\(?([\w+\s]+?)\)?\s*$"
    r"|\b(?:constexpr|const)\s+(?:unsigned\s+|static\s+)*\w+\s+(\w+)\s*=\s*([\w+\s]+?)\s*[,;]"
    r"|^\s*(\w+)\s*=\s*([\w+\s]+?)\s*,?\s*(?://.*)?$)",
    re.M)
CONST_LIST = re.compile(r"\b(?:constexpr|const)\s+(?:unsigned\s+|static\s+)*\w+\s+(\w+\s*=\s*\w+(?:\s*,\s*\w+\s*=\s*\w+)+)\s*;")
ENUM = re.compile(r"\benum\b[^{};]*\{([^{}]*)\}")
MENU = re.compile(r"MenuTemplateItem\s+\w+\[\]\s*=\s*\{(.*?)\};", re.S)
MENU_ITEM = re.compile(r"\{\s*([^,{}]*)\s*,\s*([^,{}]+?)\s*,\s*(?:\"|nullptr)")
TOOLBAR = re.compile(r"\b(?:UINT|unsigned)\s+(\w+)\s*\[\]\s*=\s*\{([^}]*)\}")
SET_BUTTONS = re.compile(r"SetButtons\(\s*(\w+)")
HANDLER = re.compile(r"\bON_(?:COMMAND|COMMAND_EX|UPDATE_COMMAND_UI)\s*\(\s*([^,()]+?)\s*,")
HANDLER_RANGE = re.compile(r"\bON_(?:COMMAND|UPDATE_COMMAND_UI)_RANGE\s*\(\s*([^,()]+?)\s*,\s*([^,()]+?)\s*,")
CASE = re.compile(r"\bcase\s+([\w+\s]+?)\s*:")
STRING_TABLE = re.compile(r"ResString\s+\w+\[\]\s*=\s*\{(.*?)\};", re.S)
STRING_ENTRY = re.compile(r"\{\s*([^,{}\"]+?)\s*,\s*\"")
STRING_LOAD = re.compile(
    r"\bLoadString\(\s*([^(),]+?)\s*\)"
    r"|\bLoadStringA\(\s*(?:nullptr|NULL|0|AfxGetResourceHandle\(\)|AfxGetInstanceHandle\(\))\s*,\s*([^(),]+?)\s*,"
    r"|\bAfxMessageBox\(\s*([^(),\"]+?)\s*[,)]"
    r"|\bCString\s*\w*\s*\(\s*MAKEINTRESOURCEA?\(\s*([^()]+?)\s*\)\s*\)"
    r"|\btraceMsgId\(\s*([^(),]+?)\s*[,)]")

DIALOG_ITEMS = re.compile(r"DLGITEMTABLE\s+(\w+)\[\]\s*=\s*\{(.*?)\n\};", re.S)
DIALOG_BUTTON = re.compile(r"\{\s*\"Button\"\s*,\s*\"([^\"]*)\"\s*,\s*([^,{}]+?)\s*,")
DIALOG_PROC = re.compile(r"CALLBACK\s+(\w+)\s*\(\s*HWND")
DIALOG_RUN = re.compile(r"\b(?:DialogBox|CreateDialog)IndirectParamA?\s*\([^;]*?&\s*(\w+)")
HELP_IDS = {9, 0xE145}
TOPIC = re.compile(r"^\[topic\s+(\d+)\]", re.M)
LOCAL_HANDLER = re.compile(r"\bcase\s+([\w+\s]+?)\s*:|==\s*([\w:]+)|\bON_(?:COMMAND|BN_CLICKED)\s*\(\s*([^,()]+?)\s*,")
BOX_TEXT = re.compile(r"MAKEINTRESOURCEA?\(\s*(\w+)\s*\)")


def read_sources(root):
    texts = {}
    for d, dirs, files in os.walk(root):
        rel = os.path.relpath(d, root)
        top = rel.split(os.sep)[0]
        if top in SKIP or top.startswith("build") or (top.startswith(".") and top != "."):
            dirs[:] = []
            continue
        for f in files:
            if f.endswith(SOURCES):
                p = os.path.join(d, f)
                with open(p, encoding="utf-8", errors="replace") as fh:
                    texts[os.path.relpath(p, root)] = fh.read()
    return texts


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


class Constants:
    """Integer constants by name: the file's own first, then any file's."""

    def __init__(self, texts):
        self.local = {}
        self.anywhere = {}
        for path, text in texts.items():
            own = self.local.setdefault(path, {})
            for m in CONST_DEF.finditer(text):
                name, expr = next((g, m.group(i + 2)) for i, g in enumerate(m.groups()) if g and i % 2 == 0)
                own.setdefault(name, expr)
                self.anywhere.setdefault(name, expr)
                if m.group(3):
                    # Classes give their constants the same names (kTemplateId): keep Class::name too.
                    owner = re.findall(r"\b(?:class|struct)\s+(\w+)[^;{]*\{", text[:m.start()])
                    if owner:
                        self.anywhere.setdefault(f"{owner[-1]}::{name}", expr)
            for m in ENUM.finditer(text):
                for pair in m.group(1).split(","):
                    name, eq, expr = (s.strip() for s in pair.partition("="))
                    if eq and re.fullmatch(r"\w+", name):
                        own.setdefault(name, expr)
                        self.anywhere.setdefault(name, expr)
                        owner = re.findall(r"\b(?:class|struct)\s+(\w+)[^;{]*\{", text[:m.start()])
                        if owner:
                            self.anywhere.setdefault(f"{owner[-1]}::{name}", expr)
            for m in CONST_LIST.finditer(text):
                for pair in m.group(1).split(","):
                    name, expr = (s.strip() for s in pair.split("="))
                    own.setdefault(name, expr)
                    self.anywhere.setdefault(name, expr)

    def value(self, expr, path, depth=0):
        """The value of a literal, a name or a sum of them; None when unknown."""
        if depth > 8:
            return None
        total = 0
        for term in expr.split("+"):
            scoped = self.anywhere.get(re.sub(r"^int\((.*)\)$", r"\1", term.strip()))
            if scoped is not None and "::" in term:
                v = self.value(scoped, path, depth + 1)
                if v is None:
                    return None
                total += v
                continue
            term = re.sub(r"^(?:\w+::)+", "", term.strip())
            if re.fullmatch(r"0[xX][0-9a-fA-F]+[uUlL]*", term):
                total += int(term.rstrip("uUlL"), 16)
            elif re.fullmatch(r"\d+[uUlL]*", term):
                total += int(term.rstrip("uUlL"))
            elif re.fullmatch(r"\w+", term):
                header = re.sub(r"\.(?:cpp|cc|c)$", ".h", path)
                inner = (self.local.get(path, {}).get(term) or self.local.get(header, {}).get(term)
                         or self.anywhere.get(term))
                if inner is None or inner.strip() == term:
                    return None
                v = self.value(inner, path, depth + 1)
                if v is None:
                    return None
                total += v
            else:
                return None
        return total


def read_seams(root):
    seams = {}
    path = os.path.join(root, "unwired-allowed.txt")
    if os.path.exists(path):
        with open(path, encoding="utf-8") as fh:
            for n, line in enumerate(fh, 1):
                name, _, reason = line.partition("#")
                name = " ".join(name.split())
                if name:
                    seams[name] = (n, reason.strip())
    return seams


def unwired_hooks(texts):
    declared = {}
    calls = set()
    assigned = set()
    for path, raw in texts.items():
        t = strip_comments(raw)
        if path.endswith((".h", ".hpp")):
            for m in SETTER_DECL.finditer(t):
                declared.setdefault(m.group(1), path)
            for tm in TABLE.finditer(t):
                for mm in MEMBER.finditer(tm.group(2)):
                    declared.setdefault(f"{tm.group(1)}::{mm.group(1) or mm.group(2)}", path)
        for m in SETTER_CALL.finditer(t):
            line_start = t.rfind("\n", 0, m.start()) + 1
            if DEFINITION_BEFORE.search(t[line_start:m.start()]):
                continue
            calls.add(m.group(1))
        assigned.update(ASSIGN.findall(t))
    missing = []
    for hook, header in sorted(declared.items()):
        used = hook.split("::")[1] in assigned if "::" in hook else hook in calls
        if not used:
            missing.append((hook, f"{hook} ({header}) is installed only by tests, benches or fuzz targets"))
    return len(declared), missing


def unhandled_commands(texts, consts):
    offered = {}  # id -> where
    handled = set()
    for path, raw in texts.items():
        t = strip_comments(raw)
        for mm in MENU.finditer(t):
            for item in MENU_ITEM.finditer(mm.group(1)):
                flags, ident = item.group(1), item.group(2)
                if "MF_POPUP" in flags or "MF_SEPARATOR" in flags:
                    continue
                v = consts.value(ident, path)
                if v:
                    offered.setdefault(v, f"{path} menu ({ident})")
        bars = {m.group(1): m.group(2) for m in TOOLBAR.finditer(t)}
        for sb in SET_BUTTONS.finditer(t):
            for ident in bars.get(sb.group(1), "").split(","):
                v = consts.value(ident, path) if ident.strip() else None
                if v:
                    offered.setdefault(v, f"{path} toolbar ({ident.strip()})")
        for m in HANDLER.finditer(t):
            v = consts.value(m.group(1), path)
            if v is not None:
                handled.add(v)
        for m in HANDLER_RANGE.finditer(t):
            lo, hi = consts.value(m.group(1), path), consts.value(m.group(2), path)
            if lo is not None and hi is not None:
                handled.update(range(lo, hi + 1))
        if "OnCmdMsg(" in t or "OnCommand(" in t or "WM_COMMAND" in t:
            for m in CASE.finditer(t):
                v = consts.value(m.group(1), path)
                if v is not None:
                    handled.add(v)
    return len(offered), [(f"command {v}", f"command {v} in {where} has no handler and no update handler")
                          for v, where in sorted(offered.items()) if v not in handled]


def missing_strings(texts, consts):
    table = {}  # id -> where its first entry is
    doubled = []
    loaded = {}
    for path, raw in sorted(texts.items()):
        t = strip_comments(raw)
        for tm in STRING_TABLE.finditer(t):
            for e in STRING_ENTRY.finditer(tm.group(1)):
                v = consts.value(e.group(1), path)
                if v is None:
                    continue
                where = f"{path} ({e.group(1)})"
                if v in table:
                    # The first table loaded keeps the id; the other text is never shown.
                    doubled.append((f"duplicate string {v}", f"string {v} is given twice: in {table[v]} and in {where}"))
                else:
                    table[v] = where
        found = [next(g for g in m.groups() if g) for m in STRING_LOAD.finditer(t)]
        for line in t.splitlines():
            if "MessageBox(" in line:
                found += BOX_TEXT.findall(line)
        for ident in found:
            v = consts.value(ident, path)
            if v is not None:
                loaded.setdefault(v, f"{path} ({ident})")
    return len(loaded), doubled + [(f"string {v}", f"string {v} loaded in {where} is in no string table")
                                   for v, where in sorted(loaded.items()) if v not in table]


def help_topics(root):
    path = os.path.join(root, "shell", "help", "tesmarin.hlp")
    if not os.path.exists(path):
        return set()
    with open(path, encoding="utf-8", errors="replace") as fh:
        return {int(n) for n in TOPIC.findall(fh.read())}


def templates_of(t, items):
    """(template id expression, table name) of each template built on the items array."""
    found = []
    for m in re.finditer(r"\{([^{}]*\b" + items + r"\b[^{}]*)\}", t):
        head = m.group(1).split(",")[0].strip()
        head = re.sub(r"^(?:int|UINT|WORD)\s*\((.*)\)$", r"\1", head)
        tables = re.findall(r"DLGTABLE\s+(\w+)", t[:m.start()])
        found.append((head, tables[-1] if tables else None))
    return found


def helpless_buttons(texts, consts, topics):
    """Help buttons that nothing handles, and dialogs whose topic is missing."""
    handled_anywhere = set()
    for path, raw in texts.items():
        t = strip_comments(raw)
        for m in HANDLER.finditer(t):
            v = consts.value(m.group(1), path)
            if v is not None:
                handled_anywhere.add(v)
    checked = 0
    problems = []
    for path, raw in texts.items():
        t = strip_comments(raw)
        local = set()
        for m in LOCAL_HANDLER.finditer(t):
            v = consts.value(next(g for g in m.groups() if g), path)
            if v is not None:
                local.add(v)
        run_by_proc = set(DIALOG_RUN.findall(t)) if DIALOG_PROC.search(t) else set()
        plain_cdialog = re.search(r":\s*CDialog\s*\(", t) is not None
        for im in DIALOG_ITEMS.finditer(t):
            buttons = []
            for b in DIALOG_BUTTON.finditer(im.group(2)):
                v = consts.value(re.sub(r"^(?:int|UINT)\s*\((.*)\)$", r"\1", b.group(2)), path)
                if v in HELP_IDS or (v is not None and b.group(1).replace("&", "") == "Help"):
                    buttons.append(v)
            if not buttons:
                continue
            for head, table in templates_of(t, im.group(1)):
                ident = consts.value(head, path)
                if ident is None:
                    continue
                for v in buttons:
                    checked += 1
                    if table and table in run_by_proc or plain_cdialog:
                        ok = v in local
                    else:
                        ok = v in local or v in handled_anywhere
                    if not ok:
                        problems.append((f"help {ident}", f"Help button {v} of dialog {ident} ({path}) has no handler"))
                    elif ident not in topics:
                        problems.append((f"help {ident}", f"dialog {ident} ({path}) has a Help button but "
                                                          f"shell/help/tesmarin.hlp has no topic {ident}"))
    return checked, problems


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    texts = read_sources(root)
    consts = Constants({p: strip_comments(t) for p, t in texts.items()})
    seams = read_seams(root)
    hooks, unwired = unwired_hooks(texts)
    commands, unhandled = unhandled_commands(texts, consts)
    strings, missing = missing_strings(texts, consts)
    helps, helpless = helpless_buttons(texts, consts, help_topics(root))
    problems = unwired + unhandled + missing + helpless
    found = {name for name, _ in problems}
    failed = False
    for name, text in problems:
        if name not in seams:
            print(f"wiring: {text}")
            failed = True
    for name, (line, reason) in sorted(seams.items(), key=lambda kv: kv[1][0]):
        if not reason:
            print(f"wiring: unwired-allowed.txt:{line}: {name} gives no reason")
            failed = True
        elif name not in found:
            print(f"wiring: unwired-allowed.txt:{line}: {name} is wired now; remove the line")
            failed = True
    print(f"wiring: {hooks} hooks, {commands} commands, {strings} string ids, {helps} Help buttons checked; "
          f"{len(problems)} gaps, {len(seams)} named as seams")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
