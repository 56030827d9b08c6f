#!/usr/bin/env python3
"""Fails when the host guide does not name every pure operation of TRepositoryBase.

A host implements exactly the operations declared "= 0" in repbase.h; the guide is where a host
developer learns them, so one added to the header without a line in the guide fails the tests.
Usage: check_host_guide.py REPBASE_H HOST_GUIDE_MD
"""
import re
import sys


def pure_operations(header_text):
    """Names of the operations declared pure in the class body, in declaration order."""
    text = re.sub(r"//[^\n]*", "", header_text)
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    names = []
    # A declaration runs from "virtual" to its semicolon (or to the opening brace of a body).
    for decl in re.findall(r"\bvirtual\b[^;{]*;", text):
        flat = " ".join(decl.split())
        if not re.search(r"\)\s*(const\s*)?=\s*0\s*;$", flat):
            continue
        head = flat.split("(", 1)[0]
        names.append(head.split()[-1].lstrip("*&"))
    return names


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    header = open(sys.argv[1], encoding="utf-8").read()
    guide = open(sys.argv[2], encoding="utf-8").read()
    names = pure_operations(header)
    if not names:
        print("no pure operation found in " + sys.argv[1], file=sys.stderr)
        return 1
    # The guide names an operation in code spans: `fetchFolder` or `fetchFolder(...)`.
    named = set(re.findall(r"`([A-Za-z_][A-Za-z0-9_]*)", guide))
    missing = sorted(set(names) - named)
    for name in missing:
        print("host guide does not name the pure operation " + name, file=sys.stderr)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
