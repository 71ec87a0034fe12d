#!/usr/bin/env python3
"""Runs every test of one GoogleTest program in one process and leaves each test's result for
CTest's entry of that test in the same CTest run (scripts/test_case.sh).

Starting a sanitized test program costs more than most of its tests (loading the libraries,
the sanitizers' start, the leak check and its stack symbolising at exit): run once per test, the
start-ups took more time than the tests. CTest still has one entry per test, which reads here
whether its test passed, failed or was skipped, and prints what the test printed.

A test is left to run alone in its own process, as it would without this runner, when this run
cannot tell its result:
  - the program stopped before the test ran (a crash, a sanitizer's report, the time limit);
  - the program ended with a failure status while every test passed (the leak check at exit, or
    a crash after the last test): which test is to blame only its own run can tell.
The test that was running when the program stopped is failed with what the program printed from
its start to the end: a data race or a crash may not show again in a run of its own.

usage: test_program.py --results DIR [--timeout SECONDS] [--part K/N] -- PROGRAM [ARGUMENT...]
With --part, the program runs the K-th of N parts of its tests (GoogleTest's sharding), so that
the tests of a long program run on several cores.
Always exits 0 once the results are written: the tests' own entries carry the outcome.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import time

RUN = re.compile(r"^\[ RUN      \] (\S+)$")
# A test's result line carries its time; the summary at the end repeats names without one.
RESULT = re.compile(r"^\[ +(OK|FAILED|SKIPPED) +\] (\S+) \(\d+ ms\)$")
KINDS = {"OK": "pass", "FAILED": "fail", "SKIPPED": "skip"}


def parse(lines):
    """Splits a GoogleTest program's output into the tests it ran.

    Returns (finished, running): finished maps each test with a result line to (kind, lines from
    its RUN line to its result line); running is (name, lines) of a test that started and has no
    result, or None."""
    finished = {}
    current = None
    for line in lines:
        text = line.rstrip("\n")
        started = RUN.match(text)
        if started:
            current = (started.group(1), [line])
            continue
        if current is None:
            continue
        current[1].append(line)
        ended = RESULT.match(text)
        if ended and ended.group(2) == current[0]:
            finished[current[0]] = (KINDS[ended.group(1)], current[1])
            current = None
    return finished, current


def case_path(results, name):
    # Parameterised names hold slashes: they become folders, as the case runner expects.
    return os.path.join(results, "cases", *name.split("/"))


def write_case(results, name, kind, text):
    path = case_path(results, name) + "." + kind
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", errors="replace") as out:
        out.write(text)


def caller_run():
    """The process that started this one (CTest), as its process ID and start time."""
    ppid = os.getppid()
    try:
        with open(f"/proc/{ppid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return f"{ppid} {fields[19]}"  # the stat line's 22nd field


def run(program, timeout, output_path, env):
    """Runs the program with its output to output_path; returns (status, timed_out)."""
    with open(output_path, "wb") as out:
        child = subprocess.Popen(program, stdout=out, stderr=subprocess.STDOUT, start_new_session=True, env=env)
        try:
            return child.wait(timeout=timeout), False
        except subprocess.TimeoutExpired:
            os.killpg(child.pid, signal.SIGKILL)
            return child.wait(), True


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--results", required=True, help="folder of this program's results (emptied first)")
    parser.add_argument("--timeout", type=float, default=600, help="seconds before the program is stopped")
    parser.add_argument("--part", default="1/1", help="K/N: run the K-th of N parts of the tests")
    parser.add_argument("program", nargs="+", help="the test program and its arguments")
    args = parser.parse_args(argv)
    try:
        part, parts = (int(n) for n in args.part.split("/"))
        if not 1 <= part <= parts:
            raise ValueError
    except ValueError:
        parser.error(f"--part {args.part}: K/N with 1 <= K <= N expected")
    env = dict(os.environ)
    if parts > 1:
        env.update(GTEST_TOTAL_SHARDS=str(parts), GTEST_SHARD_INDEX=str(part - 1))

    shutil.rmtree(args.results, ignore_errors=True)
    os.makedirs(os.path.join(args.results, "cases"))
    # The program's scratch files go in a folder of its own in this build tree, so that the runs
    # of two clones at once do not meet in one temporary folder.
    env["TEST_TMPDIR"] = os.path.join(args.results, "tmp")
    os.makedirs(env["TEST_TMPDIR"])
    # Results serve the tests of the CTest run that started this one, and no other.
    caller = caller_run()
    if caller:
        with open(os.path.join(args.results, "run"), "w") as f:
            f.write(caller + "\n")
    output_path = os.path.join(args.results, "output.txt")
    start = time.monotonic()
    try:
        status, timed_out = run(args.program, args.timeout, output_path, env)
    except OSError as error:
        print(f"cannot start {args.program[0]}: {error}; every test runs alone")
        return 0
    seconds = time.monotonic() - start

    with open(output_path, encoding="utf-8", errors="replace") as f:
        lines = f.readlines()
    finished, running = parse(lines)
    failed = [name for name, (kind, _) in finished.items() if kind == "fail"]
    where = f"(run with the other tests of {os.path.basename(args.program[0])}; whole output: {output_path})\n"

    if timed_out:
        why = f"stopped after {args.timeout:g} s"
    elif status < 0:
        why = f"ended by signal {-status}"
    else:
        why = f"exit status {status}"
    print(f"{args.program[0]}: {len(finished)} tests ran in {seconds:.1f} s, {len(failed)} failed; {why}")

    if running is not None and status == 0 and not timed_out:
        running = None  # its result line was lost in the output: it runs alone
    if running is not None:
        name, case_lines = running
        write_case(args.results, name, "fail",
                   "".join(case_lines) + f"\n[  FAILED  ] {name}: the program stopped in this test ({why})\n" + where)
        print(f"  {name} was running when the program stopped: failed with its output")
    if status != 0 and not failed and running is None:
        # Nothing tells which test the failure belongs to: every test runs alone.
        print("  no test failed, yet the program did not succeed: every test runs alone")
        print("".join(lines[-40:]), end="")
        return 0
    for name, (kind, case_lines) in finished.items():
        write_case(args.results, name, kind, "".join(case_lines) + where)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
