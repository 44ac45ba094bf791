#!/usr/bin/env bash
# The program on the file systems people keep files on, each mounted for real in a private mount
# namespace: ext4, xfs and btrfs on loop devices, exFAT and FAT through FUSE (as a desktop mounts
# an SD card without the kernel's drivers), NTFS through ntfs-3g, the FUSE layers bindfs and
# mergerfs, rclone's mount of a local folder as its remote, without its cache of written files
# and with it, and sshfs, which reaches an sshd on the loopback of a network namespace of the
# test's own, logged in once as root and once as another user (nobody) on a folder of root's
# files, to which fs.protected_hardlinks refuses that user hard links, and a Samba share in a
# network namespace of its own as GNOME Files mounts it, through gvfs. On each: a conversion and
# its undo, an undo after the file system was mounted again, a case-only change, a taken name
# kept (and kept by an undo), and a run killed after every one of its name-changing calls, then
# taken back or run again. On the FUSE ones, where the program renames side by side, also names
# taken among many renames and a wider tree killed after every call.
#
# Usage: filesystems_test.sh EXTCHANGER FAULT_PRELOAD
# Exits 77 (skipped) when mounting is not permitted here; a file system whose tools or driver
# are missing is skipped with the reason, and the test fails only on a wrong result.
set -u

program=$1
preload=$2

# shellcheck source=tests/filesystems/mount_session.sh
source "$(dirname "$0")/mount_session.sh"
enter_private_mount_namespace "mounting file systems" "$0" "$@"
begin_work filesystems
trap 'stop_sshd; stop_gvfs_smb; end_work' EXIT

# The tree's files with their contents, one per line, sorted.
listing() {
  (cd "$1" && find . -type f -printf '%P\n' | LC_ALL=C sort | while IFS= read -r file; do
    printf '%s=%s\n' "$file" "$(cat "$file")"
  done)
}

