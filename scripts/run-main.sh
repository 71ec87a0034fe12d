#!/usr/bin/env bash
# Starts the main program of a build folder on the emulated audio server (one Facet C unless
# ZELMAR_EMULATE says otherwise). The main program is the most complete one built so far.
set -euo pipefail
build=${1:?build folder}; shift
export ZELMAR_RESOURCES=${ZELMAR_RESOURCES:-$(cd "$(dirname "$0")/.." && pwd)/resources}
for candidate in zelmar-control zelmar-props; do
  exe=$(find "$build" -type f -name "$candidate" -perm -u+x | head -n 1)
  if [[ -n "$exe" ]]; then
    if [[ "$candidate" == zelmar-props && $# -eq 0 ]]; then set -- list; fi
    exec "$exe" "$@"
  fi
done
echo "No program is built yet." >&2
exit 1
