#!/usr/bin/env bash
# Two dialogs at once, and which button a key presses, on a real X server with openbox, through real
# X events (xdotool), with the shared emulated server. One case per run:
#   helper-stack   Facet Helper's firmware warning ("FacetC;mismatch") has the keyboard; the driver
#                  asks for a message: it comes clear of the warning (neither covers the other), on
#                  top and with the keyboard, so Return answers the message, not the warning's
#                  Update; then the keyboard is the warning's again. A replug brings the warning
#                  back, not the message answered; another replug while xlogo is active brings it
#                  back below xlogo, marked and not kept above it, until the user turns to it;
#                  Return then starts the firmware updater.
#   alert-focus    Zelmar Control's reload question (a snapshot open and changed, the unit replugged
#                  while the program is active): the default button (Yes) is filled in its colour
#                  and the keyboard focus ringed; one Tab rings No alone, Yes keeps its fill, and
#                  Space presses No (the unit keeps the changed gain).
#   driver-messages
#                  The driver sends three messages while the firmware warning has the keyboard: the
#                  one "Zelmar" dialog shows each in turn, on top with the keyboard, each answered by
#                  its own Return, and the warning stays unanswered; three more sent back to back
#                  while the helper is busy, likewise, each heard once and in order. Two more
#                  while the user types in xlogo: the first waits below xlogo, marked; turned to, it
#                  is answered and the second comes in its place. Each of the eight is on screen once
#                  (no two pictures alike), none replaced unseen.
#   helper-focus   Facet Helper's default-device question: Tab walks Yes, No and the check box, the
#                  ring following; Space on the check box ticks it and stores the answer.
#   about-escape   Zelmar Control's About box, opened from the menu bar by keyboard, closes with
#                  Escape; the primary window stays.
#   updater-focus  The firmware updater's Back and OK: Tab rings Back, then OK again, OK keeping
#                  its default fill.
#   save-focus     Zelmar Control's save panel (Ctrl+Shift+S): Cancel, given the focus by Tab from
#                  the name field or by a press let go off it, is ringed and not filled; Save keeps
#                  its default fill alone, and Return saves.
#
# Usage: dialogs-on-screen-test.sh BIN-FOLDER CASE
#   (on an X server of its own, tools/run-on-screen-test.sh; needs openbox, xdotool, wmctrl, xprop,
#   xwininfo, import, xlogo)
set -u
bin=$1
case_name=$2
source_dir=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=window-test-support.sh
source "$(dirname "$0")/window-test-support.sh"
programs_test_begin "$bin" xprop xlogo

# Window $1's place and size as "X Y W H".
geometryOf() {
  local origin size
  origin=$(windowOrigin "$1") && size=$(windowSize "$1") && echo "$origin $size"
}
overlap() {  # "X Y W H" "X Y W H"
  local ax ay aw ah bx by bw bh
  read -r ax ay aw ah <<<"$1"
  read -r bx by bw bh <<<"$2"
  ((ax < bx + bw && bx < ax + aw && ay < by + bh && by < ay + ah))
}
# Pixels of colour $2 (#RRGGBB) in window $1, within X from $3 to $4 (window coordinates).
colourCount() {  # WINDOW COLOUR FROM-X TO-X
  pixelsIn "$1" "$3" "$4" | awk -v c="$2" 'index($0, c) { n++ } END { print n + 0 }'
}
# Window $1's pixels in columns $2 to $3 (not $3 itself) and rows $4 to $5 (every row without
# them), one a line as ImageMagick lists them: only that part of the window is listed.
pixelsIn() {  # WINDOW FROM-X TO-X [FROM-Y TO-Y]
  local x=$(($2 > 0 ? $2 : 0)) y=$((${4:-0} > 0 ? ${4:-0} : 0))
  local w=$(($3 - x)) h=$((${5:-100000} - y))
  ((w > 0 && h > 0)) || return 0
  import -window "$1" -depth 8 -crop "${w}x$h+$x+$y" txt:- 2>/dev/null
}
# Sets `ring` and `fill` to the focus ring's and the default fill's pixels in window $1 between X
# $2 and $3, once the window's picture has settled (what was just done is drawn).
marksIn() {  # WINDOW FROM-X TO-X
  settledValue "import -window $1 -depth 8 rgb:- 2>/dev/null | md5sum" 0.3 5 >/dev/null
  ring=$(colourCount "$1" '#78B4FF' "$2" "$3")
  fill=$(colourCount "$1" '#0A6EE6' "$2" "$3")
}

