#!/usr/bin/env python3
"""Checks that every test case has a stable, readable name.

CTest names each case of a table-driven GoogleTest suite after the value gtest prints for its row
("Suite.Test/<value>", see gtest_discover_tests). A row type without a printer of its own is
printed as its raw bytes ("16-byte object <2A-00 ...>", padding included) and a pointer as its
address, so such a case is named differently from build to build and run to run, and a failure
cannot be matched by name. This lists the cases of every test program of a build and fails when a
name (test, value or type parameter) holds such a dump, or when two cases of a program would get
the same name.

Usage: check-test-names.py --programs <build>/gtest-programs.txt [--jobs N]
The list (written by the configure step, halvard_finish_aggregate_targets) has one program a line:
the emulator that runs it (or nothing), a tab, the program. A program the build has not made is
reported and fails the check.
"""

import argparse
import concurrent.futures
import os
import re
import subprocess
import sys

# gtest's fallback printer: "<N>-byte object <hex bytes>".
BYTE_DUMP = re.compile(r"\d+-byte object <")
# An address as gtest prints a pointer: 0x and twelve or more hex digits (user-space addresses
# have twelve; status words and masks printed on purpose have at most eight).
POINTER = re.compile(r"\b0x[0-9a-fA-F]{12,16}\b")
LIST_TIMEOUT = 120


def why_unstable(text):
    if BYTE_DUMP.search(text):
        return "raw bytes"
    if POINTER.search(text):
        return "a pointer value"
    return None


def ctest_names(listing):
    """The names CTest gives the cases of one --gtest_list_tests output, with the text each is
    made from, in the way gtest_discover_tests makes them."""
    suite = None
    type_param = ""
    for line in listing.splitlines():
        if not line.strip() or line.startswith("Running main()"):
            continue
        if not line.startswith(" "):
            head, _, comment = line.partition("#")
            suite = head.strip().rstrip(".")
            type_param = comment.strip()
            continue
        test = line.strip()
        if "# GetParam() = " in test:
            test, _, value = test.partition("# GetParam() = ")
            test = test.strip()
            index = re.search(r"/[0-9]+$", test)
            # An index is replaced by the value; a generated name keeps the value beside it.
            pretty = test[: index.start()] + "/" + value.strip() if index else test + "  # GetParam() = " + value
        else:
            pretty = test
        name = f"{suite}.{pretty}" + (f"<{type_param}>" if type_param else "")
        yield name, line.strip() + ("  " + type_param if type_param else "")


def check_program(emulator, program):
    if not os.path.exists(program):
        return [f"{program}: not built"]
    command = ([emulator] if emulator else []) + [program, "--gtest_list_tests"]
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    try:
        run = subprocess.run(command, capture_output=True, text=True, errors="replace", env=env,
                             timeout=LIST_TIMEOUT, stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        return [f"{program}: listing its tests took longer than {LIST_TIMEOUT} s"]
    if run.returncode != 0:
        return [f"{program}: listing its tests failed ({run.returncode}): {run.stderr.strip()[:400]}"]
    problems = []
    seen = set()
    for name, source in ctest_names(run.stdout):
        reason = why_unstable(source)
        if reason:
            problems.append(f"{os.path.basename(program)}: {reason} in {source}")
        elif name in seen:
            problems.append(f"{os.path.basename(program)}: two cases named {name}")
        seen.add(name)
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--programs", required=True)
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()
    entries = []
    with open(args.programs, encoding="utf-8") as listed:
        for line in listed:
            line = line.rstrip("\n")
            if line.strip():
                emulator, _, program = line.rpartition("\t")
                entries.append((emulator.strip(), program))
    problems = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for found in pool.map(lambda entry: check_program(*entry), entries):
            problems.extend(found)
    for problem in problems:
        print(problem)
    print(f"{len(entries)} test programs listed, {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
