#!/usr/bin/env bash
# Bound buttons of Zelmar Control clicked on a real X server with a window manager and the shared
# emulated audio server, read back from the unit and from the screen: a click writes the switch's
# setting and the button lights in its on colour, a second click turns both off again.
#  1. Mic 1's 48 V switch (the input block), its mute and solo (the mixer strip).
#  2. HP2's mute (the monitor column).
#  3. A speaker set of the main output (the monitor column's Alt block with three sets): a click
#     selects that set alone.
# Usage: bound-buttons-on-screen-test.sh BIN-FOLDER [SHOTS-FOLDER]
#   (run inside xvfb-run with a 1600x1000 screen; needs openbox, xdotool, wmctrl, import; SHOTS-FOLDER
#   keeps screenshots)
set -u
bin=$1
shots=${2:-}
# shellcheck source=window-test-support.sh
source "$(dirname "$0")/window-test-support.sh"
window_test_begin openbox xdotool wmctrl xwininfo import
use_scratch_home
launched_before

window_manager_up

props() { "$bin/zelmar-props" "$@" 2>/dev/null; }

control_on_server "$bin" FacetC
# Tall enough for the mixer strips' mute and solo.
xdotool windowsize "$window" 1200 880
sleep 2
X=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left X: *//p')
Y=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left Y: *//p')

# The colour drawn at a point of the window, as "r,g,b".
colourAt() {
  import -window root -crop "1x1+$((X + $1))+$((Y + $2))" -depth 8 txt:- 2>/dev/null |
    sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p' | head -1
}
# Clicks a button at its centre (x, y in the window), waits for the setting to read `want` and for
# the button's fill (a point inside it, beside the label) to be `fill`.
check() {  # NAME X Y FILL-DX FILL-DY WANT FILL GET-ARGS...
  local name=$1 x=$2 y=$3 dx=$4 dy=$5 want=$6 fill=$7
  shift 7
  get=("$@")
  xdotool mousemove "$((X + x))" "$((Y + y))" click 1
  waitFor '[ "$(props "${get[@]}")" = "$want" ]' 10 || fail "$name: the unit holds $(props "${get[@]}"), not $want"
  waitFor '[ "$(colourAt $((x + dx)) $((y + dy)))" = "$fill" ]' 5 ||
    fail "$name: the button is drawn $(colourAt $((x + dx)) $((y + dy))), not $fill"
  echo "$name: unit $(props "${get[@]}"), button $(colourAt $((x + dx)) $((y + dy)))"
  shot "$name"
}
# Off under the pointer is the hover colour.
readonly hovered=82,82,85 orange=255,130,46 teal=0,206,195

props --unit 0 get ZFph inpt 1 | grep -qx 0 || fail "Mic 1's 48 V is not off at the start"
check 48V-on 359 424 -8 -6 1 "$orange" --unit 0 get ZFph inpt 1
check 48V-off 359 424 -8 -6 0 "$hovered" --unit 0 get ZFph inpt 1
check mute-on 359 722 -8 -6 1 "$teal" --unit 0 get ZFMm glob 1
check mute-off 359 722 -8 -6 0 "$hovered" --unit 0 get ZFMm glob 1
check solo-on 389 722 -8 -6 1 "$orange" --unit 0 get ZFMs glob 1
check solo-off 389 722 -8 -6 0 "$hovered" --unit 0 get ZFMs glob 1

check hp2-mute-on 1067 467 -10 -5 1 "$teal" --unit 0 get ZFm1 glob 3
check hp2-mute-off 1067 467 -10 -5 0 "$hovered" --unit 0 get ZFm1 glob 3

# Three speaker sets: the Alt block shows one button per set, the first lit.
props --unit 0 set ZFog glob 1 3 >/dev/null
readonly lit=166,168,171 resting=62,62,66
waitFor '[ "$(colourAt 1052 624)" = "$lit" ]' 10 || fail "the first speaker set is not shown lit"
check speaker-set-2 1114 632 -16 -8 2 "$lit" --unit 0 get ZFDs glob 3
[ "$(colourAt 1052 624)" = "$resting" ] || fail "the first speaker set is still drawn $(colourAt 1052 624)"
check speaker-set-1 1068 632 -16 -8 1 "$lit" --unit 0 get ZFDs glob 3
[ "$(colourAt 1098 624)" = "$resting" ] || fail "the second speaker set is still drawn $(colourAt 1098 624)"

[ "$failures" = 0 ] && echo "PASS: bound buttons" || exit 1
