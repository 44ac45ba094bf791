# Shared by run.sh and syscalls.sh: paths, tree shapes, building the tools, the settings.
# shellcheck shell=bash
root=$(dirname "$here")
tools="$root/build/bench"
extchanger=${EXTCHANGER:-$root/build/linux/src/app/extchanger}

# The tree each shape name stands for; --quick keeps the proportions at about a tenth.
shape_spec() {
  if [[ $quick == 1 ]]; then
    case $1 in grid) echo 8x8x98 ;; flat) echo 10000 ;; wide) echo 1000x10 ;;
      million) echo 10x100x100 ;; *) echo "$1" ;; esac
  else
    case $1 in grid) echo 32x32x98 ;; flat) echo 100000 ;; wide) echo 10000x10 ;;
      million) echo 100x100x100 ;; *) echo "$1" ;; esac
  fi
}

# Builds the C helpers into build/bench, and extchanger when $1 (a command list) needs it.
build_tools() {
  local tool
  mkdir -p "$tools"
  for tool in gen_tree refwalk timeit; do
    if [[ ! -x $tools/$tool || $here/$tool.c -nt $tools/$tool ]]; then
      "${CC:-cc}" -O2 -Wall -Wextra -std=c11 -o "$tools/$tool" "$here/$tool.c"
    fi
  done
  if [[ ,$1, == *,ext_* && ! -x $extchanger ]]; then
    echo "building extchanger (preset linux)" >&2
    (cd "$root" && cmake --preset linux >/dev/null && cmake --build build/linux --target extchanger -j2)
  fi
}

# A private settings file: input "img", output "dcm", whatever the user's own says; and a
# private folder for the undo journals, so that the runs leave none among the user's own. It
# lies on the file system of $1 (for run.sh, ${TMPDIR:-/tmp}), as ~/.local/state would.
setup_settings() {
  export XDG_CONFIG_HOME="$1/config"
  export XDG_STATE_HOME="$1/state"
  mkdir -p "$XDG_CONFIG_HOME/Morlan"
  printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Morlan]\r\n"Input"="img"\r\n"Output"="dcm"\r\n\r\n' \
    >"$XDG_CONFIG_HOME/Morlan/registry.reg"
}