# Sets `ring` and `fill` as marksIn does, within rows $4 to $5 too.
marksInBox() {  # WINDOW FROM-X TO-X FROM-Y TO-Y
  settledValue "import -window $1 -depth 8 rgb:- 2>/dev/null | md5sum" 0.3 5 >/dev/null
  local counts
  counts=$(pixelsIn "$@" | awk '{ if (index($0, "#78B4FF")) r++; if (index($0, "#0A6EE6")) f++ } END { print r + 0, f + 0 }')
  read -r ring fill <<<"$counts"
}
# The box "LEFT TOP RIGHT BOTTOM" of the default button's fill in window $1 (nothing without one).
defaultFillBox() {
  import -window "$1" -depth 8 txt:- 2>/dev/null |
    awk -F'[,:]' 'index($0, "#0A6EE6") { if (n++ == 0) { l = r = $1; t = b = $2 }
      if ($1 < l) l = $1; if ($1 > r) r = $1; if ($2 < t) t = $2; if ($2 > b) b = $2 }
      END { if (n) print l, t, r, b }'
}

# The left edge of the default button's fill in window $1 (nothing when no pixel has its colour).
defaultFillLeft() {
  import -window "$1" -depth 8 txt:- 2>/dev/null |
    awk -F'[,:]' 'index($0, "#0A6EE6") && (m == "" || $1 < m) { m = $1 } END { print m }'
}

# Facet Helper runs from a folder whose zelmar-control and zelmar-firmware-updater only note that
# they were started.
helperFolder() {
  mkdir -p "$scratch/helper-bin"
  ln "$bin/facet-helper" "$scratch/helper-bin/facet-helper" 2>/dev/null || cp "$bin/facet-helper" "$scratch/helper-bin/"
  local program
  for program in zelmar-control zelmar-firmware-updater; do
    printf '#!/bin/sh\necho started >>"%s/%s.started"\n' "$scratch" "$program" >"$scratch/helper-bin/$program"
    chmod +x "$scratch/helper-bin/$program"
  done
}
startServer() {  # UNITS
  "$bin/zelmar-emulator" --emulate "$1" >"$scratch/server.log" 2>&1 &
  pids+=("$!")
  waitFor '[ -S "$ZELMAR_EMULATOR_SOCKET" ]' 30 || { fail "the server did not start"; cat "$scratch/server.log"; finish; }
}
# Facet Helper on the shared server, with further options $@; `helper` its process.
startHelper() {
  helperFolder
  "$scratch/helper-bin/facet-helper" --network-loopback "$@" >"$scratch/helper.log" 2>&1 &
  helper=$!
  pids+=("$helper")
}
# The helper's visible window named exactly $1 (a name search matches other names of a window too).
helperWindowNamed() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$helper" 2>/dev/null); do
    [[ $(name "$w") == "$1" ]] && { echo "$w"; return; }
  done
}
# Sets `dialog` to the helper's visible dialog titled $1, waiting up to $2 seconds.
helperDialog() {  # TITLE SECONDS
  local wanted=$1
  dialog=
  waitFor 'dialog=$(helperWindowNamed "$wanted"); [ -n "$dialog" ]' "$2"
}

