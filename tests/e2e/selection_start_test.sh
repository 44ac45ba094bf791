#!/bin/sh
# The starts a file manager makes of one selection, under an X server without a window manager
# (run it through xvfb-run): Thunar's Send To starts the program once for the folders and once
# for the files of a selection, each with --ask=window. Started a moment apart, they ask once, in
# one Confirm box whose details list every file of the selection, and make one run with one
# journal, which one undo takes back; the other starts end at once, having shown nothing. A
# start killed while it asked leaves its socket behind, and the next start takes over; a socket
# or runtime folder of another user is never used; a run at a terminal, with -y or -n, neither
# joins nor is joined.
# Usage: selection_start_test.sh PATH/TO/extchanger
set -eu
# Started from other folders below.
program=$(realpath "$1")
# The X server that xvfb-run started, whatever the caller's environment chose.
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
journals=$XDG_STATE_HOME/extchanger
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Waits for a visible window whose name matches, and prints its id.
window_named() {
  timeout 20 xdotool search --sync --onlyvisible --name "$1" | head -n 1
}

confirm_boxes() {
  xdotool search --onlyvisible --name '^Confirm$' 2>/dev/null | wc -l
}

# The lines the box's "Show Details..." lists, sorted. The button follows OK; with the details
# shown, Ctrl+A and Ctrl+C copy them. Shift+Tab gives OK the keyboard again.
details_of() {
  xdotool windowfocus --sync "$1"
  xdotool key Tab space
  sleep 0.5
  xdotool key ctrl+a ctrl+c
  sleep 0.3
  xclip -o -selection clipboard | sort
  xdotool key shift+Tab
}

press() {
  xdotool windowfocus --sync "$1"
  xdotool key "$2"
}

# Whether the process is still there; a finished one stays a zombie until it is waited for,
# which kill -0 cannot tell from a running one: its state in /proc can.
running() {
  state=Z
  [ -r "/proc/$1/stat" ] && read -r _ _ state _ <"/proc/$1/stat" 2>/dev/null
  [ "$state" != Z ]
}

# Waits up to 20 s for a program started in the background to end, and sets `status` to its
# exit code; kills it and sets 124, as timeout does, when it is still there.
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

# Every file below the selection's folder, sorted.
files() {
  (cd "$work/sel" && find . -type f | sort | tr '\n' ' ')
}

journal_count() {
  find "$journals" -name '*.done' 2>/dev/null | wc -l
}

# Starts the program with --ask=window on each argument list in turn, 50 ms apart, from the
# selection's folder, as a file manager starts its action; sets `first` and `others` to their
# process ids.
start_apart() {
  first=
  others=
  for paths in "$@"; do
    # shellcheck disable=SC2086 # each list is split into its paths
    (cd "$work/sel" && exec "$program" --ask=window $paths) >>"$work/out" 2>&1 &
    if [ -z "$first" ]; then first=$!; else others="$others $!"; fi
    sleep 0.05
  done
}

# One box for the whole selection; every other start has ended with 0 by the time it shows.
expect_one_box_for() {
  case_name=$1
  expected_details=$2
  box=$(window_named '^Confirm$')
  [ -n "$box" ] || { fail "$case_name: no Confirm box: $(cat "$work/out")"; return; }
  for pid in $others; do
    wait_at_most_20s "$pid"
    [ "$status" -eq 0 ] || fail "$case_name: a start that handed its paths over: exit code $status"
  done
  sleep 0.5
  [ "$(confirm_boxes)" -eq 1 ] || fail "$case_name: $(confirm_boxes) Confirm boxes"
  details=$(details_of "$box")
  [ "$details" = "$expected_details" ] || fail "$case_name: the box lists:
$details
and not:
$expected_details"
  press "$box" Return
  wait_at_most_20s "$first"
  [ "$status" -eq 0 ] || fail "$case_name: the start that asked: exit code $status: $(cat "$work/out")"
  [ "$(confirm_boxes)" -eq 0 ] || fail "$case_name: another box after the answer"
}

new_selection() {
  rm -rf "$work/sel" "$journals" "$work/out"
  mkdir -p "$work/sel"
  for file in "$@"; do
    mkdir -p "$(dirname "$work/sel/$file")"
    : >"$work/sel/$file"
  done
}

# Two starts, as Thunar's Send To makes them: the folders, then the files of the selection.
new_selection photos/a.img photos/sub/b.IMG c.img d.img notes.txt
start_apart "$work/sel/photos" "c.img d.img notes.txt"
expect_one_box_for "two starts" "'c.img' -> 'c.dcm'
'd.img' -> 'd.dcm'
'photos/a.img' -> 'photos/a.dcm'
'photos/sub/b.IMG' -> 'photos/sub/b.dcm'"
[ "$(files)" = "./c.dcm ./d.dcm ./notes.txt ./photos/a.dcm ./photos/sub/b.dcm " ] ||
  fail "two starts: after OK: $(files)"
