# shellcheck shell=bash
# A throwaway desktop session for the scripts that try the program among real desktop programs:
# a temp folder that goes at exit with the programs started in the background, a home of its own
# inside it, and a window manager. Sourced; the caller sets `set -euo pipefail`.

# Makes the temp folder `work` and arranges that it and every pid added to `pids` go at exit.
begin_session() {
  work=$(mktemp -d)
  pids=()
  trap end_session EXIT
}

end_session() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}

# A home of its own inside `work`: settings, trash and instance sockets (PCManFM's) stay there.
use_private_home() {
  export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
  export XDG_RUNTIME_DIR=$work/runtime XDG_CACHE_HOME=$work/home/.cache
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}

# Starts Openbox and waits up to a minute (a loaded machine is slow) until it manages the
# display; false when it never does.
start_window_manager() {
  openbox </dev/null >"$work/openbox.log" 2>&1 &
  pids+=($!)
  local _
  for _ in $(seq 600); do
    xdotool get_num_desktops >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}
