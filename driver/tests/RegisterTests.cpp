/*
 * Checks how the device programs its registers, by calling its low-level operations directly on an
 * emulated unit. The access log shows which values were written and in what order, while peek
 * shows the state that results. Several operations change single bits in a register shared with
 * others, so the tests also look at the bits that must stay as they were. Refused calls are
 * expected to leave the hardware alone.
 */
#include "driver/tests/DriverFixture.h"

#include <thread>

using namespace platform;

namespace {
struct RegisterTest : DriverFixture {};
}  // namespace

TEST_F(RegisterTest, StartWritesChannelCountsSampleDepthAndBufferSizesOfEachModel) {
    struct Case {
        const char* model;
        uint32_t channels, outputSamples, inputSamples;
    };
    // The channel word and the buffer sizes must agree. For FacetC, 0x000A000C holds 10 in the
    // upper half and 12 in the lower; doubled, these give the 20 input and 24 output channels,
    // each with 8192 samples. Chorale's 17 and 18 give 34 and 36 in the same way.
    for (const Case& c : {Case{"Chorale", 0x00110012u, 36 * 8192u, 34 * 8192u},
                          Case{"FacetA", 0x0007000Cu, 24 * 8192u, 14 * 8192u},
                          Case{"FacetC", 0x000A000Cu, 24 * 8192u, 20 * 8192u}}) {
        SCOPED_TRACE(c.model);
        startOn(c.model);
        EXPECT_EQ(writes(BAR0_REGISTER_NUMBER_OF_CHANNELS), std::vector<uint32_t>{c.channels});
        // The register holds the depth minus one, so 31 means 32 bits.
        EXPECT_EQ(writes(BAR0_REGISTER_SAMPLEDEPTH), std::vector<uint32_t>{31});
        EXPECT_EQ(writes(BAR0_REGISTER_OUTPUT_AUDIO_BUFFER_SIZE), std::vector<uint32_t>{c.outputSamples});
        EXPECT_EQ(writes(BAR0_REGISTER_INPUT_AUDIO_BUFFER_SIZE), std::vector<uint32_t>{c.inputSamples});
        EXPECT_EQ(writes(BAR0_REGISTER_I2C_CONTROL), std::vector<uint32_t>{0});
        EXPECT_EQ(unit->peek(BAR0_REGISTER_GENERAL) & GENERAL_METER_DMA_RUN, 0u);  // no client yet
        EXPECT_EQ(device->fpgaFirmwareVersion(), unit->model().fpgaRevision);
        EXPECT_EQ(device->uniqueID(), unit->model().uniqueID);
        // Called by hand so that the next model starts from a clean fixture. The test framework
        // calls it once more after the last model, so it has to cope with running twice in a row.
        TearDown();
    }
}

TEST_F(RegisterTest, EveryWriteIsReadBackAndSampleDepthsAboveSixtyFourAreRefused) {
    startOn("FacetC");
    unit->clearAccessLog();
    EXPECT_TRUE(device->_setSampleDepth(64));
    EXPECT_FALSE(device->_setSampleDepth(65));
    auto log = unit->accessLog();
    // Both entries belong to the depth of 64, the write of 63 and its read-back; the refused 65
    // adds none.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].kind, emulator::RegisterAccess::Write);
    EXPECT_EQ(log[0].value, 63u);
    EXPECT_EQ(log[1].kind, emulator::RegisterAccess::Read);
    EXPECT_EQ(log[1].offset, BAR0_REGISTER_SAMPLEDEPTH);
    // The return value is what the register reads back after the write.
    EXPECT_EQ(device->_writeRegister(BAR0_REGISTER_SCRATCH1, 0x1234), 0x1234u);
}

