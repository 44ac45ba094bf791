#!/usr/bin/env bash
# The Windows benchmark under Wine: ExtChanger.exe (command line and a window drop) against the
# Win32 reference walker, interleaved in shuffled rounds on the same trees on tmpfs, each run
# timed from the moment its walk starts (bench/wintime.c says how), Wine's start-up apart.
#
#   bench/run-windows.sh [--quick] [--shapes 10x10x100,grid] [--rounds N] [--warmup N]
#                        [--commands a,b,...] [--seed N] [--out PREFIX]
#
# Commands: ref_count, ref_both (refwalk_win32), cli_count (ExtChanger.exe DIR, answered
# Cancel), cli_both (answered OK), drop_both (the window, the folder dragged onto it from a
# DoDragDrop source, answered OK), cli_both_nojournal (as cli_both, with a file where the folder
# of the undo journals would be: the run says it cannot keep one and goes on without it). Rounds: 20 on trees under 50,000 files, 10 on bigger ones,
# after 2 warm-ups (--quick: 3 rounds after 1, on 10x10x100 only). Writes PREFIX.csv and
# PREFIX.meta (default bench/results-windows, or bench/results-windows-quick with --quick) and
# prints the tables of report_windows.py.
# Environment: EXTCHANGER_EXE (default build/windows/src/app/win32/ExtChanger.exe) and
# DRAG_SOURCE_EXE (default build/windows/tests/e2e/win32/drag_source.exe), built with the
# "windows" preset when missing; TMPFS_DIR (default /dev/shm/extchanger-winbench).
# Runs on a display of its own (xvfb-run) with a Wine prefix of its own in build/bench/wine.
set -euo pipefail

if [[ -z ${EXTCHANGER_OWN_DISPLAY:-} ]]; then
  export EXTCHANGER_OWN_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
# shellcheck source=scripts/lib/hand.sh
source "$root/scripts/lib/hand.sh"
# shellcheck source=bench/shuffle.sh
source "$here/shuffle.sh"
tools="$root/build/bench"
exe=${EXTCHANGER_EXE:-$root/build/windows/src/app/win32/ExtChanger.exe}
drag_source=${DRAG_SOURCE_EXE:-$root/build/windows/tests/e2e/win32/drag_source.exe}
tmpfs_dir=${TMPFS_DIR:-/dev/shm/extchanger-winbench}

shapes=10x10x100,grid
rounds=""
warmup=""
seed=1
quick=0
out=""
commands=ref_count,ref_both,cli_count,cli_both,drop_both,cli_both_nojournal

usage() {
  sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
}
while [[ $# -gt 0 ]]; do
  case $1 in
    --quick) quick=1 ;;
    --shapes) shapes=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --warmup) warmup=$2; shift ;;
    --commands) commands=$2; shift ;;
    --seed) seed=$2; shift ;;
    --out) out=$2; shift ;;
    *) usage ;;
  esac
  shift
done
if [[ $quick == 1 ]]; then
  shapes=10x10x100
  : "${rounds:=3}" "${warmup:=1}" "${out:=$here/results-windows-quick}"
else
  : "${warmup:=2}" "${out:=$here/results-windows}"
fi
IFS=, read -r -a cmd_list <<<"$commands"
IFS=, read -r -a shape_list <<<"$shapes"

fail() {
  echo "run-windows: $*" >&2
  exit 1
}

# The helpers: the timer and the tree maker for Linux, the reference walker for Windows; the
# program and the drag source from the "windows" preset when they are not there.
build_tools() {
  mkdir -p "$tools"
  local tool
  for tool in gen_tree wintime; do
    if [[ ! -x $tools/$tool || $here/$tool.c -nt $tools/$tool ]]; then
      "${CC:-cc}" -O2 -Wall -Wextra -std=c11 -o "$tools/$tool" "$here/$tool.c"
    fi
  done
  if [[ ! -x $tools/refwalk_win32.exe || $here/refwalk_win32.c -nt $tools/refwalk_win32.exe ]]; then
    x86_64-w64-mingw32-gcc -O2 -Wall -Wextra -std=c11 -o "$tools/refwalk_win32.exe" \
      "$here/refwalk_win32.c"
  fi
  if [[ ! -f $exe || ! -f $drag_source ]]; then
    echo "building ExtChanger.exe and drag_source.exe (preset windows)" >&2
    (cd "$root" && cmake --preset windows >/dev/null &&
      cmake --build build/windows --target ExtChanger drag_source -j2 >/dev/null)
  fi
}

