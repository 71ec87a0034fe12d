// Costs of the emulated plug-in through the HAL layer: one custom UInt32 get, and one meter-block
// read of a unit in a four-unit Chorale system.

#include <benchmark/benchmark.h>

#include "catalogue/ChannelSelectors.h"
#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/StandardSelectors.h"
#include "emulator/Emulator.h"
#include "platform/coreaudio/EnvelopeCoding.h"
#include "platform/runloop/RunLoop.h"

using namespace zelmar::emulator;
using namespace platform;
namespace cat = zelmar::catalogue;

namespace {

// Brings up an emulator as the HAL backend for one benchmark. The members depend on each other in
// declaration order, and the destructor detaches the backend before the emulator, loop and clock
// are destroyed in reverse.
struct Setup {
    explicit Setup(const char* scenario) : loop(clock) {
        emulator = Emulator::create(*Scenario::parse(scenario), loop.loop());
        // Keeps logging out of the measured times.
        emulator->log().setEnabled(false);
        device = emulator->systemDevices().at(0);
    }
    ~Setup() { AudioHardware::shared().setBackend(nullptr); }
    VirtualClock clock;
    ScopedMainRunLoop loop;
    std::shared_ptr<Emulator> emulator;
    AudioObjectID device = 0;
};

void BM_CustomUInt32Get(benchmark::State& state) {
    Setup s("FacetC");
    const AudioObjectPropertyAddress a{cat::kInputGain, cat::kScopeInput,
                                       cat::subDeviceElement(s.emulator->unitIDs(s.device)[0], 3)};
    for (auto _ : state) {
        // A fresh envelope for each pass, so its release is measured along with the get and the
        // decoding.
        PlistRef envelope;
        UInt32 size = kReferenceDataSize;
        AudioObjectGetPropertyData(s.device, &a, 0, nullptr, &size, &envelope);
        auto v = fromBytes<uint32_t>(*envelopePayload(envelope)->data());
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_CustomUInt32Get);

void BM_MeterBlockReadChoraleFourUnits(benchmark::State& state) {
    Setup s("Chorale2+Chorale2+Chorale2+Chorale2");
    const auto units = s.emulator->unitIDs(s.device);
    size_t i = 0;
    for (auto _ : state) {
        // Takes the units in turn, 0, 1, 2, 3, 0 and so on; the 4 must match the number of units
        // in the scenario.
        const AudioObjectPropertyAddress a{cat::kMeterData, cat::kScopeGlobal, cat::subDeviceElement(units[i++ % 4], 0)};
        PlistRef envelope;
        UInt32 size = kReferenceDataSize;
        AudioObjectGetPropertyData(s.device, &a, 0, nullptr, &size, &envelope);
        benchmark::DoNotOptimize(envelope);
        // Moves emulated time on by 12.5 ms per read, so each unit is read every 50 ms. The
        // advance is inside the timed loop and counts in the result.
        s.clock.advance(0.0125);
    }
}
BENCHMARK(BM_MeterBlockReadChoraleFourUnits);

}  // namespace
