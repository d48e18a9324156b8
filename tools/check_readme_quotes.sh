#!/usr/bin/env bash
# The README quotes files whole: a code block right after a line that ends with the file's
# name in backticks and a colon ("... `examples/first_program/main.cpp`:"). Each such block
# is the file, line for line, and the first program's two files are among them, so the
# README never shows a program that the package test did not build and run.
# Usage: check_readme_quotes.sh [readme]
set -euo pipefail
cd "$(dirname "$0")/.."
readme=${1:-README.md}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
awk -v out="$scratch" '
  fence && /^```/ { fence = 0; next }
  fence { if (file != "") print > file; next }
  /^```/ {
    fence = 1
    file = ""
    if (named != "") {
      file = out "/" ++n
      printf "" > file
      print n " " named > (out "/names")
    }
    named = ""
    next
  }
  NF { named = match($0, /`[^` ]+`:$/) ? substr($0, RSTART + 1, RLENGTH - 3) : "" }
' "$readme"
touch "$scratch/names"
status=0
while read -r n name; do
  if [ ! -f "$name" ]; then
    echo "$readme quotes $name, which does not exist"
    status=1
  elif ! diff -u "$name" "$scratch/$n" >"$scratch/diff"; then
    echo "$readme quotes $name differently:"
    cat "$scratch/diff"
    status=1
  fi
done <"$scratch/names"
for name in examples/first_program/main.cpp examples/first_program/CMakeLists.txt; do
  if ! grep -q " $name\$" "$scratch/names"; then
    echo "$readme does not quote $name"
    status=1
  fi
done
if [ "$status" -ne 0 ]; then
  echo "readme quotes: failed"
  exit 1
fi
echo "readme quotes: ok ($(wc -l <"$scratch/names") files)"
