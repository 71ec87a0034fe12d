#!/usr/bin/env bash
# What units and other programs bring never takes the keyboard or the top from the program the
# user works in, on a real X server with openbox, through real X events (xdotool), with the shared
# emulated server. One case per run:
#   reload-question  a snapshot open and changed, another program (xlogo) active: the unit goes and
#                    comes back; the program marks its window as wanting attention, nothing of it
#                    comes over xlogo and xlogo keeps the keyboard; a Return typed into xlogo leaves
#                    the unit's value; turned to, the program brings the reload question forward
#                    with the keyboard, and Escape (No) answers it; answered, no window of the
#                    program is marked as wanting attention any more (the Essentials window, shown
#                    again below xlogo, included)
#   meters-asking    the Tracking template open with the Essentials window on screen beside xlogo,
#                    xlogo active: the unit goes and comes back, and while the reload question
#                    waits unseen the Essentials window's meters keep moving
#   second-start     a second start is the user's own: with xlogo active, a start with the open
#                    snapshot's file brings "Reopen Current Snapshot?" forward with the keyboard;
#                    after Hide (Ctrl+H) a start without files brings the windows back with the
#                    keyboard; and the reload question waiting below xlogo comes forward with the
#                    keyboard at a second start
#   busy-start       started on a busy machine: the program's window is active at the window
#                    manager before the program has taken note of it (the program held stopped, as
#                    load would hold it), and the user turns to xlogo meanwhile; once the program
#                    runs on, xlogo keeps the keyboard and the top. With the keyboard on nobody's
#                    window at the start, and on another program's (the one it was started from)
#   late-reports     the reload question case while the program takes in the window system's
#                    reports late, as on a busy machine (its X event reader held under gdb): the
#                    user turns to the program and back to xlogo meanwhile, and the unit goes and
#                    comes back. Once the program takes in that it was active for a moment, xlogo
#                    keeps the keyboard and the top; turned to, the question comes forward
#   updater          the same snapshot case with the firmware updater active and updating the unit
#                    in its own window: the updater keeps the keyboard and the top throughout
#   essentials       the Essentials window open under xlogo: the unit goes and comes back, and xlogo
#                    stays on top and active
#   save-panel       a changed template session, another template loaded from the Snapshot
#                    Templates window: "Save Current Snapshot?" answered with Return opens the save
#                    panel above the templates window (transient for it), and typing saves
#   hidden-replug    the program hidden with Ctrl+H, xlogo active: the unit goes and comes back, and
#                    no window of the program comes back; a second start shows them again
#   helper-at-login  Facet Helper started as the desktop's autostart entry starts it at login, while
#                    the user types in xlogo: its first question waits below xlogo, marked, and
#                    xlogo keeps the keyboard; turned to, the question comes forward with the keyboard
#   dialog-keys      the uninstaller's question, started alone, has the keyboard and Escape answers
#                    it; Facet Helper's default-device question, alone on screen, has the keyboard
#                    and Return, the keypad's Enter and Escape answer it
#
# Usage: out-of-the-way-on-screen-test.sh BIN-FOLDER CASE
#   (on an X server of its own, tools/run-on-screen-test.sh; needs openbox, xdotool, wmctrl, xprop,
#   xwininfo, import, xlogo; gdb for late-reports)
set -u
bin=$1
case_name=$2
source_dir=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=window-test-support.sh
source "$(dirname "$0")/window-test-support.sh"
programs_test_begin "$bin" xprop xlogo

