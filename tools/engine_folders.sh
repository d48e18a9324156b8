# The engine's folders, for the checks that source this file.

# The layer of a top-level folder, from the bottom; empty for a folder that is no layer.
# devices/, net/, pathfinding/ and render3d/ share one level.
level_of() {
  case "$1" in
    platform) echo 0 ;;
    runtime) echo 1 ;;
    system) echo 2 ;;
    frame) echo 3 ;;
    devices | net | pathfinding | render3d) echo 4 ;;
    program) echo 5 ;;
    game) echo 6 ;;
    *) echo "" ;;
  esac
}

# The engine's own files among those matching the patterns, tracked or new (run from the
# top of the tree): tests, test support, benchmarks, fuzz targets, tools and the example
# programs (programs on the engine, which call GL after BeginOwnGl as any program may) are
# exempt.
engine_files() {
  git ls-files --cached --others --exclude-standard "$@" |
    grep -vE '(^|/)(tests|bench|fuzz|tools|test_module)/|^examples/|_test\.(cpp|cc|h)$|testsupport'
}
