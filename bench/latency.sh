#!/usr/bin/env bash
# extchanger where every call waits: a FUSE pass-through (latencyfs) that sleeps a set time per
# operation, as a network share or a slow FUSE mount answers, against the threaded reference
# renamer at 1 and 16 threads and fd's parallel mv, interleaved in shuffled rounds on one tree.
#
#   bench/latency.sh [--shape 100x100] [--latency-us 1000[,US...]] [--rounds 7] [--warmup 1]
#                    [--refuse-flag] [--commands a,b,...] [--seed N] [--out PREFIX]
#
# Commands: ref_1, ref_16 (refrename -j1 / -j16), ref_1_link, ref_16_link (the same, renaming
# by a hard link under the new name and an unlink of the old), ext_yes (extchanger -y),
# ext_both (counted, then confirmed), ext_count (counted, answered no), ext_undo (--undo -y,
# taking back a -y run made untimed just before), fd (fdfind -j16 -x mv -n, when installed),
# and ext_yes_before, ext_both_before, ext_undo_before when EXTCHANGER_BEFORE names another
# build to compare. Each latency of the list is a mount of its own, with all its rounds.
# --refuse-flag: the share refuses renameat2's RENAME_NOREPLACE with EINVAL, as sshfs does;
# the commands are then by default ref_1_link, ref_16_link and ext_yes, the ratios are to
# ref_1_link, and the output is bench/results-refused.
# Writes PREFIX.md, PREFIX.csv and PREFIX.meta (default bench/results-latency). Needs /dev/fuse,
# fusermount3 and libfuse3's headers (Debian: fuse3, libfuse3-dev). The mount's kernel caches
# are off (entry, attribute and negative timeouts 0), so that every round pays for every call.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
# shellcheck source=bench/shuffle.sh
source "$here/shuffle.sh"
quick=0
shape=100x100
latencies=1000
rounds=7
warmup=1
seed=1
refuse_flag=0
out=""
commands=""
before=${EXTCHANGER_BEFORE:-}

usage() { sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
while [[ $# -gt 0 ]]; do
  case $1 in
    --shape) shape=$2; shift ;;
    --latency-us) latencies=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --warmup) warmup=$2; shift ;;
    --refuse-flag) refuse_flag=1 ;;
    --commands) commands=$2; shift ;;
    --seed) seed=$2; shift ;;
    --out) out=$2; shift ;;
    *) usage ;;
  esac
  shift
done
if [[ $refuse_flag == 1 ]]; then
  reference=ref_1_link
  : "${out:=$here/results-refused}"
  : "${commands:=ref_1_link,ref_16_link,ext_yes}"
else
  reference=ref_16
  : "${out:=$here/results-latency}"
  if [[ -z $commands ]]; then
    commands=ref_1,ref_16,ext_yes,ext_both,ext_count,ext_undo
    command -v fdfind >/dev/null && commands+=,fd
    [[ -z $before ]] || commands+=,ext_yes_before,ext_both_before,ext_undo_before
  fi
fi
[[ ,$commands, == *,$reference,* ]] || { echo "--commands needs $reference, the ratios' reference" >&2; exit 2; }
IFS=, read -r -a cmd_list <<<"$commands"
IFS=, read -r -a latency_list <<<"$latencies"

build_tools ext_both
"${CC:-cc}" -O2 -Wall -Wextra -std=c11 -o "$tools/refrename" "$here/refrename.c" -lpthread
# shellcheck disable=SC2046
"${CC:-cc}" -O2 -Wall -Wextra -std=c11 $(pkg-config --cflags fuse3) -o "$tools/latencyfs" \
  "$here/latencyfs.c" $(pkg-config --libs fuse3)

work=$(mktemp -d "${TMPDIR:-/tmp}/extchanger-latency.XXXXXX")
mounted=""
cleanup() {
  [[ -z $mounted ]] || fusermount3 -u "$mounted"
  rm -rf "$work"
}
trap cleanup EXIT
setup_settings "$work"
mkdir -p "$work/source" "$work/share"
line=$("$tools/gen_tree" -s "$seed" "$shape" "$work/source/tree")
matches=${line##*matches=}; matches=${matches%% *}
refuse_option=()
[[ $refuse_flag == 0 ]] || refuse_option=(-R)
dir=$work/share/tree

# The command timed in `argv`, and in `prepare` what is run untimed before it.
set_command() {
  answer=-
  prepare=()
  case $1 in
    ref_1) argv=("$tools/refrename" -j1 "$dir") ;;
    ref_16) argv=("$tools/refrename" -j16 "$dir") ;;
    ref_1_link) argv=("$tools/refrename" -j1 -m link "$dir") ;;
    ref_16_link) argv=("$tools/refrename" -j16 -m link "$dir") ;;
    ext_yes) argv=("$extchanger" -y "$dir") ;;
    ext_both) argv=("$extchanger" "$dir"); answer="" ;;
    ext_count) argv=("$extchanger" "$dir"); answer=no ;;
    ext_yes_before) argv=("$before" -y "$dir") ;;
    ext_both_before) argv=("$before" "$dir"); answer="" ;;
    ext_undo) prepare=("$extchanger" -y "$dir"); argv=("$extchanger" --undo -y) ;;
    ext_undo_before) prepare=("$before" -y "$dir"); argv=("$before" --undo -y) ;;
    fd) argv=(fdfind -u -e img -j16 . "$dir" -x mv -n '{}' '{.}.dcm') ;;
    *) echo "unknown command $1" >&2; exit 2 ;;
  esac
}