helperStackCase() {
  startServer "FacetC;mismatch"
  startHelper
  helperDialog "Firmware Mismatch" 60 || { fail "Facet Helper did not warn of the mismatch"; cat "$scratch/helper.log"; finish; }
  local warning=$dialog
  waitFor '[[ $(focusedWindow) == "$warning" ]]' 20 ||
    fail "the warning, alone on screen, did not take the keyboard (focus on $(name "$(focusedWindow)"))"

  "$bin/zelmar-emulator" driver-dialog "Please restart the computer now" >/dev/null || fail "the driver's message was not posted"
  helperDialog "Zelmar" 30 || { fail "the driver's message did not come"; finish; }
  local message=$dialog
  waitFor '[[ $(focusedWindow) == "$message" ]]' 20 ||
    fail "the message, on top, did not take the keyboard (focus on $(name "$(focusedWindow)"))"
  local warningPlace messagePlace
  warningPlace=$(settledValue "geometryOf $warning") messagePlace=$(settledValue "geometryOf $message")
  echo "the warning at $warningPlace, the message at $messagePlace"
  overlap "$warningPlace" "$messagePlace" && fail "the message covers the warning"
  [[ $(topWindow) == "$message" ]] || fail "the message is not on top ($(name "$(topWindow)") is)"

  # Return, meant for the message the user sees on top.
  xdotool key Return
  waitFor '! viewable "$message"' 10 || fail "Return did not answer the message"
  quiet 1
  [ -e "$scratch/zelmar-firmware-updater.started" ] && fail "Return answered the warning under the message: the updater started"
  viewable "$warning" || fail "the warning went with the message"
  waitFor '[[ $(focusedWindow) == "$warning" ]]' 10 ||
    fail "the message answered, the keyboard did not go back to the warning (focus on $(name "$(focusedWindow)"))"

  # A replug asks again about the firmware; the message the user answered stays answered.
  "$bin/zelmar-emulator" unplug 0 >/dev/null || fail "zelmar-emulator unplug 0 failed"
  waitFor '! viewable "$warning"' 20 || fail "the warning stayed while the unit was away"
  "$bin/zelmar-emulator" plug 0 >/dev/null || fail "zelmar-emulator plug 0 failed"
  waitFor 'viewable "$warning"' 30 || { fail "the unit back, the warning did not come back"; finish; }
  quiet 1
  viewable "$message" && fail "the message answered before the replug came back"
  waitFor '[[ $(focusedWindow) == "$warning" && $(activeWindow) == "$warning" ]]' 20 ||
    fail "the warning, back alone, did not take the keyboard"

  # The user works in another program (xlogo) when the unit comes back: the warning, a dialog kept
  # above the helper's other windows, waits below xlogo, marked, and not kept above it; the user
  # turns to it, and it is on top again, kept above, with the keyboard.
  xlogo >/dev/null 2>&1 &
  pids+=("$!")
  local other=
  waitFor 'other=$(xdotool search --onlyvisible --classname xlogo 2>/dev/null | tail -1); [ -n "$other" ]' 20 ||
    { fail "xlogo did not come"; finish; }
  focusWindow "$other" || { fail "xlogo did not take the keyboard"; finish; }
  "$bin/zelmar-emulator" unplug 0 >/dev/null || fail "zelmar-emulator unplug 0 failed"
  waitFor '! viewable "$warning"' 20 || fail "the warning stayed while the unit was away"
  "$bin/zelmar-emulator" plug 0 >/dev/null || fail "zelmar-emulator plug 0 failed"
  waitFor 'viewable "$warning" && [[ $(xprop -id "$warning" _NET_WM_STATE) == *DEMANDS_ATTENTION* ]]' 30 ||
    { fail "the unit back under xlogo, the warning did not come back marked"; finish; }
  quiet 1
  [[ $(activeWindow) == "$other" && $(focusedWindow) == "$other" ]] || fail "the warning took the keyboard from xlogo"
  [[ $(topWindow) == "$other" ]] || fail "the warning lies over xlogo ($(name "$(topWindow)") is on top)"
  [[ $(xprop -id "$warning" _NET_WM_STATE) == *STATE_ABOVE* ]] && fail "the warning waits kept above xlogo"
  xdotool windowactivate "$warning" 2>/dev/null
  waitFor '[[ $(focusedWindow) == "$warning" && $(topWindow) == "$warning" ]]' 20 ||
    fail "turned to, the warning did not come on top with the keyboard"
  waitFor '[[ $(xprop -id "$warning" _NET_WM_STATE) == *STATE_ABOVE* ]]' 10 ||
    fail "turned to, the warning is not kept above the helper's other windows again"
  xdotool key Return
  waitFor '[ -e "$scratch/zelmar-firmware-updater.started" ]' 20 ||
    { fail "Return on the warning did not start the updater"; shot warning-return; tail -5 "$scratch/helper.log"; }
}

