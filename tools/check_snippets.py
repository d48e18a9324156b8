#!/usr/bin/python3
"""Every C++ snippet of the documentation compiles and links against the engine as installed.

A snippet is a fenced block whose info string is "cpp" in a page of docs/ or the README:
- a snippet that defines main() is a whole file; any other is the body of a function;
- its #include lines are kept at the top of the file;
- one that includes no header of the engine (<brindle/...>) sees the headers of the
  reference, those its index (docs/reference/README.md) lists, as the pages leave them
  unsaid; one that includes some sees only those;
- "cpp fragment" marks a block that shows a part of something on purpose: it is not compiled.
Each is compiled with the flags of brindle.pc, warnings as errors (values left unused
excepted), and linked with its libraries, so a name the engine does not have, or declares
without defining, fails the check with the page and line of the snippet.

Usage: check_snippets.py --prefix PREFIX [--jobs N] [--index INDEX] [PAGE...]
       check_snippets.py --build BUILD --scratch FOLDER [--jobs N] [PAGE...]
           (the build installed into FOLDER/prefix first)
       check_snippets.py --self-test   (against tools/check_snippets_fixture)
Pages default to docs/**/*.md and README.md of the tree. Exit code 0 passed, 1 failed."""
import argparse
import concurrent.futures
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

TREE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIXTURE = os.path.join(TREE, "tools", "check_snippets_fixture")
FENCE = re.compile(r"^(`{3,}|~{3,})\s*([^\s`]*)\s*(.*)$")
MAIN = re.compile(r"^\s*int\s+main\s*\(", re.M)
INCLUDE = re.compile(r"^\s*#\s*include\b")
ENGINE_INCLUDE = re.compile(r"^\s*#\s*include\s*<brindle/")
WARNINGS = ["-Wall", "-Wextra", "-Werror", "-Wno-unused"]


class Snippet:
    def __init__(self, page, line, lines, fragment):
        self.page = page  # as shown in messages
        self.line = line  # of the snippet's first line in the page
        self.lines = lines
        self.fragment = fragment

    @property
    def where(self):
        return "%s:%d" % (self.page, self.line)


def snippets_of(path, shown):
    """The page's C++ snippets, in order."""
    with open(path, encoding="utf-8") as f:
        text = f.read().split("\n")
    out, i = [], 0
    while i < len(text):
        m = FENCE.match(text[i])
        if not m:
            i += 1
            continue
        fence, language, rest = m.group(1), m.group(2), m.group(3)
        j = i + 1
        while j < len(text) and not text[j].startswith(fence[0] * len(fence)):
            j += 1
        if language == "cpp":
            out.append(Snippet(shown, i + 2, text[i + 1:j], rest.split()[:1] == ["fragment"]))
        i = j + 1
    return out


def source_of(snippet, engine_headers):
    """The file the snippet is compiled as; #line keeps the page's lines in messages."""
    whole = MAIN.search("\n".join(snippet.lines)) is not None
    includes = [(n, l) for n, l in enumerate(snippet.lines) if INCLUDE.match(l)]
    out = []
    if not any(ENGINE_INCLUDE.match(l) for _, l in includes):
        out += ["#include <%s>" % h for h in engine_headers]
    page = snippet.page.replace("\\", "\\\\").replace('"', '\\"')
    if whole:
        out.append('#line %d "%s"' % (snippet.line, page))
        out += snippet.lines
    else:
        for n, l in includes:
            out.append('#line %d "%s"' % (snippet.line + n, page))
            out.append(l)
        out.append("void Snippet();")
        out.append("void Snippet() {")
        out.append('#line %d "%s"' % (snippet.line, page))
        out += ["" if INCLUDE.match(l) else l for l in snippet.lines]
        out.append("}")
        out.append("int main() { return 0; }")
    return "\n".join(out) + "\n"


def index_headers(index, prefix):
    """The headers the index's table lists (the last cell of each row that links a page), as
    <brindle/...> names, in order; a glob stands for the installed headers it matches."""
    include = os.path.join(prefix, "include", "brindle")
    names = []
    with open(index, encoding="utf-8") as f:
        for row in f:
            cells = row.strip().strip("|").split("|")
            if not row.startswith("|") or len(cells) < 2 or not re.search(r"\]\([^)]+\.md\)", cells[0]):
                continue
            for name in re.findall(r"`([^`]+\.h)`", cells[-1]):
                matched = sorted(glob.glob(os.path.join(include, name)))
                if not matched:
                    raise SystemExit("snippet check: %s lists %s, which is not installed" % (index, name))
                for m in matched:
                    header = "brindle/" + os.path.relpath(m, include)
                    if header not in names:
                        names.append(header)
    if not names:
        raise SystemExit("snippet check: %s lists no header" % index)
    return names


def package_flags(prefix):
    """brindle.pc's compile and link flags."""
    pcs = glob.glob(os.path.join(prefix, "**", "pkgconfig", "brindle.pc"), recursive=True)
    if not pcs:
        raise SystemExit("snippet check: no brindle.pc under %s" % prefix)
    env = dict(os.environ, PKG_CONFIG_PATH=os.path.dirname(pcs[0]))

    def pkg(*args):
        r = subprocess.run(["pkg-config"] + list(args) + ["brindle"], env=env, capture_output=True, text=True)
        if r.returncode != 0:
            raise SystemExit("snippet check: pkg-config %s failed: %s" % (" ".join(args), r.stderr.strip()))
        return r.stdout.split()

    return pkg("--cflags"), pkg("--libs")


