#!/usr/bin/env python3
"""Checks that the folders say what the CMake dependencies say.

Reads the targets the configure step wrote (<build>/module-deps.txt, see
_halvard_write_module_deps in cmake/HalvardModules.cmake) and the sources of the tree, and fails
when
  - a target includes a header of a module that is neither the target itself nor among what it
    links, directly or through the public dependencies of what it links (as CMake passes include
    folders on), or
  - a deliverable folder includes a header of a higher or a neighbouring floor: libs/ and sdk/
    include nothing of halvard/, reflasher/ or updater/; halvard/ and reflasher/ include nothing of
    each other or of updater/; updater/ includes libs/, sdk/ and itself only.

Each quoted include is looked for beside the including file and then under each include root (the
deliverable folders); a header found nowhere (generated forms, moc output, test helpers outside
them) is not checked. A header belongs to the targets whose sources list it, or else to the
targets of its folder. Test programs (under tests/) are checked against their links only.

Usage: check-includes.py --deps <build>/module-deps.txt [--source <tree>] [--graph]
--graph prints the folder-level include graph of halvard/ and its cycles.
"""

import argparse
import os
import re
import sys
from collections import defaultdict

ROOTS = ("libs", "sdk", "halvard", "reflasher", "updater")
# What each deliverable folder may include besides itself.
FLOORS = {
    "libs": {"libs", "sdk"},
    "sdk": {"libs", "sdk"},
    "halvard": {"libs", "sdk", "halvard"},
    "reflasher": {"libs", "sdk", "reflasher"},
    "updater": {"libs", "sdk", "updater"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = (".c", ".cpp", ".h", ".hpp")


def split_list(text):
    """Splits a CMake list at the semicolons outside generator expressions."""
    items, depth, current = [], 0, ""
    i = 0
    while i < len(text):
        if text.startswith("$<", i):
            depth += 1
            current += "$<"
            i += 2
            continue
        c = text[i]
        if c == ">" and depth > 0:
            depth -= 1
        if c == ";" and depth == 0:
            if current:
                items.append(current)
            current = ""
        else:
            current += c
        i += 1
    if current:
        items.append(current)
    return items


def link_name(item):
    """The target an entry of a link list names, or None for one passed on for linking only."""
    if item.startswith("$<LINK_ONLY:"):
        return None
    if item.startswith("$<"):
        return None
    return item


class Target:
    def __init__(self, name, kind, folder, links, interface, sources):
        self.name = name
        self.kind = kind
        self.folder = folder
        self.links = [n for n in map(link_name, links) if n]
        self.interface = [n for n in map(link_name, interface) if n]
        self.sources = sources

    @property
    def is_library(self):
        return self.kind.endswith("_LIBRARY")


def read_targets(path, source):
    targets = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            fields = line.split("\t")
            fields += [""] * (6 - len(fields))
            name, kind, folder, links, interface, sources = fields[:6]
            folder = "" if folder == "." else folder
            files = []
            for item in split_list(sources):
                if item.startswith("$<"):
                    continue
                full = item if os.path.isabs(item) else os.path.join(source, folder, item)
                rel = os.path.relpath(os.path.normpath(full), source)
                if not rel.startswith("..") and rel.endswith(SOURCE_SUFFIXES):
                    files.append(rel)
            targets[name] = Target(name, kind, folder, split_list(links), split_list(interface), files)
    return targets


def usable(targets, name):
    """The targets whose headers `name` may include: itself, what it links, and what passes on."""
    seen = {name}
    pending = []
    if name in targets:
        # An interface library's own headers use what it passes on.
        pending = list(targets[name].links) + list(targets[name].interface)
    while pending:
        dep = pending.pop()
        if dep in seen:
            continue
        seen.add(dep)
        if dep in targets:
            pending.extend(targets[dep].interface)
    return seen


def owners_of_files(targets):
    by_file = defaultdict(set)
    by_folder = defaultdict(set)
    for t in targets.values():
        for f in t.sources:
            by_file[f].add(t.name)
        if t.is_library:
            by_folder[t.folder].add(t.name)
    return by_file, by_folder


def top_folder(path):
    return path.split("/", 1)[0]


def resolve(source, including, header):
    """The tree-relative paths an include can name: beside the file first, then each root."""
    found = []
    beside = os.path.normpath(os.path.join(os.path.dirname(including), header))
    if os.path.isfile(os.path.join(source, beside)):
        return [beside]
    for root in ROOTS:
        candidate = os.path.normpath(os.path.join(root, header))
        if os.path.isfile(os.path.join(source, candidate)):
            found.append(candidate)
    return found


_included = {}


def includes_of(source, path):
    """The quoted includes of a file, read once."""
    key = os.path.join(source, path)
    if key not in _included:
        try:
            with open(key, encoding="utf-8", errors="replace") as f:
                _included[key] = INCLUDE.findall(f.read())
        except OSError:
            _included[key] = []
    return _included[key]


def check(source, targets):
    """Returns the list of problems (texts) and the include edges between files of the tree."""
    by_file, by_folder = owners_of_files(targets)

    def owners(path):
        return by_file.get(path) or by_folder.get(os.path.dirname(path)) or set()

    problems = set()
    edges = set()
    for t in sorted(targets.values(), key=lambda t: t.name):
        top = top_folder(t.folder)
        if top not in ROOTS and top != "tests":
            continue
        allowed = usable(targets, t.name)
        # A target that compiles a file of another folder (a test building one source of a
        # program into itself) may use that folder's headers too.
        own_folders = {os.path.dirname(p) for p in t.sources}
        for path in t.sources:
            if os.path.dirname(path) != t.folder:
                continue  # one module per folder: files of other folders are theirs to check
            for header in includes_of(source, path):
                candidates = resolve(source, path, header)
                candidates = [c for c in candidates if top_folder(c) in ROOTS]
                if not candidates:
                    continue  # a test's own helpers: the tests share them freely
                if top in ROOTS:
                    edges.update((path, c) for c in candidates)
                own = [c for c in candidates if os.path.dirname(c) in own_folders]
                if own:
                    continue
                fitting = [c for c in candidates if owners(c) & allowed]
                if fitting:
                    continue
                header_path = candidates[0]
                modules = sorted(owners(header_path))
                if not modules:
                    problems.add(f"{path}: includes {header_path}, which no target of the tree lists")
                    continue
                problems.add(f"target {t.name} includes {header_path} of module {' or '.join(modules)}, "
                             f"which it does not depend on ({path})")
        # The floors hold for every file of a deliverable folder, whatever its target declares.
        for path in t.sources:
            floor = top_folder(path)
            if floor not in ROOTS:
                continue
            for header in includes_of(source, path):
                candidates = [c for c in resolve(source, path, header) if top_folder(c) in ROOTS]
                if candidates and not any(top_folder(c) in FLOORS[floor] for c in candidates):
                    problems.add(f"{path}: {floor}/ includes {candidates[0]} of {top_folder(candidates[0])}/, "
                                 f"a floor it may not stand on")
    return sorted(problems), edges


def folder_graph(edges, deliverable="halvard"):
    """Edges between the top folders of one deliverable (halvard/<a> -> halvard/<b>)."""
    graph = defaultdict(set)
    for src, dst in edges:
        s, d = src.split("/"), dst.split("/")
        if s[0] == d[0] == deliverable and len(s) > 2 and len(d) > 2 and s[1] != d[1]:
            graph[s[1]].add(d[1])
    return graph


def cycles(graph):
    """The strongly connected components of more than one node (Tarjan)."""
    index, low, stack, on_stack, result = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                result.append(sorted(component))

    nodes = set(graph) | {w for ws in graph.values() for w in ws}
    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--deps", required=True, help="module-deps.txt of a configured build folder")
    parser.add_argument("--source", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--graph", action="store_true", help="print halvard/'s folder graph and its cycles")
    args = parser.parse_args()
    source = os.path.abspath(args.source)
    targets = read_targets(args.deps, source)
    problems, edges = check(source, targets)
    if args.graph:
        graph = folder_graph(edges)
        for folder in sorted(graph):
            print(f"halvard/{folder} -> {', '.join('halvard/' + d for d in sorted(graph[folder]))}")
        found = cycles(graph)
        print("cycles: " + ("; ".join(" <-> ".join(c) for c in found) if found else "none"))
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) against the declared dependencies or the floors")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
