#!/usr/bin/env bash
# The engine used by other programs: installed into a scratch prefix, the examples (the
# README's first program among them) built against it with find_package(Brindle), all in
# one configure, and with plain `pkg-config --cflags --libs brindle`; the first program made
# one file with the installed packer and run from a folder with nothing beside it; the first
# program built again inside a project that adds the source tree with add_subdirectory
# (tests off, no GoogleTest). Every program built is run and checked.
#
# The runner is given an example's name and its program as its last two arguments (e.g.
# "tests/run_under_xvfb.sh 1024x768x24 package_examples.py --grab ... --examples ...");
# without one each program is only built.
# Usage: package_test.sh build-folder examples-folder scratch-folder [jobs [runner...]]
set -euo pipefail
build=$(cd "$1" && pwd)
examples=$(cd "$2" && pwd)
scratch=$3
jobs=${4:-2}
shift $(($# < 4 ? $# : 4))
runner=("$@")
tree=$(cd "$(dirname "$0")/.." && pwd)
names="first_program lit_scene session_chat ini_settings own_gl"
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
# One example's program, run and checked by the runner.
run_example() {
  local name=$1 program=$2
  [ -x "$program" ] || fail "$program was not built"
  [ "${#runner[@]}" = 0 ] && return
  BRINDLE_NO_DIALOGS=1 "${runner[@]}" "$name" "$program" || fail "$name ($program) failed"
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
# The headers name each other relative to themselves: every one an installed header
# includes is installed, beside it or in a sibling folder, and none is named from an include
# folder (that would need <prefix>/include/brindle on the include path too).
while IFS=: read -r file target; do
  case "$target" in
    ../* | [a-z0-9_]*.h) ;;
    *) fail "$file includes \"$target\", which is not relative to it" ;;
  esac
  [ -f "$include/$(dirname "$file")/$target" ] || fail "$file includes $target, which is not installed"
done < <(cd "$include" && grep -rE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' --include='*.h' . |
  sed -E 's/^\.\/([^:]+):[^"]*"([^"]+)".*/\1:\2/')
grep -qx "prefix=$prefix" "$pc" || fail "brindle.pc names another prefix: $(grep '^prefix=' "$pc")"
# The packer that makes a program one file is installed beside the libraries.
packer=$prefix/bin/sbx_pack
[ -x "$packer" ] || fail "the packer is not installed as $packer"
[ "$(ls "$prefix/bin" | tr '\n' ' ')" = "sbx_pack " ] || fail "programs installed: $(ls "$prefix/bin")"

step "every installed header compiles alone, with one include folder"
# As a program includes it, <brindle/folder/header.h> with nothing but <prefix>/include
# (and what the libraries below need) on the include path.
export PKG_CONFIG_PATH=$libdir/pkgconfig
cflags=$(pkg-config --cflags brindle)
[ "$(pkg-config --cflags-only-I brindle | tr ' ' '\n' | grep -F -- "-I$prefix")" = "-I$prefix/include" ] ||
  fail "pkg-config --cflags names more than one include folder of the package: $cflags"
export cflags
(cd "$prefix/include" && find brindle -name '*.h' | sort) | xargs -P "$jobs" -I{} sh -c \
  'printf "#include <%s>\n" "$1" | c++ -std=c++20 -Wall -Wextra -Werror -fsyntax-only -x c++ - $cflags' sh {} \
  >"$scratch/headers.log" 2>&1 || { head -n 40 "$scratch/headers.log"; fail "an installed header does not compile alone"; }
# A program with folders of its own named like the engine's gets its own headers, and the
# engine gets its own: neither shadows the other, whatever the order of the include folders.
own=$scratch/own-folders
mkdir -p "$own/runtime" "$own/net"
printf '#pragma once\nconstexpr int kOwnRuntime = 1;\n' >"$own/runtime/engine_string.h"
printf '#pragma once\nconstexpr int kOwnNet = 2;\n' >"$own/net/socket_layer.h"
cat >"$own/main.cpp" <<'EOF'
#include <brindle/net/socket_commands.h>
#include <brindle/runtime/engine_string.h>

#include "net/socket_layer.h"
#include "runtime/engine_string.h"

int main() { return EngineString("x").ScanLength() + kOwnRuntime + kOwnNet == 4 ? 0 : 1; }
EOF
# shellcheck disable=SC2086  # the flags are words
logged "$scratch/own-folders.log" c++ -std=c++20 -Wall -Wextra -Werror -I"$own" -o "$own/own" "$own/main.cpp" \
  $(pkg-config --cflags --libs brindle)
"$own/own" || fail "a program with folders of its own got the wrong headers"

step "find_package(Brindle): every example in one build"
cp -r "$examples" "$scratch/examples"
found=$scratch/find-package
logged "$scratch/find-package.log" cmake -S "$scratch/examples" -B "$found" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
logged "$scratch/find-package-build.log" cmake --build "$found" -j"$jobs" -v
# Nothing of the build tree leaks into the package: every include folder is the prefix's or
# the system's, and the libraries linked are the installed ones.
includes=$(grep -oE '(-I|-isystem )[^ "]+' "$found/compile_commands.json" | sed -E 's/^(-I|-isystem )//' | sort -u)
for dir in $includes; do
  case "$dir" in
    "$prefix/include" | /usr/*) ;;
    *) fail "the consumer compiles with the include folder $dir" ;;
  esac
done
grep -q "$libdir/libbrindle_platform.a" "$scratch/find-package-build.log" || fail "the installed libraries were not linked"
grep -q "$packer --append" "$scratch/find-package-build.log" || fail "the one-file program was not packed by $packer"
for name in $names; do run_example "$name" "$found/$name/$name"; done

step "pkg-config --cflags --libs brindle"
flags=$(pkg-config --cflags --libs brindle)
echo "package: pkg-config --cflags --libs brindle: $flags"
# The headers are warning-clean for a program that asks for warnings. The first program is
# compiled once and linked both ways: plain, as the README builds it, and with --static.
mkdir "$scratch/pkg-config"
# shellcheck disable=SC2086  # the flags are words
for name in $names; do
  mkdir "$scratch/pkg-config/$name"
  logged "$scratch/pkg-config/$name.log" c++ -std=c++20 -Wall -Wextra -Werror -c \
    -o "$scratch/pkg-config/$name.o" "$examples/$name/main.cpp" $(pkg-config --cflags brindle)
  logged "$scratch/pkg-config/$name-link.log" c++ -o "$scratch/pkg-config/$name/$name" "$scratch/pkg-config/$name.o" \
    $flags
done
# shellcheck disable=SC2046
logged "$scratch/pkg-config/static-link.log" c++ -o "$scratch/pkg-config/first_program-static" \
  "$scratch/pkg-config/first_program.o" $(pkg-config --static --libs brindle)
cp -r "$examples/first_program/media" "$scratch/pkg-config/first_program/"
for name in $names; do run_example "$name" "$scratch/pkg-config/$name/$name"; done

step "one file: the media appended with the packer"
# As the README says: pack the media, append them to the executable. The folder holds the
# program alone, so what it shows and plays came out of itself.
mkdir "$scratch/one-file"
cp "$scratch/pkg-config/first_program/first_program" "$scratch/one-file/"
logged "$scratch/one-file.log" "$packer" --append "$scratch/one-file/first_program" "$examples/first_program/media"
[ "$(ls "$scratch/one-file")" = first_program ] || fail "the one-file folder holds $(ls "$scratch/one-file")"
run_example first_program "$scratch/one-file/first_program"
# The same made by the examples' build with Brindle::sbx_pack.
[ "$(ls "$found/one-file")" = first_program ] || fail "the build's one-file folder holds $(ls "$found/one-file")"
run_example first_program "$found/one-file/first_program"

step "add_subdirectory of the tree"
mkdir "$scratch/tree-project"
cat >"$scratch/tree-project/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(tree_consumer LANGUAGES C CXX)
add_subdirectory($tree brindle)
add_subdirectory($scratch/examples/first_program first_program)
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
run_example first_program "$sub/first_program/first_program"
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
