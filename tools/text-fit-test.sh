#!/usr/bin/env bash
# Every text of every window whole: runs each GUI program's --snapshot for every emulated system
# with the text check on (ZELMAR_TEXT_CHECK), which notes each text that its frame, its view or
# its window cuts, or that is shortened where it should show whole (Zelmar Control's snapshot
# draws the Remote window with every function name assigned too). Fails with the list:
#   window | view | "text" | frame | ink | what is wrong
# Usage: text-fit-test.sh BINDIR
set -u
bin=${1:?usage: text-fit-test.sh BINDIR}
# Deadlines times the run's factor (scaled).
# shellcheck source=window-test-support.sh
source "$(dirname "$0")/window-test-support.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
# The channel names of the emulator's "extremes": names a user typed, which may show shortened.
export ZELMAR_TEXT_CHECK_NAMES="Overhead Condenser |Control Room Monitor "
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" HOME="$work/home"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"

status=0
report="$work/failures"
: >"$report"
run() {  # SYSTEM PROGRAM [ARGS...]
    local system=$1 program=$2
    shift 2
    local out="$work/$program-${system//[^A-Za-z0-9+]/_}"
    mkdir -p "$out"
    local found="$out.failures"
    : >"$found"
    if ! ZELMAR_TEXT_CHECK="$found" timeout "$(scaled 300)" "$bin/$program" --snapshot "$out" --emulate "$system" "$@" \
        >"$out.log" 2>&1; then
        echo "FAIL: $program --emulate $system --snapshot did not finish:"
        tail -20 "$out.log"
        touch "$work/status"
    fi
}

# Three at a time; each run notes its own failures and its own status.
jobs=0
start() {
    run "$@" &
    jobs=$((jobs + 1))
    if [ $jobs -ge 3 ]; then
        wait -n
        jobs=$((jobs - 1))
    fi
}
# Every system with its texts at their longest (long channel names, values at the ends of
# their ranges), and the updater as it finds each.
for system in FacetA FacetB FacetC Chorale FacetA+FacetB Chorale2+Chorale2; do
    start "$system;extremes" zelmar-control
    start "$system" zelmar-firmware-updater
done
for system in "FacetC;otherdefaults" "FacetA+FacetB;mismatch" "Chorale2+Chorale2"; do
    start "$system" facet-helper
done
wait
for f in "$work"/*.failures; do
    name=$(basename "$f" .failures)
    sed "s/^/$name: /" "$f" >>"$report"
done
[ -e "$work/status" ] && status=1

if [ -s "$report" ]; then
    echo "Texts that do not show whole ($(wc -l <"$report")):"
    cat "$report"
    status=1
fi
[ $status -eq 0 ] && echo "every text shows whole"
exit $status
