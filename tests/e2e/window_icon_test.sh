#!/bin/sh
# The window's icon as the window manager reads it (_NET_WM_ICON): every size the icon theme is
# installed with (data/icons/hicolor), so that a title bar and a task switcher each get a picture
# drawn for their size. Run it through xvfb-run.
# Usage: window_icon_test.sh PATH/TO/extchanger SOURCE_DIR
set -eu
program=$1
source_dir=$2
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# No theme of the machine's: the program's own icons, as before the package is installed.
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" XDG_DATA_DIRS="$work/share"

expected=$(for folder in "$source_dir"/data/icons/hicolor/*x*; do
  size=${folder##*/}
  echo "${size%x*} x ${size#*x}"
done | sort -n | tr '\n' ' ')

"$program" </dev/null >"$work/out" 2>&1 &
pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Drag&Drop Extension changer$' | head -n 1)
status=0
if [ -z "$window" ]; then
  echo "FAIL: no window: $(cat "$work/out")" >&2
  status=1
else
  # xprop reads a property only so far unless told: the 256-pixel picture alone is 256 KiB.
  found=$(xprop -len 100000000 -id "$window" _NET_WM_ICON | sed -n 's/.*Icon (\([0-9]* x [0-9]*\)).*/\1/p' |
    sort -n | tr '\n' ' ')
  if [ "$found" != "$expected" ]; then
    echo "FAIL: _NET_WM_ICON holds '$found', not '$expected'" >&2
    status=1
  fi
fi
kill "$pid"
wait "$pid" 2>/dev/null || true
[ "$status" -eq 0 ] && echo "window icon: $expected"
exit "$status"
