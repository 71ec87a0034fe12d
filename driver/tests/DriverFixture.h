#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/ZelmarModelDevices.h"
#include "driver/ZelmarTBTUserClient.h"
#include "platform/iokit/IOKitEnvironment.h"
#include "platform/iokit/IOWorkLoop.h"
#include "emulator/pcie/SimulatedPCIeUnit.h"
#include "platform/runloop/Clock.h"

// A user client that keeps the notifications it is handed.
class RecordingUserClient : public com_zelmarworks_FacChoUserClient {
public:
    IOReturn sendPropertyChangeNotification(const Chorale2DriverCommandPacket& packet) override {
        std::lock_guard lock(mutex);
        packets.push_back(packet);
        return platform::kIOReturnSuccess;
    }
    std::vector<Chorale2DriverCommandPacket> received() {
        std::lock_guard lock(mutex);
        return packets;
    }
    std::mutex mutex;
    std::vector<Chorale2DriverCommandPacket> packets;
};

// A unit of a given model with the driver started on it, all in virtual time.
struct DriverFixture : ::testing::Test {
    platform::VirtualClock clock;
    platform::ScopedIOKitEnvironment env{clock};
    std::shared_ptr<emulator::SimulatedPCIeUnit> unit;
    std::shared_ptr<platform::IOPCIDevice> pci;
    std::shared_ptr<com_zelmarworks_FacChoBaseDevice> device;

    void plug(const std::string& model) {
        unit = std::make_shared<emulator::SimulatedPCIeUnit>(*emulator::SimulatedUnitModel::named(model));
        pci = platform::IOPCIDevice::withFunction(unit);
    }
    // Plugs a unit of `model` and starts the driver on it.
    void startOn(const std::string& model) {
        plug(model);
        device = ZelmarStartDriver(pci.get());
        ASSERT_NE(device, nullptr);
    }
    // Advances the clock by `ticks` messaging periods and lets the unit catch up.
    void tick(int ticks = 1) {
        for (int i = 0; i < ticks; ++i) {
            clock.advance(platform::milliseconds(10));
            unit->waitUntilIdle();
        }
    }
    // Writes of `offset` in the access log.
    std::vector<uint32_t> writes(uint32_t offset) const { return unit->writesTo(offset); }
    // Index in the access log of the first write of `offset` (or -1).
    long firstWrite(uint32_t offset, uint32_t value) const {
        auto log = unit->accessLog();
        for (size_t i = 0; i < log.size(); ++i)
            if (log[i].kind == emulator::RegisterAccess::Write && log[i].offset == offset && log[i].value == value)
                return static_cast<long>(i);
        return -1;
    }

    void TearDown() override {
        if (device) {
            if (device->pciDevice()) device->stop(pci.get());
            device.reset();
        }
        pci.reset();
        unit.reset();
        platform::IOBufferMemoryDescriptor::setFailureHook(nullptr);
        platform::IODMACommand::setFailureHook(nullptr);
        platform::IOWorkLoop::setFailureHook(nullptr);
    }
};

inline Chorale2DriverCommandPacket makePacket(uint8_t command, uint8_t p1 = 0, uint8_t p2 = 0, uint8_t p3 = 0,
                                               uint8_t length = 0) {
    Chorale2DriverCommandPacket p{};
    for (int i = 0; i < 8; ++i) p.header[i] = static_cast<uint8_t>(0xA0 + i);
    p.command = command;
    p.param1 = p1;
    p.param2 = p2;
    p.param3 = p3;
    p.length = length;
    for (int i = 0; i < 107; ++i) p.data[i] = static_cast<uint8_t>(i + 1);
    return p;
}
