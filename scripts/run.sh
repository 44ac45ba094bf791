#!/usr/bin/env bash
# Builds the Linux program and runs it with the arguments given: paths convert on the command
# line; none opens the window. Builds without the tests, so it needs only the run packages.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run >&2
cmake -S . -B build/run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build/run --target extchanger -j2 >/dev/null
exec build/run/src/app/extchanger "$@"
