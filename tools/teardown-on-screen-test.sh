#!/usr/bin/env bash
# Every window program ends cleanly when its session ends under it, on an X server of the test's
# own (with openbox) that the test can stop:
#
#   display  the X server stops while the program's windows open, close and move: the program ends
#            at once with status 1, no crash and no sanitizer report; each keeps what it keeps at a
#            quit (Zelmar Control its window state, Facet Helper's remote goes dark)
#   sigterm  SIGTERM (a logout, `kill`, `systemctl --user stop`) while the windows open, close and
#            move, with Zelmar Control's snapshot changed (Quit would ask to save it): a quit like
#            Quit, asking nothing, status 0 (within 30 s: a guard against hangs only, as the
#            sanitizers' exit-time leak check alone takes seconds on a busy machine), no
#            sanitizer report; each keeps what it keeps at a quit
#   sighup   the same with SIGHUP (the terminal the program was started from closes)
#
# Usage: teardown-on-screen-test.sh BIN-FOLDER CASE
#   (starts its own X servers; needs Xvfb, openbox, xdotool, wmctrl, xprop, xwininfo)
set -u
bin=$1
case_name=$2
source_dir=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=window-test-support.sh
source "$(dirname "$0")/window-test-support.sh"
window_test_begin Xvfb openbox xdotool wmctrl xprop xwininfo
export XDG_RUNTIME_DIR=$scratch/runtime XDG_CONFIG_HOME=$scratch/config HOME=$scratch QT_QPA_PLATFORM=xcb
mkdir -m 700 "$XDG_RUNTIME_DIR" && mkdir -p "$XDG_CONFIG_HOME/zelmar"
unset ZELMAR_EMULATE ZELMAR_EMULATOR_SOCKET ZELMAR_EMULATE_REPLUG
settings=$XDG_CONFIG_HOME/zelmar/com.zelmarworks.ZelmarControl.plist

# An X server of its own (a display number no other server holds: start_x_server) and the window
# manager on it.
xserver=""
startDisplay() {
  start_x_server -screen 0 1280x800x24 || exit 1
  window_manager_up
}
# Both may have ended before (the display case stops the server while the program runs): `stop`
# signals only what still runs.
stopDisplay() {
  stop "$xserver"
  stop "$wm"
}

# The program's mapped top-level windows.
windowsOf() {
  local wid
  for wid in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
    [[ $(xwininfo -id "$wid" 2>/dev/null) == *'Map State: IsViewable'* ]] && echo "$wid"
  done
}
absoluteX() { xwininfo -id "$1" 2>/dev/null | sed -n 's/.*Absolute upper-left X: *//p'; }
# The program's widest window (Zelmar Control's primary window).
widestWindowOf() {
  local wid best="" bestWidth=0 w
  for wid in $(windowsOf "$1"); do
    w=$(xwininfo -id "$wid" 2>/dev/null | sed -n 's/.*Width: *//p')
    if ((w > bestWidth)); then best=$wid bestWidth=$w; fi
  done
  echo "$best"
}

# Starts PROGRAM ARGS... and waits for its first window: sets `program` and `window`.
startProgram() {
  local name=$1
  shift
  "$bin/$name" "$@" >"$scratch/$name.log" 2>&1 &
  program=$!
  pids+=("$program")
  window=""
  waitFor 'window=$(windowsOf $program | head -1); [[ -n $window ]]' 90 ||
    { fail "$name: no window appeared"; tail -20 "$scratch/$name.log"; return 1; }
}

# Windows opening, closing and moving, in the background until it is killed: Zelmar Control's
# hover-help and Remote windows open by their keys and close by the window manager; every other
# window of the program moves. The window named `keep` stays where it is.
churn() {  # PROGRAM KEEP
  local i wid
  for ((i = 0; ; i++)); do
    if [[ -n $opens ]]; then
      xdotool windowactivate "$2" key ctrl+3 key ctrl+4 2>/dev/null
    fi
    for wid in $(windowsOf "$1"); do
      [[ $wid == "$2" ]] && continue
      xdotool windowmove "$wid" $((100 + i % 7 * 20)) $((80 + i % 5 * 20)) 2>/dev/null
      [[ -n $opens ]] && ((i % 2)) && wmctrl -i -c "$wid" 2>/dev/null
    done
    # One line a round, for the test to see the churn going; the pace of the storm, not a wait.
    echo "$i" >>"$scratch/churn.log"
    sleep 0.05
  done
}

# Zelmar Control's settings after a first launch, and its primary window's stored x afterwards.
launchedBefore() {
  printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' '<plist version="1.0">' \
    '<dict><key>appLaunchedBefore</key><true/></dict>' '</plist>' >"$settings"
}
storedPrimaryX() {
  tr -d '\n\t' <"$settings" 2>/dev/null | sed -n 's|.*<key>primaryFrame</key> *<string>\([-0-9.]*\).*|\1|p'
}

# Whether the program's log shows a sanitizer's report or a crash.
checkLog() {  # NAME
  if grep -E -m 3 "AddressSanitizer|LeakSanitizer|runtime error:|Segmentation|terminate called" "$scratch/$1.log"; then
    fail "$1: a sanitizer report or a crash in its output"
    grep -A 12 -m 1 -E "AddressSanitizer|LeakSanitizer|runtime error:" "$scratch/$1.log"
  fi
}

