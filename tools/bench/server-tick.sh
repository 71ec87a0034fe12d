#!/usr/bin/env bash
# What the shared server's meter tick costs with 1, 2 and 4 clients, beside the least a process
# serving meters can cost. Each run starts zelmar-emulator (in a runtime folder of its own) and
# bare-tick (a C loop that wakes every 50 ms and sends one 775-byte message, the table of four
# Chorale units) together on one core, then CLIENTS meter-client processes on other cores, each
# reading every unit's meter block at 50 ms over the server as Zelmar Control's meter tick does.
# After the warm-up, the CPU time of the server and of the bare loop (each process's CPU-time
# clock) and their wake-ups (context switches of all threads) are read at the same instants,
# before and after the measured span.
#
#   tools/bench/server-tick.sh [--bin DIR] [--core C] [--client-cores LIST] [--clients "1 2 4"]
#                              [--units UNITS] [--warmup S] [--duration S] [--runs N]
#
# --bin           where zelmar-emulator, meter-client and bare-tick are (default build/release/bin)
# --core          the core of the server and the bare loop (default the last)
# --client-cores  taskset list of the clients' cores (default every core but --core)
# --units         the server's units (default Chorale2+Chorale2+Chorale2+Chorale2, four blocks)
#
# Prints one line per run and client count: the server's and the bare loop's share of a core, their
# wake-ups a second, and the server's share over the loop's; then per client count the ratio's
# min/median/max and the load average before and after.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bin="$here/../../build/release/bin"
core=$(( $(nproc) - 1 ))
client_cores=""
clients="1 2 4"
units="Chorale2+Chorale2+Chorale2+Chorale2"
warmup=5
duration=30
runs=3

usage() {
    sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//' >&"$([[ "${1:-2}" == 0 ]] && echo 1 || echo 2)"
    exit "${1:-2}"
}
number() { [[ "$2" =~ ^[0-9]+([.][0-9]+)?$ ]] || { echo "server-tick: $1 needs a number" >&2; exit 2; }; }

while [[ $# -gt 0 ]]; do
    case "$1" in
        --bin) [[ $# -ge 2 && -d "$2" ]] || { echo "server-tick: --bin needs a folder" >&2; exit 2; }; bin="$2"; shift 2 ;;
        --core) [[ $# -ge 2 && "$2" =~ ^[0-9]+$ ]] || { echo "server-tick: --core needs a core" >&2; exit 2; }; core="$2"; shift 2 ;;
        --client-cores) [[ $# -ge 2 && "$2" =~ ^[0-9,-]+$ ]] || { echo "server-tick: --client-cores needs a list" >&2; exit 2; }; client_cores="$2"; shift 2 ;;
        --clients) [[ $# -ge 2 && "$2" =~ ^[1-9][0-9]*( [1-9][0-9]*)*$ ]] || { echo "server-tick: --clients needs counts" >&2; exit 2; }; clients="$2"; shift 2 ;;
        --units) [[ $# -ge 2 && "$2" =~ ^[A-Za-z0-9+]+$ ]] || { echo "server-tick: --units needs units" >&2; exit 2; }; units="$2"; shift 2 ;;
        --warmup) [[ $# -ge 2 ]] || usage; number "$1" "$2"; warmup="$2"; shift 2 ;;
        --duration) [[ $# -ge 2 ]] || usage; number "$1" "$2"; duration="$2"; shift 2 ;;
        --runs) [[ $# -ge 2 && "$2" =~ ^[1-9][0-9]*$ ]] || { echo "server-tick: --runs needs a count" >&2; exit 2; }; runs="$2"; shift 2 ;;
        -h|--help) usage 0 ;;
        *) echo "server-tick: unknown option '$1'" >&2; usage ;;
    esac
done
for program in zelmar-emulator meter-client bare-tick; do
    [[ -x "$bin/$program" ]] || { echo "server-tick: no $program in $bin (build the release tree)" >&2; exit 2; }
done
if [[ -z "$client_cores" ]]; then
    client_cores=$(seq 0 $(( $(nproc) - 1 )) | grep -vx "$core" | paste -sd, -)
fi

# cpu_readings, switches and load
source "$here/process-times.sh"

scratch=$(mktemp -d)
pids=()
stop_all() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    pids=()
}
trap 'stop_all; rm -rf "$scratch"' EXIT

declare -A ratios
echo "server and bare loop on core $core, clients on $client_cores; units $units; load $(load)"
for run in $(seq "$runs"); do
    for count in $clients; do
        runtime="$scratch/runtime-$run-$count"
        mkdir -m 700 "$runtime"
        export XDG_RUNTIME_DIR="$runtime"
        unset ZELMAR_EMULATOR_SOCKET ZELMAR_EMULATE
        socket="$runtime/zelmar/emulator.sock"
        taskset -c "$core" "$bin/zelmar-emulator" --emulate "$units" >"$scratch/server.log" 2>&1 &
        server_pid=$!
        pids+=("$server_pid")
        for _ in $(seq 100); do
            [[ -S "$socket" ]] && break
            sleep 0.05
        done
        [[ -S "$socket" ]] || { echo "server-tick: the server did not start" >&2; cat "$scratch/server.log" >&2; exit 1; }
        span=$(awk -v w="$warmup" -v d="$duration" 'BEGIN { printf "%d", w + d + 5 }')
        for _ in $(seq "$count"); do
            taskset -c "$client_cores" "$bin/meter-client" "$span" >>"$scratch/clients.log" 2>&1 &
            pids+=($!)
        done
        taskset -c "$core" "$bin/bare-tick" "$span" &
        bare_pid=$!
        pids+=("$bare_pid")
        sleep "$warmup"
        read -r t0 s0 b0 < <(cpu_readings "$server_pid" "$bare_pid")
        sw0=$(switches "$server_pid")
        bw0=$(switches "$bare_pid")
        sleep "$duration"
        read -r t1 s1 b1 < <(cpu_readings "$server_pid" "$bare_pid")
        sw1=$(switches "$server_pid")
        bw1=$(switches "$bare_pid")
        stop_all
        [[ $s1 != - && $b1 != - ]] || { echo "server-tick: the server or the bare loop ended while measured" >&2; cat "$scratch/clients.log" >&2; exit 1; }
        line=$(awk -v t="$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" -v s=$((s1 - s0)) -v b=$((b1 - b0)) \
            -v sw=$((sw1 - sw0)) -v bw=$((bw1 - bw0)) 'BEGIN {
            printf "%.3f %.3f %.1f %.1f %.2f", 100 * s / 1e9 / t, 100 * b / 1e9 / t, sw / t, bw / t, (b > 0 ? s / b : 0) }')
        read -r server_share bare_share server_wakes bare_wakes ratio <<<"$line"
        ratios[$count]+="$ratio "
        echo "run $run, $count client(s): server ${server_share} % of a core, ${server_wakes} wake-ups/s; bare loop ${bare_share} %, ${bare_wakes} wake-ups/s; server to loop ${ratio}; load $(load)"
        rm -rf "$runtime"
    done
done
for count in $clients; do
    echo "$count client(s): server to bare loop min / median / max $(tr ' ' '\n' <<<"${ratios[$count]}" | grep . | sort -g |
        awk '{ v[NR] = $1 } END { printf "%.2f / %.2f / %.2f", v[1], (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[NR] }')"
done
echo "load $(load)"
