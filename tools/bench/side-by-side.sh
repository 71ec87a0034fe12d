#!/usr/bin/env bash
# The benchmark programs of a base commit beside those of the work tree, on one pinned core. The
# base commit's files are taken out of git (git archive) into a tree of their own under --trees
# (kept there for the next call), the work tree's files as they lie, uncommitted changes
# included. Each is built in a build folder of its own (BASE-TREE/build/bench and build/bench of
# the work tree: the same depth under each, so ccache shares what compiles alike) with the
# configuration `make build-release` gives (`make release-config`, the work tree's for both
# sides), and only the programs asked. Then every round runs each program of both builds, one
# after the other on the same core, the base first in odd rounds and the work tree first in even
# ones, so that both see the machine of the same minutes.
#
#   tools/bench/side-by-side.sh --base COMMIT [--programs "NAME..."] [--filter REGEX] [--alone]
#                               [--core C] [--rounds N] [--min-time S] [--jobs N] [--trees DIR]
#                               [--no-build]
#   tools/bench/side-by-side.sh --table RUNS-FOLDER
#
# --programs  the benchmark programs (default: every zelmar_add_benchmark of the work tree); one
#             the base commit does not have is built and run for the work tree alone
# --filter    passed on as --benchmark_filter
# --alone     each benchmark in a process of its own (as `--benchmark_filter=^NAME$`), so that
#             none runs on a heap another one has left
# --core      the core both builds run on (default: the last one)
# --rounds    rounds of both builds (default 5; 0 builds and runs nothing)
# --min-time  passed on as --benchmark_min_time, in seconds (default: the library's)
# --jobs      compile jobs (default 3)
# --trees     where the base commits' trees lie (default: build/side-by-side of the work tree)
# --no-build  runs what the build folders hold
# --table     prints the table of an earlier call from the runs it kept
#
# Prints, for each benchmark, the median over the rounds of each build's CPU time and real time
# (in the benchmark's unit), the ratio of the work tree's medians to the base's (below 1: the
# work tree is faster), and the spread of the CPU time's ratio within each round (the two builds
# of a round ran within seconds of each other), as a Markdown table; then the load average
# before and after. The
# JSON output of every run stays in the trees folder (runs-BASE-DATE/).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
base=""
programs=""
filter=""
alone=0
core=$(($(nproc) - 1))
rounds=5
min_time=""
jobs=3
trees="$root/build/side-by-side"
build=1
table=""

source "$here/usage.sh"

count() {
    [[ "$2" =~ ^[0-9]+$ ]] || { echo "side-by-side: $1 needs a whole number, not '$2'" >&2; exit 2; }
}

