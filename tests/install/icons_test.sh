#!/usr/bin/env bash
# The PNG icons kept in data/icons are the SVG's renderings: renders it again and compares every
# size, so an edited SVG cannot ship beside stale PNGs.
# Usage: icons_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$source_dir/scripts/render-icons.sh" "$work"
failures=0
for fresh in "$work"/hicolor/*/apps/extchanger.png; do
  kept=$source_dir/data/icons/${fresh#"$work"/}
  # The count of pixels that differ by more than rounding.
  differing=$(compare -metric AE -fuzz 1% "$fresh" "$kept" null: 2>&1) || true
  if [ "$differing" != 0 ]; then
    echo "FAIL: ${kept#"$source_dir"/} differs from the SVG's rendering: $differing" >&2
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || { echo "Run scripts/render-icons.sh to render them again." >&2; exit 1; }
echo "all passed"
