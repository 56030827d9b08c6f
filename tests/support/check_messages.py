#!/usr/bin/env python3
"""The library's message catalogue against the code that emits the messages: every message number
the code looks up or reports, written as a number, as a constant the file defines or as a value the
calling function gives a variable, directly or through any function of its own that passes a
parameter on as the number (found by reading the sources, wrappers of wrappers too), has a text,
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


DEFINITION = re.compile(
    r"(?:\b([A-Za-z_]\w*)\s*\(|\b([A-Za-z_]\w*)\s*=\s*\[[^\]]*\]\s*\()([^()]*)\)\s*"
    r"(?:const\s*)?(?:override\s*)?(?:noexcept\s*)?(?:->\s*[\w:<>*& ]+)?\{")
KEYWORDS = {"if", "for", "while", "switch", "catch", "return", "sizeof", "decltype"}


def parameter_index(params, name):
    """The position of the parameter called name in a parameter list, or None."""
    for index, param in enumerate(p.strip() for p in params.split(",")):
        words = re.findall(r"[A-Za-z_]\w*", param.split("=")[0])
        if words and words[-1] == name and len(words) > 1:
            return index
    return None


def enclosing_parameter(src, position, name):
    """The function (or named lambda) around position and the index of its parameter name."""
    best = None
    for m in DEFINITION.finditer(src, 0, position):
        function = m.group(1) or m.group(2)
        if function in KEYWORDS:
            continue
        index = parameter_index(m.group(3), name)
        if index is not None and body_end(src, m.end() - 1) > position:
            best = (function, index)
    return best


def assigned(src, position, name):
    """The numbers the function around position assigns to the variable name."""
    start = 0
    for m in DEFINITION.finditer(src, 0, position):
        if (m.group(1) or m.group(2)) not in KEYWORDS and body_end(src, m.end() - 1) > position:
            start = m.end()
    end = body_end(src, start - 1) if start else len(src)
    return [int(v) for v in re.findall(r"\b" + re.escape(name) + r"\s*=\s*(\d+)u?\s*;", src[start:end])]


def body_end(src, open_brace):
    """The index after the '}' that closes the '{' at open_brace."""
    _, end = arguments(src, open_brace)
    return end


def formatted_arguments(src, start, end):
    """How many arguments follow the looked-up text when the call from start to end is the format
    of QvUString::format(qvGetMsg(n).c_str(), a, b) or qvUSprintf(...); None otherwise."""
    before = src[max(0, start - 40):start]
    outer = re.search(r"(QvUString::format|qvUSprintf)\s*\(\s*$", before)
    if outer and src.startswith(".c_str()", end):
        paren = start - len(before) + before.index("(", outer.start())
        outer_args, _ = arguments(src, paren)
        if outer_args:
            return len(outer_args) - 1
    return None


def scopes(sources):
    """For each file, the files that see what it defines: itself, its header or source of the same
    stem, and every file that includes that header."""
    includers = {}
    for rel, src in sources.items():
        for m in re.finditer(r'#\s*include\s*"([^"]+)"', src):
            includers.setdefault(m.group(1), set()).add(rel)
    seen = {}
    for rel in sources:
        stem = os.path.splitext(rel)[0]
        files = {rel, stem + ".h", stem + ".cpp"}
        files |= includers.get(stem + ".h", set())
        seen[rel] = files
    return seen


def message_calls(sources, defined, shared):
    """Per file, every function it sees that passes one of its parameters on as a message number,
    with that parameter's position: the catalogue calls themselves everywhere, and every wrapper
    around them where its definition is seen, found until no new one appears."""
    visible = scopes(sources)
    # name: (index of the number, whether the arguments after it are the text's)
    calls = {rel: dict(CALLS) for rel in sources}
    changed = True
    while changed:
        changed = False
        for rel, src in sources.items():
            known = calls[rel]
            pattern = re.compile(r"\b(" + "|".join(sorted(known)) + r")\s*\(")
            for m in pattern.finditer(src):
                args, _ = arguments(src, m.end() - 1)
                index = known[m.group(1)][0]
                if not args or len(args) <= index:
                    continue
                arg = args[index]
                if not re.fullmatch(r"[A-Za-z_]\w*", arg):
                    continue
                # A parameter of the function around the call, whatever a constant elsewhere is called.
                found = enclosing_parameter(src, m.start(), arg)
                if not found:
                    continue
                for other in visible[rel]:
                    if other in calls and found[0] not in calls[other]:
                        # What a wrapper formats its text with is its own affair: only the number
                        # is checked.
                        calls[other][found[0]] = (found[1], None)
                        changed = True
    return calls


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
    wrappers = message_calls(sources, defined, shared)
    found, seen = [], set()
    for rel, src in sorted(sources.items()):
        known = wrappers[rel]
        pattern = re.compile(r"\b(" + "|".join(sorted(known)) + r")\s*\(")
        local = dict(defined[rel])
        stem = os.path.splitext(rel)[0]
        for other in (stem + ".h", stem + ".cpp"):
            for k, v in defined.get(other, {}).items():
                local.setdefault(k, v)
        for m in pattern.finditer(src):
            call = m.group(1)
            args, end = arguments(src, m.end() - 1)
            index, formats = CALLS.get(call, known[call])
            if not args or len(args) <= index:
                continue
            arg = args[index]
            numbers = [number_of(arg, local, shared)]
            if re.fullmatch(r"[A-Za-z_]\w*", arg) and not enclosing_parameter(src, m.start(), arg):
                # A variable that the function sets to one message or another: each of them.
                numbers += assigned(src, m.start(), arg)
            numbers = sorted({n for n in numbers if n is not None and n >= 1000})
            line = src.count("\n", 0, m.start()) + 1
            where = f"{rel}:{line}"
            missing = [n for n in numbers if n not in texts]
            for number in missing:
                if (number, "missing") not in seen:
                    found.append(f"{where}: message {number} has no text")
                    seen.add((number, "missing"))
            if len(numbers) != 1 or missing:
                continue
            number = numbers[0]
            if formats is True:
                passed = len(args) - index - 1
            elif formats is False:
                passed = formatted_arguments(src, m.start(), end)
            else:
                passed = None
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
