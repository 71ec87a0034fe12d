# Shared by the tests that drive the programs under a window manager (source it, then call
# window_test_begin): starts openbox on the display the test runs on, waits for what the test needs,
# types into windows as a keyboard does, and ends the test's processes and scratch folder when the
# test ends.
#
# Time: a script waits for what it needs (a window mapped and placed, a menu open, a notice seen, a
# value read back), never for a fixed time. Every deadline it gives (`waitFor CONDITION SECONDS`,
# `quiet SECONDS`) is times ZELMAR_TEST_TIME_SCALE, one factor for the whole run: CTest passes the
# factor the tree was configured with (`make test` sets 2, `make test ZELMAR_TEST_TIME_SCALE=4` more;
# cmake/ZelmarBuild.cmake), and the tests' CTest time limits follow it. Run by hand, a script takes
# the factor from its environment (1 unless set). Deadlines are the longest a step may take on a
# loaded two-core machine at factor 2; on a quiet machine the waits end as soon as what they wait for
# is there. They are kept on a clock that a step of the wall clock does not move (`deadlineIn`,
# `timeLeft`).
#
# A wait that runs out fails once, naming what it waited for, and the steps that depend on what it
# should have given are skipped: the helpers answer false rather than pass an empty value on.

# The run's time factor, checked once.
time_scale=${ZELMAR_TEST_TIME_SCALE:-1}
if ! [[ $time_scale =~ ^[0-9]+(\.[0-9]+)?$ ]] || [[ $time_scale =~ ^0+(\.0*)?$ ]]; then
  echo "FAIL: ZELMAR_TEST_TIME_SCALE must be a number above 0, not '$time_scale'"
  exit 1
fi
# SECONDS (whole or not) times the factor, in whole seconds rounded up.
scaled() { awk -v s="$time_scale" -v t="$1" 'BEGIN { v = s * t; w = int(v); print (v > w) ? w + 1 : w }'; }
# SECONDS times the factor, as a time for sleep.
scaledFraction() { awk -v s="$time_scale" -v t="$1" 'BEGIN { printf "%.2f", s * t }'; }
# The deadlines' clock: whole seconds that only move forward, at the pace of real time (the time
# since the machine started, /proc/uptime). Not bash's SECONDS: that follows the wall clock, which
# the machine's time service may step while a test runs, and a step forward as long as a wait ended
# that wait at once, failing a test a few seconds after it began.
# The time SECONDS times the factor from now, on that clock.
deadlineIn() { local up; read -r up _ </proc/uptime; echo $((${up%.*} + $(scaled "$1"))); }
# Whether deadline $1 is still ahead.
timeLeft() { local up; read -r up _ </proc/uptime; [ "${up%.*}" -lt "$1" ]; }

