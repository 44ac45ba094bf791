#!/usr/bin/env bash
# Every picture of the icon the repository keeps (the hicolor PNGs, which the Qt window carries
# too, and every size in the Windows .ico) is the SVG's rendering: renders them all again and compares each, so
# an edited SVG cannot ship beside stale pictures, nor the .ico drift into another drawing.
# Usage: icons_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
for tool in rsvg-convert convert identify compare; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (librsvg2-bin, imagemagick); the icons cannot be rendered" >&2
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$source_dir/scripts/render-icons.sh" "$work/fresh"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The count of pixels that differ by more than rounding; colours and transparency both count.
differing() { compare -metric AE -fuzz 1% "$1" "$2" null: 2>&1 || true; }

pngs=("$work"/fresh/data/icons/hicolor/*/apps/extchanger.png)
for fresh in "${pngs[@]}"; do
  relative=${fresh#"$work"/fresh/}
  kept=$source_dir/$relative
  if [ ! -f "$kept" ]; then fail "$relative is missing"; continue; fi
  count=$(differing "$fresh" "$kept")
  [ "$count" = 0 ] || fail "$relative differs from the SVG's rendering: $count pixels"
done

# The .ico: the same sizes in the same order, each picture the SVG's rendering at its size.
ico=src/app/win32/extchanger.ico
sizes() { identify -format '%wx%h ' "$1"; }
expected_sizes=$(sizes "$work/fresh/$ico")
kept_sizes=$(sizes "$source_dir/$ico")
if [ "$kept_sizes" != "$expected_sizes" ]; then
  fail "$ico holds the sizes $kept_sizes, not $expected_sizes"
else
  index=0
  for size in $expected_sizes; do
    convert "$work/fresh/$ico[$index]" "png32:$work/fresh-$index.png"
    convert "$source_dir/$ico[$index]" "png32:$work/kept-$index.png"
    count=$(differing "$work/fresh-$index.png" "$work/kept-$index.png")
    [ "$count" = 0 ] || fail "$ico at $size differs from the SVG's rendering: $count pixels"
    index=$((index + 1))
  done
fi

[ "$failures" -eq 0 ] || { echo "Run scripts/render-icons.sh to render them again." >&2; exit 1; }
echo "all passed"
