#!/usr/bin/env bash
# The toolkit gallery on a real X server with a window manager and the shared emulated audio server:
# slow drags with the mouse (many small moves, as a hand makes them) on the fader and on the gain
# knob move the bound settings of the unit, read back from the unit.
# Usage: gallery-on-screen-test.sh BIN-FOLDER [SHOTS-FOLDER]
#   (run inside xvfb-run; needs openbox, xdotool, wmctrl, xwininfo; SHOTS-FOLDER keeps screenshots, with import)
set -u
bin=$1
shots=${2:-}
# shellcheck source=../../window-test-support.sh
source "$(dirname "$0")/../../window-test-support.sh"
window_test_begin openbox xdotool wmctrl xwininfo
use_scratch_home

window_manager_up

props() { "$bin/zelmar-props" "$@" 2>/dev/null; }

"$bin/zelmar-emulator" --emulate FacetC >"$scratch/server.log" 2>&1 &
pids+=("$!")
waitFor '[ -S "$ZELMAR_EMULATOR_SOCKET" ]' 30 || { echo "FAIL: the server did not start"; cat "$scratch/server.log"; exit 1; }
"$bin/toolkit-gallery" --emulator shared >"$scratch/gallery.log" 2>&1 &
gallery=$!
pids+=("$gallery")
window=
waitFor 'window=$(xdotool search --onlyvisible --pid $gallery 2>/dev/null | head -1) && [ -n "$window" ]' 90 ||
  { echo "FAIL: the gallery did not show its window"; cat "$scratch/gallery.log"; exit 1; }
focusWindow "$window" || fail "the gallery did not take the focus"
placeOf "$window" || { echo "FAIL: the gallery's window was not placed"; exit 1; }
shot before

# Presses at (x, y), moves by (dx, dy) in 12 equal steps, releases: a hand's pace (the pauses are
# the drag's own, not waits).
slowDrag() {
  local x=$1 y=$2 dx=$3 dy=$4 i
  xdotool mousemove "$x" "$y" sleep 0.3 mousedown 1 sleep 0.2
  for i in $(seq 1 12); do xdotool mousemove $((x + dx * i / 12)) $((y + dy * i / 12)); sleep 0.05; done
  xdotool sleep 0.2 mouseup 1
}

# ---- The fader of input 1 in mix 1 (0 dB), dragged down 72 points.
[ "$(props --unit 0 get ZFMl glob 1)" = 0 ] || fail "the fader does not start at 0 dB: $(props --unit 0 get ZFMl glob 1)"
slowDrag $((X + 220 + 32 + 15)) $((Y + 10 + 30 + 20)) 0 72
waitFor 'awk "BEGIN { exit !($(props --unit 0 get ZFMl glob 1) < -3) }"' 10 ||
  fail "a slow drag down did not lower the fader: $(props --unit 0 get ZFMl glob 1) dB"
shot fader

# ---- The gain knob of input 1 (20), dragged up 60 points in 5-point moves: each move passes at
# least one whole level (0.025 of the travel, 1.6 levels).
[ "$(props --unit 0 get ZFmg inpt 1)" = 20 ] || fail "the gain does not start at 20: $(props --unit 0 get ZFmg inpt 1)"
slowDrag $((X + 10 + 25 + 28)) $((Y + 10 + 30 + 28)) 0 -60
waitFor '[ "$(props --unit 0 get ZFmg inpt 1)" -ge 32 ]' 10 ||
  fail "a slow drag up did not raise the gain by whole levels: $(props --unit 0 get ZFmg inpt 1)"
shot gain

[ "$failures" = 0 ] && echo "PASS"
[ "$failures" = 0 ]
