#!/usr/bin/env bash
# run_under_xvfb.sh WxHxD command...: the command on an Xvfb screen of its own, for at most
# 120 s. The server picks a free display itself and says which (-displayfd), so tests
# started side by side never take the same one; a server that does not come up is tried
# again, a failure of the command never. A server counts as up once a client has been
# served by it; it never resets, so that first client's leaving changes nothing for the
# command. The command gets a temporary folder of its own.
# XVFB_SERVER_ARGS adds arguments of the server's own (such as "-extension GLX").
screen=$1
shift
scratch=$(mktemp -d)
server=
stop_server() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  server=
}
trap 'stop_server; rm -rf "$scratch"' EXIT

start_server() {
  : >"$scratch/display"
  # shellcheck disable=SC2086
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset ${XVFB_SERVER_ARGS:-} \
    3>"$scratch/display" 2>"$scratch/server.log" &
  server=$!
  for _ in $(seq 100); do
    if grep -q '^[0-9][0-9]*$' "$scratch/display" &&
      timeout 10 xdpyinfo -display ":$(cat "$scratch/display")" >/dev/null 2>>"$scratch/server.log"; then
      return 0
    fi
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  stop_server
  return 1
}

for attempt in 1 2 3 4; do
  if start_server; then
    # A temporary folder of its own: tests side by side never share an engine log.
    mkdir "$scratch/tmp"
    DISPLAY=":$(cat "$scratch/display")" TMPDIR="$scratch/tmp" timeout 120 "$@"
    status=$?
    if [ "$status" -ne 0 ] && ! kill -0 "$server" 2>/dev/null; then
      echo "run_under_xvfb.sh: the X server ended before the command did:" >&2
      cat "$scratch/server.log" >&2
    fi
    exit "$status"
  fi
  sleep "0.$((RANDOM % 9 + 1))"
done
echo "run_under_xvfb.sh: Xvfb did not start:" >&2
cat "$scratch/server.log" >&2
exit 1
