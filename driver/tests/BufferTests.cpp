/*
 * Checks the driver's shared audio, time stamp and meter buffers from both ends: the device's
 * memory descriptors on one side, the unit's address and run registers on the other. The driver
 * runs on a simulated unit in virtual time, so audio periods pass when a test advances the clock,
 * and waitUntilIdle() must follow before results are read. Failure hooks have to be set before
 * startOn(), because the buffers are allocated during the start; TearDown() clears them again.
 */
#include <cstring>

#include "driver/tests/DriverFixture.h"

using namespace platform;

namespace {

struct BufferTest : DriverFixture {
    Chorale2DriverTimeStamp stamp() {
        Chorale2DriverTimeStamp s;
        std::memcpy(&s, device->getAudioTimeStampBuffer()->getBytesNoCopy(), sizeof s);
        return s;
    }
};

// A unit whose only interrupt source is a legacy one.
class LegacyOnlyUnit : public emulator::SimulatedPCIeUnit {
public:
    using SimulatedPCIeUnit::SimulatedPCIeUnit;
    std::vector<int> interruptTypes() const override { return {kIOInterruptTypeLevel}; }
};

}  // namespace

TEST_F(BufferTest, BuffersAreSizedByModelAndRegisteredWithTheUnit) {
    startOn("Chorale");
    // 8192 frames of 4-byte samples for each channel: 8192 * 36 outputs * 4 = 1179648, and 8192 *
    // 34 inputs * 4 = 1114112.
    EXPECT_EQ(device->getAudioPlaybackMemoryBuffer()->getCapacity(), 1179648u);
    EXPECT_EQ(device->getAudioRecordingMemoryBuffer()->getCapacity(), 1114112u);
    EXPECT_EQ(device->getAudioTimeStampBuffer()->getCapacity(), 16u);
    const uint64_t playback = (uint64_t{unit->peek(BAR0_REGISTER_OUTPUT_AUDIO_ADDRESS_HIGH)} << 32) |
                              unit->peek(BAR0_REGISTER_OUTPUT_AUDIO_ADDRESS_LOW);
    EXPECT_NE(playback, 0u);
    EXPECT_TRUE(IODMAMapper::shared().access(playback, 1179648, [](uint8_t*) {}));
    EXPECT_EQ(device->getMemoryBuffer(4), nullptr);
    EXPECT_EQ(device->getMemoryBuffer(2), device->getAudioTimeStampBuffer());
    EXPECT_EQ(device->msiIndex(), 1u);
    TearDown();

    startOn("FacetA");
    // A 4-byte update count and 2 bytes per meter: 48 * 2 + 4 = 100. The register takes the same
    // 48 in its upper half, 0x30 << 16.
    EXPECT_EQ(device->getAudioMeteringMemoryBuffer()->getCapacity(), 100u);
    EXPECT_EQ(writes(BAR0_REGISTER_NUM_HOST_METERS), std::vector<uint32_t>{0x300000});
}

TEST_F(BufferTest, ThreeInterruptsAdvanceTheSampleTimeWithTheHostTimeOfTheLast) {
    startOn("FacetC");
    ASSERT_EQ(device->startHardware(24), kIOReturnSuccess);
    const TimePoint started = clock.now();
    // 8192 frames at 48 kHz last about 170.7 ms, so three periods make 3 * 8192 = 24576 samples.
    const Duration period = seconds(8192.0 / 48000.0);
    clock.advance(period * 3);
    unit->waitUntilIdle();
    const auto s = stamp();
    EXPECT_EQ(s.sampleTime, 24576u);
    EXPECT_EQ(s.hostTime, static_cast<uint64_t>((started + period * 3).count()));
    EXPECT_EQ(unit->audioPeriods(), 3u);
    // The unit's record DMA reached the shared record buffer.
    EXPECT_NE(static_cast<uint32_t*>(device->getAudioRecordingMemoryBuffer()->getBytesNoCopy())[40], 0u);
    EXPECT_EQ(unit->dmaFaults(), 0u);
}

