#!/usr/bin/env python3
"""The units that compile each header alone: every header is in one chain, after only headers it
includes itself; compiled, they pass a tree whose headers include what they use and fail the header
that leans on another's include; a second run leaves unchanged units alone."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
import header_chains  # noqa: E402

TREE = {
    "a/base.h": '#pragma once\n#include <string>\nstruct Base { std::string s; };\n',
    "a/mid.h": '#pragma once\n#include "a/base.h"\nstruct Mid : Base {};\n',
    "b/top.h": '#pragma once\n#include "a/mid.h"\n#include "b/side.h"\nstruct Top : Mid { Side side; };\n',
    "b/side.h": '#pragma once\nstruct Side {};\n',
    "b/other.h": '#pragma once\n#include "a/base.h"\nstruct Other : Base {};\n',
    # Uses Base without including it: compiles only after a header that brings it in.
    "b/leaning.h": '#pragma once\nstruct Leaning : Base {};\n',
    # An include cycle must not hang the chaining.
    "c/x.h": '#pragma once\n#include "c/y.h"\nstruct X {};\n',
    "c/y.h": '#pragma once\n#include "c/x.h"\nstruct Y {};\n',
}


def compiler():
    for name in (os.environ.get("CXX", ""), "clang++-14", "c++", "g++", "clang++"):
        if name and shutil.which(name):
            return name
    return None


class HeaderChains(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp())
        self.root, self.out = self.dir / "src", self.dir / "out"
        for path, text in TREE.items():
            (self.root / path).parent.mkdir(parents=True, exist_ok=True)
            (self.root / path).write_text(text)
        self.list = self.dir / "headers.txt"
        self.list.write_text("\n".join(TREE) + "\n")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def run_chains(self):
        self.assertEqual(header_chains.main(["--root", str(self.root), "--list", str(self.list),
                                             "--out", str(self.out)]), 0)

    def test_each_header_once_after_only_its_own_includes(self):
        includes = header_chains.read_includes(self.root, list(TREE))
        reach = header_chains.closures(includes)
        chains = header_chains.chains(includes)
        flat = [h for c in chains for h in c]
        self.assertCountEqual(flat, TREE)
        for chain in chains:
            for i, h in enumerate(chain):
                self.assertTrue(set(chain[:i]) <= reach[h], f"{chain}: {h} comes after what it does not include")
        # What is shared is read once: base, mid and top go in one unit.
        self.assertIn(["a/base.h", "a/mid.h", "b/top.h"], chains)

    def test_compiled_units_fail_only_the_leaning_header(self):
        cxx = compiler()
        if not cxx:
            self.skipTest("no C++ compiler")
        self.run_chains()
        failed = []
        for unit in sorted(self.out.rglob("*.cpp")):
            r = subprocess.run([cxx, "-std=c++20", "-fsyntax-only", "-I", str(self.root), str(unit)],
                               capture_output=True, text=True)
            if r.returncode != 0:
                failed.append((unit.relative_to(self.out).as_posix(), r.stderr))
        self.assertEqual([f[0] for f in failed], ["b/leaning.cpp"], failed)
        self.assertIn("leaning.h", failed[0][1])

    def test_a_second_run_rewrites_only_what_changed(self):
        self.run_chains()
        units = {p: p.stat().st_mtime_ns for p in self.out.rglob("*.cpp")}
        self.run_chains()
        self.assertEqual(units, {p: p.stat().st_mtime_ns for p in self.out.rglob("*.cpp")})
        # top stops including mid: mid's chain ends at mid now, and top's unit no longer holds it.
        (self.root / "b/top.h").write_text('#pragma once\n#include "b/side.h"\nstruct Top { Side side; };\n')
        self.run_chains()
        self.assertNotIn("a/mid.h", (self.out / "b/top.cpp").read_text())
        self.assertIn('#include "a/mid.h"', (self.out / "a/mid.cpp").read_text())


if __name__ == "__main__":
    unittest.main()