demandsAttention() { [[ $(xprop -id "$1" _NET_WM_STATE 2>/dev/null) == *_NET_WM_STATE_DEMANDS_ATTENTION* ]]; }
transientFor() { xprop -id "$1" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/.*window id # \(0x[0-9a-f]*\).*/\1/p'; }
# The visible windows of process $1 (decimal IDs) whose window type is a dialog, or not.
programWindows() {  # PID dialog|normal
  local w type
  for w in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
    type=$(xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null)
    if [[ $2 == dialog ]]; then [[ $type == *_NET_WM_WINDOW_TYPE_DIALOG* ]] && echo "$w"
    else [[ $type != *_NET_WM_WINDOW_TYPE_DIALOG* ]] && echo "$w"; fi
  done
}
# The program's first window marked as wanting attention.
wantingAttention() {
  local w
  for w in $(programWindows "$control" normal); do demandsAttention "$w" && { echo "$w"; return; }; done
}
width() { xdotool getwindowgeometry --shell "$1" 2>/dev/null | sed -n 's/^WIDTH=//p'; }
widestOf() { local w; for w in "$@"; do echo "$(width "$w") $w"; done | sort -n | tail -1 | cut -d' ' -f2; }

startServer() {  # UNITS
  "$bin/zelmar-emulator" --emulate "$1" >"$scratch/server.log" 2>&1 &
  pids+=("$!")
  waitFor '[ -S "$ZELMAR_EMULATOR_SOCKET" ]' 30 || { fail "the server did not start"; cat "$scratch/server.log"; finish; }
}
# Zelmar Control on the shared server; `control` its process, `primary` its primary window.
startControl() {  # ARGS...
  : >>"$scratch/control.log"
  "$bin/zelmar-control" --verbose "$@" >>"$scratch/control.log" 2>&1 &
  control=$!
  pids+=("$control")
  primary=
  waitFor 'grep -q "devicesAdded: AudioSubDevice" "$scratch/control.log" &&
           primary=$(widestOf $(programWindows $control normal)) && [ -n "$primary" ] && [ "$(width "$primary")" -ge 1000 ]' 90 ||
    { fail "Zelmar Control did not show the unit"; tail -20 "$scratch/control.log"; finish; }
  # Started by the user, the program comes forward with the keyboard.
  waitFor 'programWindows $control normal | grep -qx "$(activeWindow)"' 30 || fail "Zelmar Control, started, did not become active"
}
# Another program's window, active with the keyboard; `other` its window (a new one, not $1),
# `otherProcess` its process.
startOther() {  # [EARLIER-WINDOW]
  xlogo >/dev/null 2>&1 &
  otherProcess=$!
  pids+=("$otherProcess")
  other=
  waitFor 'other=$(xdotool search --onlyvisible --classname xlogo 2>/dev/null | grep -vx "${1:-none}" | tail -1); [ -n "$other" ]' 20 ||
    { fail "xlogo did not come"; finish; }
  focusWindow "$other" || { fail "xlogo did not take the keyboard"; finish; }
}
# The unit goes and comes back; waits until Zelmar Control has seen both.
replug() {  # UNIT
  local added
  added=$(grep -c "devicesAdded: AudioSubDevice" "$scratch/control.log")
  "$bin/zelmar-emulator" unplug "$1" >/dev/null || fail "zelmar-emulator unplug $1 failed"
  waitFor 'grep -q "devicesRemoved: AudioSubDevice" "$scratch/control.log"' 30 || fail "Zelmar Control did not see the unit go"
  "$bin/zelmar-emulator" plug "$1" >/dev/null || fail "zelmar-emulator plug $1 failed"
  waitFor '(( $(grep -c "devicesAdded: AudioSubDevice" "$scratch/control.log") > added ))' 30 ||
    fail "Zelmar Control did not see the unit come back"
}
# The window manager's stacking order, top first, with names and the windows they are transient for.
stackingOrder() {
  local w
  for w in $(rootWindows _NET_CLIENT_LIST_STACKING | tac); do
    echo "  $w $(name "$w") $(xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | sed 's/.*= //') transient for: $(transientFor "$w")"
  done
}
# The other program is still on top and active and has the keyboard.
otherKeepsTheTop() {  # WHEN
  local top active focus
  top=$(topWindow) active=$(activeWindow) focus=$(focusedWindow)
  echo "$1: top ${top:-none} ($(name "${top:-0}")), active ${active:-none}, focus ${focus:-none}; the other program's is $other"
  [[ $top == "$other" ]] || { fail "$1: $(name "${top:-0}") came over the other program"; stackingOrder; }
  [[ $active == "$other" ]] || fail "$1: the other program is no longer active ($(name "${active:-0}") is)"
  [[ $focus == "$other" ]] || fail "$1: the other program lost the keyboard to $(name "${focus:-0}")"
}
# Waits until the program's windows have settled below xlogo (the window manager may place a new
# window on top before the program sends it below) and xlogo keeps the keyboard.
otherEndsOnTop() {  # WHEN
  waitFor '[[ $(topWindow) == "$other" && $(activeWindow) == "$other" && $(focusedWindow) == "$other" ]]' 10
  otherKeepsTheTop "$1"
}

reloadQuestionCase() {
  startServer FacetC
  startControl "$source_dir/resources/control/SnapshotTemplates/FacetC/Monitoring.zmr"
  # The session changes at the unit: Mic 1's gain 47 (the template holds 20).
  props --unit 0 set ZFmg inpt 1 47 >/dev/null
  waitFor '[ "$(props --unit 0 get ZFmg inpt 1)" = 47 ]' 10 || fail "Mic 1's gain did not become 47"
  startOther
  replug 0
  # The program has a question: it marks its window as wanting attention, and nothing of it comes
  # over xlogo or takes its keyboard.
  local marked=
  waitFor 'marked=$(wantingAttention); [ -n "$marked" ] || [ -n "$(programWindows $control dialog)" ]' 30 ||
    fail "the unit came back and the program did not ask for attention"
  [ -n "$marked" ] && echo "wanting attention: $marked ($(name "$marked"))"
  [ -z "$(programWindows $control dialog)" ] || fail "the question came up while xlogo is active"
  otherEndsOnTop "the program asking"
  # A Return typed for the other program reaches that program only.
  focusWindow "$other" || fail "xlogo lost the keyboard"
  xdotool key Return
  # The user turns to Zelmar Control: the question comes forward with the keyboard.
  xdotool windowactivate "$primary" 2>/dev/null
  local question=
  waitFor 'question=$(programWindows $control dialog | head -1); [ -n "$question" ] && [[ $(focusedWindow) == "$question" ]]' 20 ||
    { fail "turned to, the program did not bring its question forward with the keyboard (focus on $(name "$(focusedWindow)"))"; stackingOrder; finish; }
  echo "the reload question: $question ($(name "$question")), transient for $(transientFor "$question")"
  [[ $(( $(transientFor "$question") )) == "$primary" ]] || fail "the question is not transient for the primary window"
  [[ $(topWindow) == "$question" ]] || fail "the question is not on top once the program is active ($(name "$(topWindow)") is)"
  xdotool key Escape
  waitFor '! viewable "$question"' 10 || fail "Escape did not answer the question"
  local gain
  gain=$(props --unit 0 get ZFmg inpt 1)
  echo "Mic 1's gain after the question: $gain"
  [[ $gain == 47 ]] || fail "the unit's Mic 1 gain went from 47 to $gain (the snapshot was reloaded)"
  # The user has turned to the program and answered: no window of it still asks for attention.
  waitFor '[ -z "$(wantingAttention)" ]' 10 ||
    fail "turned to and answered, the program still marks $(name "$(wantingAttention)") as wanting attention"
}

# The Essentials window's picture (its meters), as the X server holds it.
picture() { import -window "$1" -depth 8 rgb:- 2>/dev/null | md5sum | cut -d' ' -f1; }
# Waits until the picture of window $1 changes (the meters move), up to $2 seconds.
picturesMove() {  # WINDOW SECONDS
  local watched=$1 first
  first=$(picture "$watched")
  [ -n "$first" ] && waitFor '[ "$(picture "$watched")" != "$first" ]' "$2"
}

metersAskingCase() {
  startServer FacetC
  startControl "$source_dir/resources/control/SnapshotTemplates/FacetC/Tracking.zmr"
  typeInto "$primary" ctrl+1 || fail "the primary window did not take the keyboard"
  local essentials=
  waitFor 'essentials=$(programWindows $control normal | grep -vx "$primary" | head -1); [ -n "$essentials" ]' 20 ||
    { fail "Ctrl+1 did not open the Essentials window"; finish; }
  # The Essentials window on top of the primary window, xlogo beside it, uncovering it.
  focusWindow "$essentials" || fail "the Essentials window did not take the keyboard"
  startOther
  local EX EY EWIDTH EHEIGHT
  eval "$(xdotool getwindowgeometry --shell "$essentials" | sed 's/^\([A-Z]*\)=/E\1=/')"
  if ((EX > 300)); then xdotool windowmove --sync "$other" 0 0 2>/dev/null
  else xdotool windowmove --sync "$other" $((EX + EWIDTH + 20)) 0 2>/dev/null; fi
  xdotool windowsize --sync "$other" 100 100 2>/dev/null
  focusWindow "$other" || fail "xlogo did not take the keyboard"
  picturesMove "$essentials" 10 || { fail "the Essentials meters did not move before the unit went"; shot still-before; }
  replug 0
  local marked=
  waitFor 'marked=$(wantingAttention); [ -n "$marked" ]' 30 || fail "the unit came back and the program did not ask for attention"
  [ -z "$(programWindows $control dialog)" ] || fail "the question came up while xlogo is active"
  waitFor 'essentials=$(programWindows $control normal | grep -vx "$primary" | head -1); [ -n "$essentials" ]' 20 ||
    { fail "the Essentials window did not come back"; finish; }
  otherEndsOnTop "the question waiting"
  # The question waits unseen; the meters of the windows on screen go on moving.
  picturesMove "$essentials" 10 || { fail "the Essentials meters stood still while the reload question waited"; shot still-asking; }
  [ -z "$(programWindows $control dialog)" ] || fail "the question came up while xlogo is active"
}

secondStartCase() {
  startServer FacetC
  local file=$source_dir/resources/control/SnapshotTemplates/FacetC/Monitoring.zmr
  startControl "$file"
  startOther
  otherEndsOnTop "before the second start"
  # A second start with the open file: the running copy asks whether to reopen it, forward with
  # the keyboard; the start itself ends at once.
  "$bin/zelmar-control" "$file" >"$scratch/second.log" 2>&1 || fail "the second start with the file ended with status $?"
  local question=
  waitFor 'question=$(programWindows $control dialog | head -1); [ -n "$question" ] && [[ $(focusedWindow) == "$question" ]]' 20 ||
    { fail "a second start with the file did not bring \"Reopen Current Snapshot?\" forward with the keyboard (focus on $(name "$(focusedWindow)"))"; stackingOrder; }
  [[ -n $question && $(topWindow) == "$question" ]] || { fail "the question is not on top"; stackingOrder; }
  xdotool key Escape
  [ -n "$question" ] && { waitFor '! viewable "$question"' 10 || fail "Escape did not answer \"Reopen Current Snapshot?\""; }

  # Hidden with Ctrl+H, then started again while xlogo is active: the windows come back in front
  # with the keyboard.
  typeInto "$primary" ctrl+h || fail "the primary window did not take the keyboard"
  waitFor '! viewable "$primary"' 10 || fail "Ctrl+H did not hide the program"
  focusWindow "$other" || fail "xlogo did not take the keyboard"
  "$bin/zelmar-control" >"$scratch/second.log" 2>&1 || fail "the second start ended with status $?"
  waitFor 'viewable "$primary" && programWindows $control normal | grep -qx "$(focusedWindow)"' 20 ||
    { fail "after Hide, a second start did not bring the program forward with the keyboard (focus on $(name "$(focusedWindow)"))"; stackingOrder; }
  programWindows $control normal | grep -qx "$(topWindow)" || { fail "after Hide, the program came back below $(name "$(topWindow)")"; stackingOrder; }

  # The reload question waiting below xlogo comes forward at a second start.
  props --unit 0 set ZFmg inpt 1 47 >/dev/null
  focusWindow "$other" || fail "xlogo did not take the keyboard"
  replug 0
  waitFor '[ -n "$(wantingAttention)" ]' 30 || fail "the unit came back and the program did not ask for attention"
  otherEndsOnTop "the reload question waiting"
  "$bin/zelmar-control" >"$scratch/second.log" 2>&1 || fail "the second start ended with status $?"
  question=
  waitFor 'question=$(programWindows $control dialog | head -1); [ -n "$question" ] && [[ $(focusedWindow) == "$question" ]]' 20 ||
    { fail "a second start did not bring the waiting reload question forward with the keyboard (focus on $(name "$(focusedWindow)"))"; stackingOrder; finish; }
  xdotool key Escape
  waitFor '! viewable "$question"' 10 || fail "Escape did not answer the reload question"
  [[ $(props --unit 0 get ZFmg inpt 1) == 47 ]] || fail "the snapshot was reloaded"
}

# Zelmar Control started with the snapshot file and held stopped the moment one of its windows
# is active at the window manager; meanwhile the user turns to a new xlogo (a window other than $2).
busyStart() {  # WHEN [EARLIER-XLOGO]
  "$bin/zelmar-control" --verbose "$source_dir/resources/control/SnapshotTemplates/FacetC/Monitoring.zmr" >"$scratch/control.log" 2>&1 &
  control=$!
  pids+=("$control")
  # Looked for without pause: the program takes note of its activation a moment after the window
  # manager shows it.
  local active until
  until=$(deadlineIn 90)
  while timeLeft "$until"; do
    active=$(activeWindow)
    [[ -n $active ]] && [[ $(xdotool getwindowpid "$active" 2>/dev/null) == "$control" ]] && break
    active=
  done
  [ -n "$active" ] || { fail "$1: Zelmar Control, started, did not become active"; tail -20 "$scratch/control.log"; finish; }
  kill -STOP "$control"
  startOther "${2-}"
  kill -CONT "$control"
  # The program goes on with its start and shows the unit; xlogo keeps the keyboard and the top.
  waitFor 'grep -q "devicesAdded: AudioSubDevice" "$scratch/control.log" &&
           primary=$(widestOf $(programWindows $control normal)) && [ -n "$primary" ] && [ "$(width "$primary")" -ge 1000 ]' 90 ||
    { fail "$1: Zelmar Control did not show the unit"; tail -20 "$scratch/control.log"; finish; }
  quiet 2
  otherEndsOnTop "$1"
}

busyStartCase() {
  startServer FacetC
  busyStart "started with the keyboard free"
  stop "$control"
  stop "$otherProcess"
  waitFor '[ -z "$(xdotool search --onlyvisible --classname xlogo 2>/dev/null)" ]' 10 || fail "xlogo did not end"
  # Started from another program's window (a terminal's, say), which has the keyboard.
  startOther
  local from=$other
  busyStart "started from another program" "$from"
}

# Hands commands to gdb and prints what gdb answered to them, once it has.
gdbSay() {  # COMMAND...
  local mark
  mark=$(date +%s%N)
  printf '%s\n' "echo begin-$mark\\n" "$@" "echo end-$mark\\n" >&"$gdbIn"
  waitFor 'grep -q "end-$mark" "$scratch/gdb.log"' 30 || { fail "gdb did not answer $*"; cat "$scratch/gdb.log"; finish; }
  sed -n "/begin-$mark/,/end-$mark/p" "$scratch/gdb.log"
}
# The thread of the program that reads what the X server sends is held (gdb, non-stop: the rest
# of the program runs on): the program's own requests to the X server wait for it, and the reports
# sent meanwhile reach the program late, in order.
holdEventReader() {
  ps -T -p "$control" -o comm= | grep -qx QXcbEventQueue || { fail "the program has no X event reader thread"; finish; }
  mkfifo "$scratch/gdb.in"
  gdb -q -nx -ex 'set pagination off' -ex 'set confirm off' -ex 'set non-stop on' -ex "attach $control" \
    <"$scratch/gdb.in" >"$scratch/gdb.log" 2>&1 &
  pids+=("$!")
  exec {gdbIn}>"$scratch/gdb.in"
  # Every thread stops as gdb attaches, each in its own time; once all have, all but the reader
  # go on.
  waitFor '! gdbSay "info threads" | grep -q "(running)"' 60 || { fail "gdb did not stop the program"; finish; }
  gdbSay 'continue -a &' 'python [t for t in gdb.selected_inferior().threads() if t.name == "QXcbEventQueue"][0].switch()' \
    'interrupt' >/dev/null
  waitFor '[ "$(gdbSay "info threads" | grep -c "(running)")" = "$(( $(ps -T -p "$control" -o comm= | wc -l) - 1 ))" ]' 30 ||
    { fail "gdb did not hold the X event reader alone"; cat "$scratch/gdb.log"; finish; }
}
# Lets the reader go on and gdb leave the program.
releaseEventReader() {
  printf '%s\n' 'continue &' 'detach' 'quit' >&"$gdbIn"
  exec {gdbIn}>&-
}

lateReportsCase() {
  startServer FacetC
  startControl "$source_dir/resources/control/SnapshotTemplates/FacetC/Monitoring.zmr"
  props --unit 0 set ZFmg inpt 1 47 >/dev/null
  waitFor '[ "$(props --unit 0 get ZFmg inpt 1)" = 47 ]' 10 || fail "Mic 1's gain did not become 47"
  startOther
  holdEventReader
  # The user turns to the program for a moment and back to xlogo; the program hears of neither yet.
  xdotool windowactivate "$primary" 2>/dev/null
  waitFor '[[ $(focusedWindow) == "$primary" ]]' 10 || fail "the program's window did not take the keyboard"
  focusWindow "$other" || fail "xlogo did not take the keyboard back"
  # The unit goes and comes back: the program shows it again (its first request to the X server
  # waits for the reader).
  replug 0
  releaseEventReader
  waitFor '[ -n "$(wantingAttention)" ]' 30 || fail "the unit came back and the program did not ask for attention"
  # The program takes in the reports of the moment it was active: nothing of it comes forward,
  # and its window still asks for attention.
  quiet 2
  otherKeepsTheTop "the program taking in the late reports"
  [ -n "$(wantingAttention)" ] || fail "the program dropped its attention mark while its question waits unseen"
  # Turned to, the question comes forward with the keyboard and Escape answers it.
  xdotool windowactivate "$primary" 2>/dev/null
  local question=
  waitFor 'question=$(programWindows $control dialog | head -1); [ -n "$question" ] && [[ $(focusedWindow) == "$question" ]]' 20 ||
    { fail "turned to, the program did not bring its question forward with the keyboard"; stackingOrder; finish; }
  xdotool key Escape
  waitFor '! viewable "$question"' 10 || fail "Escape did not answer the reload question"
  [[ $(props --unit 0 get ZFmg inpt 1) == 47 ]] || fail "the snapshot was reloaded"
}

# The same while the firmware updater, active in its own window, updates the unit: its replug brings
# the question, and the updater keeps the keyboard and the top through the update.
updaterCase() {
  startServer "FacetC;mismatch"
  startControl "$source_dir/resources/control/SnapshotTemplates/FacetC/Monitoring.zmr"
  props --unit 0 set ZFmg inpt 1 47 >/dev/null
  waitFor '[ "$(props --unit 0 get ZFmg inpt 1)" = 47 ]' 10 || fail "Mic 1's gain did not become 47"
  "$bin/zelmar-firmware-updater" >"$scratch/updater.log" 2>&1 &
  local updater=$!
  pids+=("$updater")
  other=
  waitFor 'other=$(xdotool search --onlyvisible --pid $updater 2>/dev/null | head -1); [ -n "$other" ]' 60 ||
    { fail "the updater showed no window"; cat "$scratch/updater.log"; finish; }
  # Return takes the updater from step to step (the unit connected, then Update) until the update
  # takes the unit away.
  local step
  for step in 1 2 3 4; do
    typeInto "$other" Return || fail "the updater did not take the keyboard"
    waitFor 'grep -q "devicesRemoved: AudioSubDevice" "$scratch/control.log"' 10 && break
  done
  grep -q "devicesRemoved: AudioSubDevice" "$scratch/control.log" || { fail "the update never took the unit away"; finish; }
  waitFor '(( $(grep -c "devicesAdded: AudioSubDevice" "$scratch/control.log") > 1 ))' 120 ||
    fail "the unit did not come back after the update"
  local marked=
  waitFor 'marked=$(wantingAttention); [ -n "$marked" ]' 30 || fail "the unit came back and Zelmar Control did not ask for attention"
  otherEndsOnTop "the unit back after the update"
  [ -z "$(programWindows $control dialog)" ] || fail "the question came up over the updater"
  local gain
  gain=$(props --unit 0 get ZFmg inpt 1)
  [[ $gain == 47 ]] || fail "the unit's Mic 1 gain went from 47 to $gain"
}

essentialsCase() {
  startServer FacetC
  startControl
  typeInto "$primary" ctrl+1 || fail "the primary window did not take the keyboard"
  local essentials=
  waitFor 'essentials=$(programWindows $control normal | grep -vx "$primary" | head -1); [ -n "$essentials" ]' 20 ||
    { fail "Ctrl+1 did not open the Essentials window"; finish; }
  startOther
  # xlogo over the Essentials window.
  eval "$(xdotool getwindowgeometry --shell "$essentials" | sed 's/^/E/')"
  xdotool windowmove --sync "$other" "$EX" "$EY" 2>/dev/null
  focusWindow "$other" || fail "xlogo did not take the keyboard"
  otherKeepsTheTop "before the unit went"
  replug 0
  waitFor '[ -n "$(programWindows $control normal | grep -vx "$primary")" ]' 30 || fail "the Essentials window did not come back"
  otherEndsOnTop "the unit back with the Essentials window"
}

savePanelCase() {
  startServer FacetA+FacetB
  startControl "$source_dir/resources/control/SnapshotTemplates/FacetA-FacetB/Tracking.zmr"
  props --unit 0 set ZFmg inpt 1 47 >/dev/null
  waitFor '[ "$(props --unit 0 get ZFmg inpt 1)" = 47 ]' 10 || fail "Mic 1's gain did not become 47"
  typeInto "$primary" ctrl+t || fail "the primary window did not take the keyboard"
  local templates=
  # The templates window (720 wide; the primary window's title may read the same).
  waitFor 'templates=$(for w in $(xdotool search --onlyvisible --pid $control --name "^Snapshot Templates$" 2>/dev/null); do
             [ "$(width "$w")" = 720 ] && echo "$w"; done | head -1); [ -n "$templates" ]' 20 ||
    { fail "Ctrl+T did not open the Snapshot Templates window"; finish; }
  local TX TY
  TX=$(xwininfo -id "$templates" | sed -n 's/.*Absolute upper-left X: *//p')
  TY=$(xwininfo -id "$templates" | sed -n 's/.*Absolute upper-left Y: *//p')
  # The second template of the grid (Monitoring), then Load (100 x 20 at 160, 474 from the top left).
  xdotool mousemove --sync $((TX + 420)) $((TY + 118)) click 1
  xdotool mousemove --sync $((TX + 210)) $((TY + 484)) click 1
  local question=
  waitFor 'question=$(programWindows $control dialog | head -1); [ -n "$question" ]' 20 ||
    { fail "Load did not ask to save the changed session"; shot no-question; finish; }
  typeInto "$question" Return || fail "the save question did not take the keyboard"
  local panel=
  waitFor 'panel=$(programWindows $control dialog | grep -vx "$question" | head -1); [ -n "$panel" ] && [[ $(name "$panel") == *Save* || $(width "$panel") -gt 400 ]]' 20 ||
    { fail "Return (Save) did not open the save panel"; finish; }
  echo "the save panel: $panel ($(name "$panel")), transient for $(transientFor "$panel"); the templates window: $templates"
  [[ $(( $(transientFor "$panel") )) == "$templates" ]] || fail "the save panel is not transient for the templates window"
  local order
  order=$(rootWindows _NET_CLIENT_LIST_STACKING | grep -nx -e "$templates" -e "$panel" | cut -d: -f2 | tr '\n' ' ')
  [[ $order == "$templates $panel " ]] || { fail "the save panel lies under the templates window"; stackingOrder; }
  [[ $(topWindow) == "$panel" ]] || fail "the save panel is not on top ($(name "$(topWindow)") is)"
  # Typed blind, the name reaches the panel.
  xdotool type --delay 50 Blind
  xdotool key Return
  local saved=$HOME/Documents/Zelmar/Snapshots/Blind.zmr
  waitFor '[ -s "$saved" ]' 20 || fail "no snapshot was saved at $saved"
}

