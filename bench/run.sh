#!/usr/bin/env bash
# The comparison benchmark: extchanger against the reference walker and the usual tools,
# interleaved in shuffled rounds on the same tree, on tmpfs and on the disk, warm cache.
#
#   bench/run.sh [--quick] [--shapes grid,flat,wide] [--fs tmpfs,disk] [--rounds N]
#                [--warmup N] [--commands a,b,...] [--seed N] [--timeout S] [--out PREFIX]
#
# Writes PREFIX.md (the tables) and PREFIX.csv (one row per timed run); PREFIX is
# bench/results, or bench/results-quick with --quick (small trees, 3 rounds, 1 warm-up).
# Environment: EXTCHANGER (the binary; default build/linux/src/app/extchanger, built with
# the "linux" preset when missing), TMPFS_DIR (default /dev/shm/extchanger-bench),
# DISK_DIR (default /var/tmp/extchanger-bench), CC (default cc).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
# shellcheck source=bench/shuffle.sh
source "$here/shuffle.sh"
tmpfs_dir=${TMPFS_DIR:-/dev/shm/extchanger-bench}
disk_dir=${DISK_DIR:-/var/tmp/extchanger-bench}

shapes=grid,flat,wide
filesystems=tmpfs,disk
rounds=""
warmup=""
seed=1
timeout=600
quick=0
out=""
all_commands=ref_count,ref_both,ref_apply,ext_count,ext_both,ext_yes,ext_both_nojournal,find,bfs,fd,find_rename,mmv
commands=$all_commands

usage() { sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
while [[ $# -gt 0 ]]; do
  case $1 in
    --quick) quick=1 ;;
    --shapes) shapes=$2; shift ;;
    --fs) filesystems=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --warmup) warmup=$2; shift ;;
    --commands) commands=$2; shift ;;
    --seed) seed=$2; shift ;;
    --timeout) timeout=$2; shift ;;
    --out) out=$2; shift ;;
    *) usage ;;
  esac
  shift
done
[[ $quick == 1 ]] && : "${rounds:=3}" "${warmup:=1}" || : "${rounds:=15}" "${warmup:=2}"
[[ -n $out ]] || { [[ $quick == 1 ]] && out="$here/results-quick" || out="$here/results"; }
# The two references are what every ratio is divided by.
[[ ,$commands, == *,ref_count,* ]] || commands="ref_count,$commands"
[[ ,$commands, == *,ref_both,* ]] || commands="ref_both,$commands"
[[ ,$commands, != *,ext_yes,* || ,$commands, == *,ref_apply,* ]] || commands="ref_apply,$commands"
IFS=, read -r -a cmd_list <<<"$commands"
IFS=, read -r -a shape_list <<<"$shapes"
IFS=, read -r -a fs_list <<<"$filesystems"

# Sets argv (the command line) and answer (standard input, "-" for /dev/null) of a command.
set_command() {
  local dir=$2
  answer=-
  case $1 in
    ref_count) argv=("$tools/refwalk" count "$dir") ;;
    ref_both) argv=("$tools/refwalk" both "$dir") ;;
    ref_apply) argv=("$tools/refwalk" apply "$dir") ;;
    ext_count) argv=("$extchanger" "$dir"); answer=no ;;
    ext_both) argv=("$extchanger" "$dir"); answer="" ;;
    # Told beforehand: one walk, renaming as it goes.
    ext_yes) argv=("$extchanger" -y "$dir") ;;
    # A state folder that cannot be made: the run says so on standard error and keeps no journal.
    ext_both_nojournal) argv=(env XDG_STATE_HOME=/dev/null "$extchanger" "$dir"); answer="" ;;
    find) argv=(find "$dir" -iname '*.img') ;;
    bfs) argv=(bfs "$dir" -iname '*.img') ;;
    fd) argv=(fdfind -u -e img . "$dir") ;;
    find_rename)
      argv=(sh -c 'find "$1" -iname "*.img" -print0 | xargs -0 file-rename "s/\.img\$/.dcm/i"' sh "$dir") ;;
    mmv) argv=(mmv -p -g "$dir/;*.[iI][mM][gG]" "$dir/#1#2.dcm") ;;
    *) echo "unknown command $1" >&2; exit 2 ;;
  esac
}

renames() { case $1 in ref_both | ref_apply | ext_both* | ext_yes | find_rename | mmv) return 0 ;; esac; return 1; }

# Runs one command under timeit; extra timeit options come first.
timed() {
  local name=$1 dir=$2; shift 2
  set_command "$name" "$dir"
  if [[ $answer == - ]]; then
    "$tools/timeit" -t "$timeout" "$@" -- "${argv[@]}"
  else
    "$tools/timeit" -t "$timeout" -a "$answer" "$@" -- "${argv[@]}"
  fi
}

