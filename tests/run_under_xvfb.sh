#!/usr/bin/env bash
# run_under_xvfb.sh WxHxD command...: the command on its own Xvfb screen. xvfb-run -a can
# pick a display number another test is just taking; that start failure (xvfb-run's own
# code 1, the harness never uses it) is retried.
screen=$1
shift
for attempt in 1 2 3 4; do
  timeout 120 xvfb-run -a -s "-screen 0 $screen -nolisten tcp" "$@"
  rc=$?
  [ $rc -ne 1 ] && exit $rc
  sleep "0.$((RANDOM % 9 + 1))"
done
exit 1