shape_spec() {
  case $1 in grid) echo 32x32x98 ;; flat) echo 100000 ;; wide) echo 10000x10 ;; *) echo "$1" ;; esac
}

# A Wine prefix of our own, made by the tests' own script (which also spares every closing box
# Wine's two-second wait for a window manager), holding the extension pair img -> dcm.
export EXTCHANGER_WINE_STATE="$tools/wine"
wine_run() { "$root/cmake/wine-run.sh" "$@"; }
setup_wine() {
  wine_run reg add 'HKCU\Software\Morlan' /v Input /d img /f >/dev/null
  wine_run reg add 'HKCU\Software\Morlan' /v Output /d dcm /f >/dev/null
  export WINEPREFIX="$EXTCHANGER_WINE_STATE/prefix" WINEDEBUG=-all
  if command -v wine64 >/dev/null 2>&1; then
    wine=wine64
  elif [[ -x /usr/lib/wine/wine64 ]]; then
    wine=/usr/lib/wine/wine64
  else
    wine=wine
  fi
  wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
  # One server for the whole benchmark, so that no run pays for starting it (the one the setup
  # left would end half a minute after its last program).
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w
  "$wineserver" -p
  "$wine" wineboot </dev/null >/dev/null 2>&1
}

windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# The folder the program keeps its undo journals in, inside the benchmark's prefix. Wine sets
# LOCALAPPDATA from the prefix, whatever the environment says, so a run without a journal is had
# by putting a file in the folder's place, and every other run gets the folder back (with the
# journals of the runs before, as a user's would hold them).
journal_folder() {
  printf '%s/drive_c/users/%s/AppData/Local/ExtChanger' "$WINEPREFIX" "$(id -un)"
}
journal_kept() {
  local folder
  folder=$(journal_folder)
  if [[ $1 == yes ]]; then
    [[ -f $folder ]] && rm -f "$folder"
  else
    rm -rf "$folder"
    : >"$folder"
  fi
  return 0
}

# Answers the Confirm box with a key, as a user at the keyboard: Return is OK, Escape Cancel.
# No window manager gives the box the keyboard under Xvfb, so it is focused first. With
# "journal_error" first, the error box that says no journal can be kept (between the passes) is
# answered with Return before it.
answer_box() {
  local box
  if [[ $1 == journal_error ]]; then
    box=$(window_named '^Extchanger$' 60) || return 0
    [[ -n $box ]] && xdotool windowfocus --sync "$box" key Return
    shift
  fi
  box=$(window_named '^Confirm$' 60) || return 0
  [[ -n $box ]] && xdotool windowfocus --sync "$box" key "$1"
}

# True once the timer's log of root events ($1) holds a second pass that has closed the root
# twice: Wine opens the root twice per search, closes one at once and the other when the search
# ends (two opens may come merged into one event, the closes never: the walk lies between them).
second_pass_over() {
  awk '$1 == "close" {closed = 1; if (second) closes++}
       $1 == "open" {if (closed && !second) second = 1}
       END {exit !(closes >= 2)}' "$1"
}

