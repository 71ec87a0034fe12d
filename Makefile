# The two commands of the README. Both install what is missing first.
#   make run   release build, then the main program on the emulated audio server
#   make test  sanitizer build, then every test through CTest; then the ThreadSanitizer run
#   make tsan  the ThreadSanitizer run alone: the tests that start threads, built with -fsanitize=thread

JOBS ?= $(shell nproc)
RUN_ARGS ?=

# Let ccache share results between clones of the project in different folders.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: run test tsan deps build-release build-test build-tsan clean

deps:
	@scripts/install-deps.sh

build-release: deps
	@cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMAR_BENCHMARKS=ON >/dev/null
	@cmake --build build/release -j $(JOBS)

build-test: deps
	@cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELMAR_SANITIZE=ON -DZELMAR_BENCHMARKS=OFF >/dev/null
	@cmake --build build/test -j $(JOBS)

run: build-release
	@scripts/run-main.sh build/release $(RUN_ARGS)

build-tsan: deps
	@cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELMAR_TSAN=ON -DZELMAR_BENCHMARKS=OFF >/dev/null
	@cmake --build build/tsan -j $(JOBS) --target zelmar_thread_tests

test: build-test
	@cd build/test && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp \
	  ctest --output-on-failure -j $(JOBS) --timeout 600
	@$(MAKE) --no-print-directory tsan

# A data race, a lock-order inversion or a use of a destroyed mutex fails the test that shows it.
tsan: build-tsan
	@cd build/tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest -L threads --output-on-failure -j $(JOBS) --timeout 900

clean:
	rm -rf build
