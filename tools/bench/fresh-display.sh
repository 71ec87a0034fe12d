# shellcheck shell=bash
# Shared by the benchmarks that run a program on a fresh Xvfb of its own (source it): the scratch
# folder $scratch, the list `pids` of processes to end (`cleanup` ends them; the scratch folder goes
# when the script ends), `fresh_display FOLDER CORE`, which starts Xvfb (1920x1080) pinned to
# CORE and sets `display` to its name, `first_launch_home FOLDER`, and `median VALUES...`.
scratch=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    pids=()
}
trap 'cleanup; rm -rf "$scratch"' EXIT

fresh_display() {  # FOLDER CORE
    local fd
    exec {fd}>"$1/display"
    taskset -c "$2" Xvfb -displayfd "$fd" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    exec {fd}>&-
    for _ in $(seq 200); do
        [[ -s "$1/display" ]] && break
        sleep 0.05
    done
    [[ -s "$1/display" ]] || { echo "$(basename "$0" .sh): Xvfb did not start" >&2; exit 1; }
    # shellcheck disable=SC2034  # read by the script that sources this
    display=":$(tr -d '[:space:]' <"$1/display")"
}

# Makes FOLDER a program's home (private) whose settings folder, FOLDER/config, holds Zelmar
# Control's as after a first launch: the primary window comes with the units.
first_launch_home() {  # FOLDER
    mkdir -p "$1/config"
    chmod 700 "$1"
    cp -R "$(dirname "${BASH_SOURCE[0]}")/settings/zelmar-control/." "$1/config/"
}

# The median of the numbers given (the lower middle one of an even count).
median() {
    printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
