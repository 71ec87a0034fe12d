#!/usr/bin/env bash
# The GUI programs on a Wayland desktop: each runs under a headless weston of the test's own (its
# own runtime folder and socket) through Qt's Wayland platform, with no X server to fall back to.
# Each maps its windows (the compositor's screenshots show them, and show them gone once the
# program has quit), Zelmar Control's meters move on screen (two screenshots differ while nothing
# else changes), and each quits with status 0 on SIGTERM. The headless compositor has no input
# devices: the keys are typed into a second weston, on weston's X11 backend inside the X server the
# test runs on, which hands what is typed there (XTEST) to the Wayland client that has the keyboard:
# C typed into Zelmar Control reaches the unit (its clear-meters notice on the shared server).
# There, and in a third weston that runs Zelmar Control through XWayland (with weston's panel at
# the top and no work area published), a click on Mic 2's input type field opens its menu at the
# field (where the compositor shows the pop-up: weston's scene graph, weston-debug), a pick there
# reaches the unit, and Escape and a click outside close the menu; a drag on a fader shows its value
# in a tip of the window over the fader (natively); through XWayland the window's
# top lies below the panel, though its recalled layout puts it at the screen's top, and its left
# edge where that layout puts it, and with the
# unit's Tracking template (its windows laid out for a higher screen) the primary window fits
# between the panel and the screen's bottom, Essentials lies at its recalled place (the screen's
# right edge) and keeps its title below the panel, and the
# bar's first menu opens right under its title, and Essentials closed and shown again comes back
# with its title below the panel. In both, Escape closes the mixer input chooser and leaves the keys with the window,
# and a Remote window's assignment menu, taller than weston's screen, opens within it and scrolls
# by the wheel to its last entry, whose pick reaches the unit.
# One case per run: headless (every program under the headless weston), x11 (the keys, menus, tip,
# chooser and Remote window under weston's X11 backend), xwayland (the third weston's).
# Usage: wayland-test.sh BIN-FOLDER CASE   (inside xvfb-run; needs weston, weston-screenshooter,
# weston-debug, ImageMagick's compare and import, xdotool, xwininfo, Xwayland)
set -u
bin=$1
case_name=$2
source_dir=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=window-test-support.sh
source "$(dirname "$0")/window-test-support.sh"
window_test_begin weston weston-screenshooter weston-debug compare convert import xdotool xwininfo Xwayland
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
# The XWayland case's weston shows its panel at the top (no clock).
cat >"$scratch/weston-panel.ini" <<'INI'
[core]
idle-time=0
[shell]
panel-position=top
clock-format=none
locking=false
INI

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

# ---- headless: each GUI program under a headless weston shows its windows and quits on SIGTERM.
headlessCase() {
  weston --config="$scratch/weston.ini" --backend=headless-backend.so --use-pixman --width=1280 --height=800 \
    --socket="$WAYLAND_DISPLAY" --debug >"$scratch/weston.log" 2>&1 &
  pids+=("$!")
  waitFor '[[ -S $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY ]]' 60 ||
    { echo "FAIL: weston did not start"; cat "$scratch/weston.log"; exit 1; }
  # The desktop without any program, once the shell has drawn its background (black before): the
  # same in two screenshots taken one after the other.
  drawn() { [[ $(convert "$1" -format '%[fx:mean>0]' info: 2>/dev/null) == 1 ]]; }
  desktop=
  waitFor 'a=$(screenshot) && drawn "$a" && b=$(screenshot) && (($(differing "$a" "$b") == 0)) && desktop=$a' 60 ||
    { echo "FAIL: weston gave no steady screenshot"; cat "$scratch/weston.log"; exit 1; }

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
}

