#!/usr/bin/env bash
# `zelmar-props watch` on the shared server ends on every SIGINT: alone, and when the server stops
# at the same moment (both interrupted at once, as a Ctrl-C in their terminal does). Started as a
# script's background job, the watch inherits SIGINT ignored: only its own handling ends it.
#   watch-interrupt-test.sh BIN-FOLDER
set -u
bin=$1
# Deadlines times the run's factor (waitFor, scaled).
# shellcheck source=../../window-test-support.sh
source "$(dirname "$0")/../../window-test-support.sh"
work=$(mktemp -d)
export ZELMAR_EMULATOR_SOCKET=$work/emulator.sock XDG_RUNTIME_DIR=$work
unset ZELMAR_EMULATE
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*.log; do echo "== $f"; tail -5 "$f"; done; exit 1; }

# until PATTERN is in FILE, at most SECONDS times the run's factor
wait_for() { local file=$1 pattern=$2; waitFor 'grep -qF -- "$pattern" "$file" 2>/dev/null' "$3"; }
# whether PID has ended within SECONDS times the run's factor
ended_within() { local pid=$1; waitFor '! kill -0 "$pid" 2>/dev/null' "$2"; }

for try in 1 2 3 4 5 6; do
  "$bin/zelmar-emulator" --emulate FacetC >"$work/server.$try.log" 2>&1 &
  server=$!
  pids+=("$server")
  waitFor '[[ -S $ZELMAR_EMULATOR_SOCKET ]]' 10
  [[ -S $ZELMAR_EMULATOR_SOCKET ]] || fail "the server did not start"
  # Each try's watch writes a log of its own: the one before's "watching" must not pass for this
  # one's. A background job truncates its file only once it runs, which on a loaded machine can be
  # after the first look at it; an interrupt sent then, before the watch blocks it, is ignored as
  # the job ignores SIGINT, and the watch goes on.
  "$bin/zelmar-props" watch >"$work/watch.$try.log" 2>&1 &
  watch=$!
  pids+=("$watch")
  wait_for "$work/watch.$try.log" "watching" 30 || fail "try $try: the watch did not start"
  if ((try % 2)); then
    what="with the server stopping at the same moment"
    kill -INT "$server" "$watch"
  else
    what="alone"
    kill -INT "$watch"
  fi
  # A watch that lost its interrupt never ends. One that took it ends at once, but the leak check of
  # a sanitized build runs at its exit: 0.3 s on an idle machine, 1.6 s beside four busy loops on its
  # core, more beside a sanitized test suite. The bound is for the first, not for the machine's load.
  ended_within "$watch" 30 || fail "try $try: the watch went on after a SIGINT $what"
  wait "$watch"
  status=$?
  [[ $status -eq 0 ]] || fail "try $try: the watch ended with status $status after a SIGINT $what"
  echo "ok: try $try, SIGINT $what"
  kill -INT "$server" 2>/dev/null
  wait "$server" 2>/dev/null
done
exit 0
