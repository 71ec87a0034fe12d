#!/usr/bin/env bash
# A user's session of Zelmar Control on a real X server with a window manager and the shared
# emulated audio server, through real X events only (xdotool), with `zelmar-props watch` recording
# what reaches the unit. The mouse and the keyboard take turns, and after each use of the mouse the
# keyboard control still reaches the unit (C clears the meters, T is talkback on and off, Up steps
# the focused gain, a number key moves the control focus). One case per run, each from step 1 on:
# mouse-and-keys (steps 1 to 4) and windows (steps 1 and 5 to 8):
#  1. the Tracking template loaded from the template window of the first launch;
#  2. a click on Mic 1's knob, then the keys;
#  3. a drag on Mic 1's FX Send fader (the unit takes the level), then the keys;
#  4. a value typed into Mic 1's value field with Return (the unit takes it), then the keys; a
#     value typed and abandoned with Escape (the unit keeps its gain), then the keys;
#  5. the Essentials window opened from the keyboard, and its keys;
#  6. with another program's window active (xlogo), the unit unplugged and plugged again: that
#     window stays active and on top while the program wants attention; turned to, the program
#     asks whether to reload the template, and Return answers;
#  7. the Essentials window closed by the window manager and opened again from the keyboard, the
#     primary window closed likewise and opened again from the Essentials window, then the keys;
#  8. the session saved as a snapshot through the save panel.
# Usage: user-session-on-screen-test.sh BIN-FOLDER CASE [SHOTS-FOLDER]
#   (run inside xvfb-run with a 1600x1000 screen; needs openbox, xdotool, wmctrl, xwininfo, xprop,
#   xlogo; SHOTS-FOLDER keeps screenshots, with import)
set -u
bin=$1
case_name=$2
shots=${3:-}
# shellcheck source=window-test-support.sh
source "$(dirname "$0")/window-test-support.sh"
window_test_begin openbox xdotool wmctrl xwininfo xprop xlogo
use_scratch_home

window_manager_up

props() { "$bin/zelmar-props" "$@" 2>/dev/null; }
windows() { xdotool search --onlyvisible --pid "$control" 2>/dev/null; }
width() { xdotool getwindowgeometry --shell "$1" 2>/dev/null | sed -n 's/^WIDTH=//p'; }
# The program's widest window (the primary one) and its narrowest (the Essentials window or an alert).
widest() { for w in $(windows); do echo "$(width "$w") $w"; done | sort -n | tail -1 | cut -d' ' -f2; }
newWindow() { for w in $(windows); do [[ " $* " == *" $w "* ]] || { echo "$w"; return; }; done; }

"$bin/zelmar-emulator" --emulate FacetC >"$scratch/server.log" 2>&1 &
pids+=("$!")
waitFor '[ -S "$ZELMAR_EMULATOR_SOCKET" ]' 30 || { echo "FAIL: the server did not start"; cat "$scratch/server.log"; exit 1; }
# Every change notice of the system device and its unit, for the whole session.
watch=$scratch/watch.log
"$bin/zelmar-props" --unit 0 watch >"$watch" 2>&1 &
pids+=("$!")
waitFor 'grep -q "^watching" "$watch"' 20 || { echo "FAIL: the watch did not start"; cat "$watch"; exit 1; }

# A mark in the record; `received PATTERN [COUNT]` waits for COUNT notices (1) matching it since.
mark() { seen=$(wc -l <"$watch"); }
noticesSince() { tail -n +$((seen + 1)) "$watch" | grep -c -- "$1"; }
received() {
  pattern=$1 count=${2:-1}
  waitFor '[ "$(noticesSince "$pattern")" -ge "$count" ]' 10
}

# The keyboard control of window $1 reaches the unit; $2 says after what.
keysReachUnit() {
  local window=$1 after=$2 failed=$failures
  # The control focus on Mic 1's gain, from the unit's side. The program has its notice before it
  # answers C and T below (one connection to the server, in order), so Up steps Mic 1's gain.
  props set ZFDs glob 9 0 >/dev/null
  waitFor '[ "$(props get ZFDs glob 9)" = 0 ]' 10 || { fail "$after: the control focus could not be set"; return; }
  focusWindow "$window" || { fail "$after: the window did not take the keyboard focus"; return; }
  mark
  xdotool key c
  received '"ZFpc" "glob"' || fail "$after: C did not reach the unit (no clear-meters notice)"
  mark
  xdotool key t
  received '"ZFDs" "glob" 0x00000006' 2 || fail "$after: T did not reach the unit (talkback on and off: $(noticesSince '"ZFDs" "glob" 0x00000006') notices)"
  mark
  xdotool key Up
  received '"ZFmg" "inpt" 0x01000001' || fail "$after: Up did not reach the unit (Mic 1's gain)"
  mark
  xdotool key 2
  received '"ZFDs" "glob" 0x00000009' || fail "$after: 2 did not reach the unit (the control focus)"
  [ "$failures" = "$failed" ] && echo "$after: C, T, Up and 2 reached the unit"
}

