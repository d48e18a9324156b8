#!/usr/bin/env bash
# The folders are layers: a file may include headers of its own folder and of folders
# below it, never of a folder at its level or above. devices/, net/, pathfinding/ and
# render3d/ share one level and so do not include each other. Tests, benchmarks, fuzz
# targets and tools may include anything.
#
# Headers include each other relative to themselves ("../runtime/engine_string.h"), so that
# installed under <prefix>/include/brindle/ they need no include folder but <prefix>/include;
# a source file may also name a header from the top of the tree ("runtime/engine_string.h").
cd "$(dirname "$0")/.."

. tools/engine_folders.sh

levels=$(for f in platform runtime system frame devices net pathfinding render3d program game; do
  printf '%s=%s ' "$f" "$(level_of "$f")"; done)

engine_files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' '*.inc' | tr '\n' '\0' |
  xargs -0 -r grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' /dev/null |
  awk -v levels="$levels" '
    BEGIN { n = split(levels, pairs, " "); for (i = 1; i <= n; i++) { split(pairs[i], kv, "="); lv[kv[1]] = kv[2] } }
    # The path of "spelled" included from a file in folder "dir", with "." and ".." folded.
    function resolve(dir, spelled,   parts, out, k, i, m, path) {
      m = split(dir "/" spelled, parts, "/"); k = 0
      for (i = 1; i <= m; i++) {
        if (parts[i] == "." || parts[i] == "") continue
        if (parts[i] == ".." && k > 0) { k--; continue }
        out[++k] = parts[i]
      }
      path = out[1]; for (i = 2; i <= k; i++) path = path "/" out[i]
      return path
    }
    {
      file = $0; sub(/:.*/, "", file)
      rest = substr($0, length(file) + 2); line = rest; sub(/:.*/, "", line)
      spelled = rest; sub(/^[^"]*"/, "", spelled); sub(/".*/, "", spelled)
      folder = file; sub(/\/.*/, "", folder)
      if (!(folder in lv)) next
      dir = file; sub(/\/[^\/]*$/, "", dir)
      if (spelled ~ /^\.\.?\//) target = resolve(dir, spelled)
      else if (spelled ~ /\//) {
        target = spelled
        if (file ~ /\.(h|hpp|inc)$/) {
          printf "%s:%s: includes \"%s\" from the top of the tree; a header names another relative to itself\n", file, line, spelled
          bad = 1
        }
      } else target = dir "/" spelled
      used = target; sub(/\/.*/, "", used)
      if (used == folder || !(used in lv)) next
      if (lv[used] >= lv[folder]) {
        printf "%s:%s: includes %s (%s/ may use only the folders below it)\n", file, line, target, folder
        bad = 1
      }
    }
    END { exit bad }'
status=$?
if [ "$status" -ne 0 ]; then
  echo "layer check: failed"
  exit 1
fi
echo "layer check: ok"
