#!/usr/bin/env bash
# facet-helper with the LED trace on the emulated remote and a short script: the first report is
# the idle one, the LEDs answer the input button and the knob push, the last report is all zero;
# and the same last report when SIGTERM ends the helper.
# usage: remote-trace-test.sh FACET-HELPER SCRIPT
set -eu
helper=$1
script=$2
# Deadlines times the run's factor (waitFor, scaled).
# shellcheck source=../../tools/window-test-support.sh
source "$(dirname "$0")/../../tools/window-test-support.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/run" "$scratch/bin"
# The helper starts Zelmar Control from its own folder when a unit is ready: run it from a
# folder whose zelmar-control only notes the start, so the test leaves no program behind.
ln "$helper" "$scratch/bin/facet-helper" 2>/dev/null || cp "$helper" "$scratch/bin/facet-helper"
helper="$scratch/bin/facet-helper"
printf '#!/bin/sh\necho started >>"%s/launched"\n' "$scratch" >"$scratch/bin/zelmar-control"
chmod +x "$scratch/bin/zelmar-control"
out=$(XDG_RUNTIME_DIR="$scratch/run" QT_QPA_PLATFORM=offscreen ZELMAR_EMULATE=FacetB \
      timeout "$(scaled 60)" "$helper" --emulator embedded --remote-trace --remote-script "$script" 2>"$scratch/err") || {
    echo "facet-helper failed:"; cat "$scratch/err"; exit 1; }
trace=$(printf '%s\n' "$out" | grep '^remote ' || true)
printf '%s\n' "$trace"
expect() {
    printf '%s\n' "$2" | grep -q -- "$3" || { echo "FAIL: $1"; exit 1; }
}
idle='inputs 0 0 0 0 0 0 0 0 | mic 2 phantom 0 line 0 instrument 0 | hp1 0 hp2 0 main 0 | buttons 0 0 0 0 0 0 0 0$'
dark='inputs 0 0 0 0 0 0 0 0 | mic 0 phantom 0 line 0 instrument 0 | hp1 0 hp2 0 main 0 | buttons 0 0 0 0 0 0 0 0$'
expect "the idle report first" "$(printf '%s\n' "$trace" | head -n 1)" "$idle"
expect "the knob on the first input" "$trace" 'inputs 127 2 2 2 '
expect "every output muted" "$trace" 'hp1 132 hp2 132 main 132'
expect "the all-zero report last" "$(printf '%s\n' "$trace" | tail -n 1)" "$dark"

# Without a script: SIGTERM (the session ending) quits the ordinary way, with the remote dark.
XDG_RUNTIME_DIR="$scratch/run" QT_QPA_PLATFORM=offscreen ZELMAR_EMULATE=FacetB \
    "$helper" --emulator embedded --remote-trace >"$scratch/out" 2>"$scratch/err" &
pid=$!
if ! waitFor 'grep -q "main 127" "$scratch/out"' 30; then
    kill -KILL $pid; echo "FAIL: no status report"; cat "$scratch/err"; exit 1
fi
kill -TERM $pid
status=0
wait $pid || status=$?
[ $status -eq 0 ] || { echo "FAIL: exit status $status after SIGTERM"; cat "$scratch/err"; exit 1; }
expect "the all-zero report at SIGTERM" "$(grep '^remote ' "$scratch/out" | tail -n 1)" "$dark"
echo "PASS"
