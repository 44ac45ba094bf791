#!/usr/bin/env bash
# Installs the build tree as `cmake --install` does into a user's prefix, into a prefix with a
# space in it, and as a system install (/usr, through DESTDIR as packages do), and checks what a
# desktop reads: the menu entry, the file-manager actions, Thunar's Send To entry and the
# Nautilus extension (syntax, the keys each file manager needs, the program they start), the
# software-centre metadata and the icons. Then it starts every launcher as its file manager
# would, with standard input a pipe that nobody writes to, and answers the confirmation window.
# Run it under xvfb-run.
# Usage: launchers_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'exec 3<&-; rm -rf "$work"' EXIT
failures=0
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
# The pipe every launcher gets as standard input; it stays open, so a question read from it
# would wait for ever.
mkfifo "$work/pipe"
exec 3<>"$work/pipe"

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

# The launchers in the key-file formats, as "file|group": the menu entry, the actions format of
# PCManFM and Caja, Dolphin's service menu, Nemo's action and Thunar's Send To entry.
launchers() {
  cat <<LAUNCHERS
applications/extchanger.desktop|Desktop Entry
file-manager/actions/extchanger.desktop|X-Action-Profile files_and_folders
kio/servicemenus/extchanger.desktop|Desktop Action changeExtensions
nemo/actions/extchanger.nemo_action|Nemo Action
Thunar/sendto/extchanger.desktop|Desktop Entry
LAUNCHERS
}
nautilus_extension=nautilus-python/extensions/extchanger.py

# What each file manager needs of its file, as "file|group|key|value" (value * = any). Every
# launcher asks in a window: some file managers hand over a pipe as standard input.
required_keys() {
  local app=applications/extchanger.desktop
  local actions=file-manager/actions/extchanger.desktop
  local dolphin=kio/servicemenus/extchanger.desktop
  local nemo=nemo/actions/extchanger.nemo_action
  local thunar=Thunar/sendto/extchanger.desktop
  cat <<KEYS
$app|Desktop Entry|Type|Application
$app|Desktop Entry|Name|*
$app|Desktop Entry|Icon|extchanger
$app|Desktop Entry|Exec|$1 --ask=window %F
$actions|Desktop Entry|Type|Action
$actions|Desktop Entry|Name|Change extensions…
$actions|Desktop Entry|Icon|extchanger
$actions|Desktop Entry|Profiles|files_and_folders;
$actions|X-Action-Profile files_and_folders|MimeTypes|all/all;
$actions|X-Action-Profile files_and_folders|Exec|$1 --ask=window %F
$dolphin|Desktop Entry|Type|Service
$dolphin|Desktop Entry|MimeType|all/all;
$dolphin|Desktop Entry|Actions|changeExtensions;
$dolphin|Desktop Action changeExtensions|Name|Change extensions…
$dolphin|Desktop Action changeExtensions|Icon|extchanger
$dolphin|Desktop Action changeExtensions|Exec|$1 --ask=window %F
$nemo|Nemo Action|Name|Change extensions…
$nemo|Nemo Action|Icon-Name|extchanger
$nemo|Nemo Action|Selection|notnone
$nemo|Nemo Action|Extensions|any;
$nemo|Nemo Action|Exec|$1 --ask=window %F
$thunar|Desktop Entry|Type|Application
$thunar|Desktop Entry|Name|Change extensions…
$thunar|Desktop Entry|Icon|extchanger
$thunar|Desktop Entry|Exec|$1 --ask=window %F
KEYS
}