# The window's run: ExtChanger.exe started without arguments under the timer, the tree's root
# dragged onto it from drag_source, the Confirm box answered OK by the keyboard as on the
# command line, then, once the timer has seen the second pass end, the window closed by Alt+F4.
# Nothing but a look at the timer's log every 100 ms runs beside the passes: the source answers
# no box (it would look for one every 20 ms), and the window gets no key or focus till it is done.
drop_run() {
  local dir=$1 timer_out=$2 form source_pid source_window timer_pid waited
  : >"$work/events.txt"
  "$tools/wintime" -v -w "$dir" -O "$work/program.txt" -- "$wine" "$exe" \
    >"$timer_out" 2>"$work/events.txt" &
  timer_pid=$!
  form=$(window_named '^Drag&Drop Extension changer$' 60)
  [[ -n $form ]] || fail "no ExtChanger window"
  "$wine" "$drag_source" none "$(windows_path "$dir")" </dev/null >"$work/source.txt" 2>&1 &
  source_pid=$!
  source_window=$(window_named '^Drag source$' 60)
  [[ -n $source_window ]] || fail "no drag source window"
  sleep 0.3
  drag_window_to_window "$source_window" "$form"
  answer_box Return
  for ((waited = 0; waited < 6000; waited++)); do
    second_pass_over "$work/events.txt" && break
    sleep 0.1
  done
  xdotool windowfocus --sync "$form" key alt+F4
  wait "$timer_pid" || fail "the timer failed"
  xdotool windowfocus --sync "$source_window" key alt+F4
  wait "$source_pid" || fail "the drag source ended with $?: $(cat "$work/source.txt")"
  [[ $(tr -d '\r' <"$work/source.txt") == "effect 1" ]] ||
    fail "the drop was no copy: $(cat "$work/source.txt")"
}

# Runs one command; prints "startup_ms,exit_ms,status,pass1_ms,pass2_ms,qpc1_ms,qpc2_ms"
# (empty where a command has no such value).
timed() {
  local name=$1 dir=$2 qpc answer="" startup exit_ms status pass1 pass2 extra
  local -a argv
  case $name in
    ref_count) argv=("$tools/refwalk_win32.exe" count "$(windows_path "$dir")") ;;
    ref_both) argv=("$tools/refwalk_win32.exe" both "$(windows_path "$dir")") ;;
    cli_count) argv=("$exe" "$(windows_path "$dir")"); answer=Escape ;;
    cli_both) argv=("$exe" "$(windows_path "$dir")"); answer=Return ;;
    cli_both_nojournal) argv=("$exe" "$(windows_path "$dir")"); answer="journal_error Return" ;;
    drop_both) ;;
    *) fail "unknown command $name" ;;
  esac
  journal_kept "$([[ $name == *_nojournal ]] && echo no || echo yes)"
  if [[ $name == drop_both ]]; then
    drop_run "$dir" "$work/timer.txt"
  else
    local answer_pid=""
    if [[ -n $answer ]]; then
      # shellcheck disable=SC2086 # the answer may be two words
      answer_box $answer &
      answer_pid=$!
    fi
    "$tools/wintime" -w "$dir" -O "$work/program.txt" -- "$wine" "${argv[@]}" >"$work/timer.txt"
    [[ -z $answer_pid ]] || wait "$answer_pid"
  fi
  read -r startup exit_ms status pass1 pass2 extra <"$work/timer.txt"
  [[ $status == 0 ]] || fail "$name ended with $status ($(cat "$work/program.txt"))"
  [[ -z $extra && $pass1 != -1 && ${pass2:-} != -1 ]] ||
    fail "$name: passes not told apart: $(cat "$work/timer.txt")"
  qpc=","
  if [[ $name == ref_* ]]; then
    local count
    count=$(tr -d '\r' <"$work/program.txt" | sed -n 's/^count \([0-9]*\) .*/\1/p')
    [[ $count == "$matches" ]] || fail "$name counted $count of $matches"
    qpc=$(tr -d '\r' <"$work/program.txt" | awk '$1 == "count" {c = $3} $1 == "rename" {r = $3}
      END {print c "," r}')
  fi
  case $name in
    cli_count | ref_count) [[ -z ${pass2:-} ]] || fail "$name made a second pass" ;;
    *) [[ -n ${pass2:-} ]] || fail "$name made no second pass: $(cat "$work/timer.txt")" ;;
  esac
  case $name in
    cli_both) [[ -d $(journal_folder) ]] || fail "$name kept no undo journal" ;;
    cli_both_nojournal) [[ -f $(journal_folder) ]] || fail "$name found a journal folder" ;;
  esac
  echo "$startup,$exit_ms,$status,$pass1,${pass2:-},$qpc"
}

