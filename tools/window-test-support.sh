# Shared by the tests that drive the programs under a window manager (source it): starts openbox on
# the display the test runs on, and waits by the clock. Expects $scratch (a folder of the test's)
# and an array `pids` of processes to end when the test ends.

# On a loaded machine the window manager can take long to come up, or stop before it is ready:
# wait by the clock, start it again once if it went away, and show what it said if it never came.
start_window_manager() {
  openbox --sm-disable >>"$scratch/openbox.log" 2>&1 &
  wm=$!
  pids+=("$wm")
}
window_manager_up() {
  start_window_manager
  local deadline=$((SECONDS + 120)) restarted=0
  until wmctrl -m >/dev/null 2>&1; do
    if ! kill -0 "$wm" 2>/dev/null && [ "$restarted" = 0 ]; then
      restarted=1
      start_window_manager
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "FAIL: the window manager did not start within 120 s (DISPLAY=${DISPLAY:-unset}); it said:"
      cat "$scratch/openbox.log"
      exit 1
    fi
    sleep 0.1
  done
}

# Waits up to $2 seconds (default 30) by the clock for the condition in $1.
waitFor() {
  local until=$((SECONDS + ${2:-30}))
  while [ "$SECONDS" -lt "$until" ]; do
    eval "$1" && return 0
    sleep 0.1
  done
  eval "$1"
}

# Types keys into window $1 as a keyboard does: activates it, waits until the X input focus is really
# there (the window manager's activation and the program's taking of the focus come apart on a loaded
# machine), then sends the keys through XTEST. Events sent to a window directly carry no keyboard
# state and are not taken as typed keys, so they are never used. Fails when the focus never came.
typeInto() {
  local window=$1
  shift
  focusWindow "$window" || return 1
  xdotool key "$@"
}

# Activates window $1 and waits until it holds the X input focus; fails when the focus never came.
# Says where the focus was instead.
focusWindow() {
  local window=$1
  xdotool windowactivate --sync "$window" 2>/dev/null
  if ! waitFor '[ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ]' 10; then
    local focus
    focus=$(xdotool getwindowfocus 2>/dev/null)
    echo "the keyboard focus stayed on ${focus:-nothing} ($(xdotool getwindowname "$focus" 2>/dev/null)), not on $window ($(xdotool getwindowname "$window" 2>/dev/null)); active: $(xdotool getactivewindow 2>/dev/null)"
    return 1
  fi
}
