#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time (seconds, default 60).
#   fuzz/run.sh [SECONDS]
# New inputs go to build/fuzz/corpus/<target>; the committed seeds in fuzz/corpus/<target> are
# only read. A crash leaves its input in build/fuzz/ and ends the script with a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build=build/fuzz
cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2
for target in reg_file_fuzzer command_line_fuzzer; do
  mkdir -p "$build/corpus/$target"
  dictionary=()
  if [[ -f "fuzz/$target.dict" ]]; then dictionary=(-dict="fuzz/$target.dict"); fi
  echo "== $target for $seconds s"
  "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build/$target-" "${dictionary[@]}" \
    "$build/corpus/$target" "fuzz/corpus/$target"
done