# The driver sends "Message number $1"; waits until the helper (started --verbose) has it, so that
# the next comes on its own, after the helper has shown this one.
postMessage() {
  local text="Message number $1"
  "$bin/zelmar-emulator" driver-dialog "$text" >/dev/null || { fail "message $1 was not posted"; return 1; }
  waitFor 'grep -q -x "driver message: $text" "$scratch/helper.log"' 20 || fail "the helper did not hear message $1"
}
# Whether window $1 lies below window $2 in the window manager's stacking order.
below() {
  local stacking
  stacking=$(rootWindows _NET_CLIENT_LIST_STACKING)
  [[ $(grep -n -x "$1" <<<"$stacking" | cut -d: -f1) -lt $(grep -n -x "$2" <<<"$stacking" | cut -d: -f1) ]]
}
pictureOf() { import -window "$1" -depth 8 rgb:- 2>/dev/null | md5sum; }
# Reads $1 driver messages one after another, each answered with Return as it comes on top with the
# keyboard; `seen` gathers each one's picture (more on it than its text: no two may be alike).
answerMessages() {  # COUNT
  local n message picture p
  for ((n = 1; n <= $1; n++)); do
    helperDialog "Zelmar" 20 || { fail "message $n of $1 never came on screen"; return 1; }
    message=$dialog
    waitFor '[[ $(focusedWindow) == "$message" ]]' 20 ||
      { fail "message $n of $1 did not take the keyboard (focus on $(name "$(focusedWindow)"))"; return 1; }
    picture=$(settledValue "pictureOf $message") || { fail "message $n of $1 did not settle"; return 1; }
    for p in "${seen[@]}"; do
      [[ $p == "$picture" ]] && fail "message $n of $1 looks as one shown before"
    done
    seen+=("$picture")
    xdotool key Return
    # Answered: gone, or showing the next message.
    waitFor '! viewable "$message" || [[ $(pictureOf "$message") != "$picture" ]]' 10 ||
      { fail "Return did not answer message $n of $1"; return 1; }
  done
  quiet 1
  [[ -z $(helperWindowNamed "Zelmar") ]] || fail "a message is still up after $1 answers"
}

driverMessagesCase() {
  startServer "FacetC;mismatch"
  startHelper --verbose
  helperDialog "Firmware Mismatch" 60 || { fail "Facet Helper did not warn of the mismatch"; cat "$scratch/helper.log"; finish; }
  local warning=$dialog
  waitFor '[[ $(focusedWindow) == "$warning" ]]' 20 ||
    fail "the warning, alone on screen, did not take the keyboard (focus on $(name "$(focusedWindow)"))"
  seen=()
  local n
  for n in 1 2 3; do postMessage "$n"; done
  answerMessages 3
  viewable "$warning" || fail "the warning went with the messages"
  [ -e "$scratch/zelmar-firmware-updater.started" ] && fail "a Return meant for a message answered the warning"

  # Three back to back while the helper is busy (held a moment, so that all three come before it
  # has read the first): the server keeps each until the helper has read the one before, so the
  # helper hears all three, in order, once each.
  kill -STOP "$helper"
  for n in 4 5 6; do
    "$bin/zelmar-emulator" driver-dialog "Message number $n" >/dev/null || fail "message $n was not posted"
  done
  kill -CONT "$helper"
  answerMessages 3
  local heard
  heard=$(grep -x "driver message: Message number [456]" "$scratch/helper.log" | cut -d" " -f5 | tr "\n" " ")
  [[ $heard == "4 5 6 " ]] || fail "sent back to back, messages 4 5 6 reached the helper as: $heard"
  viewable "$warning" || fail "the warning went with the messages"
  [ -e "$scratch/zelmar-firmware-updater.started" ] && fail "a Return meant for a message answered the warning"

  # Two while the user types in xlogo: they wait below it, the first marked; turned to, each in turn.
  xlogo >/dev/null 2>&1 &
  pids+=("$!")
  local other=
  waitFor 'other=$(xdotool search --onlyvisible --classname xlogo 2>/dev/null | tail -1); [ -n "$other" ]' 20 ||
    { fail "xlogo did not come"; finish; }
  focusWindow "$other" || { fail "xlogo did not take the keyboard"; finish; }
  for n in 7 8; do postMessage "$n"; done
  local message=
  waitFor 'message=$(helperWindowNamed "Zelmar"); [ -n "$message" ] &&
           [[ $(xprop -id "$message" _NET_WM_STATE) == *DEMANDS_ATTENTION* ]]' 30 ||
    { fail "the messages did not wait below xlogo, marked"; finish; }
  quiet 1
  [[ $(focusedWindow) == "$other" ]] || fail "a message took the keyboard from xlogo"
  # (The warning, up since the user was with the helper, is kept above xlogo.)
  below "$message" "$other" || fail "the message lies over xlogo"
  xdotool windowactivate "$message" 2>/dev/null
  answerMessages 2
  viewable "$warning" || fail "the warning went with the messages"
  [ -e "$scratch/zelmar-firmware-updater.started" ] && fail "a Return meant for a message answered the warning"
}

