# What the bench scripts read of a process: its CPU time, its wake-ups, and the machine's load.
# Sourced by cpu-share.sh and server-tick.sh.

# The seconds since boot, then the CPU time in nanoseconds of each process named ("-" for one that
# has ended or a "-" given), all read at one instant by one process. A process's time comes from its CPU-time
# clock (clock_gettime on the clock id of the process, exact to the nanosecond): the time all its
# threads ran, those that ended included. A sum over /proc/PID/task/*/schedstat loses a thread
# that ends between two readings, and a run could read as no time at all; utime + stime in
# /proc/PID/stat come in hundredths of a second, a step of 5 % of what a window with meters takes
# in 20 s.
cpu_readings() {  # PID...
    python3 -c '
import sys, time
now = time.clock_gettime(time.CLOCK_BOOTTIME)
times = []
for pid in sys.argv[1:]:
    try:
        times.append(str(time.clock_gettime_ns(((~int(pid)) << 3) | 2)))
    except (OSError, ValueError):
        times.append("-")
print("%.3f" % now, *times)' "$@"
}

# Context switches (voluntary and not) of all threads of a process: each is a wake-up.
switches() {
    cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^(nonvoluntary_|voluntary_)ctxt_switches:/ { s += $2 } END { print s + 0 }'
}

load() {
    cut -d' ' -f1-3 /proc/loadavg
}
