#!/usr/bin/env python3
"""Every installed header compiles on its own: a consumer may include any one of them first.

The library's own build includes a precompiled header before every source, which hides a header
that relies on something included before it; this check compiles a file holding nothing but one
include, for each header under ROOT/reposit, and names every header that fails.
"""

import argparse
import concurrent.futures
import pathlib
import subprocess
import sys


def compile_alone(compiler, root, header):
    include = header.relative_to(root).as_posix()
    command = [compiler, "-std=c++20", "-fsyntax-only", "-Wall", "-Wextra", "-Werror", "-I", str(root),
               "-x", "c++", "-"]
    done = subprocess.run(command, input=f'#include "{include}"\n', capture_output=True, text=True)
    return include, done.returncode, done.stderr


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--compiler", required=True)
    parser.add_argument("--root", required=True, type=pathlib.Path)
    parser.add_argument("--jobs", type=int, default=2)
    args = parser.parse_args()
    root = args.root.resolve()
    headers = sorted((root / "reposit").rglob("*.h"))
    if not headers:
        print(f"no headers under {root / 'reposit'}")
        return 1
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for include, code, errors in pool.map(lambda h: compile_alone(args.compiler, root, h), headers):
            if code != 0:
                failed.append(include)
                print(f"{include} does not compile alone:\n{errors}")
    print(f"{len(headers) - len(failed)} of {len(headers)} headers compile alone")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
