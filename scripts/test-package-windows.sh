#!/usr/bin/env bash
# Builds the Windows installer and the portable zip from a built Windows tree, then uses the
# installer as a user would, under Wine in a prefix of its own (never ~/.wine): a silent
# install; the files, the Start-menu shortcut, Explorer's verb and Send To entry (the program's
# drop target, registered in HKCU) and the Apps & features entry; the installed program started
# on a folder from a command line, its confirmation answered with the keyboard; a silent
# uninstall that takes everything away but the user's stored extension pair;
# an install with /D, and one on the directory page, into a folder that holds a file of the
# user's, which neither the installs nor the uninstalls touch; an install over an earlier one
# removes that one's Send To shortcut, and only then. The read-me of the zip and of the
# install is a Windows user's.
#
#   scripts/test-package-windows.sh [BUILD_DIR]     (default build/windows, already built)
#
# Needs an X display for the confirmation box: run it under xvfb-run -a. Leaves the packages in
# BUILD_DIR/packages and a screenshot of the confirmation in BUILD_DIR/package-test.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build/windows}" && pwd)
project=$(pwd)

fail() {
  echo "test-package-windows: $*" >&2
  exit 1
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
packages=$build/packages
rm -rf "$packages"
(cd "$build" && cpack -B "$packages" >/dev/null)
installer=$packages/ExtChanger-$version-win64.exe
zip=$packages/ExtChanger-$version-win64.zip
ls -l "$installer" "$zip"

# The zip: one folder with the program and the two texts, nothing else.
listing=$(cmake -E tar tf "$zip" | grep -v '/$' | sort)
expected=$(printf "ExtChanger-$version-win64/%s\n" ExtChanger.exe LICENSE.txt README.txt)
[ "$listing" = "$expected" ] || fail "the zip holds:
$listing"

state=$build/package-test
rm -rf "$state"
mkdir -p "$state/zip"
(cd "$state/zip" && cmake -E tar xf "$zip")
readme=$state/zip/ExtChanger-$version-win64/README.txt

# The read-me is opened in Notepad: plain text (no Markdown), every line ending in CRLF, ASCII
# (no code page can garble it), lines short enough to read without wrapping. It tells a Windows
# user where the program keeps what it keeps.
lines=$(tr -cd '\n' <"$readme" | wc -c)
crlf_lines=$(grep -c $'\r$' "$readme" || true)
[ "$lines" -gt 0 ] && [ "$lines" = "$crlf_lines" ] && [ "$(tail -c 2 "$readme" | od -An -c | tr -d ' ')" = '\r\n' ] ||
  fail "README.txt: $crlf_lines of its $lines lines end in CRLF"
[ "$(tr -d '\r\n' <"$readme" | tr -d ' -~' | wc -c)" -eq 0 ] || fail "README.txt holds more than ASCII"
markdown=$(tr -d '\r' <"$readme" |
  grep -nE '^ {0,3}(#|[-*+] |[0-9]+[.)] |>|\|)|`|\*\*|__|\]\(|!\[|^ {0,3}([=-] *){3,}$|<[a-z/]' || true)
[ -z "$markdown" ] || fail "README.txt has Markdown:
$markdown"
long=$(tr -d '\r' <"$readme" | awk 'length > 78 { print NR ": " $0 }')
[ -z "$long" ] || fail "README.txt has lines too long for Notepad without wrapping:
$long"
for text in "ExtChanger $version" 'HKEY_CURRENT_USER\Software\Morlan' '%LOCALAPPDATA%\ExtChanger\undo' \
    'Undo last conversion' 'Send to' 'Change extensions...' 'Show more options' 'exit code'; do
  grep -qF "$text" "$readme" || fail "README.txt does not say '$text'"
done
export EXTCHANGER_WINE_STATE=$state/wine
wine_run() {
  "$project/cmake/wine-run.sh" "$@"
}
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
# The Wine server outlives each program by half a minute; end it with the test, whatever happens.
trap 'WINEPREFIX=$EXTCHANGER_WINE_STATE/prefix "$wineserver" -k 2>/dev/null || true' EXIT

# A folder of the user's profile as Windows and as Linux name it.
windows_folder() {
  wine_run cmd /c echo "%$1%" | tr -d '\r'
}
linux_path() {
  wine_run winepath -u "$1" | tr -d '\r'
}

wine_run "$installer" /S || fail "the installer ended with exit code $?"

local_app_data=$(windows_folder LOCALAPPDATA)
app_data=$(windows_folder APPDATA)
install_dir="$local_app_data\\Programs\\ExtChanger"
installed=$(linux_path "$install_dir")
start_menu_link=$(linux_path "$app_data\\Microsoft\\Windows\\Start Menu\\Programs\\ExtChanger.lnk")
send_to_entry=$(linux_path "$app_data\\Microsoft\\Windows\\SendTo\\ExtChanger.extchanger-sendto")
old_send_to_link=$(linux_path "$app_data\\Microsoft\\Windows\\SendTo\\ExtChanger.lnk")

names=$(cd "$installed" && find . -type f | sort | tr '\n' ' ')
[ "$names" = "./ExtChanger.exe ./LICENSE.txt ./README.txt ./Uninstall.exe " ] ||
  fail "installed in $installed: $names"
cmp "$installed/README.txt" "$readme" || fail "the installed README.txt is not the zip's"
built=$(find "$build/src" -name ExtChanger.exe -print -quit)
cmp "$installed/ExtChanger.exe" "$built" ||
  fail "the installed ExtChanger.exe is not the one built"
[ -f "$start_menu_link" ] || fail "no shortcut $start_menu_link"
# The link's target is stored as a whole path, in the ANSI code page.
grep -aqF "$install_dir\\ExtChanger.exe" "$start_menu_link" ||
  fail "$start_menu_link does not lead to ExtChanger.exe"
# The Send To entry is an empty file; its extension leads to the drop handler. There is no
# shortcut there, which would pass the selection on a command line.
[ -f "$send_to_entry" ] && [ ! -s "$send_to_entry" ] || fail "no empty Send To entry $send_to_entry"
[ ! -e "$old_send_to_link" ] || fail "a Send To shortcut is there: $old_send_to_link"

# Explorer's entries, as `reg query` lists each key: the value's name (or (Default)), its type
# and its data, one per line.
clsid=$(sed -n 's/^set(EXTCHANGER_DROP_TARGET_CLSID "\(.*\)")$/\1/p' cmake/ProjectSettings.cmake)
[ -n "$clsid" ] || fail "no drop target class in cmake/ProjectSettings.cmake"
classes='HKCU\Software\Classes'
verb='shell\ExtChanger.ChangeExtensions'
registry_values() {
  { wine_run reg query "$1" 2>/dev/null || true; } | tr -d '\r' |
    sed -n 's/^ \{4\}\(.*\) \{4\}\(REG_[A-Z_]*\) \{4\}\(.*\)$/\1|\2|\3/p; s/^ \{4\}\(.*\) \{4\}\(REG_[A-Z_]*\)$/\1|\2|/p'
}
explorer_entries=(
  "$classes\\CLSID\\$clsid" "(Default)|REG_SZ|ExtChanger"
  "$classes\\CLSID\\$clsid\\LocalServer32" "(Default)|REG_SZ|\"$install_dir\\ExtChanger.exe\""
  "$classes\\.extchanger-sendto" "(Default)|REG_SZ|ExtChanger.SendTo"
  "$classes\\ExtChanger.SendTo" "(Default)|REG_SZ|ExtChanger
NeverShowExt|REG_SZ|"
  "$classes\\ExtChanger.SendTo\\DefaultIcon" "(Default)|REG_SZ|$install_dir\\ExtChanger.exe,0"
  "$classes\\ExtChanger.SendTo\\shellex\\DropHandler" "(Default)|REG_SZ|$clsid"
)
# reg query prints in an ANSI code page, the verb's ellipsis as a full stop; its exact text is
# checked below.
for type in '*' Directory 'Directory\Background'; do
  explorer_entries+=(
    "$classes\\$type\\$verb" "(Default)|REG_SZ|Change extensions.
Icon|REG_SZ|$install_dir\\ExtChanger.exe,0
MultiSelectModel|REG_SZ|Player"
    "$classes\\$type\\$verb\\DropTarget" "CLSID|REG_SZ|$clsid"
  )
done
for ((i = 0; i < ${#explorer_entries[@]}; i += 2)); do
  key=${explorer_entries[i]}
  wine_run reg query "$key" | tr -d '\r' | sed '/^$/d' >>"$state/explorer-entries.txt" || true
  values=$(registry_values "$key" | sort)
  expected=$(printf '%s\n' "${explorer_entries[i + 1]}" | sort)
  [ "$values" = "$expected" ] || fail "$key holds:
$values
not:
$expected"
done
# reg export writes UTF-16.
wine_run reg export "$classes\\Directory\\$verb" 'C:\verb.reg' /y >/dev/null
verb_text=$(iconv -f UTF-16LE -t UTF-8 "$(linux_path 'C:\verb.reg')" | tr -d '\r' | sed -n 's/^@=//p')
[ "$verb_text" = '"Change extensions…"' ] || fail "the verb's text is $verb_text"

uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ExtChanger'
# The named value's data from the uninstall entry, empty when there is none.
entry_value() {
  { wine_run reg query "$uninstall_key" /v "$1" 2>/dev/null || true; } | tr -d '\r' |
    sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}
expect_entry() {
  local value
  value=$(entry_value "$1")
  [ "$value" = "$2" ] || fail "uninstall entry: $1 is '$value', not '$2'"
}
expect_entry DisplayName ExtChanger
expect_entry DisplayVersion "$version"
expect_entry Publisher Morlan
expect_entry DisplayIcon "$install_dir\\ExtChanger.exe,0"
expect_entry InstallLocation "$install_dir"
expect_entry UninstallString "\"$install_dir\\Uninstall.exe\""
expect_entry QuietUninstallString "\"$install_dir\\Uninstall.exe\" /S"
size_kib=$(($(entry_value EstimatedSize)))
program_kib=$(($(stat -c %s "$installed/ExtChanger.exe") / 1024))
((size_kib >= program_kib && size_kib < program_kib + 1024)) ||
  fail "EstimatedSize is $size_kib KiB for a program of $program_kib KiB"

# Runs the uninstaller as Apps & features runs it without a question. It copies itself away and
# returns at once; the entry goes last, so wait for that.
uninstall_silently() {
  local quiet_uninstall uninstaller
  quiet_uninstall=$(entry_value QuietUninstallString)  # "PROGRAM" /S
  uninstaller=${quiet_uninstall#\"}
  uninstaller=${uninstaller%%\"*}
  wine_run "$uninstaller" "${quiet_uninstall##*\" }" || fail "the uninstaller ended with exit code $?"
  for _ in $(seq 120); do
    wine_run reg query "$uninstall_key" >/dev/null 2>&1 || break
    sleep 0.5
  done
  wine_run reg query "$uninstall_key" >/dev/null 2>&1 && fail "the uninstall entry is still there"
  return 0
}

# A pair the user stored before: the program must use it, and the uninstaller must keep it.
stored_key='HKCU\Software\Morlan'
wine_run reg add "$stored_key" /v Input /d log /f >/dev/null
wine_run reg add "$stored_key" /v Output /d txt /f >/dev/null

data=$(linux_path 'C:\data')
mkdir -p "$data/deep"
touch "$data/one.log" "$data/two.LOG" "$data/keep.img" "$data/deep/three.log"

# The program started on a folder from a command line (as scripts and shortcuts start it).
wine_run "$install_dir\\ExtChanger.exe" 'C:\data' &
program=$!
box=$(timeout 60 xdotool search --sync --onlyvisible --name '^Confirm$' | head -n 1) ||
  fail "no confirmation box appeared"
import -window root "$state/confirm.png"
# No window manager gives the box the keyboard under Xvfb: focus it, then press Enter (OK).
xdotool windowfocus --sync "$box" key Return
wait "$program" || fail "ExtChanger ended with exit code $?"
names=$(cd "$data" && find . -type f | sort | tr '\n' ' ')
[ "$names" = "./deep/three.txt ./keep.img ./one.txt ./two.txt " ] || fail "after the run: $names"

uninstall_silently
[ ! -e "$installed" ] || fail "left behind: $(find "$installed")"
[ ! -e "$start_menu_link" ] || fail "left behind: $start_menu_link"
[ ! -e "$send_to_entry" ] || fail "left behind: $send_to_entry"
for ((i = 0; i < ${#explorer_entries[@]}; i += 2)); do
  wine_run reg query "${explorer_entries[i]}" >/dev/null 2>&1 && fail "left behind: ${explorer_entries[i]}"
done
pair=$({ wine_run reg query "$stored_key" 2>/dev/null || true; } | tr -d '\r' |
  sed -n 's/^ *\(Input\|Output\) *REG_SZ *\(.*\)/\1=\2/p' | sort | tr '\n' ' ')
[ "$pair" = "Input=log Output=txt " ] || fail "the stored pair is now: $pair"

# A folder chosen with /D that holds a file of the user's: the install goes into a folder of its
# own inside it, an install again goes over that one, and neither these nor the uninstall touch
# the user's file.
tools=$(linux_path 'C:\Tools')
mkdir -p "$tools"
printf 'My notes on C:\\Tools\r\n\xe9t\xe9\r\n' >"$tools/README.txt"
cp "$tools/README.txt" "$state/users-README.txt"
tools_files() {
  (cd "$tools" && find . | sort | tr '\n' ' ')
}
# A Send To shortcut ExtChanger.lnk is the user's while no install is there, and stays; over an
# earlier install it is that install's, which passed the selection on a command line, and goes.
printf 'a shortcut' >"$old_send_to_link"
for round in install "install again"; do
  wine_run "$installer" /S '/D=C:\Tools' || fail "$round into C:\Tools: exit code $?"
  cmp "$tools/README.txt" "$state/users-README.txt" || fail "$round changed the user's README.txt"
  if [ "$round" = install ]; then
    [ -e "$old_send_to_link" ] || fail "the install removed the user's $old_send_to_link"
  else
    [ ! -e "$old_send_to_link" ] || fail "the install over an earlier one kept $old_send_to_link"
  fi
  [ "$(tools_files)" = ". ./ExtChanger ./ExtChanger/ExtChanger.exe ./ExtChanger/LICENSE.txt ./ExtChanger/README.txt ./ExtChanger/Uninstall.exe ./README.txt " ] ||
    fail "after the $round into C:\Tools: $(tools_files)"
  expect_entry InstallLocation 'C:\Tools\ExtChanger'
done
cmp "$tools/ExtChanger/README.txt" "$readme" || fail "C:\Tools\ExtChanger\README.txt is not the zip's"
uninstall_silently
cmp "$tools/README.txt" "$state/users-README.txt" || fail "the uninstall changed the user's README.txt"
[ "$(tools_files)" = ". ./README.txt " ] || fail "after the uninstall from C:\Tools: $(tools_files)"

# The same folder typed on the directory page, as a person installs: the page ends on the folder
# of its own too.
wine_run "$installer" &
setup=$!
page=$(timeout 60 xdotool search --sync --onlyvisible --name "^ExtChanger $version Setup" | head -n 1) ||
  fail "the installer's window did not appear"
sleep 1
# The folder's field has the keyboard on the directory page; Enter is Install.
xdotool windowfocus --sync "$page" key ctrl+a
xdotool type --delay 20 'C:\Tools'
xdotool key Return
for _ in $(seq 60); do
  [ -n "$(entry_value InstallLocation)" ] && break
  sleep 0.5
done
sleep 2
import -window root "$state/setup-finished.png"
# The finish page: the keyboard is on "Run ExtChanger", which Space clears; Enter is Finish.
xdotool windowfocus --sync "$page" key space Return
wait "$setup" || fail "the installer on the pages: exit code $?"
cmp "$tools/README.txt" "$state/users-README.txt" || fail "the install on the pages changed the user's README.txt"
[ "$(tools_files)" = ". ./ExtChanger ./ExtChanger/ExtChanger.exe ./ExtChanger/LICENSE.txt ./ExtChanger/README.txt ./ExtChanger/Uninstall.exe ./README.txt " ] ||
  fail "after the install on the pages into C:\Tools: $(tools_files)"
expect_entry InstallLocation 'C:\Tools\ExtChanger'
uninstall_silently
[ "$(tools_files)" = ". ./README.txt " ] || fail "after the uninstall from C:\Tools: $(tools_files)"

# When the folder of its own is taken too, by a folder of the user's, a silent install installs
# nothing and says so in its exit code.
mkdir "$tools/ExtChanger"
cp "$state/users-README.txt" "$tools/ExtChanger/README.txt"
status=0
wine_run "$installer" /S '/D=C:\Tools' || status=$?
[ "$status" -eq 2 ] || fail "the install into a C:\Tools\ExtChanger of the user's: exit code $status"
[ "$(tools_files)" = ". ./ExtChanger ./ExtChanger/README.txt ./README.txt " ] ||
  fail "after the refused install: $(tools_files)"
cmp "$tools/ExtChanger/README.txt" "$state/users-README.txt" || fail "the refused install changed a file"
wine_run reg query "$uninstall_key" >/dev/null 2>&1 && fail "the refused install left an uninstall entry"

echo "test-package-windows: installer and zip of ExtChanger $version pass"
