#!/usr/bin/env python3
"""Runs the libFuzzer harnesses of the fuzz build (build/fuzz).

  fuzz.py smoke --build DIR --name N --binary B --seeds S --floor F [--dict D] [--seconds 3]
               [--input-seconds 10]
      One harness for a few seconds from its seeds (the CTest test fuzz_<name>): fails on any
      crash, leak, time-out, memory blow-up or oversized allocation, and when the coverage
      reached stays under the floor.
  fuzz.py campaign --build DIR [--seconds 600] [--jobs N] [NAME ...]
      Every harness (or those named) for SECONDS each, up to JOBS at once. The growing corpus stays
      in DIR/corpus/<name>, findings in DIR/crashes/<name>; one summary line per harness at the end.

One input may take the harness's own limit (--input-seconds; in a campaign the build's list of
harnesses gives it) times ZELMAR_TEST_TIME_SCALE from the environment (1 unless set): a busy
machine makes every input slower, and only an input far slower than the harness's slowest seed
is a finding.
"""

import argparse
import concurrent.futures
import math
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

# Limits of every run: one input may take at most INPUT_SECONDS (unless the harness gives its own)
# times the run's time factor, the process RSS_MB of memory, and one allocation MALLOC_MB: no
# reader of outside input needs a block that large, so one asked for is a size taken on trust
# (under the RSS limit alone, a gigabyte allocated and left untouched passes unseen).
INPUT_SECONDS = 10
RSS_MB = 2048
MALLOC_MB = 256
FINDING_PREFIXES = ("crash-", "leak-", "timeout-", "oom-", "slow-unit-")


def fuzz_env():
    env = dict(os.environ)
    # Harnesses that build views draw off screen; leaks in system libraries are not ours.
    env.setdefault("QT_QPA_PLATFORM", "offscreen")
    env.setdefault("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0:allocator_may_return_null=1")
    env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1")
    supp = Path(__file__).resolve().parent / "lsan.supp"
    env.setdefault("LSAN_OPTIONS", f"suppressions={supp}")
    return env


def findings(crashes):
    if not crashes.is_dir():
        return []
    return sorted(p.name for p in crashes.iterdir() if p.name.startswith(FINDING_PREFIXES))


def time_scale():
    """The run's time factor (ZELMAR_TEST_TIME_SCALE), a number above 0."""
    text = os.environ.get("ZELMAR_TEST_TIME_SCALE", "1") or "1"
    try:
        scale = float(text)
    except ValueError:
        scale = 0
    if not scale > 0 or scale != scale or scale == float("inf"):
        raise SystemExit(f"fuzz.py: ZELMAR_TEST_TIME_SCALE must be a number above 0, not {text!r}")
    return scale


def input_limit(input_seconds):
    """Whole seconds one input may take: the harness's limit times the run's factor, rounded up."""
    return max(1, math.ceil(input_seconds * time_scale()))


def run_one(build, name, binary, seeds, dictionary, seconds, corpus, log_path, extra=(), input_seconds=INPUT_SECONDS):
    """Runs one harness; answers its figures as a dictionary."""
    crashes = build / "crashes" / name
    crashes.mkdir(parents=True, exist_ok=True)
    corpus.mkdir(parents=True, exist_ok=True)
    before = set(findings(crashes))
    args = [str(binary), f"-max_total_time={seconds}", f"-timeout={input_limit(input_seconds)}", f"-rss_limit_mb={RSS_MB}",
            f"-malloc_limit_mb={MALLOC_MB}", "-print_final_stats=1", "-close_fd_mask=3", f"-artifact_prefix={crashes}/"]
    # The readers under test may print a line per refused input; libFuzzer's own reports and the
    # sanitizers' still reach the log (run a saved input by hand to see the harness's words).
    if dictionary:
        args.append(f"-dict={dictionary}")
    args += extra
    # New inputs go to the first folder; the seeds in the source tree are only read.
    args += [str(corpus), str(seeds)]
    with open(log_path, "w") as log:
        status = subprocess.run(args, stdout=log, stderr=subprocess.STDOUT, env=fuzz_env(), cwd=build).returncode
    text = Path(log_path).read_text(errors="replace")
    cov = [int(m) for m in re.findall(r"\bcov: (\d+)", text)]
    runs = re.search(r"stat::number_of_executed_units:\s*(\d+)", text)
    speed = re.search(r"stat::average_exec_per_sec:\s*(\d+)", text)
    rss = re.search(r"stat::peak_rss_mb:\s*(\d+)", text)
    new = [f for f in findings(crashes) if f not in before]
    return {
        "name": name,
        "status": status,
        "cov": max(cov) if cov else 0,
        "runs": int(runs.group(1)) if runs else 0,
        "speed": int(speed.group(1)) if speed else 0,
        "rss": int(rss.group(1)) if rss else 0,
        "corpus": sum(1 for _ in corpus.iterdir()),
        "findings": new,
        "log": log_path,
    }


