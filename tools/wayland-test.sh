#!/usr/bin/env bash
# The GUI programs on a Wayland desktop: each runs under a headless weston of the test's own (its
# own runtime folder and socket) through Qt's Wayland platform, with no X server to fall back to.
# Each maps its windows (the compositor's screenshots show them, and show them gone once the
# program has quit), Zelmar Control's meters move on screen (two screenshots differ while nothing
# else changes), and each quits with status 0 on SIGTERM. The headless compositor has no input
# devices: the keys are typed into a second weston, on weston's X11 backend inside the X server the
# test runs on, which hands what is typed there (XTEST) to the Wayland client that has the keyboard:
# C typed into Zelmar Control reaches the unit (its clear-meters notice on the shared server).
# Usage: wayland-test.sh BIN-FOLDER   (inside xvfb-run; needs weston, weston-screenshooter,
# ImageMagick's compare and import, xdotool)
set -u
bin=$1
source_dir=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=window-test-support.sh
source "$(dirname "$0")/window-test-support.sh"
window_test_begin weston weston-screenshooter compare convert import xdotool
use_scratch_home
outer=${DISPLAY:?the test runs on an X server (xvfb-run)}
unset DISPLAY
export QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=zelmar-test-$$

# No panel (its clock would change the screen between two screenshots) and no screen saver.
cat >"$scratch/weston.ini" <<'INI'
[core]
idle-time=0
[shell]
panel-position=none
locking=false
INI
weston --config="$scratch/weston.ini" --backend=headless-backend.so --use-pixman --width=1280 --height=800 \
  --socket="$WAYLAND_DISPLAY" --debug >"$scratch/weston.log" 2>&1 &
pids+=("$!")
waitFor '[[ -S $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY ]]' 60 ||
  { echo "FAIL: weston did not start"; cat "$scratch/weston.log"; exit 1; }

# A screenshot of the whole output: prints its file (each a name of its own; the client names them
# by the second, in the folder it runs in).
mkdir "$scratch/shots"
screenshot() {
  local file name
  (cd "$scratch/shots" && weston-screenshooter >/dev/null 2>&1) || return 1
  file=$(ls "$scratch/shots" | head -1)
  [[ -n $file ]] || return 1
  name=$(mktemp "$scratch/shot-XXXXXX.png")
  mv "$scratch/shots/$file" "$name"
  echo "$name"
}
# The number of pixels that differ between two screenshots.
differing() { compare -metric AE "$1" "$2" null: 2>&1 | awk '{ print int($1) }'; }

# The desktop without any program, once the shell has drawn its background (black before): the
# same in two screenshots taken one after the other.
drawn() { [[ $(convert "$1" -format '%[fx:mean>0]' info: 2>/dev/null) == 1 ]]; }
desktop=
waitFor 'a=$(screenshot) && drawn "$a" && b=$(screenshot) && (($(differing "$a" "$b") == 0)) && desktop=$a' 60 ||
  { echo "FAIL: weston gave no steady screenshot"; cat "$scratch/weston.log"; exit 1; }

# Starts COMMAND with ARGS (its output in NAME.log), waits until its windows show (more than PIXELS
# pixels of the screen differ from the empty desktop) and sets `pid` and `shown` (that screenshot).
startShown() {  # NAME PIXELS COMMAND ARGS...
  local name=$1 least=$2
  shift 2
  "$bin/$1" "${@:2}" >"$scratch/$name.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  shown=
  if waitFor 's=$(screenshot) && (($(differing "$desktop" "$s") > least)) && shown=$s' 90; then
    echo "$name: its windows show ($(differing "$desktop" "$shown") pixels)"
  else
    fail "$name: no window of it showed under Wayland"
    tail -20 "$scratch/$name.log"
  fi
}
# Ends the program started last with SIGTERM: status 0, and its windows gone from the screen.
quitsOnTerm() {  # NAME
  kill -TERM "$pid"
  local status
  if waitFor '! kill -0 $pid 2>/dev/null' 30; then
    wait "$pid"
    status=$?
    ((status == 0)) && echo "$1: SIGTERM, status 0" || { fail "$1: SIGTERM ended it with status $status"; tail -20 "$scratch/$1.log"; }
  else
    fail "$1: still running 30 s after SIGTERM"
  fi
  waitFor 's=$(screenshot) && (($(differing "$desktop" "$s") == 0))' 30 || fail "$1: its windows stayed on the screen"
}

