#!/usr/bin/env bash
# Start-up to the first window: the milliseconds from starting PROGRAM to the first map of a
# window of its own (not override-redirect) on a fresh Xvfb, seen by xev on the root window as
# it happens. Each run has a settings folder of its own, a copy of --settings DIR when given, and
# a runtime folder of its own; the program runs on --core, the display beside it on --display-core.
#
#   tools/bench/first-window.sh [--settings DIR] [--core C] [--display-core C] [--runs N] -- PROGRAM [ARGS...]
#
# Prints one line per run (the time, the window's name) and the min/median/max.
set -euo pipefail

settings=""
core=$(( $(nproc) - 1 ))
display_core=$(( $(nproc) - 2 ))
runs=5
usage() {
    sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//' >&"$([[ "${1:-2}" == 0 ]] && echo 1 || echo 2)"
    exit "${1:-2}"
}
while [[ $# -gt 0 ]]; do
    case "$1" in
        --settings) [[ $# -ge 2 && -d "$2" ]] || { echo "first-window: --settings needs a folder" >&2; exit 2; }; settings=$(cd "$2" && pwd); shift 2 ;;
        --core) [[ $# -ge 2 && "$2" =~ ^[0-9]+$ ]] || usage; core="$2"; shift 2 ;;
        --display-core) [[ $# -ge 2 && "$2" =~ ^[0-9]+$ ]] || usage; display_core="$2"; shift 2 ;;
        --runs) [[ $# -ge 2 && "$2" =~ ^[1-9][0-9]*$ ]] || usage; runs="$2"; shift 2 ;;
        -h|--help) usage 0 ;;
        --) shift; break ;;
        *) echo "first-window: unknown option '$1'" >&2; usage ;;
    esac
done
[[ $# -ge 1 ]] || usage
for tool in Xvfb xev xprop xwininfo stdbuf; do
    command -v "$tool" >/dev/null || { echo "first-window: needs $tool" >&2; exit 2; }
done

# shellcheck source=fresh-display.sh
source "$(dirname "$0")/fresh-display.sh"

times=()
for run in $(seq "$runs"); do
    home="$scratch/run-$run"
    mkdir -p -m 700 "$home" "$home/config"
    [[ -n "$settings" ]] && cp -R "$settings/." "$home/config/"
    fresh_display "$home" "$display_core"
    # xev listens once it reports a property set on the root window after its start.
    coproc XEV { DISPLAY="$display" exec stdbuf -oL xev -root -event substructure -event property; }
    pids+=("$XEV_PID")
    listening=""
    for _ in $(seq 100); do
        DISPLAY="$display" xprop -root -f _FIRST_WINDOW_PROBE 8s -set _FIRST_WINDOW_PROBE x
        if read -r -t 0.1 line <&"${XEV[0]}" && [[ "$line" == PropertyNotify* ]]; then
            listening=1
            break
        fi
    done
    [[ -n "$listening" ]] || { echo "first-window: xev did not start" >&2; exit 1; }
    while read -r -t 0.2 _ <&"${XEV[0]}"; do :; done  # the rest of its report
    start=$(date +%s%N)
    DISPLAY="$display" QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home" \
        taskset -c "$core" "$@" >"$home/out.log" 2>&1 &
    pids+=($!)
    window=""
    while read -r -t 30 line <&"${XEV[0]}"; do
        [[ "$line" == MapNotify* ]] || continue
        read -r -t 5 detail <&"${XEV[0]}" || break
        [[ "$detail" == *"override NO"* ]] || continue
        window=${detail#*window }
        window=${window%%,*}
        break
    done
    end=$(date +%s%N)
    [[ -n "$window" ]] || { echo "first-window: no window within 30 s" >&2; cat "$home/out.log" >&2; exit 1; }
    name=$(DISPLAY="$display" xwininfo -id "$window" 2>/dev/null | sed -n 's/^xwininfo: Window id: [^ ]* //p')
    ms=$(( (end - start) / 1000000 ))
    times+=("$ms")
    echo "run $run: $ms ms to $name"
    cleanup
done
printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END {
    printf "min / median / max: %d / %d / %d ms\n", v[1], (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[NR] }'
