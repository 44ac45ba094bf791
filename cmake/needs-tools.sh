#!/bin/sh
# Runs a test's command when every program it needs is on the PATH, and otherwise skips the test
# (exit 77) saying which are missing. Usage: needs-tools.sh TOOL... -- COMMAND [ARGUMENT...]
missing=
while [ "$#" -gt 0 ] && [ "$1" != -- ]; do
  command -v "$1" >/dev/null 2>&1 || missing="$missing $1"
  shift
done
if [ "$#" -eq 0 ]; then
  echo "usage: needs-tools.sh TOOL... -- COMMAND [ARGUMENT...]" >&2
  exit 2
fi
shift
if [ -n "$missing" ]; then
  echo "Skipped: this test needs$missing, not found on the PATH."
  exit 77
fi
exec "$@"