# Checks one installed data folder; EXEC is how the launchers must name the program.
check_data() {
  local case_name=$1 share=$2 exec=$3 program=$4
  local file group key expected actual
  while IFS='|' read -r file group; do
    if [ ! -f "$share/$file" ]; then
      fail "$case_name: $file not installed"
      continue
    fi
    local errors
    errors=$(keyfile_errors "$share/$file")
    [ -z "$errors" ] || fail "$case_name: $errors"
  done < <(launchers)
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
  for file in applications/extchanger.desktop Thunar/sendto/extchanger.desktop; do
    desktop-file-validate "$share/$file" || fail "$case_name: desktop-file-validate $file"
  done
  # The Nautilus extension is Python that names the program by its path.
  if [ ! -f "$share/$nautilus_extension" ]; then
    fail "$case_name: $nautilus_extension not installed"
  else
    /usr/bin/python3 -c 'import ast, sys; ast.parse(open(sys.argv[1]).read())' \
      "$share/$nautilus_extension" || fail "$case_name: $nautilus_extension is no Python"
    grep -qxF "PROGRAM = \"$program\"" "$share/$nautilus_extension" ||
      fail "$case_name: $nautilus_extension does not name $program"
  fi
  [ -x "$share/kio/servicemenus/extchanger.desktop" ] ||
    fail "$case_name: Dolphin's service menu is not executable"
  appstreamcli validate --no-net "$share/metainfo/org.example.extchanger.metainfo.xml" >"$work/out" 2>&1 ||
    fail "$case_name: appstreamcli validate: $(cat "$work/out")"
  # Each language of the catalogs: the launchers' words in it, the metadata's, and the
  # program's own catalogs (validated above with the rest of each entry).
  local language
  while read -r language; do
    [ -n "$language" ] || continue
    for key in Name GenericName Comment Keywords; do
      grep -q "^$key\[$language\]=." "$share/applications/extchanger.desktop" ||
        fail "$case_name: the menu entry has no $key[$language]"
    done
    for file in file-manager/actions/extchanger.desktop kio/servicemenus/extchanger.desktop \
      nemo/actions/extchanger.nemo_action Thunar/sendto/extchanger.desktop; do
      grep -q "^Name\[$language\]=." "$share/$file" || fail "$case_name: $file has no Name[$language]"
    done
    grep -q "<summary xml:lang=\"$language\">" "$share/metainfo/org.example.extchanger.metainfo.xml" ||
      fail "$case_name: the metainfo has no summary in $language"
    for file in extchanger.mo extchanger.qm; do
      [ -s "$share/locale/$language/LC_MESSAGES/$file" ] || fail "$case_name: no $language $file"
    done
  done <"$(dirname "$0")/../../po/LINGUAS"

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

# Waits up to 20 seconds for the confirmation window and presses Enter in it; false when none
# came.
confirm_in_window() {
  local box
  box=$(timeout 20 xdotool search --sync --onlyvisible --name '^Confirm$' 2>/dev/null | head -n 1) ||
    true
  [ -n "$box" ] || return 1
  xdotool windowfocus --sync "$box"
  xdotool key Return
}

# Waits for the background process PID to end and sets `status` to its exit status; false,
# after killing it, when it is still running after 30 seconds.
ended() {
  local _
  status=0
  for _ in $(seq 300); do
    if ! kill -0 "$1" 2>/dev/null; then
      wait "$1" || status=$?
      return 0
    fi
    sleep 0.1
  done
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  return 1
}

# A fresh tree to convert: a.img and sub/b.IMG below FOLDER.
make_tree() {
  rm -rf "$1"
  mkdir -p "$1/sub"
  : >"$1/a.img"
  : >"$1/sub/b.IMG"
}

# Waits up to 20 seconds for the tree below FOLDER to be converted; false when it never is.
converted() {
  local _
  for _ in $(seq 200); do
    [ -e "$1/a.dcm" ] && [ -e "$1/sub/b.dcm" ] && return 0
    sleep 0.1
  done
  return 1
}

# Runs each launcher's Exec line as its file manager does, %F being a folder and a file, with
# the pipe as standard input; the confirmation must come as a window, and OK must convert.
# PATH_FOLDER is put first on PATH, for launchers that name the program without a folder.
check_launches() {
  local case_name=$1 share=$2 path_folder=$3
  local file group line folder tree loose pid
  rm -rf "$work/launch"
  while IFS='|' read -r file group; do
    [ -f "$share/$file" ] || continue
    line=$(value_of "$share/$file" "$group" Exec)
    folder=$work/launch/${file//\//_}
    tree=$folder/tree
    loose=$folder/loose.img
    make_tree "$tree"
    : >"$loose"
    # The formats quote as the shell does for every character a program path may hold.
    local words=() word command=()
    eval "words=($line)"
    for word in "${words[@]}"; do
      if [ "$word" = %F ]; then command+=("$tree" "$loose"); else command+=("$word"); fi
    done
    PATH="$path_folder:$PATH" "${command[@]}" <&3 >"$work/out" 2>&1 &
    pid=$!
    if ! confirm_in_window; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      fail "$case_name: $file: no confirmation window from '$line' with a pipe as input: $(cat "$work/out")"
      continue
    fi
    if ! ended "$pid"; then
      fail "$case_name: $file: still running after OK (another box?)"
      continue
    fi
    [ "$status" -eq 0 ] || fail "$case_name: $file: exit code $status: $(cat "$work/out")"
    { [ -e "$tree/a.dcm" ] && [ -e "$tree/sub/b.dcm" ] && [ -e "$folder/loose.dcm" ]; } ||
      fail "$case_name: $file: OK did not convert: $(find "$folder" -type f | sort | tr '\n' ' ')"
  done < <(launchers)
}

# The Nautilus extension through nautilus-python's own API: the menu item it gives for a
# selection, activated as Nautilus does, starts the program, which asks in a window.
check_nautilus_extension() {
  local case_name=$1 share=$2 tree=$work/launch/nautilus
  make_tree "$tree"
  /usr/bin/python3 "$(dirname "$0")/nautilus_extension_check.py" "$share/$nautilus_extension" \
    "$tree" <&3 >"$work/out" 2>&1 || {
    fail "$case_name: the Nautilus extension: $(cat "$work/out")"
    return
  }
  confirm_in_window || {
    fail "$case_name: the Nautilus extension's item brought no confirmation window"
    return
  }
  converted "$tree" || fail "$case_name: the Nautilus extension's item did not convert"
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
  check_data "$case_name" "$root/share" "$exec" "$prefix/bin/extchanger"
  check_program "$case_name" "$root/bin/extchanger"
  check_launches "$case_name" "$root/share" "$root/bin"
  # Installed through DESTDIR, the extension names a program that is not there yet.
  [ "$destdir" != - ] || check_nautilus_extension "$case_name" "$root/share"
done <<CASES
user prefix|$work/home/.local|-|$work/home/.local/bin/extchanger
prefix with a space|$work/Ann Lee/.local|-|"$work/Ann Lee/.local/bin/extchanger"
system install|/usr|$work/destdir|extchanger
CASES

[ "$failures" -eq 0 ] || exit 1
echo "all passed"