# Makes the files named "name=content" under the folder $1, emptied first. On the mount of
# another user's sshfs login they are then given to root on the server, in folders that user
# may change: root's files, which that user may rename but not link.
make_tree() {
  local root=$1
  shift
  rm -rf "$root"
  mkdir -p "$root"
  local entry
  for entry in "$@"; do
    mkdir -p "$(dirname "$root/${entry%%=*}")"
    printf '%s' "${entry#*=}" >"$root/${entry%%=*}"
  done
  if [ "$fs" = sshfs-other-user ]; then
    local served=$work/sshfs-other-user-export${root#"$point"}
    chown -R root:root "$served" && chmod -R a-w,a+r "$served" && find "$served" -type d -exec chmod 0777 {} +
  fi
  return 0
}

# An sshd on 127.0.0.1:2222 in a network namespace of its own, held by $net_holder; sshfs is
# started in it too, and its mount is this namespace's. False, having said why, when it cannot
# run here.
start_sshd() {
  [ -n "${net_holder:-}" ] && return 0
  local ssh=$work/ssh
  [ -x /usr/sbin/sshd ] && command -v sshfs >/dev/null || { echo "no sshd or sshfs"; return 1; }
  [ "$(sysctl -n fs.protected_hardlinks 2>/dev/null)" = 1 ] ||
    { echo "fs.protected_hardlinks is not 1"; return 1; }
  unshare -n sleep 100000 &
  net_holder=$!
  sleep 0.2
  in_test_network ip link set lo up || { echo "no network namespace can be made here"; return 1; }
  # The other user reads the keys it is let in by, and reaches its export.
  chmod 711 "$work"
  mkdir -p "$ssh" /run/sshd
  chmod 755 "$ssh"
  ssh-keygen -q -t ed25519 -N "" -f "$ssh/host_key" && ssh-keygen -q -t ed25519 -N "" -f "$ssh/client_key" || return 1
  cp "$ssh/client_key.pub" "$ssh/authorized_keys"
  chmod 644 "$ssh/authorized_keys"
  cat >"$ssh/sshd_config" <<CONFIG
ListenAddress 127.0.0.1
Port 2222
HostKey $ssh/host_key
PidFile $ssh/sshd.pid
AuthorizedKeysFile $ssh/authorized_keys
StrictModes no
UsePAM no
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
Subsystem sftp internal-sftp
ForceCommand internal-sftp
CONFIG
  in_test_network /usr/sbin/sshd -f "$ssh/sshd_config" -E "$ssh/sshd.log" || { cat "$ssh/sshd.log"; return 1; }
}

stop_sshd() {
  [ -n "${net_holder:-}" ] || return 0
  [ -f "$work/ssh/sshd.pid" ] && kill "$(cat "$work/ssh/sshd.pid")" 2>/dev/null
  kill "$net_holder" 2>/dev/null
  net_holder=""
}

in_test_network() { nsenter -t "$net_holder" -n "$@"; }

# Mounts the local folder that serves as $fs's remote on $point, with rclone's cache of written
# files for rclone-writes (kept beside it, so that a mount made again finds what it still has to
# write) and without it for rclone-off.
mount_rclone() {
  local remote=$work/$fs-remote
  command -v rclone >/dev/null || { echo "no rclone"; return 1; }
  mkdir -p "$remote" &&
    rclone mount --daemon --config "$work/rclone.conf" --cache-dir "$work/$fs-cache" \
      --vfs-cache-mode "${fs#rclone-}" ":local:$remote" "$point"
}

# --- gvfs-smb: GNOME Files' network share -------------------------------------------------
# A Samba share on 127.0.0.1 in a network namespace of its own, held by $gvfs_net_holder,
# mounted as GNOME Files mounts it: gio asks gvfsd on a D-Bus session bus of the test's own,
# and gvfsd-fuse shows the share under $gvfs_run/gvfs, a fuse.gvfsd-fuse mount, which is bound
# on $point. That mount takes renameat2's RENAME_NOREPLACE but keeps it only by a look before a
# rename that replaces, and makes no hard links: the program claims the new name by an
# exclusive create there.
gvfs_share=smb://127.0.0.1/share

# Runs a command in the share's network namespace, with the test's session bus.
in_gvfs_session() {
  nsenter -t "$gvfs_net_holder" -n env DBUS_SESSION_BUS_ADDRESS="unix:path=$gvfs_run/bus" \
    XDG_RUNTIME_DIR="$gvfs_run" GVFS_REMOTE_VOLUME_MONITOR_IGNORE=1 "$@"
}

# Starts smbd, serving $work/gvfs-export as "share" to root (password "secret"), a session bus
# and gvfsd. False, having said why, when they cannot run here.
start_gvfs_smb() {
  [ -n "${gvfs_net_holder:-}" ] && return 0
  local tool samba=$work/samba
  for tool in /usr/sbin/smbd /usr/bin/smbpasswd /usr/bin/dbus-daemon /usr/bin/gio \
    /usr/libexec/gvfsd /usr/libexec/gvfsd-fuse /usr/libexec/gvfsd-smb; do
    [ -x "$tool" ] || { echo "no $tool"; return 1; }
  done
  unshare -n sleep 100000 &
  gvfs_net_holder=$!
  sleep 0.2
  gvfs_run=$work/gvfs-run
  mkdir -m 700 "$gvfs_run"
  in_gvfs_session ip link set lo up || { echo "no network namespace can be made here"; return 1; }
  mkdir -p "$samba"/{lock,state,cache,pid,private} "$work/gvfs-export"
  cat >"$samba/smb.conf" <<CONFIG
[global]
  interfaces = lo
  bind interfaces only = yes
  smb ports = 445
  disable netbios = yes
  server role = standalone server
  lock directory = $samba/lock
  state directory = $samba/state
  cache directory = $samba/cache
  pid directory = $samba/pid
  private dir = $samba/private
  ncalrpc dir = $samba/lock/ncalrpc
  passdb backend = tdbsam:$samba/private/passdb.tdb
  log file = $samba/log
  load printers = no
  printcap name = /dev/null
  disable spoolss = yes
[share]
  path = $work/gvfs-export
  read only = no
CONFIG
  printf 'secret\nsecret\n' | smbpasswd -c "$samba/smb.conf" -a -s root >/dev/null || return 1
  in_gvfs_session smbd -D -s "$samba/smb.conf" || { cat "$samba/log"; return 1; }
  in_gvfs_session dbus-daemon --session --address="unix:path=$gvfs_run/bus" --fork \
    --print-pid >"$gvfs_run/bus.pid" || return 1
  # Its own process group, with the gvfsd-fuse and gvfsd-smb it starts, all ended together.
  in_gvfs_session setsid /usr/libexec/gvfsd >"$work/gvfsd.log" 2>&1 &
  gvfsd_pid=$!
  local tries
  for ((tries = 0; tries < 100; tries++)); do
    grep -q " $gvfs_run/gvfs .* fuse.gvfsd-fuse " /proc/self/mountinfo && return 0
    sleep 0.1
  done
  echo "gvfsd-fuse did not mount $gvfs_run/gvfs: $(cat "$work/gvfsd.log")"
  return 1
}

# Ends what start_gvfs_smb started: the share's mount, gvfsd and its helpers, the bus, smbd
# and the network namespace.
stop_gvfs_smb() {
  [ -n "${gvfs_net_holder:-}" ] || return 0
  umount -l "$gvfs_run/gvfs" 2>/dev/null
  [ -n "${gvfsd_pid:-}" ] && kill -- -"$gvfsd_pid" 2>/dev/null
  [ -f "$gvfs_run/bus.pid" ] && kill "$(cat "$gvfs_run/bus.pid")" 2>/dev/null
  [ -f "$work/samba/pid/smbd.pid" ] && kill "$(cat "$work/samba/pid/smbd.pid")" 2>/dev/null
  kill "$gvfs_net_holder" 2>/dev/null
  gvfs_net_holder=""
  gvfsd_pid=""
}

# Mounts the share with gio, answering its questions (user, domain, password) as a person
# would, and binds it on $point. Mounted again, the share's folder fails with EIO until the
# kernel's entry for the folder of the mount before times out, a second or so.
mount_gvfs_smb() {
  local share="$gvfs_run/gvfs/smb-share:server=127.0.0.1,share=share" tries
  printf 'root\nWORKGROUP\nsecret\n' | in_gvfs_session timeout 60 gio mount "$gvfs_share" >/dev/null ||
    return 1
  for ((tries = 0; tries < 100; tries++)); do
    ls "$share" >/dev/null 2>&1 && break
    sleep 0.1
  done
  mount --bind "$share" "$point"
}

unmount_gvfs_smb() { in_gvfs_session timeout 60 gio mount -u "$gvfs_share"; }
# --- end of gvfs-smb -----------------------------------------------------------------------

# Mounts the folder $2 of the server as the user $1 on $point.
mount_sshfs() {
  in_test_network sshfs -p 2222 -o IdentityFile="$work/ssh/client_key",StrictHostKeyChecking=no \
    -o UserKnownHostsFile=/dev/null,BatchMode=yes "$1@127.0.0.1:$2" "$point"
}

expect_listing() {
  local what=$1 root=$2 expected=$3 actual
  actual=$(listing "$root")
  [ "$actual" = "$expected" ] || fail "$what: expected
$expected
got
$actual"
}

run() { "$program" "$@" </dev/null >"$work/out" 2>"$work/err"; }

# Mounts the file system named $fs on $point, a new one on the loop device $loop; prints why
# not and fails when it cannot.
mount_fs() {
  case $fs in
    ext4) new_loop 64 && mkfs.ext4 -q "$loop" && mount "$loop" "$point" ;;
    xfs) new_loop 320 && mkfs.xfs -q "$loop" && mount "$loop" "$point" ;;
    btrfs) new_loop 128 && mkfs.btrfs -q "$loop" >/dev/null && mount "$loop" "$point" ;;
    exfat) new_loop 64 && mkfs.exfat "$loop" >/dev/null && mount.exfat-fuse "$loop" "$point" ;;
    fat) new_loop 64 && mkfs.fat "$loop" >/dev/null && fusefat -o rw+ "$loop" "$point" ;;
    ntfs) new_loop 64 && mkntfs -F -Q -q "$loop" && ntfs-3g "$loop" "$point" ;;
    bindfs) mkdir -p "$work/bindfs-source" && bindfs "$work/bindfs-source" "$point" ;;
    mergerfs) mkdir -p "$work/mergerfs-branch" && mergerfs "$work/mergerfs-branch" "$point" ;;
    rclone-*) mount_rclone ;;
    sshfs) start_sshd && mkdir -p "$work/sshfs-export" && mount_sshfs root "$work/sshfs-export" ;;
    sshfs-other-user)
      start_sshd && mkdir -p "$work/sshfs-other-user-export" &&
        chmod 0777 "$work/sshfs-other-user-export" &&
        mount_sshfs nobody "$work/sshfs-other-user-export" ;;
    gvfs-smb) start_gvfs_smb && mount_gvfs_smb ;;
  esac
}