alertFocusCase() {
  startServer FacetC
  "$bin/zelmar-control" --verbose "$source_dir/resources/control/SnapshotTemplates/FacetC/Monitoring.zmr" >"$scratch/control.log" 2>&1 &
  local control=$!
  pids+=("$control")
  # The primary window up, with the keyboard (the snapshot is loaded by then).
  waitFor 'grep -q "devicesAdded: AudioSubDevice" "$scratch/control.log" &&
           (( $(windowSize "$(focusedWindow)" | cut -d" " -f1) >= 1000 ))' 90 ||
    { fail "Zelmar Control did not come up with the keyboard"; finish; }
  props --unit 0 set ZFmg inpt 1 47 >/dev/null
  waitFor '[ "$(props --unit 0 get ZFmg inpt 1)" = 47 ]' 10 || fail "Mic 1's gain did not become 47"
  # The unit goes and comes back while the user works in the program: it asks at once.
  "$bin/zelmar-emulator" unplug 0 >/dev/null
  waitFor 'grep -q "devicesRemoved: AudioSubDevice" "$scratch/control.log"' 30 || fail "Zelmar Control did not see the unit go"
  "$bin/zelmar-emulator" plug 0 >/dev/null
  local question=
  waitFor 'question=$(xdotool search --onlyvisible --pid $control --name "^Zelmar Control$" 2>/dev/null |
             while read -r w; do [[ $(xprop -id "$w" _NET_WM_WINDOW_TYPE) == *DIALOG* ]] && echo "$w"; done | head -1)
           [ -n "$question" ] && [[ $(focusedWindow) == "$question" ]]' 60 ||
    { fail "the reload question did not come with the keyboard"; finish; }
  local width half
  width=$(windowSize "$question" | cut -d' ' -f1)
  # The buttons lie at the bottom right, No left of Yes: Yes begins where the default's fill does
  # (its ring a pixel further out), No ends a layout gap before it.
  half=
  waitFor 'half=$(defaultFillLeft "$question"); [[ -n $half ]]' 10 ||
    { fail "no button is filled in the default colour"; shot alert-no-default; finish; }
  half=$((half - 2))
  marksIn "$question" "$half" "$width"
  local yesRing=$ring yesFill=$fill
  marksIn "$question" 0 "$half"
  local noRing=$ring noFill=$fill
  echo "before Tab: Yes ring $yesRing fill $yesFill; No ring $noRing fill $noFill"
  ((yesFill > 100)) || fail "the default button (Yes) is not filled in the default colour"
  ((noFill == 0)) || fail "No is marked as the default"
  ((yesRing > 20 && noRing == 0)) || fail "the keyboard focus is not ringed on Yes alone"

  xdotool key Tab
  waitFor 'marksIn "$question" 0 "$half"; ((ring > 20))' 10 || fail "Tab put no focus ring on No"
  noRing=$ring noFill=$fill
  marksIn "$question" "$half" "$width"
  yesRing=$ring yesFill=$fill
  echo "after Tab: Yes ring $yesRing fill $yesFill; No ring $noRing fill $noFill"
  ((yesRing == 0)) || fail "Yes kept a focus ring after Tab: two buttons look focused"
  ((yesFill > 100)) || fail "Yes lost its default fill"
  ((noFill == 0)) || fail "No took the default fill: the focus looks like the default"
  shot alert-after-tab

  xdotool key space
  waitFor '! viewable "$question"' 10 || fail "Space did not answer the question"
  local gain
  gain=$(props --unit 0 get ZFmg inpt 1)
  echo "Mic 1's gain after Space: $gain"
  [[ $gain == 47 ]] || fail "Space pressed Yes: the snapshot was reloaded (gain 47 -> $gain)"
}