# Renames the tree back (untimed) and checks that the command renamed all matches or none.
restore() {
  local name=$1 spec=$2 dir=$3 line restored
  line=$("$tools/gen_tree" -s "$seed" -r "$spec" "$dir") || fail "restore failed after $name: $line"
  restored=${line##*restored=}
  restored=${restored%% *}
  case $name in
    *_both | *_nojournal)
      [[ $restored == "$matches" ]] || fail "$name renamed $restored of $matches: $line" ;;
    *) [[ $restored == 0 ]] || fail "$name renamed $restored files: $line" ;;
  esac
}

build_tools
RANDOM=$seed
work=$(mktemp -d "${TMPDIR:-/tmp}/extchanger-winbench.XXXXXX")
cleanup() {
  "${wineserver:-/usr/lib/wine/wineserver}" -k 2>/dev/null || true
  rm -rf "$work" "$tmpfs_dir"
}
trap cleanup EXIT
setup_wine

csv="$out.csv"
echo "shape,spec,folders,files,matches,round,position,command,startup_ms,exit_ms,status,pass1_ms,pass2_ms,qpc1_ms,qpc2_ms" >"$csv"
{
  echo "date=$(date -u +%Y-%m-%dT%H:%MZ)"
  echo "kernel=$(uname -r)"
  echo "cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1) x $(nproc)"
  echo "wine=$("$wine" --version)"
  echo "load_before=$(cut -d' ' -f1-3 /proc/loadavg)"
  echo "warmup=$warmup seed=$seed"
  echo "extchanger=$exe ($(cd "$root" && git rev-parse --short HEAD 2>/dev/null || echo '?'))"
  echo "fs=$(df -T "$(dirname "$tmpfs_dir")" | awk 'NR==2 {print $2}') at $tmpfs_dir"
} >"$out.meta"

for shape in "${shape_list[@]}"; do
  spec=$(shape_spec "$shape")
  dir="$tmpfs_dir/tree"
  mkdir -p "$tmpfs_dir"
  rm -rf "$dir"
  line=$("$tools/gen_tree" -s "$seed" "$spec" "$dir")
  folders=${line#*folders=}
  folders=${folders%% *}
  files=${line#*files=}
  files=${files%% *}
  matches=${line#*matches=}
  matches=${matches%% *}
  shape_rounds=${rounds:-$((files < 50000 ? 20 : 10))}
  echo "== $shape ($line), $warmup warm-ups, $shape_rounds rounds" >&2
  echo "rounds[$shape]=$shape_rounds" >>"$out.meta"
  for ((w = 0; w < warmup; w++)); do
    shuffle_commands
    for name in "${order[@]}"; do
      timed "$name" "$dir" >/dev/null
      restore "$name" "$spec" "$dir"
    done
  done
  for ((r = 1; r <= shape_rounds; r++)); do
    pos=0
    shuffle_commands
    for name in "${order[@]}"; do
      pos=$((pos + 1))
      result=$(timed "$name" "$dir")
      echo "$shape,$spec,$folders,$files,$matches,$r,$pos,$name,$result" >>"$csv"
      restore "$name" "$spec" "$dir"
    done
    echo "   round $r/$shape_rounds done (load $(cut -d' ' -f1 /proc/loadavg))" >&2
  done
  rm -rf "$dir"
done
echo "load_after=$(cut -d' ' -f1-3 /proc/loadavg)" >>"$out.meta"

python3 "$here/report_windows.py" "$csv" "$out.meta"
echo "wrote $csv and $out.meta" >&2