# One program through the case: STATE is what it keeps at a quit: "frame" for Zelmar Control's
# window state, "remote" for Facet Helper's remote, which goes dark (its LED trace ends all zero).
endOne() {  # NAME CHECK-STATE ARGS...
  local name=$1 state=$2
  shift 2
  startDisplay
  [[ $name == zelmar-control ]] && launchedBefore
  startProgram "$name" "$@" || { stopDisplay; return; }
  opens=""
  [[ $name == zelmar-control ]] && opens=1
  # The window that is kept still, at a place of the test's choosing: the program's state must
  # end up holding it.
  local keepX=""
  if [[ $state == frame ]]; then
    window=
    waitFor 'window=$(widestWindowOf "$program"); [[ -n $window ]]' 30 || { fail "$name: no window to keep"; stopDisplay; return; }
    local x0
    x0=$(settledValue "absoluteX $window") || { fail "$name: the window was not placed"; stopDisplay; return; }
    xdotool windowmove "$window" 211 97
    waitFor '[[ $(absoluteX $window) != "$x0" ]]' 10 || fail "$name: the window did not move"
    keepX=$(settledValue "absoluteX $window") || { fail "$name: the window did not stay where it was moved"; stopDisplay; return; }
    # The snapshot the program opened, changed by the keys: Quit would ask to save it.
    typeInto "$window" Up Up || fail "$name: the window did not take the keyboard"
  fi
  : >"$scratch/churn.log"
  churn "$program" "$window" &
  local churner=$! began status
  # The session ends while the storm is under way: ten rounds of it first.
  waitFor '[ "$(wc -l <"$scratch/churn.log")" -ge 10 ]' 30 || fail "$name: the window storm did not get going"
  began=$(date +%s.%N)
  if [[ $case_name == display ]]; then
    stopDisplay
  else
    kill -"${case_name#sig}" "$program"
  fi
  waitFor '! kill -0 $program 2>/dev/null' 30
  local ended
  ended=$(date +%s.%N)
  kill "$churner" 2>/dev/null
  wait "$churner" 2>/dev/null
  if kill -0 "$program" 2>/dev/null; then
    fail "$name: still running $(scaled 30) s after the $case_name"
    stop "$program"
  fi
  wait "$program"
  status=$?
  local took
  took=$(awk -v a="$began" -v b="$ended" 'BEGIN { printf "%.2f", b - a }')
  echo "$name: $case_name -> status $status after $took s"
  local want=0
  [[ $case_name == display ]] && want=1
  [[ $status -eq $want ]] || { fail "$name: status $status after the $case_name, not $want"; tail -15 "$scratch/$name.log"; }
  # Every program tells a lost display in the same words, its own, as it tells one it cannot open.
  if [[ $case_name == display ]]; then
    grep -qF "$name: lost the display: the X server on \"$DISPLAY\" went away" "$scratch/$name.log" ||
      { fail "$name: the lost display is not told in the programs' words"; tail -5 "$scratch/$name.log"; }
    grep -q "X11 connection broke" "$scratch/$name.log" && fail "$name: the window system's own words on the lost display"
  fi
  checkLog "$name"
  if [[ $state == remote ]]; then
    local last
    last=$(grep '^remote ' "$scratch/$name.log" | tail -1)
    echo "$name: last LED report: ${last:-none}"
    [[ $last == *'inputs 0 0 0 0 0 0 0 0 | mic 0 phantom 0 line 0 instrument 0 | hp1 0 hp2 0 main 0 | buttons 0 0 0 0 0 0 0 0' ]] ||
      fail "$name: the remote did not go dark"
  fi
  if [[ $state == frame ]]; then
    local stored
    stored=$(storedPrimaryX)
    echo "$name: primary window at x $keepX, stored x ${stored:-none}"
    [[ -n $stored ]] && awk -v a="$stored" -v b="$keepX" 'BEGIN { d = a - b; exit !(d * d <= 4) }' ||
      fail "$name: the stored primary window frame (x ${stored:-none}) is not where the window was (x $keepX)"
  fi
  stopDisplay
}

# Facet Helper starts Zelmar Control when a unit asks for it: it runs from a folder whose
# zelmar-control only notes the start, so the test leaves no program behind.
mkdir "$scratch/helper-bin"
ln "$bin/facet-helper" "$scratch/helper-bin/facet-helper" 2>/dev/null || cp "$bin/facet-helper" "$scratch/helper-bin/"
printf '#!/bin/sh\nexit 0\n' >"$scratch/helper-bin/zelmar-control"
chmod +x "$scratch/helper-bin/zelmar-control"

endOne zelmar-control frame --emulate FacetC "$source_dir/resources/control/SnapshotTemplates/FacetC/Tracking.zmr"
bin=$scratch/helper-bin endOne facet-helper remote --emulate "FacetC;otherdefaults" --network-loopback --remote-trace
bin=$1
endOne zelmar-firmware-updater "" --emulate FacetA
endOne facetchorale-uninstall ""

echo "$failures failure(s)"
[[ $failures -eq 0 ]]
