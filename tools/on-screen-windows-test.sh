#!/usr/bin/env bash
# The windows of the programs on a real X server with a window manager, as a user meets them:
# the firmware updater's fixed-size window cannot be resized, closing it quits, and a second start
# brings a hidden first copy back. (That closing it during an update is refused is tested in virtual
# time with the updater's own tests: driving an update by keys here depends on timing.) The window
# manager names each program's windows by their own titles, else by the program's name, and their
# class by the command, which the desktop files' StartupWMClass names.
# One case per run: names (1), updater (2 to 4).
# Usage: on-screen-windows-test.sh BIN-FOLDER CASE   (run inside xvfb-run; needs openbox, xdotool, wmctrl, xprop)
set -u
bin=$1
case_name=$2
# shellcheck source=window-test-support.sh
source "$(dirname "$0")/window-test-support.sh"
window_test_begin openbox xdotool wmctrl xprop
export XDG_RUNTIME_DIR=$scratch/runtime XDG_CONFIG_HOME=$scratch/config QT_QPA_PLATFORM=xcb
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset ZELMAR_EMULATE ZELMAR_EMULATOR_SOCKET
# The emulated unit goes away and comes back quickly during an update.
export ZELMAR_EMULATE_REPLUG=0.5

window_manager_up

title="Zelmar Firmware Updater"
visibleWindow() { xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -1; }
running() { kill -0 "$1" 2>/dev/null; }

startUpdater() {
  "$bin/zelmar-firmware-updater" --emulate FacetA >"$scratch/updater.log" 2>&1 &
  updater=$!
  pids+=("$updater")
  waitFor '[[ -n $(visibleWindow) ]]' 60 || { fail "the updater's window did not appear"; cat "$scratch/updater.log"; exit 1; }
  placeOf "$(visibleWindow)" || { fail "the updater's window was not placed"; exit 1; }
}

namesCase() {
  # 1. What a taskbar or window list shows: each visible window's _NET_WM_NAME is its own title or
  # the program's name, never empty or a name shared by every program, and WM_CLASS is the command.
  windowName() { xprop -id "$1" _NET_WM_NAME | sed -n 's/^_NET_WM_NAME([A-Z0-9_]*) = "\(.*\)"$/\1/p'; }
  windowNames() {
    local wid
    for wid in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do windowName "$wid"; done
  }
  checkNames() {  # COMMAND EXPECTED-NAME [OPTION...]
    local command=$1 expected=$2
    shift 2
    "$bin/$command" "$@" >"$scratch/$command.log" 2>&1 &
    local pid=$!
    pids+=("$pid")
    waitFor 'windowNames $pid | grep -qxF "$expected"' 60 ||
      fail "$command: no window is named \"$expected\""
    local wid name class
    for wid in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
      name=$(windowName "$wid")
      class=$(xprop -id "$wid" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = //p')
      echo "$command: window \"$name\", class $class"
      [[ -n $name && $name != zelmar ]] || fail "$command: a window is named \"$name\""
      [[ $class == "\"$command\", \"$command\"" ]] || fail "$command: a window's class is $class"
    done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  }
  checkNames zelmar-firmware-updater "Zelmar Firmware Updater" --emulate FacetA
  # A first launch shows the snapshot templates; a later one the main window, which has no title of
  # its own.
  checkNames zelmar-control "Snapshot Templates" --emulate FacetC
  checkNames zelmar-control "Zelmar Control" --emulate FacetC
  checkNames facetchorale-uninstall Uninstaller
}

# 2. to 4.: the updater's window.
updaterCase() {
  # 2. A fixed-size window: no resize, no maximise.
  startUpdater
  wid=$(visibleWindow)
  read -r width height < <(xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
  xdotool windowsize "$wid" 900 700
  wmctrl -r "$title" -b add,maximized_vert,maximized_horz
  # The size must not change: a while for the window manager and the program to answer.
  quiet 1
  read -r width2 height2 < <(xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
  [[ "${width2}x${height2}" == "${width}x${height}" ]] || fail "the fixed-size window went from ${width}x$height to ${width2}x$height2"
  echo "fixed size: ${width}x$height, after resize and maximise requests ${width2}x$height2"

  # 3. Hide (Ctrl+H), then a second start brings the first back and ends at once.
  typeInto "$wid" ctrl+h || fail "the window did not take the keyboard focus"
  waitFor '[[ -z $(visibleWindow) ]]' 10 || fail "Ctrl+H did not hide the window"
  "$bin/zelmar-firmware-updater" --emulate FacetA >"$scratch/second.log" 2>&1 &
  second=$!
  waitFor '! running $second' 60 || fail "the second copy kept running"
  wait "$second"
  status=$?
  [[ $status -eq 0 ]] || fail "the second copy ended with status $status"
  waitFor '[[ -n $(visibleWindow) ]]' 60 || { fail "the second start did not bring the first copy's window back"; xwininfo -id "$wid" | grep -E "Map State|geometry"; cat "$scratch/second.log" "$scratch/updater.log"; }
  running "$updater" || fail "the first copy ended"
  echo "second start: handed over, first copy shown again"

  # 4. Closing the one window quits the program (after the quit rule's 2 s pause), status 0. The
  # first copy is still running: a new start would only hand over to it.
  waitFor '[[ -n $(visibleWindow) ]]' 30 || startUpdater
  wmctrl -c "$title"
  waitFor '! running $updater' 30 || fail "closing the window did not quit"
  wait "$updater"
  status=$?
  [[ $status -eq 0 ]] || { fail "the updater ended with status $status after its window closed"; tail -20 "$scratch/updater.log"; }
  echo "close: quits with status $status"
}

case $case_name in
  names) namesCase ;;
  updater) updaterCase ;;
  *) echo "unknown case: $case_name"; exit 2 ;;
esac

echo "$failures failure(s)"
[[ $failures -eq 0 ]]
