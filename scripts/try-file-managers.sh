#!/usr/bin/env bash
# Tries "Change extensions…" in real file managers, as a person would: each file manager is
# started in a private home under Xvfb and Openbox, with a session bus of its own; a folder is
# right-clicked, the entry is found on the screen by reading it (tesseract) and chosen, the
# confirmation window is answered with OK, and the files below the folder must have been
# renamed. The context menus are kept as screenshots in docs/.
#
# Run by hand, not by scripts/test.sh: the file managers take a good while to install and start
# (as root: apt-get install nautilus python3-nautilus dolphin thunar caja caja-actions
# tesseract-ocr tesseract-ocr-eng openbox xdotool imagemagick xvfb). The launchers are those of
# BUILD_DIR, installed into the private home as `cmake --install --prefix ~/.local` does. Run as
# root, the file managers run as the unprivileged user nobody, as people run them.
#
# Usage: xvfb-run -a -s "-screen 0 1280x800x24" scripts/try-file-managers.sh BUILD_DIR [NAME...]
#   NAME: nautilus, dolphin, thunar, caja (default: all four), thunar-selection (Send To on a
#   folder and two files, which Thunar hands to two starts of the program: one box must ask)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "$1")
shift
[ $# -gt 0 ] || set -- nautilus dolphin thunar caja
screenshots=$PWD/docs
# shellcheck source=scripts/lib/hand.sh
source scripts/lib/hand.sh
# shellcheck source=scripts/lib/desktop.sh
source scripts/lib/desktop.sh
begin_session
use_private_home
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
# An AddressSanitizer build reports Qt's own leaks at exit; they are no matter here.
export ASAN_OPTIONS=detect_leaks=0
# GTK 4 draws without OpenGL under Xvfb.
export GSK_RENDERER=cairo
cmake --install "$build" --prefix "$HOME/.local" >"$work/install.log"
export PATH=$HOME/.local/bin:$PATH

# Runs a command as the person trying: nobody when this script runs as root.
as_user() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"
  else
    "$@"
  fi
}
# A session bus of its own, in the private home. The services that GNOME Files would start
# through it to index the home (tracker) are left out: they keep a small machine busy for
# minutes and are no part of a context menu.
mkdir -p "$XDG_DATA_HOME/dbus-1/services"
for service in org.freedesktop.Tracker3.Miner.Files org.freedesktop.Tracker3.Miner.Files.Control \
    org.freedesktop.Tracker3.Miner.Extract \
    org.freedesktop.LocalSearchProvider3; do
  printf '[D-BUS Service]\nName=%s\nExec=/bin/false\n' "$service" \
    >"$XDG_DATA_HOME/dbus-1/services/$service.service"
done
# The display's cookie, where the user trying can read it: xvfb-run keeps it to root.
if [ "$(id -u)" -eq 0 ] && [ -n "${XAUTHORITY:-}" ]; then
  cp "$XAUTHORITY" "$work/Xauthority"
  export XAUTHORITY=$work/Xauthority