# Begins a test: skips it (status 77) when one of the tools named is missing, makes the scratch folder
# $scratch and the list `pids` of processes to end, and counts failures (`fail MESSAGE`).
window_test_begin() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
  scratch=$(mktemp -d)
  pids=()
  failures=0
  trap window_test_end EXIT
}
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# Whether process $1 is one this script started that has not ended. Once it has ended, the shell
# takes its status at once and the number is free: on a busy machine another process (of another
# test, or another run) soon has it, and a signal sent to the number would reach that one.
isChild() {
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  stat=${stat##*) }
  set -- $stat
  [ "$2" = "$$" ]
}
# Ends a process this script started, unless it has ended already: asked first, forced after 5 s (a
# program caught in a window storm may not answer).
stop() {
  isChild "$1" && kill "$1" 2>/dev/null || { wait "$1" 2>/dev/null; return 0; }
  local until
  until=$(deadlineIn 5)
  while isChild "$1" && timeLeft "$until"; do sleep 0.1; done
  isChild "$1" && kill -KILL "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}
window_test_end() {
  local status=$? p log
  for p in "${pids[@]}"; do stop "$p"; done
  # A test that failed shows the end of what the programs said (their --verbose lines), so that a
  # failure on a busy machine can be traced from the test's output alone.
  if [ "${failures:-0}" != 0 ] || { [ "$status" != 0 ] && [ "$status" != 77 ]; }; then
    for log in "$scratch"/control*.log "$scratch"/helper.log "$scratch"/updater.log; do
      [ -s "$log" ] || continue
      echo "---- the last lines of ${log##*/}:"
      tail -n 30 "$log"
    done
  fi
  rm -rf "$scratch"
}
# The programs' home, runtime and settings folders inside $scratch, on X, with the shared emulated
# server's socket there and no units named in the environment (the programs use the shared server).
use_scratch_home() {
  export XDG_RUNTIME_DIR=$scratch/runtime XDG_CONFIG_HOME=$scratch/config HOME=$scratch QT_QPA_PLATFORM=xcb
  export ZELMAR_EMULATOR_SOCKET=$scratch/runtime/zelmar/emulator.sock
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  mkdir -p "$XDG_CONFIG_HOME/zelmar"
  unset ZELMAR_EMULATE ZELMAR_EMULATE_REPLUG
}
# A screenshot of the whole screen into $shots (when the test was given a folder for them), once the
# screen has stopped changing (what was just done is drawn), or after 5 s times the factor.
shot() {
  [ -n "${shots:-}" ] || return 0
  settledValue 'import -window root -depth 8 rgb:- 2>/dev/null | md5sum' 0.3 5 >/dev/null
  import -window root "$shots/$1.png" 2>/dev/null
  return 0
}

# Starts an X server of the caller's own (its output in $scratch): Xvfb with the arguments given
# (like -screen 0 1280x800x24), on a display number that no other server holds. Xvfb picks the
# number itself (-displayfd): it
# takes the first one whose sockets it can bind, so a number another server holds, or one that
# another run's server binds at the same moment, is never taken (a look for a free number before
# the server starts can be beaten to it). Sets DISPLAY and `xserver` (its process, also in `pids`
# when the test keeps that list); fails, saying why, when the server does not come up.
start_x_server() {
  local said=$scratch/xvfb.log told=$scratch/xvfb.display number=
  : >"$told"
  Xvfb -displayfd 3 -nolisten tcp "$@" 3>"$told" >"$said" 2>&1 &
  xserver=$!
  [ -z "${pids+set}" ] || pids+=("$xserver")
  # The number is written, with a line's end, once the server takes connections.
  if ! waitFor '[ "$(wc -l <"$told")" -ge 1 ] || ! kill -0 $xserver 2>/dev/null' 60 ||
     ! number=$(head -1 "$told") || ! [[ $number =~ ^[0-9]+$ ]]; then
    echo "FAIL: the X server did not start; it said:"
    cat "$said"
    return 1
  fi
  export DISPLAY=:$number
}

# On a loaded machine the window manager can take long to come up, or stop before it is ready:
# wait for it, start it again once if it went away, and show what it said if it never came.
start_window_manager() {
  rm -f "$scratch/openbox.ready"
  # openbox runs its startup command once it has taken over the screen and handles requests: a
  # window mapped before that (its supporting-window mark is up earlier) may stay unmapped.
  openbox --sm-disable --startup "touch $scratch/openbox.ready" >>"$scratch/openbox.log" 2>&1 &
  wm=$!
  pids+=("$wm")
}
window_manager_up() {
  start_window_manager
  local limit deadline restarted=0
  limit=$(scaled 120)
  deadline=$(deadlineIn 120)
  until wmctrl -m >/dev/null 2>&1 && [ -e "$scratch/openbox.ready" ]; do
    if ! kill -0 "$wm" 2>/dev/null && [ "$restarted" = 0 ]; then
      restarted=1
      start_window_manager
    fi
    if ! timeLeft "$deadline"; then
      echo "FAIL: the window manager did not start within $limit s (DISPLAY=${DISPLAY:-unset}); it said:"
      cat "$scratch/openbox.log"
      exit 1
    fi
    sleep 0.1
  done
}

# The pause after a look that began at $1 (the digits of EPOCHREALTIME then): twice the look's own
# time, up to 2 s, and no less than $2 microseconds. A look that costs (a grab of the screen takes a
# third of a second of a core) so takes no more than a third of a core from the programs the script
# waits for on a busy machine.
restAfterLook() {
  local rest=$((2 * (10#${EPOCHREALTIME//[!0-9]/} - 10#$1)))
  ((rest < 2000000)) || rest=2000000
  ((rest > $2)) || rest=$2
  sleep "$((rest / 1000000)).$(printf %06d $((rest % 1000000)))"
}
# Waits until the condition in $1 holds (evaluated in the caller's variables), up to $2 seconds
# (30 unless given) times the run's factor; answers whether it came. Looks every 0.1 s, or less
# often when a look costs (restAfterLook).
waitFor() {
  local until lookedAt
  until=$(deadlineIn "${2:-30}")
  while timeLeft "$until"; do
    lookedAt=${EPOCHREALTIME//[!0-9]/}
    eval "$1" && return 0
    restAfterLook "$lookedAt" 100000
  done
  eval "$1"
}
# A stretch of $1 seconds times the factor in which something must NOT happen (a click that should
# write nothing, a window that should stay where it is): there is no event to wait for, so the
# script lets the program run that long and then looks. Never used to wait for something to happen.
quiet() { sleep "$(scaledFraction "$1")"; }
# Waits until the output of the command in $1 is not empty and the same on two looks at least $2
# seconds apart (0.3 unless given; further apart when a look costs, as in waitFor): a window placed
# and drawn, a menu settled where the window system put it. Prints the settled output; fails
# (printing nothing) after $3 seconds (15 unless given) times the factor.
settledValue() {
  local command=$1 gap last='' now='' until lookedAt
  gap=$(awk -v g="${2:-0.3}" 'BEGIN { printf "%d", g * 1000000 }')
  until=$(deadlineIn "${3:-15}")
  while timeLeft "$until"; do
    lookedAt=${EPOCHREALTIME//[!0-9]/}
    now=$(eval "$command" 2>/dev/null)
    if [ -n "$now" ] && [ "$now" = "$last" ]; then
      printf '%s\n' "$now"
      return 0
    fi
    last=$now
    restAfterLook "$lookedAt" "$gap"
  done
  return 1
}
# The absolute position of window $1's top left as "X Y"; fails (printing nothing) when the window
# cannot be read.
windowOrigin() {
  local info x y
  info=$(xwininfo -id "$1" 2>/dev/null) || return 1
  x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
  y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
  [ -n "$x" ] && [ -n "$y" ] || return 1
  echo "$x $y"
}
# Sets X and Y to window $1's settled top left (placed by the window manager and no longer moving);
# fails, leaving them as they were, when it does not settle.
placeOf() {
  local origin
  origin=$(settledValue "windowOrigin $1") || return 1
  read -r X Y <<<"$origin"
}
# The size of window $1 as "WIDTH HEIGHT"; nothing when it cannot be read.
windowSize() {
  local geometry
  geometry=$(xdotool getwindowgeometry --shell "$1" 2>/dev/null) || return 1
  local width height
  width=$(sed -n 's/^WIDTH=//p' <<<"$geometry")
  height=$(sed -n 's/^HEIGHT=//p' <<<"$geometry")
  [ -n "$width" ] && [ -n "$height" ] || return 1
  echo "$width $height"
}
# Asks for window $1 to be $2 x $3 and waits until it has taken a new size (within its limits and
# the screen's: not necessarily the one asked) and a settled place (X and Y then hold its top left);
# fails when its size does not change.
resizeTo() {
  local resized=$1 before
  before=$(windowSize "$resized") || return 1
  if [ "$before" != "$2 $3" ]; then
    xdotool windowsize "$resized" "$2" "$3"
    waitFor '[ "$(windowSize "$resized")" != "$before" ]' 20 || return 1
    settledValue "windowSize $resized" >/dev/null || return 1
  fi
  placeOf "$resized"
}

# Types keys into window $1 as a keyboard does: activates it, waits until the X input focus is really
# there (the window manager's activation and the program's taking of the focus come apart on a loaded
# machine), then sends the keys through XTEST. Events sent to a window directly carry no keyboard
# state and are not taken as typed keys, so they are never used. Fails when the focus never came.
typeInto() {
  local window=$1
  shift
  focusWindow "$window" || return 1
  xdotool key "$@"
}

# Activates window $1 and waits until it holds the X input focus; fails when the focus never came.
# Says where the focus was instead.
focusWindow() {
  local window=$1 asked=0
  xdotool windowactivate --sync "$window" 2>/dev/null
  # The request is made again every second while the focus is elsewhere: a window manager busy
  # with a window that has just mapped can let one request go by.
  if ! waitFor '[ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ] ||
                { (( ++asked % 10 == 0 )) && xdotool windowactivate "$window" 2>/dev/null; false; }' 15; then
    local focus
    focus=$(xdotool getwindowfocus 2>/dev/null)
    echo "the keyboard focus stayed on ${focus:-nothing} ($(xdotool getwindowname "$focus" 2>/dev/null)), not on $window ($(xdotool getwindowname "$window" 2>/dev/null)); active: $(xdotool getactivewindow 2>/dev/null)"
    return 1
  fi
}

# What the window system says of windows (IDs in decimal):
# the windows of root property $1 (bottom first for the stacking list);
rootWindows() {
  local line wid
  line=$(xprop -root "$1" 2>/dev/null) || return
  for wid in ${line#*# }; do
    wid=${wid%,}
    [[ $wid == 0x* ]] && echo "$((wid))"
  done
}
# the top of the window manager's stacking order, the active window, the one with the keyboard
# focus, window $1's name, and whether it is mapped on screen.
topWindow() { rootWindows _NET_CLIENT_LIST_STACKING | tail -1; }
activeWindow() { rootWindows _NET_ACTIVE_WINDOW | head -1; }
focusedWindow() { xdotool getwindowfocus 2>/dev/null; }
name() { xdotool getwindowname "$1" 2>/dev/null; }
viewable() { [[ $(xwininfo -id "$1" 2>/dev/null) == *'Map State: IsViewable'* ]]; }

# A program's drop-down menus are its windows named CustomMenuWindow (a sub-menu is one too); a
# closed menu stays, unmapped, so only those mapped on screen are open. Its hover-help panel, a
# tool tip, a question or any other window of it is never taken for a menu, and a menu that is
# still open or closing from an earlier step is never taken for the one a click opens: the click
# waits until none is open.
#
# The open menus of program $1 (its process), one a line: a menu before a sub-menu opened from it.
openMenus() { xdotool search --all --onlyvisible --pid "$1" --name '^CustomMenuWindow$' 2>/dev/null; }
# The top left of menu window $1 as "X Y" while it is open; nothing once it has closed.
menuPlace() {
  local info x y
  info=$(xwininfo -id "$1" 2>/dev/null) || return 1
  [[ $info == *'Map State: IsViewable'* ]] || return 1
  x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
  y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
  [ -n "$x" ] && [ -n "$y" ] || return 1
  echo "$x $y"
}
# Clicks at ($1, $2) on the screen (a menu button of program $3) and waits for the menu the click
# opens, placed: sets `menu` (its window), MX and MY (its settled top left). WHAT ($4) names the
# menu in a failure: a menu still open before the click, none opened by it, or one that closed
# again or kept moving before it settled (said apart).
openMenuAt() {  # X Y PID WHAT
  local pid=$3 origin
  menu='' MX='' MY=''
  waitFor '[ -z "$(openMenus "$pid")" ]' 10 || { fail "$4: a menu was still open before the click"; return 1; }
  xdotool mousemove "$1" "$2" click 1
  waitFor 'menu=$(openMenus "$pid" | head -1); [ -n "$menu" ]' 15 || { fail "$4 did not open"; return 1; }
  if ! origin=$(settledValue "menuPlace $menu"); then
    if menuPlace "$menu" >/dev/null; then fail "$4 was not placed: it kept moving"
    else fail "$4 was not placed: it opened and closed again without a click"; fi
    return 1
  fi
  read -r MX MY <<<"$origin"
}
# Clicks at ($1, $2) on the screen (an entry of the open menu of program $3) and waits until no menu
# of the program is open; WHAT ($4) names the menu when it stays open.
pickInMenu() {  # X Y PID WHAT
  local pid=$3
  xdotool mousemove "$1" "$2" click 1
  waitFor '[ -z "$(openMenus "$pid")" ]' 10 || { fail "$4 stayed open after the pick"; return 1; }
}
# The question program $1 asks: its dialog window mapped on screen (a menu, a panel or the hover
# help is none); nothing while none is up.
questionOf() {
  local w
  for w in $(xdotool search --all --onlyvisible --pid "$1" 2>/dev/null); do
    xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q '_NET_WM_WINDOW_TYPE_DIALOG' && { echo "$w"; return 0; }
  done
  return 1
}

# What the program wrote for the events sent to it so far, seen in a record of the unit's notices
# (`zelmar-props watch` into file $1, read after its line $2): C (clear meters) is typed into
# window $3 after those events, and its notice comes after anything they made the program write.
# Sets `written` to the number of notices matching $4 before C's; fails, leaving it empty and
# saying why, when C is not seen. So "nothing was written" is seen without waiting a fixed time.
writtenSince() {  # RECORD LINE WINDOW PATTERN
  local record=$1 from=$2 into=$3 pattern=$4 clear='"ZFpc" "glob"'
  written=
  focusWindow "$into" >/dev/null || { fail "the window $into did not take the keyboard focus (to see what was written)"; return 1; }
  xdotool key c
  waitFor 'tail -n +$((from + 1)) "$record" | grep -q -- "$clear"' 15 ||
    { fail "C did not reach the unit (to see what was written)"; return 1; }
  written=$(tail -n +$((from + 1)) "$record" | sed "/$clear/q" | grep -c -- "$pattern")
  return 0
}

# Zelmar Control's settings as after its first launch (in the scratch home).
launched_before() {
  cat >"$XDG_CONFIG_HOME/zelmar/com.zelmarworks.ZelmarControl.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>appLaunchedBefore</key><true/></dict></plist>
PLIST
}
# Zelmar Control's settings as after a launch that left the window state of snapshot file $1 (the
# stored "masterDictionary" has the snapshot file's form).
template_layout() {
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<plist version="1.0"><dict><key>appLaunchedBefore</key><true/><key>masterDictionary</key>'
    sed -n '/^<dict>$/,/^<\/dict>$/p' "$1"
    echo '</dict></plist>'
  } >"$XDG_CONFIG_HOME/zelmar/com.zelmarworks.ZelmarControl.plist"
}
# The ground of a test that drives the programs (in folder $1, set as `bin`) on the shared server
# under the window manager: the tools it needs (openbox, xdotool, wmctrl, xwininfo, import and the
# further TOOLs named), a scratch home after a first launch of Zelmar Control, the window manager,
# and `props` for the unit's settings.
programs_test_begin() {  # BIN [TOOL...]
  bin=$1
  shift
  window_test_begin openbox xdotool wmctrl xwininfo import "$@"
  use_scratch_home
  launched_before
  window_manager_up
  props() { "$bin/zelmar-props" "$@" 2>/dev/null; }
}
# Ends a test that goes through its steps to the end: the count of failures, and the status (0
# when there were none). A test whose later steps need what a failed one should have given calls
# it there.
finish() {
  echo "$failures failure(s)"
  [[ $failures -eq 0 ]]
  exit
}
# Starts the shared server with the units $2 and Zelmar Control (programs in folder $1) on it; sets
# `server` and `control` (their processes) and `window` (the primary window), or ends the test when
# they do not come.
control_on_server() {
  "$1/zelmar-emulator" --emulate "$2" >"$scratch/server.log" 2>&1 &
  server=$!
  pids+=("$server")
  waitFor '[ -S "$ZELMAR_EMULATOR_SOCKET" ]' 30 || { echo "FAIL: the server did not start"; cat "$scratch/server.log"; exit 1; }
  "$1/zelmar-control" --verbose >"$scratch/control.log" 2>&1 &
  control=$!
  pids+=("$control")
  window=
  waitFor 'grep -q "devicesAdded: AudioSubDevice" "$scratch/control.log" &&
           window=$(xdotool search --onlyvisible --pid $control 2>/dev/null | head -1) && [ -n "$window" ]' 90 ||
    { echo "FAIL: Zelmar Control did not show the unit"; cat "$scratch/control.log"; exit 1; }
}
