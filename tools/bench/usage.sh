# usage [STATUS]: the comment at the top of the calling script (its lines after the first that
# start with #): on standard error and with status 2 after a wrong call; asked for (status 0), on
# standard output. Sourced by the scripts of this folder.
usage() {
    local status="${1:-2}" text
    text=$(awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0")
    if [[ "$status" == 0 ]]; then echo "$text"; else echo "$text" >&2; fi
    exit "$status"
}
