#!/usr/bin/env bash
# Builds the Linux program and runs it with the arguments given: paths convert on the command
# line; none opens the window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run >&2
cmake --preset linux >/dev/null
cmake --build --preset linux --target extchanger >/dev/null
exec build/linux/src/app/extchanger "$@"
