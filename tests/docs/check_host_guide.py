#!/usr/bin/env python3
"""Fails when the host guide does not describe every pure operation of TRepositoryBase as declared.

A host implements exactly the operations declared "= 0" in repbase.h; the guide is where a host
developer learns them. The guide must name each one in its prose, and list each one, with its
return type, parameter types and parameter names, under its heading "Every operation a host
implements"; an operation added to the header, or one whose declaration changes, without the same
change in the guide fails the tests, as does a listed operation that is no longer pure.
Usage: check_host_guide.py REPBASE_H HOST_GUIDE_MD
"""
import re
import sys

LIST_HEADING = "## Every operation a host implements"


def normalize(declaration):
    """One spelling of a declaration: single blanks, none inside the parentheses' edges or before
    a comma, without "virtual", "= 0" or the final semicolon."""
    flat = " ".join(declaration.split())
    flat = re.sub(r"^virtual\s+", "", flat)
    flat = re.sub(r"\s*=\s*0\s*;?$", "", flat)
    flat = flat.rstrip(";").strip()
    flat = re.sub(r"\(\s+", "(", flat)
    flat = re.sub(r"\s+\)", ")", flat)
    flat = re.sub(r"\s+,", ",", flat)
    return flat


def operation_name(declaration):
    head = declaration.split("(", 1)[0]
    return head.split()[-1].lstrip("*&")


def pure_declarations(header_text):
    """Name -> normalized declaration of every operation declared pure, in declaration order."""
    text = re.sub(r"//[^\n]*", "", header_text)
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    out = {}
    # A declaration runs from "virtual" to its semicolon (or to the opening brace of a body).
    for decl in re.findall(r"\bvirtual\b[^;{]*;", text):
        flat = " ".join(decl.split())
        if not re.search(r"\)\s*(const\s*)?=\s*0\s*;$", flat):
            continue
        out[operation_name(flat)] = normalize(flat)
    return out


def pure_operations(header_text):
    """Names of the operations declared pure, in declaration order."""
    return list(pure_declarations(header_text))


def listed_declarations(guide_text):
    """Name -> normalized declaration of every declaration (ending with ";", possibly over several
    lines) of the code block under the list heading."""
    at = guide_text.find(LIST_HEADING)
    if at < 0:
        return {}
    block = re.search(r"```[^\n]*\n(.*?)```", guide_text[at:], flags=re.S)
    if block is None:
        return {}
    out = {}
    for declaration in block.group(1).split(";"):
        if "(" in declaration:
            out[operation_name(declaration)] = normalize(declaration)
    return out


def problems(header_text, guide_text):
    declared = pure_declarations(header_text)
    if not declared:
        return ["no pure operation found in the header"]
    found = []
    # The guide names an operation in code spans: `fetchFolder` or `fetchFolder(...)`.
    named = set(re.findall(r"`([A-Za-z_][A-Za-z0-9_]*)", guide_text))
    for name in sorted(set(declared) - named):
        found.append("host guide does not name the pure operation " + name)
    listed = listed_declarations(guide_text)
    for name, declaration in declared.items():
        if name not in listed:
            found.append("host guide does not list the pure operation " + name)
        elif listed[name] != declaration:
            found.append("host guide lists " + listed[name] + " but the header declares " + declaration)
    for name in sorted(set(listed) - set(declared)):
        found.append("host guide lists " + name + ", which is not a pure operation")
    return found


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    header = open(sys.argv[1], encoding="utf-8").read()
    guide = open(sys.argv[2], encoding="utf-8").read()
    found = problems(header, guide)
    for line in found:
        print(line, file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
