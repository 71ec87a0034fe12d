#!/usr/bin/env bash
# A second start of Zelmar Control on a virtual display (Xvfb) hands its snapshot file to the copy
# that runs and ends at once, without running on its own or building emulated units first. The
# running copy opens the file: the snapshot was saved with other units, so it reads it and shows
# its alert in a new window. The second start names the file relative to its own folder, which is
# not the first copy's.
# Settings and the runtime folder are private to the run.
# Usage: hand-over.sh ZELMAR-CONTROL SNAPSHOT-FILE   (the snapshot of units other than a Facet C; on
#   an X server of its own, 1600x1000: tools/run-on-screen-test.sh, as CTest runs it)
set -uo pipefail
program=$(realpath "${1:?zelmar-control}")
snapshot=${2:?a snapshot file}
: "${DISPLAY:?run on an X server of its own (tools/run-on-screen-test.sh)}"
for tool in xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" HOME="$work"
mkdir -p "$XDG_CONFIG_HOME/zelmar" "$XDG_RUNTIME_DIR" "$work/first" "$work/second"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY ZELMAR_EMULATE ZELMAR_EMULATOR_SOCKET
cp "$snapshot" "$work/second/Other.zmr"
# Launched before: the primary window opens alone, without the template window.
cat > "$XDG_CONFIG_HOME/zelmar/com.zelmarworks.ZelmarControl.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>appLaunchedBefore</key><true/></dict></plist>
PLIST

bash -c '
  program=$0 work=$1
  (cd "$work/first" && exec "$program" --verbose --emulate FacetC) > "$work/first.log" 2>&1 &
  first=$!
  trap "kill $first 2>/dev/null; wait $first 2>/dev/null" EXIT
  fail() {
    echo "FAIL: $*"
    echo "--- first copy:"; cat "$work/first.log"
    echo "--- second start:"; cat "$work/second.log" 2>/dev/null
    exit 1
  }
  # Waits up to $2 seconds (times the factor of the run, ZELMAR_TEST_TIME_SCALE) for the condition
  # in $1, while the first copy runs.
  scaled() { awk -v s="${ZELMAR_TEST_TIME_SCALE:-1}" -v t="$1" "BEGIN { printf \"%.1f\", s * t }"; }
  waitFor() {
    local i tenths
    tenths=$(awk -v s="${ZELMAR_TEST_TIME_SCALE:-1}" -v t="$2" "BEGIN { printf \"%d\", s * t * 10 }")
    for ((i = 0; i < tenths; i++)); do
      eval "$1" && return 0
      kill -0 "$first" 2>/dev/null || return 1
      sleep 0.1
    done
    return 1
  }
  windows() { xdotool search --all --onlyvisible --pid "$first" 2>/dev/null | wc -l; }

  waitFor "grep -q \"devicesAdded: AudioSubDevice\" \"$work/first.log\" && [[ \$(windows) -gt 0 ]]" 60 ||
    fail "the first copy did not show its device view"
  # The windows of the start are all there: their number holds for two seconds.
  before=$(windows)
  sleep "$(scaled 2)"
  [[ $(windows) -eq $before ]] || fail "the first copy was still opening windows"

  (cd "$work/second" && exec timeout "$(scaled 30)" "$program" --verbose Other.zmr) > "$work/second.log" 2>&1
  status=$?
  [[ $status -eq 0 ]] || fail "the second start ended with status $status"
  ! grep -q "devicesAdded" "$work/second.log" || fail "the second start ran on its own"
  ! grep -q "emulated units" "$work/second.log" || fail "the second start built emulated units before handing over"
  waitFor "[[ \$(windows) -gt $before ]]" 30 || fail "the running copy did not open the snapshot"
  ! grep -q "not read" "$work/first.log" || fail "the running copy did not find the file"
  echo "the second start handed over its file and ended; the running copy opened it"
' "$program" "$work"