def build(snippet, number, scratch, cflags, libs, headers):
    """None when the snippet compiles and links, else the compiler's or linker's words."""
    base = os.path.join(scratch, "snippet_%d" % number)
    with open(base + ".cpp", "w", encoding="utf-8") as f:
        f.write(source_of(snippet, headers))
    steps = [["c++", "-std=c++20"] + WARNINGS + cflags + ["-c", "-o", base + ".o", base + ".cpp"],
             ["c++", "-o", base, base + ".o"] + libs]
    for step in steps:
        r = subprocess.run(step, capture_output=True, text=True)
        if r.returncode != 0:
            words = (r.stdout + r.stderr).strip().split("\n")
            return "\n".join(words[:30])
    return None


def check(pages, index, prefix, jobs, quiet=False):
    """The snippets that fail, as page:line; prints each failure and a summary."""
    cflags, libs = package_flags(prefix)
    headers = index_headers(index, prefix)
    found = []
    for path, shown in pages:
        found += snippets_of(path, shown)
    compiled = [s for s in found if not s.fragment]
    scratch = tempfile.mkdtemp(prefix="snippets-")
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            results = list(pool.map(lambda n: build(compiled[n], n, scratch, cflags, libs, headers),
                                    range(len(compiled))))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    failed = []
    for s, words in zip(compiled, results):
        if words is None:
            continue
        failed.append(s.where)
        if not quiet:
            print("%s: the snippet does not compile:\n%s\n" % (s.where, words))
    if not quiet:
        fragments = len(found) - len(compiled)
        state = "failed: %d of" % len(failed) if failed else "ok:"
        print("snippet check: %s %d snippets of %d pages compiled and linked%s" %
              (state, len(compiled), len(pages), ", %d fragments left out" % fragments if fragments else ""))
    return failed


def tree_pages():
    paths = sorted(glob.glob(os.path.join(TREE, "docs", "**", "*.md"), recursive=True))
    paths.append(os.path.join(TREE, "README.md"))
    return [(p, os.path.relpath(p, TREE)) for p in paths]


def install(build_folder, scratch):
    prefix = os.path.join(os.path.abspath(scratch), "prefix")
    shutil.rmtree(prefix, ignore_errors=True)
    r = subprocess.run(["cmake", "--install", build_folder, "--prefix", prefix], capture_output=True, text=True)
    if r.returncode != 0:
        raise SystemExit("snippet check: cmake --install %s failed:\n%s" % (build_folder, (r.stdout + r.stderr)[-2000:]))
    return prefix


def self_test(jobs):
    """The check against a package of its own: a header, a library made from the fixture's
    source, and pages whose failing snippets are known. It must name exactly those, and pass
    the pages without them."""
    scratch = tempfile.mkdtemp(prefix="snippets-self-test-")
    try:
        prefix = os.path.join(scratch, "prefix")
        shutil.copytree(os.path.join(FIXTURE, "include"), os.path.join(prefix, "include"))
        lib = os.path.join(prefix, "lib")
        os.makedirs(os.path.join(lib, "pkgconfig"))
        obj = os.path.join(scratch, "fake.o")
        subprocess.run(["c++", "-std=c++20", "-c", "-I" + os.path.join(prefix, "include"), "-o", obj,
                        os.path.join(FIXTURE, "fake_commands.cpp")], check=True)
        subprocess.run(["ar", "rcs", os.path.join(lib, "libbrindle_fake.a"), obj], check=True)
        with open(os.path.join(lib, "pkgconfig", "brindle.pc"), "w") as f:
            f.write("prefix=%s\nName: brindle\nDescription: fixture\nVersion: 0\n"
                    "Cflags: -I${prefix}/include\nLibs: -L${prefix}/lib -lbrindle_fake\n" % prefix)
        pages = sorted(glob.glob(os.path.join(FIXTURE, "pages", "*.md")))
        shown = [(p, os.path.basename(p)) for p in pages]
        with open(os.path.join(FIXTURE, "expected_failures")) as f:
            expected = [l.strip() for l in f if l.strip() and not l.startswith("#")]
        status = 0
        index = os.path.join(FIXTURE, "index.md")
        failed = check(shown, index, prefix, jobs, quiet=True)
        if failed != expected:
            print("snippet check self-test: failing snippets %s, expected %s" % (failed, expected))
            status = 1
        good = [(p, s) for p, s in shown if not s.startswith("bad")]
        if check(good, index, prefix, jobs, quiet=True):
            print("snippet check self-test: the pages without failing snippets fail")
            status = 1
        found = sum(len(snippets_of(p, s)) for p, s in shown)
        if status == 0:
            print("snippet check self-test: ok (%d snippets, %d failing found)" % (found, len(expected)))
        return status
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix")
    parser.add_argument("--build")
    parser.add_argument("--scratch")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--index", default=os.path.join(TREE, "docs", "reference", "README.md"))
    parser.add_argument("--self-test", action="store_true")
    parser.add_argument("pages", nargs="*")
    args = parser.parse_args()
    if args.self_test:
        return self_test(args.jobs)
    if args.build:
        if not args.scratch:
            parser.error("--build needs --scratch")
        prefix = install(args.build, args.scratch)
    elif args.prefix:
        prefix = args.prefix
    else:
        parser.error("give --prefix or --build")
    pages = [(p, p) for p in args.pages] if args.pages else tree_pages()
    return 1 if check(pages, args.index, os.path.abspath(prefix), args.jobs) else 0


if __name__ == "__main__":
    sys.exit(main())
