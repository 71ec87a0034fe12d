#!/usr/bin/env bash
# Bound buttons and menus of Zelmar Control clicked on a real X server with a window manager and the
# shared emulated audio server, read back from the unit and from the screen: a click writes the
# switch's setting and the button lights in its on colour, a second click turns both off again. One
# case per run, each with a launch of its own: buttons (1 to 3), device-menus (4), input-window (4b).
#  1. Mic 1's 48 V switch (the input block), its mute and solo (the mixer strip).
#  2. HP2's mute (the monitor column).
#  3. A speaker set of the main output (the monitor column's Alt block with three sets): a click
#     selects that set alone.
#  4. The unit settings column (Device): each menu opens on the screen (at launch too, before the
#     window is moved or resized, with its entry over its button) and a pick reaches the unit,
#     picking the entry shown again writes nothing, a change made on the unit from outside shows in
#     the menu at once (it opens with the unit's entry over its button, where a click writes
#     nothing), the keys still reach the unit after a pick; the analog-in to optical-out switch.
#  4b. The mixer input window (Channel View): an input's switch turns the input off and on, with
#     Command every digital input and no other, a change made on the unit from outside shows at
#     once; FX Send's Pre dot in the side column writes the unit, shows a change from outside, and
#     the keys still reach the unit after a click on it.
# Usage: bound-buttons-on-screen-test.sh BIN-FOLDER CASE [SHOTS-FOLDER]
#   (run inside xvfb-run with a 1600x1000 screen; needs openbox, xdotool, wmctrl, import; SHOTS-FOLDER
#   keeps screenshots)
set -u
case_name=$2
shots=${3:-}
# shellcheck source=window-test-support.sh
source "$(dirname "$0")/window-test-support.sh"
programs_test_begin "$1"

control_on_server "$bin" FacetC
# Every change notice of the unit, recorded from here on.
watch=$scratch/watch.log
"$bin/zelmar-props" --unit 0 watch >"$watch" 2>&1 &
pids+=("$!")
waitFor 'grep -q "^watching" "$watch"' 20 || fail "the watch did not start"
mark() { seen=$(wc -l <"$watch"); }
noticesSince() { tail -n +$((seen + 1)) "$watch" | grep -c -- "$1"; }
clearMeters='"ZFpc" "glob"'
writtenSinceMark() { writtenSince "$watch" "$seen" "$window" "$1"; }
# A picture of the part of the window around (x, y), to see it change (a button showing another entry).
looks() { import -window root -crop "80x14+$((X + $1 - 40))+$((Y + $2 - 7))" -depth 8 txt:- 2>/dev/null | md5sum; }
# Opens the menu whose button's centre is at (x, y) in the window and clicks entry ENTRY (from 0,
# 20 points each) or, with "shown", the entry drawn over the button.
pick() {  # X Y ENTRY
  openMenuAt "$((X + $1))" "$((Y + $2))" "$control" "the menu at $1,$2" || return 1
  [ "$MY" -ge 0 ] || { fail "the menu at $1,$2 opened above the screen (its top at $MY)"; return 1; }
  openedAt=$MY
  if [ "$3" = shown ]; then pickInMenu "$((X + $1))" "$((Y + $2))" "$control" "the menu at $1,$2"
  else pickInMenu "$((X + $1))" "$((MY + 20 * $3 + 10))" "$control" "the menu at $1,$2"; fi
}

# At launch, before the window is moved or resized: the unit settings column's Main Output Format
# menu opens with its entry (Line, the first) over its button, where a click writes nothing.
menuAtLaunch() {
  mark
  openedAt=
  if pick 196 195 shown; then
    [ "$openedAt" -ge $((Y + 180)) ] && [ "$openedAt" -le $((Y + 188)) ] ||
      fail "at launch the menu opened at y $openedAt, not over its button (y $((Y + 184)))"
    writtenSinceMark '"ZFog"' && { [ "$written" = 0 ] || fail "at launch a click on the menu's entry over its button wrote the format"; }
  fi
}

placeOf "$window" || { echo "FAIL: the primary window was not placed"; exit 1; }
[ "$case_name" != device-menus ] || menuAtLaunch

# Tall enough for the mixer strips' mute and solo.
resizeTo "$window" 1200 880 || { echo "FAIL: the primary window took no new size when asked for 1200 x 880"; exit 1; }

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

# ---- 1.-3. Buttons of the input block, the mixer strip and the monitor column.
buttonsCase() {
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
}

