#!/usr/bin/env bash
# The cost of a clean `make test`: a fresh clone of the repository, built and tested with the
# compiler cache off, each phase timed on its own. Every recipe line that make runs goes through a
# timing shell, so each phase (deps, each configure and build, each test run) reports its wall time
# and the CPU time (user + system) of everything it started. CPU time hardly moves with the load of
# other work on the machine, wall time does: the load average is sampled throughout and printed.
#
#   tools/bench/build-time.sh [--rev REV] [--work DIR] [--keep] [--touch FILE]... [REPO]
#
#   REPO      the repository to clone (default: the one this script is in); REV its revision (HEAD)
#   --work    where the clone goes (default: a new folder under /tmp), removed at the end unless --keep
#   --touch   after the run, how many compile units the test build would redo when FILE changes
#             (a dry run of ninja, nothing is compiled); may be given several times
#   JOBS      the cores make, ninja and CTest use (default: the cores this process may run on)
#
# Pin the run to some cores with taskset, e.g. `JOBS=2 taskset -c 0,1 tools/bench/build-time.sh`.
# Prints the phases, the compile units and summed compile time of each build, the 20 most
# expensive compile units (from each build's .ninja_log), and exits with make's status.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/usage.sh"

repo=$(cd "$(dirname "$0")/../.." && pwd)
rev=HEAD
work=""
keep=0
touches=()
while [[ $# -gt 0 ]]; do
    case "$1" in
        --rev) rev="${2:?}"; shift 2 ;;
        --work) work="${2:?}"; shift 2 ;;
        --keep) keep=1; shift ;;
        --touch) touches+=("${2:?}"); shift 2 ;;
        -h|--help) usage 0 ;;
        -*) usage ;;
        *) repo="$1"; shift ;;
    esac
done
jobs="${JOBS:-$(nproc)}"

if [[ -z "$work" ]]; then
    work=$(mktemp -d /tmp/zelmar-build-time.XXXXXX)
elif [[ -e "$work" ]]; then
    echo "build-time: $work exists; give a new folder" >&2
    exit 2
fi
mkdir -p "$work"
samples="$work/load.txt"
cleanup() {
    [[ -n "${sampler:-}" ]] && kill "$sampler" 2>/dev/null || true
    if [[ $keep == 0 ]]; then rm -rf "$work"; fi
}
trap cleanup EXIT

git clone --quiet --no-local "$repo" "$work/src"
git -C "$work/src" checkout --quiet --detach "$rev"
commit=$(git -C "$work/src" rev-parse --short HEAD)

# The timing shell: make runs each recipe line as `SHELL -c LINE`; this one runs it under
# /usr/bin/time and appends start, wall, user, system and the line to the phase log.
phases="$work/phases.tsv"
: >"$phases"
cat >"$work/timed-sh" <<EOF
#!/bin/bash
[[ "\$1" == -c ]] || exec /bin/sh "\$@"
start=\$(date +%s.%N)
/usr/bin/time -f '%e	%U	%S' -o "$work/time.\$\$" /bin/sh "\$@" && rc=0 || rc=\$?
printf '%s\t%s\t%s\n' "\$start" "\$(tail -n 1 "$work/time.\$\$")" "\${2//[$'\t\n']/ }" >>"$phases"
rm -f "$work/time.\$\$"
exit \$rc
EOF
chmod +x "$work/timed-sh"

(while :; do cut -d' ' -f1 /proc/loadavg >>"$samples"; sleep 15; done) &
sampler=$!

echo "build-time: $repo at $commit, JOBS=$jobs, cores allowed: $(nproc) ($(taskset -pc $$ 2>/dev/null | sed 's/.*: //')), of $(nproc --all)"
echo "build-time: start $(date '+%F %T'), $(uptime | sed 's/.*load/load/')"
log="$work/make.log"
start=$(date +%s.%N)
status=0
(cd "$work/src" && CCACHE_DISABLE=1 make test JOBS="$jobs" SHELL="$work/timed-sh") >"$log" 2>&1 || status=$?
end=$(date +%s.%N)
echo "build-time: end   $(date '+%F %T'), $(uptime | sed 's/.*load/load/'); make test status $status"
kill "$sampler" 2>/dev/null || true
sampler=""
if [[ $status != 0 ]]; then
    keep=1
    tail -n 40 "$log"
    echo "build-time: make test failed; the clone and its log stay in $work"
