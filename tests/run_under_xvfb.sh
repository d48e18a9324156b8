#!/usr/bin/env bash
# run_under_xvfb.sh WxHxD command...: the command on an Xvfb screen of its own. The server picks
# a free display itself and says which (-displayfd), so tests started side by side never take
# the same one; a server that does not come up is tried again, a failure of the command never.
# A server counts as up once a client has been served by it; it never resets, so that first
# client's leaving changes nothing for the command. The command gets a temporary folder of its
# own.
#
# Every step has a deadline, and the one that is missed is named on standard error: the server
# must be up within XVFB_START_SECONDS (30) over all its attempts, the command must end within
# XVFB_COMMAND_SECONDS (120; then TERM, and KILL 5 s later), and the server must be gone within
# XVFB_STOP_SECONDS (10) of its TERM (then KILL). The three stay inside the 180 s that ctest
# gives a GL test, so a slow machine shows which step was slow instead of a bare time-out.
# XVFB_SERVER_ARGS adds arguments of the server's own (such as "-extension GLX").
screen=$1
shift
start_seconds=${XVFB_START_SECONDS:-30}
command_seconds=${XVFB_COMMAND_SECONDS:-120}
stop_seconds=${XVFB_STOP_SECONDS:-10}
scratch=$(mktemp -d)
server=

say() { echo "run_under_xvfb.sh: $*" >&2; }

now_ms() { date +%s%3N; }

# TERM, then KILL once the stop deadline has passed; never waits longer than that.
stop_server() {
  [ -n "$server" ] || return 0
  local pid=$server deadline
  server=
  kill "$pid" 2>/dev/null || return 0
  deadline=$(($(now_ms) + stop_seconds * 1000))
  while kill -0 "$pid" 2>/dev/null; do
    if [ "$(now_ms)" -ge "$deadline" ]; then
      say "missed the stop deadline: the X server (pid $pid) was still running $stop_seconds s after TERM; killed"
      kill -KILL "$pid" 2>/dev/null
      # Reaped only once gone, so that a server stuck in the kernel cannot hold us either.
      for _ in $(seq 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
      kill -0 "$pid" 2>/dev/null || wait "$pid" 2>/dev/null
      return 0
    fi
    sleep 0.05
  done
  wait "$pid" 2>/dev/null
}
trap 'stop_server; rm -rf "$scratch"' EXIT
trap 'exit 143' TERM INT

# One attempt, up to the start deadline `$1` (in ms since the epoch).
start_server() {
  local until=$1 left
  : >"$scratch/display"
  # shellcheck disable=SC2086
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset ${XVFB_SERVER_ARGS:-} \
    3>"$scratch/display" 2>"$scratch/server.log" &
  server=$!
  while :; do
    left=$(((until - $(now_ms)) / 1000))
    [ "$left" -ge 1 ] || break
    if grep -q '^[0-9][0-9]*$' "$scratch/display" &&
      timeout "$((left < 10 ? left : 10))" xdpyinfo -display ":$(cat "$scratch/display")" \
        >/dev/null 2>>"$scratch/server.log"; then
      return 0
    fi
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  stop_server
  return 1
}

began=$(now_ms)
start_deadline=$((began + start_seconds * 1000))
attempt=0
while [ "$(now_ms)" -lt "$start_deadline" ] && [ "$attempt" -lt 4 ]; do
  attempt=$((attempt + 1))
  if start_server "$start_deadline"; then
    # A temporary folder of its own: tests side by side never share an engine log.
    mkdir "$scratch/tmp"
    up=$(now_ms)
    if [ $((up - began)) -ge 5000 ]; then say "the X server took $(((up - began) / 1000)) s to come up"; fi
    DISPLAY=":$(cat "$scratch/display")" TMPDIR="$scratch/tmp" timeout -k 5 "$command_seconds" "$@"
    status=$?
    ran=$(($(now_ms) - up))
    if { [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; } && [ "$ran" -ge $((command_seconds * 1000)) ]; then
      say "missed the command deadline: the command did not end within $command_seconds s"
    elif [ "$status" -ne 0 ] && ! kill -0 "$server" 2>/dev/null; then
      say "the X server ended before the command did:"
      cat "$scratch/server.log" >&2
    fi
    exit "$status"
  fi
  sleep "0.$((RANDOM % 9 + 1))"
done
if [ "$(now_ms)" -ge "$start_deadline" ]; then
  say "missed the start deadline: no X server was up within $start_seconds s ($attempt attempts):"
else
  say "Xvfb did not start ($attempt attempts):"
fi
cat "$scratch/server.log" >&2
exit 1
