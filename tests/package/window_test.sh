#!/usr/bin/env bash
# The installed program opens its window, so it found its window module where the package put
# it. Run it under xvfb-run.
# Usage: window_test.sh PROGRAM
set -euo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state "$program" </dev/null >"$work/out" 2>&1 &
pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Drag&Drop Extension changer$' |
  head -n 1) || true
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
if [ -z "$window" ]; then
  echo "FAIL: no window from $program: $(cat "$work/out")" >&2
  exit 1
fi
echo "all passed"