dialogKeysCase() {
  # Nothing under the pointer: keys reach only the window with the keyboard focus.
  xdotool mousemove 0 0
  "$bin/facetchorale-uninstall" >"$scratch/uninstall.log" 2>&1 &
  local uninstaller=$!
  pids+=("$uninstaller")
  local window=
  waitFor 'window=$(xdotool search --onlyvisible --pid $uninstaller 2>/dev/null | head -1); [ -n "$window" ]' 30 ||
    { fail "the uninstaller showed no window"; cat "$scratch/uninstall.log"; }
  if [[ -n $window ]]; then
    waitFor '[[ $(focusedWindow) == "$window" ]]' 20 || fail "the uninstaller's question, started by the user, did not take the keyboard"
    xdotool key Escape
    waitFor '! kill -0 $uninstaller 2>/dev/null' 20 || fail "Escape did not answer the uninstaller's question (No)"
  fi

  # Facet Helper asks whether to use the unit for the computer's sound at each start (another
  # maker's device is the default): Return, the keypad's Enter and Escape each answer it.
  mkdir -p "$scratch/helper-bin"
  ln "$bin/facet-helper" "$scratch/helper-bin/facet-helper" 2>/dev/null || cp "$bin/facet-helper" "$scratch/helper-bin/"
  printf '#!/bin/sh\nexit 0\n' >"$scratch/helper-bin/zelmar-control"
  chmod +x "$scratch/helper-bin/zelmar-control"
  local key helper dialog
  for key in Return KP_Enter Escape; do
    "$scratch/helper-bin/facet-helper" --emulate "FacetC;otherdefaults" --network-loopback >"$scratch/helper-$key.log" 2>&1 &
    helper=$!
    pids+=("$helper")
    dialog=
    waitFor 'dialog=$(xdotool search --onlyvisible --pid $helper --name "Default Input" 2>/dev/null | head -1); [ -n "$dialog" ]' 60 ||
      { fail "$key: Facet Helper did not ask about the default device"; cat "$scratch/helper-$key.log"; continue; }
    waitFor '[[ $(focusedWindow) == "$dialog" ]]' 20 ||
      fail "$key: the helper's question, alone on screen, did not take the keyboard (active $(activeWindow), focus $(focusedWindow), the question $dialog)"
    xdotool key "$key"
    waitFor '! viewable "$dialog"' 20 || fail "$key did not answer the helper's question"
    stop "$helper"
  done
}

