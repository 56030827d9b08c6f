#!/usr/bin/env python3
"""The library's message catalogue against the code that emits the messages: every message number
the code looks up or reports, written as a number, as a constant the file defines or as a value the
calling function gives a variable, directly or through any function of its own that passes a
parameter on as the number (found by reading the sources, wrappers of wrappers too), or as a value
it picks from a table of the library's (a column of an array of rows, a constant row, an array of
numbers, either branch of a choice), has a text, and where a call formats the text itself
(QvUString::format, qvUSprintf, reportMessage), the text takes as many arguments as the call passes.

    check_messages.py --root <source folder> [--catalogue <file>]
"""
import argparse
import functools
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
# name: {position of a message number: the numbers of conversions its text may have}, for the
# functions that format a text with arguments of their own rather than the caller's; a function
# that passes its parameter on at such a position is followed like any other wrapper.
FIXED = {
    # the log text names the value checked; the text for the caller may, when one text serves both
    "reportValidationError": {3: (1,), 4: (0, 1)},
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
    """The function (or named lambda) around position, the index of its parameter name, and
    whether the function formats the text with the arguments that follow that parameter: its
    last parameter comes right after it and is a pack or '...' that the body passes on."""
    best = None
    for m in DEFINITION.finditer(src, 0, position):
        function = m.group(1) or m.group(2)
        if function in KEYWORDS:
            continue
        index = parameter_index(m.group(3), name)
        end = body_end(src, m.end() - 1)
        if index is not None and end > position:
            params = [p.strip() for p in m.group(3).split(",")]
            rest = params[index + 1:]
            forwards = False
            if len(rest) == 1 and re.match(r"va_list\b", rest[0]):
                forwards = True
            elif len(rest) == 1 and "..." in rest[0]:
                body = src[m.end():end]
                pack = re.findall(r"[A-Za-z_]\w*", rest[0].split("...")[-1])
                forwards = "va_start" in body or (bool(pack) and re.search(
                    r"\b" + re.escape(pack[-1]) + r"(?:\s*\.\s*c_str\s*\(\s*\))?\s*\.\.\.", body) is not None)
            best = (function, index, forwards, m.start(), m.group(2) is not None)
    return best


@functools.lru_cache(maxsize=4096)
def function_start(src, position):
    """Where the body of the function around position starts (0 outside any function)."""
    start = 0
    for m in DEFINITION.finditer(src, 0, position):
        if (m.group(1) or m.group(2)) not in KEYWORDS and body_end(src, m.end() - 1) > position:
            start = m.end()
    return start


def assigned(src, position, name):
    """The numbers the function around position assigns to the variable name."""
    start = function_start(src, position)
    end = body_end(src, start - 1) if start else len(src)
    return [int(v) for v in re.findall(r"\b" + re.escape(name) + r"\s*=\s*(\d+)u?\s*;", src[start:end])]


def assigned_expressions(src, position, name):
    """The expressions other than plain numbers that the function around position gives the
    variable name, up to position."""
    start = function_start(src, position)
    found = re.findall(r"\b" + re.escape(name) + r"\s*=(?!=)\s*([^;]*);", src[start:position])
    return [e.strip() for e in found if not re.fullmatch(r"\d+u?", e.strip())]


@functools.lru_cache(maxsize=None)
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


def ternary_branches(expr):
    """The two results of a top-level 'condition ? a : b', or None."""
    depth, quote, question, nested = 0, None, None, 0
    i = 0
    while i < len(expr):
        c = expr[i]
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
        elif depth == 0 and c == "?":
            if question is None:
                question = i
            nested += 1
        elif depth == 0 and c == ":" and question is not None:
            if expr[i + 1:i + 2] == ":" or expr[i - 1:i] == ":":
                i += 2 if expr[i + 1:i + 2] == ":" else 1
                continue
            nested -= 1
            if nested == 0:
                return [expr[question + 1:i].strip(), expr[i + 1:].strip()]
        i += 1
    return None


def top_level_items(text):
    """The top-level items of a braced list that starts text."""
    items, _ = arguments(text, 0)
    return items or []


def struct_fields(body):
    """The data members of a struct body, in declaration order."""
    fields = []
    depth, start, pieces = 0, 0, []
    for i, c in enumerate(body):
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == ";" and depth == 0:
            pieces.append(body[start:i])
            start = i + 1
    for piece in pieces:
        piece = piece.strip()
        declaration = piece.split("=")[0]
        if not piece or "(" in declaration or re.match(r"(using|enum|struct|class|friend|typedef|static)\b", piece):
            continue
        for index, declarator in enumerate(p.strip() for p in re.split(r",(?![^{]*\})", piece)):
            declarator = re.split(r"[={]", declarator)[0]
            declarator = re.sub(r"\[[^\]]*\]", "", declarator)
            words = re.findall(r"[A-Za-z_]\w*", declarator)
            if words and (index > 0 or len(words) > 1):
                fields.append(words[-1])
    return fields


NUMBER_TYPE = r"(?:int|unsigned(?:\s+int)?|uint32_t|int32_t|uint16_t|int16_t|long|short)"


STRUCT = re.compile(r"\bstruct\s+(?:(?:[A-Za-z_]\w*::)*([A-Za-z_]\w*)\s*)?(?:final\s*)?(?::[^{;]*)?\{")
# What follows a struct's type in a table's definition: the name, its bounds, the initializer.
DECLARATOR = r"(?:const\s+|constexpr\s+)*([A-Za-z_]\w*)\s*((?:\[[^\]]*\]\s*)*)(=\s*)?\{"


def structs(src):
    """The members of every named struct a file defines, by the struct's name."""
    named = {}
    for m in STRUCT.finditer(src):
        if m.group(1):
            named[m.group(1)] = struct_fields(src[m.end():body_end(src, m.end() - 1) - 1])
    return named


def tables(src, named):
    """The tables a file defines: (name, columns or None for an array of numbers, rows), each row
    the texts of its values by column (all of them, in one row, for an array of numbers). named
    gives the members of the structs that the rows may be of."""
    found = []

    def leaves(values):
        for v in values:
            if v.startswith("{"):
                yield from leaves(top_level_items(v))
            else:
                yield v

    def rows_of(brace, columns, is_array):
        items = arguments(src, brace)[0] or []
        if columns is None:
            return [list(leaves(items))]
        rows = []
        for row in items if is_array else ["{" + ", ".join(items) + "}"]:
            if not row.startswith("{"):
                continue
            values = {}
            for index, value in enumerate(top_level_items(row)):
                designated = re.match(r"\.([A-Za-z_]\w*)\s*=\s*(.*)", value, re.S)
                if designated:
                    values[designated.group(1)] = designated.group(2).strip()
                elif index < len(columns):
                    values[columns[index]] = value
            rows.append(values)
        return rows

    declarator = re.compile(r"\s*" + DECLARATOR)
    for m in STRUCT.finditer(src):
        end = body_end(src, m.end() - 1)
        after = declarator.match(src, end)
        if after and after.group(1) not in KEYWORDS:
            columns = struct_fields(src[m.end():end - 1])
            found.append((after.group(1), columns, rows_of(after.end() - 1, columns, bool(after.group(2)))))
    used = set(re.findall(r"[A-Za-z_]\w*", src)) & set(named)
    for name in used:
        for m in re.finditer(r"\b" + re.escape(name) + r"\s+" + DECLARATOR, src):
            if m.group(1) not in KEYWORDS:
                found.append((m.group(1), named[name], rows_of(m.end() - 1, named[name], bool(m.group(2)))))
    for m in re.finditer(r"\b" + NUMBER_TYPE + r"\s+([A-Za-z_]\w*)\s*((?:\[[^\]]*\]\s*)+)=\s*\{", src):
        found.append((m.group(1), None, rows_of(m.end() - 1, None, True)))
    return found


def picked_numbers(arg, src, position, local, shared, visible_tables, depth=0):
    """The numbers an argument can be: a number or constant, a variable the function sets, a column
    of a table, an element of an array of numbers, or either branch of a choice."""
    arg = arg.strip()
    m = re.fullmatch(r"static_cast<\s*(?:int|unsigned(?: int)?|uint32_t)\s*>\((.*)\)", arg, re.S)
    if m:
        arg = m.group(1).strip()
    while arg.startswith("(") and arguments(arg, 0)[1] == len(arg):
        arg = arg[1:-1].strip()
    branches = ternary_branches(arg)
    if branches:
        numbers = []
        for branch in branches:
            numbers += picked_numbers(branch, src, position, local, shared, visible_tables, depth)
        return numbers
    numbers = [number_of(arg, local, shared)]
    if re.fullmatch(r"[A-Za-z_]\w*", arg) and not enclosing_parameter(src, position, arg):
        numbers += assigned(src, position, arg)
        if depth < 2:
            # A variable the function sets to a table's value or a choice of them.
            for value in assigned_expressions(src, position, arg):
                numbers += picked_numbers(value, src, position, local, shared, visible_tables, depth + 1)
    member = re.fullmatch(r"(?:[\w:]*?([A-Za-z_]\w*))\s*(?:\[[^\]]*\]\s*)*((?:(?:\.|->)\s*[A-Za-z_]\w*\s*)+)", arg)
    if member:
        # The column of the first member; a member of a member takes every number the column holds.
        holder, path = member.group(1), re.findall(r"[A-Za-z_]\w*", member.group(2))
        field = path[0]
        columns = [t for t in visible_tables if t[1] and field in t[1]]
        values = [row[field] for t in columns if t[0] == holder for row in t[2] if field in row]
        if not values:
            values = [row[field] for t in columns for row in t[2] if field in row]
        for value in values:
            leaves = re.findall(r"[A-Za-z_]\w*|\d+", value) if len(path) > 1 else [value]
            numbers += [number_of(v, local, shared) for v in leaves]
    element = re.fullmatch(r"([A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)+", arg)
    if element:
        arrays = {name: rows for name, columns, rows in visible_tables if columns is None}
        names = [element.group(1)]
        if names[0] not in arrays:
            # A pointer the function sets to one array or another.
            start = function_start(src, position)
            set_to = re.search(r"\b" + re.escape(names[0]) + r"\s*=\s*([^;]*);", src[start:position])
            names = re.findall(r"[A-Za-z_]\w*", set_to.group(1)) if set_to else []
        for name in names:
            numbers += [number_of(v, local, shared) for row in arrays.get(name, []) for v in row]
    return numbers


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


def number_positions(entry):
    """The positions of the message number among a call's arguments: one for the catalogue calls,
    one or more for a wrapper that passes one parameter or another on."""
    return entry[0] if isinstance(entry[0], tuple) else (entry[0],)


def message_calls(sources, defined, shared):
    """Per file, every function it sees that passes one of its parameters on as a message number,
    with that parameter's position: the catalogue calls themselves everywhere, and every wrapper
    around them where its definition is seen, found until no new one appears."""
    visible = scopes(sources)
    # name: (index of the number, whether the arguments after it are the text's)
    calls = {rel: dict(CALLS) for rel in sources}
    fixed = {rel: {name: dict(counts) for name, counts in FIXED.items()} for rel in sources}
    changed = True
    while changed:
        changed = False
        for rel, src in sources.items():
            known = calls[rel]
            pattern = re.compile(r"\b(" + "|".join(sorted(known)) + r")\s*\(")
            for m in pattern.finditer(src):
                args, _ = arguments(src, m.end() - 1)
                for index in number_positions(known[m.group(1)]):
                    if not args or len(args) <= index:
                        continue
                    # A parameter of the function around the call, or either branch of a choice
                    # between parameters, whatever a constant elsewhere is called.
                    branches = ternary_branches(args[index]) or [args[index]]
                    for arg in branches:
                        cast = re.fullmatch(r"static_cast<\s*(?:int|unsigned(?: int)?|uint32_t)\s*>\((.*)\)", arg.strip(), re.S)
                        if cast:
                            arg = cast.group(1).strip()
                        if not re.fullmatch(r"[A-Za-z_]\w*", arg):
                            continue
                        found = enclosing_parameter(src, m.start(), arg)
                        if not found:
                            continue
                        count = fixed[rel].get(m.group(1), {}).get(index)
                        for other in visible[rel]:
                            if other not in calls:
                                continue
                            # A lambda is seen only where it is defined.
                            if count is not None and found[0] not in FIXED and (other == rel or not found[4]):
                                counts = fixed[other].setdefault(found[0], {})
                                if found[1] not in counts:
                                    counts[found[1]] = count
                                    changed = True
                            # A wrapper that passes the arguments after the number on to the
                            # format is checked like the format; what any other wrapper formats
                            # its text with is its own affair: only the number is checked.
                            # Overloads of one name are kept apart: a call is checked against
                            # the one its arguments fit.
                            entry = calls[other].get(found[0], ((), None, {}))
                            if found[0] in CALLS:
                                continue
                            definitions = dict(entry[2])
                            own = definitions.get((rel, found[3]), ())
                            if found[1] in own:
                                continue
                            own = tuple(own) + (found[1],)
                            definitions[(rel, found[3])] = own
                            positions = tuple(dict.fromkeys(entry[0] + (found[1],)))
                            formats = True if found[2] and len(own) == 1 else None
                            calls[other][found[0]] = (positions, formats, definitions,
                                                      {**entry[3], (rel, found[3]): formats}
                                                      if len(entry) > 3 else {(rel, found[3]): formats})
                            changed = True
    return calls, fixed


def problems(root, catalogue):
    texts = read_catalogue(catalogue)
    sources = {}
    for folder, _, names in os.walk(os.path.join(root, "reposit")):
        for name in names:
            if name.endswith((".cpp", ".h")):
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    sources[os.path.relpath(path, root)] = strip_comments(f.read())
    named = {}
    for src in sources.values():
        named.update(structs(src))
    defined, shared, defined_tables = {}, {}, {}
    for rel, src in sources.items():
        # A struct of the file's own goes before one of the same name elsewhere.
        defined_tables[rel] = tables(src, {**named, **structs(src)})
        local = {}
        for m in re.finditer(r"\b([A-Za-z_]\w*)\s*=\s*(\d+)u?\s*[,;}]", src):
            local[m.group(1)] = int(m.group(2))
            shared.setdefault(m.group(1), set()).add(int(m.group(2)))
        defined[rel] = local
    wrappers, fixed = message_calls(sources, defined, shared)
    found, seen = [], set()
    for rel, src in sorted(sources.items()):
        known = wrappers[rel]
        pattern = re.compile(r"\b(" + "|".join(sorted(known)) + r")\s*\(")
        local = dict(defined[rel])
        stem = os.path.splitext(rel)[0]
        visible_tables = list(defined_tables[rel])
        for other in (stem + ".h", stem + ".cpp"):
            for k, v in defined.get(other, {}).items():
                local.setdefault(k, v)
            if other != rel:
                visible_tables += defined_tables.get(other, [])
        for m in pattern.finditer(src):
            call = m.group(1)
            args, end = arguments(src, m.end() - 1)
            line = src.count("\n", 0, m.start()) + 1
            where = f"{rel}:{line}"
            for position, count in fixed[rel].get(call, {}).items():
                if not args or position >= len(args):
                    continue
                formatted = picked_numbers(args[position], src, m.start(), local, shared, visible_tables)
                for number in sorted({n for n in formatted if n is not None and n >= 1000 and n in texts}):
                    if conversions(texts[number]) not in count and (number, where) not in seen:
                        seen.add((number, where))
                        found.append(
                            f"{where}: message {number} takes {conversions(texts[number])} arguments, "
                            f"the call formats it with {' or '.join(map(str, count))}: {texts[number]!r}")
            entry = CALLS.get(call, known[call])
            # One alternative per definition: its positions and whether it formats; a call takes
            # the first whose numbers all have texts, else the first that gives a number at all.
            if len(entry) > 2 and len(entry[2]) > 1:
                alternatives = [(own, entry[3][key]) for key, own in entry[2].items()]
            else:
                alternatives = [(number_positions(entry), entry[1])]
            chosen = None
            for own, own_formats in alternatives:
                own_positions = [i for i in own if args and i < len(args)]
                if not own_positions:
                    continue
                own_numbers = []
                for i in own_positions:
                    own_numbers += picked_numbers(args[i], src, m.start(), local, shared, visible_tables)
                own_numbers = sorted({n for n in own_numbers if n is not None and n >= 1000})
                if not own_numbers:
                    continue
                candidate = (own_positions, own_formats, own_numbers)
                if all(n in texts for n in own_numbers):
                    chosen = candidate
                    break
                if chosen is None:
                    chosen = candidate
            if chosen is None:
                continue
            positions, formats, numbers = chosen
            index = positions[0]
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
