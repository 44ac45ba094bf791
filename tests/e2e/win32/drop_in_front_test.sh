#!/usr/bin/env bash
# A drop from another program, as a user makes it: ExtChanger.exe under Wine, its windows managed
# by a window manager (Openbox), and PCManFM, from which the mouse drags a file onto the window.
# The file manager has the keyboard when the drag starts; the Confirm box must come up as the
# active window on top of it, so that Enter answers the box (and renames) rather than reaching the
# file manager, which would open the file. Wine's own idea of the foreground proves nothing here
# (it names the box either way), so the window manager's active window and stacking are read.
#
#   drop_in_front_test.sh EXTCHANGER_EXE WINE_RUN STATE_DIR
#
# Starts a display of its own (xvfb-run): a window manager on a display shared with other tests
# would change what they see. STATE_DIR keeps a Wine prefix of its own, whose windows are managed.
set -euo pipefail

if [ -z "${EXTCHANGER_OWN_DISPLAY:-}" ]; then
  export EXTCHANGER_OWN_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

exe=$1
wine_run=$2
mkdir -p "$3"
state=$(cd "$3" && pwd)
lib=$(dirname "$0")/../../../scripts/lib
# shellcheck source=scripts/lib/hand.sh
source "$lib/hand.sh"
# shellcheck source=scripts/lib/desktop.sh
source "$lib/desktop.sh"

begin_session

fail() {
  echo "FAIL: $*"
  import -window root "$state/drop-in-front-failure.png" 2>/dev/null &&
    echo "screen: $state/drop-in-front-failure.png"
  exit 1
}

use_private_home
mkdir -p "$work/files"
: >"$work/files/a.img"

# The other tests' prefixes tell Wine that no window manager runs; this one has one.
export EXTCHANGER_WINE_STATE=$state
"$wine_run" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d Y /f >/dev/null 2>&1
"$wine_run" reg add 'HKCU\Software\Morlan' /v Input /d img /f >/dev/null 2>&1
"$wine_run" reg add 'HKCU\Software\Morlan' /v Output /d dcm /f >/dev/null 2>&1

start_window_manager || fail "the window manager did not start"

"$wine_run" "$exe" </dev/null >"$work/extchanger.log" 2>&1 &
pids+=($!)
form=$(window_named '^Drag&Drop Extension changer$')
[ -n "$form" ] || fail "no ExtChanger window"

pcmanfm --no-desktop "$work/files" </dev/null >"$work/pcmanfm.log" 2>&1 &
pids+=($!)
manager=$(window_named '^files$')
[ -n "$manager" ] || fail "no PCManFM window: $(cat "$work/pcmanfm.log")"
xdotool windowmove --sync "$manager" 600 100
xdotool windowsize --sync "$manager" 500 400
sleep 1 # the folder's listing fills the view after the window maps

# The user clicks the file (the view's only item, at the top left of the icon view, right of the
# side pane) and drags it onto the window, in small steps as a hand moves.
xdotool mousemove --sync --window "$manager" 207 100 click 1
sleep 0.3
[ "$(xdotool getactivewindow)" = "$manager" ] || fail "the file manager is not the active window"
read -r target_x target_y < <(middle_of "$form")
drag_from_pointer_to "$target_x" "$target_y"

box=$(window_named '^Confirm$')
[ -n "$box" ] || fail "no Confirm box after the drop"
# The window manager has its say in its own time, which a loaded machine stretches: up to 10 s.
for _ in $(seq 100); do
  active=$(xdotool getactivewindow)
  stacking=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g')
  top=$(printf '%d' "${stacking##* }")
  [ "$active" = "$box" ] && [ "$top" = "$box" ] && break
  sleep 0.1
done
[ "$active" = "$box" ] || fail "the active window is \"$(xdotool getwindowname "$active")\", not the box"
[ "$top" = "$box" ] || fail "the box is not on top: $stacking"

# Enter goes where the keyboard is: to the box's OK.
xdotool key Return
for _ in $(seq 100); do
  [ -e "$work/files/a.dcm" ] && break
  sleep 0.1
done
[ -e "$work/files/a.dcm" ] || fail "Enter did not answer the box: $(ls "$work/files")"
echo "all passed"
