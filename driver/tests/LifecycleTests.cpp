/*
 * Takes the driver through its life on a simulated unit: start and published properties, failed
 * starts, hardware start and stop, detach and attach, and the power states. Most tests bring the
 * device into a state, clear the unit's access log, make one transition and then compare the
 * register writes it caused with the device's own flags. Clearing the log at the right moment
 * matters, since the driver's start writes many of the same registers. Time is virtual, so the
 * messaging timer and audio periods advance only through the clock.
 */
#include <cstring>

#include "driver/tests/DriverFixture.h"

using namespace platform;

namespace {
struct LifecycleTest : DriverFixture {
    uint32_t general() { return unit->peek(BAR0_REGISTER_GENERAL); }
    // Enable and run bits of both directions. A start sets all four, while a stop clears the run
    // bits and leaves playback enabled, so the tests check the two kinds separately.
    static constexpr uint32_t kAudioBits =
        GENERAL_PLAYBACK_DMA_ENABLE | GENERAL_PLAYBACK_DMA_RUN | GENERAL_RECORD_DMA_ENABLE | GENERAL_RECORD_DMA_RUN;
};
}  // namespace

TEST_F(LifecycleTest, StartPublishesTheRegistryPropertiesOfEachModel) {
    struct Case {
        const char* model;
        const char* name;
        const char* uidPrefix;
        uint32_t outputs, inputs;
    };
    for (const Case& c : {Case{"FacetA", "FacetA", "FacetA - 0x", 24, 14}, Case{"FacetB", "FacetB", "FacetB - 0x", 24, 16},
                          Case{"FacetC", "FacetC", "FacetC- 0x", 24, 20},
                          Case{"Chorale", "Chorale Thunderbolt", "Chorale Thunderbolt - 0x", 36, 34}}) {
        SCOPED_TRACE(c.model);
        startOn(c.model);
        const uint64_t uid = unit->model().uniqueID;
        // Sixteen zero-padded hex digits of the 64-bit ID and the terminating null.
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(uid));
        EXPECT_EQ(device->getStringProperty("Device UID"), std::string(c.uidPrefix) + hex);
        EXPECT_EQ(device->getProperty("Hardware UID"), OSPropertyValue(OSNumber{uid, 64}));
        EXPECT_EQ(device->getProperty("Number of Output Channels"), OSPropertyValue(OSNumber{c.outputs, 32}));
        EXPECT_EQ(device->getProperty("Number of Input Channels"), OSPropertyValue(OSNumber{c.inputs, 32}));
        EXPECT_EQ(device->getProperty("Buffer Frame Size"), OSPropertyValue(OSNumber{8192, 32}));
        EXPECT_EQ(device->getStringProperty("Version"), "v0.8.0");
        EXPECT_EQ(pci->getStringProperty("name"), c.name);
        // Of the four models, just the Chorale publishes this property.
        EXPECT_EQ(device->getProperty("Number of Host Meters").has_value(), std::string(c.model) == "Chorale");
        EXPECT_TRUE(device->isRegistered());
        EXPECT_EQ(device->powerStates().size(), 3u);
        EXPECT_EQ(pci->pmDriver(), device.get());
        // Stopped before the name is read again: FacetB renames its PCI device on unloading, the
        // other models leave the name as it was.
        device->stop(pci.get());
        EXPECT_EQ(pci->getStringProperty("name"), std::string(c.model) == "FacetB" ? "FacetB unloaded" : c.name);
        // Drops this model's device and unit before the next one is plugged. TearDown() looks at
        // pciDevice() first, so a driver that has already stopped is not stopped twice.
        TearDown();
    }
}

TEST_F(LifecycleTest, LargerModelTakesItsMeterCountFromTheUnit) {
    // plug() instead of startOn(), because the meter count and the register must be in place
    // before the driver reads them.
    plug("Chorale");
    unit->setHardwareMeters(48);
    // The upper half holds 0x1234, or 4660, which must not turn up as the count; the expected 48
    // is the number given to setHardwareMeters().
    unit->poke(BAR0_REGISTER_NUM_HOST_METERS, 0x12340000);
    device = ZelmarStartDriver(pci.get());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getNumberProperty("Number of Host Meters"), 48u);
    EXPECT_EQ(device->getAudioMeteringMemoryBuffer()->getCapacity(), 100u);
}

