// Costs of the shared emulated audio server against the in-process emulator: one custom UInt32
// get and one set (a round trip each through the socket), and one meter tick of a four-unit
// Chorale system (four meter blocks read, decoded and metered) as the device's 0.05 s timer runs it.
// Over the shared server the tick takes the blocks the server last sent, so its figure is the
// program's side alone; the server's side of a tick (the four blocks written into the message it
// sends) is ServerMeterTableFourChorales.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <future>
#include <thread>
#include <unistd.h>

#include "catalogue/ChannelSelectors.h"
#include "catalogue/ElementRules.h"
#include "catalogue/StandardSelectors.h"
#include "device-model/DevicesManager.h"
#include "emulator/Emulator.h"
#include "emulator/server/EmulatorServer.h"
#include "platform/coreaudio/EnvelopeCoding.h"
#include "platform/coreaudio/SharedAudioServerBackend.h"
#include "platform/runloop/RunLoop.h"

using namespace zelmar;
using namespace zelmar::emulator;
using namespace platform;
namespace cat = zelmar::catalogue;

namespace {

// zelmar-emulator on a thread of its own, and this process connected to it as a program is.
struct SharedSetup {
    // The constructor returns only when the server listens, the client is connected and `device`
    // is set, so a benchmark body can issue calls at once. A failure to listen or connect aborts
    // the process, as there would be nothing to measure.
    explicit SharedSetup(const char* scenario) : loop(clock) {
        // The process ID gives each run a folder of its own, so two runs at once do not share a
        // socket and the destructor can remove the whole folder.
        path = "/tmp/zelmar-bench-" + std::to_string(getpid()) + "/emulator.sock";
        std::promise<std::shared_ptr<Emulator>> ready;
        auto started = ready.get_future();
        // `scenario` is copied into the thread; `ready` is used by reference, which holds because
        // the constructor waits for its value below.
        server = std::thread([&, scenario] {
            RunLoop serverLoop(Clock::real(), "server");
            // Server and client live in one process here, so the server gets its own
            // AudioHardware; the shared one carries the client's backend, as it would in a
            // separate program.
            AudioHardware hardware;
            auto e = Emulator::create(*Scenario::parse(scenario), serverLoop, true, hardware);
            e->log().setEnabled(false);
            EmulatorServer s(e, hardware, serverLoop);
            if (!s.listen(path, nullptr)) std::abort();
            // Points to a local of this thread, valid until run() has returned. It is stored
            // before `ready` is set, so the destructor finds it once construction is complete.
            serverRunLoop = &serverLoop;
            ready.set_value(e);
            serverLoop.run();
            s.close();
        });
        // Waits until the socket is listening; connecting earlier could find nobody there.
        emulator = started.get();
        client = SharedAudioServerBackend::connect(path, AudioHardware::shared(), loop.loop());
        if (!client) std::abort();
        AudioHardware::shared().setBackend(client);
        device = emulator->systemDevices().at(0);
    }
    // The order matters: listeners and backend go first, then the client stops while its server
    // still runs. Only then is the server's loop stopped and its thread joined, and the folder
    // goes last, when nothing serves from it.
    ~SharedSetup() {
        AudioHardware::shared().removeAllListeners();
        AudioHardware::shared().setBackend(nullptr);
        client->stop();
        serverRunLoop.load()->stop();
        server.join();
        std::filesystem::remove_all(std::filesystem::path(path).parent_path());
    }
    // Declared before `loop`, which is built on it and must be destroyed first. The client's time
    // stands still unless moved, while the server thread runs on the real clock.
    VirtualClock clock;
    ScopedMainRunLoop loop;
    std::string path;
    std::thread server;
    // Atomic because the server thread writes it and the destructor reads it on another thread.
    std::atomic<RunLoop*> serverRunLoop{nullptr};
    std::shared_ptr<Emulator> emulator;
    std::shared_ptr<SharedAudioServerBackend> client;
    AudioObjectID device = 0;
};

// The in-process counterpart: the emulator runs on this thread's loop, with no socket between. Its
// `loop`, `emulator` and `device` members bear the same names as in SharedSetup, since the
// benchmark templates use either.
struct EmbeddedSetup {
    explicit EmbeddedSetup(const char* scenario) : loop(clock) {
        emulator = Emulator::create(*Scenario::parse(scenario), loop.loop());
        emulator->log().setEnabled(false);
        device = emulator->systemDevices().at(0);
    }
    ~EmbeddedSetup() {
        AudioHardware::shared().removeAllListeners();
        AudioHardware::shared().setBackend(nullptr);
    }
    VirtualClock clock;
    ScopedMainRunLoop loop;
    std::shared_ptr<Emulator> emulator;
    AudioObjectID device = 0;
};

template <typename Setup>
void customGet(benchmark::State& state) {
    Setup s("FacetC");
    const AudioObjectPropertyAddress a{cat::kInputGain, cat::kScopeInput,
                                       cat::subDeviceElement(s.emulator->unitIDs(s.device)[0], 3)};
    for (auto _ : state) {
        PlistRef envelope;
        // Set anew for each call, because the size is passed by pointer and the call may change
        // it.
        UInt32 size = kReferenceDataSize;
        if (AudioObjectGetPropertyData(s.device, &a, 0, nullptr, &size, &envelope) != 0) state.SkipWithError("get");
        // Unwrapping the envelope and decoding the number are part of the measured time, as a
        // caller needs both to get its value.
        auto v = fromBytes<uint32_t>(*envelopePayload(envelope)->data());
        benchmark::DoNotOptimize(v);
    }
}

template <typename Setup>
void customSet(benchmark::State& state) {
    Setup s("FacetC");
    const AudioObjectPropertyAddress a{cat::kInputGain, cat::kScopeInput,
                                       cat::subDeviceElement(s.emulator->unitIDs(s.device)[0], 3)};
    uint32_t gain = 0;
    for (auto _ : state) {
        // The gain runs 0 to 59 and starts over: the 60th write sends 59, the 61st sends 0. Each
        // write therefore differs from the one before it. Building the envelope is timed too.
        PlistRef envelope = makeEnvelopeRef(PlistValue(toBytes<uint32_t>(gain++ % 60)));
        if (AudioObjectSetPropertyData(s.device, &a, 0, nullptr, kReferenceDataSize, &envelope) != 0)
            state.SkipWithError("set");
    }
}

void BM_CustomUInt32GetInProcess(benchmark::State& state) { customGet<EmbeddedSetup>(state); }
void BM_CustomUInt32GetShared(benchmark::State& state) { customGet<SharedSetup>(state); }
void BM_CustomUInt32SetInProcess(benchmark::State& state) { customSet<EmbeddedSetup>(state); }
void BM_CustomUInt32SetShared(benchmark::State& state) { customSet<SharedSetup>(state); }
BENCHMARK(BM_CustomUInt32GetInProcess);
BENCHMARK(BM_CustomUInt32GetShared)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CustomUInt32SetInProcess);
BENCHMARK(BM_CustomUInt32SetShared)->Unit(benchmark::kMicrosecond);

