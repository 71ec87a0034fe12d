#!/bin/bash
# The shared emulated audio server with real programs, on a private socket:
#   usage: shared-server-test.sh BIN_DIR RESOURCES_DIR
# zelmar-emulator serves; zelmar-props watches and writes from other processes; the firmware
# updater runs a whole update with its replug; units are unplugged and plugged back under two
# watches; the server stops and starts again under a running watch.
set -u
bin=$1
export ZELMAR_RESOURCES=$2
work=$(mktemp -d /tmp/zelmar-shared-test-XXXXXX)
export ZELMAR_EMULATOR_SOCKET=$work/run/emulator.sock
unset ZELMAR_EMULATE ZELMAR_EMULATE_REPLUG
# Deadlines times the run's factor (waitFor, scaled).
# shellcheck source=../../../tools/window-test-support.sh
source "$(dirname "$0")/../../../tools/window-test-support.sh"
pids=()
server=

cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    for f in "$work"/*.log; do
        echo "== $f"
        grep -v '^Audio\(Sub\)\?Device' "$f"
    done
    exit 1
}

# wait_for FILE PATTERN SECONDS [COUNT]: until PATTERN shows COUNT times (default once) in FILE,
# up to SECONDS times the run's factor.
wait_for() {
    local file=$1 pattern=$2 want=${4:-1}
    waitFor '[ "$(grep -cF -- "$pattern" "$file" 2>/dev/null)" -ge "$want" ]' "$3"
}

start_server() {
    echo "$(date +%T.%N | cut -c1-12) server $*"
    "$bin/zelmar-emulator" "$@" >>"$work/server.log" 2>&1 &
    server=$!
    pids+=("$server")
    wait_for "$work/server.log" "serving" 30 $((++servers)) || fail "the server did not start"
}
servers=0

stop_server() {
    kill -INT "$server"
    wait "$server"
    local status=$?
    [ "$status" -eq 0 ] || fail "the server ended with $status on Ctrl-C"
    [ ! -e "$ZELMAR_EMULATOR_SOCKET" ] || fail "the socket file stayed behind"
}

# zelmar-props without the device model's object trace; its own exit status.
props() {
    "$bin/zelmar-props" "$@" 2>>"$work/props.log" >"$work/props.out"
    local status=$?
    grep -v '^Audio\(Sub\)\?Device' "$work/props.out"
    return $status
}

# ---- Without a server: --emulator shared is refused; programs run their own emulator.
"$bin/zelmar-props" --emulator shared list >/dev/null 2>"$work/refused.log"
[ $? -eq 2 ] || fail "--emulator shared without a server did not exit 2"
grep -q "no shared audio server answers" "$work/refused.log" || fail "no clear error without a server"

# ---- Three processes: a write from one program shows in the watch of another.
start_server --emulate FacetC
"$bin/zelmar-emulator" --emulate FacetA >"$work/second.log" 2>&1 && fail "a second server started"
grep -q "already serves" "$work/second.log" || fail "the second server gave no reason"
mode=$(stat -c %a "$ZELMAR_EMULATOR_SOCKET")
[ "$mode" = 600 ] || fail "the socket is $mode, not 600"
"$bin/zelmar-props" watch ZFmg inpt 1 --unit 0 >"$work/watch-gain.log" 2>&1 &
pids+=($!)
wait_for "$work/watch-gain.log" "watching" 30 || fail "the watch did not start"
grep -q "using the shared audio server" "$work/watch-gain.log" || fail "the watch did not say it uses the shared server"
props set ZFmg inpt 1 30 --unit 0 || fail "the write was refused"
wait_for "$work/watch-gain.log" '"ZFmg" "inpt" 0x01000001 = 30' 10 || fail "the watch did not print the change"

# ---- The firmware updater runs its whole update, replug included, through the server.
timeout "$(scaled 120)" "$bin/zelmar-firmware-updater" --cli --update >"$work/updater.log" 2>&1 || fail "the update failed"
grep -q "FacetC is connected again" "$work/updater.log" || fail "the updater saw no replug"
grep -q "up to date" "$work/updater.log" || fail "the update did not end up to date"
stop_server

# ---- The same reads through the server as with an embedded emulator.
start_server --emulate Chorale2+Chorale2
reads=(
    "list"
    "devices"
    "get ZFmg inpt 1 --unit 0"
    "get ZFgr inpt 1 --unit 0"
    "get ZFtr inpt 1 --unit 1"
    "get ZMen inpt 1 --unit 1"
    "get ZFs3"
    "get ZFog glob 1 --unit 0"
    "get ZFt1"
    "get nsrt"
    "get lnam"
)
for read in "${reads[@]}"; do
    # shellcheck disable=SC2086
    embedded=$(props --emulator embedded --emulate Chorale2+Chorale2 $read)
    # shellcheck disable=SC2086
    shared=$(props --emulator shared $read)
    [ -n "$embedded" ] || fail "no output for $read"
    [ "$embedded" = "$shared" ] || fail "$read differs: embedded [$embedded] shared [$shared]"
done
# Meter levels move on each side's clock: the same block layout, with levels in it.
embedded=$(props --emulator embedded --emulate Chorale2+Chorale2 get ZFmD glob 0 --unit 0 | cut -d, -f1-2)
shared=$(props --emulator shared get ZFmD glob 0 --unit 0 | cut -d, -f1-2)
[ "$embedded" = "$shared" ] || fail "meter blocks differ: [$embedded] [$shared]"
stop_server

# ---- Unplug and plug: every client sees the unit go and come back.
start_server --emulate FacetA+FacetB
for w in 1 2; do
    "$bin/zelmar-props" watch >"$work/watch-all-$w.log" 2>&1 &
    pids+=($!)
done
for w in 1 2; do wait_for "$work/watch-all-$w.log" "watching" 30 || fail "watch $w did not start"; done
"$bin/zelmar-emulator" unplug 1 >/dev/null || fail "unplug was refused"
for w in 1 2; do
    wait_for "$work/watch-all-$w.log" '"ZMOw"' 10 || fail "watch $w missed the unit list"
    wait_for "$work/watch-all-$w.log" "units: 0x" 10 || fail "watch $w missed the owned objects"
done
"$bin/zelmar-emulator" status | grep -q "unplugged" || fail "status does not show the unplugged unit"
"$bin/zelmar-emulator" plug 1 >/dev/null || fail "plug was refused"
for w in 1 2; do wait_for "$work/watch-all-$w.log" '"ZMOw"' 10 2 || fail "watch $w missed the unit coming back"; done
"$bin/zelmar-emulator" plug 7 >/dev/null 2>&1
[ $? -eq 2 ] || fail "plugging a unit that is not there did not exit 2 (bad input)"
"$bin/zelmar-emulator" plug 1 >/dev/null 2>&1
[ $? -eq 1 ] || fail "plugging a unit that is plugged in did not exit 1"

# ---- The server stops and starts again under the running watches.
stop_server
for w in 1 2; do wait_for "$work/watch-all-$w.log" "no hardware" 10 || fail "watch $w did not report no hardware"; done
start_server --emulate FacetA+FacetB
for w in 1 2; do
    wait_for "$work/watch-all-$w.log" "units: 0x" 10 3 || fail "watch $w did not see the units again"
done
echo "shared server: every check passed"