TEST_F(RegisterTest, DmaRunBitsPerType) {
    startOn("FacetC");
    // Each DMA type has an enable bit and a run bit. Switching on sets both, while switching off
    // clears the run bit alone, so the enable bits pile up over the steps below.
    const uint32_t playback = GENERAL_PLAYBACK_DMA_ENABLE | GENERAL_PLAYBACK_DMA_RUN;
    const uint32_t record = GENERAL_RECORD_DMA_ENABLE | GENERAL_RECORD_DMA_RUN;
    const uint32_t meters = GENERAL_METER_DMA_ENABLE | GENERAL_METER_DMA_RUN;
    struct Step {
        uint32_t type;
        bool enable;
        uint32_t general;  // the run and enable bits afterwards
    };
    // The steps run in order on one device, and each expected value includes what earlier steps
    // left behind; a new step has to fit the state before it. Type 3 switches playback and record
    // together and leaves the meters alone. Type 7 reports success but changes none of these bits.
    const Step steps[] = {
        {0, true, playback},
        {0, false, GENERAL_PLAYBACK_DMA_ENABLE},
        {1, true, GENERAL_PLAYBACK_DMA_ENABLE | record},
        {1, false, GENERAL_PLAYBACK_DMA_ENABLE | GENERAL_RECORD_DMA_ENABLE},
        {2, true, GENERAL_PLAYBACK_DMA_ENABLE | GENERAL_RECORD_DMA_ENABLE | meters},
        {2, false, GENERAL_PLAYBACK_DMA_ENABLE | GENERAL_RECORD_DMA_ENABLE | GENERAL_METER_DMA_ENABLE},
        {3, true, playback | record | GENERAL_METER_DMA_ENABLE},
        {3, false, GENERAL_PLAYBACK_DMA_ENABLE | GENERAL_RECORD_DMA_ENABLE | GENERAL_METER_DMA_ENABLE},
        {7, true, GENERAL_PLAYBACK_DMA_ENABLE | GENERAL_RECORD_DMA_ENABLE | GENERAL_METER_DMA_ENABLE},
    };
    const uint32_t mask = playback | record | meters;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "type " << s.type << (s.enable ? " on" : " off"));
        EXPECT_TRUE(device->_startDMA(s.type, s.enable));
        EXPECT_EQ(unit->peek(BAR0_REGISTER_GENERAL) & mask, s.general);
    }
}

TEST_F(RegisterTest, MeterDmaWritesTheTwentyHertzTimerBeforeGeneral) {
    // Both timer values give 20 Hz. Chorale's is about twice FacetC's because its core clock is
    // twice as fast, 125 MHz against 62.5 MHz.
    for (auto [model, timer] : {std::pair{"FacetC", 6102u}, std::pair{"Chorale", 12206u}}) {
        SCOPED_TRACE(model);
        startOn(model);
        unit->clearAccessLog();
        device->_startDMA(eChorale2DriverDMAType_Meters, true);
        const long timerWrite = firstWrite(BAR0_REGISTER_METER_TIMER, timer);
        // A missing timer write would give a negative position and satisfy the order check below,
        // so it has to be ruled out first.
        ASSERT_GE(timerWrite, 0);
        auto general = writes(BAR0_REGISTER_GENERAL);
        ASSERT_EQ(general.size(), 1u);
        // The timer must be in place before the run bit is set, or the meter DMA would start at
        // whatever rate was there before.
        EXPECT_GT(firstWrite(BAR0_REGISTER_GENERAL, general[0]), timerWrite);
        EXPECT_EQ(general[0] & (GENERAL_METER_DMA_ENABLE | GENERAL_METER_DMA_RUN),
                  GENERAL_METER_DMA_ENABLE | GENERAL_METER_DMA_RUN);
        EXPECT_EQ(device->_coreFrequencyHz(), std::string(model) == "Chorale" ? 125000000u : 62500000u);
        // The same rate from the metering-rate operation; a rate of 0 is refused.
        unit->clearAccessLog();
        EXPECT_TRUE(device->_setMeteringDMATimeHz(20));
        EXPECT_EQ(writes(BAR0_REGISTER_METER_TIMER), std::vector<uint32_t>{timer});
        EXPECT_FALSE(device->_setMeteringDMATimeHz(0));
        // Still the one write from the 20 Hz call, so the refused rate did not touch the timer.
        EXPECT_EQ(writes(BAR0_REGISTER_METER_TIMER).size(), 1u);
        TearDown();
    }
}

