#!/usr/bin/env bash
# The installed file-manager action as a user meets it: PCManFM under a window manager,
# right-click on a folder, "Change extensions…", OK in the confirmation; the files below the
# folder are renamed. Run it under xvfb-run with extchanger installed where PCManFM's
# XDG_DATA_DIRS look (the package). Keeps screenshots of the context menu and the confirmation.
# Usage: pcmanfm_action_test.sh SCREENSHOT_DIR
set -euo pipefail
screenshots=$1
mkdir -p "$screenshots"
lib=$(dirname "$0")/../../scripts/lib
# shellcheck source=scripts/lib/hand.sh
source "$lib/hand.sh"
# shellcheck source=scripts/lib/desktop.sh
source "$lib/desktop.sh"
begin_session

fail() {
  echo "FAIL: $*" >&2
  import -window root "$screenshots/pcmanfm-failure.png" 2>/dev/null || true
  exit 1
}

use_private_home
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
mkdir -p "$work/folders/scans/deep"
: >"$work/folders/scans/a.img"
: >"$work/folders/scans/deep/b.IMG"
: >"$work/folders/scans/notes.txt"

start_window_manager || fail "the window manager did not start"

# Started as a desktop starts it: standard input is no terminal, so extchanger asks in a window.
pcmanfm --no-desktop "$work/folders" </dev/null >"$work/pcmanfm.log" 2>&1 &
pids+=($!)
window=$(window_named '^folders$' 20)
[ -n "$window" ] || fail "no PCManFM window: $(cat "$work/pcmanfm.log")"
sleep 1  # the folder's listing fills the view after the window maps

# The folder is the view's only item, so it sits at the top left of the icon view, right of the
# side pane of PCManFM's default layout.
xdotool mousemove --sync --window "$window" 207 100 click 3
read -r pointer_x pointer_y < <(pointer_location)

# The action's row is the one with the program's icon, whose red tag no other icon of the menu
# has: find it in the menu, which opens at the pointer.
row=
for _ in $(seq 50); do
  import -window root "$work/menu.png"
  # "1 WxH+X+Y": whether any pixel has the tag's colour, and the box around those that have it.
  row=$(convert "$work/menu.png" -crop "400x600+$pointer_x+$pointer_y" +repage \
          -fuzz 6% -fill black +opaque '#c0392b' -fill white -opaque '#c0392b' \
          -format '%[fx:mean>0] %@' info: 2>/dev/null) || true
  case "$row" in
    "1 "*) row=${row#1 } && break ;;
    *) row= && sleep 0.2 ;;
  esac
done
cp "$work/menu.png" "$screenshots/pcmanfm-action.png"
[ -n "$row" ] || fail "no \"Change extensions…\" with the program's icon in the context menu"
read -r width height x y < <(echo "$row" | sed 's/\([0-9]*\)x\([0-9]*\)+\([0-9]*\)+\([0-9]*\)/\1 \2 \3 \4/')
xdotool mousemove --sync $((pointer_x + x + width / 2)) $((pointer_y + y + height / 2)) click 1

box=$(window_named '^Confirm$' 20)
[ -n "$box" ] || fail "no confirmation after choosing the action"
import -window root "$screenshots/pcmanfm-confirm.png"
xdotool windowfocus --sync "$box"
xdotool key Return

for _ in $(seq 100); do
  [ -e "$work/folders/scans/a.dcm" ] && [ -e "$work/folders/scans/deep/b.dcm" ] && break
  sleep 0.1
done
[ -e "$work/folders/scans/a.dcm" ] && [ -e "$work/folders/scans/deep/b.dcm" ] ||
  fail "the action did not rename: $(find "$work/folders" -type f | sort | tr '\n' ' ')"
[ -e "$work/folders/scans/notes.txt" ] || fail "a file of another extension changed"
echo "all passed"
