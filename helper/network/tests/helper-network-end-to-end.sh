#!/usr/bin/env bash
# Facet Helper's network remote end to end, on 127.0.0.1 only: the shared emulator with a Facet C,
# `facet-helper --network-loopback` on it (headless), and zelmar-remote-probe as the clients.
#   helper-network-end-to-end.sh FACET-HELPER ZELMAR-EMULATOR ZELMAR-PROPS ZELMAR-REMOTE-PROBE
# A client whose UUID Facet Helper remembers from an earlier Allow is admitted at once; a client
# it does not know waits for the permission window and gets nothing; a client that never asks
# gets keepalives only and is closed when its time to ask has passed.
set -u
helper=$1 emulator=$2 props=$3 probe=$4
# Deadlines times the run's factor (waitFor, scaled).
# shellcheck source=../../../tools/window-test-support.sh
source "$(dirname "$0")/../../../tools/window-test-support.sh"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*.out; do echo "== $f"; cat "$f"; done; exit 1; }

# A runtime folder of its own: in the user's one the helper would hand over to any other copy
# running there (another test's) and end.
export ZELMAR_EMULATOR_SOCKET=$work/emulator.sock XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime \
  QT_QPA_PLATFORM=offscreen
unset ZELMAR_EMULATE
mkdir -p "$work/config/zelmar" "$work/bin"
mkdir -m 700 "$work/runtime"
# The helper starts Zelmar Control from its own folder when a unit is ready: run it from a folder
# whose zelmar-control only notes the start, so the test leaves no program behind.
ln "$helper" "$work/bin/facet-helper" 2>/dev/null || cp "$helper" "$work/bin/facet-helper"
helper=$work/bin/facet-helper
printf '#!/bin/sh\necho started >>"%s/launched"\n' "$work" >"$work/bin/zelmar-control"
chmod +x "$work/bin/zelmar-control"
# The helper's settings: one client allowed before.
cat >"$work/config/zelmar/com.zelmarworks.FacetHelper.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>ZelmarRemoteAllowDevicesKey</key><array><string>e2e-known</string></array></dict></plist>
PLIST

"$emulator" --emulate FacetC >"$work/emulator.out" 2>&1 &
pids+=($!)
waitFor '[[ -S $ZELMAR_EMULATOR_SOCKET ]]' 10 || fail "the emulator did not start"

"$helper" --network-loopback --emulator shared >"$work/helper.out" 2>&1 &
pids+=($!)
port=
waitFor 'port=$(sed -n "s/^facet-helper: network remote .* on 127.0.0.1 port \([0-9]*\).*/\1/p" "$work/helper.out" | head -1)
         [[ -n $port ]]' 20 || fail "the helper did not start its network remote"
grep -q 'ID=ZelmarThunderboltDevice:FacetC2, name=FacetC' "$work/helper.out" || fail "what it would publish"

"$props" --emulator shared get ZFm1 glob 2 --unit 0 >"$work/before.out" 2>&1

# A client that never asks: keepalives only, and closed by the helper once its time to ask
# (5 s) has passed.
"$probe" --wait "$(scaled 12)" 127.0.0.1 "$port" >"$work/silent.out" 2>&1
grep -q '"keepalive"' "$work/silent.out" || fail "the silent client got no keepalive"
grep '^received' "$work/silent.out" | grep -qv '"keepalive"' && fail "the silent client got device data"
grep -q '^connection closed' "$work/silent.out" || fail "the silent client was not closed"
# A client the helper does not know: its window opens, and nothing comes back.
"$probe" --json --wait "$(scaled 1.5)" 127.0.0.1 "$port" '{"cmd":"requestPermission","uuid":"e2e-new","name":"Probe"}' \
  '{"cmd":"getDevice"}' >"$work/unknown.out" 2>&1
grep '^received' "$work/unknown.out" | grep -qv '"keepalive"' && fail "an unknown client was answered"
# The known client.
"$probe" --json --wait "$(scaled 2)" 127.0.0.1 "$port" '{"cmd":"requestPermission","uuid":"e2e-known","name":"Probe"}' \
  '{"cmd":"getDevice"}' '{"cmd":"setHP1Mute","value":true}' >"$work/known.out" 2>&1
grep -q '^received {"response":"allowConnection"}$' "$work/known.out" || fail "no allowConnection"
[[ $(grep -c '"response":"deviceInfoFull"' "$work/known.out") -eq 1 ]] || fail "not one deviceInfoFull"
# The tick after the request sends the headphone's update, muted. (The device's own notice of the
# change may ask for one more at a later tick.)
grep -m1 '"hp1OutUpdate"' "$work/known.out" | grep -q '"mute":true' || fail "no hp1OutUpdate with the mute"
"$props" --emulator shared get ZFm1 glob 2 --unit 0 >"$work/after.out" 2>&1
grep -qx '0' "$work/before.out" || fail "the headphone was muted before"
grep -qx '1' "$work/after.out" || fail "the headphone was not muted in the emulator"
echo "port $port: allowed, described, muted; the others heard keepalives only"
exit 0