TEST_F(BufferTest, TimeStampEnableWaitsForTheHardwareToRun) {
    startOn("FacetC");
    device->processMiscRequest(std::vector<uint32_t>{6, 0}.data(), 2, nullptr, 0);
    unit->clearAccessLog();
    // While the hardware is stopped the request is only remembered; startHardware() then sets the
    // interrupt bit.
    device->enableTimeStamp(true);
    EXPECT_TRUE(unit->accessLog().empty());
    device->startHardware(24);
    EXPECT_TRUE(unit->peek(BAR0_REGISTER_INTERRUPT) & INTERRUPT_TIMESTAMP);
    device->stopHardware();
    device->enableTimeStamp(false);
    EXPECT_EQ(unit->peek(BAR0_REGISTER_INTERRUPT) & INTERRUPT_TIMESTAMP, 0u);
    EXPECT_FALSE(writes(BAR0_REGISTER_INTERRUPT).back() & INTERRUPT_TIMESTAMP);
}

TEST_F(BufferTest, WithoutAMessageSignalledSourceIndexZeroIsChosen) {
    // Built by hand because plug() would make a plain SimulatedPCIeUnit.
    unit = std::make_shared<LegacyOnlyUnit>(*emulator::SimulatedUnitModel::named("FacetB"));
    pci = IOPCIDevice::withFunction(unit);
    device = ZelmarStartDriver(pci.get());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->msiIndex(), 0u);
}

TEST_F(BufferTest, AFailedAudioBufferLeavesItsDirectionStopped) {
    // Fails the allocations for data going out to the unit, which takes away the playback buffer.
    // The driver still starts, but the hardware then refuses to.
    IOBufferMemoryDescriptor::setFailureHook([](IOOptionBits options, size_t) { return (options & kIODirectionOut) != 0; });
    startOn("FacetC");
    EXPECT_EQ(KernelLog::shared().count(
                  "Chorale Thunderbolt FATAL COULD NOT ALLOC PLAYBACK BUFFER, PLEASE REBOOT YOUR COMPUTER\n"),
              1u);
    EXPECT_EQ(device->getAudioPlaybackMemoryBuffer(), nullptr);
    EXPECT_TRUE(writes(BAR0_REGISTER_OUTPUT_AUDIO_ADDRESS_LOW).empty());
    EXPECT_EQ(device->startHardware(24), kIOReturnNoMemory);
    EXPECT_FALSE(device->_startDMA(eChorale2DriverDMAType_Playback, true));
    EXPECT_EQ(unit->peek(BAR0_REGISTER_GENERAL) & (GENERAL_PLAYBACK_DMA_RUN | GENERAL_RECORD_DMA_RUN), 0u);
    clock.advance(seconds(1));
    EXPECT_EQ(unit->dmaFaults(), 0u);
}

TEST_F(BufferTest, AFailedMeterBufferLeavesNoMeters) {
    // Picks out the meter buffer by its size: FacetC has 58 meters, so 58 * 2 + 4 = 120 bytes.
    IODMACommand::setFailureHook([](const IOBufferMemoryDescriptor& m) { return m.getCapacity() == 58 * 2 + 4; });
    startOn("FacetC");
    EXPECT_EQ(KernelLog::shared().count("Chorale Thunderbolt FATAL COULD NOT ALLOC METER BUFFER"), 1u);
    EXPECT_EQ(device->meterCount(), 0u);
    EXPECT_TRUE(writes(BAR0_REGISTER_NUM_HOST_METERS).empty());
    RecordingUserClient client;
    device->updateUserClient(&client);
    EXPECT_EQ(unit->peek(BAR0_REGISTER_GENERAL) & GENERAL_METER_DMA_RUN, 0u);
    // The client is a local and dies before TearDown() runs, so the device has to let go of it
    // here.
    device->updateUserClient(nullptr);
}

TEST_F(BufferTest, StopStopsTheUnitAndReleasesEveryMapping) {
    // The mapper is shared, so the test compares with a count taken before the start instead of
    // with zero.
    const size_t before = IODMAMapper::shared().mappingCount();
    startOn("FacetC");
    EXPECT_EQ(IODMAMapper::shared().mappingCount(), before + 3);
    device->startHardware(24);
    // Called with audio still running: stop() itself has to halt the DMA as well as give back the
    // mappings the unit was using.
    device->stop(pci.get());
    EXPECT_EQ(IODMAMapper::shared().mappingCount(), before);
    EXPECT_EQ(unit->peek(BAR0_REGISTER_GENERAL) &
                  (GENERAL_PLAYBACK_DMA_RUN | GENERAL_RECORD_DMA_RUN | GENERAL_METER_DMA_RUN),
              0u);
    EXPECT_EQ(unit->peek(BAR0_REGISTER_OUTPUT_AUDIO_ADDRESS_LOW), 0u);
    EXPECT_EQ(device->getMemoryBuffer(0), nullptr);
}