# Zelmar Control with a unit: the primary and Essentials windows of a template's layout.
template_layout "$source_dir/resources/control/SnapshotTemplates/FacetA/Monitoring.zmr"
startShown zelmar-control 20000 zelmar-control --emulate FacetA
if [[ -n $shown ]]; then
  # Live meters: the screen changes on its own while the program runs.
  if waitFor 's=$(screenshot) && (($(differing "$shown" "$s") > 0))' 30; then
    echo "zelmar-control: the meters move on screen ($(differing "$shown" "$s") pixels changed)"
  else
    fail "zelmar-control: nothing moved on screen"
  fi
fi
quitsOnTerm zelmar-control

startShown facet-helper 5000 facet-helper --emulate "FacetC;otherdefaults" --network-loopback
quitsOnTerm facet-helper
startShown zelmar-firmware-updater 5000 zelmar-firmware-updater --emulate FacetA
quitsOnTerm zelmar-firmware-updater
startShown facetchorale-uninstall 5000 facetchorale-uninstall
quitsOnTerm facetchorale-uninstall

# Keys: Zelmar Control on the shared server under weston's X11 backend (its output a window of the
# X server's screen, 1200 x 740 at its top left), the unit's notices watched.
"$bin/zelmar-emulator" --emulate FacetC >"$scratch/server.log" 2>&1 &
pids+=("$!")
waitFor '[[ -S $ZELMAR_EMULATOR_SOCKET ]]' 30 || { fail "the shared server did not start"; cat "$scratch/server.log"; }
watch=$scratch/watch.log
"$bin/zelmar-props" --unit 0 watch >"$watch" 2>&1 &
pids+=("$!")
waitFor 'grep -q "^watching" "$watch"' 20 || fail "the watch of the unit did not start"
export WAYLAND_DISPLAY=zelmar-test-x11-$$
# Weston follows the X pointer once it has entered its window: the pointer starts outside it.
DISPLAY=$outer xdotool mousemove 1270 790
DISPLAY=$outer weston --config="$scratch/weston.ini" --backend=x11-backend.so --width=1200 --height=740 \
  --socket="$WAYLAND_DISPLAY" >"$scratch/weston-x11.log" 2>&1 &
pids+=("$!")
waitFor '[[ -S $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY ]]' 60 || { fail "weston on X11 did not start"; cat "$scratch/weston-x11.log"; }
# The screen before and after Zelmar Control shows: where they differ is its window.
screen() { DISPLAY=$outer import -window root "$1" 2>/dev/null; }
waitFor 'screen "$scratch/x11-a.png" && screen "$scratch/x11-b.png" && (($(differing "$scratch/x11-a.png" "$scratch/x11-b.png") == 0))' 30
"$bin/zelmar-control" --verbose >"$scratch/control-x11.log" 2>&1 &
pid=$!
pids+=("$pid")
box=
waitFor 'grep -q "devicesAdded: AudioSubDevice" "$scratch/control-x11.log" && screen "$scratch/x11-c.png" &&
         box=$(compare "$scratch/x11-a.png" "$scratch/x11-c.png" -compose src -highlight-color white -lowlight-color black miff:- 2>/dev/null |
               convert - -trim -format "%w %h %X %Y" info: 2>/dev/null) && read -r bw bh bx by <<<"$box" && ((bw > 300 && bh > 200))' 90 ||
  fail "Zelmar Control's window did not show under weston on X11 ($box)"
if [[ -n $box ]]; then
  read -r bw bh bx by <<<"$box"
  bx=${bx#+} by=${by#+}
  # A click on its title band (below the menu bar) gives it the keyboard.
  DISPLAY=$outer xdotool mousemove "$((bx + bw / 2))" "$((by + 40))"
  DISPLAY=$outer xdotool mousemove "$((bx + bw / 2 + 1))" "$((by + 41))" click 1
  seen=$(wc -l <"$watch")
  until=$(deadlineIn 30) reached=0
  # The click and the keyboard's arrival at the window come apart on a loaded machine: C is typed
  # again until the unit hears it, within the deadline.
  while timeLeft "$until"; do
    DISPLAY=$outer xdotool key c
    if waitFor '(($(tail -n +$((seen + 1)) "$watch" | grep -c "\"ZFpc\" \"glob\"") > 0))' 3; then reached=1; break; fi
  done
  ((reached)) && echo "zelmar-control: C typed under Wayland reached the unit" || fail "zelmar-control: C typed under Wayland did not reach the unit"
fi
kill -TERM "$pid"
waitFor '! kill -0 $pid 2>/dev/null' 30
wait "$pid" || fail "zelmar-control under weston on X11 did not end with status 0 on SIGTERM"

echo "$failures failure(s)"
[[ $failures -eq 0 ]]
