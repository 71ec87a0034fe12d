// What a user task may ask of the driver: a run of user-client calls (selector, scalars, input
// structure and output sizes from the input) on an administrator's connection to the driver
// started on a simulated Facet C, and memory mappings of any type. Starting a driver takes far
// longer than a run of calls, so one serves every input; each run begins by stopping and closing
// what the last one left open. Whatever is asked, the unit must never be sent to DMA outside the
// memory mapped for it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "driver/ZelmarModelDevices.h"
#include "driver/ZelmarTBTUserClient.h"
#include "emulator/pcie/SimulatedPCIeUnit.h"
#include "platform/foundation/fuzz/FuzzSupport.h"
#include "platform/iokit/IOKitEnvironment.h"
#include "platform/runloop/Clock.h"

using namespace platform;

namespace {

struct World {
    VirtualClock clock;
    ScopedIOKitEnvironment env{clock};
    std::shared_ptr<emulator::SimulatedPCIeUnit> unit;
    std::shared_ptr<IOPCIDevice> pci;
    std::shared_ptr<com_zelmarworks_FacChoBaseDevice> device;
    std::unique_ptr<IOConnection> connection;
};
World* world = nullptr;

IOReturn call(uint32_t selector, std::vector<uint64_t> scalars, const std::vector<uint8_t>& structure,
              uint32_t scalarOutputs, uint32_t outputSize) {
    std::vector<uint64_t> scalarOut(scalarOutputs);
    std::vector<uint8_t> out(outputSize);
    IOExternalMethodArguments args;
    args.selector = selector;
    args.scalarInput = scalars.data();
    args.scalarInputCount = static_cast<uint32_t>(scalars.size());
    args.structureInput = structure.data();
    args.structureInputSize = static_cast<uint32_t>(structure.size());
    args.scalarOutput = scalarOut.data();
    args.scalarOutputCount = scalarOutputs;
    args.structureOutput = out.data();
    args.structureOutputSize = outputSize;
    const IOReturn r = world->connection->userClient()->externalMethod(selector, &args, nullptr, nullptr, nullptr);
    // Never more answered than the caller has room for.
    if (args.structureOutputSize > outputSize || args.scalarOutputCount > scalarOutputs) std::abort();
    return r;
}

void tick() {
    world->clock.advance(milliseconds(10));
    world->unit->waitUntilIdle();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelmar::fuzz::prepareEnvironment();
    world = new World;
    world->unit = std::make_shared<emulator::SimulatedPCIeUnit>(*emulator::SimulatedUnitModel::named("FacetC"));
    world->pci = IOPCIDevice::withFunction(world->unit);
    world->device = ZelmarStartDriver(world->pci.get());
    const IOTask administrator{TaskCredential{1, 0, 0, {}}, "plug-in"};
    if (!world->device || IOConnection::open(world->device, administrator, 0, &world->connection) != kIOReturnSuccess)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    call(3, {}, {}, 0, 0);  // stop the hardware
    call(1, {}, {}, 0, 0);  // close
    tick();

    FuzzedDataProvider in(data, size);
    for (int calls = 0; calls < 16 && in.remaining_bytes() > 0; ++calls) {
        if (in.ConsumeIntegralInRange<int>(0, 15) == 0) {
            std::shared_ptr<IOMemoryMap> map;
            world->connection->mapMemory(in.ConsumeIntegral<uint32_t>() % 8, 0, &map);
            continue;
        }
        const uint32_t selector = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 7)
                                                   : in.ConsumeIntegral<uint32_t>();
        std::vector<uint64_t> scalars(in.ConsumeIntegralInRange<size_t>(0, 4));
        for (auto& s : scalars) s = in.ConsumeIntegral<uint64_t>();
        static constexpr uint32_t kSizes[] = {0, 4, 8, 120, 152};
        const uint32_t inputSize = in.ConsumeBool() ? kSizes[in.ConsumeIntegralInRange<size_t>(0, 4)]
                                                    : in.ConsumeIntegralInRange<uint32_t>(0, 300);
        std::vector<uint8_t> structure = in.ConsumeBytes<uint8_t>(inputSize);
        structure.resize(inputSize);
        const uint32_t scalarOutputs = in.ConsumeIntegralInRange<uint32_t>(0, 2);
        const uint32_t outputSize = in.ConsumeBool() ? kSizes[in.ConsumeIntegralInRange<size_t>(0, 4)]
                                                     : in.ConsumeIntegralInRange<uint32_t>(0, 300);
        call(selector, std::move(scalars), structure, scalarOutputs, outputSize);
        if (in.ConsumeBool()) tick();
    }
    for (int i = 0; i < 3; ++i) tick();
    if (world->unit->dmaFaults() != 0) {
        std::fprintf(stderr, "the unit was sent to DMA outside mapped memory\n");
        std::abort();
    }
    return 0;
}
