#!/bin/sh
# Runs a command on a virtual X display of its own: tests/xvfb-run.sh [-a] [-s "SERVER ARGS"] CMD...
# Xvfb picks a free display number itself (-displayfd), so runs started at the same moment never
# take the same one, as xvfb-run -a can (one of them then finds no display to open).
set -eu
server=""
while [ $# -gt 0 ]; do
  case "$1" in
    -a) shift ;;
    -s) server=$2; shift 2 ;;
    *) break ;;
  esac
done
dir=$(mktemp -d)
xvfb=""
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
mkfifo "$dir/display"
# -noreset: by default the server resets when its last client leaves, and a client connecting
# meanwhile (the program just after the check below, or after a poll of its window) has its
# connection reset and finds no display.
# shellcheck disable=SC2086  # the server arguments are words
Xvfb -displayfd 3 -nolisten tcp -noreset $server 3>"$dir/display" 2>"$dir/log" &
xvfb=$!
display=""
read -r display <"$dir/display" || true
if [ -z "$display" ]; then
  echo "xvfb-run.sh: Xvfb did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi
# The number is known before the server may take clients on a loaded machine: wait until it answers.
tries=0
until DISPLAY=":$display" xwininfo -root >/dev/null 2>&1; do
  tries=$((tries + 1))
  if [ "$tries" -ge 200 ]; then
    echo "xvfb-run.sh: display :$display does not answer" >&2
    exit 1
  fi
  sleep 0.05
done
status=0
DISPLAY=":$display" "$@" || status=$?
# A server gone before its clients is the machine's fault, not theirs: say what it logged.
if ! kill -0 "$xvfb" 2>/dev/null; then
  echo "xvfb-run.sh: Xvfb on :$display ended while the command ran:" >&2
  cat "$dir/log" >&2
fi
exit "$status"
