#!/usr/bin/env bash
# Menus of Zelmar Control's system sidebar and Remote window picked on a real X server with a window
# manager and the shared emulated audio server, read back from the unit and from the screen. One case
# per run, each with a launch of its own:
#  1. sidebar: the system sidebar's menus, on a system of two units (every row shown): each menu
#     opened and an entry picked, then another (the unit takes each), the same entry picked again
#     (nothing is written), and a change made on the unit from outside shows in the menu at once;
#     the master unit changes only once the user confirms it; the keys still reach the unit after a
#     pick.
#  2. remote: with two units of the larger interface, the Remote window's assignment menus (opened
#     with Ctrl+4): a pick stores the function's position, the same pick again writes nothing, the
#     reference-level function keeps the main level, a front-panel pick goes to its unit, the keys
#     still reach the unit after a pick, and a change made on the unit from outside shows in the
#     menu at once (drawn as a menu that shows the same function).
#  3. output: on the larger interface alone, the output page's routing menu of Line 3-4 (a menu
#     of categories): a pick in a sub-menu reaches the unit, the same pick again writes nothing, the
#     keys still reach the unit after a pick, a source set on the unit from outside shows at once,
#     and the menu hides while the main output mode takes the pair.
#  4. There, Line 3's level knob while unity gain holds the level: a drag with the mouse writes
#     nothing, and once unity is off a nudge moves the trim from where the unit holds it (not from
#     where the greyed drag left the knob); a drag that starts on the knob while the routing menu is
#     open closes the menu and turns the knob.
# Usage: bound-menus-on-screen-test.sh BIN-FOLDER CASE [SHOTS-FOLDER]
#   (run inside xvfb-run with a 1600x1000 screen; needs openbox, xdotool, wmctrl, import; SHOTS-FOLDER
#   keeps screenshots)
set -u
case_name=$2
shots=${3:-}
# shellcheck source=window-test-support.sh
source "$(dirname "$0")/window-test-support.sh"
programs_test_begin "$1"

# Every change notice of the unit from the mark on (`mark`), recorded by the case's watch into $watch.
mark() { seen=$(wc -l <"$watch"); }
noticesSince() { tail -n +$((seen + 1)) "$watch" | grep -c -- "$1"; }
clearMeters='"ZFpc" "glob"'