# Unmounts the file system and mounts it again, as a reboot or a card taken out and put back
# does: FUSE file systems number their files anew, btrfs its device. Another mount made in
# between takes the device number it gave up, as one does on a busy system.
remount_fs() {
  umount "$point" || return 1
  mkdir -p "$work/holder"
  mount -t tmpfs extchanger-holder "$work/holder" || return 1
  local status=0
  case $fs in
    ext4 | xfs | btrfs) mount "$loop" "$point" || status=1 ;;
    exfat) mount.exfat-fuse "$loop" "$point" || status=1 ;;
    fat) fusefat -o rw+ "$loop" "$point" || status=1 ;;
    ntfs) ntfs-3g "$loop" "$point" || status=1 ;;
    bindfs) bindfs "$work/bindfs-source" "$point" || status=1 ;;
    mergerfs) mergerfs "$work/mergerfs-branch" "$point" || status=1 ;;
    rclone-*) mount_rclone || status=1 ;;
    sshfs) mount_sshfs root "$work/sshfs-export" || status=1 ;;
    sshfs-other-user) mount_sshfs nobody "$work/sshfs-other-user-export" || status=1 ;;
    gvfs-smb) { unmount_gvfs_smb && mount_gvfs_smb; } || status=1 ;;
  esac
  umount "$work/holder"
  return $status
}

