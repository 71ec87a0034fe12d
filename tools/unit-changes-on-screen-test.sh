#!/usr/bin/env bash
# Zelmar Control on a real X server with a window manager and the shared emulated audio server, with
# two units of the larger interface that go and come back (`zelmar-emulator unplug` and `plug`):
#  1. The first unit's Line 3-4 routing menu on the output page, open with its Playback sub-menu,
#     as that unit goes and comes back: the page is built again and both menus close (none stays on
#     screen with a pick that would reach nothing); the new page's menu opens and its pick reaches
#     the unit.
#  2. Both units gone, one after the other: with 3 s between them, back to back, and back to back in
#     the other order, the window shows the no-hardware view within a few seconds and keeps it (also
#     after a click in it), without the device view's page buttons.
# Usage: unit-changes-on-screen-test.sh BIN-FOLDER [SHOTS-FOLDER]
#   (run inside xvfb-run with a 1600x1000 screen; needs openbox, xdotool, wmctrl, xwininfo, import, convert;
#   SHOTS-FOLDER keeps screenshots)
set -u
shots=${2:-}
# shellcheck source=window-test-support.sh
source "$(dirname "$0")/window-test-support.sh"
programs_test_begin "$1" convert

control_on_server "$bin" Chorale2+Chorale2
placeOf "$window" || { echo "FAIL: the primary window was not placed"; exit 1; }
emulatorSays() { "$bin/zelmar-emulator" "$@" >/dev/null || fail "zelmar-emulator $* failed"; }
# How many times the program has heard units arrive or go (its log, --verbose).
heard() { grep -c "devices\(Added\|Removed\): AudioSubDevice" "$scratch/control.log"; }
# Whether the windows have caught up with every change of the units heard so far (its log's last
# word on the units is that it followed them).
followed() {
  grep "devices\(Added\|Removed\): AudioSubDevice\|unitListFollowed:" "$scratch/control.log" | tail -n 1 |
    grep -q "unitListFollowed:"
}
menusOpen() { openMenus "$control" | wc -l; }
# Seconds since the machine started (the deadlines' clock).
uptimeNow() { local up; read -r up _ </proc/uptime; echo "${up%.*}"; }

# ---- 1. The routing menu of a unit that goes and comes back.
focusWindow "$window" || fail "the primary window did not take the keyboard focus"
xdotool key ctrl+i
resizeTo "$window" 1500 950 || { fail "the primary window took no new size when asked for 1500 x 950"; exit 1; }
shot output-page
# The first unit's Line 3-4 routing menu is centred at (ROUTING_X, ROUTING_Y); its rows are 20 high,
# Playback the first category, and its sub-menu opens on its right (its top left at SX, SY).
ROUTING_X=561 ROUTING_Y=515
openPlayback() {
  openMenuAt $((X + ROUTING_X)) $((Y + ROUTING_Y)) "$control" "the routing menu" || return 1
  local row=$((MY + 10))
  xdotool mousemove $((X + ROUTING_X)) "$row"
  waitFor '[ "$(menusOpen)" -ge 2 ]' 10 || { fail "the Playback sub-menu did not open"; return 1; }
  subRow=$row
  read -r SX SY <<<"$(settledValue "menuPlace $(openMenus "$control" | sed -n 2p)")"
  [ -n "${SY:-}" ] || { fail "the Playback sub-menu was not placed"; return 1; }
}
if openPlayback; then
  shot playback-open
  before=$(heard)
  emulatorSays unplug 0
  waitFor '[ "$(heard)" -gt "$before" ]' 20 || fail "the program did not hear the first unit go"
  before=$(heard)
  emulatorSays plug 0
  waitFor '[ "$(heard)" -gt "$before" ]' 20 || fail "the program did not hear the first unit come back"
  # Every report of the two changes taken in (the page is built again for each).
  settledValue heard 1 >/dev/null
  # The menus close as the page is built again, which on a busy machine takes as long as building
  # the device view does when the units come back (bothBack).
  since=$(uptimeNow)
  waitFor '[ "$(menusOpen)" = 0 ]' 20 &&
    echo "routing menu: closed $(($(uptimeNow) - since)) s after the replug was heard" ||
    fail "$(menusOpen) menu(s) of the routing menu stayed open after its unit went and came back"
  # The new page's menu is clicked once the page is built for the unit's return, as a user
  # would (a click that comes while it is built waits for it).
  waitFor followed 20 &&
    echo "routing menu: the page built again $(($(uptimeNow) - since)) s after the replug was heard" ||
    fail "the windows did not follow the unit's return"
  shot after-replug
  xdotool key Escape
  waitFor '[ "$(menusOpen)" = 0 ]' 5 || fail "Escape left $(menusOpen) menu(s) open"
  # The new page's menu: its pick of Playback 9-10 (the fifth entry of the sub-menu, rows 20 high)
  # reaches the unit. The pointer goes along the Playback row into the sub-menu, then up or down in it.
  if openPlayback; then
    xdotool mousemove $((SX + 50)) "$subRow" mousemove $((SX + 50)) $((SY + 20 * 4 + 10))
    pickInMenu $((SX + 50)) $((SY + 20 * 4 + 10)) "$control" "the Playback sub-menu" &&
      { waitFor '[[ $(props --unit 0 get ZFrO outp 17 | head -1) == *"Playback 9-10"* ]]' 10 ||
          fail "a pick of Playback 9-10 in the rebuilt page's menu left $(props --unit 0 get ZFrO outp 17 | head -1)"; }
  fi
  echo "routing menu: closed with its unit, the rebuilt page's menu picks"
