#!/usr/bin/env bash
# Units that go and come back: the processor time Zelmar Control spends while its emulated units
# (an emulator of its own, --emulate UNITS) go away and come back every --cycle seconds, so that
# it shows the no-hardware view and builds the device view again, over and over. Each BIN folder's
# zelmar-control runs in turn on a fresh Xvfb, rounds alternated; the program runs on --core, the
# display beside it on --display-core. The count starts after the first coming back and lasts
# --cycles whole cycles (gone and back).
#
#   tools/bench/replug.sh [--units UNITS] [--cycle S] [--cycles N] [--rounds N] [--core C]
#                         [--display-core C] -- BIN [BIN...]
#
# Prints one line per run (the seconds of processor time, user and system, per cycle) and, per
# folder, the median of its rounds.
set -euo pipefail

units=Chorale2+Chorale2
cycle=6
cycles=3
rounds=3
core=$(($(nproc) - 1))
display_core=$(($(nproc) - 2))
usage() {
    sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//' >&"$([[ "${1:-2}" == 0 ]] && echo 1 || echo 2)"
    exit "${1:-2}"
}
number() { [[ $# -ge 2 && "$2" =~ ^[1-9][0-9]*$ ]] || usage; }
while [[ $# -gt 0 ]]; do
    case "$1" in
        --units) [[ $# -ge 2 ]] || usage; units="$2"; shift 2 ;;
        --cycle) number "$@"; cycle="$2"; shift 2 ;;
        --cycles) number "$@"; cycles="$2"; shift 2 ;;
        --rounds) number "$@"; rounds="$2"; shift 2 ;;
        --core) [[ $# -ge 2 && "$2" =~ ^[0-9]+$ ]] || usage; core="$2"; shift 2 ;;
        --display-core) [[ $# -ge 2 && "$2" =~ ^[0-9]+$ ]] || usage; display_core="$2"; shift 2 ;;
        -h|--help) usage 0 ;;
        --) shift; break ;;
        *) echo "replug: unknown option '$1'" >&2; usage ;;
    esac
done
[[ $# -ge 1 ]] || usage
for bin in "$@"; do
    [[ -x "$bin/zelmar-control" ]] || { echo "replug: no zelmar-control in $bin" >&2; exit 2; }
done
for tool in Xvfb openbox; do
    command -v "$tool" >/dev/null || { echo "replug: needs $tool" >&2; exit 2; }
done

# shellcheck source=fresh-display.sh
source "$(dirname "$0")/fresh-display.sh"

# The processor time of process $1 so far, in clock ticks (user and system).
ticks() {
    local stat fields
    read -r stat <"/proc/$1/stat"
    read -ra fields <<<"${stat##*) }"
    echo $((fields[11] + fields[12]))
}
hz=$(getconf CLK_TCK)

declare -A results
run=0
for round in $(seq "$rounds"); do
    for bin in "$@"; do
        run=$((run + 1))
        home="$scratch/run-$run"
        first_launch_home "$home"
        fresh_display "$home" "$display_core"
        DISPLAY="$display" taskset -c "$display_core" openbox --sm-disable >/dev/null 2>&1 &
        pids+=($!)
        DISPLAY="$display" QT_QPA_PLATFORM=xcb HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home" \
            taskset -c "$core" "$bin/zelmar-control" --emulate "$units" --emulate-cycle "$cycle" >"$home/out.log" 2>&1 &
        program=$!
        pids+=("$program")
        # The units go at `cycle` and come back at twice that: the count starts then.
        sleep $((2 * cycle))
        kill -0 "$program" 2>/dev/null || { echo "replug: $bin/zelmar-control ended:" >&2; cat "$home/out.log" >&2; exit 1; }
        before=$(ticks "$program")
        sleep $((2 * cycle * cycles))
        after=$(ticks "$program")
        cleanup
        seconds=$(awk -v t=$((after - before)) -v hz="$hz" -v n="$cycles" 'BEGIN { printf "%.3f", t / hz / n }')
        results[$bin]+="$seconds "
        echo "round $round $bin: $seconds s of processor time per cycle"
    done
done
for bin in "$@"; do
    # shellcheck disable=SC2086  # the results are words
    echo "$bin: median $(median ${results[$bin]}) s per cycle over $rounds round(s)"
done
