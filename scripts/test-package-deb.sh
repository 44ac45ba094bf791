#!/usr/bin/env bash
# Builds the Debian package as a packager would (Debian's compiler flags, no presets), checks it
# with lintian, installs it on this machine with apt-get, uses what it installed (the command
# line, the window, the PCManFM action, the Nautilus extension), then purges it and checks that
# nothing of it is left.
# Installs through sudo when not root, on a machine where extchanger is not installed otherwise;
# the package and the screenshots stay in build/package.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/package
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

if dpkg-query -W -f='${Status}' extchanger 2>/dev/null | grep -q "install ok installed"; then
  fail "extchanger is already installed; this test installs and purges it"
fi

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" -j2
rm -f "$build"/extchanger_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(echo "$build"/extchanger_*.deb)
[ -f "$deb" ] || fail "cpack made no package"
echo "== $deb"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

# No errors and no warnings but these, each kept for its reason:
# - executable-not-elf-or-script: Dolphin's service menu is executable, which Dolphin demands of
#   service menus outside the system folders; a prefix install uses the same file.
echo "== lintian"
lintian --fail-on error,warning --suppress-tags executable-not-elf-or-script "$deb"

echo "== install"
# What the package will install, and which of its folders exist already (shared ones such as
# /usr/share/applications stay after the purge).
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^$' >"$work/paths"
while read -r path; do
  [ -e "$path" ] && echo "$path"
done <"$work/paths" >"$work/existing_before"
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y "./$deb"
dpkg -L extchanger | sort >"$work/listed"
sort "$work/paths" >"$work/paths.sorted"
diff -u "$work/paths.sorted" <(grep -v '^/\.$' "$work/listed") || fail "dpkg -L differs from the package's contents"

# The desktop database the install's triggers updated offers extchanger for no file type, so it
# never becomes what a double-click on a folder or an unknown file starts.
for type in inode/directory application/octet-stream; do
  associations=$(gio mime "$type" 2>&1) || true
  if grep -q extchanger <<<"$associations"; then
    fail "gio mime $type names extchanger: $associations"
  fi
done

echo "== installed program"
[ "$(command -v extchanger)" = /usr/bin/extchanger ] || fail "extchanger is not /usr/bin/extchanger"
version=$(dpkg-deb --field "$deb" Version)
version_output=$(extchanger --version)
[ "$(head -n 1 <<<"$version_output")" = "extchanger $version" ] ||
  fail "extchanger --version says: $version_output"
echo "extchanger --version: $version_output"
[ -f /usr/share/man/man1/extchanger.1.gz ] || fail "the manual page is not installed"
mkdir -p "$work/tree/sub"
: >"$work/tree/a.img"
: >"$work/tree/sub/b.IMG"
echo | XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state extchanger "$work/tree" || fail "extchanger on a tree: exit code $?"
[ -e "$work/tree/a.dcm" ] && [ -e "$work/tree/sub/b.dcm" ] || fail "the installed program did not rename"

xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" tests/package/window_test.sh extchanger ||
  fail "the installed window"

echo "== PCManFM action"
xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  tests/package/pcmanfm_action_test.sh "$build/screenshots" || fail "the PCManFM action"
echo "screenshots: $build/screenshots/pcmanfm-action.png, $build/screenshots/pcmanfm-confirm.png"

echo "== Nautilus extension"
xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  tests/package/nautilus_extension_test.sh /usr/share/nautilus-python/extensions/extchanger.py ||
  fail "the Nautilus extension"

echo "== purge"
as_root env DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y extchanger
dpkg-query -W extchanger >/dev/null 2>&1 && fail "extchanger is still known to dpkg"
# A folder that a package installed beside it (one it recommends) owns too stays, as it should.
while read -r path; do
  if [ -e "$path" ] && ! grep -qxF "$path" "$work/existing_before" && ! dpkg -S "$path" >/dev/null 2>&1; then
    fail "left after the purge: $path"
  fi
done <"$work/paths"
echo "nothing of the package is left"