TEST_F(LifecycleTest, FailedStartsLeaveNoNameOnThePCIDevice) {
    plug("FacetA");
    pci->setFailBarMapping(true);
    EXPECT_EQ(ZelmarStartDriver(pci.get()), nullptr);
    EXPECT_EQ(KernelLog::shared().count("FacCho:[ERROR] Unable to map device memory Bar 0\n"), 1u);
    // The mapping has to work again so that the second start gets as far as creating its work
    // loop, where the hook makes it fail. Both failures must leave the PCI device without a name.
    pci->setFailBarMapping(false);
    IOWorkLoop::setFailureHook([](const std::string& name) { return name == "FacCho generic"; });
    EXPECT_EQ(ZelmarStartDriver(pci.get()), nullptr);
    EXPECT_FALSE(pci->getProperty("name").has_value());
}

TEST_F(LifecycleTest, HardwareStartAndStop) {
    startOn("FacetC");
    unit->clearAccessLog();
    EXPECT_EQ(device->startHardware(24), kIOReturnSuccess);
    // The register holds the depth less one: 24 bits are written as 23.
    EXPECT_EQ(writes(BAR0_REGISTER_SAMPLEDEPTH), std::vector<uint32_t>{23});
    EXPECT_EQ(general() & kAudioBits, kAudioBits);
    EXPECT_TRUE(unit->peek(BAR0_REGISTER_INTERRUPT) & INTERRUPT_TIMESTAMP);
    // The bus stall limit is set while the hardware runs and goes back to 0 when it stops.
    EXPECT_EQ(device->maxBusStall(), 10000u);
    // Again while running: only the depth is rewritten.
    unit->clearAccessLog();
    EXPECT_EQ(device->startHardware(24), kIOReturnSuccess);
    for (const auto& a : unit->accessLog())
        if (a.kind == emulator::RegisterAccess::Write) {
            EXPECT_EQ(a.offset, BAR0_REGISTER_SAMPLEDEPTH);
        }
    // Stop, then stop again: success and nothing touched.
    EXPECT_EQ(device->stopHardware(), kIOReturnSuccess);
    EXPECT_EQ(general() & (GENERAL_PLAYBACK_DMA_RUN | GENERAL_RECORD_DMA_RUN), 0u);
    EXPECT_TRUE(general() & GENERAL_PLAYBACK_DMA_ENABLE);
    EXPECT_EQ(device->maxBusStall(), 0u);
    unit->clearAccessLog();
    EXPECT_EQ(device->stopHardware(), kIOReturnSuccess);
    EXPECT_TRUE(unit->accessLog().empty());
    // A depth above 64 is kept but not written; the hardware still starts.
    EXPECT_EQ(device->startHardware(100), kIOReturnSuccess);
    EXPECT_TRUE(writes(BAR0_REGISTER_SAMPLEDEPTH).empty());
    EXPECT_TRUE(device->isHardwareRunning());
}

TEST_F(LifecycleTest, DetachZeroesTheAddressesAndRefusesStartUntilAttached) {
    startOn("FacetC");
    RecordingUserClient client;
    device->updateUserClient(&client);
    device->startHardware(24);
    // Kept to show that attaching later restores the same buffer address instead of a new one.
    const uint32_t playbackLow = unit->peek(BAR0_REGISTER_OUTPUT_AUDIO_ADDRESS_LOW);
    unit->clearAccessLog();
    // The first word is the request type, the second the direction: 1 detaches, 0 attaches again.
    const uint32_t detach[2] = {eChorale2MiscRequestType_DetachFromUnit, 1};
    EXPECT_EQ(device->processMiscRequest(detach, 2, nullptr, 0), kIOReturnSuccess);
    EXPECT_TRUE(device->isDetached());
    EXPECT_FALSE(device->isHardwareRunning());
    EXPECT_EQ(general() & (GENERAL_METER_DMA_RUN | GENERAL_PLAYBACK_DMA_RUN | GENERAL_RECORD_DMA_RUN), 0u);
    // Gathers the offsets of the zero writes in the order they were made, so the comparison below
    // fixes the sequence of the three address pairs as well as their values.
    std::vector<uint32_t> zeroed;
    for (const auto& a : unit->accessLog())
        if (a.kind == emulator::RegisterAccess::Write && a.value == 0 && a.offset >= 0x24 && a.offset <= 0x48)
            zeroed.push_back(a.offset);
    EXPECT_EQ(zeroed, (std::vector<uint32_t>{0x24, 0x28, 0x44, 0x48, 0x30, 0x34}));
    EXPECT_EQ(device->startHardware(24), kIOReturnAborted);
    EXPECT_EQ(KernelLog::shared().count("FacCho:[ERROR] Device needs to be hotplugged\n"), 1u);
    EXPECT_FALSE(device->isHardwareRunning());

    const uint32_t attach[2] = {eChorale2MiscRequestType_DetachFromUnit, 0};
    EXPECT_EQ(device->processMiscRequest(attach, 2, nullptr, 0), kIOReturnSuccess);
    EXPECT_EQ(unit->peek(BAR0_REGISTER_OUTPUT_AUDIO_ADDRESS_LOW), playbackLow);
    // Metering resumes without a further call because the client is still set; audio needs its own
    // startHardware().
    EXPECT_TRUE(general() & GENERAL_METER_DMA_RUN);
    EXPECT_EQ(device->startHardware(24), kIOReturnSuccess);
    device->updateUserClient(nullptr);
}

