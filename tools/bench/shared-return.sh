#!/usr/bin/env bash
# Units that come back over the shared server: the wall time from plugging the units back in until
# Zelmar Control has followed them (its --verbose log's "unitListFollowed"), where the program
# waits on the server for every read and subscription. The server (zelmar-emulator --emulate
# UNITS) and the program share --core with --busy busy loops, so that each answer waits its turn
# for the core as on a loaded machine; the display runs on --display-core. Each BIN folder runs in
# turn, rounds alternated; each round times --returns returns.
#
#   tools/bench/shared-return.sh [--units UNITS] [--returns N] [--rounds N] [--busy N] [--core C]
#                                [--display-core C] -- BIN [BIN...]
#
# Prints one line per return and, per folder, the median of all its returns.
set -euo pipefail

units=Chorale2+Chorale2
returns=3
rounds=2
busy=6
core=$(($(nproc) - 1))
display_core=$(($(nproc) - 2))
usage() {
    sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//' >&"$([[ "${1:-2}" == 0 ]] && echo 1 || echo 2)"
    exit "${1:-2}"
}
number() { [[ $# -ge 2 && "$2" =~ ^[0-9]+$ ]] || usage; }
while [[ $# -gt 0 ]]; do
    case "$1" in
        --units) [[ $# -ge 2 ]] || usage; units="$2"; shift 2 ;;
        --returns) number "$@"; returns="$2"; shift 2 ;;
        --rounds) number "$@"; rounds="$2"; shift 2 ;;
        --busy) number "$@"; busy="$2"; shift 2 ;;
        --core) number "$@"; core="$2"; shift 2 ;;
        --display-core) number "$@"; display_core="$2"; shift 2 ;;
        -h|--help) usage 0 ;;
        --) shift; break ;;
        *) echo "shared-return: unknown option '$1'" >&2; usage ;;
    esac
done
[[ $# -ge 1 && $returns -ge 1 && $rounds -ge 1 ]] || usage
for bin in "$@"; do
    for program in zelmar-control zelmar-emulator; do
        [[ -x "$bin/$program" ]] || { echo "shared-return: no $program in $bin" >&2; exit 2; }
    done
done
command -v Xvfb >/dev/null || { echo "shared-return: needs Xvfb" >&2; exit 2; }
count=$(($(tr -cd + <<<"$units" | wc -c) + 1))

# shellcheck source=fresh-display.sh
source "$(dirname "$0")/fresh-display.sh"

# How many times the log $1 says that the windows follow $2 unit(s).
followings() { grep -c "unitListFollowed: $2 unit" "$1" || true; }
# Whether the log $1 says more than $2 times that the windows follow $3 unit(s).
followed() { (($(followings "$1" "$3") > $2)); }
# Waits up to 120 s for `followed`; fails the run otherwise.
awaitFollowed() {
    for _ in $(seq 2400); do
        followed "$@" && return 0
        sleep 0.05
    done
    echo "shared-return: the program did not follow $3 unit(s); its log:" >&2
    tail -n 20 "$1" >&2
    exit 1
}
now() { date +%s.%N; }

declare -A results
run=0
for round in $(seq "$rounds"); do
    for bin in "$@"; do
        run=$((run + 1))
        home="$scratch/run-$run"
        first_launch_home "$home"
        fresh_display "$home" "$display_core"
        export ZELMAR_EMULATOR_SOCKET="$home/emulator.sock"
        taskset -c "$core" "$bin/zelmar-emulator" --emulate "$units" >"$home/server.log" 2>&1 &
        pids+=($!)
        for _ in $(seq 200); do
            [[ -S $ZELMAR_EMULATOR_SOCKET ]] && break
            sleep 0.05
        done
        DISPLAY="$display" QT_QPA_PLATFORM=xcb HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home" \
            taskset -c "$core" "$bin/zelmar-control" --verbose >"$home/out.log" 2>&1 &
        pids+=($!)
        awaitFollowed "$home/out.log" 0 "$count"
        for _ in $(seq "$busy"); do
            taskset -c "$core" bash -c 'while :; do :; done' &
            pids+=($!)
        done
        for _ in $(seq "$returns"); do
            before=$(followings "$home/out.log" 0)
            for unit in $(seq 0 $((count - 1))); do "$bin/zelmar-emulator" unplug "$unit" >/dev/null; done
            awaitFollowed "$home/out.log" "$before" 0
            sleep 1
            before=$(followings "$home/out.log" "$count")
            start=$(now)
            for unit in $(seq 0 $((count - 1))); do "$bin/zelmar-emulator" plug "$unit" >/dev/null; done
            awaitFollowed "$home/out.log" "$before" "$count"
            seconds=$(awk -v s="$start" -v e="$(now)" 'BEGIN { printf "%.3f", e - s }')
            results[$bin]+="$seconds "
            echo "round $round $bin: the units followed $seconds s after they came back"
        done
        cleanup
    done
done
for bin in "$@"; do
    # shellcheck disable=SC2086  # the results are words
    echo "$bin: median $(median ${results[$bin]}) s over $((rounds * returns)) return(s)"
done
