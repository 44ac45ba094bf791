#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UBSan) and runs each for a
# bounded time (seconds, default 60); scripts/test.sh runs them for 30 s each.
#   fuzz/run.sh [SECONDS]
# New inputs go to build/fuzz/corpus/<target>; the committed seeds in fuzz/corpus/<target> are
# only read. Each target's output goes to build/fuzz/<target>.log. A crash, a hang (10 s on one
# input) or memory beyond 2 GB leaves its input in build/fuzz/, whose name is printed, and the
# script ends with a failure once every target has run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build=build/fuzz
targets=(reg_file_fuzzer command_line_fuzzer argv_fuzzer journal_reader_fuzzer drop_files_fuzzer
         uri_list_fuzzer selection_part_fuzzer dicomdir_reader_fuzzer dicom_sniff_fuzzer)

cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2

failed=()
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target"
  dictionary=()
  if [[ -f "fuzz/$target.dict" ]]; then dictionary=(-dict="fuzz/$target.dict"); fi
  # Inputs found from here on are this run's: older ones in build/fuzz stay, unnamed.
  started="$build/.$target.started"
  touch "$started"
  echo "== $target for $seconds s"
  status=0
  "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/$target-" "${dictionary[@]}" \
    "$build/corpus/$target" "fuzz/corpus/$target" >"$build/$target.log" 2>&1 || status=$?
  grep -a -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::average_exec_per_sec)' \
    "$build/$target.log" || true
  if ((status != 0)); then
    tail -n 60 "$build/$target.log"
    while IFS= read -r input; do
      echo "$target failed on the input $input"
    done < <(find "$build" -maxdepth 1 -name "$target-*" -newer "$started")
    failed+=("$target")
  fi
  rm -f "$started"
done
if ((${#failed[@]})); then
  echo "fuzzing failed: ${failed[*]}" >&2
  exit 1
fi