# ---- 1. The Tracking template, loaded from the template window of the first launch.
"$bin/zelmar-control" --verbose >"$scratch/control.log" 2>&1 &
control=$!
pids+=("$control")
templates=
waitFor 'templates=$(xdotool search --onlyvisible --pid $control --name "^Snapshot Templates$" 2>/dev/null | head -1); [ -n "$templates" ]' 90 ||
  { echo "FAIL: the first launch did not show the template window"; cat "$scratch/control.log"; exit 1; }
placeOf "$templates" || { echo "FAIL: the template window was not placed"; exit 1; }
mark
# The Load button: 100 x 20 at (160, 474) from the window's top left; Tracking is chosen.
xdotool mousemove $((X + 210)) $((Y + 484)) click 1
received '"ZFML" "glob"' || fail "the template's settings did not reach the unit"
primary=
waitFor 'primary=$(widest); [ -n "$primary" ] && [ "$(width "$primary")" -ge 1000 ]' 30 || { echo "FAIL: no primary window after Load"; exit 1; }
placeOf "$primary" || { echo "FAIL: the primary window was not placed"; exit 1; }
shot session-1-template
keysReachUnit "$primary" "the template loaded"

# Steps 2 to 4: the mouse on Mic 1's controls, the keys after each.
mouseAndKeysCase() {
  # ---- 2. A click on Mic 1's knob (its centre, where its value field is).
  readonly knobX=373 knobY=258
  xdotool mousemove $((X + knobX)) $((Y + knobY)) click 1
  shot session-2-knob-clicked
  keysReachUnit "$primary" "a click on Mic 1's knob"

  # ---- 3. A drag on Mic 1's FX Send fader, from its cap at the bottom upwards.
  readonly faderX=388 faderY=469
  mark
  xdotool mousemove $((X + faderX)) $((Y + faderY)) mousedown 1
  # The drag's own pace (a hand's), not a wait.
  for dy in 4 8 14 20 28; do
    sleep 0.1
    xdotool mousemove $((X + faderX)) $((Y + faderY - dy))
  done
  xdotool mouseup 1
  received '"ZFMl" "glob" 0x01040001' || fail "the drag on Mic 1's FX Send fader did not reach the unit"
  shot session-3-fader-dragged
  keysReachUnit "$primary" "a drag on a fader"

  # ---- 4. A value typed into Mic 1's value field: Return writes it, Escape abandons it.
  # The double click opens the field as the second click is taken, and the keys typed after it
  # follow the clicks in the program's queue: nothing to wait for between them.
  typeValue() {  # VALUE KEY
    xdotool mousemove $((X + knobX)) $((Y + knobY)) click --repeat 2 --delay 100 1
    xdotool type --delay 50 "$1"
    xdotool key "$2"
  }
  typeValue 30 Return
  waitFor '[ "$(props --unit 0 get ZFmg inpt 1)" = 30 ]' 10 || fail "30 and Return left Mic 1's gain at $(props --unit 0 get ZFmg inpt 1)"
  shot session-4-value-typed
  keysReachUnit "$primary" "a value typed with Return"
  before=$(props --unit 0 get ZFmg inpt 1)
  mark
  typeValue 12 Escape
  writtenSince "$watch" "$seen" "$primary" '"ZFmg" "inpt" 0x01000001' &&
    { [ "$written" = 0 ] && [ "$(props --unit 0 get ZFmg inpt 1)" = "$before" ] ||
      fail "12 and Escape changed Mic 1's gain from $before to $(props --unit 0 get ZFmg inpt 1)"; }
  keysReachUnit "$primary" "a value abandoned with Escape"
}

