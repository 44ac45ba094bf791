#!/usr/bin/env bash
# The installed Nautilus extension as nautilus-python loads it: its "Change extensions…" item,
# activated on a folder, starts the installed program, which asks in a window; OK converts.
# Run it under xvfb-run.
# Usage: nautilus_extension_test.sh EXTENSION
set -euo pipefail
extension=$1
lib=$(dirname "$0")/../../scripts/lib
# shellcheck source=scripts/lib/hand.sh
source "$lib/hand.sh"
# shellcheck source=scripts/lib/desktop.sh
source "$lib/desktop.sh"
begin_session
use_private_home
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
mkdir -p "$work/scans/deep"
: >"$work/scans/a.img"
: >"$work/scans/deep/b.IMG"

/usr/bin/python3 "$(dirname "$0")/../install/nautilus_extension_check.py" "$extension" \
  "$work/scans" </dev/null
box=$(window_named '^Confirm$' 20)
[ -n "$box" ] || { echo "FAIL: no confirmation from the extension's item" >&2; exit 1; }
xdotool windowfocus --sync "$box"
xdotool key Return
for _ in $(seq 100); do
  [ -e "$work/scans/a.dcm" ] && [ -e "$work/scans/deep/b.dcm" ] && break
  sleep 0.1
done
[ -e "$work/scans/a.dcm" ] && [ -e "$work/scans/deep/b.dcm" ] ||
  { echo "FAIL: the extension's item did not convert" >&2; exit 1; }
echo "all passed"
