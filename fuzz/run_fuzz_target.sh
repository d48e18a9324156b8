#!/bin/sh
# run PROGRAM SEEDS SCRATCH ARTIFACT_PREFIX: fuzzes one target for its share of the budget.
#   BRINDLE_FUZZ_SECONDS        seconds per target (default 20)
#   BRINDLE_FUZZ_TOTAL_SECONDS  seconds of fuzzing for the whole run (default 360); with
#                               BRINDLE_FUZZ_TARGET_COUNT targets run BRINDLE_FUZZ_JOBS at
#                               a time, no target gets more than its share of it
# merge LIST: merges every scratch corpus named in LIST into its committed corpus, keeping
#   only the inputs that add coverage.
set -eu

run() {
  program=$1 seeds=$2 scratch=$3 artifacts=$4
  seconds=${BRINDLE_FUZZ_SECONDS:-20}
  total=${BRINDLE_FUZZ_TOTAL_SECONDS:-360}
  jobs=${BRINDLE_FUZZ_JOBS:-1}
  count=${BRINDLE_FUZZ_TARGET_COUNT:-1}
  share=$((total * jobs / count))
  [ "$share" -lt "$seconds" ] && seconds=$share
  [ "$seconds" -lt 1 ] && seconds=1
  mkdir -p "$scratch" "$(dirname "$artifacts")"
  set -- "$scratch"
  [ -d "$seeds" ] && set -- "$@" "$seeds"
  echo "fuzzing $(basename "$program") for $seconds s"
  exec "$program" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts" "$@"
}

merge() {
  while read -r program seeds scratch; do
    [ -d "$scratch" ] && [ -n "$(ls -A "$scratch")" ] || continue
    mkdir -p "$seeds"
    before=$(ls "$seeds" | wc -l)
    "$program" -merge=1 "$seeds" "$scratch" >/dev/null 2>&1
    echo "$(basename "$program"): $before -> $(ls "$seeds" | wc -l) inputs"
  done <"$1"
}

mode=$1
shift
"$mode" "$@"
