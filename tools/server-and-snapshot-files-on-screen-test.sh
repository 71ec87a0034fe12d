#!/usr/bin/env bash
# Zelmar Control and Facet Helper on a real X server with a window manager and the shared emulated
# audio server, where a user meets a server that goes away and snapshot files that cannot be used:
#  1. The server is killed under both programs: each drops its units at once and Zelmar Control
#     shows the no-hardware view. A server with other units comes up, its objects under the same
#     IDs: both programs build from what it publishes (a Facet A, not the Facet C from before).
#  2. Zelmar Control started with a file that is no snapshot, and with a snapshot of other units:
#     an alert names the file and says what is wrong; Return (a real key press) answers it and the
#     program stays open with its primary window; the primary window is stored as shown.
#  3. A template loaded from the template window (a real click on Load): Ctrl+S asks for a file.
# One case per run: server (1), no-snapshot and other-units (2, one file each), template-save (3).
# Usage: server-and-snapshot-files-on-screen-test.sh BIN-FOLDER CASE [SHOTS-FOLDER]
#   (run inside xvfb-run; needs openbox, xdotool, wmctrl, xwininfo; SHOTS-FOLDER keeps screenshots, with import)
set -u
bin=$1
case_name=$2
shots=${3:-}
# shellcheck source=window-test-support.sh
source "$(dirname "$0")/window-test-support.sh"
window_test_begin openbox xdotool wmctrl xwininfo
use_scratch_home
defaults=$XDG_CONFIG_HOME/zelmar/com.zelmarworks.ZelmarControl.plist

window_manager_up

visibleWindows() { xdotool search --all --onlyvisible --pid "$1" 2>/dev/null | wc -l; }
running() { kill -0 "$1" 2>/dev/null; }
widestWindow() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
    echo "$(xdotool getwindowgeometry --shell "$w" | sed -n 's/^WIDTH=//p') $w"
  done | sort -n | tail -1 | cut -d' ' -f2
}
# The primary window once it is on screen (the program's widest, wider than an alert), into $primary.
primaryShown() {
  primary=$(widestWindow "$1")
  [ -n "$primary" ] && [ "$(xdotool getwindowgeometry --shell "$primary" 2>/dev/null | sed -n 's/^WIDTH=//p')" -ge 800 ]
}

# What a failure shows of program $1's windows on screen (ID, size, title), and where the keyboard is.
windowsOf() {
  local w
  for w in $(xdotool search --all --onlyvisible --pid "$1" 2>/dev/null); do
    echo "  window $w: $(windowSize "$w") \"$(name "$w")\""
  done
  echo "  keyboard focus: $(focusedWindow), active: $(activeWindow)"
}

startServer() {
  "$bin/zelmar-emulator" --emulate "$1" >>"$scratch/server.log" 2>&1 &
  server=$!
  pids+=("$server")
  waitFor '[ -S "$ZELMAR_EMULATOR_SOCKET" ]' 30 || { fail "the server did not start"; cat "$scratch/server.log"; exit 1; }
}

# ---- 1. The server goes and comes back with other units under both programs.
serverCase() {
  launched_before
  startServer FacetC
  "$bin/zelmar-control" --verbose >"$scratch/control.log" 2>&1 &
  control=$!
  pids+=("$control")
  "$bin/facet-helper" --verbose --network-loopback >"$scratch/helper.log" 2>&1 &
  helper=$!
  pids+=("$helper")
  waitFor 'grep -q "devicesAdded: AudioSubDevice.*\"Facet C\"" "$scratch/control.log" && [ "$(visibleWindows $control)" -gt 0 ]' 90 ||
    fail "Zelmar Control did not show the Facet C"
  waitFor 'grep -q "network remote \"FacetC\".*ID=ZelmarThunderboltDevice:FacetC2" "$scratch/helper.log"' 60 ||
    fail "Facet Helper did not serve the Facet C"
  shot server-1-FacetC

  kill -KILL "$server"
  wait "$server" 2>/dev/null
  waitFor 'grep -q "devicesRemoved: AudioSubDevice.*\"Facet C\"" "$scratch/control.log"' 5 ||
    fail "Zelmar Control did not notice at once that the server went"
  waitFor 'grep -q "Bonjour Service shut down" "$scratch/helper.log"' 5 ||
    fail "Facet Helper did not notice at once that the server went"
  running "$control" || fail "Zelmar Control ended with the server"
  running "$helper" || fail "Facet Helper ended with the server"
  shot server-2-killed

  rm -f "$ZELMAR_EMULATOR_SOCKET"
  startServer FacetA
  waitFor 'grep -q "devicesAdded: AudioSubDevice.*\"Facet A\"" "$scratch/control.log"' 30 ||
    fail "Zelmar Control did not build the Facet A of the new server"
  waitFor 'grep -q "network remote \"FacetA\".*ID=ZelmarThunderboltDevice:FacetA2" "$scratch/helper.log"' 30 ||
    fail "Facet Helper did not serve the Facet A of the new server"
  # Nothing of the old server may come back: a while for a stray Facet C to show.
  quiet 2
  shot server-3-restarted-FacetA
  [ "$(grep -c 'devicesAdded: AudioSubDevice.*"Facet C"' "$scratch/control.log")" -eq 1 ] ||
    fail "Zelmar Control showed a Facet C again"
  kill "$control" "$helper" "$server"
  wait "$control" "$helper" "$server" 2>/dev/null
}