# Whether the mounted file system takes two spellings of a name for one.
case_insensitive() {
  touch "$point/probe.a" && [ -e "$point/PROBE.A" ]
  local answer=$?
  rm -f "$point/probe.a"
  return $answer
}

conversion_and_undo() {
  local t=$point/t before converted="a.dcm=a
b.dcm=b
sub/c.dcm=c
x.txt=x"
  make_tree "$t" a.img=a b.IMG=b sub/c.img=c x.txt=x
  before=$(listing "$t")
  run -y -i img -o dcm "$t" || fail "conversion exit $?: $(cat "$work/err")"
  [ -s "$work/err" ] && fail "conversion said: $(cat "$work/err")"
  expect_listing "conversion" "$t" "$converted"
  # Without its cache rclone has written every file to its remote once the run has ended: there
  # an empty claim written late once replaced, and then removed, the file renamed over it.
  [ "$fs" = rclone-off ] && expect_listing "conversion, on the remote" "$work/$fs-remote/t" "$converted"
  run --undo -y || fail "undo exit $?: $(cat "$work/err")"
  expect_listing "undo" "$t" "$before"
}

undo_after_remount() {
  local t=$point/t before
  make_tree "$t" a.img=a sub/c.img=c
  before=$(listing "$t")
  # FAT keeps times to two seconds, and fusefat stamps a renamed file with the time of its
  # rename: renamed in a later slot than they were written, the files must still be known.
  [ "$fs" = fat ] && sleep 2.1
  run -y -i img -o dcm "$t" || fail "conversion before the remount exit $?: $(cat "$work/err")"
  if ! remount_fs >"$work/mount.log" 2>&1; then
    fail "cannot mount it again: $(tr '\n' ' ' <"$work/mount.log")"
    return
  fi
  run --undo -y || fail "undo after the remount exit $?: $(cat "$work/err")"
  expect_listing "undo after the remount" "$t" "$before"
}

