#!/usr/bin/env bash
# Renders the program's icon, data/extchanger.svg, into the PNG sizes of the hicolor theme under
# data/icons/. The PNGs are kept in the repository so that a build needs no SVG renderer; the
# tests render them again and compare, so an edited SVG cannot ship with stale PNGs.
# Usage: scripts/render-icons.sh [OUTPUT_FOLDER]   (default: data/icons)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-data/icons}
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "$out/hicolor/${size}x${size}/apps"
  rsvg-convert --width "$size" --height "$size" data/extchanger.svg \
    --output "$out/hicolor/${size}x${size}/apps/extchanger.png"
done