while [[ $# -gt 0 ]]; do
    case "$1" in
        --base) [[ $# -ge 2 ]] || usage; base="$2"; shift 2 ;;
        --programs) [[ $# -ge 2 ]] || usage; programs="$2"; shift 2 ;;
        --filter) [[ $# -ge 2 ]] || usage; filter="$2"; shift 2 ;;
        --alone) alone=1; shift ;;
        --core) [[ $# -ge 2 ]] || usage; count "$1" "$2"; core="$2"; shift 2 ;;
        --rounds) [[ $# -ge 2 ]] || usage; count "$1" "$2"; rounds="$2"; shift 2 ;;
        --min-time)
            [[ $# -ge 2 && "$2" =~ ^[0-9]+([.][0-9]+)?$ ]] || { echo "side-by-side: --min-time needs seconds" >&2; exit 2; }
            min_time="$2"; shift 2 ;;
        --jobs) [[ $# -ge 2 ]] || usage; count "$1" "$2"; [[ "$2" -ge 1 ]] || usage; jobs="$2"; shift 2 ;;
        --trees) [[ $# -ge 2 ]] || usage; trees="$2"; shift 2 ;;
        --no-build) build=0; shift ;;
        --table) [[ $# -ge 2 && -d "$2" ]] || { echo "side-by-side: --table needs a runs folder" >&2; exit 2; }; table="$2"; shift 2 ;;
        -h | --help) usage 0 ;;
        *) echo "side-by-side: unknown argument '$1'" >&2; usage ;;
    esac
done
# The table of the runs in folder $1, the base commit named $2.
print_table() {
    python3 - "$1" "$2" <<'EOF'
import glob, json, os, statistics, sys

runs, short = sys.argv[1], sys.argv[2]
times = {}  # (program, benchmark) -> side -> round -> [(cpu, real)]
units = {}
for path in sorted(glob.glob(os.path.join(runs, "*.json"))):
    side, program, rnd = os.path.basename(path).split(".")[:3]
    try:
        with open(path) as f:
            data = json.load(f)
    except (OSError, ValueError):
        continue
    for b in data.get("benchmarks", []):
        if b.get("run_type") == "aggregate" or "error_occurred" in b:
            continue
        key = (program, b["name"])
        units[key] = b.get("time_unit", "ns")
        times.setdefault(key, {}).setdefault(side, {}).setdefault(int(rnd), []).append((b["cpu_time"], b["real_time"]))

def fmt(x):
    return f"{x:.3g}" if x < 1000 else f"{x:.0f}"

def per_round(side, i):
    return {r: statistics.median(t[i] for t in ts) for r, ts in side.items()}

print(f"| program | benchmark | {short}: CPU / real (median) | work tree: CPU / real (median) "
      "| ratio of the medians, CPU / real | ratio within a round, CPU (min / median / max) |")
print("|---|---|---|---|---|---|")
for key in sorted(times):
    sides = times[key]
    cols, medians = [], {}
    for side in ("base", "work"):
        if side in sides:
            cpu, real = (statistics.median(per_round(sides[side], i).values()) for i in (0, 1))
            medians[side] = (cpu, real)
            cols.append(f"{fmt(cpu)} / {fmt(real)} {units[key]}")
        else:
            cols.append("-")
    ratio, paired = "-", "-"
    if len(medians) == 2 and min(medians["base"]) > 0:
        ratio = " / ".join(f"{medians['work'][i] / medians['base'][i]:.2f}" for i in (0, 1))
        b, w = per_round(sides["base"], 0), per_round(sides["work"], 0)
        r = sorted(w[n] / b[n] for n in b if n in w and b[n] > 0)
        if r:
            paired = f"{r[0]:.2f} / {statistics.median(r):.2f} / {r[-1]:.2f}"
    print(f"| `{key[0]}` | `{key[1]}` | {cols[0]} | {cols[1]} | {ratio} | {paired} |")
EOF
}

if [[ -n "$table" ]]; then
    name=$(basename "$table")
    name=${name#runs-}
    print_table "$table" "${name%%-*}"
    exit 0
fi
[[ -n "$base" ]] || { echo "side-by-side: --base COMMIT is needed" >&2; usage; }
base_hash=$(git -C "$root" rev-parse --verify --quiet "$base^{commit}") ||
    { echo "side-by-side: no commit '$base'" >&2; exit 2; }
short=$(git -C "$root" rev-parse --short "$base_hash")
[[ "$core" -lt $(nproc) ]] || { echo "side-by-side: no core $core (this machine has $(nproc))" >&2; exit 2; }

# The benchmark programs a tree declares.
declared() {
    grep -rhoE --include=CMakeLists.txt 'zelmar_add_benchmark\(NAME [A-Za-z0-9_]+' "$1" \
        --exclude-dir=build | awk '{ print $2 }' | sort -u
}

mkdir -p "$trees"
base_src="$trees/$base_hash"
if [[ ! -f "$base_src/CMakeLists.txt" ]]; then
    echo "side-by-side: taking $short out of git into $base_src" >&2
    rm -rf "$base_src.part"
    mkdir -p "$base_src.part"
    git -C "$root" archive "$base_hash" | tar -x -C "$base_src.part"
    mv "$base_src.part" "$base_src"
fi

[[ -n "$programs" ]] || programs=$(declared "$root" | tr '\n' ' ')
base_has=" $(declared "$base_src" | tr '\n' ' ') "
base_programs=()
for p in $programs; do
    [[ "$base_has" == *" $p "* ]] && base_programs+=("$p")
done

# Configures and builds the asked programs of one tree, in its build/bench folder.
build_tree() {
    local src="$1"
    shift
    [[ $# -gt 0 ]] || return 0
    # ccache compares the trees' sources by paths relative to each tree (as the Makefile does).
    CCACHE_BASEDIR="$src" CCACHE_NOHASHDIR=1 cmake -S "$src" -B "$src/build/bench" -G Ninja \
        $(make -s -C "$root" release-config) >/dev/null
    CCACHE_BASEDIR="$src" CCACHE_NOHASHDIR=1 cmake --build "$src/build/bench" -j "$jobs" --target "$@" >&2
}
if [[ "$build" == 1 ]]; then
    echo "side-by-side: building ${base_programs[*]:-nothing} of $short" >&2
    build_tree "$base_src" "${base_programs[@]}"
    echo "side-by-side: building $programs of the work tree" >&2
    # shellcheck disable=SC2086
    build_tree "$root" $programs
fi

[[ "$rounds" -gt 0 ]] || exit 0

runs="$trees/runs-$short-$(date -u +%Y%m%dT%H%M%S)"
mkdir -p "$runs"

# One run of one program of one side: every benchmark at once, or each in a process of its own.
run_program() {
    local side="$1" program="$2" round="$3" bin names name i=0
    if [[ "$side" == base ]]; then bin="$base_src/build/bench/bin/$program"; else bin="$root/build/bench/bin/$program"; fi
    [[ -x "$bin" ]] || return 0
    local args=(--benchmark_out_format=json)
    [[ -n "$min_time" ]] && args+=(--benchmark_min_time="$min_time")
    if [[ "$alone" == 0 ]]; then
        [[ -n "$filter" ]] && args+=(--benchmark_filter="$filter")
        taskset -c "$core" "$bin" "${args[@]}" --benchmark_out="$runs/$side.$program.$round.json" >/dev/null 2>&1 ||
            echo "side-by-side: $side $program failed in round $round" >&2
        return 0
    fi
    names=$("$bin" --benchmark_list_tests ${filter:+--benchmark_filter="$filter"} 2>/dev/null) || return 0
    while IFS= read -r name; do
        [[ -n "$name" ]] || continue
        i=$((i + 1))
        taskset -c "$core" "$bin" "${args[@]}" --benchmark_filter="^$(printf '%s' "$name" | sed 's/[][\\.*^$+?(){}|]/\\&/g')\$" \
            --benchmark_out="$runs/$side.$program.$round.$i.json" >/dev/null 2>&1 ||
            echo "side-by-side: $side $program $name failed in round $round" >&2
    done <<<"$names"
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
start=$(date -u +%H:%M)
for round in $(seq 1 "$rounds"); do
    echo "side-by-side: round $round of $rounds" >&2
    for p in $programs; do
        if ((round % 2 == 1)); then
            run_program base "$p" "$round"
            run_program work "$p" "$round"
        else
            run_program work "$p" "$round"
            run_program base "$p" "$round"
        fi
    done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

print_table "$runs" "$short"
echo
echo "core $core, $rounds rounds, $start-$(date -u +%H:%M) UTC, load average $load_before before, $load_after after; runs in $runs"
