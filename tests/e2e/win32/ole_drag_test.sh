#!/usr/bin/env bash
# A drag with DoDragDrop, as Wine's file managers and most Windows programs make one, from a
# small source program onto the window of ExtChanger.exe, by the mouse (xdotool): one Confirm box
# counting the files dragged, the effect reported to the source a copy (never a move, which
# would have the source delete the files), and the answer ANSWER (ok renames, cancel does not).
#
#   ole_drag_test.sh EXTCHANGER_EXE DRAG_SOURCE_EXE WINE_RUN STATE_DIR ok|cancel
#
# Starts a display of its own (xvfb-run) and keeps a Wine prefix of its own in STATE_DIR, so
# that no other test's window or box is under the mouse or found in place of this one's.
set -euo pipefail

if [ -z "${EXTCHANGER_OWN_DISPLAY:-}" ]; then
  export EXTCHANGER_OWN_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

exe=$1
source=$2
wine_run=$3
mkdir -p "$4"
export EXTCHANGER_WINE_STATE
EXTCHANGER_WINE_STATE=$(cd "$4" && pwd)
answer=$5
lib=$(dirname "$0")/../../../scripts/lib
# shellcheck source=scripts/lib/hand.sh
source "$lib/hand.sh"
# shellcheck source=scripts/lib/desktop.sh
source "$lib/desktop.sh"

begin_session

fail() {
  echo "FAIL: $*"
  exit 1
}

mkdir -p "$work/files"
for name in a.img b.IMG c.txt; do printf %s "$name" >"$work/files/$name"; done
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

"$wine_run" "$exe" </dev/null >"$work/extchanger.log" 2>&1 &
pids+=($!)
form=$(window_named '^Drag&Drop Extension changer$')
[ -n "$form" ] || fail "no ExtChanger window"

"$wine_run" "$source" "$answer" "$(windows_path "$work/files/a.img")" \
  "$(windows_path "$work/files/b.IMG")" "$(windows_path "$work/files/c.txt")" \
  </dev/null >"$work/source.log" 2>&1 &
source_pid=$!
pids+=("$source_pid")
source_window=$(window_named '^Drag source$')
[ -n "$source_window" ] || fail "no drag source window"
sleep 0.5

drag_window_to_window "$source_window" "$form"
for _ in $(seq 300); do
  kill -0 "$source_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$source_pid" 2>/dev/null && fail "the drag source did not finish: $(cat "$work/source.log")"
report=$(tr -d '\r' <"$work/source.log")
echo "$report"

expected="effect 1
box Confirm: Do you REALLY want to convert 2 files changing the extension .IMG to have the extension .dcm?"
[ "$report" = "$expected" ] || fail "the source saw another drop"
case $answer in
  ok) present="a.dcm b.dcm c.txt" absent="a.img b.IMG" ;;
  *) present="a.img b.IMG c.txt" absent="a.dcm b.dcm" ;;
esac
for name in $present; do [ -e "$work/files/$name" ] || fail "$name is missing"; done
for name in $absent; do [ ! -e "$work/files/$name" ] || fail "$name is there"; done
echo "all passed"
