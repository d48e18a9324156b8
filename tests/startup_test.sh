#!/usr/bin/env bash
# Starts the game as a player meets each start-up cause (no DISPLAY, a dead one, a display
# without GLX, a context too old to draw with), with SDL choosing its driver itself, and
# checks its log, its output and its exit code.
set -u
exe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER TMPDIR="$dir" BRINDLE_NO_DIALOGS=1 \
  timeout 30 "$exe" >"$dir/out" 2>"$dir/err"
code=$?
[ "$code" = 1 ] || fail "exit code $code, expected 1"
[ "$(grep -c '^exit$' "$dir/out")" = 1 ] || fail "stdout: $(cat "$dir/out")"
log="$dir/brindle-$(id -u)/ErrorLog.txt"
[ -f "$log" ] || fail "no engine log"
expected=$'Start new log...\ntimer\nvane\nvane init'
[ "$(head -n 4 "$log")" = "$expected" ] || fail "log starts: $(cat "$log")"
grep -q 'OGLV init \[FAILED\]' "$log" || fail "no window-failure line: $(cat "$log")"
# The terminal is told why, once, and where the log is; then the ending's own line.
[ "$(grep -c '^brindle: no display' "$dir/err")" = 1 ] || fail "stderr: $(cat "$dir/err")"
grep -q '^brindle: no display: DISPLAY is not set' "$dir/err" || fail "unset DISPLAY, stderr: $(cat "$dir/err")"
ending='^brindle: fatal: the engine could not start: no window could be made; the program ends with exit code 1 '
[ "$(grep -c "$ending" "$dir/err")" = 1 ] || fail "no ending line: $(cat "$dir/err")"
grep -q '^fatal: the engine could not start' "$log" || fail "the log has no ending line: $(cat "$log")"
grep -q "engine log: $log)" "$dir/err" || fail "stderr names no log: $(cat "$dir/err")"
grep -q '^no display' "$log" || fail "the log has no cause line: $(cat "$log")"
# A display that names no X server at all.
env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:97 TMPDIR="$dir" BRINDLE_NO_DIALOGS=1 timeout 30 "$exe" \
  >/dev/null 2>"$dir/err2"
grep -q '^brindle: no display: DISPLAY names no X server that can be reached (DISPLAY=:97)' "$dir/err2" ||
  fail "bad DISPLAY, stderr: $(cat "$dir/err2")"
grep -q "$ending" "$dir/err2" || fail "bad DISPLAY, no ending line: $(cat "$dir/err2")"
# A display without OpenGL: an X server without its GLX extension refuses the window.
XVFB_SERVER_ARGS="-extension GLX" "$(dirname "$0")/run_under_xvfb.sh" 640x480x24 \
  env -u SDL_VIDEODRIVER TMPDIR="$dir" BRINDLE_NO_DIALOGS=1 SDL_AUDIODRIVER=dummy timeout 30 "$exe" \
  >"$dir/out3" 2>"$dir/err3"
code=$?
[ "$code" = 1 ] || fail "no GLX: exit code $code, expected 1"
[ "$(grep -c '^exit$' "$dir/out3")" = 1 ] || fail "no GLX, stdout: $(cat "$dir/out3")"
[ "$(grep -c '^brindle: no window: the display refused an OpenGL window' "$dir/err3")" = 1 ] ||
  fail "no GLX, stderr: $(cat "$dir/err3")"
grep -q "engine log: $log)" "$dir/err3" || fail "no GLX, stderr names no log: $(cat "$dir/err3")"
grep -q '^brindle: no window: the display refused an OpenGL window: its X server offers no GLX' "$dir/err3" ||
  fail "no GLX, the cause is not named: $(cat "$dir/err3")"
# A display whose OpenGL is older than the engine draws with: Mesa told to claim 1.0.
"$(dirname "$0")/run_under_xvfb.sh" 640x480x24 env -u SDL_VIDEODRIVER MESA_GL_VERSION_OVERRIDE=1.0 TMPDIR="$dir" \
  BRINDLE_NO_DIALOGS=1 SDL_AUDIODRIVER=dummy timeout 30 "$exe" >"$dir/out4" 2>"$dir/err4"
code=$?
[ "$code" = 1 ] || fail "old GL: exit code $code, expected 1"
[ "$(grep -c '^exit$' "$dir/out4")" = 1 ] || fail "old GL, stdout: $(cat "$dir/out4")"
[ "$(grep -c '^brindle: no usable OpenGL context: the display gives OpenGL 1.0' "$dir/err4")" = 1 ] ||
  fail "old GL, stderr: $(cat "$dir/err4")"
grep -q "$ending" "$dir/err4" || fail "old GL, no ending line: $(cat "$dir/err4")"
# The first run's log is replaced by the second's.
env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR="$dir" BRINDLE_NO_DIALOGS=1 timeout 30 "$exe" >/dev/null 2>&1
[ "$(grep -c 'Start new log' "$log")" = 1 ] || fail "old log kept"
echo "startup without display: ok"
