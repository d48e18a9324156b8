#!/usr/bin/env python3
"""Two rules of the include graph, over the engine's own files (tests, test support,
benchmarks, fuzz targets, tools and examples are exempt, as in tools/engine_folders.sh):

- No circles: a topic is a header and its .cpp (frame/fonts.h with frame/fonts.cpp); a topic
  uses another when one of its files includes the other's header. No topic may reach itself
  again through the topics it uses.
- No header names a type of a higher layer: a header that declares `class X;` or `struct X;`
  ahead of its use names the type of the header that defines X, which must be of its own
  folder or of one below it.
"""
import os
import re
import subprocess
import sys

LEVELS = {"platform": 0, "runtime": 1, "system": 2, "frame": 3, "devices": 4, "net": 4,
          "pathfinding": 4, "render3d": 4, "program": 5, "game": 6}
EXEMPT = re.compile(r"(^|/)(tests|bench|fuzz|tools|test_module|examples)/|_test\.(cpp|cc|h)$|testsupport")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
FORWARD = re.compile(r"^\s*(?:class|struct)\s+([A-Za-z_][A-Za-z0-9_]*)\s*;", re.M)
DEFINITION = re.compile(r"^\s*(?:class|struct)\s+([A-Za-z_][A-Za-z0-9_]*)\b[^;]*?(?:\{|:[^:])", re.M)


def engine_files(root):
    out = subprocess.run(["git", "-C", root, "ls-files", "--cached", "--others", "--exclude-standard",
                          "*.h", "*.cpp", "*.inc"], capture_output=True, text=True, check=True).stdout.split()
    return [f for f in out if f.split("/")[0] in LEVELS and not EXEMPT.search(f)]


def resolve(including, spelled, known):
    local = os.path.normpath(os.path.join(os.path.dirname(including), spelled))
    if local in known:
        return local
    top = os.path.normpath(spelled)
    return top if top in known else None


def topic(path):
    return os.path.splitext(path)[0]


def circles(graph):
    """Strongly connected groups of more than one topic (Tarjan), each sorted."""
    index, low, on, stack, found, counter = {}, {}, set(), [], [], [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                found.append(sorted(group))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return sorted(found)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    files = engine_files(root)
    known = set(files)
    texts = {f: open(os.path.join(root, f), encoding="utf-8", errors="replace").read() for f in files}
    graph, why = {}, {}
    for f, text in texts.items():
        for spelled in INCLUDE.findall(text):
            target = resolve(f, spelled, known)
            if not target or not target.endswith(".h") or topic(target) == topic(f):
                continue
            graph.setdefault(topic(f), set()).add(topic(target))
            why.setdefault((topic(f), topic(target)), f"{f} includes {target}")
    failed = False
    for group in circles(graph):
        failed = True
        members = set(group)
        print("include circle: " + " ".join(group))
        for a in group:
            for b in sorted(graph.get(a, ())):
                if b in members:
                    print("  " + why[(a, b)])

    homes = {}
    for f, text in texts.items():
        if f.endswith(".h"):
            for name in DEFINITION.findall(text):
                homes.setdefault(name, f)
    for f, text in texts.items():
        if not f.endswith(".h"):
            continue
        folder = f.split("/")[0]
        for name in FORWARD.findall(text):
            home = homes.get(name)
            if not home:
                continue
            used = home.split("/")[0]
            if used != folder and LEVELS[used] >= LEVELS[folder]:
                failed = True
                print(f"{f}: names {name}, a type of {home} ({folder}/ may name only types of the folders below it)")
    if failed:
        print("include graph check: failed")
        return 1
    print(f"include graph check: ok ({len(graph)} topics)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
