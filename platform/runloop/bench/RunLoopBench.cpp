/*
 * Times a run loop under bulk load, with building, filling, running and destroying a fresh loop
 * all inside the measured time.
 */
#include <benchmark/benchmark.h>

#include "platform/runloop/RunLoop.h"

using namespace platform;

// Posting and running a million empty tasks on the loop.
static void BM_PostAndRunMillionTasks(benchmark::State& state) {
    for (auto _ : state) {
        RunLoop loop;
        for (int i = 0; i < 1'000'000; ++i) loop.post([] {});
        loop.runUntilIdle();
    }
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_PostAndRunMillionTasks)->Unit(benchmark::kMillisecond);

// Firing 100,000 one-shot timers on the virtual clock.
static void BM_FireHundredThousandVirtualTimers(benchmark::State& state) {
    for (auto _ : state) {
        // Declared before the loop, so it is destroyed after the loop that was handed it.
        VirtualClock clock;
        RunLoop loop(clock);
        int fired = 0;
        // Delays cycle through 1 to 1000 ms, 100 timers on each: i = 0 and i = 1000 both get 1 ms.
        for (int i = 0; i < 100'000; ++i) loop.addTimer(milliseconds(i % 1000 + 1), false, [&] { ++fired; });
        clock.advance(2.0);
        benchmark::DoNotOptimize(fired);
    }
    state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(BM_FireHundredThousandVirtualTimers)->Unit(benchmark::kMillisecond);
