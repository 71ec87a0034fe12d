#!/usr/bin/env python3
"""A test program's run of all its tests and the entries of its tests, against a stand-in program
that prints what a GoogleTest program prints: every test ends as it did in the program's run, and
a test whose result that run cannot tell runs alone."""

import os
import stat
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
RUNNER = os.path.join(SCRIPTS, "test_program.py")
CASE = os.path.join(SCRIPTS, "test_case.sh")
TESTS = ["Suite.Passes", "Suite.Fails", "Suite.Skips", "Typed/Param.Case/0"]

# The stand-in: MODE says how its run of every test goes; a run of one test (--gtest_filter=NAME
# with nothing else) prints "ALONE NAME" and passes.
PROGRAM = textwrap.dedent(f"""\
    #!{sys.executable}
    import os, sys, time
    tests = {TESTS!r}
    mode = os.environ["MODE"]
    if len(sys.argv) > 1 and sys.argv[1].startswith("--gtest_filter="):
        print("ALONE " + sys.argv[1].split("=", 1)[1])
        sys.exit(0)
    total = int(os.environ.get("GTEST_TOTAL_SHARDS", "1"))
    index = int(os.environ.get("GTEST_SHARD_INDEX", "0"))
    for name in tests[index::total]:
        print("[ RUN      ] " + name, flush=True)
        if name == "Suite.Fails" and mode in ("crash", "hang"):
            print("ERROR: something bad in " + name, flush=True)
            if mode == "hang":
                time.sleep(60)
            os.abort()
        if name == tests[-1] and mode == "garbled":
            print("partial line without an end", end="")
        if name == "Suite.Fails" and mode == "fail":
            print("file.cpp:12: Failure")
            print("[  FAILED  ] " + name + " (3 ms)")
        elif name == "Suite.Skips":
            print("[  SKIPPED ] " + name + " (0 ms)")
        else:
            print("[       OK ] " + name + " (1 ms)")
    print("[  FAILED  ] Suite.Fails")  # the summary's line, no time: not a result
    failed = mode == "fail" and "Suite.Fails" in tests[index::total]
    sys.exit(1 if failed else 23 if mode == "leak" else 0)
    """)


class TestProgramRun(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.program = os.path.join(self.dir.name, "stand_in_tests")
        with open(self.program, "w") as f:
            f.write(PROGRAM)
        os.chmod(self.program, stat.S_IRWXU)
        self.results = os.path.join(self.dir.name, "results")
        self.part = os.path.join(self.results, "1")

    def tearDown(self):
        self.dir.cleanup()

    def run_all(self, mode, timeout=30, part="1/1"):
        folder = os.path.join(self.results, part.split("/")[0])
        done = subprocess.run([sys.executable, RUNNER, "--results", folder, "--timeout", str(timeout), "--part", part,
                               "--", self.program], env={**os.environ, "MODE": mode}, capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return done.stdout

    def case(self, name, mode="ok"):
        done = subprocess.run(["/bin/sh", CASE, self.results, self.program, "--gtest_filter=" + name,
                               "--gtest_also_run_disabled_tests"], env={**os.environ, "MODE": mode},
                              capture_output=True, text=True)
        return done.returncode, done.stdout

    def test_each_test_ends_as_it_did_in_the_run_or_runs_alone(self):
        # mode: {test: (exit status, text its entry prints)}
        table = {
            "ok": {"Suite.Passes": (0, "[       OK ] Suite.Passes"), "Suite.Fails": (0, "[       OK ] Suite.Fails"),
                   "Suite.Skips": (0, "[  SKIPPED ] Suite.Skips"),
                   "Typed/Param.Case/0": (0, "[       OK ] Typed/Param.Case/0")},
            "fail": {"Suite.Passes": (0, "[       OK ]"), "Suite.Fails": (1, "file.cpp:12: Failure"),
                     "Suite.Skips": (0, "[  SKIPPED ]"), "Typed/Param.Case/0": (0, "[       OK ]")},
            # The test running at the crash fails with what it printed; the rest run alone.
            "crash": {"Suite.Passes": (0, "[       OK ]"), "Suite.Fails": (1, "something bad in Suite.Fails"),
                      "Suite.Skips": (0, "ALONE Suite.Skips"), "Typed/Param.Case/0": (0, "ALONE Typed/Param.Case/0")},
            "hang": {"Suite.Passes": (0, "[       OK ]"), "Suite.Fails": (1, "the program stopped in this test"),
                     "Suite.Skips": (0, "ALONE Suite.Skips"), "Typed/Param.Case/0": (0, "ALONE Typed/Param.Case/0")},
            # A result line that does not start a line is no result: that test runs alone, even as
            # the last test of a program that succeeded.
            "garbled": {"Suite.Passes": (0, "[       OK ]"), "Suite.Fails": (0, "[       OK ]"),
                        "Suite.Skips": (0, "[  SKIPPED ]"), "Typed/Param.Case/0": (0, "ALONE Typed/Param.Case/0")},
            # Every test passed, yet the program failed (a leak at exit): no result is trusted.
            "leak": {name: (0, "ALONE " + name) for name in TESTS},
        }
        for mode, expected in table.items():
            with self.subTest(mode=mode):
                self.run_all(mode, timeout=2 if mode == "hang" else 30)
                for name, (status, text) in expected.items():
                    got_status, got_text = self.case(name, mode)
                    self.assertEqual(got_status, status, f"{name}: {got_text}")
                    self.assertIn(text, got_text, name)

    def test_a_result_is_used_once_and_only_by_the_run_that_made_it(self):
        self.run_all("fail")
        self.assertEqual(self.case("Suite.Fails")[0], 1)
        self.assertEqual(self.case("Suite.Fails"), (0, "ALONE Suite.Fails\n"), "used once")
        # Another caller's run (another CTest run) left the results.
        subprocess.run(["/bin/sh", "-c", '"$@"; true', "sh", sys.executable, RUNNER, "--results", self.part,
                        "--", self.program], env={**os.environ, "MODE": "fail"}, check=True, capture_output=True)
        self.assertTrue(os.path.exists(os.path.join(self.part, "cases", "Suite.Fails.fail")))
        self.assertEqual(self.case("Suite.Fails"), (0, "ALONE Suite.Fails\n"))

    def test_a_program_run_in_parts_serves_each_test_from_its_part(self):
        for part in ("1/2", "2/2"):
            self.assertIn("2 tests ran", self.run_all("fail", part=part))
        for name, status in (("Suite.Passes", 0), ("Suite.Fails", 1), ("Suite.Skips", 0), ("Typed/Param.Case/0", 0)):
            got_status, got_text = self.case(name)
            self.assertEqual(got_status, status, got_text)
            self.assertNotIn("ALONE", got_text)

    def test_other_uses_of_the_program_pass_through(self):
        self.run_all("fail")
        done = subprocess.run(["/bin/sh", CASE, self.results, self.program, "--gtest_filter=Suite.*"],
                              env={**os.environ, "MODE": "ok"}, capture_output=True, text=True)
        self.assertEqual(done.stdout, "ALONE Suite.*\n")

    def test_a_program_that_cannot_start_leaves_every_test_to_run_alone(self):
        os.remove(self.program)
        out = self.run_all("ok")
        self.assertIn("every test runs alone", out)
        self.assertEqual(os.listdir(os.path.join(self.part, "cases")), [])


if __name__ == "__main__":
    unittest.main()
