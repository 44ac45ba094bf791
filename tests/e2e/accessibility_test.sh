#!/bin/sh
# The program's window and its confirmation as a screen reader reads them over AT-SPI, under an
# X server (run it through xvfb-run): the window a frame whose controls are all named, the
# confirmation's details list named too. Needs a D-Bus session with the accessibility bus, and
# Debian's python3 with pyatspi; skipped (77) where they cannot start.
# Usage: accessibility_test.sh PATH/TO/extchanger
set -eu
program=$1
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
python=/usr/bin/python3
check=$(dirname "$0")/accessibility_check.py
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ -z "${EXTCHANGER_IN_SESSION:-}" ]; then
  command -v dbus-run-session >/dev/null || { echo "SKIP: no dbus-run-session" >&2; exit 77; }
  exec env EXTCHANGER_IN_SESSION=1 dbus-run-session -- sh "$0" "$@"
fi
if ! "$python" -c 'import pyatspi' 2>/dev/null; then
  echo "SKIP: $python has no pyatspi (python3-pyatspi)" >&2
  exit 77
fi
if ! "$python" -c 'import pyatspi; pyatspi.Registry.getDesktop(0).childCount' 2>/dev/null; then
  echo "SKIP: no accessibility bus starts in this D-Bus session (at-spi2-core)" >&2
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The window: a frame, its fields named by their labels, the "?" button and the bar by names of
# their own.
"$program" </dev/null >"$work/out" 2>&1 &
pid=$!
"$python" "$check" extchanger 'Drag&Drop Extension changer' \
  'text:Input extension (eg "HTML")' 'text:Output extension (eg "HTM")' \
  'push button:Program description' 'progress bar:Conversion progress' \
  'label:Input extension (eg "HTML")' 'label:Output extension (eg "HTM")' ||
  fail "the window over AT-SPI"
kill "$pid"
wait "$pid" 2>/dev/null || true

# The confirmation with its details shown: the list is named as well.
mkdir -p "$work/tree"
: >"$work/tree/a.img"
"$program" --ask=window "$work/tree" </dev/null >"$work/out" 2>&1 &
pid=$!
box=$(timeout 20 xdotool search --sync --onlyvisible --name '^Confirm$' | head -n 1)
if [ -z "$box" ]; then
  fail "no Confirm box: $(cat "$work/out")"
else
  xdotool windowfocus --sync "$box"
  xdotool key Tab space
  "$python" "$check" extchanger Confirm 'push button:OK' 'push button:Cancel' 'text:Details' ||
    fail "the confirmation over AT-SPI"
  xdotool windowfocus --sync "$box"
  xdotool key Escape
fi
wait "$pid" 2>/dev/null || true
[ -e "$work/tree/a.img" ] || fail "Esc renamed the file"

[ "$failures" -eq 0 ] || exit 1
echo "accessibility: all as expected"
