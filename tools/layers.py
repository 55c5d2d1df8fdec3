#!/usr/bin/env python3
"""Checks that every library folder includes only headers of its own folder
and of the folders listed before it in layers.txt (lowest first).

Usage: layers.py [ROOT]   exit 1 on an include of a higher folder, or on a
source folder that layers.txt does not list. tests/, bench/, fuzz/ and the
build's own folders may include anything."""
import os
import re
import sys

FREE = {"tests", "bench", "fuzz", "tools", "cmake", ".git", ".ci"}
SOURCES = (".cpp", ".h", ".hpp", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')


def read_layers(root):
    with open(os.path.join(root, "layers.txt")) as f:
        return [line.strip() for line in f if line.strip() and not line.lstrip().startswith("#")]


def layer_of(path, layers):
    """Index of the listed folder that holds path (the longest match), or None."""
    best = None
    for i, folder in enumerate(layers):
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(layers[best]):
                best = i
    return best


def check(root):
    layers = read_layers(root)
    tops = {d for d in os.listdir(root) if os.path.isdir(os.path.join(root, d))}
    problems = []
    for top in sorted(tops):
        if top in FREE or top.startswith("build") or top.startswith("."):
            continue
        for d, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCES):
                    continue
                rel = os.path.relpath(os.path.join(d, name), root).replace(os.sep, "/")
                own = layer_of(rel, layers)
                if own is None:
                    problems.append(f"{rel}: its folder is not in layers.txt")
                    continue
                with open(os.path.join(root, rel), errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m or m.group(1).split("/")[0] not in tops:
                            continue
                        target = layer_of(m.group(1), layers)
                        if target is not None and target > own:
                            problems.append(f"{rel}:{number}: includes {m.group(1)} of {layers[target]}/, "
                                            f"above {layers[own]}/")
    return problems


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"layers: {len(problems)} include(s) against the order of layers.txt")
        return 1
    print("layers: every include follows layers.txt")
    return 0


if __name__ == "__main__":
    sys.exit(main())