# ---- 4. The unit settings column, beside the System column.
deviceMenusCase() {
  # The main output format set away from Line from outside (three speaker sets), so that a pick of
  # Line writes it: the program has taken it once the menu's button shows it.
  local launched
  launched=$(looks 196 195)
  props --unit 0 set ZFog glob 1 3 >/dev/null
  waitFor '[ "$(looks 196 195)" != "$launched" ]' 10 || fail "the main output format set from outside does not show"
  value() { props "$@" | head -1; }
  menuCase() {  # NAME X Y ENTRY WANT NOTICE GET-ARGS...
    local name=$1 x=$2 y=$3 entry=$4 want=$5 notice=$6
    shift 6
    get=("$@")
    pick "$x" "$y" "$entry" || return
    waitFor '[ "$(value "${get[@]}")" = "$want" ]' 10 || { fail "$name: the unit holds $(value "${get[@]}"), not $want"; return; }
    mark
    pick "$x" "$y" "$entry" || return
    writtenSinceMark "$notice" || return
    [ "$written" = 0 ] || fail "$name: picking the entry shown again reached the unit"
    echo "$name: unit $(value "${get[@]}")"
    shot "$name"
  }
  readonly format='"ZFog" "glob" 0x01000001' mainLevel='"ZFrl" "outp" 0x01000001' altLevel='"ZFrl" "outp" 0x01000003'
  readonly opticalIn='"ZFf1" "inpt" 0x01000001' opticalOut='"ZFf1" "outp" 0x01000001'
  menuCase main-format 196 195 0 '1 "Line"' "$format" --unit 0 get ZFog glob 1
  menuCase main-level 196 233 1 '2 "-10dBV"' "$mainLevel" --unit 0 get ZFrl outp 1
  menuCase alt-level 196 271 1 '2 "-10dBV"' "$altLevel" --unit 0 get ZFrl outp 3
  menuCase optical-in 196 309 2 '2 "SMUX"' "$opticalIn" --unit 0 get ZFf1 inpt 1
  menuCase optical-out 196 347 1 '0 "S/PDIF"' "$opticalOut" --unit 0 get ZFf1 outp 1

  # After a pick the keys reach the unit (C clears the meters), without the window being clicked.
  mark
  xdotool key c
  waitFor '[ "$(noticesSince "$clearMeters")" -ge 1 ]' 10 || fail "after a menu pick, C did not reach the unit"

  # Changes made on the unit from outside: the menu opens with the unit's entry over its button.
  outsideCase() {  # NAME X Y NOTICE SET-ARGS...
    local name=$1 x=$2 y=$3 notice=$4
    shift 4
    local before
    before=$(looks "$x" "$y")
    mark
    props "$@" >/dev/null
    waitFor '[ "$(noticesSince "$notice")" -ge 1 ]' 10 || { fail "$name: the change from outside brought no notice"; return; }
    # The program has taken the change once its button shows another entry.
    waitFor '[ "$(looks "$x" "$y")" != "$before" ]' 10 || { fail "$name: the button did not show the change from outside"; return; }
    mark
    pick "$x" "$y" shown || return
    writtenSinceMark "$notice" || return
    [ "$written" = 0 ] || fail "$name: the menu did not show the change from outside (a click on its entry wrote)"
  }
  outsideCase main-format-outside 196 195 "$format" --unit 0 set ZFog glob 1 2
  outsideCase main-level-outside 196 233 "$mainLevel" --unit 0 set ZFrl outp 1 1
  outsideCase optical-in-outside 196 309 "$opticalIn" --unit 0 set ZFf1 inpt 1 1

  props --unit 0 get ZA2o | grep -qx 0 || fail "analog in to optical out is not off at the start"
  readonly switchOn=242,101,34 switchHovered=166,168,171
  check analog-to-optical-on 150 373 0 0 1 "$switchOn" --unit 0 get ZA2o
  check analog-to-optical-off 150 373 0 0 0 "$switchHovered" --unit 0 get ZA2o
}

