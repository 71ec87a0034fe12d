// One meter tick (read the block, decode, ballistics, callbacks) for every unit of a four-unit
// Chorale system on the emulated plug-in, as the device's 0.05 s timer runs it.

#include <benchmark/benchmark.h>

#include "device-model/DevicesManager.h"
#include "emulator/Emulator.h"
#include "platform/runloop/RunLoop.h"

using namespace zelmar;
using namespace platform;

namespace {

class Collect : public devicesChangedListener {
public:
    void devicesAdded(const DeviceList& added, const DeviceList&) override { units = added; }
    void devicesRemoved(const DeviceList&, const DeviceList&) override {}
    std::optional<std::vector<std::string>> interestModelUIDs() const override { return zelmarUnitModelUIDs(); }
    DeviceList units;
};

void BM_MeterTickFourChorales(benchmark::State& state) {
    VirtualClock clock;
    ScopedMainRunLoop loop(clock);
    auto emulator = emulator::Emulator::create(*emulator::Scenario::parse("Chorale2+Chorale2+Chorale2+Chorale2"), loop.loop());
    emulator->log().setEnabled(false);
    auto listener = std::make_shared<Collect>();
    auto manager = CoreAudioDevicesManager::make({listener}, true);
    loop.loop().runUntilIdle();
    std::shared_ptr<AudioDevice> device;
    int callbacks = 0;
    for (const auto& d : listener->units) {
        auto unit = std::dynamic_pointer_cast<AudioSubDevice>(d);
        unit->meteringControl->enabled = true;
        unit->uiMeterRefreshBlock = [&callbacks] { ++callbacks; };
        device = unit->parentDevice();
    }
    device->refreshMeterData();  // builds the channel lists once, as the first tick does
    for (auto _ : state) {
        clock.advance(0.0);  // the emulator's levels move with the clock; ticks read fresh blocks
        device->refreshMeterData();
    }
    state.counters["units"] = static_cast<double>(device->subDevices.size());
    benchmark::DoNotOptimize(callbacks);
    DevicesManager::metersEnabled = false;
    AudioHardware::shared().removeAllListeners();
    AudioHardware::shared().setBackend(nullptr);
}
BENCHMARK(BM_MeterTickFourChorales)->Unit(benchmark::kMicrosecond);

}  // namespace