# ---- 1. The system sidebar's menus, on a system of two units.
sidebarCase() {
  control_on_server "$bin" FacetA+FacetB
  placeOf "$window" || { echo "FAIL: the primary window was not placed"; exit 1; }
  watch=$scratch/watch.log
  "$bin/zelmar-props" watch >"$watch" 2>&1 &
  pids+=("$!")
  waitFor 'grep -q "^watching" "$watch"' 20 || fail "the watch did not start"
  # The unit's value of a setting: a number, or the name of a selection's entry.
  holds() { local line; line=$(props get "$1" | head -1); [ "$line" = "$2" ] || [[ $line == *\"$2\" ]]; }
  # A row's menu button is 108 x 16 at x 11 and `top` below the window's top; its look (the pointer
  # elsewhere: hovering lightens it) as a checksum of its pixels.
  away() { xdotool mousemove $((X + 700)) $((Y + 860)); }
  look() { import -window root -crop "108x16+$((X + 11))+$((Y + $1))" -depth 8 rgb:- 2>/dev/null | md5sum | cut -d' ' -f1; }
  # Opens the menu at TOP and clicks its entry ENTRY (from 0; entries 20 high).
  choose() {  # TOP ENTRY
    openMenuAt $((X + 65)) $((Y + $1 + 8)) "$control" "the menu at $1" || return 1
    pickInMenu $((X + 65)) $((MY + 20 * $2 + 10)) "$control" "the menu at $1"
  }
  pick() {  # TOP ENTRY: the same, then the pointer elsewhere
    choose "$@" || return 1
    away
  }
  menuRow() {  # NAME TOP SELECTOR FIRST-ENTRY FIRST-VALUE SECOND-ENTRY SECOND-VALUE
    local name=$1 top=$2 sel=$3 a=$5 b=$7 first
    pick "$top" "$4" || return
    waitFor 'holds "$sel" "$a"' 10 || { fail "$name: the unit holds $(props get "$sel" | head -1), not $a"; return; }
    first=$(settledValue "look $top") || { fail "$name: the menu button was not drawn"; return; }
    pick "$top" "$6" || return
    waitFor 'holds "$sel" "$b"' 10 || { fail "$name: the unit holds $(props get "$sel" | head -1), not $b"; return; }
    waitFor '[ "$(look "$top")" != "$first" ]' 10 || fail "$name: the menu looks the same for $a and $b"
    mark
    pick "$top" "$6" || return
    writtenSince "$watch" "$seen" "$window" "\"$sel\"" || return
    [ "$written" = 0 ] || fail "$name: picking $b again wrote to the unit"
    props set "$sel" "$a" >/dev/null
    waitFor '[ "$(look "$top")" = "$first" ]' 5 || fail "$name: the menu does not show $a, set from outside"
    echo "$name: $a, $b, $b again, $a from outside"
    shot "sidebar-$sel"
  }
  away
  menuRow clock-source 237 csrc 3 ADAT 1 "Word Clock"
  menuRow sample-rate 275 nsrt 0 44100 3 96000
  menuRow peak-hold 325 ZFs6 2 2 0 0
  menuRow over-hold 363 ZFs5 2 2 0 0
  menuRow talkback-source 413 Ztsi 1 "USB Microphone" 0 "Facet A"
  menuRow talkback-destination 451 Ztdi 3 "Playback 7-8" 1 "Playback 3-4"
  menuRow keyboard-volume 501 ZFmo 2 HP2 3 None

  # The master unit: the question comes first, Return answers Cancel (nothing is written and the menu
  # shows the master again), Tab and Space answer Change Master.
  masterAsk() {  # KEYS...
    local alert
    choose 187 1 || return
    waitFor 'alert=$(questionOf "$control")' 5 || { fail "no question before the master changes"; return; }
    typeInto "$alert" "$@" || fail "the question did not take the keyboard focus"
    waitFor '! questionOf "$control" >/dev/null' 5 || fail "the question stayed open"
    away
  }
  master=$(look 187)
  mark
  masterAsk Return
  writtenSince "$watch" "$seen" "$window" '"Zmdi"' &&
    { [ "$written" = 0 ] && holds Zmdi "A Facet A" || fail "Cancel changed the master to $(props get Zmdi | head -1)"; }
  waitFor '[ "$(look 187)" = "$master" ]' 5 || fail "after Cancel the menu does not show the master"
  masterAsk Tab space
  waitFor 'holds Zmdi "B Facet B"' 10 || fail "Change Master left the master at $(props get Zmdi | head -1)"
  props set Zmdi "A Facet A" >/dev/null
  waitFor '[ "$(look 187)" = "$master" ]' 5 || fail "the master set from outside does not show"
  echo "master: Cancel kept A, Change Master took B, A from outside"

  # The keys after a pick: T is talkback on and off.
  pick 237 0
  mark
  xdotool key t
  waitFor '[ "$(noticesSince "\"ZFDs\" \"glob\" 0x00000006")" -ge 2 ]' 10 || fail "T did not reach the unit after a pick in a menu"
}

# ---- 2. The Remote window's assignment menus, on two units of the larger interface.
remoteCase() {
  control_on_server "$bin" Chorale2+Chorale2
  watch=$scratch/watch-remote.log
  "$bin/zelmar-props" watch >"$watch" 2>&1 &
  pids+=("$!")
  waitFor 'grep -q "^watching" "$watch"' 20 || fail "the watch did not start"
  focusWindow "$window" || fail "the primary window did not take the keyboard focus"
  xdotool key ctrl+4
  remote=
  waitFor 'remote=$(xdotool search --onlyvisible --name "^Remote Window$" 2>/dev/null | head -1); [ -n "$remote" ]' 20 ||
    { fail "Ctrl+4 did not open the Remote window"; exit 1; }
  placeOf "$remote" || { fail "the Remote window was not placed"; exit 1; }
  shot remote-opened
  focusWindow "$remote" || fail "the Remote window did not take the keyboard focus"
  # Picks row ROW of the assignment menu of the button centred at (x, y) in the Remote window: the
  # menu opens with its chosen row at the button where the screen allows, in rows of 16 (separator
  # lines are rows too).
  assign() {  # X Y ROW
    openMenuAt "$((X + $1))" "$((Y + $2))" "$control" "the menu at $1,$2" || return 1
    # The pointer's move reaches the menu before the click (one queue of events): the row under it
    # is the one clicked.
    pickInMenu "$((MX + 125))" "$((MY + 8 + 16 * $3))" "$control" "the menu at $1,$2"
  }
  # What a menu button (60 x 30 at x, y of the Remote window) draws, the pointer away from it.
  drawn() { xdotool mousemove 5 5; import -window root -crop "60x30+$((X + $1))+$((Y + $2))" -depth 8 rgb:- 2>/dev/null | md5sum; }
  expectValue() {  # NAME WANT GET-ARGS...
    local name=$1 want=$2
    shift 2
    get=("$@")
    waitFor '[ "$(props "${get[@]}")" = "$want" ]' 10 || fail "$name: the unit holds $(props "${get[@]}"), not $want"
  }
  # Remote button 1 (element 0) at (20, 50), button 2 at (90, 50), the knob (element 8) at (125, 174);
  # the first unit's front-panel button A at (90, 268), the second's at (90, 418). Remote rows: 8 is
  # Dim Speakers (7), 21 Go To Reference Level (14), 23 Clear Meters (15); front-panel rows: 3 is
  # Dim Main (2).
  # A click on another menu button while a menu is open opens that button's menu (the press that
  # closes the open menu goes on to the button, and so does its release); Escape closes it.
  # (Button 2's menu opens to its right, clear of button 1.)
  if openMenuAt "$((X + 120))" "$((Y + 65))" "$control" "remote button 2's menu"; then
    first=$MX
    xdotool mousemove "$((X + 50))" "$((Y + 65))" click 1
    waitFor 'menu=$(openMenus "$control" | head -1); [ -n "$menu" ] && place=$(menuPlace "$menu") && [ "${place%% *}" != "$first" ]' 15 ||
      fail "a click on remote button 1 while button 2's menu was open did not open button 1's menu"
    xdotool key Escape
    waitFor '[ -z "$(openMenus "$control")" ]' 10 || fail "Escape left remote button 1's menu open"
  fi
  [ "$(props get ZFrb glob 0)" = 0 ] || fail "remote button 1 is not unassigned at the start"
  assign 50 65 8 && expectValue remote-button-1 7 get ZFrb glob 0
  mark
  assign 50 65 8 && writtenSince "$watch" "$seen" "$remote" '"ZFrb"' &&
    { [ "$written" = 0 ] || fail "the same pick again wrote the unit: $written notices"; }
  mark
  xdotool key c
  waitFor '[ "$(noticesSince "$clearMeters")" -ge 1 ]' 10 || fail "C after a pick in the Remote window did not reach the unit"
  props --unit 0 set ZFl3 glob 1 25 >/dev/null
  assign 155 189 21 && expectValue remote-knob 14 get ZFrb glob 8 && expectValue reference-level 25 get ZFDs glob 13
  assign 120 283 3 && expectValue front-panel-A 2 --unit 0 get ZFL8 glob 1 &&
    { [ "$(props --unit 1 get ZFL8 glob 1)" = 0 ] || fail "the pick in the first unit's section reached the second unit"; }
  shot remote-picked

  # From outside: button 1 takes the function button 2 shows, the second unit's button A the first's.
  assign 120 65 23 && expectValue remote-button-2 15 get ZFrb glob 1
  clearMetersDrawn=$(drawn 90 50)
  [ "$(drawn 20 50)" != "$clearMetersDrawn" ] || fail "button 1 already draws what button 2 draws"
  props set ZFrb glob 0 15 >/dev/null
  waitFor '[ "$(drawn 20 50)" = "$clearMetersDrawn" ]' 5 || fail "button 1 does not show the function set from outside"
  dimMain=$(drawn 90 268)
  props --unit 1 set ZFL8 glob 1 2 >/dev/null
  waitFor '[ "$(drawn 90 418)" = "$dimMain" ]' 5 || fail "the second unit's button A does not show the function set from outside"
  shot remote-set-from-outside
  echo "remote window: picks written, the same pick again not, the reference level kept, keys after a pick, outside changes shown"
  # The window manager's close closes the Remote window.
  wmctrl -ic "$remote"
  waitFor '[ -z "$(xdotool search --onlyvisible --name "^Remote Window$" 2>/dev/null)" ]' 10 || fail "the Remote window did not close"
}

# ---- 3. The output page's routing menus, on the larger interface alone.
outputCase() {
  control_on_server "$bin" Chorale2
  window=$(xdotool search --onlyvisible --pid "$control" --name '^Zelmar Control$' 2>/dev/null | head -1)
  watch=$scratch/watch-output.log
  "$bin/zelmar-props" --unit 0 watch >"$watch" 2>&1 &
  pids+=("$!")
  waitFor 'grep -q "^watching" "$watch"' 20 || fail "the watch did not start"
  focusWindow "$window" || fail "the primary window did not take the keyboard focus"
  xdotool key ctrl+i
  resizeTo "$window" 1500 950 || { fail "the primary window took no new size when asked for 1500 x 950"; exit 1; }
  shot output-page
  # Line 3-4's routing menu is centred at (561, 568); its categories are 17 high (Mixer the second),
  # a category's sub-menu opens on its right (Mixer 2 level with Mixer).
  routingLook() { xdotool mousemove $((X + 700)) $((Y + 860)); import -window root -crop "100x14+$((X + 512))+$((Y + 562))" -depth 8 rgb:- 2>/dev/null | md5sum | cut -d' ' -f1; }
  menusOpen() { openMenus "$control" | wc -l; }
  pickMixer2() {
    openMenuAt $((X + 561)) $((Y + 568)) "$control" "the routing menu" || return 1
    # Over Mixer its sub-menu opens; along the row into it, and its Mixer 2 is clicked.
    xdotool mousemove $((X + 561)) $((Y + 604))
    waitFor '[ "$(menusOpen)" -ge 2 ]' 10 || { fail "the Mixer sub-menu did not open"; return 1; }
    xdotool mousemove $((X + 620)) $((Y + 604)) mousemove $((X + 682)) $((Y + 604))
    waitFor '[ "$(menusOpen)" -ge 2 ]' 5 || { fail "the Mixer sub-menu closed on the way into it"; return 1; }
    pickInMenu $((X + 682)) $((Y + 604)) "$control" "the routing menu"
  }
  value() { props "$@" | head -1; }
  routing=(--unit 0 get ZFrO outp 17)
  source34='"ZFrO" "outp" 0x01000011'
  [ "$(value "${routing[@]}")" = '257 "Playback_Playback 3-4"' ] || fail "Line 3-4 is not fed by Playback 3-4 at the start"
  pickMixer2 &&
    { waitFor '[ "$(value "${routing[@]}")" = '"'"'513 "Mixer_Mixer 2"'"'"' ]' 10 || fail "routing: the unit holds $(value "${routing[@]}"), not Mixer 2"; }
  mixer2=$(settledValue routingLook)
  mark
  pickMixer2 && writtenSince "$watch" "$seen" "$window" "$source34" &&
    { [ "$written" = 0 ] || fail "routing: picking the source shown again reached the unit"; }
  mark
  xdotool key c
  waitFor '[ "$(noticesSince "$clearMeters")" -ge 1 ]' 10 || fail "after a routing pick, C did not reach the unit"
  props --unit 0 set ZFrO outp 17 769 >/dev/null
  waitFor '[ "$(routingLook)" != "$mixer2" ]' 5 || fail "routing: a source set from outside does not show"
  shot routing-set-from-outside
  pickMixer2
  waitFor '[ "$(value "${routing[@]}")" = '"'"'513 "Mixer_Mixer 2"'"'"' ]' 10 || fail "routing: a pick after the change from outside did not reach the unit"
  waitFor '[ "$(routingLook)" = "$mixer2" ]' 5 || fail "routing: the menu does not show the source picked again"
  props --unit 0 set ZFog glob 1 3 >/dev/null
  waitFor '[ "$(routingLook)" != "$mixer2" ]' 5 || fail "routing: the menu still shows while the main output mode takes Line 3-4"
  props --unit 0 set ZFog glob 1 1 >/dev/null
  waitFor '[ "$(routingLook)" = "$mixer2" ]' 5 || fail "routing: the menu does not come back when the main output mode gives Line 3-4 back"
  echo "output routing: pick written, the same pick again not, keys after a pick, outside changes and the main output mode shown"

  # ---- 4. Line 3's level knob (centred at (523, 501)) while unity gain holds the level: a drag with
  # the mouse writes nothing and leaves nothing behind; once unity is off, a nudge of 2 points (a
  # hundredth of the trim's 64 dB) moves the trim from where the unit holds it.
  trim=(--unit 0 get ZFtr outp 3)
  trim3='"ZFtr" "outp" 0x01000003'
  knobLook() { import -window root -crop "56x57+$((X + 495))+$((Y + 473))" -depth 8 rgb:- 2>/dev/null | md5sum | cut -d' ' -f1; }
  dragKnob() {  # STEPS POINTS-UP-EACH
    xdotool mousemove $((X + 523)) $((Y + 501)) mousedown 1
    for i in $(seq 1 "$1"); do xdotool mousemove $((X + 523)) $((Y + 501 - i * $2)); done
    xdotool mouseup 1
  }
  props --unit 0 set ZFtr outp 3 -32 >/dev/null
  waitFor '[ "$(value "${trim[@]}")" = "-32" ]' 10 || fail "knob: the trim is not at -32 dB"
  live=$(settledValue knobLook)
  props --unit 0 set ZFC1 outp 3 1 >/dev/null
  waitFor '[ "$(knobLook)" != "$live" ]' 5 || fail "knob: unity gain set from outside does not grey the knob"
  mark
  dragKnob 20 4
  writtenSince "$watch" "$seen" "$window" "$trim3" &&
    { [ "$written" = 0 ] || fail "knob: a drag while unity gain holds the level reached the unit"; }
  props --unit 0 set ZFC1 outp 3 0 >/dev/null
  waitFor '[ "$(knobLook)" = "$live" ]' 5 || fail "knob: with unity gain off the knob does not show the trim the unit holds"
  dragKnob 1 2
  waitFor '[ "$(value "${trim[@]}")" != "-32" ]' 10 || fail "knob: a nudge with unity gain off did not reach the unit"
  awk -v v="$(value "${trim[@]}")" 'BEGIN { exit !(v > -33 && v < -31) }' ||
    fail "knob: the nudge after the greyed drag wrote $(value "${trim[@]}") dB, not about -32 dB"
  echo "output knob: a drag while unity gain holds the level writes nothing, the next nudge starts from the unit's trim"

  # ---- 5. A drag that starts on the knob while a menu is open closes the menu and turns the knob, as
  # a drag with no menu open does.
  props --unit 0 set ZFtr outp 3 -32 >/dev/null
  waitFor '[ "$(value "${trim[@]}")" = "-32" ]' 10 || fail "knob: the trim is not back at -32 dB"
  openMenuAt $((X + 561)) $((Y + 568)) "$control" "the routing menu" &&
    { dragKnob 10 4
      waitFor '[ "$(menusOpen)" = 0 ]' 5 || fail "knob: the drag left the routing menu open"
      waitFor 'awk -v v="$(value "${trim[@]}")" '"'"'BEGIN { exit !(v > -30) }'"'"'' 10 ||
        fail "knob: a drag that closed the routing menu left the trim at $(value "${trim[@]}") dB"; }
  echo "output knob: a drag that starts while a menu is open turns it"
}

case $case_name in
  sidebar) sidebarCase ;;
  remote) remoteCase ;;
  output) outputCase ;;
  *) echo "unknown case: $case_name"; exit 2 ;;
esac
[ "$failures" = 0 ] && echo "PASS: bound menus, $case_name" || exit 1
