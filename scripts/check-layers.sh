#!/usr/bin/env bash
# Fails when a source file includes across the layers' one direction:
# app -> ui -> settings and undo -> core, with testing beside them for tests only, and nothing
# in src reaching into tests. Prints one line per offending include.
set -euo pipefail
cd "$(dirname "$0")/.."

# What each layer may include from src/, by top folder.
declare -A allowed=(
  [core]="core"
  [settings]="settings core"
  [undo]="undo core"
  [ui]="ui settings undo core"
  [app]="app ui settings undo core"
  [testing]="testing ui settings undo core"
)

status=0
while IFS= read -r file; do
  layer=${file#src/}
  layer=${layer%%/*}
  while IFS=: read -r line include; do
    target=${include%%/*}
    # Unit tests beside the code, and their fixtures, may use the fakes.
    if [[ $target == testing && ( $file == *_test.cpp || $file == *_fixture_* ) ]]; then continue; fi
    if [[ " ${allowed[$layer]:-} " != *" $target "* ]]; then
      echo "$file:$line: includes \"$include\", but $layer may include only: ${allowed[$layer]:-nothing}"
      status=1
    fi
  done < <(grep -n -o -E '^#include "[^"]+"' "$file" | sed -E 's/#include "(.*)"/\1/')
done < <(find src -name '*.cpp' -o -name '*.h' -o -name '*.c' | sort)

# Build files under src must not reach tests/ either.
while IFS= read -r hit; do
  echo "$hit: refers to tests/ from src"
  status=1
done < <(grep -n -E '(^|[^A-Za-z_])tests/' $(find src -name CMakeLists.txt) || true)

exit $status
