#!/usr/bin/env bash
# Builds and runs every test: the Linux build under AddressSanitizer and UBSan, every fuzz
# target for 30 s, the Windows build under Wine and its installer and zip, then the Debian
# package, installed on this machine and removed again.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
scripts/check-layers.sh
cmake --workflow --preset linux-asan
fuzz/run.sh 30
if grep -q '"name": "windows"' CMakePresets.json; then
  xvfb-run -a -s "-screen 0 1280x1024x24" cmake --workflow --preset windows
  xvfb-run -a -s "-screen 0 1280x1024x24" scripts/test-package-windows.sh build/windows
fi
scripts/test-package-deb.sh
