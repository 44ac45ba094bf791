#!/usr/bin/env bash
# The undo against the run it takes back, through the program: a tree where every file matches,
# converted with -y, then taken back with --undo -y, in alternating rounds, on tmpfs and on the
# disk. The journals go to a private state folder on the file system of ${TMPDIR:-/tmp}.
#
#   bench/undo.sh [FOLDERS] [FILES_PER_FOLDER] [ROUNDS]    (default 1000 100 5)
#
# Prints per file system the median wall time of the run and of the undo, the median of the
# per-round ratios undo ÷ run, and the largest peak RSS of each.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
quick=0
folders=${1:-1000}
per_folder=${2:-100}
rounds=${3:-5}
tmpfs_dir=${TMPFS_DIR:-/dev/shm/extchanger-bench}
disk_dir=${DISK_DIR:-/var/tmp/extchanger-bench}

build_tools ext_both
work=$(mktemp -d "${TMPDIR:-/tmp}/extchanger-undo.XXXXXX")
trap 'rm -rf "$work" "$tmpfs_dir/undo-tree" "$disk_dir/undo-tree"' EXIT
setup_settings "$work"

# FOLDERS folders of FILES_PER_FOLDER empty files, all "*.img".
make_tree() {
  local dir=$1 f
  for ((f = 0; f < folders; f++)); do
    mkdir -p "$dir/f$f"
    (cd "$dir/f$f" && seq -f "%06g.img" 1 "$per_folder" | xargs touch)
  done
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for base in "$tmpfs_dir" "$disk_dir"; do
  dir="$base/undo-tree"
  mkdir -p "$base"; rm -rf "$dir"
  make_tree "$dir"
  sync -f "$dir"
  fs=$(stat -f -c %T "$dir")
  : >"$work/rows"
  for ((r = 0; r <= rounds; r++)); do  # round 0 warms up
    run=$("$tools/timeit" -a "" -- "$extchanger" -y "$dir")
    [[ $(find "$dir" -name '*.dcm' | wc -l) == $((folders * per_folder)) ]] ||
      { echo "the run did not rename every file" >&2; exit 1; }
    sync -f "$dir"
    undo=$("$tools/timeit" -a "" -- "$extchanger" --undo -y)
    [[ $(find "$dir" -name '*.img' | wc -l) == $((folders * per_folder)) ]] ||
      { echo "the undo did not restore every file" >&2; exit 1; }
    sync -f "$dir"
    [[ $r == 0 ]] || echo "$run $undo" >>"$work/rows"
  done
  # Columns: run wall user sys rss status, then the undo's.
  echo "== $fs ($folders folders x $per_folder files, $rounds rounds; journals on $(stat -f -c %T "$work"))"
  echo "run:  median $(cut -d' ' -f1 "$work/rows" | median) s, max RSS $(cut -d' ' -f4 "$work/rows" | sort -g | tail -1) KiB"
  echo "undo: median $(cut -d' ' -f6 "$work/rows" | median) s, max RSS $(cut -d' ' -f9 "$work/rows" | sort -g | tail -1) KiB"
  echo "undo / run: median $(awk '{ print $6 / $1 }' "$work/rows" | median)"
  rm -rf "$dir"
done
