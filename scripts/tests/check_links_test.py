#!/usr/bin/env python3
"""The link-closure check judges small libraries built here: a closed graph passes; a library that
needs a function or a class's type information from one it does not link is found."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
import check_links  # noqa: E402

SOURCES = {
    # The bottom library; its own use of the C library is no project symbol.
    "base": '#include <cstdio>\nint base() { std::puts("base"); return 1; }\n',
    # Uses the bottom library.
    "middle": "int base();\nint middle() { return base() + 1; }\n",
    # Casts to a class whose key function, and so its type information, lives in "top".
    "lower": "struct Delegate { virtual ~Delegate(); };\nstruct App : Delegate { ~App() override; };\n"
             "bool isApp(Delegate* d) { return dynamic_cast<App*>(d) != nullptr; }\n",
    "top": "struct Delegate { virtual ~Delegate(); };\nDelegate::~Delegate() = default;\n"
           "struct App : Delegate { ~App() override; };\nApp::~App() = default;\n"
           "bool isApp(Delegate* d);\nint base();\nint top() { App a; return isApp(&a) + base(); }\n",
}


def compiler():
    for name in (os.environ.get("CXX", ""), "c++", "g++", "clang++"):
        if name and shutil.which(name):
            return name
    return None


class LinkClosure(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cxx = compiler()
        if not cxx or not shutil.which("nm") or not shutil.which("ar"):
            raise unittest.SkipTest("needs a C++ compiler, ar and nm")
        cls.dir = tempfile.TemporaryDirectory()
        cls.archives = {}
        for name, code in SOURCES.items():
            source = os.path.join(cls.dir.name, name + ".cpp")
            obj = os.path.join(cls.dir.name, name + ".o")
            archive = os.path.join(cls.dir.name, "lib" + name + ".a")
            with open(source, "w") as f:
                f.write(code)
            subprocess.run([cxx, "-std=c++17", "-c", source, "-o", obj], check=True)
            subprocess.run(["ar", "rcs", archive, obj], check=True)
            cls.archives[name] = archive

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def faults(self, deps, names=None):
        graph = os.path.join(self.dir.name, "library-graph.txt")
        with open(graph, "w") as f:
            for name, archive in self.archives.items():
                if names and name not in names:
                    continue
                f.write(f"{name}\tSTATIC_LIBRARY\t{archive}\t{';'.join(deps.get(name, []))}\n")
            f.write("headers\tINTERFACE_LIBRARY\t\tbase\n")
        faults, missing = check_links.check(check_links.read_graph(graph))
        self.assertEqual(missing, [])
        return [(lib, check_links.demangle([sym])[sym], where) for lib, sym, where in faults]

    def test_a_closed_graph_passes(self):
        # Reaching "base" through an interface library counts as linking it.
        self.assertEqual(self.faults({"middle": ["headers"]}, names=("base", "middle")), [])

    def test_each_missing_link_is_found(self):
        cases = [
            ({"top": ["lower", "middle"]}, ("middle", "base()", ["base"])),
            ({"middle": ["base"], "top": ["middle"]}, ("top", "isApp(Delegate*)", ["lower"])),
            # The hidden link upwards: the lower library needs the type information of the top one's class.
            ({"middle": ["base"], "top": ["lower", "middle"], "lower": []}, None),
        ]
        for deps, expected in cases[:2]:
            with self.subTest(deps=deps):
                self.assertIn(expected, self.faults(deps))
        found = self.faults(cases[2][0])
        self.assertTrue(any(lib == "lower" and "typeinfo for App" in sym and where == ["top"]
                            for lib, sym, where in found), found)


if __name__ == "__main__":
    unittest.main()
