#!/usr/bin/env bash
# The player's build (`make game`, which `make run` starts the game after) in a copy of the
# tree, configured with GoogleTest and Google Benchmark out of reach: it builds the game, its
# media and nothing else; a second build with nothing changed writes nothing; an edited media
# file reaches Media/; a relink leaves the player's score table alone.
# Usage: player_build_test.sh [jobs]
set -euo pipefail
jobs=${1:-2}
tree=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/player-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}
src=$work/src
build=$work/build

# The files of the tree as they are now, without its build folders.
mkdir "$src"
(cd "$tree" && git ls-files -z --cached --others --exclude-standard | tar --null -T - --ignore-failed-read -cf -) |
  tar -xf - -C "$src"

game() { make -C "$src" --no-print-directory game BUILD="$build" JOBS="$jobs" "$@"; }

echo "player build: first build"
game CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON" >"$work/first.log" 2>&1 || {
  tail -n 40 "$work/first.log"
  fail "the first build failed"
}

# Programs built: the game and the archive packer that packs its media.
built=$(cd "$build" && find . -path '*/CMakeFiles' -prune -o -type f -perm -u+x -print | sort | tr '\n' ' ')
[ "$built" = "./quarnelix ./tools/sbx_pack " ] || fail "programs built: $built"
expected=$( (ls "$src/media" && echo mellowfin.sbx) | sort | tr '\n' ' ')
[ "$(ls "$build/Media" | sort | tr '\n' ' ')" = "$expected" ] || fail "Media/ holds: $(ls "$build/Media")"
cmp -s "$src/media/ship.png" "$build/Media/ship.png" || fail "Media/ship.png is not the shipped one"

echo "player build: nothing changed"
sleep 1
touch "$work/stamp"
start=$(date +%s.%N)
game >"$work/second.log" 2>&1 || fail "the second build failed: $(tail -n 20 "$work/second.log")"
end=$(date +%s.%N)
if grep -iE 'linking|building|configuring' "$work/second.log"; then fail "the second build did work"; fi
# CMake's and Ninja's own records aside.
written=$(cd "$build" && find . -path '*/CMakeFiles' -prune -o -name .ninja_log -o -name .ninja_deps -o \
  -type f -newer "$work/stamp" -print)
[ -z "$written" ] || fail "the second build wrote: $written"
echo "player build: nothing-changed build took $(awk "BEGIN { printf \"%.1f\", $end - $start }") s"

echo "player build: an edited media file"
printf 'edited' >>"$src/media/ship.png"
game >"$work/third.log" 2>&1 || fail "the third build failed: $(tail -n 20 "$work/third.log")"
cmp -s "$src/media/ship.png" "$build/Media/ship.png" || fail "the edited ship.png did not reach Media/"
[ "$build/Media/mellowfin.sbx" -nt "$work/stamp" ] || fail "the archive was not packed again"

echo "player build: a relink after the player has played"
printf 'played\r\n' >"$build/Media/mellowfin.ini"
touch "$src/game/title_screen.cpp"
game >"$work/fourth.log" 2>&1 || fail "the fourth build failed: $(tail -n 20 "$work/fourth.log")"
grep -q 'Linking CXX executable.*quarnelix' "$work/fourth.log" || fail "the game was not linked again"
[ "$(cat "$build/Media/mellowfin.ini")" = $'played\r' ] || fail "the player's score table was replaced"

echo "player build check: ok"