class Collect : public devicesChangedListener {
public:
    // Replaces the list rather than adding to it, so `units` holds what the last call brought.
    void devicesAdded(const DeviceList& added, const DeviceList&) override { units = added; }
    void devicesRemoved(const DeviceList&, const DeviceList&) override {}
    std::optional<std::vector<std::string>> interestModelUIDs() const override { return zelmarUnitModelUIDs(); }
    DeviceList units;
};

template <typename Setup>
void meterTick(benchmark::State& state) {
    Setup s("Chorale2+Chorale2+Chorale2+Chorale2");
    auto listener = std::make_shared<Collect>();
    auto manager = CoreAudioDevicesManager::make({listener}, true);
    // Runs the work waiting on the loop before the listener's units are read below.
    s.loop.loop().runUntilIdle();
    std::shared_ptr<AudioDevice> device;
    int callbacks = 0;
    for (const auto& d : listener->units) {
        auto unit = std::dynamic_pointer_cast<AudioSubDevice>(d);
        unit->meteringControl->enabled = true;
        unit->uiMeterRefreshBlock = [&callbacks] { ++callbacks; };
        // The units belong to one system, so whichever comes last gives the same parent; with no
        // units it stays null and the benchmark is skipped.
        device = unit->parentDevice();
    }
    if (!device) {
        state.SkipWithError("no units");
        return;
    }
    // One refresh outside the timing takes the first-call costs, such as the shared client's
    // subscription to the meter blocks.
    device->refreshMeterData();
    // Called directly, since the virtual clock is not advanced here and no timer would come due.
    for (auto _ : state) device->refreshMeterData();
    state.counters["units"] = static_cast<double>(device->subDevices.size());
    benchmark::DoNotOptimize(callbacks);
    // A static member outlives this run, so it is left off for the benchmarks that follow.
    DevicesManager::metersEnabled = false;
}

