#!/usr/bin/env bash
# run_under_xvfb.sh WxHxD command...: the command on its own Xvfb screen. xvfb-run -a can
# pick a display number another test is just taking; only that start failure is retried,
# never a failure of the command itself.
# XVFB_SERVER_ARGS adds arguments of the server's own (such as "-extension GLX").
screen=$1
shift
err=$(mktemp)
trap 'rm -f "$err"' EXIT
for attempt in 1 2 3 4; do
  timeout 120 xvfb-run -a -s "-screen 0 $screen -nolisten tcp ${XVFB_SERVER_ARGS:-}" "$@" 2> >(tee "$err" >&2)
  rc=$?
  wait
  if [ $rc -ne 1 ] || ! grep -q "Xvfb failed to start" "$err"; then exit $rc; fi
  sleep "0.$((RANDOM % 9 + 1))"
done
exit 1
