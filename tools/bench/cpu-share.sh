#!/usr/bin/env bash
# The CPU share of a program on a virtual display: the program runs on its own Xvfb server (with
# openbox, when installed, as its window manager), is left to settle for a warm-up, and its own CPU
# time (all threads, from the process's CPU-time clock) and its wake-ups (context switches of all
# its threads, from /proc/PID/task/*/status) are read before and after the measured span. Each run
# starts a fresh program with a settings folder of its own (XDG_CONFIG_HOME), empty or a copy of
# --settings DIR, and a runtime folder of its own (XDG_RUNTIME_DIR), so that runs compare, two
# measurements can run side by side, and the user's own settings and running programs are left
# alone.
#
#   tools/bench/cpu-share.sh [--warmup S] [--duration S] [--runs N] [--limit PERCENT]
#                            [--settings DIR] [--keys "KEY..."] [--server] [--server-units UNITS]
#                            [--floor "FLOOR-ARGS"] [--cores A,B] [--same-core] -- PROGRAM [ARGS...]
#   tools/bench/cpu-share.sh --scenarios FILE [--only NAME] [--bin DIR] [--warmup S] [--duration S] [--runs N]
#                            [--cores A,B] [--same-core]
#
# --keys       keys typed into the program's window (xdotool) at the start of the warm-up, for
#              example "ctrl+1" to open a window the program shows on a key
# --server     starts the shared emulated audio server (zelmar-emulator) in the run's runtime
#              folder first, so that the program talks to it
# --server-units  the units that server emulates (its --emulate; implies --server): the program
#              then pays only for its own work, as beside real units, and the server's synthesis
#              of the units' meters runs in a process of its own
# --floor      pair mode: repaint-floor with these arguments runs in the same run, on a display of
#              its own, the program pinned to core A and the floor to core B (the other way round
#              every other run), each with its display (and the program with the shared server)
#              on its core (--cores, default the last two); each run prints both shares and
#              their ratio, and the summary the ratio's min/median/max and its median with the
#              program on each core. The runs come in pairs (an odd --runs is taken one higher),
#              so that each side has each core as often as the other. The ratio is the figure to
#              compare across machines and loads: both sides see the same machine at the same
#              time. On a virtual machine a core's pace moves from one quarter minute to the next
#              (the host's other work), by as much as twice, and one run's ratio with it; the same
#              core twice (--cores 4,4) makes both sides share it.
# --same-core  pair mode with both sides on one core in each run, core A and core B in turn (the
#              floor started first in the second pair of every four runs, so that neither side
#              is always the one that comes second to its core). A core's pace then weighs on
#              both sides alike; the ratio is not steadier for it on every page (see
#              docs/performance.md).
# --scenarios  runs every line of FILE (see tools/bench/scenarios.txt) in turn, or only those whose
#              name contains --only; programs are looked up in --bin DIR first
#
# Prints one line per run, then min/median/max in percent of one core, wake-ups a second, and the
# load average of the machine before and after; with a shared server, also the server's own share
# and wake-ups, and in pair mode the ratio of program and server together to the floor (the figures are the program's own time, so other
# work on the machine slows it but does not count in it). With --limit, exits 1 when the median
# (the ratio's median in pair mode) is not below PERCENT (or the ratio).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
warmup=10
duration=60
runs=3
limit=""
settings=""
keys=""
server=0
server_units=""
floor=""
cores=""
same_core=0
scenarios=""
only=""
bin=""

source "$here/usage.sh"

number() {
    [[ "$2" =~ ^[0-9]+([.][0-9]+)?$ ]] || { echo "cpu-share: $1 needs a number, not '$2'" >&2; exit 2; }
}

