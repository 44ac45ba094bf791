#!/usr/bin/env bash
# System calls, instructions and peak memory of extchanger next to the reference walker.
#
#   bench/syscalls.sh [--quick] [--shapes grid,flat,wide] [--fs tmpfs] [--out FILE]
#
# For each shape, one run each under `strace -c -f` of: refwalk count, refwalk both,
# extchanger answered Cancel (count pass alone) and answered OK (count + rename); the
# same on an empty folder gives the start-up calls, which are taken off. Then
# `valgrind --tool=callgrind` instructions per entry on two small trees (8x8x98 and
# 10000), again less an empty folder's run, with the functions that cost most. Then the
# peak resident set (wait4's ru_maxrss) on the 100,000-file flat tree and the
# 1,000,000-file tree (with --quick: 10,000 and 100,000 files).
# Writes FILE (default bench/syscalls.md; bench/syscalls-quick.md with --quick).
# Environment as for run.sh (EXTCHANGER, TMPFS_DIR, DISK_DIR, CC).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
tmpfs_dir=${TMPFS_DIR:-/dev/shm/extchanger-bench}
disk_dir=${DISK_DIR:-/var/tmp/extchanger-bench}
shapes=grid,flat,wide
filesystems=tmpfs
quick=0
out=""
seed=1
while [[ $# -gt 0 ]]; do
  case $1 in
    --quick) quick=1 ;;
    --shapes) shapes=$2; shift ;;
    --fs) filesystems=$2; shift ;;
    --out) out=$2; shift ;;
    *) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
  shift
done
[[ -n $out ]] || { [[ $quick == 1 ]] && out="$here/syscalls-quick.md" || out="$here/syscalls.md"; }
for tool in strace valgrind callgrind_annotate; do
  command -v $tool >/dev/null || { echo "missing $tool (see bench/README.md)" >&2; exit 1; }
done
build_tools ext_count

work=$(mktemp -d "${TMPDIR:-/tmp}/extchanger-syscalls.XXXXXX")
data="$work/data"
mkdir -p "$data"
trap 'rm -rf "$work" "$tmpfs_dir/tree" "$tmpfs_dir/empty" "$disk_dir/tree" "$disk_dir/empty"' EXIT
setup_settings "$work"

# run NAME DIR PREFIX...: one run of a command with its answer on standard input.
# Each run starts without undo journals, so that the run on the empty folder, taken away from
# the run on the tree, takes away the same start-up: earlier runs' journals are read and pruned.
run() {
  local name=$1 dir=$2; shift 2
  rm -rf "$XDG_STATE_HOME"
  case $name in
    ref_count) "$@" "$tools/refwalk" count "$dir" </dev/null ;;
    ref_both) "$@" "$tools/refwalk" both "$dir" </dev/null ;;
    ext_count) echo no | "$@" "$extchanger" "$dir" ;;
    ext_both) echo | "$@" "$extchanger" "$dir" ;;
  esac
}

tree_line() { echo "$1" >"$data/$2.tree"; }

for fs in ${filesystems//,/ }; do
  case $fs in tmpfs) base=$tmpfs_dir ;; disk) base=$disk_dir ;; *) echo "unknown fs $fs" >&2; exit 2 ;; esac
  mkdir -p "$base"; rm -rf "$base/tree" "$base/empty"; mkdir "$base/empty"
  for name in ref_count ref_both ext_count ext_both; do
    run "$name" "$base/empty" strace -c -f -o "$data/strace.$fs.empty.$name" >/dev/null 2>&1
  done
  for shape in ${shapes//,/ }; do
    spec=$(shape_spec "$shape")
    tree_line "$("$tools/gen_tree" -s "$seed" "$spec" "$base/tree")" "strace.$fs.$shape"
    echo "== strace $fs $shape" >&2
    for name in ref_count ref_both ext_count ext_both; do
      run "$name" "$base/tree" strace -c -f -o "$data/strace.$fs.$shape.$name" >/dev/null 2>&1
      "$tools/gen_tree" -s "$seed" -r "$spec" "$base/tree" >/dev/null
    done
    rm -rf "$base/tree"
  done
  rmdir "$base/empty"
done

# Instructions: user space only (callgrind does not see the kernel).
base=$tmpfs_dir
mkdir -p "$base/empty"
for spec in 8x8x98 10000; do
  echo "== callgrind $spec" >&2
  tree_line "$("$tools/gen_tree" -s "$seed" "$spec" "$base/tree")" "callgrind.$spec"
  for name in ref_count ext_count ext_both; do
    for where in tree empty; do
      run "$name" "$base/$where" valgrind --tool=callgrind \
        --callgrind-out-file="$data/callgrind.$spec.$where.$name" >/dev/null 2>&1
      "$tools/gen_tree" -s "$seed" -r "$spec" "$base/tree" >/dev/null
    done
  done
  callgrind_annotate --inclusive=no "$data/callgrind.$spec.tree.ext_count" 2>/dev/null |
    sed -n '/^-\{10,\}/,$p' | grep -E '^ *[0-9,]+ ' | head -15 >"$data/annotate.$spec.ext_count" || true
  rm -rf "$base/tree"
done
rmdir "$base/empty"

# Peak memory: the largest of three runs of each.
if [[ $quick == 1 ]]; then rss_specs="10000 10x100x100"; else rss_specs="100000 100x100x100"; fi
for spec in $rss_specs; do
  echo "== peak RSS $spec" >&2
  tree_line "$("$tools/gen_tree" -s "$seed" "$spec" "$base/tree")" "rss.$spec"
  for name in ref_count ref_both ext_count ext_both; do
    for _ in 1 2 3; do
      case $name in
        ref_count) "$tools/timeit" -- "$tools/refwalk" count "$base/tree" ;;
        ref_both) "$tools/timeit" -- "$tools/refwalk" both "$base/tree" ;;
        ext_count) "$tools/timeit" -a no -- "$extchanger" "$base/tree" ;;
        ext_both) "$tools/timeit" -a "" -- "$extchanger" "$base/tree" ;;
      esac >>"$data/rss.$spec.$name"
      "$tools/gen_tree" -s "$seed" -r "$spec" "$base/tree" >/dev/null
    done
  done
  rm -rf "$base/tree"
done

python3 "$here/syscalls_report.py" "$data" "$([[ $quick == 1 ]] && echo quick || echo full)" "$extchanger" >"$out"
echo "wrote $out" >&2