[ "$(journal_count)" -eq 1 ] || fail "two starts: $(journal_count) journals"
# One undo takes the whole selection back.
"$program" --undo -y >"$work/out" 2>&1 || fail "two starts: the undo: $(cat "$work/out")"
[ "$(files)" = "./c.img ./d.img ./notes.txt ./photos/a.img ./photos/sub/b.IMG " ] ||
  fail "two starts: after one undo: $(files)"

# Five starts.
new_selection one/a.img two/b.img three/c.img four/d.img five/e.img
start_apart "$work/sel/one" "$work/sel/two" "$work/sel/three" "four" "five/e.img"
expect_one_box_for "five starts" "'e.img' -> 'e.dcm'
'four/d.img' -> 'four/d.dcm'
'one/a.img' -> 'one/a.dcm'
'three/c.img' -> 'three/c.dcm'
'two/b.img' -> 'two/b.dcm'"
[ "$(files)" = "./five/e.dcm ./four/d.dcm ./one/a.dcm ./three/c.dcm ./two/b.dcm " ] ||
  fail "five starts: after OK: $(files)"
[ "$(journal_count)" -eq 1 ] || fail "five starts: $(journal_count) journals"

# A start killed while it asked leaves its socket behind; the next start takes over, and asks
# about its own selection alone.
new_selection one/a.img two/b.img
start_apart "$work/sel/one"
window_named '^Confirm$' >/dev/null
kill -KILL "$first" || fail "killed: the start had already ended"
wait "$first" 2>/dev/null || true
[ -S "$XDG_RUNTIME_DIR/extchanger-selection" ] || fail "killed: no socket left behind"
start_apart "$work/sel/two"
expect_one_box_for "after a killed start" "'two/b.img' -> 'two/b.dcm'"
[ "$(files)" = "./one/a.img ./two/b.dcm " ] || fail "after a killed start: $(files)"

# A run at a terminal or from a script (here a pipe), one with -y and one with -n neither join
# the start that gathers nor are joined: while its box is up, they do their own.
new_selection asked/a.img piped/b.img yes/c.img dry/d.img
mkfifo "$work/pipe"
exec 3<>"$work/pipe"
"$program" "$work/sel/piped" <&3 >"$work/piped.out" 2>&1 &
piped=$!
sleep 0.5
start_apart "$work/sel/asked"
box=$(window_named '^Confirm$')
[ "$(confirm_boxes)" -eq 1 ] || fail "beside a script's run: $(confirm_boxes) Confirm boxes"
"$program" --ask=window -y "$work/sel/yes" >"$work/yes.out" 2>&1 ||
  fail "-y beside the box: exit code $?: $(cat "$work/yes.out")"
"$program" --ask=window -n "$work/sel/dry" >"$work/dry.out" 2>&1 ||
  fail "-n beside the box: exit code $?: $(cat "$work/dry.out")"
grep -qx "would rename '$work/sel/dry/d.img' -> '$work/sel/dry/d.dcm'" "$work/dry.out" ||
  fail "-n beside the box said: $(cat "$work/dry.out")"
[ -e "$work/sel/yes/c.dcm" ] || fail "-y beside the box did not convert"
echo >&3
wait_at_most_20s "$piped"
[ "$status" -eq 0 ] || fail "the script's run: exit code $status: $(cat "$work/piped.out")"
[ -e "$work/sel/piped/b.dcm" ] || fail "the script's run did not convert"
[ -n "$box" ] && press "$box" Return
wait_at_most_20s "$first"
[ -e "$work/sel/asked/a.dcm" ] || fail "the start beside a script's run did not convert"
[ "$(journal_count)" -eq 3 ] || fail "beside a script's run: $(journal_count) journals, not 3"
exec 3<&-

# Only root can give a socket or a folder to another user.
if [ "$(id -u)" -eq 0 ]; then
  nobody_uid=$(id -u nobody)
  python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' \
    "$XDG_RUNTIME_DIR/extchanger-selection"
  chown nobody "$XDG_RUNTIME_DIR/extchanger-selection"
  for place in socket folder; do
    [ "$place" = folder ] && chown nobody "$XDG_RUNTIME_DIR"
    new_selection a.img
    start_apart "$work/sel/a.img"
    expect_one_box_for "beside a $place of another user" "'a.img' -> 'a.dcm'"
    [ "$place" = socket ] && where=$XDG_RUNTIME_DIR/extchanger-selection || where=$XDG_RUNTIME_DIR
    grep -qxF "$(basename "$program"): cannot meet the other starts of the selection in '$where': it belongs to another user (uid $nobody_uid); this start asks by itself" \
      "$work/out" || fail "beside a $place of another user, it said: $(cat "$work/out")"
    [ -S "$XDG_RUNTIME_DIR/extchanger-selection" ] || fail "the socket of another user was removed"
    [ "$(files)" = "./a.dcm " ] || fail "beside a $place of another user: $(files)"
  done
else
  echo "skipped: a socket and a folder of another user (needs root)"
fi

[ "$failures" -eq 0 ] || exit 1
echo "all passed"
