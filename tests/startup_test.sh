#!/usr/bin/env bash
# Starts the game with no display, and on a display without OpenGL, and checks its log,
# its output and its exit code.
set -u
exe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR="$dir" BRINDLE_NO_DIALOGS=1 SDL_VIDEODRIVER=x11 \
  timeout 30 "$exe" >"$dir/out" 2>"$dir/err"
code=$?
[ "$code" = 1 ] || fail "exit code $code, expected 1"
[ "$(grep -c '^exit$' "$dir/out")" = 1 ] || fail "stdout: $(cat "$dir/out")"
log="$dir/brindle-$(id -u)/ErrorLog.txt"
[ -f "$log" ] || fail "no engine log"
expected=$'Start new log...\ntimer\nvane\nvane init'
[ "$(head -n 4 "$log")" = "$expected" ] || fail "log starts: $(cat "$log")"
grep -q 'OGLV init \[FAILED\]' "$log" || fail "no window-failure line: $(cat "$log")"
# The terminal is told why, once, and where the log is.
[ "$(grep -c '^brindle: no display' "$dir/err")" = 1 ] || fail "stderr: $(cat "$dir/err")"
grep -q "engine log: $log)" "$dir/err" || fail "stderr names no log: $(cat "$dir/err")"
grep -q '^no display' "$log" || fail "the log has no cause line: $(cat "$log")"
# A display that names no X server at all.
env -u WAYLAND_DISPLAY DISPLAY=:97 TMPDIR="$dir" BRINDLE_NO_DIALOGS=1 timeout 30 "$exe" >/dev/null 2>"$dir/err2"
grep -q '^brindle: no display' "$dir/err2" || fail "bad DISPLAY, stderr: $(cat "$dir/err2")"
# A display without OpenGL: an X server without its GLX extension refuses the window.
XVFB_SERVER_ARGS="-extension GLX" "$(dirname "$0")/run_under_xvfb.sh" 640x480x24 \
  env TMPDIR="$dir" BRINDLE_NO_DIALOGS=1 SDL_AUDIODRIVER=dummy timeout 30 "$exe" >"$dir/out3" 2>"$dir/err3"
code=$?
[ "$code" = 1 ] || fail "no GLX: exit code $code, expected 1"
[ "$(grep -c '^exit$' "$dir/out3")" = 1 ] || fail "no GLX, stdout: $(cat "$dir/out3")"
[ "$(grep -c '^brindle: no window: the display refused an OpenGL window' "$dir/err3")" = 1 ] ||
  fail "no GLX, stderr: $(cat "$dir/err3")"
grep -q "engine log: $log)" "$dir/err3" || fail "no GLX, stderr names no log: $(cat "$dir/err3")"
# The first run's log is replaced by the second's.
env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR="$dir" BRINDLE_NO_DIALOGS=1 timeout 30 "$exe" >/dev/null 2>&1
[ "$(grep -c 'Start new log' "$log")" = 1 ] || fail "old log kept"
echo "startup without display: ok"