# Counted first, then renamed after OK, as a run that asks is: each named folder and file must
# be found again as the count found it, on every file system, however it numbers its files.
counted_then_renamed() {
  local t=$point/t
  make_tree "$t" a.img=a sub/b.img=b c.img=c
  echo | "$program" -i img -o dcm "$t/sub" "$t/c.img" "$t/a.img" >"$work/out" 2>"$work/err" ||
    fail "count then rename exit $?: $(cat "$work/err")"
  [ -s "$work/err" ] && fail "count then rename said: $(cat "$work/err")"
  expect_listing "count then rename" "$t" "a.dcm=a
c.dcm=c
sub/b.dcm=b"
}

case_only_change() {
  local t=$point/t before
  make_tree "$t" a.JPG=a b.jpg=b c.Jpg=c
  before=$(listing "$t")
  run -n -i jpg -o jpg "$t" || fail "case-only dry run exit $?: $(cat "$work/err")"
  [ -s "$work/err" ] && fail "case-only dry run said: $(cat "$work/err")"
  [ "$(grep -c "^would rename" "$work/out")" -eq 2 ] || fail "case-only dry run listed: $(cat "$work/out")"
  run -y -i jpg -o jpg "$t" || fail "case-only change exit $?: $(cat "$work/err")"
  [ -s "$work/err" ] && fail "case-only change said: $(cat "$work/err")"
  expect_listing "case-only change" "$t" "a.jpg=a
b.jpg=b
c.jpg=c"
  run --undo -y || fail "undo of the case-only change exit $?: $(cat "$work/err")"
  expect_listing "undo of the case-only change" "$t" "$before"
}

taken_name_kept() {
  local t=$point/t
  make_tree "$t" a.img=a a.dcm=precious b.img=b
  run -y -i img -o dcm "$t"
  [ $? -eq 1 ] || fail "taken name: exit code not 1"
  grep -q "a.img' to '.*a.dcm': File exists" "$work/err" || fail "taken name said: $(cat "$work/err")"
  expect_listing "taken name" "$t" "a.dcm=precious
a.img=a
b.dcm=b"
  if case_insensitive; then
    make_tree "$t" x.img=x X.DCM=precious
    run -y -i img -o dcm "$t"
    [ $? -eq 1 ] || fail "name taken in another case: exit code not 1"
    grep -q "File exists" "$work/err" || fail "name taken in another case said: $(cat "$work/err")"
    expect_listing "name taken in another case" "$t" "X.DCM=precious
x.img=x"
  fi
}

# File systems whose every call waits for a round trip (FUSE here): the program renames there
# side by side.
calls_wait() {
  case $fs in exfat | fat | ntfs | bindfs | mergerfs | rclone-* | sshfs* | gvfs-smb) return 0 ;; esac
  return 1
}

# Three folders of six matches, "name=content", one a line.
wide_tree() {
  local folder i
  for folder in "" one/ two/; do
    for i in 1 2 3 4 5 6; do printf '%s\n' "${folder}f$i.img=${folder%/}$i"; done
  done
}

# Names taken among renames made side by side are kept, each said once.
taken_among_many() {
  local t=$point/t
  # shellcheck disable=SC2046
  make_tree "$t" $(wide_tree) one/f3.dcm=precious two/f6.dcm=precious
  run -y -i img -o dcm "$t"
  [ $? -eq 1 ] || fail "names taken among many: exit code not 1"
  [ "$(grep -c "File exists" "$work/err")" -eq 2 ] ||
    fail "names taken among many said: $(cat "$work/err")"
  [ "$(cat "$t/one/f3.dcm")$(cat "$t/two/f6.dcm")" = preciousprecious ] ||
    fail "names taken among many: a taken name was replaced"
  [ "$(cat "$t/one/f3.img")$(cat "$t/two/f6.img")" = one3two6 ] ||
    fail "names taken among many: a file whose name was taken lost it"
  [ "$(find "$t" -name '*.dcm' | wc -l)" -eq 18 ] ||
    fail "names taken among many: $(find "$t" -name '*.img' | wc -l) left unrenamed"
}

