#!/usr/bin/env bash
# Every command a program can call is in the programmer's reference: each function declared
# in an installed command header (*_commands.h, commands_2d.h, commands_3d.h,
# path_command.h of the engine's library folders) must have an entry in docs/reference/,
# a code span that begins with its name and "(" (`LoadSprite(name, n)`). Declarations are
# read after comments and preprocessor lines are dropped, so one that spans several lines
# counts, overloads count once, and what a struct or class body declares does not count.
# Usage: check_reference.sh [tree [reference-folder]]
#        check_reference.sh --self-test   (the reader against tools/check_reference_fixture)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# The commands declared in the headers given, one name a line, sorted.
declared_commands() {
  python3 - "$@" <<'EOF'
import re
import sys

KEYWORDS = {"if", "while", "for", "switch", "return", "sizeof", "decltype", "alignof", "static_assert",
            "operator", "void", "int", "char", "bool", "double", "float", "long", "short", "unsigned",
            "signed", "const", "auto", "noexcept", "throw"}


def code_of(text):
    """The text without comments, string and character literals, and preprocessor lines."""
    text = re.sub(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'',
                  lambda m: "" if m.group(0)[0] == "/" else '""', text, flags=re.S)
    lines, joined = [], False
    for line in text.split("\n"):
        if joined or line.lstrip().startswith("#"):
            joined = line.rstrip().endswith("\\")
            continue
        lines.append(line)
    return "\n".join(lines)


def statements(code):
    """Top-level statements: text ended by ';' or by a braced body at depth 0. Namespace and
    extern "C" braces are looked into; the bodies of classes, functions and enums are not."""
    out, current, depth, transparent = [], [], 0, []
    i = 0
    while i < len(code):
        c = code[i]
        if c == "{":
            head = "".join(current).strip()
            if depth == 0 and re.match(r'^(inline\s+)?namespace\b[^;]*$|^extern\s*""\s*$', head):
                transparent.append(True)
                current = []
            elif depth == 0:
                transparent.append(False)
                out.append(head)
                current = []
                depth = 1
            else:
                depth += 1
        elif c == "}":
            if depth > 0:
                depth -= 1
            elif transparent:
                transparent.pop()
                current = []
        elif c == ";" and depth == 0:
            out.append("".join(current).strip())
            current = []
        elif depth == 0:
            current.append(c)
        i += 1
    return out


def declared_name(statement):
    s = re.sub(r'\[\[.*?\]\]', " ", statement)
    s = re.sub(r'^\s*template\s*<[^;{]*?>\s*', "", s)
    s = " ".join(s.split())
    if not s or re.match(r'^(using|typedef|struct|class|union|enum|namespace|friend|static_assert)\b', s):
        return None
    m = re.search(r'([A-Za-z_]\w*)\s*\(', s)
    if not m or m.group(1) in KEYWORDS:
        return None  # no call form, or a function pointer such as void (*hook)(int)
    before = s[:m.start()]
    if "=" in before or "(" in before or not re.search(r'[\w>&*]\s*$', before):
        return None  # an initialised variable, or no return type
    return m.group(1)


names = set()
for path in sys.argv[1:]:
    with open(path, encoding="utf-8") as f:
        for statement in statements(code_of(f.read())):
            name = declared_name(statement)
            if name:
                names.add(name)
for name in sorted(names):
    print(name)
EOF
}

# The installed command headers of a tree: its library folders' headers of those names.
command_headers() {
  local tree=$1 folder
  (
    cd "$tree"
    . "$here/engine_folders.sh"
    for folder in */; do
      folder=${folder%/}
      case "$(level_of "$folder")" in "" | 6) continue ;; esac
      find "$folder" -maxdepth 1 -type f \( -name '*_commands.h' -o -name commands_2d.h -o -name commands_3d.h \
        -o -name path_command.h \) ! -name '*_testsupport.h'
    done | sort
  )
}

# Names of the list on standard input that no page of the reference folder gives an entry.
missing_from() {
  local reference=$1 name
  while read -r name; do
    grep -rqF --include='*.md' "\`$name(" "$reference" || echo "$name"
  done
}

check() {
  local tree reference headers commands missing
  tree=$(cd "$1" && pwd)
  reference=$2
  [ -d "$reference" ] || {
    echo "reference check: $reference is missing"
    return 1
  }
  headers=$(command_headers "$tree")
  [ -n "$headers" ] || {
    echo "reference check: no command headers in $tree"
    return 1
  }
  # shellcheck disable=SC2086  # the header paths have no blanks
  commands=$(cd "$tree" && declared_commands $headers)
  missing=$(missing_from "$reference" <<<"$commands")
  if [ -n "$missing" ]; then
    while read -r name; do
      echo "$name: declared in $(cd "$tree" && grep -lE "(^|[^A-Za-z0-9_])$name[[:space:]]*\(" $headers | tr '\n' ' ')but not in $reference"
    done <<<"$missing"
    echo "reference check: failed ($(wc -l <<<"$missing") of $(wc -l <<<"$commands") commands missing)"
    return 1
  fi
  echo "reference check: ok ($(wc -l <<<"$commands") commands in $(wc -l <<<"$headers") headers)"
}

# The reader against a fixture whose commands and omissions are known: it must find exactly
# the declarations the fixture lists, and the check must fail naming exactly the one that the
# fixture's reference leaves out.
self_test() {
  local fixture=$here/check_reference_fixture out status=0
  local want_found want_missing found
  want_found=$(grep -v '^#' "$fixture/expected_commands")
  found=$(cd "$fixture" && declared_commands $(command_headers "$fixture"))
  if [ "$found" != "$want_found" ]; then
    echo "reference check self-test: the reader found"
    diff <(echo "$want_found") <(echo "$found") || true
    status=1
  fi
  want_missing=$(grep -v '^#' "$fixture/expected_missing")
  if out=$(check "$fixture" "$fixture/reference"); then
    echo "reference check self-test: the check passed on a reference that leaves $want_missing out"
    status=1
  elif [ "$(sed -n 's/: declared in .*//p' <<<"$out")" != "$want_missing" ]; then
    echo "reference check self-test: the check named another omission:"
    echo "$out"
    status=1
  fi
  [ "$status" = 0 ] && echo "reference check self-test: ok ($(wc -l <<<"$found") declarations read)"
  return "$status"
}

if [ "${1:-}" = --self-test ]; then
  self_test
else
  tree=$(cd "${1:-$here/..}" && pwd)
  check "$tree" "${2:-$tree/docs/reference}"
fi
