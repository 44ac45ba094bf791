#!/usr/bin/env bash
# Installs the build tree as `cmake --install` does into a user's prefix, into a prefix with a
# space in it, and as a system install (/usr, through DESTDIR as packages do), and checks what a
# desktop reads: the menu entry and the three file-manager actions (syntax, the keys each file
# manager needs, the program they start), the software-centre metadata and the icons.
# Usage: launchers_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Checks the syntax shared by desktop entries and the formats built on it: comments, [groups]
# and Key=Value lines (Key[locale]=Value), the first group before any key, no group twice, no
# key twice in a group. Prints what is wrong.
keyfile_errors() {
  awk '
    /^[ \t]*$/ || /^#/ { next }
    /^\[[^][]+\]$/ {
      group = $0
      if (seen_group[group]++) print FILENAME ":" NR ": group " group " twice"
      next
    }
    /^[A-Za-z0-9-]+(\[[A-Za-z0-9_@.-]+\])?[ ]*=/ {
      key = $0; sub(/[ ]*=.*/, "", key)
      if (group == "") print FILENAME ":" NR ": key " key " before any group"
      if (seen_key[group, key]++) print FILENAME ":" NR ": key " key " twice in " group
      next
    }
    { print FILENAME ":" NR ": not a comment, group or key: " $0 }
  ' "$1"
}

# Prints the value of KEY in GROUP of a key file; nothing when it is missing.
value_of() {
  awk -v group="[$2]" -v key="$3" '
    /^\[/ { in_group = ($0 == group); next }
    in_group && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }
  ' "$1"
}

# What each file manager needs of its file, as "file|group|key|value" (value * = any):
# the menu entry, the actions format of PCManFM and Caja, Dolphin's service menu, Nemo's action.
required_keys() {
  local app=applications/extchanger.desktop
  local actions=file-manager/actions/extchanger.desktop
  local dolphin=kio/servicemenus/extchanger.desktop
  local nemo=nemo/actions/extchanger.nemo_action
  cat <<KEYS
$app|Desktop Entry|Type|Application
$app|Desktop Entry|Name|*
$app|Desktop Entry|Icon|extchanger
$app|Desktop Entry|Exec|$1 %F
$actions|Desktop Entry|Type|Action
$actions|Desktop Entry|Name|Change extensions…
$actions|Desktop Entry|Icon|extchanger
$actions|Desktop Entry|Profiles|files_and_folders;
$actions|X-Action-Profile files_and_folders|MimeTypes|all/all;
$actions|X-Action-Profile files_and_folders|Exec|$1 %F
$dolphin|Desktop Entry|Type|Service
$dolphin|Desktop Entry|MimeType|all/all;
$dolphin|Desktop Entry|Actions|changeExtensions;
$dolphin|Desktop Action changeExtensions|Name|Change extensions…
$dolphin|Desktop Action changeExtensions|Icon|extchanger
$dolphin|Desktop Action changeExtensions|Exec|$1 %F
$nemo|Nemo Action|Name|Change extensions…
$nemo|Nemo Action|Icon-Name|extchanger
$nemo|Nemo Action|Selection|notnone
$nemo|Nemo Action|Extensions|any;
$nemo|Nemo Action|Exec|$1 %F
KEYS
}

# Checks one installed data folder; EXEC is how the launchers must name the program.
check_data() {
  local case_name=$1 share=$2 exec=$3
  local file group key expected actual
  for file in applications/extchanger.desktop file-manager/actions/extchanger.desktop \
      kio/servicemenus/extchanger.desktop nemo/actions/extchanger.nemo_action; do
    if [ ! -f "$share/$file" ]; then
      fail "$case_name: $file not installed"
      continue
    fi
    local errors
    errors=$(keyfile_errors "$share/$file")
    [ -z "$errors" ] || fail "$case_name: $errors"
  done
  while IFS='|' read -r file group key expected; do
    [ -f "$share/$file" ] || continue
    actual=$(value_of "$share/$file" "$group" "$key")
    if [ -z "$actual" ]; then
      fail "$case_name: $file [$group] has no $key"
    elif [ "$expected" != "*" ] && [ "$actual" != "$expected" ]; then
      fail "$case_name: $file [$group] $key=$actual, expected $expected"
    fi
  done < <(required_keys "$exec")

  # Never the default opener of anything: the menu entry claims no file type.
  grep -q '^MimeType=' "$share/applications/extchanger.desktop" &&
    fail "$case_name: the menu entry lists MimeType"
  desktop-file-validate "$share/applications/extchanger.desktop" ||
    fail "$case_name: desktop-file-validate"
  [ -x "$share/kio/servicemenus/extchanger.desktop" ] ||
    fail "$case_name: Dolphin's service menu is not executable"
  appstreamcli validate --no-net "$share/metainfo/org.example.extchanger.metainfo.xml" >"$work/out" 2>&1 ||
    fail "$case_name: appstreamcli validate: $(cat "$work/out")"

  local size
  [ -f "$share/icons/hicolor/scalable/apps/extchanger.svg" ] || fail "$case_name: no SVG icon"
  for size in 16 22 24 32 48 64 128 256; do
    actual=$(identify -format '%wx%h' "$share/icons/hicolor/${size}x${size}/apps/extchanger.png" 2>&1) ||
      true
    [ "$actual" = "${size}x${size}" ] || fail "$case_name: icon ${size}x${size}: $actual"
  done
}

# The program the launchers of a prefix start is there and converts a tree.
check_program() {
  local case_name=$1 program=$2
  mkdir -p "$work/tree/sub"
  : >"$work/tree/a.img"
  : >"$work/tree/sub/b.IMG"
  echo | XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" "$program" "$work/tree" >"$work/out" 2>&1 ||
    fail "$case_name: $program: exit code $?: $(cat "$work/out")"
  [ -e "$work/tree/a.dcm" ] && [ -e "$work/tree/sub/b.dcm" ] ||
    fail "$case_name: $program did not rename"
  rm -rf "$work/tree"
}

# Each case: name, install prefix, DESTDIR (- for none), how the launchers name the program.
while IFS='|' read -r case_name prefix destdir exec; do
  root=$prefix
  if [ "$destdir" = - ]; then
    cmake --install "$build" --prefix "$prefix" >"$work/out" 2>&1 ||
      { fail "$case_name: cmake --install: $(cat "$work/out")"; continue; }
  else
    root=$destdir$prefix
    DESTDIR=$destdir cmake --install "$build" --prefix "$prefix" >"$work/out" 2>&1 ||
      { fail "$case_name: cmake --install: $(cat "$work/out")"; continue; }
  fi
  check_data "$case_name" "$root/share" "$exec"
  check_program "$case_name" "$root/bin/extchanger"
done <<CASES
user prefix|$work/home/.local|-|$work/home/.local/bin/extchanger
prefix with a space|$work/Ann Lee/.local|-|"$work/Ann Lee/.local/bin/extchanger"
system install|/usr|$work/destdir|extchanger
CASES

[ "$failures" -eq 0 ] || exit 1
echo "all passed"
