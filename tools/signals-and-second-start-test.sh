#!/usr/bin/env bash
# Every window program (and the shared emulated server) as the session treats it, on the display
# the test runs on:
#
#   sigpipe       SIGPIPE at once as the program runs (as soon as it handles the signal or begins
#                 its start-up work, whichever comes first) and on through its start-up, until it
#                 is up: the program keeps running, and a SIGTERM afterwards quits it with status 0
#   second-start  the running copy stopped (SIGSTOP), a second start of the same program waits for
#                 it (it says so) instead of running beside it; once the running copy continues,
#                 the second start hands over and ends with status 0, and one copy runs
#   stopped-copy  a start with a file facing a Zelmar Control that stays stopped gives up after its
#                 bounded wait, says why and ends non-zero; the copy continued, that file is never
#                 opened, while the next start's is
#   busy-copy     a start facing a Zelmar Control that is alive but busy (its writes to standard
#                 error held) past the give-up on a stopped copy waits on, saying so, and hands over
#                 once the copy answers
#   every-file    five starts of Zelmar Control one after another, each with a file it cannot use,
#                 while the first one's alert is up: every file gets its alert, in turn
#   quit-signals  SIGTERM at once as the program starts (as soon as it handles the signal or begins
#                 its start-up work), SIGINT and SIGHUP as its start-up work begins: every program
#                 (the window programs, the shared server, zelmar-props watch, the driver
#                 simulation) ends with status 0, never by the signal, leaving no instance socket;
#                 SIGHUP to the running server and watch ends them with status 0, the server's
#                 socket gone
#   runtime-folder  without XDG_RUNTIME_DIR, the usual folder under TMPDIR made first by another
#                 user, or a link: Zelmar Control and Facet Helper still start, say what they found
#                 and where they are instead, and a second start hands over to the first (also once
#                 the other user's folder is gone again); every program starts, and hands over,
#                 with a runtime folder of 100 characters
#   many-starts   20 starts of Zelmar Control with a snapshot file each, all at once with no copy
#                 running (a file manager opening 20 files): one copy runs, every other start ends
#                 with status 0, and every file reaches the running copy
#
# Usage: signals-and-second-start-test.sh BIN-FOLDER CASE
set -u
bin=$1
case_name=$2
# shellcheck source=window-test-support.sh
source "$(dirname "$0")/window-test-support.sh"
window_test_begin
use_scratch_home
launched_before

# Facet Helper starts Zelmar Control when a unit asks for it: it runs from a folder whose
# zelmar-control only notes the start, so the test leaves no program behind.
mkdir "$scratch/helper-bin"
ln "$bin/facet-helper" "$scratch/helper-bin/facet-helper" 2>/dev/null || cp "$bin/facet-helper" "$scratch/helper-bin/"
printf '#!/bin/sh\nexit 0\n' >"$scratch/helper-bin/zelmar-control"
chmod +x "$scratch/helper-bin/zelmar-control"

# NAME PATH ARGS: the single-instance programs, each on units of its own.
programs=(
  "zelmar-control|$bin/zelmar-control|--emulate FacetC"
  "facet-helper|$scratch/helper-bin/facet-helper|--emulate FacetC --network-loopback"
  "zelmar-firmware-updater|$bin/zelmar-firmware-updater|--emulate FacetA"
  "facetchorale-uninstall|$bin/facetchorale-uninstall|"
)