TEST_F(LifecycleTest, LowPowerKeepingConfigurationResumesAudioWithoutRefresh) {
    startOn("FacetC");
    device->startHardware(20);
    // Two whole periods, so that the sample time stands at 2 * 8192 = 16384 before the sleep.
    clock.advance(seconds(8192.0 / 48000.0) * 2);
    unit->waitUntilIdle();
    ASSERT_EQ(device->changePowerStateTo(1), kIOReturnSuccess);
    EXPECT_FALSE(device->isHardwareRunning());
    // Remembers that audio was running. Waking uses this to restart the hardware and then clears
    // it.
    EXPECT_TRUE(device->restartOnWake());
    EXPECT_FALSE(device->messagingTimer()->isArmed());
    EXPECT_FALSE(device->messageQueue().getResume());
    unit->clearAccessLog();
    tick(5);
    EXPECT_TRUE(unit->accessLog().empty());  // asleep: no timer
    ASSERT_EQ(device->changePowerStateTo(2), kIOReturnSuccess);
    // State 1 keeps the unit's configuration, so the channel counts are not sent again; the depth
    // is, as 20 - 1 = 19, because the hardware is started again.
    EXPECT_TRUE(writes(BAR0_REGISTER_NUMBER_OF_CHANNELS).empty());
    EXPECT_EQ(writes(BAR0_REGISTER_SAMPLEDEPTH), std::vector<uint32_t>{19});
    EXPECT_TRUE(device->isHardwareRunning());
    EXPECT_FALSE(device->restartOnWake());
    EXPECT_TRUE(device->messagingTimer()->isArmed());
    Chorale2DriverTimeStamp stamp;
    std::memcpy(&stamp, device->getAudioTimeStampBuffer()->getBytesNoCopy(), sizeof stamp);
    EXPECT_EQ(stamp.sampleTime, 2u * 8192u);  // kept counting across the sleep
}

TEST_F(LifecycleTest, PowerOffRefreshesTheUnitOnWake) {
    startOn("FacetC");
    const uint32_t recordLow = unit->peek(BAR0_REGISTER_INPUT_AUDIO_ADDRESS_LOW);
    // Audio was not started before this, so the wake must restore the registers without starting
    // the hardware.
    device->changePowerStateTo(0);
    // The unit lost its registers while off.
    unit->poke(BAR0_REGISTER_INPUT_AUDIO_ADDRESS_LOW, 0);
    unit->poke(BAR0_REGISTER_NUMBER_OF_CHANNELS, 0);
    unit->clearAccessLog();
    device->changePowerStateTo(2);
    EXPECT_EQ(writes(BAR0_REGISTER_NUMBER_OF_CHANNELS).size(), 2u);
    // Waking from state 0 writes the configuration again, here FacetC's 58 meters in the upper
    // half of the register.
    EXPECT_EQ(writes(BAR0_REGISTER_NUM_HOST_METERS), std::vector<uint32_t>{58u << 16});
    EXPECT_EQ(unit->peek(BAR0_REGISTER_INPUT_AUDIO_ADDRESS_LOW), recordLow);
    // No depth was requested in this test; 31 stands for 32 bits by the same less-one rule.
    EXPECT_EQ(writes(BAR0_REGISTER_SAMPLEDEPTH), (std::vector<uint32_t>{31, 31}));
    EXPECT_FALSE(device->isHardwareRunning());
    EXPECT_TRUE(device->messageQueue().getResume());
}
