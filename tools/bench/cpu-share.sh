#!/usr/bin/env bash
# The CPU share of a GUI program on a virtual display: the program runs on its own Xvfb server,
# is left to settle for a warm-up, and its own CPU time (user + system, all threads, from
# /proc/PID/stat) is read before and after the measured span. Each run starts a fresh program
# with a settings folder of its own (XDG_CONFIG_HOME), empty or a copy of --settings DIR, and a
# runtime folder of its own (XDG_RUNTIME_DIR), so that runs compare, two measurements can run side
# by side, and the user's own settings and running programs are left alone.
#
#   tools/bench/cpu-share.sh [--warmup S] [--duration S] [--runs N] [--limit PERCENT]
#                            [--settings DIR] -- PROGRAM [ARGS...]
#
# Prints one line per run, then min/median/max in percent of one core and the load average of the
# machine before and after (the figures are the program's own time, so other work on the machine
# slows it but does not count in it). With --limit, exits 1 when the median is not below PERCENT.
set -euo pipefail

warmup=10
duration=60
runs=3
limit=""
settings=""

# The comment above, on standard error and with status 2 after a wrong call; asked for, on
# standard output with status 0.
usage() {
    local status="${1:-2}" text
    text=$(awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0")
    if [[ "$status" == 0 ]]; then echo "$text"; else echo "$text" >&2; fi
    exit "$status"
}

number() {
    [[ "$2" =~ ^[0-9]+([.][0-9]+)?$ ]] || { echo "cpu-share: $1 needs a number, not '$2'" >&2; exit 2; }
}

while [[ $# -gt 0 ]]; do
    case "$1" in
        --warmup) [[ $# -ge 2 ]] || usage; number "$1" "$2"; warmup="$2"; shift 2 ;;
        --duration) [[ $# -ge 2 ]] || usage; number "$1" "$2"; duration="$2"; shift 2 ;;
        --runs) [[ $# -ge 2 && "$2" =~ ^[1-9][0-9]*$ ]] || { echo "cpu-share: --runs needs a count" >&2; exit 2; }; runs="$2"; shift 2 ;;
        --limit) [[ $# -ge 2 ]] || usage; number "$1" "$2"; limit="$2"; shift 2 ;;
        --settings) [[ $# -ge 2 && -d "$2" ]] || { echo "cpu-share: --settings needs a folder" >&2; exit 2; }; settings="$2"; shift 2 ;;
        -h|--help) usage 0 ;;
        --) shift; break ;;
        *) echo "cpu-share: unknown option '$1'" >&2; usage ;;
    esac
done
[[ $# -ge 1 ]] || usage
program=("$@")
command -v "${program[0]}" >/dev/null || { echo "cpu-share: cannot run '${program[0]}'" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "cpu-share: Xvfb is not installed" >&2; exit 2; }

ticks_per_second=$(getconf CLK_TCK)
scratch=$(mktemp -d)
xvfb_pid=""
program_pid=""

cleanup() {
    [[ -n "$program_pid" ]] && kill "$program_pid" 2>/dev/null || true
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT INT TERM

# utime + stime of a process, in clock ticks (the command name may hold spaces: skip past its ')').
cpu_ticks() {
    local stat
    stat=$(<"/proc/$1/stat") || return 1
    stat=${stat##*) }
    # Fields after the name start at field 3 (state); utime and stime are fields 14 and 15.
    awk '{ print $12 + $13 }' <<<"$stat"
}

uptime_seconds() {
    awk '{ print $1 }' /proc/uptime
}

load() {
    cut -d' ' -f1-3 /proc/loadavg
}

start_display() {
    exec {fd}>"$scratch/display"
    Xvfb -displayfd "$fd" -screen 0 1920x1080x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
    xvfb_pid=$!
    exec {fd}>&-
    for _ in $(seq 100); do
        [[ -s "$scratch/display" ]] && break
        sleep 0.1
    done
    [[ -s "$scratch/display" ]] || { echo "cpu-share: Xvfb did not start" >&2; cat "$scratch/xvfb.log" >&2; exit 1; }
    display=":$(tr -d '[:space:]' <"$scratch/display")"
}

stop_display() {
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
    : >"$scratch/display"
}

results=()
echo "program: ${program[*]}${settings:+ (settings from $settings)}"
echo "warm-up ${warmup} s, measured ${duration} s, ${runs} run(s); load average before: $(load)"
for run in $(seq "$runs"); do
    start_display
    rm -rf "$scratch/config" "$scratch/runtime"
    mkdir -p "$scratch/config"
    mkdir -m 700 "$scratch/runtime"
    [[ -n "$settings" ]] && cp -R "$settings/." "$scratch/config/"
    DISPLAY="$display" QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/runtime" \
        "${program[@]}" >"$scratch/out.log" 2>&1 &
    program_pid=$!
    sleep "$warmup"
    if ! kill -0 "$program_pid" 2>/dev/null; then
        echo "cpu-share: the program ended during the warm-up:" >&2
        cat "$scratch/out.log" >&2
        exit 1
    fi
    t0=$(uptime_seconds)
    c0=$(cpu_ticks "$program_pid")
    sleep "$duration"
    c1=$(cpu_ticks "$program_pid") || { echo "cpu-share: the program ended while measured" >&2; exit 1; }
    t1=$(uptime_seconds)
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
    program_pid=""
    stop_display
    share=$(awk -v c="$((c1 - c0))" -v hz="$ticks_per_second" -v t0="$t0" -v t1="$t1" \
        'BEGIN { printf "%.3f", 100 * c / hz / (t1 - t0) }')
    cpu=$(awk -v c="$((c1 - c0))" -v hz="$ticks_per_second" 'BEGIN { printf "%.2f", c / hz }')
    echo "run $run: ${share} % of a core (${cpu} s CPU in $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }') s)"
    results+=("$share")
done

sorted=$(printf '%s\n' "${results[@]}" | sort -g)
min=$(head -n1 <<<"$sorted")
max=$(tail -n1 <<<"$sorted")
median=$(awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }' <<<"$sorted")
echo "CPU share (% of one core): min ${min}  median ${median}  max ${max}"
echo "load average after: $(load) on $(nproc) cores"
if [[ -n "$limit" ]]; then
    awk -v m="$median" -v l="$limit" 'BEGIN { exit !(m < l) }' || { echo "median ${median} % is not under ${limit} %"; exit 1; }
    echo "median under ${limit} %"
fi