# ---- 4b. The mixer input window's switches and a Pre dot of the mixer side column.
inputWindowCase() {
  # The colour drawn at a point of the screen, as "r,g,b".
  colourAbs() {
    import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p' | head -1
  }
  readonly inputOn=242,101,34 inputOff=26,26,28 preOn=0,209,195
  # FX Send's blocks shown (its button in the side column), then the Channel View button opens the
  # window. Its switches stand in rows of 20 from y 49, Analog In at x 28, Digital In at x 138.
  xdotool mousemove $((X + 275)) $((Y + 586)) click 1 mousemove 1500 900
  # FX Send's blocks are shown once its dot lights.
  waitFor '[ "$(colourAt 275 586)" = 237,28,36 ]' 10 || fail "FX Send's button did not light (its dot is $(colourAt 275 586))"
  xdotool mousemove $((X + 299)) $((Y + 157)) click 1
  panel=
  waitFor 'panel=$(xdotool search --onlyvisible --name "^Mixer Input Window$" 2>/dev/null | head -1); [ -n "$panel" ]' 10 ||
    { fail "Channel View did not open the mixer input window"; exit 1; }
  PX='' PY=''
  origin=$(settledValue "windowOrigin $panel") || { fail "the mixer input window was not placed"; exit 1; }
  read -r PX PY <<<"$origin"
  # Clicks the switch at (x, y) of the input window (with the keys given held), waits for each
  # element listed to read `want` on the unit and for the switch to be drawn `fill`, the pointer away.
  switchCase() {  # NAME X Y WANT FILL "ELEMENTS" [KEY]
    local name=$1 x=$2 y=$3 want=$4 fill=$5 el
    if [ -n "${7:-}" ]; then xdotool keydown "$7" mousemove $((PX + x)) $((PY + y)) click 1 keyup "$7"
    else xdotool mousemove $((PX + x)) $((PY + y)) click 1; fi
    for el in $6; do
      waitFor '[ "$(props --unit 0 get ZFMv glob "$el")" = "$want" ]' 10 ||
        fail "$name: input $el shows $(props --unit 0 get ZFMv glob "$el") on the unit, not $want"
    done
    xdotool mousemove 1500 900
    waitFor '[ "$(colourAbs $((PX + x - 2)) $((PY + y - 2)))" = "$fill" ]' 5 ||
      fail "$name: the switch is drawn $(colourAbs $((PX + x - 2)) $((PY + y - 2))), not $fill"
    echo "$name: unit $want, switch $fill"
  }
  switchCase mic3-off 28 89 0 "$inputOff" 3
  switchCase mic3-on 28 89 1 "$inputOn" 3
  # With Command (Ctrl) every digital input (elements 11 to 20) turns off; the analog inputs stay.
  switchCase digital-off 138 49 0 "$inputOff" "11 12 15 19 20" ctrl
  [ "$(colourAbs $((PX + 136)) $((PY + 67)))" = "$inputOff" ] || fail "ADAT 2's switch does not show it off"
  [ "$(props --unit 0 get ZFMv glob 1)" = 1 ] || fail "the Command-click on a digital input reached Mic 1"
  switchCase digital-on 138 49 1 "$inputOn" "11 12 15 19 20" ctrl
  shot input-window
  # From outside: the switch shows the unit's state at once.
  props --unit 0 set ZFMv glob 3 0 >/dev/null
  waitFor '[ "$(colourAbs $((PX + 26)) $((PY + 87)))" = "$inputOff" ]' 5 || fail "Mic 3 switched off from outside is still drawn on"
  props --unit 0 set ZFMv glob 3 1 >/dev/null
  waitFor '[ "$(colourAbs $((PX + 26)) $((PY + 87)))" = "$inputOn" ]' 5 || fail "Mic 3 switched on from outside is still drawn off"

  # FX Send's Pre dot (mix 4: element 0x40000) below its row label.
  [ "$(props --unit 0 get ZFMf glob 262144)" = 0 ] || fail "FX Send's pre-fader switch is not off at the start"
  xdotool mousemove $((X + 275)) $((Y + 451)) click 1
  waitFor '[ "$(props --unit 0 get ZFMf glob 262144)" = 1 ]' 10 || fail "the Pre dot did not switch FX Send to pre-fader"
  xdotool mousemove 1500 900
  waitFor '[ "$(colourAbs $((X + 276)) $((Y + 452)))" = "$preOn" ]' 5 || fail "the Pre dot is drawn $(colourAbs $((X + 276)) $((Y + 452)))"
  # After the click the keys reach the unit (C clears the meters).
  mark
  xdotool key c
  waitFor '[ "$(noticesSince "$clearMeters")" -ge 1 ]' 10 || fail "after a click on the Pre dot, C did not reach the unit"
  props --unit 0 set ZFMf glob 262144 0 >/dev/null
  waitFor '[ "$(colourAbs $((X + 276)) $((Y + 452)))" != "$preOn" ]' 5 || fail "the Pre dot still shows pre-fader, set off from outside"
  props --unit 0 set ZFMf glob 262144 1 >/dev/null
  waitFor '[ "$(colourAbs $((X + 276)) $((Y + 452)))" = "$preOn" ]' 5 || fail "the Pre dot does not show pre-fader, set on from outside"
  echo "mixer input window and Pre dot: clicks, Command-click, outside changes shown, keys after a click"
}

case $case_name in
  buttons) buttonsCase ;;
  device-menus) deviceMenusCase ;;
  input-window) inputWindowCase ;;
  *) echo "unknown case: $case_name"; exit 2 ;;
esac
[ "$failures" = 0 ] && echo "PASS: bound buttons, $case_name" || exit 1