# What the user hid stays hidden until the user shows it: a unit coming back shows nothing.
hiddenReplugCase() {
  startServer FacetC
  startControl
  startOther
  typeInto "$primary" ctrl+h || fail "the primary window did not take the keyboard"
  waitFor '[ -z "$(programWindows $control normal)" ]' 10 || fail "Ctrl+H did not hide the program"
  focusWindow "$other" || fail "xlogo did not take the keyboard"
  replug 0
  # The program takes the unit back in its hidden windows, which stay hidden.
  waitFor '[ -n "$(programWindows $control normal)" ]' 5 &&
    { fail "the unit came back and the hidden program showed $(name "$(programWindows $control normal | head -1)")"; stackingOrder; }
  otherKeepsTheTop "the unit back, the program hidden"
  "$bin/zelmar-control" >"$scratch/second.log" 2>&1 || fail "the second start ended with status $?"
  waitFor 'viewable "$primary" || [ -n "$(programWindows $control normal)" ]' 20 || fail "a second start did not show the hidden program"
}

# A start from login is an outside event: Facet Helper, started with the command of its autostart
# entry, takes nothing from the program the user types in.
helperAtLoginCase() {
  local exec
  exec=$(sed -n 's/^Exec=//p' "$source_dir/resources/facet-helper.desktop")
  [[ $exec == facet-helper* ]] || { fail "the autostart entry starts \"$exec\", not facet-helper"; finish; }
  mkdir -p "$scratch/helper-bin"
  ln "$bin/facet-helper" "$scratch/helper-bin/facet-helper" 2>/dev/null || cp "$bin/facet-helper" "$scratch/helper-bin/"
  printf '#!/bin/sh\nexit 0\n' >"$scratch/helper-bin/zelmar-control"
  chmod +x "$scratch/helper-bin/zelmar-control"
  startOther
  # shellcheck disable=SC2086 # the entry's command, split into its words as the desktop splits it
  "$scratch/helper-bin/"$exec --emulate "FacetC;otherdefaults" --network-loopback >"$scratch/helper.log" 2>&1 &
  local helper=$! dialog=
  pids+=("$helper")
  waitFor 'dialog=$(xdotool search --onlyvisible --pid $helper --name "Default Input" 2>/dev/null | head -1); [ -n "$dialog" ]' 60 ||
    { fail "Facet Helper did not ask about the default device"; cat "$scratch/helper.log"; finish; }
  otherEndsOnTop "Facet Helper started at login"
  demandsAttention "$dialog" || fail "the helper's question is not marked as wanting attention"
  # The user turns to the question: it has the keyboard, and Escape answers it.
  focusWindow "$dialog" || fail "turned to, the helper's question did not take the keyboard"
  xdotool key Escape
  waitFor '! viewable "$dialog"' 20 || fail "Escape did not answer the helper's question"
}

case $case_name in
  reload-question) reloadQuestionCase ;;
  meters-asking) metersAskingCase ;;
  second-start) secondStartCase ;;
  busy-start) busyStartCase ;;
  late-reports) command -v gdb >/dev/null || { echo "SKIP: gdb is not installed"; exit 77; }; lateReportsCase ;;
  updater) updaterCase ;;
  essentials) essentialsCase ;;
  save-panel) savePanelCase ;;
  dialog-keys) dialogKeysCase ;;
  hidden-replug) hiddenReplugCase ;;
  helper-at-login) helperAtLoginCase ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac
finish
