#!/usr/bin/env bash
# The test run of `make test`, once build/test is built: every test of build/test through CTest,
# then the ThreadSanitizer run (`make tsan`).
#
#   scripts/run-tests.sh JOBS
#
# Most of these tests wait more than they compute (on windows and window managers, servers,
# timers), so CTest runs two at a time per core. The ThreadSanitizer tree builds behind them at the
# lowest priority: it takes only what the tests leave of the cores, and its tests start once both
# are done. Its build log is build/tsan-build.log, printed when the build fails.
set -uo pipefail
cd "$(dirname "$0")/.."

jobs="${1:?usage: scripts/run-tests.sh JOBS}"
make_cmd="${MAKE:-make}"
mkdir -p build
log=build/tsan-build.log

# A process group of its own, so that a failed test run stops the whole build at once.
setsid nice -n 19 "$make_cmd" --no-print-directory build-tsan JOBS="$jobs" >"$log" 2>&1 &
builder=$!
# (Before setsid has run, the group does not exist yet: then the process itself.)
trap 'kill -- -"$builder" 2>/dev/null || kill "$builder" 2>/dev/null' EXIT

(
    cd build/test || exit 1
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS="suppressions=$PWD/../../scripts/lsan.supp" \
    ctest --output-on-failure -j "$((2 * jobs))" --timeout 600
) || exit $?

if ! wait "$builder"; then
    echo "make test: the ThreadSanitizer build failed ($log):" >&2
    cat "$log" >&2
    exit 1
fi
trap - EXIT
exec "$make_cmd" --no-print-directory tsan JOBS="$jobs"