common=()
while [[ $# -gt 0 ]]; do
    case "$1" in
        --warmup) [[ $# -ge 2 ]] || usage; number "$1" "$2"; warmup="$2"; common+=("$1" "$2"); shift 2 ;;
        --duration) [[ $# -ge 2 ]] || usage; number "$1" "$2"; duration="$2"; common+=("$1" "$2"); shift 2 ;;
        --runs) [[ $# -ge 2 && "$2" =~ ^[1-9][0-9]*$ ]] || { echo "cpu-share: --runs needs a count" >&2; exit 2; }; runs="$2"; common+=("$1" "$2"); shift 2 ;;
        --limit) [[ $# -ge 2 ]] || usage; number "$1" "$2"; limit="$2"; shift 2 ;;
        --settings) [[ $# -ge 2 && -d "$2" ]] || { echo "cpu-share: --settings needs a folder" >&2; exit 2; }; settings="$2"; shift 2 ;;
        --keys) [[ $# -ge 2 ]] || usage; keys="$2"; shift 2 ;;
        --server) server=1; shift ;;
        --server-units) [[ $# -ge 2 ]] || usage; server=1; server_units="$2"; shift 2 ;;
        --floor) [[ $# -ge 2 ]] || usage; floor="$2"; shift 2 ;;
        --cores) [[ $# -ge 2 && "$2" =~ ^[0-9]+,[0-9]+$ ]] || { echo "cpu-share: --cores needs A,B" >&2; exit 2; }; cores="$2"; common+=("$1" "$2"); shift 2 ;;
        --same-core) same_core=1; common+=("$1"); shift ;;
        --scenarios) [[ $# -ge 2 && -f "$2" ]] || { echo "cpu-share: --scenarios needs a file" >&2; exit 2; }; scenarios="$2"; shift 2 ;;
        --only) [[ $# -ge 2 ]] || usage; only="$2"; shift 2 ;;
        --bin) [[ $# -ge 2 && -d "$2" ]] || { echo "cpu-share: --bin needs a folder" >&2; exit 2; }; bin=$(cd "$2" && pwd); shift 2 ;;
        -h|--help) usage 0 ;;
        --) shift; break ;;
        *) echo "cpu-share: unknown option '$1'" >&2; usage ;;
    esac
done
[[ -n "$bin" ]] && export PATH="$bin:$PATH"

# ---- Scenario mode: one pair-mode measurement per line ----------------------------------------
if [[ -n "$scenarios" ]]; then
    [[ $# -eq 0 ]] || { echo "cpu-share: --scenarios takes no program" >&2; exit 2; }
    status=0
    matched=0
    while IFS= read -r line || [[ -n "$line" ]]; do
        [[ "$line" =~ ^[[:space:]]*(#|$) ]] && continue
        IFS='|' read -r name options command <<<"$line"
        name=$(xargs <<<"$name")
        [[ -z "$only" || "$name" == *"$only"* ]] || continue
        matched=1
        # Options and command are words as a shell reads them (quotes group); settings folders
        # are named relative to the scenario file.
        eval "opts=($options)"
        eval "cmd=($command)"
        for i in "${!opts[@]}"; do
            if [[ "${opts[$i]}" == --settings && -d "$(dirname "$scenarios")/${opts[$((i + 1))]}" ]]; then
                opts[$((i + 1))]="$(dirname "$scenarios")/${opts[$((i + 1))]}"
            fi
        done
        echo "=== $name"
        "$0" "${common[@]}" "${opts[@]}" -- "${cmd[@]}" || status=1
        echo
    done <"$scenarios"
    [[ "$matched" == 1 ]] || { echo "cpu-share: no scenario matches '$only'" >&2; exit 2; }
    exit "$status"
fi

[[ $# -ge 1 ]] || usage
program=("$@")
command -v "${program[0]}" >/dev/null || { echo "cpu-share: cannot run '${program[0]}'" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "cpu-share: Xvfb is not installed" >&2; exit 2; }
[[ -z "$keys" ]] || command -v xdotool >/dev/null || { echo "cpu-share: --keys needs xdotool" >&2; exit 2; }
floor_args=()
if [[ -n "$floor" ]]; then
    eval "floor_args=($floor)"
    command -v repaint-floor >/dev/null || { echo "cpu-share: cannot run repaint-floor (see --bin)" >&2; exit 2; }
    command -v taskset >/dev/null || { echo "cpu-share: pair mode needs taskset" >&2; exit 2; }
    if [[ -z "$cores" ]]; then
        n=$(nproc)
        [[ "$n" -ge 2 ]] || { echo "cpu-share: pair mode needs two cores" >&2; exit 2; }
        cores="$((n - 2)),$((n - 1))"
    fi
fi
if [[ "$server" == 1 ]]; then
    command -v zelmar-emulator >/dev/null || { echo "cpu-share: cannot run zelmar-emulator (see --bin)" >&2; exit 2; }
fi

scratch=$(mktemp -d)
pids=()
displays=()

cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT INT TERM

# cpu_readings, switches and load
source "$here/process-times.sh"

# Starts Xvfb (and openbox on it) for one side; its name goes into $started_display.
# In pair mode each side's display runs on that side's core, beside its program: both sides then
# share their core with the same kind of work, wherever the scheduler would have put the servers.
started_display=""
start_display() {
    local side="$1" fd pin=()
    if [[ -n "$floor" ]]; then
        if [[ "$side" == floor ]]; then pin=(taskset -c "$floor_core"); else pin=(taskset -c "$program_core"); fi
    fi
    # Another X server starting at the same moment (another measurement, a test) may take the
    # display this one chose, and this one then gives up: it is started again, a few times.
    local attempt xvfb
    for attempt in 1 2 3 4 5; do
        exec {fd}>"$scratch/display-$side"
        "${pin[@]}" Xvfb -displayfd "$fd" -screen 0 1920x1080x24 -nolisten tcp >"$scratch/xvfb-$side.log" 2>&1 &
        xvfb=$!
        exec {fd}>&-
        for _ in $(seq 100); do
            [[ -s "$scratch/display-$side" ]] && break
            kill -0 "$xvfb" 2>/dev/null || break
            sleep 0.1
        done
        if [[ -s "$scratch/display-$side" ]]; then
            pids+=("$xvfb")
            break
        fi
        kill "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
        sleep "0.$((RANDOM % 9 + 1))"
    done
    [[ -s "$scratch/display-$side" ]] || { echo "cpu-share: Xvfb did not start" >&2; cat "$scratch/xvfb-$side.log" >&2; exit 1; }
    local display=":$(tr -d '[:space:]' <"$scratch/display-$side")"
    if command -v openbox >/dev/null; then
        DISPLAY="$display" "${pin[@]}" openbox --sm-disable >/dev/null 2>&1 &
        pids+=($!)
        sleep 0.5
    fi
    started_display="$display"
}

stop_all() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    pids=()
}

share_of() {  # nanoseconds, seconds
    awk -v c="$1" -v t="$2" 'BEGIN { printf "%.3f", 100 * c / 1e9 / t }'
}

stats() {  # values... -> "min median max"
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%s %.3f %s\n", v[1], m, v[NR] }'
}

start_floor() {
    [[ -n "$floor" ]] || return 0
    start_display floor
    floor_display="$started_display"
    DISPLAY="$floor_display" QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$scratch/floor-config" \
        taskset -c "$floor_core" repaint-floor "${floor_args[@]}" >"$scratch/floor.log" 2>&1 &
    floor_pid=$!
    pids+=("$floor_pid")
}

shares=()
wakes=()
server_pid=""
server_shares=()
server_wakes=()
both_ratios=()
floors=()
ratios=()
ratios_first=()
ratios_second=()
# With two cores, as many runs with the program on each: an odd count is taken one higher.
if [[ -n "$floor" && "${cores%,*}" != "${cores#*,}" ]] && (( runs % 2 == 1 )); then
    runs=$((runs + 1))
fi
echo "program: ${program[*]}${settings:+ (settings from $settings)}${keys:+ (keys: $keys)}"
if [[ -n "$floor" && "$same_core" == 1 ]]; then
    echo "floor: repaint-floor ${floor_args[*]}; program and floor on core ${cores%,*}, then both on core ${cores#*,}, in turn"
elif [[ -n "$floor" ]]; then
    echo "floor: repaint-floor ${floor_args[*]}; program on core ${cores%,*}, floor on core ${cores#*,}, the other way round every other run"
fi
echo "warm-up ${warmup} s, measured ${duration} s, ${runs} run(s); load average before: $(load) on $(nproc) cores"
for run in $(seq "$runs"); do
    # The two sides change cores every other run (with --same-core, both change together).
    program_core="${cores%,*}" floor_core="${cores#*,}"
    (( run % 2 == 0 )) && program_core="${cores#*,}" floor_core="${cores%,*}"
    [[ "$same_core" == 1 ]] && floor_core="$program_core"
    # On one core, which side starts first, and so wakes first where both wake at once, changes
    # every two runs.
    floor_first=0
    [[ "$same_core" == 1 ]] && floor_first=$(( (run - 1) / 2 % 2 ))
    floor_pid=""
    (( floor_first )) && start_floor
    start_display program
    display="$started_display"
    rm -rf "$scratch/config" "$scratch/runtime"
    mkdir -p "$scratch/config"
    mkdir -m 700 "$scratch/runtime"
    [[ -n "$settings" ]] && cp -R "$settings/." "$scratch/config/"
    export XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/runtime"
    if [[ "$server" == 1 ]]; then
        server_command=(zelmar-emulator)
        [[ -n "$server_units" ]] && server_command+=(--emulate "$server_units")
        [[ -n "$floor" ]] && server_command=(taskset -c "$program_core" "${server_command[@]}")
        "${server_command[@]}" >"$scratch/server.log" 2>&1 &
        server_pid=$!
        pids+=("$server_pid")
        sleep 1
    fi
    pin=()
    [[ -n "$floor" ]] && pin=(taskset -c "$program_core")
    DISPLAY="$display" QT_QPA_PLATFORM=xcb "${pin[@]}" "${program[@]}" >"$scratch/out.log" 2>&1 &
    program_pid=$!
    pids+=("$program_pid")
    (( floor_first )) || start_floor
    if [[ -n "$keys" ]]; then
        # The keys go to the program's first window once it shows (a loaded machine may take a
        # while to start it); the warm-up starts after them.
        DISPLAY="$display" timeout 30 xdotool search --sync --onlyvisible --pid "$program_pid" >/dev/null 2>&1 || true
        sleep 1
        for key in $keys; do
            DISPLAY="$display" xdotool key --clearmodifiers "$key" || true
            sleep 0.5
        done
    fi
    sleep "$warmup"
    for p in "$program_pid" $floor_pid; do
        if ! kill -0 "$p" 2>/dev/null; then
            echo "cpu-share: a program ended during the warm-up:" >&2
            cat "$scratch/out.log" "$scratch/floor.log" 2>/dev/null >&2
            exit 1
        fi
    done
    # The program, then the floor and the server ("-" where there is none).
    read -r t0 c0 f0 s0 < <(cpu_readings "$program_pid" "${floor_pid:--}" "${server_pid:--}")
    w0=$(switches "$program_pid")
    [[ -n "$server_pid" ]] && sw0=$(switches "$server_pid")
    sleep "$duration"
    read -r t1 c1 f1 s1 < <(cpu_readings "$program_pid" "${floor_pid:--}" "${server_pid:--}")
    w1=$(switches "$program_pid")
    [[ -n "$server_pid" ]] && sw1=$(switches "$server_pid")
    [[ $c1 != - ]] || { echo "cpu-share: the program ended while measured" >&2; exit 1; }
    [[ -z "$server_pid" || $s1 != - ]] || { echo "cpu-share: the server ended while measured" >&2; exit 1; }
    [[ -z "$floor_pid" || $f1 != - ]] || { echo "cpu-share: repaint-floor ended while measured" >&2; exit 1; }
    stop_all
    span=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }')
    share=$(share_of "$((c1 - c0))" "$span")
    wake=$(awk -v w="$((w1 - w0))" -v t="$span" 'BEGIN { printf "%.1f", w / t }')
    line="run $run: ${share} % of a core, ${wake} wake-ups/s"
    shares+=("$share")
    wakes+=("$wake")
    if [[ -n "$floor_pid" ]]; then
        fshare=$(share_of "$((f1 - f0))" "$span")
        ratio=$(awk -v p="$share" -v f="$fshare" 'BEGIN { if (f > 0) printf "%.2f", p / f; else print "inf" }')
        floors+=("$fshare")
        ratios+=("$ratio")
        if [[ "$program_core" == "${cores%,*}" ]]; then ratios_first+=("$ratio"); else ratios_second+=("$ratio"); fi
        line+="; repaint-floor ${fshare} %; ratio ${ratio}; program on core ${program_core}"
    fi
    if [[ -n "$server_pid" ]]; then
        sshare=$(share_of "$((s1 - s0))" "$span")
        swake=$(awk -v w="$((sw1 - sw0))" -v t="$span" 'BEGIN { printf "%.1f", w / t }')
        server_shares+=("$sshare")
        server_wakes+=("$swake")
        line+="; server ${sshare} %, ${swake} wake-ups/s"
        if [[ -n "$floor_pid" ]]; then
            both=$(awk -v p="$share" -v s="$sshare" -v f="$fshare" 'BEGIN { if (f > 0) printf "%.2f", (p + s) / f; else print "inf" }')
            both_ratios+=("$both")
            line+=", with the program ${both} of the floor"
        fi
        server_pid=""
    fi
    echo "$line (${span} s)"
done

read -r min median max < <(stats "${shares[@]}")
read -r wmin wmedian wmax < <(stats "${wakes[@]}")
echo "CPU share (% of one core): min ${min}  median ${median}  max ${max}"
echo "wake-ups a second: min ${wmin}  median ${wmedian}  max ${wmax}"
measure="$median"
if [[ -n "$floor" ]]; then
    read -r fmin fmedian fmax < <(stats "${floors[@]}")
    read -r rmin rmedian rmax < <(stats "${ratios[@]}")
    echo "repaint-floor (% of one core): min ${fmin}  median ${fmedian}  max ${fmax}"
    echo "ratio to the floor: min ${rmin}  median ${rmedian}  max ${rmax}"
    if [[ ${#ratios_second[@]} -gt 0 ]]; then
        read -r _ first_median _ < <(stats "${ratios_first[@]}")
        read -r _ second_median _ < <(stats "${ratios_second[@]}")
        echo "ratio's median with the program on core ${cores%,*}: ${first_median}, on core ${cores#*,}: ${second_median}"
    fi
    measure="$rmedian"
fi
if [[ ${#server_shares[@]} -gt 0 ]]; then
    read -r smin smedian smax < <(stats "${server_shares[@]}")
    read -r swmin swmedian swmax < <(stats "${server_wakes[@]}")
    echo "server (% of one core): min ${smin}  median ${smedian}  max ${smax}"
    echo "server wake-ups a second: min ${swmin}  median ${swmedian}  max ${swmax}"
    if [[ ${#both_ratios[@]} -gt 0 ]]; then
        read -r bmin bmedian bmax < <(stats "${both_ratios[@]}")
        echo "program and server to the floor: min ${bmin}  median ${bmedian}  max ${bmax}"
    fi
fi
echo "load average after: $(load) on $(nproc) cores"
if [[ -n "$limit" ]]; then
    awk -v m="$measure" -v l="$limit" 'BEGIN { exit !(m < l) }' || { echo "median ${measure} is not under ${limit}"; exit 1; }
    echo "median under ${limit}"
fi