# The views of the compositor's scene graph (weston --debug) with where it shows each: the
# program's windows as "top X0 Y0 X1 Y1" (the view of an X window holds the frame weston's window
# manager puts around it), Wayland pop-ups as "pop-up ...", the panel as "panel ...", the pointer's
# image as "cursor ...".
views() {
  weston-debug scene-graph 2>/dev/null | awk '
    /^\tView [0-9]+ \(role/ {
      kind = ""
      if ($0 ~ /role xdg_popup/) kind = "pop-up"
      else if ($0 ~ /role wl_pointer-cursor/) kind = "cursor"
      else if ($0 ~ /panel for output/) kind = "panel"
      else if ($0 ~ /top-level window .Zelmar Control./) kind = "top"
      else if ($0 ~ /top-level window .Remote Window./) kind = "remote"
      next
    }
    /^\t\tposition:/ && kind != "" { gsub(/[(),]/, " "); print kind, $2, $3, $5, $6; kind = "" }'
}
# Weston on X11 moves its pointer by the steps the X pointer takes in its window, counted from where
# the X pointer entered it. On a loaded machine weston may count them from an entry while its own
# pointer stays at the screen's top left (seen with the X pointer in its window as it started): every
# click after lands as far off. A fresh entry sets weston's pointer where the X pointer is: the
# pointer leaves the window and comes back to X Y until weston's pointer image is there (its top
# left at most 32 pixels above and left of the pointer).
cursorAt() { views | awk -v x="$1" -v y="$2" '$1 == "cursor" && $2 <= x && x - $2 <= 32 && $3 <= y && y - $3 <= 32 { at = 1 } END { exit !at }'; }
pointerReachesWeston() {  # X Y
  local px=$1 py=$2
  waitFor 'DISPLAY=$outer xdotool mousemove 1250 780 && DISPLAY=$outer xdotool mousemove "$px" "$py" && waitFor "cursorAt $px $py" 1' 20 ||
    fail "Wayland: the pointer moved in weston's window did not reach weston"
}
# The shared server with a Facet C, and a watch of its unit's notices (into $watch).
serverAndWatch() {
  "$bin/zelmar-emulator" --emulate FacetC >"$scratch/server.log" 2>&1 &
  pids+=("$!")
  waitFor '[[ -S $ZELMAR_EMULATOR_SOCKET ]]' 30 || { fail "the shared server did not start"; cat "$scratch/server.log"; }
  watch=$scratch/watch.log
  "$bin/zelmar-props" --unit 0 watch >"$watch" 2>&1 &
  pids+=("$!")
  waitFor 'grep -q "^watching" "$watch"' 20 || fail "the watch of the unit did not start"
}

# ---- Menus: where weston shows them, and what they do.
# The open menus: under Wayland the compositor's pop-ups; through XWayland the menu windows the
# X server has mapped, and the mixer input chooser (weston shows an X pop-up where X has it,
# with nothing that names it).
popUps() {
  if [[ -z ${xdisplay:-} ]]; then
    views | sed -n 's/^pop-up //p'
    return
  fi
  local id info
  for id in $(DISPLAY=$xdisplay xwininfo -root -tree 2>/dev/null |
              sed -n 's/^ *\(0x[0-9a-f]*\) "\(CustomMenuWindow\|Mixer Input Window\)".*/\1/p'); do
    info=$(DISPLAY=$xdisplay xwininfo -id "$id" 2>/dev/null) && grep -q IsViewable <<<"$info" &&
      awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } /Width:/ { w = $NF }
           /Height:/ { h = $NF } END { print x, y, x + w, y + h }' <<<"$info"
  done
}
# The pop-ups once drawn (a view has its size once it has a buffer) and settled.
shownPopUps() { popUps | awk '$3 > $1 && $4 > $2'; }
# The primary window's view: the largest named as it is (the Essentials window bears its name too).
primary() { views | awk '$1 == "top" { print ($4 - $2) * ($5 - $3), $2, $3, $4, $5 }' | sort -n | tail -1 | cut -d' ' -f2-; }
# Mic 2's input type field: 58 x 16 at (158, 209) of the primary window of a Facet C in the
# template's layout (from its top left, the menu bar included); its middle as `fx fy` from the
# window's top left `wx wy` on the compositor's screen (weston's output, at the top left of the X
# server's screen).
field() { fx=$((wx + 187)) fy=$((wy + 217)); }
# Opens the field's menu with a click: it shows as one pop-up over the field, centred on it (a few
# pixels of slack); sets `menu` (its view: X0 Y0 X1 Y1).
menuOpens() {  # WHERE
  menu=
  # The pointer comes to the field (weston picks the surface under it as it moves) and clicks.
  DISPLAY=$outer xdotool mousemove "$((fx - 2))" "$fy"
  DISPLAY=$outer xdotool mousemove "$fx" "$fy" click 1
  if ! menu=$(settledValue shownPopUps 0.3 20); then
    fail "$1: a click on Mic 2's input type showed no menu"
    return 1
  fi
  local x0 y0 x1 y1
  read -r x0 y0 x1 y1 <<<"$menu"
  if ((x0 <= fx && fx < x1 && y0 <= fy && fy < y1 && (x0 + x1) / 2 - fx <= 4 && fx - (x0 + x1) / 2 <= 4)); then
    echo "$1: Mic 2's input type menu opened at the field ($x0,$y0 to $x1,$y1, the field's middle $fx,$fy)"
  else
    fail "$1: Mic 2's input type menu opened at $x0,$y0 to $x1,$y1, not over the field's middle $fx,$fy"
  fi
}
# The menu's first three rows (20 high, the chosen one over the field) are Mic, Line, Instrument:
# a pick of Line reaches the unit; Escape closes the menu, and so does a click outside it (the
# window's empty bottom left), and both leave the unit as it was.
menuWorks() {  # WHERE
  local fresh
  props() { "$bin/zelmar-props" --unit 0 "$@" 2>/dev/null; }
  props set ZFrl inpt 2 3 >/dev/null
  waitFor '[[ $(props get ZFrl inpt 2 | head -1) == *\"Mic\" ]]' 10 || fail "$1: Mic 2 is not a Mic input at the start"
  menuOpens "$1" || return
  DISPLAY=$outer xdotool mousemove "$fx" "$((fy + 20))" click 1
  local picked=0
  waitFor '[[ $(props get ZFrl inpt 2 | head -1) == *\"Line\" ]]' 10 && picked=1
  ((picked)) && echo "$1: Line picked in the menu reached the unit" || fail "$1: Line picked in the menu did not reach the unit"
  waitFor '[[ -z $(popUps) ]]' 10 || fail "$1: the menu stayed open after the pick"
  for fresh in Escape outside; do
    # A press the program comes to within a tenth of a second of a menu's close is taken for the
    # press that closed it (it opens nothing): the next click comes at a user's pace, a second on.
    sleep "$(scaledFraction 1)"
    menuOpens "$1" || return
    if [[ $fresh == Escape ]]; then DISPLAY=$outer xdotool key Escape
    else DISPLAY=$outer xdotool mousemove "$((wx + 60))" "$((wy + 600))" click 1; fi
    waitFor '[[ -z $(popUps) ]]' 10 && echo "$1: $fresh closed the menu" || fail "$1: $fresh left the menu open"
  done
  ((!picked)) || [[ $(props get ZFrl inpt 2 | head -1) == *\"Line\" ]] || fail "$1: closing the menu changed Mic 2's input type"
}
# A drag on Mic 1's FX send fader (its knob at 111, 400 of the window, at the fader's top) shows
# the value it writes in a tip of the window, centred over the fader just above it. The tip goes a
# second after the last change, which a loaded machine can take to read the compositor's scene:
# the knob is kept moving by two pixels, each look comes right after a move, and the looks go on
# until one finds the tip in its place.
tipShows() {  # WHERE
  local kx=$((wx + 111)) ky=$((wy + 400)) y step=0 tip='' last='' found=0 x0 y0 x1 y1 until
  DISPLAY=$outer xdotool mousemove "$((kx - 2))" "$ky"
  DISPLAY=$outer xdotool mousemove "$kx" "$ky" mousedown 1
  for y in 4 8 14; do DISPLAY=$outer xdotool mousemove "$kx" "$((ky + y))"; done
  until=$(deadlineIn 20)
  while timeLeft "$until"; do
    DISPLAY=$outer xdotool mousemove "$kx" "$((ky + 18 + 2 * (step++ % 2)))"
    tip=$(shownPopUps | head -1)
    [[ -n $tip ]] || continue
    last=$tip
    read -r x0 y0 x1 y1 <<<"$tip"
    (((x0 + x1) / 2 - kx <= 6 && kx - (x0 + x1) / 2 <= 6 && y1 <= ky && ky - y1 <= 40)) && { found=1; break; }
  done
  DISPLAY=$outer xdotool mouseup 1
  if [[ -z $last ]]; then
    fail "$1: a drag on Mic 1's FX send fader showed no tip of its window"
  elif ((!found)); then
    fail "$1: the fader's value showed at $last, not over the knob at $kx,$ky"
  else
    echo "$1: the fader's value showed over it ($x0,$y0 to $x1,$y1, the knob at $kx,$ky)"
  fi
}
# The mixer input chooser (opened by the "Channel View" button, at 37, 157 of the window) closes
# on Escape, and the window it opened from has the keys again: C typed next reaches the unit.
chooserCloses() {  # WHERE
  local seen
  DISPLAY=$outer xdotool mousemove "$((wx + 35))" "$((wy + 157))"
  DISPLAY=$outer xdotool mousemove "$((wx + 37))" "$((wy + 157))" click 1
  settledValue shownPopUps 0.3 20 >/dev/null || { fail "$1: a click on Channel View showed no input chooser"; DISPLAY=$outer xdotool key Escape; return; }
  DISPLAY=$outer xdotool key Escape
  waitFor '[[ -z $(popUps) ]]' 10 || { fail "$1: Escape left the input chooser open"; return; }
  seen=$(wc -l <"$watch")
  DISPLAY=$outer xdotool key c
  waitFor '(($(tail -n +$((seen + 1)) "$watch" | grep -c "\"ZFpc\" \"glob\"") > 0))' 10 &&
    echo "$1: Escape closed the input chooser, and C typed next reached the unit" ||
    fail "$1: after Escape closed the input chooser, C typed did not reach the unit"
}
# The Remote window's assignment menus (47 rows of 16, 756 high) are taller than weston's screen
# (740): remote button 1's menu (its button at 50, 65 of the window, REMOTE its top left) opens
# within the screen, below TOP, and scrolls by the wheel to its last entry, whose pick reaches the
# unit. Ctrl+4 opens the window.
tallMenuReachable() {  # WHERE TOP
  local x0 y0 x1 y1 menu n
  "$bin/zelmar-props" set ZFrb glob 0 0 >/dev/null 2>&1
  DISPLAY=$outer xdotool key ctrl+4
  # The window where it has come to rest: a window manager may still move a window it has just mapped.
  remote=$(settledValue remoteWindow 0.3 20) || { fail "$1: Ctrl+4 showed no Remote window at rest"; return; }
  read -r rx ry <<<"$remote"
  # A click that opened nothing (the pointer's entry into a new window missed on a loaded machine) is
  # made again, once no menu has come for a while: a second click on an open menu would close it.
  for n in 1 2 3; do
    DISPLAY=$outer xdotool mousemove "$((rx + 48))" "$((ry + 65))"
    DISPLAY=$outer xdotool mousemove "$((rx + 50))" "$((ry + 65))" click 1
    menu=$(settledValue shownPopUps 0.3 10) && break
  done
  [[ -n $menu ]] || { fail "$1: a click on remote button 1 showed no menu"; return; }
  read -r x0 y0 x1 y1 <<<"$menu"
  if ((y0 >= $2 && y1 <= 740)); then
    echo "$1: remote button 1's menu opened within the screen ($x0,$y0 to $x1,$y1, below $2)"
  else
    fail "$1: remote button 1's menu opened at $x0,$y0 to $x1,$y1, off the screen's $2 to 740"
  fi
  y0=$((y0 > $2 ? y0 : $2)) y1=$((y1 < 740 ? y1 : 740))
  # The wheel turned towards the user, over the menu, past its last row; the row at its bottom
  # is then Launch Zelmar Control (function 31).
  DISPLAY=$outer xdotool mousemove "$(((x0 + x1) / 2))" "$(((y0 + y1) / 2))"
  for n in $(seq 30); do DISPLAY=$outer xdotool click 5; done
  DISPLAY=$outer xdotool mousemove "$(((x0 + x1) / 2))" "$((y1 - 8))" click 1
  waitFor '[[ $("$bin/zelmar-props" get ZFrb glob 0 2>/dev/null) == 31 ]]' 10 &&
    echo "$1: the menu's last entry, scrolled to, reached the unit" ||
    fail "$1: the pick at the menu's bottom after the wheel left remote button 1 at $("$bin/zelmar-props" get ZFrb glob 0 2>/dev/null)"
  waitFor '[[ -z $(popUps) ]]' 10 || fail "$1: the menu stayed open after the pick"
}

# ---- x11: Zelmar Control under weston's X11 backend: the keys, then the menus, the fader's tip,
# the input chooser and the Remote window's tall menu.
x11Case() {
  # Keys: Zelmar Control on the shared server under weston's X11 backend (its output a window of the
  # X server's screen, 1200 x 740 at its top left), the unit's notices watched.
  serverAndWatch
  # Zelmar Control shows the primary and Essentials windows of a template's layout.
  template_layout "$source_dir/resources/control/SnapshotTemplates/FacetA/Monitoring.zmr"
  export WAYLAND_DISPLAY=zelmar-test-x11-$$
  # Weston follows the X pointer once it has entered its window: the pointer starts outside it.
  DISPLAY=$outer xdotool mousemove 1270 790
  DISPLAY=$outer weston --config="$scratch/weston.ini" --backend=x11-backend.so --width=1200 --height=740 \
    --socket="$WAYLAND_DISPLAY" --debug >"$scratch/weston-x11.log" 2>&1 &
  westonX11=$!
  pids+=("$westonX11")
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
    pointerReachesWeston "$((bx + bw / 2))" "$((by + 40))"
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
  if [[ -n $box ]]; then
    read -r wx wy _ <<<"$(primary)"
    if [[ -n $wx ]]; then
      field
      menuWorks "Wayland"
      tipShows "Wayland"
      chooserCloses "Wayland"
      remoteWindow() { views | awk '$1 == "remote" && $4 > $2 { print $2, $3 }' | head -1; }
      tallMenuReachable "Wayland" 0
    else
      fail "weston showed no window of Zelmar Control"
    fi
  fi
  kill -TERM "$pid"
  waitFor '! kill -0 $pid 2>/dev/null' 30
  wait "$pid" || fail "zelmar-control under weston on X11 did not end with status 0 on SIGTERM"
}

# ---- XWayland: Zelmar Control as an X client of a weston with its panel at the top, whose window
# manager publishes no work area.
xwaylandCase() {
  serverAndWatch
  export WAYLAND_DISPLAY=zelmar-test-xwayland-$$
  DISPLAY=$outer xdotool mousemove 1270 790
  DISPLAY=$outer weston --config="$scratch/weston-panel.ini" --backend=x11-backend.so --width=1200 --height=740 \
    --socket="$WAYLAND_DISPLAY" --debug --xwayland >"$scratch/weston-xwayland.log" 2>&1 &
  pids+=("$!")
  xdisplay=
  waitFor 'xdisplay=$(sed -n "s/.*xserver listening on display \(:[0-9]*\).*/\1/p" "$scratch/weston-xwayland.log"); [[ -n $xdisplay ]]' 60 ||
    { fail "weston with XWayland did not start"; cat "$scratch/weston-xwayland.log"; }
  # The primary window's top left as the X server has it (XWayland's screen is weston's), as `wx wy`
  # (empty when it did not show): the X window of its name wider than 600 (the Essentials window
  # bears the name too; a window moved to its recalled place is made anew, another X window).
  # The window shows before the unit comes, and its recalled place comes with the unit: it is read
  # once the program has followed the unit (its log, $1, --verbose), and, when a left edge is given
  # ($2), once the window has reached it (it is made anew there after it first mapped).
  primaryOrigin() {
    local xwindow= origin= log=$1 left=${2:-}
    waitFor 'grep -q "unitListFollowed: [1-9]" "$log"' 90 || fail "XWayland: Zelmar Control did not follow its unit"
    waitFor 'xwindow=$(DISPLAY=$xdisplay xwininfo -root -tree 2>/dev/null |
                       sed -n "s/^ *\(0x[0-9a-f]*\) \"Zelmar Control\".*  \([0-9]*\)x[0-9]*+.*/\2 \1/p" |
                       awk "\$1 > 600 { print \$2 }" | head -1) &&
             [[ -n $xwindow ]] && DISPLAY=$xdisplay xwininfo -id "$xwindow" | grep -q IsViewable &&
             origin=$(DISPLAY=$xdisplay settledValue "windowOrigin $xwindow") &&
             { [[ -z $left ]] || [[ ${origin%% *} == "$left" ]]; }' 90 ||
      [[ -n $origin ]] || fail "Zelmar Control's window did not show through XWayland"
    read -r wx wy <<<"$origin"
  }
  # The pointer enters weston's window away from the field. Weston may miss the first entry into its
  # X11 window (it then hands XWayland no motion at all, and a click lands nowhere): the pointer leaves
  # the window and comes back until the X server of XWayland has it where it was moved.
  pointerReachesX() {
    waitFor 'DISPLAY=$outer xdotool mousemove 1250 780 && DISPLAY=$outer xdotool mousemove "$((wx + 60))" "$((wy + 600))" &&
             DISPLAY=$outer xdotool mousemove "$((wx + 61))" "$((wy + 601))" &&
             waitFor "[[ \$(DISPLAY=\$xdisplay xdotool getmouselocation 2>/dev/null) == \"x:$((wx + 61)) y:$((wy + 601)) \"* ]]" 1' 20 ||
      fail "XWayland: the pointer moved in weston's window did not reach the X server"
  }
  # The menus of the primary window's bar that the X server has mapped: "X0 Y0 X1 Y1" (Qt's menus,
  # named after the program; a tip bears the name too, but is lower than a menu of three rows).
  barMenus() {
    DISPLAY=$xdisplay xwininfo -root -tree 2>/dev/null |
      sed -n 's/^ *\(0x[0-9a-f]*\) "zelmar-control": .*  \([0-9]*\)x\([0-9]*\)+[-0-9]*+[-0-9]*  +\([-0-9]*\)+\([-0-9]*\)$/\1 \2 \3 \4 \5/p' |
      while read -r id w h x y; do
        ((h > 50)) && DISPLAY=$xdisplay xwininfo -id "$id" 2>/dev/null | grep -q IsViewable && echo "$x $y $((x + w)) $((y + h))"
      done
  }
  # A click on the bar's first title (the program's menu, at the window's top left) opens its menu
  # right under the title: its top left at the bar's bottom (the bar 20 to 30 high) and within a few
  # pixels of the window's left edge, not over the bar or beside the title; Escape closes it.
  barMenuOpens() {
    local tx=$((wx + 40)) ty=$((wy + 10)) found x0 y0 x1 y1
    DISPLAY=$outer xdotool mousemove "$((tx - 2))" "$ty"
    DISPLAY=$outer xdotool mousemove "$tx" "$ty" click 1
    if ! found=$(settledValue barMenus 0.3 20); then
      fail "XWayland: a click on the bar's first title showed no menu"
      return
    fi
    read -r x0 y0 x1 y1 <<<"$found"
    if ((x0 - wx <= 8 && wx - x0 <= 8 && y0 - wy >= 20 && y0 - wy <= 30 && tx < x1)); then
      echo "XWayland: the bar's menu opened under its title ($x0,$y0 to $x1,$y1, the title at $tx,$ty)"
    else
      fail "XWayland: the bar's menu opened at $x0,$y0 to $x1,$y1, not under its title at $tx,$ty"
    fi
    DISPLAY=$outer xdotool key Escape
    waitFor '[[ -z $(barMenus) ]]' 10 || fail "XWayland: Escape left the bar's menu open"
  }
  # The windows recalled taller than weston's screen: the primary window fits between the panel and
  # the screen's bottom; Essentials, no lower than its content allows, keeps its title below the panel.
  windowsFit() {
    local id w h x y
    while read -r id w h; do
      DISPLAY=$xdisplay xwininfo -id "$id" 2>/dev/null | grep -q IsViewable || continue
      read -r x y <<<"$(DISPLAY=$xdisplay settledValue "windowOrigin $id")"
      if ((y < panel)); then
        fail "XWayland: a window recalled taller than the screen ($w x $h) has its top ($y) under the panel (down to $panel)"
      elif ((w > 600 && y + h > 740)); then
        fail "XWayland: the primary window ($w x $h at $x,$y) reaches past the screen's bottom (740)"
      else
        echo "XWayland: a window recalled taller than the screen opened as $w x $h at $x,$y, below the panel"
      fi
    done < <(DISPLAY=$xdisplay xwininfo -root -tree 2>/dev/null |
             sed -n 's/^ *\(0x[0-9a-f]*\) "Zelmar Control": .*  \([0-9]*\)x\([0-9]*\)+.*/\1 \2 \3/p')
  }
  # Essentials on screen: the X window of the program's name narrower than 600 (the window shown
  # again may be another X window).
  essentials() {
    local i
    for i in $(DISPLAY=$xdisplay xwininfo -root -tree 2>/dev/null |
               sed -n 's/^ *\(0x[0-9a-f]*\) "Zelmar Control": .*  \([0-9]*\)x[0-9]*+.*/\2 \1/p' | awk '$1 < 600 { print $2 }'); do
      DISPLAY=$xdisplay xwininfo -id "$i" 2>/dev/null | grep -q IsViewable && { echo "$i"; return 0; }
    done
    return 1
  }
  # Essentials recalled at launch lies where the recalled layout puts it: at the screen's right edge
  # (weston's 1200 wide), its title below the panel; not where Qt first made its X window (the
  # screen's middle), which weston's window manager keeps whatever the program asks later.
  # It may show before its place is recalled, and is then made anew there (another X window).
  essentialsAtRecalledPlace() {
    local id x= y= w=
    if waitFor 'id=$(essentials) && read -r x y <<<"$(DISPLAY=$xdisplay windowOrigin "$id")" &&
                w=$(DISPLAY=$xdisplay xwininfo -id "$id" | sed -n "s/^ *Width: *//p") &&
                [[ -n $y && -n $w ]] && ((y >= panel && x + w >= 1192 && x + w <= 1200))' 30; then
      echo "XWayland: Essentials recalled at launch lies at $x,$y ($w wide), at the screen's right edge below the panel"
    else
      fail "XWayland: Essentials recalled at launch lies at $x,$y ($w wide), not at the screen's right edge below the panel (down to $panel) where its layout puts it"
    fi
  }
  # Essentials closed (Ctrl+W) and shown again (Ctrl+1) comes back with its title below the
  # panel: weston's window manager maps a window again where its frame was, which it takes for the
  # window's own place (the frame's offset off it each time).
  essentialsShownAgain() {
    local id before after x y
    id=$(essentials) || { fail "XWayland: no Essentials window to show again"; return; }
    before=$(DISPLAY=$xdisplay settledValue "windowOrigin $id")
    DISPLAY=$outer xdotool key ctrl+1
    sleep "$(scaledFraction 1)"
    DISPLAY=$outer xdotool key ctrl+w
    waitFor '! essentials >/dev/null' 10 || { fail "XWayland: Ctrl+W left Essentials on screen"; return; }
    DISPLAY=$outer xdotool key ctrl+1
    waitFor 'id=$(essentials)' 10 || { fail "XWayland: Ctrl+1 did not show Essentials again"; return; }
    after=$(DISPLAY=$xdisplay settledValue "windowOrigin $id")
    read -r x y <<<"$after"
    if [[ -n $y ]] && ((y >= panel)); then
      echo "XWayland: Essentials shown again came back at $after (from $before), its top below the panel"
    else
      fail "XWayland: Essentials shown again came back at $after (from $before), its top under the panel (down to $panel)"
    fi
  }
  if [[ -n $xdisplay ]]; then
    # A layout recalled with the primary window at the top of a screen of weston's size: weston's
    # window manager keeps the place a window asks for, so only the program keeps its title out from
    # under the panel.
    template_layout "$source_dir/resources/control/SnapshotTemplates/FacetA/Monitoring.zmr"
    sed -i 's|<string>20 100 1180 740 0 0 1440 875</string>|<string>20 0 1180 740 0 0 1200 740</string>|' \
      "$XDG_CONFIG_HOME/zelmar/com.zelmarworks.ZelmarControl.plist"
    grep -q '>20 0 1180 740 0 0 1200 740<' "$XDG_CONFIG_HOME/zelmar/com.zelmarworks.ZelmarControl.plist" ||
      fail "XWayland: the layout with the primary window at the screen's top was not written"
    DISPLAY=$xdisplay QT_QPA_PLATFORM=xcb "$bin/zelmar-control" --verbose >"$scratch/control-xwayland.log" 2>&1 &
    pid=$!
    pids+=("$pid")
    primaryOrigin "$scratch/control-xwayland.log" 20
    read -r _ _ _ panel <<<"$(views | sed -n 's/^panel //p' | head -1)"
    if [[ -n $wx && -n $panel ]]; then
      ((wy >= panel)) && echo "XWayland: the window's top ($wy) lies below weston's panel ($panel)" ||
        fail "XWayland: the window's top ($wy) lies under weston's panel (down to $panel)"
      # Its left edge where the layout puts it, though the layout comes after the window first showed.
      ((wx == 20)) && echo "XWayland: the window's left edge lies at its recalled place ($wx)" ||
        fail "XWayland: the window's left edge lies at $wx, not at its recalled place (20)"
      waitFor '[[ -n $(primary) ]]' 30
      waitFor 'views | grep -q "^top"' 10
      pointerReachesX
      field
      menuWorks "XWayland"
      chooserCloses "XWayland"
      remoteWindow() {
        local id
        id=$(DISPLAY=$xdisplay xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "Remote Window".*/\1/p' | head -1)
        [[ -n $id ]] && DISPLAY=$xdisplay xwininfo -id "$id" | grep -q IsViewable && DISPLAY=$xdisplay windowOrigin "$id"
      }
      tallMenuReachable "XWayland" "$panel"
    else
      fail "XWayland: no place for the window ($wx $wy) or weston's panel ($panel)"
    fi
    kill -TERM "$pid"
    waitFor '! kill -0 $pid 2>/dev/null' 30
    wait "$pid" || fail "zelmar-control through XWayland did not end with status 0 on SIGTERM"

    # The Tracking template of the unit with Essentials shown: both windows were laid out for a
    # screen higher than weston's (Essentials 905 high, the primary window 740 below its bar).
    template_layout "$source_dir/resources/control/SnapshotTemplates/FacetC/Tracking.zmr"
    sed -i '/<key>essentialsVisible<\/key>/{n;s|<false/>|<true/>|}' "$XDG_CONFIG_HOME/zelmar/com.zelmarworks.ZelmarControl.plist"
    grep -A1 '<key>essentialsVisible</key>' "$XDG_CONFIG_HOME/zelmar/com.zelmarworks.ZelmarControl.plist" | grep -q '<true/>' ||
      fail "XWayland: the Tracking layout with Essentials shown was not written"
    DISPLAY=$xdisplay QT_QPA_PLATFORM=xcb "$bin/zelmar-control" --verbose >"$scratch/control-xwayland-tracking.log" 2>&1 &
    pid=$!
    pids+=("$pid")
    primaryOrigin "$scratch/control-xwayland-tracking.log"
    if [[ -n $wx ]]; then
      essentialsAtRecalledPlace
      # Both windows have been placed as recalled by now: the primary window is read again there.
      primaryOrigin "$scratch/control-xwayland-tracking.log"
      windowsFit
      pointerReachesX
      barMenuOpens
      essentialsShownAgain
    fi
    kill -TERM "$pid"
    waitFor '! kill -0 $pid 2>/dev/null' 30
    wait "$pid" || fail "zelmar-control through XWayland did not end with status 0 on SIGTERM (Tracking)"
  fi
}

case $case_name in
  headless) headlessCase ;;
  x11) x11Case ;;
  xwayland) xwaylandCase ;;
  *) echo "unknown case: $case_name"; exit 2 ;;
esac

echo "$failures failure(s)"
[[ $failures -eq 0 ]]
