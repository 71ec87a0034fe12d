# The two commands of the README. Both install what is missing first.
#   make run   release build, then the main program on the emulated audio server
#   make test  sanitizer build, then every test and a short run of each fuzz harness through CTest
#              (the ThreadSanitizer tree compiling beside them); then the ThreadSanitizer run
#              (also after a failed test; both results are printed last)
#   make tsan  the ThreadSanitizer run alone: the tests that start threads, built with -fsanitize=thread
#   make fuzz  the libFuzzer harnesses, FUZZ_SECONDS (600) each, up to JOBS at once (FUZZ=name for some)
# ZELMAR_TEST_TIME_SCALE (2) stretches every time limit of `make test` and each input's in `make fuzz`.

JOBS ?= $(shell nproc)
RUN_ARGS ?=
FUZZ_SECONDS ?= 600
FUZZ ?=
# One factor for every time limit of the test run (CTest's and the on-screen scripts' deadlines):
# 2 leaves room for a loaded or two-core machine; give more on a slower one (cmake/ZelmarBuild.cmake).
ZELMAR_TEST_TIME_SCALE ?= 2

# Every tree uses clang 14: it compiles in about half of gcc's time (docs/performance.md), and
# `make test` then sees every warning `make run` would. A tree configured with another compiler
# drops its cache first, as cmake would drop the options given with the new one.
CLANG := -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
clang-tree = if [ -f $(1)/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++-14$$' $(1)/CMakeCache.txt; \
  then rm -rf $(1)/CMakeCache.txt $(1)/CMakeFiles; fi

# Let ccache share results between clones of the project in different folders.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

# The factor in tenths, for the shell's whole numbers (1.5 is 15).
TIME_SCALE_TENTHS = $(shell echo '$(ZELMAR_TEST_TIME_SCALE)' | awk '{ printf "%d", $$1 * 10 }')

.PHONY: run test tsan fuzz deps release-config build-release build-test build-tsan tsan-compile build-fuzz clean

deps:
	@scripts/install-deps.sh

# The release tree compiles the units of the test tree (four sources each, the same precompiled
# header) with the same compiler, so that `make test` compiles what `make run` compiles.
RELEASE_CONFIG = $(CLANG) -DCMAKE_BUILD_TYPE=Release -DZELMAR_UNITY=ON -DZELMAR_BENCHMARKS=ON
build-release: deps
	@$(call clang-tree,build/release)
	@cmake -S . -B build/release -G Ninja $(RELEASE_CONFIG) >/dev/null
	@cmake --build build/release -j $(JOBS)

# The release tree's configuration, for tools/bench/side-by-side.sh to build other trees alike.
release-config:
	@echo '$(RELEASE_CONFIG)'

build-test: deps
	@$(call clang-tree,build/test)
	@cmake -S . -B build/test -G Ninja $(CLANG) -DCMAKE_BUILD_TYPE=Debug -DZELMAR_SANITIZE=ON -DZELMAR_UNITY=ON -DZELMAR_BENCHMARKS=ON \
	  -DZELMAR_TEST_TIME_SCALE=$(ZELMAR_TEST_TIME_SCALE) >/dev/null
	@cmake --build build/test -j $(JOBS)

# The fuzz tree of the long campaign: only what the harnesses link, optimised a little.
build-fuzz: deps
	@$(call clang-tree,build/fuzz)
	@cmake -S . -B build/fuzz -G Ninja $(CLANG) -DCMAKE_BUILD_TYPE=Debug -DZELMAR_FUZZ=ON \
	  -DZELMAR_BENCHMARKS=OFF >/dev/null
	@cmake --build build/fuzz -j $(JOBS) --target zelmar_fuzzers

run: build-release
	@scripts/run-main.sh build/release $(RUN_ARGS)

configure-tsan = $(call clang-tree,build/tsan); \
  cmake -S . -B build/tsan -G Ninja $(CLANG) -DCMAKE_BUILD_TYPE=Debug -DZELMAR_TSAN=ON -DZELMAR_UNITY=ON -DZELMAR_BENCHMARKS=OFF \
    -DZELMAR_TEST_TIME_SCALE=$(ZELMAR_TEST_TIME_SCALE) >/dev/null
compile-tsan = cmake --build build/tsan -j $(JOBS) --target zelmar_thread_tests

build-tsan: deps
	@$(configure-tsan)
	@$(compile-tsan)

# The compile step alone, for `make test` to run beside its tests.
tsan-compile:
	@$(compile-tsan)

# CTest runs three tests a core on 1 or 2 cores, two more than the cores above: most tests wait
# (on windows, servers, timers) more than they compute. Sanitizer reports keep ten frames of a
# block's allocation and free stacks, not thirty: the same checks, less time recording stacks.
# A freed block stays poisoned until 16 MB more have been freed, not 256: a use after free is
# still caught within that, and a program that builds and drops views reuses memory rather than
# taking fresh pages for nearly every block (a unit's return over the shared server in half the
# time; figures in docs/performance.md).
# The ThreadSanitizer tree compiles beside the tests at the lowest priority from the cores they
# leave; `make tsan` finishes it at normal priority afterwards. Figures in docs/performance.md.
# A failed test does not skip the ThreadSanitizer run: both run, both results are printed at the
# end, and `make test` fails when either failed.
test: build-test
	@$(configure-tsan)
	@scripts/build-beside.sh start build/tsan-beside $(MAKE) --no-print-directory tsan-compile
	@rm -f build/test/ctest-status
	@trap '$(CURDIR)/scripts/build-beside.sh stop $(CURDIR)/build/tsan-beside' EXIT; trap 'exit 130' INT TERM; \
	  cd build/test && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:malloc_context_size=10:quarantine_size_mb=16 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp \
	  ctest --output-on-failure -j $$(( $(JOBS) <= 2 ? $(JOBS) * 3 : $(JOBS) + 2 )) --timeout $$(( 600 * $(TIME_SCALE_TENTHS) / 10 )); \
	  echo $$? >ctest-status
	@$(MAKE) --no-print-directory tsan; tsan=$$?; tests=$$(cat build/test/ctest-status); \
	  word() { [ "$$1" = 0 ] && echo passed || echo "FAILED (status $$1)"; }; \
	  echo "make test: the tests $$(word $$tests), the ThreadSanitizer run $$(word $$tsan)"; \
	  [ "$$tests" = 0 ] && [ "$$tsan" = 0 ]

# A data race, a lock-order inversion or a use of a destroyed mutex fails the test that shows it.
tsan: build-tsan
	@cd build/tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest -L threads --output-on-failure -j $(JOBS) --timeout $$(( 900 * $(TIME_SCALE_TENTHS) / 10 ))

fuzz: build-fuzz
	@ZELMAR_TEST_TIME_SCALE=$(ZELMAR_TEST_TIME_SCALE) scripts/fuzz.py campaign --build build/fuzz --seconds $(FUZZ_SECONDS) \
	  --jobs $(JOBS) $(FUZZ)

clean:
	rm -rf build
