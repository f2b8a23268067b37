#!/usr/bin/python3
"""Checks that a program's --help, its manual page and (if given) its bash completion name the
same options, so none of them falls behind when an option is added or renamed.

usage: check_options.py PROGRAM MANPAGE [COMPLETION]
"""
import re
import subprocess
import sys

OPTION = re.compile(r"^(--?[A-Za-z0-9][A-Za-z0-9-]*|--)$")


def leading_options(text):
    """The options a help or tag line starts with: "-o, --output FILE  ..." gives -o and --output."""
    found = []
    for token in re.split(r"[\s,]+", text.strip()):
        if not OPTION.match(token):
            break
        found.append(token)
    return found


def help_options(program):
    out = subprocess.run([program, "--help"], capture_output=True, text=True, check=True).stdout
    lines = out.splitlines()
    # only the option list, not the prose above it
    starts = [i for i, line in enumerate(lines) if line.strip().lower().rstrip(":") == "options"]
    options = set()
    for line in lines[starts[0] + 1 if starts else 0:]:
        if line[:1].isspace() and line.strip().startswith("-"):
            options.update(leading_options(line))
    return options


def roff_text(line):
    """A roff line as it reads: font escapes and macro names gone, escaped hyphens plain."""
    line = re.sub(r"\\f[BIRP]|\\f\(..|\\c|\\&", "", line)
    line = line.replace("\\-", "-").replace("\\~", " ").replace("\\(ti", "~")
    line = re.sub(r"^\.[A-Z]{1,2}\s", "", line)
    return line.replace('"', " ")


def man_options(path):
    options = set()
    in_options = False
    tag_next = False
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        if line.startswith(".SH"):
            in_options = line.split(None, 1)[1].strip('"') == "OPTIONS" if " " in line else False
            continue
        if not in_options:
            continue
        if line.startswith(".TP"):
            tag_next = True
            continue
        if tag_next:
            options.update(leading_options(roff_text(line)))
            tag_next = False
    return options


def completion_options(path):
    text = open(path, encoding="utf-8").read()
    match = re.search(r'options="([^"]*)"', text)
    if not match:
        sys.exit("%s: no options=\"...\" list" % path)
    return set(match.group(1).split())


def compare(what, expected, got):
    missing, extra = sorted(expected - got), sorted(got - expected)
    if missing:
        print("%s lacks: %s" % (what, " ".join(missing)))
    if extra:
        print("%s has options --help does not: %s" % (what, " ".join(extra)))
    return not missing and not extra


def main(argv):
    if len(argv) not in (3, 4):
        sys.exit(__doc__)
    expected = help_options(argv[1])
    if not expected:
        sys.exit("%s --help lists no options" % argv[1])
    print("--help lists:", " ".join(sorted(expected)))
    ok = compare("manual page " + argv[2], expected, man_options(argv[2]))
    if len(argv) == 4:
        ok = compare("bash completion " + argv[3], expected, completion_options(argv[3])) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
