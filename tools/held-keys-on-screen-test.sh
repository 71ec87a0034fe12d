#!/usr/bin/env bash
# Keys held down in Zelmar Control on a real X server with auto-repeat on, a window manager and the
# shared emulated audio server, read back from the unit:
#  1. Up held on the focused gain (Mic 1, from its lowest value) speeds up: the gain moves at least
#     twice as far as the presses the X server sent for it (counted as they left the server, so a
#     loaded server that repeats less often, or a program that takes them late, changes nothing).
#  2. T held for 2 s, repeating 100 times a second, switches talkback on once while it is held and off
#     once when it is let go (counted once the program has taken the release, however slow the machine).
# Usage: held-keys-on-screen-test.sh BIN-FOLDER [SHOTS-FOLDER]
#   (on an X server of its own, tools/run-on-screen-test.sh; needs openbox, xdotool, wmctrl, xwininfo,
#   import, xset, xev; SHOTS-FOLDER keeps screenshots)
set -u
bin=$1
shots=${2:-}
# shellcheck source=window-test-support.sh
source "$(dirname "$0")/window-test-support.sh"
programs_test_begin "$bin" xset xev

# Auto-repeat as a keyboard gives it: the first repeat after 500 ms, then 25 a second.
xset r on
xset r rate 500 25
readonly holdSeconds=2
# Up is held until the X server has sent this many presses of it (the first and its repeats).
readonly leastPresses=16

control_on_server "$bin" FacetC

# The keyboard focus on the first control (Mic 1's gain), the gain at its lowest.
props set ZFDs glob 9 0 >/dev/null
props --unit 0 set ZFmg inpt 1 0 >/dev/null
waitFor '[ "$(props --unit 0 get ZFmg inpt 1)" = 0 ]' 10 || fail "the gain could not be set to 0"

# ---- 1. Up held. A second client of the window (xev) sees every key event the server sends it, in
# order: the presses of Up are counted there, and a tap of Shift (nothing to the program) marks the
# point up to which the record is whole.
keys=$scratch/keys.log
stdbuf -oL xev -id "$window" -event keyboard >"$keys" 2>&1 &
pids+=("$!")
shiftReleases() { grep -A2 "^KeyRelease" "$keys" | grep -c "keysym 0xffe1, Shift_L)"; }
# Taps Shift until xev has recorded a tap (the first may come before xev has asked for the window's
# keys): everything the server sent before it is recorded too.
markKeys() {
  local before until
  before=$(shiftReleases)
  until=$(deadlineIn 30)
  while timeLeft "$until"; do
    xdotool key Shift_L
    waitFor '[ "$(shiftReleases)" -gt "$before" ]' 3 && return 0
  done
  return 1
}
# The presses of Up recorded.
upPresses() { grep -A2 "^KeyPress" "$keys" | grep -c "keysym 0xff52, Up)"; }
presses=''
if ! focusWindow "$window"; then
  fail "the primary window did not take the keyboard focus"
elif ! markKeys; then
  fail "xev did not record the keys sent to the primary window"
else
  xdotool keydown Up
  waitFor '[ "$(upPresses)" -ge "$leastPresses" ]' 30
  xdotool keyup Up
  markKeys && presses=$(upPresses) || fail "xev did not record the release of Up"
fi
top=$(props --unit 0 get ZFgr inpt 1 | sed -n 's/^.*\.\. *//p')
# One step a press would end at the presses; sped up, every repeat after the first half second steps
# by 2 or more, which the first press and one repeat at 500 ms exactly leave at 2 x presses - 2 at least.
least=$((2 * ${presses:-0} - 2))
[ -n "$top" ] && [ "$top" -lt "$least" ] && least=$top
waitFor '[ "$(props --unit 0 get ZFmg inpt 1)" -ge "$least" ]' 15
shot held-up
gain=$(props --unit 0 get ZFmg inpt 1)
echo "Up held for ${presses:-?} presses: Mic 1 gain 0 -> ${gain:-?} of ${top:-?}"
[ -n "$top" ] && [ "$top" -ge $((2 * leastPresses)) ] || fail "the gain's range (0 .. ${top:-?}) is too small to show the speed-up"
[ -z "$presses" ] || [ "$presses" -ge "$leastPresses" ] || fail "the X server sent ${presses} presses of the held Up, fewer than ${leastPresses}"
[ -z "$presses" ] || [ "${gain:-0}" -ge "$least" ] ||
  fail "holding Up for ${presses} presses stepped the gain to ${gain:-?}, not to ${least} or more: it did not speed up"

# ---- 2. T held: talkback on once, off once. The notices are counted once the program has taken the
# release and the key after it (C: its notice comes after anything the program wrote for T), in one
# ordered record of the unit's notices, whatever the pace.
watch=$scratch/watch.log
# The program itself in the background (not the function `props`: its subshell would be what the
# test ends, and the watch would go on after it).
"$bin/zelmar-props" --unit 0 watch >"$watch" 2>&1 &
pids+=("$!")
held='' released='' changes=''
if ! waitFor 'grep -q "^watching" "$watch"' 20; then
  fail "the watch did not start"
elif ! focusWindow "$window"; then
  fail "the primary window did not take the keyboard focus"
else
  # Fast repeats: each is one more chance for a repeat to be taken for the user letting go.
  xset r rate 500 100
  xdotool keydown t
  # How long the key is held is part of what is tested: the X server repeats it all that time.
  sleep "$holdSeconds"
  waitFor '[ "$(props get ZFDs glob 6)" = 1 ]' 15 && held=1 || held=$(props get ZFDs glob 6)
  shot held-t
  xdotool keyup t
  waitFor '[ "$(props get ZFDs glob 6)" = 0 ]' 15 && released=0 || released=$(props get ZFDs glob 6)
  # C after the release: its notice comes after every talkback notice the key made.
  writtenSince "$watch" 0 "$window" '"ZFDs" "glob" 0x00000006' && changes=$written
fi
echo "T held ${holdSeconds} s: talkback ${held:-?} while held, ${released:-?} after; ${changes:-?} changes"
[ "$held" = 1 ] || fail "talkback was not on while T was held"
[ "$released" = 0 ] || fail "talkback stayed on after T was let go"
[ -z "$changes" ] || [ "$changes" = 2 ] ||
  fail "talkback changed ${changes} times for one press of T, not twice (on, then off)"

[ "$failures" = 0 ] && echo "PASS: held keys" || exit 1
