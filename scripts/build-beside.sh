#!/usr/bin/env bash
# A build that runs beside other work at the lowest priority, in a process group of its own (in
# the same session: the kernel's automatic grouping by session would give a session of its own as
# much of the machine as the rest).
#   build-beside.sh start NAME COMMAND...  starts COMMAND (a make or cmake that runs ninja) in the
#                                          background; its output goes to NAME.log
#   build-beside.sh stop NAME              stops it where it is and waits until all of it has ended;
#                                          nothing to do if it ended before
# Stopping tells its ninja to stop (SIGTERM): ninja stops and waits for its compilers, whose
# unfinished outputs are removed, and keeps what is done; make and cmake then end as after a failed
# build, each after waiting for what it started. A later build goes on from there.
set -eu
case ${1-} in
start)
    name=$2
    shift 2
    mkdir -p "$(dirname "$name")"
    # With job control on, bash starts a background job in a group of its own, led by the job.
    set -m
    nice -n 19 "$@" >"$name.log" 2>&1 </dev/null &
    echo $! >"$name.pid"
    ;;
stop)
    name=$2
    [ -f "$name.pid" ] || exit 0
    group=$(cat "$name.pid")
    rm -f "$name.pid"
    # Until the group has ended: a ninja that starts late (after a configure step) is stopped too.
    # After 60 s, everything left is killed.
    tenths=0
    while kill -0 "-$group" 2>/dev/null; do
        pkill -TERM -g "$group" -x ninja || true
        tenths=$((tenths + 1))
        [ $tenths -ne 600 ] || kill -KILL "-$group" 2>/dev/null || true
        sleep 0.1
    done
    ;;
*)
    echo "usage: build-beside.sh start NAME COMMAND... | build-beside.sh stop NAME" >&2
    exit 2
    ;;
esac