# Renames the tree back (untimed) and checks that the command renamed all matches or none.
restore() {
  local name=$1 spec=$2 dir=$3 line restored
  line=$("$tools/gen_tree" -s "$seed" -r "$spec" "$dir") || { echo "restore failed after $name: $line" >&2; exit 1; }
  restored=${line##*restored=}; restored=${restored%% *}
  if renames "$name"; then
    [[ $restored == "$matches" ]] || { echo "$name renamed $restored of $matches: $line" >&2; exit 1; }
  else
    [[ $restored == 0 ]] || { echo "$name renamed $restored files: $line" >&2; exit 1; }
  fi
  [[ $fs != disk ]] || sync -f "$dir"
}

# Checks what a counting command printed against the known number of matches.
verify_output() {
  local name=$1 file=$2 got
  case $name in
    ref_count | ref_both | ref_apply) got=$(sed -n 's/^matches=\([0-9]*\).*/\1/p' "$file") ;;
    find | bfs | fd) got=$(wc -l <"$file") ;;
    ext_count | ext_both*) grep -qw -- "$matches" "$file" && got=$matches || got="?" ;;
    *) return 0 ;;
  esac
  [[ $got == "$matches" ]] || { echo "$name found $got, expected $matches (output in $file)" >&2; exit 1; }
}

build_tools "$commands"
for peer in find:find bfs:bfs fd:fdfind find_rename:file-rename mmv:mmv; do
  [[ ,$commands, != *,${peer%%:*},* ]] || command -v "${peer#*:}" >/dev/null ||
    { echo "missing ${peer#*:} (see bench/README.md)" >&2; exit 1; }
done
RANDOM=$seed
work=$(mktemp -d "${TMPDIR:-/tmp}/extchanger-bench.XXXXXX")
trap 'rm -rf "$work" "$tmpfs_dir/tree" "$disk_dir/tree"' EXIT
setup_settings "$work"

csv="$out.csv"
echo "fs,shape,spec,folders,files,matches,round,position,command,wall_s,user_s,sys_s,maxrss_kib,status" >"$csv"
{
  echo "date=$(date -u +%Y-%m-%dT%H:%MZ)"
  echo "kernel=$(uname -r)"
  echo "cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1) x $(nproc)"
  echo "mode=$([[ $quick == 1 ]] && echo quick || echo full) rounds=$rounds warmup=$warmup seed=$seed"
  echo "extchanger=$extchanger ($(cd "$root" && git rev-parse --short HEAD 2>/dev/null || echo '?'))"
  echo "versions=$(find --version | head -1); $(bfs --version | head -1); $(fdfind --version); file-rename $(file-rename --version 2>&1 | sed 's/.*version //'); mmv $(dpkg-query -W -f '${Version}' mmv 2>/dev/null || echo '?')"
} >"$out.meta"

for fs in "${fs_list[@]}"; do
  case $fs in tmpfs) base=$tmpfs_dir ;; disk) base=$disk_dir ;; *) echo "unknown fs $fs" >&2; exit 2 ;; esac
  echo "fs=$fs: $(df -T "$(dirname "$base")" | awk 'NR==2 {print $2}') at $base" >>"$out.meta"
  for shape in "${shape_list[@]}"; do
    spec=$(shape_spec "$shape")
    dir="$base/tree"
    mkdir -p "$base"; rm -rf "$dir"
    line=$("$tools/gen_tree" -s "$seed" "$spec" "$dir")
    [[ $fs != disk ]] || sync -f "$dir"
    folders=${line#*folders=}; folders=${folders%% *}
    files=${line#*files=}; files=${files%% *}
    matches=${line#*matches=}; matches=${matches%% *}
    echo "== $fs $shape ($line)" >&2
    for ((w = 0; w < warmup; w++)); do
      shuffle_commands
      for name in "${order[@]}"; do
        timed "$name" "$dir" -O "$work/out.txt" >/dev/null
        [[ $w != 0 ]] || verify_output "$name" "$work/out.txt"
        restore "$name" "$spec" "$dir"
      done
    done
    for ((r = 1; r <= rounds; r++)); do
      pos=0
      shuffle_commands
      for name in "${order[@]}"; do
        pos=$((pos + 1))
        result=$(timed "$name" "$dir")
        echo "$fs,$shape,$spec,$folders,$files,$matches,$r,$pos,$name,${result// /,}" >>"$csv"
        restore "$name" "$spec" "$dir"
      done
      echo "   round $r/$rounds done" >&2
    done
    rm -rf "$dir"
  done
done

rmdir "$tmpfs_dir" "$disk_dir" 2>/dev/null || true
python3 "$here/report.py" "$csv" "$out.meta" >"$out.md"
echo "wrote $out.md and $out.csv" >&2