TEST_F(RegisterTest, DmaAddressIsWrittenLowWordFirst) {
    startOn("FacetC");
    unit->clearAccessLog();
    EXPECT_TRUE(device->_registerDMAAddress(1, 0x0000'0001'2345'6000ull));
    // The 64-bit address 0x123456000 splits into the low word 0x23456000 and the high word 1.
    const long low = firstWrite(BAR0_REGISTER_INPUT_AUDIO_ADDRESS_LOW, 0x23456000);
    const long high = firstWrite(BAR0_REGISTER_INPUT_AUDIO_ADDRESS_HIGH, 1);
    ASSERT_GE(low, 0);
    EXPECT_GT(high, low);
    EXPECT_TRUE(device->_registerDMAAddress(0, 0x10));
    EXPECT_EQ(writes(BAR0_REGISTER_OUTPUT_AUDIO_ADDRESS_LOW), std::vector<uint32_t>{0x10});
    EXPECT_TRUE(device->_registerDMAAddress(2, 0x20));
    EXPECT_EQ(writes(BAR0_REGISTER_METER_ADDRESS_LOW), std::vector<uint32_t>{0x20});
    const size_t before = unit->accessLog().size();
    // Type 3 is valid for starting DMA, where it stands for two streams, but it has no address
    // register of its own and is refused without any access.
    EXPECT_FALSE(device->_registerDMAAddress(3, 0x30));
    EXPECT_EQ(unit->accessLog().size(), before);
}

TEST_F(RegisterTest, InterruptSourcesMapToTheirEnableBits) {
    startOn("FacetC");
    EXPECT_TRUE(device->_enableMSIInterrupt(1, true));
    EXPECT_TRUE(device->_enableMSIInterrupt(2, true));
    EXPECT_TRUE(device->_enableMSIInterrupt(3, true));
    // The whole register is compared, so this also shows that no other interrupt bit is set.
    // Source 2 is the timestamp interrupt.
    EXPECT_EQ(unit->peek(BAR0_REGISTER_INTERRUPT), INTERRUPT_SOURCE1 | INTERRUPT_TIMESTAMP | INTERRUPT_SOURCE3);
    EXPECT_TRUE(device->_enableMSIInterrupt(2, false));
    EXPECT_EQ(unit->peek(BAR0_REGISTER_INTERRUPT), INTERRUPT_SOURCE1 | INTERRUPT_SOURCE3);
    EXPECT_FALSE(device->_enableMSIInterrupt(4, true));
}

TEST_F(RegisterTest, BitChangesFromSeveralThreadsDoNotLoseEachOther) {
    startOn("FacetC");
    // Both threads change bits of the same register, which takes a read, a change and a write. If
    // two changes interleaved, one thread could write back an old copy and undo the other's bit.
    // Each thread ends by enabling its source, so the final value is known whatever the timing.
    auto flip = [&](uint32_t source) {
        for (int i = 0; i < 200; ++i) {
            device->_enableMSIInterrupt(source, true);
            device->_enableMSIInterrupt(source, false);
        }
        device->_enableMSIInterrupt(source, true);
    };
    std::thread a(flip, 1), b(flip, 3);
    a.join();
    b.join();
    EXPECT_EQ(unit->peek(BAR0_REGISTER_INTERRUPT), INTERRUPT_SOURCE1 | INTERRUPT_SOURCE3);
}

TEST_F(RegisterTest, WithoutAWindowOrGateNothingIsAccessed) {
    // This device was not started, so it has no register window. Reads and writes then return 0
    // instead of following a null pointer, and starting or stopping reports missing resources.
    com_zelmarworks_FacetsCDevice idle;
    EXPECT_EQ(idle._readRegister(BAR0_REGISTER_ID), 0u);
    EXPECT_EQ(idle._writeRegister(BAR0_REGISTER_SCRATCH1, 5), 0u);
    uint64_t uid = 1;
    EXPECT_FALSE(idle._readUniqueID(&uid));
    EXPECT_EQ(idle.startHardware(24), kIOReturnNoResources);
    EXPECT_EQ(idle.stopHardware(), kIOReturnNoResources);
}
