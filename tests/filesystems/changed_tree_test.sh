#!/usr/bin/env bash
# The program run by root on a tree that another user (nobody) can write, while that user
# changes it: between the count and OK (a folder swapped for a link to one of root's, files
# moved away), and in the instant of each rename (a racer exchanging a listed file with a
# folder). On a tmpfs and on ext4 in a loop image, in a private mount namespace. The program
# must rename only what it counted, inside what it was named, never a folder, and say what
# changed.
#
# Usage: changed_tree_test.sh EXTCHANGER EXCHANGE_RACER
# Exits 77 (skipped) when not root or when mounting is not permitted here.
set -u

program=$1
racer=$2

# shellcheck source=tests/filesystems/mount_session.sh
source "$(dirname "$0")/mount_session.sh"
enter_private_mount_namespace "a tree another user writes while root runs the program" "$0" "$@"
begin_work changed
chmod 755 "$work"

# Runs a command as the other user.
as_other() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }

# Lays out the other user's tree "$point/home/named" with the files $@ (paths inside it), and
# root's own "$point/victim" with v1.img, v2.img and a.img.
make_trees() {
  rm -rf "$point/home" "$point/victim"
  mkdir -p "$point/home/named" "$point/victim"
  local file
  for file in "$@"; do
    mkdir -p "$(dirname "$point/home/named/$file")"
    echo "$file" >"$point/home/named/$file"
  done
  echo v1 >"$point/victim/v1.img"
  echo v2 >"$point/victim/v2.img"
  echo root >"$point/victim/a.img"
  chown -R 65534:65534 "$point/home"
}

# Runs the program on $2... with the answer OK given only after $1 (a command) has run, while
# the question waits.
answer_after() {
  local change=$1
  shift
  rm -f "$work/answer"
  mkfifo "$work/answer"
  "$program" "$@" <"$work/answer" >"$work/out" 2>"$work/err" &
  local pid=$!
  exec 3>"$work/answer"
  local tries
  for ((tries = 0; tries < 300; tries++)); do
    grep -q "REALLY" "$work/out" && break
    sleep 0.1
  done
  $change
  echo >&3
  exec 3>&-
  wait $pid
}

victim_untouched() {
  local what=$1
  [ "$(cat "$point/victim/v1.img" "$point/victim/v2.img" "$point/victim/a.img" 2>/dev/null)" = "v1
v2
root" ] || fail "$what: root's folder was touched: $(ls "$point/victim")"
}

# The change each row makes while the question waits, as the other user.
swap_named_folder() { as_other sh -c 'cd "$1" && mv named named.moved && ln -s ../victim named' sh "$point/home"; }
move_files_away() { as_other mv "$point/home/named/sub" "$point/home/away"; }

changed_before_ok() {
  local status
  make_trees a.img
  answer_after swap_named_folder "$point/home/named"
  status=$?
  [ $status -eq 1 ] || fail "named folder swapped for a link: exit $status"
  victim_untouched "named folder swapped for a link"
  grep -q "cannot read folder '.*named': it changed since it was counted" "$work/err" ||
    fail "named folder swapped for a link said: $(cat "$work/err")"

  make_trees a.img
  answer_after swap_named_folder "$point/home/named/a.img"
  status=$?
  [ $status -eq 1 ] || fail "named file's folder swapped for a link: exit $status"
  victim_untouched "named file's folder swapped for a link"
  grep -q "it changed since it was counted" "$work/err" ||
    fail "named file's folder swapped for a link said: $(cat "$work/err")"

  make_trees a.img sub/b.img sub/c.img
  answer_after move_files_away "$point/home/named"
  status=$?
  [ $status -eq 1 ] || fail "files moved away: exit $status"
  [ -e "$point/home/named/a.dcm" ] || fail "files moved away: the file left was not renamed"
  grep -q "files counted in '.*named' are gone: 2 were moved or deleted after the count" \
    "$work/err" || fail "files moved away said: $(cat "$work/err")"
}

# Whole runs while the other user exchanges a listed file with a folder as fast as it can.
racer_at_every_rename() {
  local round met=0 racer_pid renamed_folder
  for ((round = 0; round < 100; round++)); do
    make_trees f1.img f2.img f3.img f4.img f5.img sub.img/inside
    # Not through a function: $! must be the racer itself, which setpriv becomes.
    setpriv --reuid=65534 --regid=65534 --clear-groups "$racer" "$point/home/named" f3.img sub.img &
    racer_pid=$!
    "$program" -y -i img -o dcm "$point/home/named" </dev/null >"$work/out" 2>"$work/err"
    kill $racer_pid 2>/dev/null
    wait $racer_pid 2>/dev/null
    grep -q "put in its place" "$work/err" && met=$((met + 1))
    renamed_folder=$(find "$point/home/named" -mindepth 1 -type d -name '*.dcm')
    [ -z "$renamed_folder" ] || fail "racer, round $round: a folder was renamed: $renamed_folder"
    victim_untouched "racer, round $round"
  done
  echo "[$fs] the racer was met at a rename in $met of 100 runs"
}

mount_fs() {
  case $fs in
    tmpfs) mount -t tmpfs -o mode=755 tmpfs "$point" ;;
    ext4) new_loop 64 && mkfs.ext4 -q "$loop" && mount "$loop" "$point" ;;
  esac
}

# The other user's trees lie below $work, in the temp folder ($TMPDIR, else /tmp).
if ! as_other test -x "$work"; then
  echo "skipped: the other user (nobody) cannot reach $work; set TMPDIR to a folder it can"
  exit 77
fi

for fs in tmpfs ext4; do
  mount_point_for_fs || continue
  chmod 755 "$point"
  before_failures=$failures
  changed_before_ok
  racer_at_every_rename
  [ $failures -eq $before_failures ] && echo "ok [$fs]"
  unmount_fs
done

[ $failures -eq 0 ] || { echo "$failures failures"; exit 1; }
