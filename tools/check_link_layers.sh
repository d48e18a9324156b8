#!/usr/bin/env bash
# The layers hold at link time too: no library may need a symbol that only a library of
# its own level or above defines (a call upward goes through a table the upper layer fills).
# Reads the static libraries of a build folder: tools/check_link_layers.sh build
set -u
build=${1:-build}
if [ ! -d "$build" ]; then
  echo "link layer check: no build folder $build"
  exit 2
fi

. "$(dirname "$0")/engine_folders.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

names=()
for lib in "$build"/*/libbrindle_*.a; do
  [ -e "$lib" ] || continue
  name=$(basename "$lib" .a)
  name=${name#libbrindle_}
  [ -n "$(level_of "$name")" ] || continue
  names+=("$name")
  nm -g -P --defined-only "$lib" 2>/dev/null | awk 'NF >= 2 && $2 ~ /^[A-Za-z]$/ { print $1 }' | sort -u >"$work/$name.defined"
  nm -g -P -u "$lib" 2>/dev/null | awk 'NF >= 2 && $2 == "U" { print $1 }' | sort -u >"$work/$name.undefined"
done
if [ "${#names[@]}" -eq 0 ]; then
  echo "link layer check: no libraries in $build"
  exit 2
fi

status=0
for lower in "${names[@]}"; do
  own=$(level_of "$lower")
  # What the library needs from outside itself and the layers below it.
  : >"$work/below"
  for other in "${names[@]}"; do
    [ "$(level_of "$other")" -lt "$own" ] && cat "$work/$other.defined" >>"$work/below"
  done
  sort -u "$work/below" -o "$work/below"
  comm -23 "$work/$lower.undefined" "$work/$lower.defined" | comm -23 - "$work/below" >"$work/needed"
  for upper in "${names[@]}"; do
    [ "$upper" = "$lower" ] && continue
    [ "$(level_of "$upper")" -ge "$own" ] || continue
    comm -12 "$work/needed" "$work/$upper.defined" >"$work/hits"
    count=$(wc -l <"$work/hits")
    [ "$count" -eq 0 ] && continue
    echo "$lower -> $upper: $count symbol(s) only $upper defines"
    c++filt <"$work/hits" | sed 's/^/  /'
    status=1
  done
done
if [ "$status" -ne 0 ]; then
  echo "link layer check: failed"
  exit 1
fi
echo "link layer check: ok (${#names[@]} libraries)"