def smoke(opts):
    build = Path(opts.build)
    work = build / "smoke" / opts.name
    # Each smoke starts from the seeds alone, so its coverage says what the harness reaches today.
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    # Without naming each newly covered function: that starts a symbolizer, which reads the whole
    # program's line tables, for lines no one reads in a smoke run.
    r = run_one(build, opts.name, opts.binary, opts.seeds, opts.dict, opts.seconds, work / "corpus",
                work / "log.txt", extra=["-print_funcs=0"], input_seconds=opts.input_seconds)
    print(Path(r["log"]).read_text(errors="replace")[-6000:])
    print(f"{opts.name}: {r['runs']} runs, {r['speed']} exec/s, coverage {r['cov']} (floor {opts.floor}), "
          f"peak {r['rss']} MB")
    if r["status"] != 0 or r["findings"]:
        print(f"FAIL: finding {', '.join(r['findings']) or '(exit ' + str(r['status']) + ')'} "
              f"in {build / 'crashes' / opts.name}")
        return 1
    if r["cov"] < opts.floor:
        print(f"FAIL: coverage {r['cov']} is under the floor {opts.floor}: the harness no longer reaches its code")
        return 1
    return 0


def campaign(opts):
    build = Path(opts.build).resolve()
    manifest = build / "fuzzers.tsv"
    if not manifest.exists():
        print(f"fuzz.py: {manifest} is missing: configure the fuzz build first", file=sys.stderr)
        return 2
    harnesses = []
    for line in manifest.read_text().splitlines():
        if line.strip():
            fields = line.split("\t")
            name, binary, seeds, dictionary, floor = fields[:5]
            limit = float(fields[5]) if len(fields) > 5 and fields[5] else INPUT_SECONDS
            harnesses.append((name, binary, seeds, dictionary, int(floor), limit))
    wanted = [w for n in opts.names for w in re.split(r"[,\s]+", n) if w]
    known = {h[0] for h in harnesses}
    unknown = [w for w in wanted if w not in known]
    if unknown:
        print(f"fuzz.py: no harness named {', '.join(unknown)} (there are: {', '.join(sorted(known))})",
              file=sys.stderr)
        return 2
    if wanted:
        harnesses = [h for h in harnesses if h[0] in wanted]
    (build / "logs").mkdir(exist_ok=True)
    print(f"fuzzing {len(harnesses)} harnesses for {opts.seconds} s each, {opts.jobs} at once "
          f"(time factor {time_scale():g})", flush=True)
    results = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=opts.jobs) as pool:
        futures = [pool.submit(run_one, build, name, binary, seeds, dictionary, opts.seconds,
                               build / "corpus" / name, build / "logs" / f"{name}.log", input_seconds=limit)
                   for name, binary, seeds, dictionary, _, limit in harnesses]
        for f in concurrent.futures.as_completed(futures):
            r = f.result()
            print(f"  {r['name']} done", flush=True)
            results.append(r)
    floors = {h[0]: h[4] for h in harnesses}
    failed = False
    print(f"{'harness':<18} {'runs':>11} {'exec/s':>8} {'coverage':>9} {'floor':>6} {'corpus':>7} {'peak MB':>8}  findings")
    for r in sorted(results, key=lambda r: r["name"]):
        bad = r["findings"] or r["status"] != 0
        failed = failed or bad
        found = ", ".join(r["findings"]) if r["findings"] else (f"exit {r['status']}, see {r['log']}" if bad else "none")
        print(f"{r['name']:<18} {r['runs']:>11} {r['speed']:>8} {r['cov']:>9} {floors[r['name']]:>6} "
              f"{r['corpus']:>7} {r['rss']:>8}  {found}")
    if failed:
        print(f"findings are in {build / 'crashes'}; logs in {build / 'logs'}")
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="mode", required=True)
    s = sub.add_parser("smoke")
    s.add_argument("--build", required=True)
    s.add_argument("--name", required=True)
    s.add_argument("--binary", required=True)
    s.add_argument("--seeds", required=True)
    s.add_argument("--floor", type=int, required=True)
    s.add_argument("--dict", default="")
    s.add_argument("--seconds", type=int, default=3)
    s.add_argument("--input-seconds", type=float, default=INPUT_SECONDS)
    c = sub.add_parser("campaign")
    c.add_argument("--build", required=True)
    c.add_argument("--seconds", type=int, default=600)
    c.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    c.add_argument("names", nargs="*")
    opts = parser.parse_args()
    if opts.mode == "campaign" and (opts.seconds < 1 or opts.jobs < 1):
        parser.error("--seconds and --jobs must be at least 1")
    if opts.mode == "smoke" and not opts.input_seconds > 0:
        parser.error("--input-seconds must be above 0")
    return smoke(opts) if opts.mode == "smoke" else campaign(opts)


if __name__ == "__main__":
    sys.exit(main())
