// What a hardware remote sends: input reports of any length (turns, fixed buttons, assignable
// controls) into the remote manager, bound through an emulated remote to an emulated system of
// two units, with the time between reports from the input. Making the emulator and the manager
// takes far longer than a run, so one pair serves every input; launching a program is recorded,
// never done.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "helper/remote/fuzz/RemoteFuzzWorld.h"

using namespace zelmar;

namespace {
fuzz::RemoteFuzzWorld* world = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    world = fuzz::RemoteFuzzWorld::make([](fuzz::RemoteFuzzWorld& w) {
        emulator::EmulatedRemoteHub::RemoteDescription remote;
        remote.location = 1;
        remote.vendorID = helper::HIDDevicesManager::defaultVendorID();
        w.hub.plug(remote);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    for (int reports = 0; reports < 32 && in.remaining_bytes() > 0; ++reports) {
        // Mostly the 13 bytes a remote sends, but any length, none and far too many included.
        size_t length = 13;
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: length = in.ConsumeIntegralInRange<size_t>(0, 16); break;
        case 1: length = in.ConsumeIntegralInRange<size_t>(0, 300); break;
        default: break;
        }
        std::vector<uint8_t> report = in.ConsumeBytes<uint8_t>(length);
        world->manager->dataReceived(report.empty() ? nullptr : report.data(), static_cast<long>(report.size()));
        // The knob's acceleration and the error blink run on the clock.
        world->clock.advance(platform::milliseconds(in.ConsumeIntegralInRange<int>(0, 3) * 150));
        world->drain();
    }
    world->hub.clearOutputReports();
    world->runner.requests.clear();
    return 0;
}
