#!/usr/bin/env bash
# Zelmar Control's windows under a real window manager (openbox), driven as a user drives them:
# real X events (XTest, through xdotool), the window manager's own requests (close, resize), and
# what the X server then shows (geometry, the active window, the windows mapped). One case per run:
#
#   settle       the primary and Essentials windows (and the Remote window) restored from settings
#                and from a snapshot file: after 5 s the program and the window manager together use
#                under 2 % of a core over 10 s (ZELMAR_SETTLE_CPU_LIMIT), and the active window
#                changes at most once
#   menu-bar     the primary window carries the menu bar, once; Essentials and Remote carry none; a
#                menu item is chosen by keyboard and one by mouse
#   bar-keys     a menu of the bar opened with a click and closed with Escape hands the keys back to
#                the window: Down opens no menu, and Ctrl+1 shows the Essentials window
#   size-hints   a resize below the minimum and above the maximum is refused by the window manager
#   saved-frame  a saved Essentials frame of 0 x 28 comes back as a usable window inside the screen
#   remote       with two units of the larger interface the Remote window shows its first section
#                and its last one, on a screen that holds it and, scrolled, on one that does not
#   short-screen with two units of the larger interface and their Tracking template recalled on a
#                screen lower than the one it was laid out for, the Essentials window fits the screen
#                and its content scrolls as a whole: the wheel over its status blocks moves them
#   short-primary the same on a screen lower than the primary window's minimum: the primary window
#                fits it, and the wheel over its mixer page scrolls its content as a whole, toolbar
#                and all, down to its bottom
#   close        the close request of the window manager (WM_DELETE_WINDOW) closes every window
#   unit-change  with another program's window active and on top, a unit unplugged and plugged back
#                leaves that window on top and active
#   minimise     with the Essentials window closed and the primary window minimised by the window
#                manager, the program reads no meters and draws nothing: under
#                ZELMAR_MINIMISED_CPU_LIMIT % of a core over 5 s (0.5 by default); activated again,
#                the window is mapped and its meters move. The same while another window covers it
#                whole (full screen), and its meters move again when that one goes
#
# Usage: window-manager-test.sh BIN-FOLDER CASE   (inside xvfb-run; needs openbox, xdotool, wmctrl, xprop, xlogo, import)
set -u
bin=$1
case_name=$2
source_dir=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=window-test-support.sh
source "$(dirname "$0")/window-test-support.sh"
window_test_begin openbox xdotool wmctrl xprop xwininfo xwd import
export XDG_RUNTIME_DIR=$scratch/runtime XDG_CONFIG_HOME=$scratch/config QT_QPA_PLATFORM=xcb
mkdir -m 700 "$XDG_RUNTIME_DIR" && mkdir -p "$XDG_CONFIG_HOME/zelmar"
unset ZELMAR_EMULATE ZELMAR_EMULATOR_SOCKET
settings=$XDG_CONFIG_HOME/zelmar/com.zelmarworks.ZelmarControl.plist
snapshot=$source_dir/resources/control/SnapshotTemplates/FacetA/Monitoring.zmr

window_manager_up

# The settings of a later launch, holding the window state of the snapshot file (the stored
# "masterDictionary" has the snapshot file's form); "remote" also shows the Remote window.
writeSettings() {  # [remote]
  local body
  body=$(sed -n '/^<dict>$/,/^<\/dict>$/p' "$snapshot")
  if [[ ${1:-} == remote ]]; then
    body=$(sed '/<key>remoteVisible<\/key>/{n;s/<false\/>/<true\/>/}' <<<"$body")
  fi
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<plist version="1.0">'
    echo '<dict>'
    echo '<key>appLaunchedBefore</key><true/>'
    echo '<key>masterDictionary</key>'
    echo "$body"
    echo '</dict>'
    echo '</plist>'
  } >"$settings"
}

# The settings of a later launch with no window state.
writeFirstLaunchDone() {
  printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' '<plist version="1.0">' \
    '<dict><key>appLaunchedBefore</key><true/></dict>' '</plist>' >"$settings"
}

control=""
startControl() {  # ARGS...
  "$bin/zelmar-control" "$@" >>"$scratch/control.log" 2>&1 &
  control=$!
  pids+=("$control")
  waitFor '[[ -n $(primaryWindow) ]]' 60 || { fail "the primary window did not appear"; tail -20 "$scratch/control.log"; finish; }
}
quitControl() { stop "$control"; }

