# The two commands of the README. Both install what is missing first.
#   make run   release build, then the main program on the emulated audio server
#   make test  sanitizer build, then every test through CTest

JOBS ?= $(shell nproc)
RUN_ARGS ?=

# Let ccache share results between clones of the project in different folders.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: run test deps build-release build-test clean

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

test: build-test
	@cd build/test && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp \
	  ctest --output-on-failure -j $(JOBS) --timeout 600

clean:
	rm -rf build
