#!/bin/sh
# Lints a manual page with every linter at hand: mandoc and groff. Any message fails, style
# suggestions included; with neither linter installed the test is skipped (exit 77).
# Usage: lint_man_page.sh PAGE
set -u
page=$1
linted=no
failed=no

if command -v mandoc >/dev/null 2>&1; then
  linted=yes
  # -T lint reports every level, style included, and exits non-zero on any of them.
  if ! messages=$(mandoc -T lint "$page" 2>&1) || [ -n "$messages" ]; then
    printf 'mandoc -T lint:\n%s\n' "$messages"
    failed=yes
  fi
fi
if command -v groff >/dev/null 2>&1; then
  linted=yes
  # groff warns on standard error but still exits 0.
  if ! messages=$(groff -man -ww -z "$page" 2>&1) || [ -n "$messages" ]; then
    printf 'groff -man -ww -z:\n%s\n' "$messages"
    failed=yes
  fi
fi

if [ "$linted" = no ]; then
  echo "neither mandoc nor groff is installed: not linted"
  exit 77
fi
[ "$failed" = no ]
