#!/usr/bin/env bash
# Starts the probe's echo server on 127.0.0.1, sends it one message of each content type with
# the probe client, and checks that both come back. Stops the server it started.
set -u
probe=$1
# Deadlines times the run's factor (waitFor, scaled).
# shellcheck source=../../tools/window-test-support.sh
source "$(dirname "$0")/../../tools/window-test-support.sh"
out=$(mktemp)
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$out"' EXIT
"$probe" --serve --wait "$(scaled 30)" >"$out" 2>&1 &
server=$!
port=
waitFor 'port=$(sed -n "s/^listening on 127.0.0.1 port \([0-9]*\)$/\1/p" "$out"); [[ -n $port ]]' 5
[[ -n $port ]] || { echo "FAIL: the echo server did not start"; cat "$out"; exit 1; }
for mode in "" --json; do
  reply=$("$probe" $mode --wait "$(scaled 1)" 127.0.0.1 "$port" '{"cmd":"TestCommand","index":3,"value":0.5}')
  echo "$reply"
  grep -q '^received {"response":"echo","data":{"cmd":"TestCommand","index":3,"value":0.5}}$' <<<"$reply" ||
    { echo "FAIL: no echo (${mode:-keyed archive})"; exit 1; }
done
"$probe" --wait "$(scaled 1)" 127.0.0.1 "$port" 'not json' && { echo "FAIL: bad message accepted"; exit 1; }
exit 0
