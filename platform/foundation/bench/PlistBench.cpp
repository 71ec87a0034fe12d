/*
 * Times a binary property-list round trip, encoding and decoding together, on one value built
 * before the timed loop.
 */
#include <benchmark/benchmark.h>

#include "platform/foundation/PropertyListSerialization.h"

using namespace platform;

// Coding a snapshot-sized dictionary (a few hundred settings) both ways.
static PlistValue snapshotLike() {
    PlistDictionary d;
    for (int i = 0; i < 300; ++i) {
        // For i = 3 this is "setting3" with level -4.5 and on false.
        d.set("setting" + std::to_string(i), PlistDictionary{{"value", i}, {"name", "Channel " + std::to_string(i)},
                                                             {"level", -1.5 * i}, {"on", i % 2 == 0}});
    }
    return d;
}

static void BM_PlistWriteReadBinary(benchmark::State& state) {
    const PlistValue v = snapshotLike();
    for (auto _ : state) {
        auto bytes = PropertyListSerialization::dataFromValue(v, PropertyListSerialization::Format::Binary);
        auto back = PropertyListSerialization::valueFromData(*bytes);
        // Counts the decoded value as used, so the compiler cannot drop it.
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(BM_PlistWriteReadBinary)->Unit(benchmark::kMicrosecond);