fi
[ "$(id -u)" -ne 0 ] || chown -R nobody:nogroup "$work"
{ read -r DBUS_SESSION_BUS_ADDRESS && read -r bus_pid; } < <(as_user dbus-daemon --session \
  --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS
pids+=("$bus_pid")
start_window_manager || { echo "the window manager did not start" >&2; exit 1; }

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Prints "X Y", the middle of the first place on the screen that reads WORD, followed on the
# same line by a word that starts with NEXT when NEXT is given (nothing when none does). The
# screen is read in grey at three times its size, word by word, where tesseract reads small
# menu text well.
find_text() {
  import -window root "$work/screen.png"
  convert "$work/screen.png" -colorspace gray -resize 300% "$work/screen3.png"
  tesseract "$work/screen3.png" - --psm 11 tsv 2>/dev/null | awk -F'\t' -v word="$1" -v next_word="$2" '
    $1 == 5 && $12 != "" { n++; text[n] = $12; left[n] = $7; top[n] = $8; width[n] = $9; height[n] = $10 }
    END {
      for (i = 1; i <= n; i++) {
        if (text[i] != word) continue
        if (next_word == "") {
          print int((left[i] + width[i] / 2) / 3), int((top[i] + height[i] / 2) / 3)
          exit
        }
        for (j = 1; j <= n; j++) {
          gap = left[j] - left[i] - width[i]
          if (index(text[j], next_word) == 1 && gap >= 0 && gap < 3 * height[i] &&
              top[j] - top[i] < height[i] && top[i] - top[j] < height[i]) {
            print int((left[i] + left[j] + width[j]) / 6), int((top[i] + height[i] / 2) / 3)
            exit
          }
        }
      }
    }'
}

# Waits up to SECONDS for the screen to read WORD NEXT and prints where, as find_text does.
wait_for_text() {
  local _ at
  for _ in $(seq "$3"); do
    at=$(find_text "$1" "$2")
    [ -n "$at" ] && echo "$at" && return 0
    sleep 1
  done
  return 1
}

make_folders() {
  rm -rf "$work/folders"
  as_user mkdir -p "$work/folders/scans/deep"
  as_user touch "$work/folders/scans/a.img" "$work/folders/scans/deep/b.IMG" \
    "$work/folders/scans/notes.txt"
}

# Right-clicks the folder "scans" in the window, shows the menu, and keeps it as
# docs/NAME-action.png. Follows SUBMENU first when given (Thunar's "Send To").
open_menu_and_choose() {
  local name=$1 submenu=${2:-} at x y
  at=$(wait_for_text scans "" 30) || { fail "$name: no folder \"scans\" on the screen"; return 1; }
  read -r x y <<<"$at"
  # The folder's icon sits above its name.
  xdotool mousemove --sync "$x" $((y - 20)) click 1
  sleep 0.5
  xdotool click 3
  if [ -n "$submenu" ]; then
    at=$(wait_for_text "${submenu% *}" "${submenu#* }" 10) ||
      { fail "$name: no \"$submenu\" in the context menu"; import -window root "$screenshots/$name-action.png"; return 1; }
    read -r x y <<<"$at"
    xdotool mousemove --sync "$x" "$y"
    sleep 1
  fi
  at=$(wait_for_text Change extensions 10) || {
    fail "$name: no \"Change extensions…\" in the context menu"
    import -window root "$screenshots/$name-action.png"
    return 1
  }
  read -r x y <<<"$at"
  xdotool mousemove --sync "$x" "$y"
  sleep 0.5
  import -window root "$screenshots/$name-action.png"
  xdotool click 1
}

# Answers the confirmation with OK and checks the renames.
confirm_and_check() {
  local name=$1 box _
  box=$(window_named '^Confirm$' 30)
  [ -n "$box" ] || { fail "$name: no confirmation window after choosing the entry"; return 1; }
  xdotool windowfocus --sync "$box"
  xdotool key Return
  for _ in $(seq 100); do
    [ -e "$work/folders/scans/a.dcm" ] && [ -e "$work/folders/scans/deep/b.dcm" ] && break
    sleep 0.1
  done
  if [ -e "$work/folders/scans/a.dcm" ] && [ -e "$work/folders/scans/deep/b.dcm" ] &&
     [ -e "$work/folders/scans/notes.txt" ]; then
    echo "$name: \"Change extensions…\" renamed the files"
  else
    fail "$name: the entry did not rename: $(find "$work/folders" -type f | sort | tr '\n' ' ')"
  fi
}

# Thunar's Send To on a selection of a folder and two files, which it hands to two starts of the
# program: one Confirm box must ask about all of them, kept as docs/thunar-selection.png, and
# one run with one journal rename them.
try_thunar_selection() {
  local at x y pid box boxes
  make_folders
  as_user touch "$work/folders/c.img" "$work/folders/d.img"
  as_user thunar "$work/folders" </dev/null >"$work/thunar-selection.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  at=$(wait_for_text scans "" 30) || {
    fail "thunar selection: no folder \"scans\" on the screen: $(cat "$work/thunar-selection.log")"
    import -window root "$screenshots/thunar-selection.png"
    return 1
  }
  read -r x y <<<"$at"
  xdotool mousemove --sync "$x" $((y - 20)) click 1
  sleep 0.5
  xdotool key ctrl+a
  sleep 0.5
  xdotool click 3
  at=$(wait_for_text Send To 10) || { fail "thunar selection: no \"Send To\" in the context menu"; return 1; }
  read -r x y <<<"$at"
  xdotool mousemove --sync "$x" "$y"
  sleep 1
  at=$(wait_for_text Change extensions 10) || { fail "thunar selection: no \"Change extensions…\""; return 1; }
  read -r x y <<<"$at"
  xdotool mousemove --sync "$x" "$y" click 1
  box=$(window_named '^Confirm$' 30)
  [ -n "$box" ] || { fail "thunar selection: no confirmation window"; return 1; }
  # Time for a second box, were there one.
  sleep 3
  import -window root "$screenshots/thunar-selection.png"
  boxes=$(xdotool search --onlyvisible --name '^Confirm$' | wc -l)
  [ "$boxes" -eq 1 ] || fail "thunar selection: $boxes Confirm boxes"
  xdotool windowfocus --sync "$box"
  xdotool key Return
  sleep 3
  local renamed journals
  renamed=$(cd "$work/folders" && find . -name '*.dcm' | sort | tr '\n' ' ')
  journals=$(find "$HOME/.local/state/extchanger" -name '*.done' | wc -l)
  if [ "$renamed" = "./c.dcm ./d.dcm ./scans/a.dcm ./scans/deep/b.dcm " ] && [ "$journals" -eq 1 ]; then
    echo "thunar selection: one box, one run, one journal renamed: $renamed"
  else
    fail "thunar selection: renamed $renamed with $journals journals"
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# Starts a file manager on the folders, tries the entry, and ends it.
try_one() {
  local name=$1 submenu=$2 pid
  shift 2
  make_folders
  as_user "$@" </dev/null >"$work/$name.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  if open_menu_and_choose "$name" "$submenu"; then confirm_and_check "$name" || true; fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  sleep 1
}

for name in "$@"; do
  case $name in
    nautilus) try_one nautilus "" nautilus --new-window "$work/folders" ;;
    dolphin) try_one dolphin "" dolphin --new-window "$work/folders" ;;
    thunar) try_one thunar "Send To" thunar "$work/folders" ;;
    thunar-selection) try_thunar_selection ;;
    caja) try_one caja "Caja-Actions actions" caja --no-desktop "$work/folders" ;;
    *) echo "unknown file manager: $name" >&2; exit 2 ;;
  esac
done
[ "$failures" -eq 0 ] || exit 1
echo "all passed"
