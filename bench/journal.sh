#!/usr/bin/env bash
# The undo journal's cost per file on tmpfs and on the disk: journal_bench.cpp against the
# release build's libraries. Usage: bench/journal.sh [FILES] [FILES_PER_FOLDER] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
tmpfs_dir=${TMPFS_DIR:-/dev/shm/extchanger-bench}/journal
disk_dir=${DISK_DIR:-/var/tmp/extchanger-bench}/journal

(cd "$root" && cmake --preset linux >/dev/null && cmake --build build/linux --target extchanger_undo -j2 >/dev/null)
mkdir -p "$root/build/bench"
"${CXX:-c++}" -O2 -std=c++20 -I"$root/src" -o "$root/build/bench/journal_bench" "$here/journal_bench.cpp" \
  "$root/build/linux/src/undo/libextchanger_undo.a" "$root/build/linux/src/core/libextchanger_core.a"

for dir in "$tmpfs_dir" "$disk_dir"; do
  rm -rf "$dir" && mkdir -p "$dir"
  echo "== $dir ($(stat -f -c %T "$dir"))"
  "$root/build/bench/journal_bench" "$dir" "$@"
  rm -rf "$dir"
done
