#!/bin/sh
# Runs a Windows program under Wine in a prefix of its own, so that tests never touch ~/.wine.
#
#   wine-run.sh PROGRAM [ARGUMENT...]
#
# The Wine state lives in STATE_DIR: $EXTCHANGER_WINE_STATE when set, else "wine" in the build
# tree that holds PROGRAM (the nearest folder above it with a CMakeCache.txt).
# STATE_DIR/prefix is the Wine prefix, made on first use. STATE_DIR/drive-r is mapped as drive
# R:, so tests can walk the root folder of a drive. A locale named in LC_ALL that the machine
# lacks (ja_JP.UTF-8 gives Wine code page 932) is compiled into STATE_DIR/locale when the
# locale sources are installed (Debian package "locales"); otherwise Wine starts in its
# default code page and the tests that need the locale say so and skip.
# Boxes need an X display: run the tests under xvfb-run -a.
set -eu

state=${EXTCHANGER_WINE_STATE:-}
if [ -z "$state" ]; then
  dir=$(cd "$(dirname "$1")" && pwd)
  while [ "$dir" != / ] && [ ! -e "$dir/CMakeCache.txt" ]; do
    dir=$(dirname "$dir")
  done
  if [ "$dir" = / ]; then
    echo "wine-run.sh: $1 lies in no build tree; set EXTCHANGER_WINE_STATE" >&2
    exit 2
  fi
  state=$dir/wine
fi

if [ -n "${WINE:-}" ]; then
  wine=$WINE
elif command -v wine64 >/dev/null 2>&1; then
  wine=wine64
elif [ -x /usr/lib/wine/wine64 ]; then
  wine=/usr/lib/wine/wine64
else
  wine=wine
fi

wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

export WINEPREFIX="$state/prefix"
export WINEDEBUG=-all
mkdir -p "$state"

# A fresh prefix takes several seconds to make; tests started in parallel must not make it twice.
# Mono and Gecko are not wanted, and asking for them would put a dialog on the display.
if [ ! -e "$state/prefix-ready" ]; then
  (
    flock 9
    if [ ! -e "$state/prefix-ready" ]; then
      WINEDLLOVERRIDES="mscoree,mshtml=" "$wine" wineboot --init >/dev/null 2>&1 || true
      # Xvfb has no window manager: Wine would wait two seconds for one whenever a window closes.
      "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
      "$wineserver" -w 2>/dev/null || true
      mkdir -p "$state/drive-r"
      ln -sfn "$state/drive-r" "$WINEPREFIX/dosdevices/r:"
      touch "$state/prefix-ready"
    fi
  ) 9>"$state/prefix.lock"
fi

case ${LC_ALL:-C} in
  C | C.* | POSIX) ;;
  *)
    name=${LC_ALL%%.*}
    charmap=${LC_ALL#"$name"}
    charmap=${charmap#.}
    [ -n "$charmap" ] || charmap=UTF-8
    listed="$name.$(printf %s "$charmap" | tr -d - | tr A-Z a-z)"
    if ! locale -a 2>/dev/null | grep -qx -e "$LC_ALL" -e "$listed"; then
      if [ ! -d "$state/locale/$LC_ALL" ] && command -v localedef >/dev/null 2>&1; then
        mkdir -p "$state/locale"
        (
          flock 9
          [ -d "$state/locale/$LC_ALL" ] ||
            localedef -i "$name" -f "$charmap" "$state/locale/$LC_ALL" >/dev/null 2>&1 || true
        ) 9>"$state/locale.lock"
      fi
      if [ -d "$state/locale/$LC_ALL" ]; then
        export LOCPATH="$state/locale"
      fi
    fi
    ;;
esac

# Debian's wineserver ends as soon as its last program does, and starting it again with the
# prefix's services costs seconds per program. Keep one alive for half a minute after the last
# program instead, with the services started here: whatever outlives the program must not hold
# the test's output, since a test runner waits for every holder of its output pipes. When they
# run already, this returns at once.
"$wineserver" -p30 </dev/null >/dev/null 2>&1 || true
"$wine" wineboot </dev/null >/dev/null 2>&1 || true

exec "$wine" "$@"
