#!/bin/sh
# The real program as a desktop starts it, under an X server without a window manager (run it
# through xvfb-run): the command-line mode asks in a window when nobody can answer on the
# terminal, and with --ask=window even when standard input is a pipe nobody writes to; the
# window mode opens its window, a settings error shows the error box first (on the command line
# it never brings up the window), and without any display the window mode and --ask=window say
# so and fail.
# Usage: desktop_start_test.sh PATH/TO/extchanger
set -eu
program=$1
# The X server that xvfb-run started, whatever the caller's environment chose.
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Waits for a visible window whose name matches, and prints its id.
window_named() {
  timeout 20 xdotool search --sync --onlyvisible --name "$1" | head -n 1
}

# Gives a window the keyboard and presses a key in it, as a person would.
press() {
  xdotool windowfocus --sync "$1"
  xdotool key "$2"
}

# Waits up to 20 s for a program started in the background to end, and sets `status` to its
# exit code; kills it and sets 124, as timeout does, when it is still there. A finished program
# stays a zombie until it is waited for, which kill -0 cannot tell from a running one: its state
# in /proc can.
running() {
  state=Z
  [ -r "/proc/$1/stat" ] && read -r _ _ state _ <"/proc/$1/stat" 2>/dev/null
  [ "$state" != Z ]
}

wait_at_most_20s() {
  for _ in $(seq 100); do
    running "$1" || break
    sleep 0.2
  done
  if running "$1"; then
    kill "$1"
    wait "$1" 2>/dev/null || true
    status=124
  else
    status=0
    wait "$1" || status=$?
  fi
}

make_tree() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree/sub"
  : >"$work/tree/a.img"
  : >"$work/tree/sub/b.IMG"
}

# Command line, standard input neither terminal nor pipe: the confirmation is a window.
make_tree
"$program" "$work/tree" </dev/null >"$work/out" 2>&1 &
pid=$!
box=$(window_named '^Confirm$')
[ -n "$box" ] || fail "no Confirm window in the command-line mode"
press "$box" Escape
wait "$pid" || fail "command line after Cancel: exit code $?"
[ -e "$work/tree/a.img" ] && [ -e "$work/tree/sub/b.IMG" ] || fail "Cancel renamed files"

"$program" "$work/tree" </dev/null >"$work/out" 2>&1 &
pid=$!
box=$(window_named '^Confirm$')
press "$box" Return
wait "$pid" || fail "command line after OK: exit code $?"
[ -e "$work/tree/a.dcm" ] && [ -e "$work/tree/sub/b.dcm" ] || fail "OK did not rename"

# --ask=window, as the launchers start the program: a pipe that nobody writes to (Dolphin's
# standard input) is no script answering, the question is a window. The pipe stays open until
# the end, so a question read from it would wait for ever.
mkfifo "$work/pipe"
exec 3<>"$work/pipe"
make_tree
"$program" --ask=window "$work/tree" <&3 >"$work/out" 2>&1 &
pid=$!
box=$(window_named '^Confirm$')
[ -n "$box" ] || fail "--ask=window with a pipe: no Confirm window: $(cat "$work/out")"
press "$box" Return
wait "$pid" || fail "--ask=window after OK: exit code $?"
[ -e "$work/tree/a.dcm" ] && [ -e "$work/tree/sub/b.dcm" ] || fail "--ask=window: OK did not rename"
# The undo asks so too.
"$program" --undo --ask=window <&3 >"$work/out" 2>&1 &
pid=$!
box=$(window_named '^Confirm$')
[ -n "$box" ] || fail "--undo --ask=window with a pipe: no Confirm window: $(cat "$work/out")"
press "$box" Return
wait "$pid" || fail "--undo --ask=window after OK: exit code $?"
[ -e "$work/tree/a.img" ] && [ -e "$work/tree/sub/b.IMG" ] || fail "--ask=window: the undo did not rename back"
# Alone, as a menu entry starts it without files: the window.
"$program" --ask=window <&3 >"$work/out" 2>&1 &
pid=$!
window=$(window_named '^Drag&Drop Extension changer$')
[ -n "$window" ] || fail "--ask=window alone: no window: $(cat "$work/out")"
kill "$pid"
wait "$pid" 2>/dev/null || true

