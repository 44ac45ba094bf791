#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, skipping those already there.
# Usage: scripts/install-deps.sh [run|test]   (run: what building the Linux program needs)
set -euo pipefail

# gettext builds the catalogs, qt6-l10n-tools (lrelease) and qt6-tools-dev (its CMake package) the
# window's.
run_packages=(cmake make g++ qt6-base-dev gettext qt6-l10n-tools qt6-tools-dev)
# libclang-rt-14-dev holds clang's libFuzzer and sanitizer runtimes, which clang only recommends.
# fonts-noto-cjk: a face with the Japanese letters for Wine in a Japanese locale, whose window
# tests look for them.
# samba, gvfs-backends and gvfs-fuse: the mount tests' share as GNOME Files mounts it (no
# service starts at their install on these machines; the test starts its own smbd).
test_packages=("${run_packages[@]}" googletest libgtest-dev clang libclang-rt-14-dev xvfb xauth xdotool xclip imagemagick fonts-dejavu-core fonts-wine fonts-noto-cjk
               g++-mingw-w64-x86-64 wine wine64 locales mandoc zsh fish nsis
               desktop-file-utils appstream librsvg2-bin dpkg-dev lintian libglib2.0-bin pcmanfm libfm-modules openbox x11-utils
               python3-gi gir1.2-nautilus-4.0 dcmtk python3-pydicom python3-pyatspi at-spi2-core
               dbus-daemon qt6-translations-l10n
               fuse3 exfat-fuse exfatprogs fusefat dosfstools ntfs-3g bindfs mergerfs xfsprogs btrfs-progs util-linux
               openssh-server sshfs iproute2 rclone
               samba gvfs-backends gvfs-fuse)

case "${1:-test}" in
  run) wanted=("${run_packages[@]}") ;;
  test) wanted=("${test_packages[@]}") ;;
  *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