# Whether process $1 runs program $3 and handles signal $2 (its bit in the caught-signals mask of
# /proc). Until it runs the program, the process is a copy of this shell, which handles signals
# of its own.
handles() {
  local mask
  [[ /proc/$1/exe -ef $3 ]] || return 1
  mask=$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null) || return 1
  [[ -n $mask ]] && (((16#$mask >> ($2 - 1)) & 1))
}

# Whether process $1 runs program $2 and has begun its start-up work: it has more than one thread
# (its emulated units, its display connection) or holds its instance lock.
startedWork() {
  local tasks fd
  [[ /proc/$1/exe -ef $2 ]] || return 1
  tasks=(/proc/"$1"/task/*)
  ((${#tasks[@]} > 1)) && return 0
  for fd in /proc/"$1"/fd/*; do
    [[ $(readlink "$fd" 2>/dev/null) == *.lock ]] && return 0
  done
  return 1
}

# Ends process $1 with SIGTERM and says whether it ended with status 0 within 60 s.
quitsWithTerm() {  # PID NAME
  kill -TERM "$1" 2>/dev/null
  waitFor '! kill -0 '"$1"' 2>/dev/null' 60 || { fail "$2: still running 60 s after SIGTERM"; stop "$1"; return; }
  wait "$1"
  local status=$?
  [[ $status -eq 0 ]] || { fail "$2: status $status after SIGTERM, not 0"; tail -5 "$scratch/$2.log"; }
}

# Whether process $1 listens on its instance socket: it holds its instance lock, and a later start
# hands over to it.
listensForStarts() {
  local fd inode
  for fd in /proc/"$1"/fd/*; do
    inode=$(readlink "$fd" 2>/dev/null) || continue
    [[ $inode == socket:\[*\] ]] || continue
    inode=${inode#socket:[}
    inode=${inode%]}
    awk -v i="$inode" '$7 == i && $8 ~ /\.instance$/ { found = 1 } END { exit !found }' /proc/net/unix && return 0
  done
  return 1
}

# The program is up: it holds its place as the running copy and handles SIGTERM (which every
# program does from its start; the emulated server, which takes SIGTERM by other means: its socket
# is there).
isUp() {  # PID PROGRAM READY-SOCKET
  kill -0 "$1" 2>/dev/null &&
    if [[ -z $3 ]]; then listensForStarts "$1" && handles "$1" 15 "$2"; else [[ -S $3 ]]; fi
}

sigpipeOne() {  # NAME PATH READY-SOCKET (empty: the run loop) ARGS...
  local name=$1 path=$2 ready=$3
  shift 3
  "$path" "$@" >"$scratch/$name.log" 2>&1 &
  local program=$!
  pids+=("$program")
  # At once: as soon as the program handles SIGPIPE or has begun its start-up work (a second
  # thread: its emulated units, its display connection), whichever comes first, and from then on
  # through its start-up. A program that handles SIGPIPE only later ends here.
  # (Looked at closely: the time between the two is short.)
  local deadline
  deadline=$(deadlineIn 60)
  until handles "$program" 13 "$path" || startedWork "$program" "$path" || ! kill -0 "$program" 2>/dev/null ||
    ! timeLeft "$deadline"; do
    sleep 0.005
  done
  if ! kill -0 "$program" 2>/dev/null; then
    wait "$program"
    fail "$name: ended with status $? as it started"
    tail -5 "$scratch/$name.log"
    return
  fi
  handles "$program" 13 "$path" || echo "$name: SIGPIPE is not handled yet as its start-up work begins"
  # (The sender ends when told by a file: this shell's copies run its ending on a signal.)
  local enough=$scratch/$name.enough
  (while [[ ! -e $enough ]] && isChild "$program" && kill -PIPE "$program" 2>/dev/null; do sleep 0.01; done) &
  local sender=$!
  waitFor "isUp $program '$path' '$ready' || ! kill -0 $program 2>/dev/null" 90
  local i
  for ((i = 0; i < 20; i++)); do isChild "$program" && kill -PIPE "$program" 2>/dev/null; done
  touch "$enough"
  wait "$sender"
  if ! kill -0 "$program" 2>/dev/null; then
    wait "$program"
    fail "$name: ended with status $? under SIGPIPE"
    tail -5 "$scratch/$name.log"
    return
  fi
  isUp "$program" "$path" "$ready" || fail "$name: not up within 90 s"
  echo "$name: running after SIGPIPE from its start on"
  quitsWithTerm "$program" "$name"
}

secondStartOne() {  # NAME PATH ARGS...
  local name=$1 path=$2
  shift 2
  "$path" "$@" >"$scratch/$name.log" 2>&1 &
  local first=$!
  pids+=("$first")
  waitFor "isUp $first '$path' '' || ! kill -0 $first 2>/dev/null" 90
  if ! isUp "$first" "$path" ""; then
    kill -0 "$first" 2>/dev/null && fail "$name: the first copy did not come up within 90 s" ||
      { wait "$first"; fail "$name: the first copy ended with status $? as it started"; }
    tail -5 "$scratch/$name.log"
    return
  fi
  kill -STOP "$first"
  "$path" "$@" >"$scratch/$name-second.log" 2>&1 &
  local second=$!
  pids+=("$second")
  # Past the hand-over's first deadline it says that it waits, and it is still waiting.
  waitFor "grep -q 'waiting for the running copy (process $first) to answer' $scratch/$name-second.log ||
           ! kill -0 $second 2>/dev/null" 60
  if ! kill -0 "$second" 2>/dev/null; then
    wait "$second"
    fail "$name: the second start ended with status $? while the first was stopped, without waiting"
    tail -5 "$scratch/$name-second.log"
  elif ! grep -q 'waiting for the running copy' "$scratch/$name-second.log"; then
    fail "$name: the second start did not say that it waits"
  else
    echo "$name: the second start waits for the stopped copy"
  fi
  kill -CONT "$first"
  waitFor '! kill -0 '"$second"' 2>/dev/null' 60 || { fail "$name: the second start still runs beside the first"; stop "$second"; }
  wait "$second"
  local status=$?
  [[ $status -eq 0 ]] || { fail "$name: the second start ended with status $status, not 0"; tail -5 "$scratch/$name-second.log"; }
  kill -0 "$first" 2>/dev/null || fail "$name: the first copy ended"
  echo "$name: one copy runs after the hand-over"
  quitsWithTerm "$first" "$name"
}

# Whether process $1 runs program $3 and blocks signal $2 (it takes it through a signalfd: its
# start-up has come that far).
blocks() {
  local mask
  [[ /proc/$1/exe -ef $3 ]] || return 1
  mask=$(sed -n 's/^SigBlk:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null) || return 1
  [[ -n $mask ]] && (((16#$mask >> ($2 - 1)) & 1))
}

# SIGNAL at the program's first moment (as soon as it handles the signal or begins its start-up
# work), or, with "work", once its start-up work has begun (its units, its display, its lock, or
# the signal blocked for its signalfd).
quitAtStartOne() {  # NAME SIGNAL first|work PATH ARGS...
  local name=$1 signal=$2 moment=$3 path=$4
  shift 4
  local number
  number=$(kill -l "$signal")
  "$path" "$@" >"$scratch/$name-$signal.log" 2>&1 &
  local program=$!
  pids+=("$program")
  local deadline
  deadline=$(deadlineIn 60)
  until { [[ $moment == first ]] && handles "$program" "$number" "$path"; } || startedWork "$program" "$path" ||
    blocks "$program" "$number" "$path" || ! kill -0 "$program" 2>/dev/null || ! timeLeft "$deadline"; do
    sleep 0.002
  done
  kill -"$signal" "$program" 2>/dev/null
  waitFor '! kill -0 '"$program"' 2>/dev/null' 60 || { fail "$name: still running 60 s after SIG$signal at its start"; stop "$program"; return; }
  wait "$program"
  local status=$?
  if [[ $status -ne 0 ]]; then
    fail "$name: status $status after SIG$signal at its start, not 0"
    tail -3 "$scratch/$name-$signal.log"
  else
    echo "$name: SIG$signal at its start ($moment) ends it with status 0"
  fi
  local left
  left=$(find "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" \( -name '*.instance' -o -name '*.tmp-*' \) 2>/dev/null)
  [[ -z $left ]] || { fail "$name: SIG$signal at its start left $left"; rm -f $left; }
}

quitSignalsCase() {
  local entry name path args signal
  local everyProgram=("${programs[@]}"
    "zelmar-emulator|$bin/zelmar-emulator|--emulate FacetC"
    "zelmar-props watch|$bin/zelmar-props|--emulate FacetC watch"
    "zelmar-driver-sim|$bin/zelmar-driver-sim|--seconds 60")
  for entry in "${everyProgram[@]}"; do
    IFS='|' read -r name path args <<<"$entry"
    read -r -a arguments <<<"$args"
    quitAtStartOne "$name" TERM first "$path" "${arguments[@]}"
    quitAtStartOne "$name" INT work "$path" "${arguments[@]}"
    quitAtStartOne "$name" HUP work "$path" "${arguments[@]}"
    [[ ! -e $ZELMAR_EMULATOR_SOCKET ]] || { fail "$name: the server's socket is left"; rm -f "$ZELMAR_EMULATOR_SOCKET"; }
  done
  # SIGHUP (a terminal closing) to the running server and to zelmar-props watch: their quit.
  "$bin/zelmar-emulator" --emulate FacetC >"$scratch/server-hup.log" 2>&1 &
  local server=$!
  pids+=("$server")
  if waitFor '[ -S "$ZELMAR_EMULATOR_SOCKET" ]' 60; then
    "$bin/zelmar-props" watch >"$scratch/watch-hup.log" 2>&1 &
    local watch=$!
    pids+=("$watch")
    waitFor "grep -q watching '$scratch/watch-hup.log'" 60 ||
      fail "zelmar-props watch did not begin watching"
    kill -HUP "$watch"
    waitFor '! kill -0 '"$watch"' 2>/dev/null' 60 || { fail "zelmar-props watch: still running 60 s after SIGHUP"; stop "$watch"; }
    wait "$watch"
    local status=$?
    [[ $status -eq 0 ]] || fail "zelmar-props watch: status $status after SIGHUP, not 0"
    kill -HUP "$server"
    waitFor '! kill -0 '"$server"' 2>/dev/null' 60 || { fail "zelmar-emulator: still running 60 s after SIGHUP"; stop "$server"; }
    wait "$server"
    status=$?
    [[ $status -eq 0 ]] || fail "zelmar-emulator: status $status after SIGHUP, not 0"
    [[ ! -e $ZELMAR_EMULATOR_SOCKET ]] || fail "zelmar-emulator: its socket is left after SIGHUP"
    echo "SIGHUP to the running server and watch: their quit"
  else
    fail "zelmar-emulator did not start"
    tail -3 "$scratch/server-hup.log"
  fi
}

runtimeFolderCase() {
  local tmp=$scratch/tmp
  mkdir -m 1777 "$tmp"
  local usual
  usual=$tmp/zelmar-$(id -u)
  local instead=$HOME/.cache/zelmar-runtime
  local found entry name path args
  for found in "another user's folder" "a link"; do
    for entry in "${programs[@]:0:2}"; do
      IFS='|' read -r name path args <<<"$entry"
      read -r -a arguments <<<"$args"
      case $found in
        "another user's folder")
          mkdir -m 700 "$usual"
          chown 12345:12345 "$usual" 2>/dev/null || { echo "SKIP: $found needs the rights to give it away"; rmdir "$usual"; continue 2; }
          ;;
        "a link")
          mkdir -p -m 700 "$scratch/elsewhere"
          ln -s "$scratch/elsewhere" "$usual"
          ;;
      esac
      (unset XDG_RUNTIME_DIR; TMPDIR=$tmp exec "$path" "${arguments[@]}") >"$scratch/$name-folder.log" 2>&1 &
      local first=$!
      pids+=("$first")
      if ! waitFor "isUp $first '$path' '' || ! kill -0 $first 2>/dev/null" 90 || ! kill -0 "$first" 2>/dev/null; then
        fail "$name: did not start with $found in $usual"
        tail -3 "$scratch/$name-folder.log"
        stop "$first"
        rm -rf "$usual" "$instead"
        continue
      fi
      grep -qF "$usual is not a private folder of this user: " "$scratch/$name-folder.log" &&
        grep -qF "; using $instead instead" "$scratch/$name-folder.log" ||
        { fail "$name: did not say what it found in $usual"; tail -3 "$scratch/$name-folder.log"; }
      # The other user's folder gone again, a start still finds the running copy.
      [[ $found != "another user's folder" ]] || rm -rf "$usual"
      (unset XDG_RUNTIME_DIR; TMPDIR=$tmp exec timeout "$(scaled 60)" "$path" "${arguments[@]}") >"$scratch/$name-folder-second.log" 2>&1
      local status=$?
      if [[ $status -eq 0 ]]; then
        echo "$name: starts past $found, and a second start hands over"
      else
        fail "$name: a second start beside it ended with status $status"
        tail -3 "$scratch/$name-folder-second.log"
      fi
      quitsWithTerm "$first" "$name"
      [[ -L $usual || $found != "a link" ]] || fail "the link was changed"
      [[ -z $(ls -A "$scratch/elsewhere" 2>/dev/null) ]] || fail "something was made through the link"
      rm -rf "$usual" "$instead"
    done
  done
  # A runtime folder of 100 characters: every program starts in it and a second start hands over.
  local long=$scratch/runtime-
  while ((${#long} < 100)); do long+=x; done
  mkdir -m 700 "$long"
  for entry in "${programs[@]}"; do
    IFS='|' read -r name path args <<<"$entry"
    read -r -a arguments <<<"$args"
    XDG_RUNTIME_DIR=$long "$path" "${arguments[@]}" >"$scratch/$name-long.log" 2>&1 &
    local first=$!
    pids+=("$first")
    if ! waitFor "isUp $first '$path' '' || ! kill -0 $first 2>/dev/null" 90 || ! kill -0 "$first" 2>/dev/null; then
      fail "$name: did not start with the runtime folder $long"
      tail -3 "$scratch/$name-long.log"
      stop "$first"
      continue
    fi
    XDG_RUNTIME_DIR=$long timeout "$(scaled 60)" "$path" "${arguments[@]}" >"$scratch/$name-long-second.log" 2>&1
    local status=$?
    if [[ $status -eq 0 ]]; then
      echo "$name: starts with a runtime folder of ${#long} characters, and a second start hands over"
    else
      fail "$name: a second start with the long runtime folder ended with status $status"
      tail -3 "$scratch/$name-long-second.log"
    fi
    quitsWithTerm "$first" "$name"
  done
}

# Zelmar Control running with --verbose (its standard error into $scratch/control.log unless $1
# names another place), up and listening for starts: sets `control`; fails, and answers false,
# when it does not come up.
controlUp() {
  "$bin/zelmar-control" --verbose --emulate FacetC >"$scratch/control-out.log" 2>"${1:-$scratch/control.log}" &
  control=$!
  pids+=("$control")
  waitFor "isUp $control '$bin/zelmar-control' '' || ! kill -0 $control 2>/dev/null" 90 && isUp "$control" "$bin/zelmar-control" "" ||
    { fail "zelmar-control did not come up"; return 1; }
}

# A start with a file (a copy of a template named $1.zmr) in the background: sets `start`.
startWith() {
  cp "$(dirname "$0")/../resources/control/SnapshotTemplates/FacetC/Tracking.zmr" "$scratch/$1.zmr"
  "$bin/zelmar-control" --emulate FacetC "$scratch/$1.zmr" >"$scratch/$1.log" 2>&1 &
  start=$!
  pids+=("$start")
}

# A start that ends within $2 seconds with status $3 (0, or "not 0"): answers whether it did.
endsWith() {  # PID SECONDS STATUS NAME
  waitFor '! kill -0 '"$1"' 2>/dev/null' "$2" || { fail "$4 still runs after $2 s"; stop "$1"; return 1; }
  wait "$1"
  local status=$?
  if [[ $3 == 0 && $status -ne 0 || $3 != 0 && $status -eq 0 ]]; then
    fail "$4 ended with status $status"
    tail -3 "$scratch/$4.log"
    return 1
  fi
}

stoppedCopy() {
  controlUp || return
  kill -STOP "$control"
  # A copy that stays stopped is waited for only so long (30 s): the start gives up, says why and
  # ends non-zero, not having run.
  startWith f03
  local given=$start
  if endsWith "$given" 90 "not 0" f03; then
    grep -q "waiting for the running copy (process $control) to answer" "$scratch/f03.log" ||
      fail "the start did not say that it waits"
    grep -qF "not started, as another copy is running: the running copy (process $control) is stopped and has not answered for 30 s" \
      "$scratch/f03.log" || { fail "the start that gave up did not say why"; tail -3 "$scratch/f03.log"; }
    echo "a start facing the stopped copy gave up"
  fi
  # The copy going on (the start that gave up has ended), the next start hands over; the file of
  # the start that gave up is never opened.
  kill -CONT "$control"
  startWith f04
  endsWith "$start" 60 0 f04
  waitFor "grep -q 'handed over by a later start: $scratch/f04.zmr' '$scratch/control.log'" 30 ||
    fail "the next start's file did not reach the running copy"
  if grep -q "f03.zmr" "$scratch/control.log"; then
    fail "the file of the start that gave up was opened after all"
  else
    echo "only the next start's file reached the copy"
  fi
  quitsWithTerm "$control" zelmar-control
}

busyCopy() {
  # The copy's standard error is a pipe the test fills and does not read: its next write waits
  # (the copy is alive, not stopped) until the test reads.
  local errors=$scratch/errors
  mkfifo "$errors"
  exec 3<>"$errors"
  controlUp "$errors" || return
  # Filled once the copy has shown its unit and says no more of it.
  timeout "$(scaled 60)" grep -q -m1 "unitListFollowed:" <&3 || { fail "the copy did not follow its unit"; return; }
  python3 -c 'import os
os.set_blocking(3, False)
try:
    while True: os.write(3, b"." * 4096)
except BlockingIOError: pass' 3>&3
  # The first start is answered; the copy then writes of it and waits.
  startWith first
  endsWith "$start" 60 0 first || return
  startWith f05
  local later=$start
  # Past the 30 s a stopped copy is given (a fixed bound of the program, not a wait for an event):
  # the start still waits, and has said so.
  local -r pastStoppedBound=35
  sleep "$pastStoppedBound"
  echo "the copy: $(grep State: "/proc/$control/status")"
  if ! kill -0 "$later" 2>/dev/null; then
    wait "$later"
    fail "the start facing the busy copy ended with status $? while the copy was busy"
    tail -3 "$scratch/f05.log"
  else
    grep -q "waiting for the running copy (process $control) to answer" "$scratch/f05.log" ||
      fail "the start did not say that it waits"
    waitFor "grep -qE 'still waiting for the running copy \(process $control\) to answer, after [0-9]+ s$' '$scratch/f05.log'" 30 ||
      fail "the start did not say again that it waits"
    echo "the start waits for the busy copy"
  fi
  # The copy writes on once read: the start hands over.
  cat "$errors" >"$scratch/control.log" &
  pids+=("$!")
  exec 3<&-
  endsWith "$later" 60 0 f05 && echo "the start handed over once the copy answered"
  waitFor "grep -q 'handed over by a later start: $scratch/f05.zmr' '$scratch/control.log'" 30 ||
    fail "the file did not reach the running copy"
  quitsWithTerm "$control" zelmar-control
}

everyFile() {
  local tool
  for tool in openbox xdotool xprop wmctrl xwininfo; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
  done
  window_manager_up
  controlUp || return
  waitFor "grep -q 'devicesAdded: AudioSubDevice' '$scratch/control.log'" 60 || { fail "no unit came"; return; }
  local k alert count=0 seen=()
  for ((k = 1; k <= 5; k++)); do
    printf 'not a snapshot %d\n' "$k" >"$scratch/bad-$k.zmr"
    "$bin/zelmar-control" --emulate FacetC "$scratch/bad-$k.zmr" >"$scratch/bad-$k.log" 2>&1 &
    local start=$!
    pids+=("$start")
    endsWith "$start" 60 0 "bad-$k"
    # The first start's alert is up before the next start.
    ((k > 1)) || waitFor 'questionOf $control >/dev/null' 60 || fail "no alert for the first file"
  done
  for ((k = 1; k <= 5; k++)); do
    waitFor "grep -q 'handed over by a later start: $scratch/bad-$k.zmr' '$scratch/control.log'" 30 ||
      fail "bad-$k.zmr did not reach the running copy"
  done
  # Each alert answered, the next file's comes; after the fifth, none.
  while alert=$(settledValue "questionOf $control" 0.3 30); do
    count=$((count + 1))
    ((count <= 10)) || break
    typeInto "$alert" Return || { fail "alert $count did not take the keyboard"; break; }
    waitFor "! viewable $alert" 30 || { fail "alert $count stayed after Return"; break; }
  done
  [[ $count -eq 5 ]] || fail "$count alerts for the five files, not 5"
  echo "$count alerts for the five files"
  quitsWithTerm "$control" zelmar-control
}


manyStarts() {
  local count=20 k file
  local -a starts=()
  mkdir "$scratch/files"
  for ((k = 1; k <= count; k++)); do
    cp "$(dirname "$0")/../resources/control/SnapshotTemplates/FacetC/Tracking.zmr" "$scratch/files/$k.zmr"
  done
  for ((k = 1; k <= count; k++)); do
    "$bin/zelmar-control" --verbose --emulate FacetC "$scratch/files/$k.zmr" >"$scratch/start-$k.log" 2>&1 &
    starts+=("$!")
    pids+=("$!")
  done
  # Every start but the one that runs hands over and ends.
  local running=() ended status
  waitFor 'ended=0; for p in "${starts[@]}"; do kill -0 "$p" 2>/dev/null || ended=$((ended + 1)); done; ((ended >= count - 1))' 180 ||
    fail "$ended of $((count - 1)) later starts ended"
  for ((k = 1; k <= count; k++)); do
    if kill -0 "${starts[k - 1]}" 2>/dev/null; then
      running+=("$k")
      continue
    fi
    wait "${starts[k - 1]}"
    status=$?
    [[ $status -eq 0 ]] || { fail "start $k ended with status $status"; tail -3 "$scratch/start-$k.log"; }
  done
  [[ ${#running[@]} -eq 1 ]] || { fail "${#running[@]} copies run: ${running[*]}"; return; }
  # Every file reached the running copy: its own, and the others' handed over.
  local log=$scratch/start-${running[0]}.log missing=0
  for ((k = 1; k <= count; k++)); do
    [[ $k == "${running[0]}" ]] && continue
    file=$scratch/files/$k.zmr
    waitFor 'grep -qxF "handed over by a later start: $file" "$log"' 30 || { missing=$((missing + 1)); echo "not handed over: $file"; }
  done
  [[ $missing -eq 0 ]] || fail "$missing of $((count - 1)) files did not reach the running copy"
  echo "one copy runs (start ${running[0]}); $((count - 1 - missing)) files handed over to it"
  quitsWithTerm "${starts[running[0] - 1]}" "start-${running[0]}"
}


case $case_name in
  quit-signals) quitSignalsCase ;;
  runtime-folder) runtimeFolderCase ;;
  many-starts) manyStarts ;;
  stopped-copy) stoppedCopy ;;
  busy-copy) busyCopy ;;
  every-file) everyFile ;;
  *)
    for entry in "${programs[@]}"; do
      IFS='|' read -r name path args <<<"$entry"
      read -r -a arguments <<<"$args"
      case $case_name in
        sigpipe) sigpipeOne "$name" "$path" "" "${arguments[@]}" ;;
        second-start) secondStartOne "$name" "$path" "${arguments[@]}" ;;
        *) echo "unknown case $case_name"; exit 2 ;;
      esac
    done
    ;;
esac
if [[ $case_name == sigpipe ]]; then
  sigpipeOne zelmar-emulator "$bin/zelmar-emulator" "$ZELMAR_EMULATOR_SOCKET" --emulate FacetC
fi

echo "$failures failure(s)"
[[ $failures -eq 0 ]]