helperFocusCase() {
  startServer "FacetC;otherdefaults"
  startHelper
  helperDialog "Default Input/Ouput Device" 60 || { fail "Facet Helper did not ask about the default device"; finish; }
  local question=$dialog
  waitFor '[[ $(focusedWindow) == "$question" ]]' 20 || fail "the question, alone on screen, did not take the keyboard"
  # The check box lies left of x 320, the buttons right of it.
  marksIn "$question" 0 320
  echo "the check box before Tab: ring $ring"
  ((ring == 0)) || fail "the check box is ringed before it has the focus"
  xdotool key Tab Tab
  waitFor 'marksIn "$question" 0 320; ((ring > 20))' 10 || fail "the check box shows no focus ring after two Tabs"
  marksIn "$question" 320 500
  ((ring == 0)) || fail "a button keeps a focus ring while the check box has the focus"
  xdotool key space
  local settings=$XDG_CONFIG_HOME/zelmar/com.zelmarworks.FacetHelper.plist
  waitFor 'grep -A1 "Default I/O Don.t ask again" "$settings" 2>/dev/null | grep -q "<true/>"' 10 ||
    fail "Space did not tick the check box (the answer was not stored)"
  viewable "$question" || fail "Space on the check box answered the question"
}

# Zelmar Control on the shared server with a Facet C; `control` its process, `primary` its primary
# window, active with the keyboard.
startControl() {
  startServer FacetC
  "$bin/zelmar-control" --verbose >"$scratch/control.log" 2>&1 &
  control=$!
  pids+=("$control")
  primary=
  waitFor 'grep -q "devicesAdded: AudioSubDevice" "$scratch/control.log" && primary=$(focusedWindow) &&
           (( $(windowSize "$primary" | cut -d" " -f1) >= 1000 ))' 90 ||
    { fail "Zelmar Control did not come up with the keyboard"; tail -20 "$scratch/control.log"; finish; }
}
aboutEscapeCase() {
  startControl
  # Alt and Down open the first menu of the bar (the program's), whose first item is About.
  xdotool key alt Down
  quiet 1
  xdotool key Return
  local about=
  # (A name search matches other names of a window too: the window named so exactly.)
  waitFor 'about=$(for w in $(xdotool search --onlyvisible --pid $control 2>/dev/null); do
             [[ $(name "$w") == "About Zelmar Control" ]] && echo "$w"; done | head -1); [ -n "$about" ]' 20 ||
    { fail "the menu's About Zelmar Control did not show the About box"; shot no-about; finish; }
  focusWindow "$about" || fail "the About box did not take the keyboard"
  xdotool key Escape
  waitFor '! viewable "$about"' 10 || { fail "Escape did not close the About box"; shot about-after-escape; }
  viewable "$primary" || fail "Escape closed the primary window"
}

updaterFocusCase() {
  "$bin/zelmar-firmware-updater" --emulate FacetC >"$scratch/updater.log" 2>&1 &
  local updater=$!
  pids+=("$updater")
  local window=
  waitFor 'window=$(xdotool search --onlyvisible --pid $updater 2>/dev/null | head -1); [ -n "$window" ] &&
           [[ $(focusedWindow) == "$window" ]]' 60 ||
    { fail "the updater did not come up with the keyboard"; cat "$scratch/updater.log"; finish; }
  # The first step asks to connect the unit: Back (310 to 420) and OK (430 to 540) at its bottom.
  local width
  width=$(windowSize "$window" | cut -d' ' -f1)
  marksIn "$window" 300 425
  echo "before Tab: Back ring $ring fill $fill"
  xdotool key Tab
  waitFor 'marksIn "$window" 300 425; ((ring > 20))' 10 || { fail "Tab put no focus ring on Back"; shot updater-tab; }
  local backRing=$ring backFill=$fill
  marksIn "$window" 425 "$width"
  echo "after Tab: Back ring $backRing fill $backFill; OK ring $ring fill $fill"
  ((ring == 0)) || fail "OK kept a focus ring after Tab: two buttons look focused"
  ((fill > 100)) || fail "OK lost its default fill"
  ((backFill == 0)) || fail "Back took the default fill"
  xdotool key Tab
  waitFor 'marksIn "$window" 425 "$width"; ((ring > 20))' 10 || fail "a second Tab did not bring the ring back to OK"
}

