# shellcheck shell=bash
# The user's hand at an X display, for the scripts that drive real windows with xdotool: finding
# a window by its name and dragging with the mouse as a person does, in small steps, so that the
# drop targets see the motion they expect. Sourced; needs xdotool and DISPLAY.

# Waits up to SECONDS (default 120: a fresh Wine prefix is made first) for a visible window whose
# name matches PATTERN, and prints its id (nothing when none came).
window_named() {
  timeout "${2:-120}" xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n 1
}

# Prints the middle of WINDOW as "X Y".
middle_of() {
  # shellcheck disable=SC2034 # set by the eval, kept local
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$((X + WIDTH / 2)) $((Y + HEIGHT / 2))"
}

# Prints where the pointer is as "X Y".
pointer_location() {
  xdotool getmouselocation | sed 's/x:\([0-9]*\) y:\([0-9]*\).*/\1 \2/'
}

# Presses the left button where the pointer is, moves it in steps to TO_X TO_Y and lets go.
drag_from_pointer_to() {
  local from_x from_y step
  read -r from_x from_y < <(pointer_location)
  xdotool mousedown 1
  for step in $(seq 1 20); do
    xdotool mousemove $((from_x + ($1 - from_x) * step / 20)) $((from_y + ($2 - from_y) * step / 20))
    sleep 0.05
  done
  sleep 0.3
  # A last small move over the target: some targets take the drop position from a motion.
  xdotool mousemove "$1" $(($2 + 1))
  sleep 0.3
  xdotool mouseup 1
}

# Drags from the middle of window FROM to the middle of window TO.
drag_window_to_window() {
  local from_x from_y to_x to_y
  read -r from_x from_y < <(middle_of "$1")
  read -r to_x to_y < <(middle_of "$2")
  xdotool mousemove --sync "$from_x" "$from_y"
  sleep 0.2
  drag_from_pointer_to "$to_x" "$to_y"
}
