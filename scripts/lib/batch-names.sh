#!/usr/bin/env bash
# The library compiles in batches: several .cpp files become one translation unit. A file-local
# name (static, or in an anonymous namespace) that two files share then either fails to compile
# or, worse, compiles: a local function with the same name but other parameters becomes an
# overload, and a call may silently bind to the other file's function. A using-directive or a
# macro of one file also reaches the files after it in the batch. This check lists all three, so
# that they can be renamed after merges before they bite.
#
# Usage: scripts/lib/batch-names.sh BUILD_DIR
#   BUILD_DIR is a build folder whose library objects are compiled one file at a time
#   (configured with -DCMAKE_UNITY_BUILD=OFF, or an older build without batches).
# Prints each offending name with its files and exits 1 if there is any.
set -euo pipefail

build=${1:?usage: $0 NON_BATCH_BUILD_DIR}
root=$(cd "$(dirname "$0")/../.." && pwd)
objdir=$build/CMakeFiles/reposit.dir/reposit
[ -d "$objdir" ] || { echo "no library objects under $objdir" >&2; exit 2; }
if find "$objdir" -name '*.o' -path '*unity*' | grep -q .; then
  echo "$build compiles in batches; configure one with -DCMAKE_UNITY_BUILD=OFF" >&2
  exit 2
fi

found=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# 1. Local symbols defined in two or more objects, by name without parameter lists or template
#    arguments. Symbols the compiler makes for itself (string literals, lambdas, sanitizer and
#    coverage tables, exception tables, static initialisers, instances of library templates) and
#    entities inside a function are skipped.
clashes=$(
  # Two nm at a time, each into its own file: lines of parallel writers to one pipe can interleave.
  find "$objdir" -name '*.cpp.o' -print0 | sort -z |
    xargs -0 -n 16 -P 2 sh -c 'nm -C -A --defined-only "$@" >"$(mktemp -p "$0" XXXXXX.nm)"' "$tmp"
  cat "$tmp"/*.nm |
    python3 -c "$(cat <<'PY'
import re, sys
from collections import defaultdict

OPS = re.compile(r"operator(\(\)|\[\]|<=>|<<=|>>=|<<|>>|->\*|->|<=|>=|<|>|[^\s(]+)")

def collapse(name):
    """Empties template argument and parameter lists: "f<int>(a<b>)" becomes "f<>()"."""
    out, depth = [], 0
    for c in name:
        if c in "<(":
            if depth == 0:
                out.append("(" if c == "(" else "<")
            depth += 1
        elif c in ">)":
            depth -= 1
            if depth == 0:
                out.append(c)
        elif depth == 0:
            out.append(c)
    return "".join(out)

def local_name(sym):
    sym = sym.replace("(anonymous namespace)", "{anon}")
    if sym.startswith(("typeinfo ", "vtable for ", "VTT for ", "construction vtable ")):
        return None
    sym = re.sub(r"^guard variable for ", "", sym)
    sym = re.sub(r"\[abi:[^]]*\]", "", sym)
    sym = re.sub(r"\boperator\s+(?=[A-Za-z_])", "operator_", sym)  # conversions, new, delete
    sym = OPS.sub(lambda m: "operator@" + str(len(m.group(1))), sym)
    s = collapse(sym).strip()
    # A static local of a function, or a lambda's member: it lives inside its function.
    if re.search(r"\)( const| volatile| &| &&)*::", s):
        return None
    s = re.sub(r"(\s+(const|volatile|&|&&))+$", "", s)
    if s.endswith("()"):
        s = s[:-2]
    s = s.split()[-1] if s.split() else s
    # An instance of a shared template is local only because a local type is among its arguments.
    if "{anon}" not in s and ("<>" in s or "$_" in sym or "{lambda" in sym):
        return None
    s = s.replace("<>", "")
    if not re.fullmatch(r"[\w:{}@~]+", s):
        return None
    if s in ("constinit",):  # a compiler-made table, not a name of ours
        return None
    # A constant of a named namespace in a header is local to every file that uses it.
    if "::" in s and "{anon}" not in s:
        return None
    if "()" in s or "$_" in s or s.startswith(("std::", "__gnu_cxx::", "__", ".", "_GLOBAL__")):
        return None
    if s.startswith(("GCC_except_table", "asan.", "sancov.")):
        return None
    return s

files = defaultdict(set)
for line in sys.stdin:
    # nm -A: "object:address type name"
    parts = line.rstrip("\n").split(" ", 2)
    if len(parts) < 3 or parts[1] not in ("t", "b", "d", "r"):
        continue
    obj = parts[0].rsplit(":", 1)[0]
    name = local_name(parts[2])
    if name:
        src = obj.split("CMakeFiles/reposit.dir/", 1)[-1]
        files[name].add(src[:-2] if src.endswith(".o") else src)
for name in sorted(files):
    if len(files[name]) > 1:
        print(name.replace("{anon}::", "") + ": " + " ".join(sorted(files[name])))
PY
)"
)
if [ -n "$clashes" ]; then
  echo "file-local names defined in more than one library file:"
  echo "$clashes" | sed 's/^/  /'
  found=1
fi

# 2. Using-directives outside a function: column 0 is namespace scope in this code base's format
#    (namespaces are not indented), and an anonymous namespace is shared by the whole batch.
directives=$(cd "$root" && grep -rn --include='*.cpp' -E '^using namespace ' reposit || true)
if [ -n "$directives" ]; then
  echo "using-directives at namespace scope (move them into the functions that need them):"
  echo "$directives" | sed 's/^/  /'
  found=1
fi

# 3. Macros defined in a .cpp and not #undef'd in it.
macros=$(cd "$root" && find reposit -name '*.cpp' | sort | while read -r f; do
  { grep -E '^[[:space:]]*#[[:space:]]*define[[:space:]]+[A-Za-z_]' "$f" || true; } |
    sed -E 's/^[[:space:]]*#[[:space:]]*define[[:space:]]+([A-Za-z_][A-Za-z0-9_]*).*/\1/' |
    sort -u | while read -r m; do
      grep -qE "^[[:space:]]*#[[:space:]]*undef[[:space:]]+$m([[:space:]]|$)" "$f" || echo "$f: $m"
    done
done)
if [ -n "$macros" ]; then
  echo "macros defined in a .cpp without an #undef at its end:"
  echo "$macros" | sed 's/^/  /'
  found=1
fi

exit $found
