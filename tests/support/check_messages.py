#!/usr/bin/env python3
"""The library's message catalogue against the code that emits the messages: every message number
the code looks up or reports, written as a number or as a constant the file defines, has a text,
and where a call formats the text itself (QvUString::format, qvUSprintf, reportMessage), the text
takes as many arguments as the call passes.

    check_messages.py --root <source folder> [--catalogue <file>]
"""
import argparse
import os
import re
import sys

CALLS = {
    # name: index of the message number among the call's arguments, whether the rest are its arguments
    "qvGetMsg": (0, False),
    "showMessage": (0, False),
    "reportMessage": (2, True),
    "postFormattedMessage": (2, True),
}
CONVERSION = re.compile(r"%(?:%|[-+ #0]*(\*|\d+)?(?:\.(\*|\d*))?(hh|h|ll|l|L|q|z|j|t)?([a-zA-Z]))")


def conversions(text):
    count = 0
    for m in CONVERSION.finditer(text):
        if m.group(0) == "%%":
            continue
        count += 1 + (m.group(1) == "*") + (m.group(2) == "*")
    return count


def read_catalogue(path):
    texts = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line[:1].isdigit():
                continue
            head, sep, text = line.partition("\t")
            if not sep or not head.isdigit():
                raise SystemExit(f"{path}:{number}: not an entry: {line!r}")
            texts[int(head)] = text
    return texts


def strip_comments(src):
    src = re.sub(r"//[^\n]*", "", src)
    return re.sub(r"/\*.*?\*/", "", src, flags=re.S)


def arguments(src, open_paren):
    """The top-level arguments of the call whose '(' is at open_paren, and the index after ')'."""
    depth, start, args, i, quote = 0, open_paren + 1, [], open_paren, None
    while i < len(src):
        c = src[i]
        if quote:
            if c == "\\":
                i += 1
            elif c == quote:
                quote = None
        elif c in "\"'":
            quote = c
        elif c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                args.append(src[start:i].strip())
                return [a for a in args if a], i + 1
        elif c == "," and depth == 1:
            args.append(src[start:i].strip())
            start = i + 1
        i += 1
    return None, len(src)


def number_of(arg, local, shared):
    arg = arg.strip()
    m = re.fullmatch(r"static_cast<\s*(?:int|unsigned(?: int)?)\s*>\((.*)\)", arg, re.S)
    if m:
        arg = m.group(1).strip()
    if re.fullmatch(r"\d+u?", arg):
        return int(arg.rstrip("u"))
    if re.fullmatch(r"[A-Za-z_]\w*", arg):
        if arg in local:
            return local[arg]
        values = shared.get(arg)
        if values and len(values) == 1:
            return next(iter(values))
    return None


def problems(root, catalogue):
    texts = read_catalogue(catalogue)
    sources = {}
    for folder, _, names in os.walk(os.path.join(root, "reposit")):
        for name in names:
            if name.endswith((".cpp", ".h")):
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    sources[os.path.relpath(path, root)] = strip_comments(f.read())
    defined, shared = {}, {}
    for rel, src in sources.items():
        local = {}
        for m in re.finditer(r"\b([A-Za-z_]\w*)\s*=\s*(\d+)u?\s*[,;}]", src):
            local[m.group(1)] = int(m.group(2))
            shared.setdefault(m.group(1), set()).add(int(m.group(2)))
        defined[rel] = local
    found, seen = [], set()
    for rel, src in sorted(sources.items()):
        local = dict(defined[rel])
        stem = os.path.splitext(rel)[0]
        for other in (stem + ".h", stem + ".cpp"):
            for k, v in defined.get(other, {}).items():
                local.setdefault(k, v)
        for m in re.finditer(r"\b(qvGetMsg|showMessage|reportMessage|postFormattedMessage)\s*\(", src):
            call = m.group(1)
            args, end = arguments(src, m.end() - 1)
            index, formats = CALLS[call]
            if not args or len(args) <= index:
                continue
            number = number_of(args[index], local, shared)
            if number is None or number < 1000:
                continue
            line = src.count("\n", 0, m.start()) + 1
            where = f"{rel}:{line}"
            if number not in texts:
                if (number, "missing") not in seen:
                    found.append(f"{where}: message {number} has no text")
                    seen.add((number, "missing"))
                continue
            passed = None
            if formats:
                passed = len(args) - index - 1
            else:
                # QvUString::format(qvGetMsg(n).c_str(), a, b) and qvUSprintf(...): the arguments
                # follow the looked-up text in the enclosing call.
                before = src[max(0, m.start() - 40):m.start()]
                outer = re.search(r"(QvUString::format|qvUSprintf)\s*\(\s*$", before)
                if outer and src.startswith(".c_str()", end):
                    paren = m.start() - len(before) + before.index("(", outer.start())
                    outer_args, _ = arguments(src, paren)
                    if outer_args:
                        passed = len(outer_args) - 1
            if passed is not None and conversions(texts[number]) != passed:
                found.append(
                    f"{where}: message {number} takes {conversions(texts[number])} arguments, "
                    f"the call passes {passed}: {texts[number]!r}")
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--catalogue")
    options = parser.parse_args()
    catalogue = options.catalogue or os.path.join(options.root, "reposit/platform/utils/messages.cat")
    found = problems(options.root, catalogue)
    for line in found:
        print(line)
    print(f"{len(found)} problems")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