# Steps 5 to 8: windows opened, closed and restored, the unit gone and back, the session saved.
windowsCase() {
  # ---- 5. The Essentials window, opened from the keyboard, and its keys.
  focusWindow "$primary" || fail "the primary window did not take the keyboard focus"
  xdotool key ctrl+1
  essentials=
  waitFor 'essentials=$(newWindow "$primary"); [ -n "$essentials" ]' 20 || fail "Ctrl+1 did not open the Essentials window"
  shot session-5-essentials
  [ -n "$essentials" ] && keysReachUnit "$essentials" "the Essentials window"

  # ---- 6. Another program active while the unit goes and comes back: it stays active and on top.
  xlogo &
  pids+=("$!")
  other=
  waitFor 'other=$(xdotool search --onlyvisible --class xlogo 2>/dev/null | head -1); [ -n "$other" ]' 20 || fail "xlogo did not come"
  if [ -n "$other" ]; then
    focusWindow "$other" || fail "xlogo did not take the keyboard focus"
    "$bin/zelmar-emulator" unplug 0 >/dev/null
    waitFor 'grep -q "devicesRemoved: AudioSubDevice" "$scratch/control.log"' 30 || fail "Zelmar Control did not see the unit go"
    # The program must not come forward: a while for its windows to change to the no-unit view.
    quiet 2
    # The program's windows changed to show no unit: xlogo is still active and on top.
    onTop() {
      local topmost
      topmost=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*[ ,]//')
      [ "$(xdotool getactivewindow)" = "$other" ] ||
        fail "$1 the active window is $(xdotool getactivewindow) ($(xdotool getwindowname "$(xdotool getactivewindow)")), not xlogo ($other)"
      [ "$((topmost))" = "$other" ] || fail "$1 the top window is $((topmost)) ($(xdotool getwindowname "$((topmost))")), not xlogo ($other)"
    }
    onTop "after the unit went"
    "$bin/zelmar-emulator" plug 0 >/dev/null
    waitFor 'grep -c "devicesAdded: AudioSubDevice" "$scratch/control.log" | grep -qx 2' 30 || fail "Zelmar Control did not see the unit come back"
    # The template is still open, so the program has a question (whether to load it again): it
    # marks its window as wanting attention and asks once the user turns to it.
    wantsAttention() { local w; for w in $(windows); do xprop -id "$w" _NET_WM_STATE | grep -q DEMANDS_ATTENTION && return 0; done; return 1; }
    waitFor wantsAttention 30 ||
      fail "the unit came back and the program did not ask for attention"
    # A window the program shows again meanwhile goes below xlogo once the window manager has placed it.
    waitFor '[ "$(xdotool getactivewindow)" = "$other" ] && [ "$(( $(xprop -root _NET_CLIENT_LIST_STACKING | sed "s/.*[ ,]//") ))" = "$other" ]' 10
    onTop "with the program wanting attention"
    shot session-6-replugged
    alert=
    xdotool windowactivate "$primary" 2>/dev/null
    waitFor 'alert=$(newWindow "$primary" "$essentials"); [ -n "$alert" ] && [ "$(xdotool getwindowfocus)" = "$alert" ]' 30 ||
      fail "turned to, the program did not ask with the keyboard whether to reload the template"
    if [ -n "$alert" ]; then
      xdotool key Return
      waitFor '! windows | grep -qx "$alert"' 10 || fail "Return did not answer the reload question"
    fi
  fi
  primary=
  waitFor 'primary=$(widest); [ -n "$primary" ] && [ "$(width "$primary")" -ge 1000 ]' 20 || fail "the primary window did not come back after the reload"

  # ---- 7. Windows closed and restored.
  essentials=$(newWindow "$primary")
  if [ -n "$essentials" ]; then
    wmctrl -i -c "$essentials"
    waitFor '! windows | grep -qx "$essentials"' 10 || fail "the window manager's close left the Essentials window on screen"
  fi
  keysReachUnit "$primary" "the Essentials window closed"
  typeInto "$primary" ctrl+1 || fail "the primary window did not take the keyboard focus"
  waitFor 'essentials=$(newWindow "$primary"); [ -n "$essentials" ]' 20 || fail "Ctrl+1 did not open the Essentials window again"
  wmctrl -i -c "$primary"
  waitFor '! windows | grep -qx "$primary"' 10 || fail "the window manager's close left the primary window on screen"
  typeInto "$essentials" ctrl+2 || fail "the Essentials window did not take the keyboard focus"
  waitFor 'primary=$(widest); [ "$(width "$primary")" -ge 1000 ]' 10 || fail "Ctrl+2 did not open the primary window again"
  shot session-7-restored
  keysReachUnit "$primary" "the primary window closed and opened again"

  # ---- 8. The session saved as a snapshot: the save panel, a name, Return.
  before=$(windows)
  typeInto "$primary" ctrl+s || fail "the primary window did not take the keyboard focus"
  panel=
  waitFor 'panel=$(newWindow $before); [ -n "$panel" ]' 20 || fail "Ctrl+S did not open the save panel"
  if [ -n "$panel" ]; then
    focusWindow "$panel" || fail "the save panel did not take the keyboard focus"
    xdotool type --delay 50 MySession
    xdotool key Return
    saved=$HOME/Documents/Zelmar/Snapshots/MySession.zmr
    waitFor '[ -s "$saved" ]' 20 || fail "no snapshot was saved at $saved"
    grep -q "ModelSnapshotData" "$saved" 2>/dev/null || fail "the saved file holds no unit settings"
    shot session-8-saved
  fi
}

case $case_name in
  mouse-and-keys) mouseAndKeysCase ;;
  windows) windowsCase ;;
  *) echo "unknown case: $case_name"; exit 2 ;;
esac
if [ "$failures" -gt 0 ]; then
  grep -v '^Audio\(Sub\)\?Device\|^update' "$scratch/control.log" | tail -20
  exit 1
fi
echo "PASS: a user's session, $case_name"
