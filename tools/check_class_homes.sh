#!/usr/bin/env bash
# One class, one home: the members of an engine class are defined in one file, the one its
# name points to. Lists every class whose members are defined in more than one file. Tests,
# benchmarks, fuzz targets and tools are exempt.
cd "$(dirname "$0")/.."
. tools/engine_folders.sh
spread=$(engine_files '*.cpp' \
  | xargs -r grep -HoE '^[A-Za-z][^(]*[^A-Za-z0-9_:][A-Z][A-Za-z0-9]*::~?[A-Za-z][A-Za-z0-9]*\(' \
  | sed -E 's/^([^:]+):.*[^A-Za-z0-9_:]([A-Z][A-Za-z0-9]*)::~?[A-Za-z][A-Za-z0-9]*\($/\2 \1/' \
  | sort -u \
  | awk '{ files[$1] = files[$1] " " $2; count[$1]++ } END { for (c in files) if (count[c] > 1) print c ":" files[c] }')
if [ -n "$spread" ]; then
  echo "Classes whose members are defined in more than one file:"
  echo "$spread"
  exit 1
fi
echo "class home check: ok"