fi

# ---- 2. Both units gone, one after the other.
# The number of colours in a rectangle of the screen ("WxH+X+Y").
colours() { import -window root -crop "$1" -depth 8 miff:- 2>/dev/null | convert - -format %k info: 2>/dev/null; }
# The no-hardware view: the page right of the system column is its plain ground but for one line of
# text (the device view's strips, or their ghosts, cover most of it).
noHardwareShown() {
  local w h ground
  read -r w h <<<"$(windowSize "$window")" || return 1
  xdotool mousemove 5 5
  ground=$(import -window root -crop "$((w - 200))x$((h - 200))+$((X + 150))+$((Y + 150))" -depth 8 miff:- 2>/dev/null |
    convert - +repage -fill black +opaque "rgb(26,26,28)" -fill white -opaque "rgb(26,26,28)" -format "%[fx:mean]" info: 2>/dev/null)
  awk -v g="${ground:-0}" 'BEGIN { exit !(g > 0.95) }'
}
# No page buttons: the toolbar is plain below the title, between the Remote button and Clear Meters,
# where MIXER and OUTPUT sit (centred between the two, 30 high, 46 below the window's top).
noPageButtons() {
  local w h m n
  read -r w h <<<"$(windowSize "$window")" || return 1
  m=$(((w + 82) / 2))
  n=$(colours "90x30+$((X + m - 45))+$((Y + 48))")
  [ -n "$n" ] && [ "$n" -le 4 ]
}
bothBack() {
  emulatorSays plug 0
  emulatorSays plug 1
  local since
  since=$(uptimeNow)
  waitFor '! noHardwareShown' 20 &&
    echo "$1: the device view back after $(($(uptimeNow) - since)) s" ||
    fail "$1: the device view did not come back with the units"
  placeOf "$window" || fail "$1: the primary window did not settle"
}
waitFor '! noHardwareShown' 10 || fail "the device view does not show"
for sequence in "1 3 0" "1 0 0" "0 0 1"; do
  read -r first pause second <<<"$sequence"
  what="unplug $first, $pause s, unplug $second"
  emulatorSays unplug "$first"
  [ "$pause" = 0 ] || sleep "$pause"
  emulatorSays unplug "$second"
  # Back to back, the view is first built again for the unit that remains (as in bothBack).
  since=$(uptimeNow)
  waitFor noHardwareShown 20 || fail "$what: the window does not show the no-hardware view"
  echo "$what: the no-hardware view shown after $(($(uptimeNow) - since)) s"
  quiet 2
  noHardwareShown || fail "$what: the no-hardware view did not stay"
  xdotool mousemove $((X + 700)) $((Y + 500)) click 1
  quiet 1
  noHardwareShown || fail "$what: the no-hardware view did not stay after a click"
  noPageButtons || fail "$what: the no-hardware view shows page buttons"
  shot "gone-$first-$pause-$second"
  echo "$what: the no-hardware view"
  bothBack "$what"
done

[ "$failures" = 0 ] && echo "PASS: unit changes" || exit 1