# The window mode: the window at its place, in its size.
"$program" </dev/null >"$work/out" 2>&1 &
pid=$!
window=$(window_named '^Drag&Drop Extension changer$')
geometry=$(xdotool getwindowgeometry "$window" | tr -s ' ' | tr '\n' ' ')
case "$geometry" in
  *"Position: 301,115 "*"Geometry: 233x69 "*) ;;
  *) fail "window geometry: $geometry" ;;
esac
kill "$pid"
wait "$pid" 2>/dev/null || true

# A stored value that is not text: the error box, then the window all the same.
mkdir -p "$XDG_CONFIG_HOME/Morlan"
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Morlan]\r\n"Input"=dword:00000001\r\n' \
  >"$XDG_CONFIG_HOME/Morlan/registry.reg"
"$program" </dev/null >"$work/out" 2>&1 &
pid=$!
box=$(window_named '^extchanger$')
[ -n "$box" ] || fail "no error box for a broken setting"
if xdotool search --onlyvisible --name '^Drag&Drop Extension changer$' >/dev/null; then
  fail "the window showed before the error box was answered"
fi
press "$box" Return
window=$(window_named '^Drag&Drop Extension changer$')
[ -n "$window" ] || fail "no window after the error box"
kill "$pid"
wait "$pid" 2>/dev/null || true
rm -rf "$XDG_CONFIG_HOME"

# A settings file that cannot be parsed never brings up the window on the command line. With -i
# and -o, which need no stored pair, the run says so on standard error and converts.
mkdir -p "$XDG_CONFIG_HOME/Morlan"
printf 'not a settings file\n' >"$XDG_CONFIG_HOME/Morlan/registry.reg"
make_tree
status=0
timeout 20 "$program" -y -i img -o tif "$work/tree" </dev/null >"$work/out" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "-i and -o beside a broken settings file: exit code $status: $(cat "$work/out")"
[ -e "$work/tree/a.tif" ] && [ -e "$work/tree/sub/b.tif" ] ||
  fail "-i and -o beside a broken settings file did not convert"
grep -q "^extchanger: cannot parse the settings file '.*', line 1: " "$work/out" ||
  fail "the broken settings file was not said: $(cat "$work/out")"
# Without them, asking in windows (nobody to answer on standard input), the error is a box, and
# the program ends after it, having converted nothing, with no window after the box.
make_tree
"$program" "$work/tree" </dev/null >"$work/out" 2>&1 &
pid=$!
box=$(window_named '^extchanger$')
[ -n "$box" ] || fail "no error box for a broken settings file on the command line"
[ -n "$box" ] && press "$box" Return
wait_at_most_20s "$pid"
[ "$status" -eq 1 ] || fail "the command line after the settings box: exit code $status"
[ -e "$work/tree/a.img" ] || fail "converted without the stored pair"
rm -rf "$XDG_CONFIG_HOME"

# No display at all: the window mode explains and fails; the command-line mode still runs.
if env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" </dev/null >"$work/out" 2>&1; then
  fail "window mode without a display succeeded"
fi
grep -q "needs a graphical display" "$work/out" || fail "no explanation: $(cat "$work/out")"
make_tree
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$work/tree" </dev/null \
  >"$work/out" 2>&1 || fail "command line without a display: exit code $?"
[ -e "$work/tree/a.img" ] || fail "nobody answered, yet files were renamed"
# --ask=window without a display fails at once, whatever standard input holds, and renames
# nothing.
status=0
echo | env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --ask=window "$work/tree" \
  >"$work/out" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "--ask=window without a display: exit code $status"
grep -qx "$(basename "$program"): --ask=window needs a graphical display, and there is none (neither DISPLAY nor WAYLAND_DISPLAY is set)" "$work/out" ||
  fail "--ask=window without a display said: $(cat "$work/out")"
[ -e "$work/tree/a.img" ] || fail "--ask=window without a display renamed files"
exec 3<&-

[ "$failures" -eq 0 ] || exit 1
echo "all passed"