# Whether the save panel's Cancel (rows $cancelTop to $cancelBottom) is ringed and not filled, and
# Save above it keeps its fill and no ring; what was seen is told with `$1` (how Cancel got the focus).
cancelRingedSaveFilled() {  # GESTURE
  marksInBox "$panel" $((left - 3)) $((right + 4)) "$cancelTop" "$cancelBottom"
  local cancelRing=$ring cancelFill=$fill
  marksInBox "$panel" $((left - 3)) $((right + 4)) $((top - 3)) "$cancelTop"
  echo "$1: Save ring $ring fill $fill; Cancel ring $cancelRing fill $cancelFill"
  ((cancelRing > 100)) || fail "$1: Cancel shows no focus ring"
  ((cancelFill == 0)) || fail "$1: Cancel took the default fill: the focus looks like the default"
  ((fill > 100)) || fail "$1: Save lost its default fill"
  ((ring == 0)) || fail "$1: Save kept a focus ring: two buttons look focused"
}
savePanelFocusCase() {
  startControl
  xdotool key ctrl+shift+s
  local panel=
  waitFor 'panel=$(focusedWindow); [[ -n $panel && $panel != "$primary" ]] &&
           [[ $(xprop -id "$panel" _NET_WM_WINDOW_TYPE) == *DIALOG* ]]' 30 ||
    { fail "Ctrl+Shift+S showed no save panel with the keyboard"; shot no-save-panel; finish; }
  # Save, greyed while the name is empty, is filled once there is one.
  xdotool type Mix
  local box=
  waitFor 'box=$(defaultFillBox "$panel"); [[ -n $box ]]' 10 ||
    { fail "no button of the save panel is filled in the default colour"; shot save-no-default; finish; }
  # Save is the filled button, the name field left of it; Cancel lies right below it, as wide and
  # as high.
  local left top right bottom
  read -r left top right bottom <<<"$box"
  local high=$((bottom - top + 1)) x=$(((left + right) / 2))
  local cancelTop=$((bottom + 4)) cancelBottom=$((bottom + high + 12))
  shot save-panel
  # Tab from the name field: the type menu, Save, then Cancel.
  local tabs=0
  until marksInBox "$panel" $((left - 3)) $((right + 4)) "$cancelTop" "$cancelBottom"; ((ring > 100)) || ((tabs == 6)); do
    xdotool key Tab
    ((tabs++))
  done
  cancelRingedSaveFilled "Tab"
  shot save-cancel-tab
  # A press on Cancel let go off it, the name field having the focus again.
  xdotool mousemove --window "$panel" $((left - 100)) $(((top + bottom) / 2)) click 1
  waitFor 'marksInBox "$panel" $((left - 3)) $((right + 4)) "$cancelTop" "$cancelBottom"; ((ring == 0))' 10 ||
    fail "a click in the name field left Cancel ringed"
  xdotool mousemove --window "$panel" "$x" $((cancelTop + high / 2 + 4)) mousedown 1
  quiet 0.3
  xdotool mousemove --window "$panel" "$x" $((cancelBottom + 60)) mouseup 1
  waitFor 'marksInBox "$panel" $((left - 3)) $((right + 4)) "$cancelTop" "$cancelBottom"; ((ring > 20))' 10 ||
    { fail "the press let go off Cancel put no focus ring on it"; shot save-cancel-pressed; }
  cancelRingedSaveFilled "a press let go off Cancel"
  shot save-cancel-pressed
  # Return presses the default button, not the focused one.
  xdotool key Return
  waitFor '! viewable "$panel"' 10 || fail "Return did not answer the save panel"
  waitFor '[ -n "$(find "$HOME" -name Mix.zmr 2>/dev/null)" ]' 10 || fail "Return did not save the snapshot"
}

case $case_name in
  helper-stack) helperStackCase ;;
  alert-focus) alertFocusCase ;;
  helper-focus) helperFocusCase ;;
  driver-messages) driverMessagesCase ;;
  about-escape) aboutEscapeCase ;;
  updater-focus) updaterFocusCase ;;
  save-focus) savePanelFocusCase ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac
finish