fi

# CTest's summary of each test run: how many tests ran.
grep -E 'tests passed, .* tests failed out of' "$log" | sed 's/^/ctest: /' || true

python3 - "$phases" "$start" "$end" "$samples" "$work/src" <<'PY'
import glob, os, re, sys
phases, start, end, samples, src = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), sys.argv[4], sys.argv[5]

def phase_of(line):
    if "install-deps" in line: return "deps"
    m = re.search(r"cmake -S \S+ -B build/(\w+)", line)
    if m: return "configure " + m.group(1)
    m = re.search(r"cmake --build build/(\w+)", line)
    if m: return "build " + m.group(1)
    m = re.search(r"cd build/(\w+) && .*ctest", line)
    if m: return "test " + m.group(1)
    return None  # a nested make, whose own lines are timed one by one

rows = []
for entry in open(phases):
    t0, wall, user, sys_, line = entry.rstrip("\n").split("\t", 4)
    name = phase_of(line)
    if name: rows.append((float(t0), name, float(wall), float(user) + float(sys_)))
rows.sort()
print(f"\n{'phase':<22}{'wall s':>10}{'cpu s':>10}")
# A phase that starts before the ones started earlier have ended runs beside them (the
# ThreadSanitizer build beside the tests): its wall time is not added to theirs.
ended, beside = 0.0, False
for t0, name, wall, cpu in rows:
    mark = " *" if t0 < ended - 0.5 else ""
    beside = beside or bool(mark)
    ended = max(ended, t0 + wall)
    print(f"{name:<22}{wall:>10.1f}{cpu:>10.1f}{mark}")
total_cpu = sum(r[3] for r in rows)
wall = end - start
print(f"{'total':<22}{wall:>10.1f}{total_cpu:>10.1f}   ({int(wall // 60)} min {wall % 60:.0f} s wall)")
if beside:
    print("* started while the phases before it were still running")
loads = [float(x) for x in open(samples).read().split()] if os.path.exists(samples) else []
if loads:
    print(f"load average (1 min) during the run: mean {sum(loads) / len(loads):.1f}, "
          f"min {min(loads):.1f}, max {max(loads):.1f} ({len(loads)} samples)")

units = []
print(f"\n{'build':<10}{'units':>8}{'compile s':>12}   (summed wall time of each compile in .ninja_log)")
for log in sorted(glob.glob(os.path.join(src, "build", "*", ".ninja_log"))):
    build = os.path.basename(os.path.dirname(log))
    last = {}
    for entry in open(log):
        if entry.startswith("#"): continue
        f = entry.rstrip("\n").split("\t")
        if len(f) >= 4 and f[3].endswith(".o"):
            last[f[3]] = (int(f[1]) - int(f[0])) / 1000.0
    units += [(s, build, out) for out, s in last.items()]
    print(f"{build:<10}{len(last):>8}{sum(last.values()):>12.1f}")
if beside:
    print("(the compiles of a build marked * waited for the cores at the lowest priority: their wall\n"
          " time is no measure of their cost)")
print("\nthe 20 most expensive compile units:")
for s, build, out in sorted(units, reverse=True)[:20]:
    out = re.sub(r"CMakeFiles/[^/]+\.dir/", "", out)
    print(f"{s:>8.1f} s  {build:<6} {out}")
PY

# What a change to one file costs: the compile units the test build would redo, from a dry run.
for file in "${touches[@]}"; do
    if [[ ! -e "$work/src/$file" ]]; then
        echo "touch $file: not in this revision"
        continue
    fi
    # The file gets its old time back afterwards, so each dry run counts one file's users alone.
    touch -r "$work/src/$file" "$work/mtime"
    touch "$work/src/$file"
    dir="$work/src/build/test"
    total=$(ninja -C "$dir" -t targets all | grep -cE '\.o: C(XX)?_COMPILER' || true)
    redo=$(ninja -C "$dir" -n | grep -cE 'Building C(XX)? object' || true)
    touch -r "$work/mtime" "$work/src/$file"
    echo "touch $file: the test build would recompile $redo of its $total units"
done
exit "$status"
