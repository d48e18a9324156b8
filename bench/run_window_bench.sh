#!/usr/bin/env bash
# run_window_bench.sh [build folder]: frame pacing at 30 and 60 fps, 600 frames each of the
# engine and of a reference pacer, in alternating blocks.
build=${1:-build}
export LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=1 BRINDLE_NO_DIALOGS=1 SDL_AUDIODRIVER=dummy
export TMPDIR=$(mktemp -d)
trap 'rm -rf "$TMPDIR"' EXIT
timeout 300 xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$build/bench/frame_pacing_bench"
