# What the mount tests share, sourced by each: a private mount namespace as root, a work folder
# removed with every mount in it at the end, failures counted per file system, and loop devices
# that no ending of the script leaves behind.

# Runs the calling script again in a private mount namespace, or exits 77 (skipped) when it is
# not root (`why_root` says what needs it) or no namespace can be made. Call it as
# `enter_private_mount_namespace "why" "$0" "$@"` before anything else.
enter_private_mount_namespace() {
  local why_root=$1
  shift
  [ -n "${EXTCHANGER_IN_NAMESPACE:-}" ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: $why_root needs root"
    exit 77
  fi
  if ! unshare -m --propagation private true 2>/dev/null; then
    echo "skipped: no private mount namespace can be made here"
    exit 77
  fi
  EXTCHANGER_IN_NAMESPACE=1 exec unshare -m --propagation private "$@"
}

# Makes $work in the temp folder ($TMPDIR, else /tmp), with the program's settings, journals and
# home inside it and no display, and removes it with its mounts at the end.
begin_work() {
  work=$(mktemp -d --tmpdir "extchanger-$1.XXXXXX")
  export XDG_STATE_HOME=$work/state XDG_CONFIG_HOME=$work/config HOME=$work/home
  unset DISPLAY WAYLAND_DISPLAY
  mkdir -p "$HOME"
  failures=0
  mounted=()
  loop=""
  loop_hold=""
  trap end_work EXIT
}

end_work() {
  local point
  for point in "${mounted[@]}"; do umount -l "$point" 2>/dev/null; done
  rm -rf "$work"
}

# Counts a failure of the file system $fs under test.
fail() {
  echo "FAIL [$fs] $*"
  failures=$((failures + 1))
}

# Sets $loop to a loop device for a new image of $1 MiB. The device is detached at once, and
# this script holds it open on the descriptor $loop_hold: the kernel frees it as soon as neither
# that descriptor nor a mount holds it any more (autoclear), so no ending of this script leaves
# it behind, not even a kill, since the namespace's mounts end with the namespace. Called in this
# shell, not in a $(...) subshell, whose descriptor would close with it.
new_loop() {
  truncate -s "${1}M" "$work/$fs.img" || return 1
  loop=$(losetup -f --show "$work/$fs.img") || return 1
  exec {loop_hold}<"$loop"
  losetup -d "$loop"
}

# Mounts the file system $fs on $point (below $work) with the caller's mount_fs; false, having
# said why, when it cannot be mounted here.
mount_point_for_fs() {
  point=$work/mnt-$fs
  mkdir -p "$point"
  if ! mount_fs >"$work/mount.log" 2>&1; then
    echo "skip [$fs]: cannot mount: $(tr '\n' ' ' <"$work/mount.log")"
    release_loop
    return 1
  fi
  mounted=("$point" "${mounted[@]}")
}

# Unmounts the file system the caller is done with, and lets its loop device go.
unmount_fs() {
  umount "$point" 2>/dev/null || umount -l "$point"
  release_loop
}

# Lets go of the loop device of the file system that is done with: it goes with its mount.
release_loop() {
  [ -z "$loop_hold" ] || exec {loop_hold}<&-
  loop=""
  loop_hold=""
}