# Renames the tree back (untimed, in the source folder: the share would take seconds) and checks
# that the command renamed all matches or none: an undo leaves none to rename back.
restore() {
  local name=$1 restored
  line=$("$tools/gen_tree" -s "$seed" -r "$shape" "$work/source/tree")
  restored=${line##*restored=}; restored=${restored%% *}
  local expected=$matches
  [[ $name != ext_count && $name != ext_undo* ]] || expected=0
  [[ $restored == "$expected" ]] || { echo "$name renamed $restored of $matches: $line" >&2; exit 1; }
}

csv="$out.csv"
echo "shape,latency_us,matches,round,position,command,wall_s,user_s,sys_s,maxrss_kib,status" >"$csv"
{
  echo "date=$(date -u +%Y-%m-%dT%H:%MZ)"
  echo "kernel=$(uname -r)"
  echo "cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1) x $(nproc)"
  echo "load=$(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min, at the start)"
  echo "rounds=$rounds warmup=$warmup seed=$seed shape=$shape ($matches matches) latency_us=$latencies"
  echo "extchanger=$extchanger ($(cd "$root" && git rev-parse --short HEAD 2>/dev/null || echo '?'))"
  [[ -z $before ]] ||
    echo "before=$before ($(cd "$(dirname "$before")" && git rev-parse --short HEAD 2>/dev/null || echo '?'))"
  echo "fs=latencyfs over ${TMPDIR:-/tmp}$([[ $refuse_flag == 0 ]] || echo ', RENAME_NOREPLACE refused with EINVAL'), libfuse $(pkg-config --modversion fuse3); $(fdfind --version 2>/dev/null || echo 'no fdfind')"
} >"$out.meta"

RANDOM=$seed
for latency_us in "${latency_list[@]}"; do
  "$tools/latencyfs" -u "$latency_us" "${refuse_option[@]}" "$work/source" "$work/share" \
    -o max_threads=64,entry_timeout=0,attr_timeout=0,negative_timeout=0
  mounted=$work/share
  for ((round = 1 - warmup; round <= rounds; round++)); do
    shuffle_commands
    position=0
    for name in "${order[@]}"; do
      set_command "$name"
      [[ ${#prepare[@]} == 0 ]] || "${prepare[@]}" >/dev/null
      if [[ $answer == - ]]; then
        result=$("$tools/timeit" -t 600 -- "${argv[@]}")
      else
        result=$("$tools/timeit" -t 600 -a "$answer" -- "${argv[@]}")
      fi
      restore "$name"
      position=$((position + 1))
      ((round < 1)) || echo "$shape,$latency_us,$matches,$round,$position,$name,${result// /,}" >>"$csv"
    done
    ((round < 1)) || echo "$latency_us µs: round $round/$rounds done" >&2
  done
  fusermount3 -u "$mounted"
  mounted=""
done

python3 - "$csv" "$out.meta" "$reference" "$refuse_flag" >"$out.md" <<'EOF'
import csv, statistics, sys
rows = list(csv.DictReader(open(sys.argv[1])))
meta = open(sys.argv[2]).read()
reference, refused = sys.argv[3], sys.argv[4] == "1"
by_latency = {}
for row in rows:
    by = by_latency.setdefault(int(row["latency_us"]), {})
    by.setdefault(row["command"], {})[row["round"]] = float(row["wall_s"])
if refused:
    print("# extchanger on a share that refuses RENAME_NOREPLACE\n")
else:
    print("# extchanger on a share whose every call waits\n")
print("```\n" + meta + "```\n")
print(f"Wall seconds, median and min-max over the rounds; the ratio is to `{reference}` in the "
      "same round.")
order = ["ref_1", "ref_16", "ref_1_link", "ref_16_link", "ext_yes", "ext_both", "ext_count",
         "ext_undo", "fd", "ext_yes_before", "ext_both_before", "ext_undo_before"]
for latency, by in sorted(by_latency.items()):
    ref = by[reference]
    print(f"\n## {latency} µs per operation\n")
    print(f"| command | median s | min-max s | ratio to {reference} (median) |")
    print("|---|---:|---:|---:|")
    for name in [n for n in order if n in by] + sorted(set(by) - set(order)):
        times = by[name]
        values = sorted(times.values())
        ratios = [times[r] / ref[r] for r in times if r in ref]
        print(f"| `{name}` | {statistics.median(values):.3f} | {values[0]:.3f}-{values[-1]:.3f} | "
              f"{statistics.median(ratios):.2f} |")
    pairs = [(u, r) for u, r in [("ext_undo", "ext_yes"), ("ext_undo_before", "ext_yes_before")]
             if u in by and r in by]
    if pairs:
        print("\nThe undo against the `-y` run it takes back, median of the per-round ratios:\n")
        print("| undo | run | undo ÷ run (median) |")
        print("|---|---|---:|")
        for undo, run in pairs:
            ratios = [by[undo][r] / by[run][r] for r in by[undo] if r in by[run]]
            print(f"| `{undo}` | `{run}` | {statistics.median(ratios):.2f} |")
EOF
cat "$out.md"