# The helpers below run in loops while a test waits: each starts only the X clients it needs and
# reads their output itself, since a process per step adds up to whole seconds of CPU per case.
# The program's visible top-level windows (the window manager's client list), with their names.
clientWindows() {
  local list wid pid
  list=$(xprop -root _NET_CLIENT_LIST) || return
  list=${list#*# }
  for wid in ${list//,/ }; do
    [[ $wid == 0x* ]] || continue
    pid=$(xprop -id "$wid" _NET_WM_PID 2>/dev/null)
    [[ ${pid##* = } == "$control" ]] || continue
    [[ $(xwininfo -id "$wid" 2>/dev/null) == *'Map State: IsViewable'* ]] || continue
    echo "$((wid))"
  done
}
windowName() {
  local line
  line=$(xprop -id "$1" _NET_WM_NAME 2>/dev/null)
  [[ $line =~ ^_NET_WM_NAME\([A-Z0-9_]*\)\ =\ \"(.*)\"$ ]] && echo "${BASH_REMATCH[1]}"
}
# x y width height of a window's own area (without the window manager's frame), on the screen:
# geometry WINDOW, or geometryIn with xwininfo's description of the window.
geometryIn() {
  local line x="" y="" w="" h=""
  while IFS= read -r line; do
    case $line in
      *"Absolute upper-left X:"*) x=${line##* } ;;
      *"Absolute upper-left Y:"*) y=${line##* } ;;
      *"Width:"*) w=${line##* } ;;
      *"Height:"*) h=${line##* } ;;
    esac
  done <<<"$1"
  echo "$x $y $w $h"
}
geometry() { geometryIn "$(xwininfo -id "$1" 2>/dev/null)"; }
# A window of the program by its title, else nothing.
windowNamed() {
  local wid
  for wid in $(clientWindows); do
    [[ $(windowName "$wid") == "$1" ]] && { echo "$wid"; return; }
  done
}
# The primary window: the program's widest window named after the program.
primaryWindow() {
  local wid best="" bestWidth=0 w
  for wid in $(clientWindows); do
    [[ $(windowName "$wid") == "Zelmar Control" ]] || continue
    read -r _ _ w _ < <(geometry "$wid")
    if ((w > bestWidth)); then best=$wid bestWidth=$w; fi
  done
  echo "$best"
}
# The Essentials window: the other window named after the program.
essentialsWindow() {
  local wid primary
  primary=$(primaryWindow)
  for wid in $(clientWindows); do
    [[ $wid != "$primary" && $(windowName "$wid") == "Zelmar Control" ]] && { echo "$wid"; return; }
  done
}
remoteWindow() { windowNamed "Remote Window"; }
helpWindow() { windowNamed "Hover Help Window"; }
# Activates window $1 and waits until it holds the keyboard focus (focusWindow), saying so when not.
activate() { focusWindow "$1" >/dev/null || echo "note: window $1 did not take the keyboard focus"; }

# utime + stime of a process, in clock ticks.
cpuTicks() {
  local stat
  stat=$(<"/proc/$1/stat") || { echo 0; return; }
  stat=${stat##*) }
  awk '{ print $12 + $13 }' <<<"$stat"
}

# ---------------------------------------------------------------------------------------------
# settle: a restored layout is shown once, one window is made active once, and then the program
# and the window manager idle.
# The share of a core the program (its meters live in two windows) and the window manager may use
# together once settled: 2 %; a sanitizer build, whose every step costs many times more, says how
# much it allows (ZELMAR_SETTLE_CPU_LIMIT). A window storm costs tens of percent either way, and the
# window manager's own share (under 2 % in every build) does not depend on the program's build.
cpuLimit=${ZELMAR_SETTLE_CPU_LIMIT:-2}
# The span the settled share is measured over: a measure, not a wait (the factor leaves it).
readonly settledSpan=10
settleCase() {  # LABEL ARGS...
  local label=$1
  shift
  startControl "$@"
  # Settling: the windows come up and the program quiets down.
  quiet 5
  stdbuf -oL xprop -root -spy _NET_ACTIVE_WINDOW >"$scratch/active-$label.log" 2>/dev/null &
  local spy=$!
  pids+=("$spy")
  local p0 w0 p1 w1
  p0=$(cpuTicks "$control") w0=$(cpuTicks "$wm")
  sleep "$settledSpan"
  p1=$(cpuTicks "$control") w1=$(cpuTicks "$wm")
  stop "$spy"
  local changes percent wmPercent windows
  # The first line is the value when watching began; every other line a change.
  changes=$(uniq "$scratch/active-$label.log" | wc -l)
  changes=$((changes > 0 ? changes - 1 : 0))
  percent=$(awk -v t=$((p1 - p0 + w1 - w0)) -v hz="$(getconf CLK_TCK)" -v span="$settledSpan" 'BEGIN { printf "%.1f", 100 * t / hz / span }')
  wmPercent=$(awk -v t=$((w1 - w0)) -v hz="$(getconf CLK_TCK)" -v span="$settledSpan" 'BEGIN { printf "%.1f", 100 * t / hz / span }')
  windows=$(clientWindows | wc -l)
  echo "$label: $windows windows; program and window manager $percent % of a core over $settledSpan s" \
    "(program $((p1 - p0)), window manager $((w1 - w0)) ticks); active window changed $changes time(s)"
  # The window manager has nothing to do once the windows are up, whatever the program's build.
  awk -v p="$wmPercent" 'BEGIN { exit !(p < 2) }' ||
    fail "$label: the window manager uses $wmPercent % of a core after settling"
  awk -v p="$percent" -v limit="$cpuLimit" 'BEGIN { exit !(p < limit) }' ||
    fail "$label: program and window manager use $percent % of a core after settling (limit $cpuLimit %)"
  ((changes <= 1)) || fail "$label: the active window changed $changes times after settling"
  [[ -n $(essentialsWindow) ]] || fail "$label: the Essentials window is not shown"
  if [[ $label == settings ]]; then [[ -n $(remoteWindow) ]] || fail "$label: the Remote window is not shown"; fi
  quitControl
}

# ---------------------------------------------------------------------------------------------
# menu-bar: menus are found through the keyboard: Alt opens the bar, Down the first menu, Right the
# next one; each menu's pop-up is a new window of the program.
popupWindow() {  # the program's mapped override-redirect window (an open menu), if any
  local wid info w h
  for wid in $(xdotool search --onlyvisible --pid "$control" 2>/dev/null); do
    info=$(xwininfo -id "$wid" 2>/dev/null) || continue
    [[ $info == *'Override Redirect State: yes'* ]] || continue
    read -r _ _ w h <<<"$(geometryIn "$info")"
    ((w > 20 && h > 20)) && { echo "$wid"; return; }
  done
}
popupX() { local p x; p=$(popupWindow); [[ -n $p ]] && read -r x _ <<<"$(geometry "$p")" && echo "$x"; }
# Escape until no menu is open (each closes one level, the last the bar), at most three times.
closeMenus() {
  local n
  for n in 1 2 3; do
    [[ -z $(popupWindow) ]] && { xdotool key Escape; return 0; }
    local open
    open=$(popupWindow)
    xdotool key Escape
    waitFor '[[ $(popupWindow) != "$open" ]]' 5
  done
  waitFor '[[ -z $(popupWindow) ]]' 5
}
# Counts the menus of the bar of the active window by walking it with Right until the first
# comes round again; prints the x of each menu's pop-up.
menuPositions() {
  xdotool key alt Down
  waitFor '[[ -n $(popupWindow) ]]' 5 || { closeMenus; return; }
  local first x seen=()
  first=$(popupX)
  seen+=("$first")
  for _ in $(seq 1 16); do
    xdotool key Right
    # The next menu's pop-up replaces this one (the first again after the last).
    waitFor '[[ -n $(popupX) && $(popupX) != "${seen[-1]}" ]]' 5 || break
    x=$(popupX)
    [[ $x == "$first" ]] && break
    seen+=("$x")
  done
  closeMenus
  echo "${seen[@]}"
}
menuBarCase() {
  writeSettings remote
  startControl --emulate FacetA
  waitFor '[[ -n $(essentialsWindow) && -n $(remoteWindow) ]]' 30 || fail "the restored Essentials and Remote windows did not appear"
  local primary menus
  primary=$(primaryWindow)
  activate "$primary"
  read -ra menus < <(menuPositions)
  echo "primary window: ${#menus[@]} menus in its bar, at x ${menus[*]:-none}"
  ((${#menus[@]} == 5)) || fail "the primary window's bar holds ${#menus[@]} menus, not the 5 of the main menu once"
  local w
  for w in essentials remote; do
    local wid
    wid=$(${w}Window)
    [[ -n $wid ]] || continue
    activate "$wid"
    local found
    read -ra found < <(menuPositions)
    echo "$w window: ${#found[@]} menus"
    ((${#found[@]} == 0)) || fail "the $w window carries a menu bar"
  done
  ((${#menus[@]} > 0)) || finish
  # By keyboard: Alt, Down, Left wraps round to the last menu (Help), whose first item is Hover Help.
  activate "$primary"
  xdotool key alt Down
  local firstMenu=
  waitFor 'firstMenu=$(popupX); [[ -n $firstMenu ]]' 5 || fail "Alt and Down opened no menu"
  xdotool key Left
  waitFor '[[ -n $(popupX) && $(popupX) != "$firstMenu" ]]' 5 || fail "Left did not go round to the last menu"
  xdotool key Return
  waitFor '[[ -n $(helpWindow) ]]' 10 || fail "Help > Hover Help chosen by keyboard did not show the hover-help window"
  [[ -n $(helpWindow) ]] && echo "keyboard: Help > Hover Help showed the hover-help window"
  # By mouse: a click on Help in the bar, then on its first item, hides the window again.
  local px py
  read -r px py _ _ < <(geometry "$primary")
  activate "$primary"
  xdotool mousemove "$((${menus[-1]} + 12))" "$((py + 10))" click 1
  if ! waitFor '[[ -n $(popupWindow) ]]' 5; then
    fail "a click on Help in the bar opened no menu"
  else
    local mx my
    read -r mx my _ _ < <(geometry "$(popupWindow)")
    xdotool mousemove "$((mx + 30))" "$((my + 14))" click 1
    waitFor '[[ -z $(helpWindow) ]]' 10 || fail "Help > Hover Help chosen by mouse did not hide the hover-help window"
    [[ -z $(helpWindow) ]] && echo "mouse: Help > Hover Help hid the hover-help window"
  fi
  quitControl
}

# ---------------------------------------------------------------------------------------------
# bar-keys: after a menu of the bar closes, the keys go back to the window's controls.
barKeysCase() {
  writeFirstLaunchDone
  startControl --emulate FacetA
  local primary menus px py
  primary=$(primaryWindow)
  activate "$primary"
  read -ra menus < <(menuPositions)
  ((${#menus[@]} > 0)) || { fail "the primary window's bar holds no menus"; finish; }
  [[ -z $(essentialsWindow) ]] || { typeInto "$primary" ctrl+1; waitFor '[[ -z $(essentialsWindow) ]]' 10; }
  read -r px py _ _ < <(geometry "$primary")
  activate "$primary"
  # File, clicked in the bar, then Escape.
  xdotool mousemove "$((${menus[0]} + 12))" "$((py + 10))" click 1
  waitFor '[[ -n $(popupWindow) ]]' 5 || { fail "a click on File in the bar opened no menu"; finish; }
  xdotool key Escape
  waitFor '[[ -z $(popupWindow) ]]' 5 || fail "Escape did not close the File menu"
  # Down steps the focused control's level; it opens no menu of the bar.
  xdotool key Down
  if waitFor '[[ -n $(popupWindow) ]]' 2; then
    fail "Down after Escape opened a menu of the bar again: the bar kept the keys"
    closeMenus
  fi
  xdotool key ctrl+1
  waitFor '[[ -n $(essentialsWindow) ]]' 10 || fail "Ctrl+1 after the bar menu closed did not show the Essentials window"
  [[ -n $(essentialsWindow) ]] && echo "after Escape, Ctrl+1 showed the Essentials window"
  quitControl
}

# ---------------------------------------------------------------------------------------------
# size-hints: the window manager is asked for sizes past the window's limits (as a user dragging
# the border would) and keeps the window within them.
sizeOf() { geometry "$1" | cut -d' ' -f3,4; }
sizeHintsCase() {
  writeFirstLaunchDone
  startControl --emulate FacetA "$snapshot"
  waitFor '[[ -n $(essentialsWindow) ]]' 30 || fail "the Essentials window did not appear"
  local primary w h
  primary=$(primaryWindow)
  # Within the limits the window takes what is asked: the window manager does act on requests.
  xdotool windowsize "$primary" 900 700
  read -r w h < <(settledValue "sizeOf $primary" 0.5)
  echo "primary window asked for 900x700: ${w}x$h"
  [[ ${w}x$h == 900x700 ]] || fail "the primary window took ${w}x$h when asked for 900x700, within its limits"
  xdotool windowsize "$primary" 500 400
  read -r w h < <(settledValue "sizeOf $primary" 0.5)
  echo "primary window asked for 500x400: ${w}x$h"
  ((w >= 642)) || fail "the primary window took the width $w, below its minimum of 642"
  ((h > 400)) || fail "the primary window took the height $h, below its minimum"
  local essentials mw mh
  essentials=$(essentialsWindow)
  read -r mw mh < <(sizeOf "$essentials")
  xdotool windowsize "$essentials" "$mw" 560
  read -r w h < <(settledValue "sizeOf $essentials" 0.5)
  echo "Essentials window ${mw}x$mh asked for ${mw}x560: ${w}x$h"
  [[ ${w}x$h == ${mw}x560 ]] || fail "the Essentials window took ${w}x$h when asked for ${mw}x560, within its limits"
  xdotool windowsize "$essentials" 40 40
  read -r w h < <(settledValue "sizeOf $essentials" 0.5)
  echo "Essentials window ${mw}x$mh asked for 40x40: ${w}x$h"
  ((w > 40 && h > 40)) || fail "the Essentials window took ${w}x$h, below its minimum"
  xdotool windowsize "$essentials" 1200 780
  read -r w h < <(settledValue "sizeOf $essentials" 0.5)
  echo "Essentials window asked for 1200x780: ${w}x$h"
  # Vertical: the width is fixed, the height grows to show every channel block at most.
  ((w == mw)) || fail "the vertical Essentials window's fixed width went from $mw to $w"
  quitControl
}

# ---------------------------------------------------------------------------------------------
# saved-frame: an Essentials frame saved as 0 x 28 comes back usable and on screen.
savedFrameCase() {
  writeSettings
  # The frames stored under the Essentials window's names, and the recalled window state's own.
  sed -i 's|<key>essentialsFrame</key>|&<string>0 0 0 28 0 0 1280 800</string><key>unusedFrame</key>|' "$settings"
  sed -i 's|<key>appLaunchedBefore</key>|<key>NSWindow Frame essentialsVertical</key><string>5 700 0 28 0 0 1280 800</string><key>NSWindow Frame essentialsHorizontal</key><string>5 700 0 28 0 0 1280 800</string>&|' "$settings"
  startControl --emulate FacetA
  waitFor '[[ -n $(essentialsWindow) ]]' 30 || { fail "the Essentials window did not appear"; finish; }
  local x y w h sw sh
  read -r x y w h < <(settledValue "geometry $(essentialsWindow)" 0.5)
  read -r sw sh < <(xdotool getdisplaygeometry)
  echo "Essentials window restored from 0x28: ${w}x$h at $x,$y on a ${sw}x$sh screen"
  ((w >= 100 && h >= 100)) || fail "the restored Essentials window is ${w}x$h"
  ((x >= 0 && y >= 0 && x + w <= sw && y + h <= sh)) || fail "the restored Essentials window lies outside the screen"
  quitControl
}

# ---------------------------------------------------------------------------------------------
# remote: the Remote window of two units of the larger interface, restored from settings that
# hold its frame as saved with no front-panel section (310 x 218).
remoteCase() {
  printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' '<plist version="1.0">' '<dict>' \
    '<key>appLaunchedBefore</key><true/>' '<key>masterDictionary</key><dict><key>GUISettingsData</key><dict>' \
    '<key>remoteVisible</key><true/><key>remoteFrame</key><string>900 300 310 218 0 0 1440 875</string>' \
    '<key>primaryVisible</key><true/>' '</dict></dict>' '</dict>' '</plist>' >"$settings"
  startControl --emulate Chorale2+Chorale2
  waitFor '[[ -n $(remoteWindow) ]]' 30 || { fail "the restored Remote window did not appear"; finish; }
  local x y w h sw sh
  read -r x y w h < <(settledValue "geometry $(remoteWindow)" 0.5)
  read -r sw sh < <(xdotool getdisplaygeometry)
  echo "Remote window: ${w}x$h at $x,$y on a ${sw}x$sh screen"
  ((y >= 0 && x >= 0 && x + w <= sw)) || fail "the Remote window's top or sides lie outside the screen"
  # The remote section (218) and one front-panel section (150) per unit.
  if ((sh >= 218 + 2 * 150)); then
    ((h >= 218 + 2 * 150 && y + h <= sh)) || fail "the Remote window (${w}x$h) does not show all of its sections"
  else
    ((y + h <= sh)) || fail "the Remote window is taller than the screen"
    # The last section scrolls into view: the wheel moves the content.
    local wid before after
    wid=$(remoteWindow)
    activate "$wid"
    xdotool mousemove "$((x + w / 2))" "$((y + h / 2))"
    before=$(xwd -silent -id "$wid" 2>/dev/null | md5sum)
    xdotool click --repeat 10 --delay 50 5
    waitFor '[[ $(xwd -silent -id "$wid" 2>/dev/null | md5sum) != "$before" ]]' 10 || fail "the wheel does not scroll the Remote window"
  fi
  quitControl
}

# Activates window $1 (named $2) and sets x, y, w and h to its place once at rest; fails when it
# does not lie within the screen's height.
activeAndOnTheScreen() {  # WINDOW NAME
  local sw sh
  activate "$1"
  read -r x y w h < <(settledValue "geometry $1" 0.5)
  read -r sw sh < <(xdotool getdisplaygeometry)
  echo "$2: ${w}x$h at $x,$y on a ${sw}x$sh screen"
  ((y >= 0 && y + h <= sh)) || fail "$2 (${w}x$h at $x,$y) does not fit the screen"
}

# ---------------------------------------------------------------------------------------------
# short-screen: the Tracking template of two larger units, laid out for a higher screen, recalled
# with the Essentials window shown (vertical, 216 x 776).
shortScreenCase() {
  snapshot=$source_dir/resources/control/SnapshotTemplates/Chorale-Chorale/Tracking.zmr
  writeSettings
  sed -i '/<key>essentialsVisible<\/key>/{n;s/<false\/>/<true\/>/}' "$settings"
  startControl --emulate Chorale2+Chorale2
  waitFor '[[ -n $(essentialsWindow) ]]' 30 || { fail "the Essentials window did not appear"; finish; }
  local wid x y w h before
  wid=$(essentialsWindow)
  activeAndOnTheScreen "$wid" "the Essentials window"
  # The status blocks below the title show no meters: they move only when the content scrolls.
  statusBlocks() { import -window "$wid" -crop 200x100+0+24 rgb:- 2>/dev/null | md5sum; }
  before=$(statusBlocks)
  xdotool mousemove "$((x + 50))" "$((y + 70))"
  xdotool click --repeat 10 --delay 50 5
  waitFor '[[ $(statusBlocks) != "$before" ]]' 10 ||
    fail "the wheel over the status blocks does not scroll the Essentials content as a whole"
  quitControl
}

# ---------------------------------------------------------------------------------------------
# short-primary: the same template on a screen lower than the primary window's minimum (a 1024 x 600
# screen). The window fits the screen, and the wheel over its mixer page, once the page has scrolled
# to its end, scrolls the window's content as a whole: the toolbar (the menu bar and the buttons at
# its left, which show no meters) goes up out of sight and the bottom of the sidebars beside the
# page comes into it.
shortPrimaryCase() {
  snapshot=$source_dir/resources/control/SnapshotTemplates/Chorale-Chorale/Tracking.zmr
  writeSettings
  startControl --emulate Chorale2+Chorale2
  local wid x y w h toolbarBefore bottomBefore
  wid=$(primaryWindow)
  activeAndOnTheScreen "$wid" "the primary window"
  toolbar() { import -window "$wid" -crop 300x90+0+0 rgb:- 2>/dev/null | md5sum; }
  sidebarsBottom() { import -window "$wid" -crop 250x40+0+$((h - 40)) rgb:- 2>/dev/null | md5sum; }
  toolbarBefore=$(toolbar) bottomBefore=$(sidebarsBottom)
  xdotool mousemove "$((x + w / 2))" "$((y + h / 2))"
  xdotool click --repeat 40 --delay 50 5
  waitFor '[[ $(toolbar) != "$toolbarBefore" ]]' 10 ||
    fail "the wheel over the mixer page does not scroll the primary window's content as a whole"
  waitFor '[[ $(sidebarsBottom) != "$bottomBefore" ]]' 10 ||
    fail "the wheel does not bring the bottom of the primary window's content into sight"
  quitControl
}

# ---------------------------------------------------------------------------------------------
# close: the window manager's close (WM_DELETE_WINDOW) closes each window of the program.
closeCase() {
  writeSettings remote
  startControl --emulate FacetA
  waitFor '[[ -n $(essentialsWindow) && -n $(remoteWindow) ]]' 30 || fail "the restored Essentials and Remote windows did not appear"
  # The close boxes the Remote and hover-help windows draw at their top left, under the band
  # where a title bar would be.
  local x y
  if [[ -n $(remoteWindow) ]]; then
    activate "$(remoteWindow)"
    read -r x y _ _ < <(geometry "$(remoteWindow)")
    xdotool mousemove "$((x + 20))" "$((y + 15))" click 1
    if waitFor '[[ -z $(remoteWindow) ]]' 10; then echo "remote window: closed by its close box"; else fail "the Remote window's close box did not close it"; fi
  fi
  activate "$(primaryWindow)"
  xdotool key ctrl+3
  if waitFor '[[ -n $(helpWindow) ]]' 10; then
    activate "$(helpWindow)"
    read -r x y _ _ < <(geometry "$(helpWindow)")
    xdotool mousemove "$((x + 20))" "$((y + 28 + 15))" click 1
    if waitFor '[[ -z $(helpWindow) ]]' 10; then echo "help window: closed by its close box"; else fail "the hover-help window's close box did not close it"; fi
  else
    fail "Ctrl+3 did not show the hover-help window"
  fi
  # The window manager's close, for every window.
  activate "$(primaryWindow)"
  xdotool key ctrl+4
  waitFor '[[ -n $(remoteWindow) ]]' 10 || fail "Ctrl+4 did not show the Remote window"
  activate "$(primaryWindow)"
  xdotool key ctrl+3
  waitFor '[[ -n $(helpWindow) ]]' 10 || fail "Ctrl+3 did not show the hover-help window"
  local name
  for name in remote help essentials; do
    local wid
    wid=$(${name}Window)
    [[ -n $wid ]] || continue
    wmctrl -i -c "$wid"
    if waitFor "[[ -z \$(${name}Window) ]]" 10; then echo "$name window: closed by the window manager"; else fail "the $name window did not close"; fi
  done
  # The primary window last: closing it leaves nothing, and the program quits.
  wmctrl -i -c "$(primaryWindow)"
  waitFor '! kill -0 $control 2>/dev/null' 30 || fail "closing the primary window, the last one, did not quit the program"
  wait "$control" 2>/dev/null
}

# ---------------------------------------------------------------------------------------------
# minimise: a window that cannot be seen costs nothing, and shows live meters when it is back.
minimisedCpuLimit=${ZELMAR_MINIMISED_CPU_LIMIT:-0.5}
# The span a hidden program's share is measured over: a measure, not a wait (the factor leaves it).
readonly hiddenSpan=5
# A picture of a window's pixels as the X server holds them (a checksum), else nothing.
pixels() { xwd -silent -id "$1" 2>/dev/null | md5sum | cut -d' ' -f1; }
# Whether the window's pixels change within $2 seconds (the meters move), by the clock.
pixelsChange() {  # WINDOW SECONDS
  local first
  first=$(pixels "$1")
  [[ -n $first ]] || return 1
  waitFor "[[ \$(pixels $1) != $first ]]" "$2"
}
mapState() { xwininfo -id "$1" 2>/dev/null | sed -n 's/.*Map State: //p'; }
# The program, its window minimised or covered, keeps to the limit over 5 s and goes on running.
# On a busy machine the window system's notice that the window is hidden can come late, so the
# 5 s are measured up to three times: a program that keeps working while hidden fails all three.
idlesWhile() {  # HOW (minimised, covered)
  local p0 p1 percent try
  for try in 1 2 3; do
    # Whatever the last shown tick started is over within a second; then 5 s are measured.
    sleep "$(scaledFraction 1)"
    p0=$(cpuTicks "$control")
    sleep "$hiddenSpan"
    p1=$(cpuTicks "$control")
    percent=$(awk -v t=$((p1 - p0)) -v hz="$(getconf CLK_TCK)" -v span="$hiddenSpan" 'BEGIN { printf "%.2f", 100 * t / hz / span }')
    echo "$1: the program used $percent % of a core over $hiddenSpan s ($((p1 - p0)) ticks; limit $minimisedCpuLimit %)"
    awk -v p="$percent" -v limit="$minimisedCpuLimit" 'BEGIN { exit !(p < limit) }' && break
    [ "$try" = 3 ] && fail "$1, the program uses $percent % of a core (limit $minimisedCpuLimit %) in three measures running"
  done
  kill -0 "$control" 2>/dev/null || fail "the program ended while its window was $1"
}
minimiseCase() {
  writeFirstLaunchDone
  startControl --emulate FacetC
  local primary essentials
  primary=$(primaryWindow)
  # The Essentials window, where it shows, is closed: the primary window is the one with meters.
  waitFor '[[ -n $(essentialsWindow) ]]' 3
  essentials=$(essentialsWindow)
  if [[ -n $essentials ]]; then
    wmctrl -i -c "$essentials"
    waitFor '[[ -z $(essentialsWindow) ]]' 10 || fail "the Essentials window did not close"
  fi
  activate "$primary"
  pixelsChange "$primary" 10 || fail "the meters of the primary window do not move while it shows"
  shot minimise-before

  timeout "$(scaled 15)" xdotool windowminimize --sync "$primary" 2>/dev/null
  waitFor '[[ $(mapState $primary) != IsViewable ]]' 10 || fail "the primary window was not minimised"
  idlesWhile minimised

  timeout "$(scaled 15)" xdotool windowactivate --sync "$primary" 2>/dev/null
  waitFor '[[ $(mapState $primary) == IsViewable ]]' 10 || fail "the primary window did not come back"
  pixelsChange "$primary" 10 || fail "the meters of the restored primary window do not move"
  shot minimise-restored

  # Covered whole by a full-screen window: mapped, yet nothing of it shows.
  xlogo >/dev/null 2>&1 &
  local cover=$! coverWindow=""
  waitFor '[[ -n $(xdotool search --classname xlogo 2>/dev/null | tail -1) ]]' 10 || fail "the covering window did not appear"
  coverWindow=$(xdotool search --classname xlogo | tail -1)
  wmctrl -i -r "$coverWindow" -b add,fullscreen
  waitFor '[[ $(xprop -id $coverWindow _NET_WM_STATE 2>/dev/null) == *FULLSCREEN* ]]' 10 ||
    fail "the covering window did not fill the screen"
  shot minimise-covered
  idlesWhile covered
  kill "$cover"
  wait "$cover" 2>/dev/null
  activate "$primary"
  pixelsChange "$primary" 10 || fail "the meters of the uncovered primary window do not move"
  shot minimise-uncovered
  quitControl
}

# ---------------------------------------------------------------------------------------------
# unit-change: a unit going and coming back changes the program's windows, not their place. With
# another program's window active and on top, that window stays on top of the window manager's
# stacking order (_NET_CLIENT_LIST_STACKING) and active (_NET_ACTIVE_WINDOW).
unitChangeCase() {
  export ZELMAR_EMULATOR_SOCKET=$XDG_RUNTIME_DIR/zelmar/emulator.sock
  writeFirstLaunchDone
  "$bin/zelmar-emulator" --emulate FacetC >"$scratch/server.log" 2>&1 &
  pids+=("$!")
  waitFor '[[ -S $ZELMAR_EMULATOR_SOCKET ]]' 30 || { fail "the shared server did not start"; cat "$scratch/server.log"; finish; }
  startControl --verbose
  waitFor 'grep -q "devicesAdded: AudioSubDevice" "$scratch/control.log"' 60 || fail "Zelmar Control did not show the unit"
  # A program started comes forward with the keyboard: its start-up is over once its primary
  # window is the active one (the other program must come after that, not race it).
  waitFor '[[ -n $(primaryWindow) && $(xdotool getactivewindow 2>/dev/null) == "$(primaryWindow)" ]]' 30 ||
    fail "Zelmar Control's primary window did not come forward with the keyboard"
  xlogo >/dev/null 2>&1 &
  local other=$! otherWindow="" step
  pids+=("$other")
  waitFor 'otherWindow=$(xdotool search --classname xlogo 2>/dev/null | tail -1); [[ -n $otherWindow ]]' 10 ||
    { fail "the other program's window did not appear"; finish; }
  activate "$otherWindow"
  for step in unplug plug; do
    local seen
    seen=$(grep -c "devices" "$scratch/control.log")
    "$bin/zelmar-emulator" "$step" 0 >/dev/null || fail "zelmar-emulator $step 0 failed"
    waitFor '(( $(grep -c "devices" "$scratch/control.log") > seen ))' 30 || fail "Zelmar Control did not see the $step"
    # The program must not come forward: a while for what it does with its windows.
    quiet 2
    shot "unit-change-$step"
    local top active
    top=$(topWindow)
    active=$(activeWindow)
    echo "after $step: top window ${top:-none} ($(windowName "${top:-0}")), active ${active:-none}; the other program's: $otherWindow"
    [[ $top == "$otherWindow" ]] || fail "after $step, the other program's window is no longer on top: $(windowName "${top:-0}") is"
    [[ $active == "$otherWindow" ]] || fail "after $step, the other program's window is no longer active"
  done
  quitControl
}

case $case_name in
  minimise) minimiseCase ;;
  settle)
    writeSettings remote
    settleCase settings --emulate FacetA
    writeFirstLaunchDone
    settleCase snapshot --emulate FacetA "$snapshot"
    ;;
  menu-bar) menuBarCase ;;
  bar-keys) barKeysCase ;;
  size-hints) sizeHintsCase ;;
  saved-frame) savedFrameCase ;;
  remote) remoteCase ;;
  short-screen) shortScreenCase ;;
  short-primary) shortPrimaryCase ;;
  close) closeCase ;;
  unit-change) unitChangeCase ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac
finish
