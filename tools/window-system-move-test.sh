#!/usr/bin/env bash
# Drags on the titles and edges the programs draw themselves, carried out by the window manager:
# the program asks it through the move protocol (a _NET_WM_MOVERESIZE message to the root window,
# which this test watches) and the window manager moves or resizes the window with the pointer.
# Zelmar Control's Essentials window is moved by its title and by its background and resized by its
# bottom-right corner, the primary window moved by its background, and a Facet Helper dialog moved
# by its title. A window the program moved itself would move without the message.
# Usage: window-system-move-test.sh BIN-FOLDER   (inside xvfb-run; needs openbox, xdotool, wmctrl,
# xwininfo, xev)
set -u
bin=$1
source_dir=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=window-test-support.sh
source "$(dirname "$0")/window-test-support.sh"
window_test_begin openbox xdotool wmctrl xwininfo xev stdbuf
use_scratch_home
window_manager_up

# What reaches the root window's clients: the windows made and mapped, and the requests to the
# window manager (started before the programs, it sees their windows made).
stdbuf -oL xev -root -event substructure >"$scratch/root.log" 2>&1 &
pids+=("$!")

# How many move or resize requests the window manager was sent for window $1.
requestsFor() {
  awk -v w="$(printf 'window 0x%x,' "$1")" '
    /^ClientMessage event/ { mine = index($0, w) > 0; next }
    mine && /_NET_WM_MOVERESIZE/ { n++ }
    { mine = 0 }
    END { print n + 0 }' "$scratch/root.log"
}
# x y width height of window $1 on the screen.
frameOf() {
  xwininfo -id "$1" 2>/dev/null | awk '
    /Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }'
}
# Presses at ($2, $3) on window $1, drags by ($4, $5) and lets go. Fails when the window manager is
# not asked to take the drag at its first move (3 pixels), or the window does not follow the pointer
# within the deadline (what `check` says about the place, evaluated with x y w h of the window then).
# The window manager moves the window from where the pointer was when it was asked: by 3 pixels
# less than the whole drag.
systemDrag() {  # WINDOW X Y DX DY CHECK
  local wid=$1 px=$2 py=$3 dx=$4 dy=$5 check=$6 asked x y w h
  asked=$(requestsFor "$wid")
  xdotool mousemove "$px" "$py" mousedown 1 mousemove "$((px + 3))" "$((py + 3))"
  if ! waitFor '(($(requestsFor "$wid") > asked))' 10; then
    xdotool mouseup 1
    return 1
  fi
  # The window manager follows the pointer once it holds it: the pointer goes on moving between
  # two points at the goal until the window has followed.
  local step=0
  waitFor 'xdotool mousemove "$((px + dx + step % 2))" "$((py + dy))"; step=$((step + 1));
           read -r x y w h < <(frameOf "$wid"); eval "$check"' 20
  local followed=$?
  xdotool mousemove "$((px + dx))" "$((py + dy))" mouseup 1
  return $followed
}
near() { (($1 - $2 <= 2 && $2 - $1 <= 2)); }
# Whether window $1 is at ($2, $3) within 2 pixels (after a drag that left it with x y w h).
movedTo() { near "$x" "$1" && near "$y" "$2"; }

# 1. Zelmar Control with the primary and Essentials windows of a template's layout.
template_layout "$source_dir/resources/control/SnapshotTemplates/FacetA/Monitoring.zmr"
"$bin/zelmar-control" --emulate FacetA >"$scratch/control.log" 2>&1 &
control=$!
pids+=("$control")
# The program's windows named after it: the widest is the primary window, the other Essentials.
controlWindows() {
  local wid
  for wid in $(xdotool search --onlyvisible --pid "$control" --name '^Zelmar Control$' 2>/dev/null); do
    echo "$(frameOf "$wid" | awk '{ print $3 }') $wid"
  done | sort -n | awk '{ print $2 }'
}
waitFor '(($(controlWindows | wc -l) >= 2))' 90 ||
  { fail "Zelmar Control did not show its primary and Essentials windows"; tail -20 "$scratch/control.log"; exit 1; }
read -r essentials primary < <(controlWindows | tr '\n' ' ')
grep -q "$(printf "0x%x" "$essentials")" "$scratch/root.log" ||
  { fail "the root window's events were not watched when the windows were made"; exit 1; }

read -r x y w h < <(frameOf "$essentials")
echo "Essentials window: ${w}x$h at $x,$y"
xdotool windowactivate --sync "$essentials" >/dev/null 2>&1
# By its title (the band of 28 points at the top), away from the screen's edges.
if systemDrag "$essentials" "$((x + w / 2))" "$((y + 10))" -60 40 "movedTo $((x - 63)) $((y + 37))"; then
  echo "Essentials: moved by its title through the window manager"
else
  fail "a drag on the Essentials window's title was not carried out by the window manager ($(requestsFor "$essentials") request(s); now at $(frameOf "$essentials"))"
fi
# By its bottom-right corner: larger.
read -r x y w h < <(frameOf "$essentials")
if systemDrag "$essentials" "$((x + w - 2))" "$((y + h - 2))" 30 30 '((w > '"$w"' || h > '"$h"'))'; then
  echo "Essentials: resized by its corner through the window manager, now $(frameOf "$essentials")"
else
  fail "a drag on the Essentials window's corner was not carried out by the window manager ($(requestsFor "$essentials") request(s); now $(frameOf "$essentials"))"
fi

# 2. The primary window, by its title band under the menu bar: the band is where a press and a
# small drag reach the window manager.
read -r x y w h < <(frameOf "$primary")
echo "primary window: ${w}x$h at $x,$y"
xdotool windowactivate --sync "$primary" >/dev/null 2>&1
moved=0
for band in 30 36 42 48; do
  if systemDrag "$primary" "$((x + w / 2))" "$((y + band))" 40 50 "movedTo $((x + 37)) $((y + 47))"; then
    moved=1
    echo "primary window: moved by its title ($band pixels below its top) through the window manager"
    break
  fi
  read -r x y w h < <(frameOf "$primary")
done
((moved)) || fail "no drag on the primary window's title band was carried out by the window manager ($(requestsFor "$primary") request(s))"
stop "$control"

# 3. A Facet Helper dialog (the unit is not the default input and output), by its title.
"$bin/facet-helper" --emulate "FacetC;otherdefaults" --network-loopback >"$scratch/helper.log" 2>&1 &
helper=$!
pids+=("$helper")
dialog=
waitFor 'dialog=$(xdotool search --onlyvisible --pid "$helper" 2>/dev/null | head -1) && [[ -n $dialog ]]' 90 ||
  { fail "Facet Helper showed no dialog"; tail -20 "$scratch/helper.log"; exit 1; }
waitFor '[[ $(frameOf "$dialog") != "0 0 "* ]]' 10 || true
read -r x y w h < <(frameOf "$dialog")
echo "Facet Helper dialog: ${w}x$h at $x,$y"
xdotool windowactivate --sync "$dialog" >/dev/null 2>&1
if systemDrag "$dialog" "$((x + w / 2))" "$((y + 8))" -50 -30 "movedTo $((x - 53)) $((y - 33))"; then
  echo "Facet Helper dialog: moved by its title through the window manager"
else
  fail "a drag on the Facet Helper dialog's title was not carried out by the window manager ($(requestsFor "$dialog") request(s); now at $(frameOf "$dialog"))"
fi

echo "$failures failure(s)"
[[ $failures -eq 0 ]]