# A file that held the new name, of the same size and time as the file that kept its name: the
# undo that follows leaves both as they are, though on a mount whose numbers do not last size
# and time are all that tell files apart.
taken_name_kept_by_the_undo() {
  local t=$point/t
  make_tree "$t" a.img=a a.dcm=p
  run -y -i img -o dcm "$t"
  [ $? -eq 1 ] || fail "taken name of the same size: exit code not 1"
  run --undo -y
  expect_listing "undo after a taken name of the same size" "$t" "a.dcm=p
a.img=a"
}

# rclone's mount tells a file just written through it by one modification time, and once it has
# read the folder again by another: a run killed right after the files were made recorded times
# they no longer have, and the undo leaves them alone as other files. The files of the tree $1
# are given a time of their own, which rclone keeps, as files written before are.
settle_times() {
  [ "${fs%%-*}" = rclone ] || return 0
  find "$1" -type f -exec touch -c -m -d @1700000000 {} +
}

# Killed right after its k-th name-changing call, for every k: --undo gives back the tree before,
# and a new run converts everything, whatever the kill left.
killed_at_every_step() {
  local input=$1 output=$2
  shift 2
  local t=$point/t before converted step next status
  make_tree "$t" "$@"
  settle_times "$t"
  before=$(listing "$t")
  run -y -i "$input" -o "$output" "$t"
  converted=$(listing "$t")
  run --undo -y
  for ((step = 1; ; step++)); do
    for next in undo rerun; do
      make_tree "$t" "$@"
      settle_times "$t"
      rm -rf "$XDG_STATE_HOME"
      # A shell of its own reports the kill, so that this one stays quiet about it.
      status=$(sh -c 'export LD_PRELOAD="$1" EXTCHANGER_FAULTS="$2"; shift 2
                      "$@" </dev/null >/dev/null 2>&1; echo $?' \
        sh "$preload" "change:killafter:$step:$t/" "$program" -y -i "$input" -o "$output" "$t" \
        2>/dev/null)
      [ "$status" -eq 137 ] || return 0
      if [ $next = undo ]; then
        run --undo -y
        expect_listing "killed after call $step ($input -> $output), then --undo" "$t" "$before"
      else
        run -y -i "$input" -o "$output" "$t"
        expect_listing "killed after call $step ($input -> $output), then a new run" "$t" "$converted"
      fi
    done
  done
}

for fs in ext4 xfs btrfs exfat fat ntfs bindfs mergerfs rclone-off rclone-writes sshfs \
  sshfs-other-user gvfs-smb; do
  mount_point_for_fs || continue
  before_failures=$failures
  conversion_and_undo
  undo_after_remount
  counted_then_renamed
  case_only_change
  taken_name_kept
  taken_name_kept_by_the_undo
  if [ "$fs" = sshfs ]; then
    # sshfs shows the two names of a hard link as two files of one link each, of equal size and
    # time: a run killed between its link and its unlink leaves the file under both names, which
    # the undo cannot tell from another file that held the new name, and so leaves alone.
    echo "skip [$fs]: a run killed between a link and an unlink is not put back there"
  else
    killed_at_every_step img dcm a.img=a b.IMG=b sub/c.img=c
    killed_at_every_step jpg jpg a.JPG=a b.jpg=b
  fi
  if calls_wait; then
    taken_among_many
    # shellcheck disable=SC2046
    [ "$fs" = sshfs ] || killed_at_every_step img dcm $(wide_tree)
  fi
  insensitive=""
  case_insensitive && insensitive=" (case-insensitive)"
  [ $failures -eq $before_failures ] && echo "ok [$fs]$insensitive"
  unmount_fs
done

[ $failures -eq 0 ] || { echo "$failures failures"; exit 1; }
