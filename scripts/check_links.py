#!/usr/bin/env python3
"""The link closure of every library, checked against its object code: the `links` check of
check_structure.py (check_structure.py links BUILD_FOLDER).

The build folder's library-graph.txt (written by CMake) has one line per library of the build: name, type, the files that hold its code (the
archive, or the objects of an object library) and the libraries it links, tab-separated, lists
joined with ';'. Every symbol a library leaves undefined and another library of the project
defines must be defined in the library itself or in a library it reaches through its links. A
library that needs one above it (or beside it) links only because every program happens to link
both; the graph check of CMake cannot see that, the symbol tables can (`nm`).
"""

import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

GRAPH = "library-graph.txt"
CODE_SUFFIXES = (".a", ".o", ".so")
# Undefined symbols: "U", and weak ones ("w", "v") that may stay undefined.
UNDEFINED = "U"
WEAK_UNDEFINED = ("w", "v")


def read_graph(path):
    libraries = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            name, kind, files, deps = (line.split("\t") + ["", "", ""])[:4]
            libraries[name] = {
                "type": kind,
                "files": [p for p in files.split(";") if p],
                "deps": [d for d in deps.split(";") if d],
            }
    return libraries


def symbols(files):
    """(defined, undefined) external symbol names of the files (archives or objects)."""
    defined, undefined = set(), set()
    # Code only: an object library of a precompiled header also lists the header's image.
    present = [f for f in files if f.endswith(CODE_SUFFIXES) and os.path.exists(f)]
    if not present:
        return defined, undefined
    run = subprocess.run(["nm", "-P", "-g", *present], capture_output=True, text=True)
    if run.returncode != 0:
        raise RuntimeError(f"nm failed on {' '.join(present)}: {run.stderr.strip()}")
    out = run.stdout
    for line in out.splitlines():
        parts = line.split()
        # Member headers ("lib.a[x.o]:") and file headers end with a colon.
        if len(parts) < 2 or line.endswith(":"):
            continue
        name, kind = parts[0], parts[1]
        if kind == UNDEFINED:
            undefined.add(name)
        elif kind not in WEAK_UNDEFINED:
            defined.add(name)
    return defined, undefined - defined


def closure(libraries, name):
    seen, todo = set(), [name]
    while todo:
        lib = todo.pop()
        if lib in seen or lib not in libraries:
            continue
        seen.add(lib)
        todo.extend(libraries[lib]["deps"])
    return seen


def demangle(names):
    if not names:
        return {}
    try:
        out = subprocess.run(["c++filt"], input="\n".join(names), check=True, capture_output=True, text=True).stdout
        return dict(zip(names, out.splitlines()))
    except (OSError, subprocess.CalledProcessError):
        return {n: n for n in names}


def check(libraries):
    """Faults as (library, symbol, providers) of undefined symbols outside the link closure."""
    with_code = {n: lib for n, lib in libraries.items() if lib["files"]}
    missing = [f"{n}: {f}" for n, lib in with_code.items() for f in lib["files"]
               if f.endswith(CODE_SUFFIXES) and not os.path.exists(f)]
    with ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
        tables = dict(zip(with_code, pool.map(lambda n: symbols(with_code[n]["files"]), with_code)))
    providers = {}
    for name, (defined, _) in tables.items():
        for symbol in defined:
            providers.setdefault(symbol, set()).add(name)
    faults = []
    for name, (_, undefined) in sorted(tables.items()):
        reach = closure(libraries, name)
        for symbol in sorted(undefined):
            where = providers.get(symbol)
            if where and not where & reach:
                faults.append((name, symbol, sorted(where)))
    return faults, missing


def check_build(folder):
    """Fault lines for the build folder `folder` (its library-graph.txt)."""
    graph = os.path.join(folder, GRAPH)
    if not os.path.isfile(graph):
        return [f"{graph}: no library graph (configure the build folder with CMake first)"]
    faults, missing = check(read_graph(graph))
    for line in missing:
        print(f"not built, left out: {line}", file=sys.stderr)
    names = demangle([symbol for _, symbol, _ in faults])
    return [f"{lib} needs `{names.get(symbol, symbol)}`, defined in {', '.join(where)}, which it does not link"
            for lib, symbol, where in faults]
