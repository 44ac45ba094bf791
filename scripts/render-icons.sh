#!/usr/bin/env bash
# Renders the program's one icon, data/extchanger.svg, into every picture of it the repository
# keeps: the PNG sizes of the hicolor theme under data/icons/ (which the Qt window carries too)
# and the Windows program's src/app/win32/extchanger.ico (16, 24, 32, 48 and 256 pixels, 32-bit
# with alpha). They are kept so that a build needs no SVG renderer; the tests render them again
# and compare, so an edited SVG cannot ship with stale pictures.
# Needs rsvg-convert (librsvg2-bin) and ImageMagick's convert (imagemagick).
# Usage: scripts/render-icons.sh [OUTPUT_ROOT]   (default: the repository; the same paths below it)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-.}
svg=data/extchanger.svg
render() {  # SIZE FILE
  mkdir -p "$(dirname "$2")"
  rsvg-convert --width "$1" --height "$1" --format png "$svg" --output "$2"
}

for size in 16 22 24 32 48 64 128 256; do
  render "$size" "$out/data/icons/hicolor/${size}x${size}/apps/extchanger.png"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frames=()
for size in 16 24 32 48 256; do
  render "$size" "$work/$size.png"
  frames+=("$work/$size.png")
done
mkdir -p "$out/src/app/win32"
# No dates in the PNG that holds the 256-pixel picture, so that rendering again changes nothing.
convert "${frames[@]}" -define png:exclude-chunks=date,time "$out/src/app/win32/extchanger.ico"
