#!/usr/bin/env python3
"""The mastering library stays a library: nothing in apps/delivery/ prints, exits or reads the
command line (a window drives it too, and two runs may share a process), and no two files of
it, or of the command line's front end, include each other in a circle.

Usage: library_rules.py PROJECT_ROOT
"""
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else "."
library = os.path.join(root, "apps", "delivery")
front = os.path.join(root, "apps", "render")

forbidden = [
    (re.compile(r"#\s*include\s*<iostream>"), "includes <iostream>"),
    (re.compile(r"(?<![\w.])(std::)?(printf|fprintf|puts|fputs|putchar|perror|vprintf|vfprintf)\s*\("), "prints"),
    (re.compile(r"\bstd::(cout|cerr|clog)\b"), "prints"),
    (re.compile(r"(?<![\w.])(std::)?(exit|_exit|_Exit|quick_exit|abort)\s*\("), "exits"),
    (re.compile(r"\b(argc|argv|getopt)\b"), "reads the command line"),
    (re.compile(r"\b(stdout|stderr)\b"), "writes to a standard stream"),
]

problems = []


def code_lines(path):
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            text = line.split("//", 1)[0]
            yield n, text


for name in sorted(os.listdir(library)):
    if not name.endswith((".h", ".cpp")):
        continue
    path = os.path.join(library, name)
    for n, text in code_lines(path):
        for pattern, what in forbidden:
            if pattern.search(text):
                problems.append("%s:%d %s: %s" % (name, n, what, text.strip()))

# Includes between the files of both folders, by name ("X.h" means X.h/X.cpp as one unit).
units = {}
for folder in (library, front):
    for name in os.listdir(folder):
        if name.endswith((".h", ".cpp")):
            unit = os.path.splitext(name)[0]
            for _, text in code_lines(os.path.join(folder, name)):
                m = re.match(r'\s*#\s*include\s*"([^"/]+)\.h"', text)
                if m and m.group(1) != unit:
                    units.setdefault(unit, set()).add(m.group(1))
            units.setdefault(unit, set())

# A circle is a unit that reaches itself through the others.
state = {}
stack = []


def visit(u):
    state[u] = "open"
    stack.append(u)
    for v in sorted(units.get(u, ())):
        if v not in units:
            continue
        if state.get(v) == "open":
            problems.append("include circle: " + " -> ".join(stack[stack.index(v):] + [v]))
        elif v not in state:
            visit(v)
    stack.pop()
    state[u] = "done"


for u in sorted(units):
    if u not in state:
        visit(u)

# The front end holds only what the command line is; the library's files stay small.
front_lines = sum(sum(1 for _ in open(os.path.join(front, n), encoding="utf-8"))
                  for n in os.listdir(front) if n.endswith((".h", ".cpp")))
print("apps/render: %d lines" % front_lines)
for name in sorted(os.listdir(library)):
    if name.endswith((".h", ".cpp")):
        lines = sum(1 for _ in open(os.path.join(library, name), encoding="utf-8"))
        if lines > 550:
            problems.append("%s has %d lines: split it by what its parts do" % (name, lines))

for p in problems:
    print(p)
print("%d problems" % len(problems))
sys.exit(1 if problems else 0)
