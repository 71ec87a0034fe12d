#!/usr/bin/env python3
"""A remembered client's wait for its answer while a storm of connections hits Facet Helper's network remote.

    tools/bench/remote-storm.py [--core C] [--rounds R] [--seconds S] [--stormers N] [--rate R] HELPER [HELPER...]

Each round, for each helper in turn (the order reversed every other round): the helper runs on
127.0.0.1 with a remembered UUID, pinned to core C; N storm processes on the other cores open RATE
connections a second each from addresses other than the client's (127.x.y.z), each keeping its
last 200 open; a remembered client connects every 0.25 s, asks for permission and times the
"allowConnection" answer (10 s at most, else counted unanswered). Prints each round and, per
helper, the median, 90th percentile and slowest wait.
"""
import argparse
import collections
import importlib.util
import multiprocessing
import os
import socket
import statistics
import sys
import time

# Run from the source tree: no compiled copies left in it.
sys.dont_write_bytecode = True

# The helper with a remembered client, and the message framing, as the load test makes them.
spec = importlib.util.spec_from_file_location(
    "load", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "helper", "network", "tests",
                         "remote-server-load-test.py"))
load = importlib.util.module_from_spec(spec)
spec.loader.exec_module(load)


def storm(port, stop, counter, rate):
    open_ones = collections.deque()
    made = 0
    began = time.monotonic()
    while not stop.is_set():
        ahead = made / rate - (time.monotonic() - began)
        if ahead > 0:
            time.sleep(ahead)
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        # From many addresses other than the client's: the per-address rule does not apply.
        s.bind(("127.%d.%d.%d" % (1 + made % 200, (made // 200) % 250, 1 + os.getpid() % 250), 0))
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", port))
        open_ones.append(s)
        made += 1
        if len(open_ones) > 200:
            open_ones.popleft().close()
        if made % 100 == 0:
            with counter.get_lock():
                counter.value += 100
    for s in open_ones:
        s.close()


def one(program, core, seconds, stormers, rate):
    helper = load.Helper(program)
    try:
        os.sched_setaffinity(helper.process.pid, {core})
        time.sleep(1.0)
        stop = multiprocessing.Event()
        counter = multiprocessing.Value("l", 0)
        others = [c for c in range(os.cpu_count()) if c != core]
        procs = []
        for i in range(stormers):
            p = multiprocessing.Process(target=storm, args=(helper.port, stop, counter, rate))
            p.start()
            os.sched_setaffinity(p.pid, {others[i % len(others)]})
            procs.append(p)
        time.sleep(1.0)
        started, c0 = time.monotonic(), counter.value
        waits = []
        while time.monotonic() - started < seconds:
            waits.append(load.wait_for_admission(helper.port, 10.0))
            time.sleep(0.25)
        rate = (counter.value - c0) / (time.monotonic() - started)
        stop.set()
        for p in procs:
            p.join()
        return waits, rate
    finally:
        helper.close()
        helper.remove()


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--core", type=int, default=7)
    a.add_argument("--rounds", type=int, default=3)
    a.add_argument("--seconds", type=float, default=10)
    a.add_argument("--stormers", type=int, default=2)
    a.add_argument("--rate", type=float, default=1500, help="connections a second of each storm process")
    a.add_argument("helpers", nargs="+")
    o = a.parse_args()
    results = {h: ([], []) for h in o.helpers}
    for r in range(o.rounds):
        order = o.helpers if r % 2 == 0 else list(reversed(o.helpers))
        for h in order:
            waits, rate = one(h, o.core, o.seconds, o.stormers, o.rate)
            got = [w for w in waits if w is not None]
            results[h][0].extend(waits)
            results[h][1].append(rate)
            print("round %d %s: %d of %d answered, median %s s, slowest %s s, storm %.0f connections/s, load %.1f" % (
                r + 1, h, len(got), len(waits), "%.3f" % statistics.median(got) if got else "-",
                "%.3f" % max(got) if got else "-", rate, os.getloadavg()[0]), flush=True)
    for h, (waits, rates) in results.items():
        got = sorted(w for w in waits if w is not None)
        if not got:
            print("%s: none answered" % h)
            continue
        p90 = got[min(len(got) - 1, int(0.9 * len(got)))]
        print("ALL %s: %d of %d answered, median %.3f s, 90th %.3f s, slowest %.3f s, over 1 s: %d, storm %.0f/s" % (
            h, len(got), len(waits), statistics.median(got), p90, got[-1], sum(1 for w in got if w > 1.0),
            statistics.median(rates)))


if __name__ == "__main__":
    main()