# ---- 2. Started with a file that cannot be used: an alert, answered by Return; the program stays.
# One case per file: no-snapshot (a file that is no snapshot), other-units (a snapshot of other units).
snapshotFileCase() {  # Broken | Other
  echo "this is no snapshot" >"$scratch/Broken.zmr"
  cp "${ZELMAR_RESOURCES:?}/control/SnapshotTemplates/FacetA/Monitoring.zmr" "$scratch/Other.zmr"
  for file in "$1"; do
    launched_before
    "$bin/zelmar-control" --emulate FacetC "$scratch/$file.zmr" >"$scratch/control-$file.log" 2>&1 &
    control=$!
    pids+=("$control")
    # The alert comes as the units arrive, before the windows: the first window shown, narrower
    # than the primary window.
    alert=
    waitFor 'alert=$(xdotool search --onlyvisible --pid $control 2>/dev/null | head -1); [ -n "$alert" ]' 90 ||
      { fail "$file.zmr: no window came (did the program end?)"; continue; }
    alertWidth=$(settledValue 'xdotool getwindowgeometry --shell "$alert" | sed -n "s/^WIDTH=//p"') ||
      { fail "$file.zmr: the first window was not placed"; continue; }
    [ "$alertWidth" -lt 800 ] || fail "$file.zmr: no alert came"
    shot "file-$file-alert"
    typeInto "$alert" Return || fail "$file.zmr: the alert did not take the keyboard focus"
    waitFor '! xdotool search --onlyvisible --pid $control 2>/dev/null | grep -qx "$alert"' 10 || fail "$file.zmr: Return did not answer the alert"
    # Quit as a user does (Ctrl+Q): the window state is stored on the way out, with the primary window shown.
    waitFor 'primaryShown $control' 30 || fail "$file.zmr: the primary window did not come back"
    running "$control" || fail "$file.zmr: the program ended"
    [ "$(visibleWindows $control)" -ge 1 ] || fail "$file.zmr: no window is left on screen"
    shot "file-$file-after"
    [ -n "$primary" ] && { typeInto "$primary" ctrl+q || fail "$file.zmr: the primary window did not take the keyboard focus"; }
    waitFor '! running $control' 20 || { fail "$file.zmr: Ctrl+Q did not quit"; kill "$control"; }
    wait "$control" 2>/dev/null
    grep -A1 "<key>primaryVisible</key>" "$defaults" | grep -q "<true/>" ||
      fail "$file.zmr: the primary window was not stored as shown"
  done
}

# ---- 3. A template session: Ctrl+S asks for a file.
templateSaveCase() {
  rm -f "$defaults"
  "$bin/zelmar-control" --emulate FacetC >"$scratch/control-template.log" 2>&1 &
  control=$!
  pids+=("$control")
  templates=
  waitFor 'templates=$(xdotool search --onlyvisible --pid $control --name "^Snapshot Templates$" 2>/dev/null | head -1); [ -n "$templates" ]' 90 ||
    fail "the first launch did not show the template window"
  if [ -n "$templates" ] && placeOf "$templates"; then
    # X, Y: the window's client area on screen (the window manager's frame is around it).
    # The Load button: 100 x 20 at (160, 474) from the window's top left.
    xdotool mousemove $((X + 210)) $((Y + 484)) click 1
    # Load shows the session's windows, its name in their titles, and then closes the template
    # window: the session is loaded once that has gone. On a loaded machine the primary window is on
    # screen, not yet drawn, while the template window is still up. The primary window is the
    # program's widest.
    waitFor 'xdotool search --onlyvisible --pid $control --name "^Tracking" >/dev/null 2>&1' 30 ||
      fail "Load did not open the Tracking template"
    waitFor '! viewable "$templates"' 30 || fail "Load did not close the template window"
    primary=
    waitFor 'primaryShown $control' 30
    if [ -n "$primary" ]; then
      shot template-loaded
      [ -z "$(questionOf "$control")" ] || fail "a question was up before Ctrl+S in the template session"
      typeInto "$primary" ctrl+s || fail "the template session's window did not take the keyboard focus"
      # The save panel: a dialog of the program's, not a count of its windows (a window going as the
      # panel comes would hide the panel in a count).
      panel=
      if waitFor 'panel=$(questionOf "$control")' 30; then
        shot template-ctrl-s
        waitFor '[ "$(focusedWindow)" = "$panel" ]' 15 || fail "the save panel did not take the keyboard"
      else
        fail "Ctrl+S in the template session did not ask for a file"
        windowsOf "$control"
      fi
    else
      fail "no window after loading the template"
    fi
  elif [ -n "$templates" ]; then
    fail "the template window was not placed"
  fi
  kill "$control"
  wait "$control" 2>/dev/null
}

case $case_name in
  server) serverCase ;;
  no-snapshot) snapshotFileCase Broken ;;
  other-units) snapshotFileCase Other ;;
  template-save) templateSaveCase ;;
  *) echo "unknown case: $case_name"; exit 2 ;;
esac

if [ "$failures" -gt 0 ]; then
  for f in "$scratch"/*.log; do echo "== $f"; grep -v '^Audio\(Sub\)\?Device\|^update' "$f" | tail -20; done
  exit 1
fi
echo "server restarts and snapshot files on screen: every check passed"