// The server's work for one client's meter tick: the four blocks made into the meter message, in
// the buffer it keeps for it; each block's address looked up at every tick, or once, as the
// server's subscriptions do.
template <bool lookedUpOnce>
void serverMeterTable(benchmark::State& state) {
    // No socket is needed: only the writing of the message is measured, not its sending.
    EmbeddedSetup s("Chorale2+Chorale2+Chorale2+Chorale2");
    std::vector<AudioObjectPropertyAddress> blocks;
    std::vector<Emulator::BlockSource> sources;
    for (uint32_t unit : s.emulator->unitIDs(s.device)) {
        // The mask keeps the top byte and clears the local part, so 0x01000003 would become
        // 0x01000000, the element that addresses the unit's meter block.
        blocks.push_back({cat::kMeterData, cat::kScopeGlobal, unit & 0xFF000000u});
        sources.push_back(s.emulator->blockSource(s.device, blocks.back()));
    }
    // Kept outside the loop so that storage grown in one tick can serve the next.
    Bytes message;
    for (auto _ : state) {
        AudioServerMeterWriter writer(message);
        writer.beginObject(s.device, 1);
        for (size_t i = 0; i < blocks.size(); ++i) {
            writer.beginBlock();
            // The writer and appendBlock work on the same `message`. The argument is evaluated
            // before endBlock is entered, so the block's bytes land between beginBlock and
            // endBlock, which then receives the append's result. Both branches must use the same
            // index `i`, as `sources` was filled in step with `blocks`.
            writer.endBlock(lookedUpOnce ? s.emulator->appendBlock(sources[i], message)
                                         : s.emulator->appendBlock(s.device, blocks[i], message));
        }
        if (!writer.finish()) state.SkipWithError("too large");
        benchmark::DoNotOptimize(message.data());
    }
    state.counters["bytes"] = static_cast<double>(message.size());
}
// The difference between this figure and the next is the cost of looking up four addresses a tick.
void BM_ServerMeterTableFourChorales(benchmark::State& state) { serverMeterTable<false>(state); }
void BM_ServerMeterTableFourChoralesLookedUpOnce(benchmark::State& state) { serverMeterTable<true>(state); }
BENCHMARK(BM_ServerMeterTableFourChorales)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServerMeterTableFourChoralesLookedUpOnce)->Unit(benchmark::kMicrosecond);

void BM_MeterTickFourChoralesInProcess(benchmark::State& state) { meterTick<EmbeddedSetup>(state); }
void BM_MeterTickFourChoralesShared(benchmark::State& state) { meterTick<SharedSetup>(state); }
BENCHMARK(BM_MeterTickFourChoralesInProcess)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeterTickFourChoralesShared)->Unit(benchmark::kMicrosecond);

}  // namespace
