#!/usr/bin/env bash
# The engine used by another program, three ways: installed into a scratch prefix and found
# with find_package(Brindle), the same prefix through pkg-config alone, and the source tree
# added with add_subdirectory (tests off, no GoogleTest). Each builds the consumer and runs it.
#
# The consumer is a CMake project that links Brindle::brindle (finding the package unless
# the target already exists), builds one program and copies its media/ folder beside it; the
# pkg-config build compiles every .cpp of its folder and copies media/ by hand. The launcher
# is given the program's path as its last argument (e.g. "tests/run_under_xvfb.sh
# 1024x768x24 harness.py"); without one the program runs alone.
# Usage: package_test.sh build-folder consumer-folder scratch-folder [jobs [launcher...]]
set -euo pipefail
build=$(cd "$1" && pwd)
consumer=$(cd "$2" && pwd)
scratch=$3
jobs=${4:-2}
shift $(($# < 4 ? $# : 4))
launcher=("$@")
tree=$(cd "$(dirname "$0")/.." && pwd)
fail() {
  echo "FAIL: $*"
  exit 1
}
rm -rf "$scratch"
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
prefix=$scratch/prefix
step_start=0
step() {
  [ "$step_start" = 0 ] || echo "package: $step_name took $(awk "BEGIN { printf \"%.1f\", $(date +%s.%N) - $step_start }") s"
  step_name=$1
  step_start=$(date +%s.%N)
  [ -z "$step_name" ] || echo "package: $step_name"
}
# Runs a command with its output in a log, shown when it fails.
logged() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 || {
    tail -n 40 "$log"
    fail "$* failed"
  }
}
# The one program a consumer build made, run.
run_program() {
  local folder=$1 programs
  programs=$(cd "$folder" && find . -path '*/CMakeFiles' -prune -o -type f -perm -u+x -print | sort)
  [ "$(echo "$programs" | wc -l)" = 1 ] && [ -n "$programs" ] || fail "programs built in $folder: $programs"
  (cd "$folder" && BRINDLE_NO_DIALOGS=1 "${launcher[@]}" "$folder/${programs#./}") ||
    fail "the program built in $folder failed"
}

step "install into $prefix"
logged "$scratch/install.log" cmake --install "$build" --prefix "$prefix"
pc=$(find "$prefix" -path '*/pkgconfig/brindle.pc')
[ -n "$pc" ] || fail "no brindle.pc installed"
libdir=$(dirname "$(dirname "$pc")")
for f in BrindleConfig.cmake BrindleConfigVersion.cmake BrindleTargets.cmake; do
  [ -f "$libdir/cmake/Brindle/$f" ] || fail "$libdir/cmake/Brindle/$f is missing"
done
libraries=$(cd "$libdir" && ls libbrindle_*.a | tr '\n' ' ')
expected="libbrindle_devices.a libbrindle_frame.a libbrindle_net.a libbrindle_pathfinding.a libbrindle_platform.a \
libbrindle_program.a libbrindle_render3d.a libbrindle_runtime.a libbrindle_system.a "
[ "$libraries" = "$expected" ] || fail "libraries installed: $libraries"
include=$prefix/include/brindle
folders=$(ls "$include" | tr '\n' ' ')
[ "$folders" = "devices frame net pathfinding platform program render3d runtime system " ] ||
  fail "header folders installed: $folders"
test_headers=$(cd "$include" && find . -name '*_testsupport.h' -o -type d -name linux)
[ -z "$test_headers" ] || fail "test helpers installed: $test_headers"
[ -f "$include/frame/screen_object.h" ] && [ -f "$include/platform/window.h" ] || fail "public headers missing"
# Every engine header an installed header includes is installed too.
while IFS=: read -r file target; do
  [ -f "$include/$target" ] || fail "$file includes $target, which is not installed"
done < <(cd "$include" && grep -rE '^#include "[a-z0-9_]+/[a-z0-9_]+\.h"' --include='*.h' . |
  sed -E 's/^([^:]+):#include "([^"]+)".*/\1:\2/')
grep -qx "prefix=$prefix" "$pc" || fail "brindle.pc names another prefix: $(grep '^prefix=' "$pc")"

step "find_package(Brindle)"
cp -r "$consumer" "$scratch/consumer"
found=$scratch/find-package
logged "$scratch/find-package.log" cmake -S "$scratch/consumer" -B "$found" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
logged "$scratch/find-package-build.log" cmake --build "$found" -j"$jobs" -v
# Nothing of the build tree leaks into the package: every include folder is the prefix's or
# the system's, and the libraries linked are the installed ones.
includes=$(grep -oE '(-I|-isystem )[^ "]+' "$found/compile_commands.json" | sed -E 's/^(-I|-isystem )//' | sort -u)
for dir in $includes; do
  case "$dir" in
    "$prefix"/* | /usr/*) ;;
    *) fail "the consumer compiles with the include folder $dir" ;;
  esac
done
grep -q "$libdir/libbrindle_platform.a" "$scratch/find-package-build.log" || fail "the installed libraries were not linked"
run_program "$found"

step "pkg-config"
flags=$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --static --cflags --libs brindle)
echo "package: pkg-config --static --cflags --libs brindle: $flags"
mkdir "$scratch/pkg-config"
# The headers are warning-clean for a program that asks for warnings.
# shellcheck disable=SC2086  # the flags are words
logged "$scratch/pkg-config.log" c++ -std=c++20 -Wall -Wextra -Werror -o "$scratch/pkg-config/consumer" \
  "$scratch"/consumer/*.cpp $flags
[ ! -d "$scratch/consumer/media" ] || cp -r "$scratch/consumer/media" "$scratch/pkg-config/"
run_program "$scratch/pkg-config"

step "add_subdirectory of the tree"
mkdir "$scratch/tree-project"
cat >"$scratch/tree-project/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(tree_consumer LANGUAGES C CXX)
add_subdirectory($tree brindle)
add_subdirectory($scratch/consumer consumer)
EOF
# A registry of its own, to see that a changed one that says the same compiles nothing.
gl_xml=$(sed -n 's/^BRINDLE_GL_XML:FILEPATH=//p' "$build/CMakeCache.txt")
cp "$gl_xml" "$scratch/gl.xml"
tree_status() { git -C "$tree" status --porcelain 2>/dev/null || true; }
before=$(tree_status)
sub=$scratch/tree-build
# Unoptimised and without debug information, which compiles fastest: this build is about
# how the pieces fit.
logged "$scratch/tree.log" cmake -S "$scratch/tree-project" -B "$sub" -G Ninja -DBRINDLE_GL_XML="$scratch/gl.xml" \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-O0 -DCMAKE_CXX_FLAGS_DEBUG=-O0
logged "$scratch/tree-build.log" cmake --build "$sub" -j"$jobs"
[ ! -e "$sub/brindle/game" ] && [ ! -e "$sub/brindle/tools" ] || fail "the engine built its game or tools"
run_program "$sub"
[ "$(tree_status)" = "$before" ] || fail "the build wrote into the source tree"

step "a registry that says the same"
table=$sub/brindle/system/gl_command_table.cpp
sleep 1
touch "$scratch/gl.xml"
logged "$scratch/tree-rebuild.log" cmake --build "$sub" -j"$jobs"
[ "$table" -ot "$scratch/gl.xml" ] || fail "the GL command table was written again"
if grep -E 'Building|Linking' "$scratch/tree-rebuild.log"; then fail "the same table compiled again"; fi

step ""
echo "package check: ok"
