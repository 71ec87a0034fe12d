#!/usr/bin/env python3
"""Writes the compile units that check each project header compiles on its own.

  header_chains.py --root SRC --list HEADERS --out DIR

HEADERS names one header a line (paths from SRC). For each, DIR gets the one-line source
DIR/<header without .h>.cpp. A unit compiles its headers in a chain: the first alone, and each next
one after only headers it includes itself, directly or through others. So every header of a chain is
compiled with nothing before it that it would not bring in itself, and the headers it shares with
the one before it are read once instead of once each. The unit of a chain is the source named after
its last header; the sources of the other headers of the chain only name where they are checked.

The chains follow the headers' quoted includes as they are now: the command runs again whenever a
header changes, and rewrites only the sources whose text changes.
"""
import argparse
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def read_includes(root, headers):
    """Each header's quoted includes that are headers of the list."""
    known = set(headers)
    includes = {}
    for h in headers:
        try:
            text = (root / h).read_text(errors="replace")
        except OSError:
            text = ""
        includes[h] = [i for i in INCLUDE.findall(text) if i in known and i != h]
    return includes


def closures(includes):
    """Each header's headers of the list, included directly or through others."""
    done = {}

    def visit(h, path):
        if h in done:
            return done[h]
        reached = set()
        for i in includes[h]:
            reached.add(i)
            if i not in path:  # an include cycle is followed once round
                reached |= visit(i, path | {i})
        done[h] = reached
        return reached

    for h in sorted(includes):
        visit(h, {h})
    return done


def chains(includes):
    """Chains covering every header once, each header's chain predecessors among its own includes.

    Largest first: a chain starts at the header with the most to read that no chain holds yet and
    goes down, each time to the header of its includes with the most to read that no chain holds."""
    reach = closures(includes)
    size = {h: len(reach[h]) for h in includes}
    covered = set()
    result = []
    for h in sorted(includes, key=lambda x: (-size[x], x)):
        if h in covered:
            continue
        chain = [h]
        covered.add(h)
        current = h
        while True:
            candidates = [p for p in reach[current] if p not in covered and current not in reach[p]]
            if not candidates:
                break
            current = min(candidates, key=lambda x: (-size[x], x))
            chain.append(current)
            covered.add(current)
        chain.reverse()  # the one with least to read first
        result.append(chain)
    return result


def source_of(out, header):
    return out / (header.removesuffix(".h") + ".cpp")


def write_if_changed(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    try:
        if path.read_text() == text:
            return
    except OSError:
        pass
    path.write_text(text)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True)
    parser.add_argument("--list", required=True)
    parser.add_argument("--out", required=True)
    opts = parser.parse_args(argv)
    root, out = Path(opts.root), Path(opts.out)
    headers = [line.strip() for line in Path(opts.list).read_text().splitlines() if line.strip()]
    for chain in chains(read_includes(root, headers)):
        last = chain[-1]
        lines = "".join(f'#include "{h}"\n' for h in chain)
        write_if_changed(source_of(out, last), lines)
        for h in chain[:-1]:
            write_if_changed(source_of(out, h), f"// {h} is compiled in the unit of {last}.\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
