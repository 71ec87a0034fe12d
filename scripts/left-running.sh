#!/usr/bin/env bash
# Fails, naming them, when processes of a test run are still running after it ended, and ends them
# (so that none piles up over runs). It sees only the run's own processes, never those of another
# run or another tree on the same machine:
#   left-running.sh --marked MARK   those whose environment holds ZELMAR_TEST_MARK=MARK: everything
#                                   one on-screen test started (tools/run-on-screen-test.sh)
#   left-running.sh --before TREE   notes the processes of build tree TREE that run now (a program
#                                   of the tree started by hand before the run is not the run's)
#   left-running.sh --after TREE    those whose program lies in build tree TREE (the project's
#                                   programs and test programs of that tree), but for the ones
#                                   noted before the run and those that still run under a CTest
#                                   (another run of the tree): CTest runs it after every run of it
# A process told to quit as its test ended has 5 s times ZELMAR_TEST_TIME_SCALE to end first.
# The checker, what it starts and what started it are never counted.
set -u
mode=${1-}
what=${2-}
case $mode in
--marked | --before | --after) [ -n "$what" ] || mode= ;;
*) mode= ;;
esac
[ -n "$mode" ] || { echo "usage: left-running.sh --marked MARK | --before TREE | --after TREE" >&2; exit 2; }
[ "$mode" = --marked ] || what=$(realpath -m "$what")
noted=$what/Testing/left-running-before

# A process as "PID START" (its start time in clock ticks since boot: a PID taken again by a later
# process is another process).
started() { local stat; stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1; stat=${stat##*) }; set -- $stat; echo "${20}"; }
parent() { local stat; stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1; stat=${stat##*) }; set -- $stat; echo "$2"; }

# The checker's ancestors: they may carry the mark or lie in the tree (a test that runs the check).
declare -A ancestors=()
p=$$
while [ -n "$p" ] && [ "$p" -gt 1 ]; do ancestors[$p]=1; p=$(parent "$p") || break; done
# Whether process $1 is the checker's own: itself, what started it, or what it started.
isOurs() {
  local p=$1
  [ -n "${ancestors[$p]-}" ] && return 0
  while [ -n "$p" ] && [ "$p" -gt 1 ]; do
    [ "$p" = $$ ] && return 0
    p=$(parent "$p") || return 1
  done
  return 1
}
candidates() {
  if [ "$mode" = --marked ]; then
    grep -lzsx -- "ZELMAR_TEST_MARK=$what" /proc/[0-9]*/environ | sed 's|^/proc/||; s|/environ$||'
    return
  fi
  find /proc -mindepth 2 -maxdepth 2 -path '/proc/[0-9]*/exe' -lname "$what/*" 2>/dev/null | sed 's|^/proc/||; s|/exe$||'
}
# Whether process $1 runs under a CTest run (another one, in the same tree: its tests' processes
# are not this run's). What a test left running has lost its parents: the test and CTest are gone.
underCTest() {
  local p
  p=$(parent "$1") || return 1
  while [ -n "$p" ] && [ "$p" -gt 1 ]; do
    [[ $(readlink "/proc/$p/exe" 2>/dev/null) == */ctest ]] && return 0
    p=$(parent "$p") || return 1
  done
  return 1
}
# The processes of the run, as "PID START" lines.
scan() {
  local p s
  for p in $(candidates); do
    isOurs "$p" && continue
    [ "$mode" = --after ] && underCTest "$p" && continue
    s=$(started "$p") || continue
    [ "$mode" = --after ] && [ -f "$noted" ] && grep -qx "$p $s" "$noted" && continue
    echo "$p $s"
  done
}

if [ "$mode" = --before ]; then
  mkdir -p "$(dirname "$noted")"
  scan >"$noted"
  exit 0
fi

# On the clock of the time since the machine started, which only moves forward (the wall clock, and
# with it bash's SECONDS, may be stepped by the time service).
uptime() { local up; read -r up _ </proc/uptime; echo "${up%.*}"; }
until=$(($(uptime) + $(awk -v s="${ZELMAR_TEST_TIME_SCALE:-1}" 'BEGIN { v = s * 5; w = int(v); print (v > w) ? w + 1 : w }')))
left=$(scan)
while [ -n "$left" ] && [ "$(uptime)" -lt "$until" ]; do
  sleep 0.2
  left=$(scan)
done
[ -z "$left" ] && exit 0
# Seen again, so that a process that only passed by (a PID reused at the moment of the look) is not
# taken for one left behind.
left=$(comm -12 <(sort <<<"$left") <(scan | sort))
[ -z "$left" ] && exit 0
echo "FAIL: processes of the run are still running after it ended (now ended):"
while read -r p s; do
  echo "  $p: $(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null)"
  kill -KILL "$p" 2>/dev/null
done <<<"$left"
exit 1
