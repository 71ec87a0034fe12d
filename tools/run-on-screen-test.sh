#!/usr/bin/env bash
# Runs one on-screen test (COMMAND) on an X server of its own and fails it when it leaves a process
# running:
#  - The X server (Xvfb with SERVER-ARGS, like "-screen 0 1280x800x24") takes a display number no
#    other server holds (start_x_server in window-test-support.sh); DISPLAY names it for COMMAND,
#    and it ends when COMMAND ends. With --own-servers, COMMAND starts its X servers itself (the
#    same way) and none is started here.
#  - Everything COMMAND starts carries ZELMAR_TEST_MARK in its environment: whatever of it still
#    runs once COMMAND has ended (a program, a watch, a window manager) is named, ended, and the
#    test fails (scripts/left-running.sh).
# Usage: run-on-screen-test.sh [-s SERVER-ARGS | --own-servers] COMMAND ARGS...
#   The status is COMMAND's (77: skipped), or 1 when it left a process running.
set -u
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=window-test-support.sh
source "$here/window-test-support.sh"
server=(-screen 0 1280x1024x24)
case ${1-} in
-s) read -ra server <<<"$2"; shift 2 ;;
--own-servers) server=(); shift ;;
esac
[ $# -gt 0 ] || { echo "usage: run-on-screen-test.sh [-s SERVER-ARGS | --own-servers] COMMAND ARGS..." >&2; exit 2; }
if [ ${#server[@]} -gt 0 ] && ! command -v Xvfb >/dev/null; then echo "SKIP: Xvfb is not installed"; exit 77; fi

scratch=$(mktemp -d)
export ZELMAR_TEST_MARK=${scratch##*/}
xserver=
if [ ${#server[@]} -gt 0 ]; then
  start_x_server "${server[@]}" || { stop "$xserver"; rm -rf "$scratch"; exit 1; }
fi
# Ended by CTest at its time limit: COMMAND and all it started go too.
trap 'kill -TERM "$test" 2>/dev/null; [ -z "$xserver" ] || stop "$xserver"; "$here/../scripts/left-running.sh" --marked "$ZELMAR_TEST_MARK"; rm -rf "$scratch"; exit 1' TERM INT
"$@" &
test=$!
# Short of CTest's limit (ZELMAR_TEST_LIMIT, its seconds), a test still running says what it was
# doing before it is ended: the commands of its processes, the one it waits in among them.
watchdog=
if [[ ${ZELMAR_TEST_LIMIT:-} =~ ^[0-9]+$ ]] && ((ZELMAR_TEST_LIMIT > 60)); then
  (
    sleep $((ZELMAR_TEST_LIMIT - 20)) &
    nap=$!
    trap 'kill "$nap" 2>/dev/null; exit' TERM
    wait "$nap"
    echo "FAIL: still running after $((ZELMAR_TEST_LIMIT - 20)) s, in:"
    for p in $(pgrep -f . 2>/dev/null); do
      { tr '\0' '\n' <"/proc/$p/environ"; } 2>/dev/null | grep -qx "ZELMAR_TEST_MARK=$ZELMAR_TEST_MARK" &&
        echo "  $p $({ tr '\0' ' ' <"/proc/$p/cmdline"; } 2>/dev/null | cut -c1-200)"
    done
    kill -TERM "$test" 2>/dev/null
  ) &
  watchdog=$!
fi
wait "$test"
status=$?
[ -z "$watchdog" ] || kill "$watchdog" 2>/dev/null
[ -z "$xserver" ] || stop "$xserver"
rm -rf "$scratch"
"$here/../scripts/left-running.sh" --marked "$ZELMAR_TEST_MARK" || status=1
exit "$status"
