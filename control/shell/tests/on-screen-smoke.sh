#!/usr/bin/env bash
# Zelmar Control on a virtual display (Xvfb): it starts, the emulated Facet C arrives (the device
# view is shown), a window of the program is mapped on screen and the program keeps running.
# Settings and the runtime folder are private to the run. Run on an X server of its own
# (tools/run-on-screen-test.sh, as CTest does).
set -euo pipefail
: "${DISPLAY:?run on an X server of its own (tools/run-on-screen-test.sh)}"
program=${1:?zelmar-control}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" HOME="$work"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
bash -c '
  "$0" --verbose --emulate FacetC > "$1/out" 2>&1 &
  pid=$!
  # Deadlines and quiet stretches times the factor of the run (ZELMAR_TEST_TIME_SCALE).
  scaled() { awk -v s="${ZELMAR_TEST_TIME_SCALE:-1}" -v t="$1" "BEGIN { printf \"%.1f\", s * t }"; }
  for _ in $(seq 1 "$(awk -v s="${ZELMAR_TEST_TIME_SCALE:-1}" "BEGIN { printf \"%d\", 100 * s }")"); do
    if grep -q "devicesAdded: AudioSubDevice" "$1/out" && xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; then
      break
    fi
    sleep 0.1
  done
  # It must not end on its own: a while to see that.
  sleep "$(scaled 2)"
  if ! kill -0 "$pid" 2>/dev/null; then echo "zelmar-control ended early"; cat "$1/out"; exit 1; fi
  grep -q "devicesAdded: AudioSubDevice" "$1/out" || { echo "no unit arrived"; cat "$1/out"; kill "$pid"; exit 1; }
  xdotool search --onlyvisible --pid "$pid" >/dev/null || { echo "no window on screen"; kill "$pid"; exit 1; }
  kill "$pid"
  wait "$pid" || true
  echo "device view on screen"
' "$program" "$work"
