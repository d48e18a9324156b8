#!/usr/bin/env bash
# The folders are layers: a file may include headers of its own folder and of folders
# below it, never of a folder at its level or above. devices/, net/, pathfinding/ and
# render3d/ share one level and so do not include each other. Tests, benchmarks, fuzz
# targets and tools may include anything.
cd "$(dirname "$0")/.."

. tools/engine_folders.sh

status=0
while IFS= read -r file; do
  folder=${file%%/*}
  own=$(level_of "$folder")
  [ -n "$own" ] || continue
  while IFS=: read -r line target; do
    used=${target%%/*}
    [ "$used" = "$folder" ] && continue
    level=$(level_of "$used")
    [ -n "$level" ] || continue
    if [ "$level" -ge "$own" ]; then
      echo "$file:$line: includes $target ($folder/ may use only the folders below it)"
      status=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z0-9_]+/' "$file" \
             | sed -E 's/^([0-9]+):[^"]*"([^"]+)".*/\1:\2/')
done < <(engine_files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' '*.inc')
if [ "$status" -ne 0 ]; then
  echo "layer check: failed"
  exit 1
fi
echo "layer check: ok"
