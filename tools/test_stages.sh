#!/usr/bin/env bash
# test_stages.sh BUILD JOBS: every stage of `make test`, each run whatever the others gave, one
# line a stage at the end, and a failure if any stage failed. A stage's output goes to the
# terminal as it runs; the summary says which to scroll back to.
set -u
build=${1:-build}
jobs=${2:-$(nproc)}
make="${MAKE:-make} --no-print-directory"
ctest_run="ctest --output-on-failure --timeout 300 -j$jobs"
names=()
results=()
failed=0

# stage NAME COMMAND...: runs the command, notes its result and time; fails as it failed.
stage() {
  local name=$1
  shift
  echo
  echo "=== stage $name: $*"
  local start=$SECONDS
  names+=("$name")
  if "$@"; then
    results+=("passed in $((SECONDS - start)) s")
  else
    results+=("FAILED in $((SECONDS - start)) s")
    failed=1
    return 1
  fi
}

# skip NAME WHY: a stage that cannot run.
skip() {
  names+=("$1")
  results+=("not run: $2")
  failed=1
}

in_build() { (cd "$build" && "$@"); }

built=no
stage build $make build BUILD="$build" JOBS="$jobs" && built=yes
stage checks $make -k test-checks BUILD="$build" JOBS="$jobs"
if [ "$built" = yes ]; then
  stage unit in_build $ctest_run -L unit
  stage gl in_build $ctest_run -L gl
  stage e2e in_build $ctest_run -L 'e2e|net' -LE gl
else
  skip unit "the build failed"
  skip gl "the build failed"
  skip e2e "the build failed"
fi
stage sanitizers $make test-sanitize BUILD="$build" JOBS="$jobs"
stage tsan $make test-tsan BUILD="$build" JOBS="$jobs"
stage fuzzing $make test-fuzz BUILD="$build" JOBS="$jobs"

echo
echo "=== stages"
for i in "${!names[@]}"; do printf '%-12s %s\n' "${names[$i]}" "${results[$i]}"; done
exit $failed
