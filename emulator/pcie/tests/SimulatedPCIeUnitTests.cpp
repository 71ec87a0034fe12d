/*
 * Drives a simulated PCIe unit through its BAR 0 registers and checks what a host would read back,
 * then tests the PSoC message handling by itself with raw words. Fixture tests write registers,
 * advance a virtual clock and read again, so no real time is needed for the delays they cover.
 * Where the PSoC has to act, advancing the clock is followed by waitUntilIdle() before the results
 * are read.
 */
#include <gtest/gtest.h>

#include "platform/iokit/IOKitEnvironment.h"
#include "emulator/pcie/SimulatedPCIeUnit.h"
#include "platform/runloop/Clock.h"

using namespace emulator;
using namespace emulator::UnitRegister;
using platform::milliseconds;

namespace {

// The clock has to be declared first because env is built from it. Members are destroyed in
// reverse, so the unit goes before the environment and the clock.
struct UnitTest : ::testing::Test {
    platform::VirtualClock clock;
    platform::ScopedIOKitEnvironment env{clock};
    SimulatedPCIeUnit unit{*SimulatedUnitModel::named("FacetC")};
    UnitTest() { unit.setMemoryEnable(true); }
};

}  // namespace

TEST(SimulatedUnitModelTest, ModelsCarryTheirChannelCounts) {
    auto chorale = SimulatedUnitModel::named("chorale");
    ASSERT_TRUE(chorale);
    EXPECT_EQ(chorale->outputs, 36u);
    EXPECT_EQ(chorale->inputs, 34u);
    EXPECT_TRUE(chorale->core125MHz);
    EXPECT_EQ(SimulatedUnitModel::named("FacetB")->inputs, 16u);
    EXPECT_FALSE(SimulatedUnitModel::named("Cantata"));
}

TEST_F(UnitTest, ReadOnlyBitsAndRegistersKeepTheirValues) {
    unit.bar0Write32(General, 0xFFFFFFFFu & ~(1u << 5) & ~(1u << 6));
    EXPECT_EQ(unit.bar0Read32(General) & (1u << 30), 0u);  // 62.5 MHz core
    unit.bar0Write32(Id, 1);
    EXPECT_EQ(unit.bar0Read32(Id), unit.model().idRegister);
    // The high half is kept and the low half is not writable: 0x1234 is replaced by 58, which is
    // 0x3A.
    unit.bar0Write32(NumHostMeters, 0x003A1234);
    EXPECT_EQ(unit.bar0Read32(NumHostMeters), 0x003A0000u | 58u);
    EXPECT_EQ(unit.configRead32(8) & 0xFF, unit.model().fpgaRevision);
    unit.unplug();
    EXPECT_EQ(unit.bar0Read32(0xBE4), 0xFFFFFFFFu);
}

TEST_F(UnitTest, PSoCConsumesTheHostRingAndAnswersOnItsOwn) {
    // One command-1 message in host slot 0.
    unit.bar0Write32(HostSlots, 0x11111111);
    unit.bar0Write32(HostSlots + 4, 0x22222222);
    unit.bar0Write32(HostSlots + 8, PSoCPeer::commandOneWord(4, 2, 9));
    // The low 3 matches the three words just put in the slot. Slot, state and write index are in
    // place before bit 6 of General is set, so the PSoC finds a complete message.
    unit.bar0Write32(HostSlotStates, 0x20 | 3);
    unit.bar0Write32(HostWriteIndex, 1);
    unit.bar0Write32(General, 1u << 6);
    clock.advance(milliseconds(2));
    unit.waitUntilIdle();
    EXPECT_EQ(unit.bar0Read32(HostReadIndex), 1u);
    EXPECT_EQ(unit.bar0Read32(HostSlotStates), 0u);
    EXPECT_EQ(unit.bar0Read32(General) & (1u << 6), 0u);
    EXPECT_EQ(unit.bar0Read32(PSoCWriteIndex), 1u);
    EXPECT_EQ(unit.bar0Read32(PSoCSlotStates), 0x20u | 3u);
    EXPECT_EQ(unit.bar0Read32(PSoCSlots), 0x11111111u);
    EXPECT_EQ(unit.bar0Read32(PSoCSlots + 8), PSoCPeer::commandOneWord(4, 2, 9));
    EXPECT_EQ(unit.psoc().setting(4, 2, 0), std::vector<uint8_t>{9});
}

TEST_F(UnitTest, PSoCHoldsAnswersWhileTheHostRingIsFull) {
    unit.bar0Write32(PSoCReadIndex, 3);
    unit.bar0Write32(PSoCWriteIndex, 2);  // (2 + 1) mod 8 == 3: full
    unit.changeSettingOnUnit(1, 1, 1);
    EXPECT_EQ(unit.bar0Read32(PSoCWriteIndex), 2u);
    // Read and write index are now both 2, which means empty. The held answer must go out without
    // another request, moving the write index to 3.
    unit.bar0Write32(PSoCReadIndex, 2);
    clock.advance(milliseconds(6));
    unit.waitUntilIdle();
    EXPECT_EQ(unit.bar0Read32(PSoCWriteIndex), 3u);
}

TEST(PSoCPeerTest, ReadsAndReportAllAnswerStoredSettings) {
    PSoCPeer psoc;
    const auto block = PSoCPeer::entryWords(2, 7, 1, 3, {1, 2, 3, 4, 5});
    std::vector<uint32_t> msg{0, 0};
    msg.insert(msg.end(), block.begin(), block.end());
    ASSERT_EQ(psoc.handleMessage(msg).size(), 1u);
    psoc.handleMessage({0, 0, PSoCPeer::commandOneWord(2, 0, 5)});
    // The fields 7, 1 and 3 are those given to entryWords above, with command 3 in the low byte.
    // The answer must equal the stored message, including its two leading words.
    auto read = psoc.handleMessage({0, 0, 3u | (7u << 8) | (1u << 16) | (3u << 24)});
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0], msg);
    auto all = psoc.handleMessage({0, 0, 4});
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].size(), 2u + 1u + block.size());
    // A block whose declared length runs past the message is ignored.
    EXPECT_TRUE(psoc.handleMessage({0, 0, 2u | (9u << 8), 40u}).empty());
}

TEST_F(UnitTest, I2CTransferIsBusyForItsBusTimeAndLoopsData) {
    unit.bar0Write32(I2CControl, 0x6C0036);
    unit.bar0Write32(I2CWindow, 0x44332211);
    unit.bar0Write32(I2CWindow + 4, 0x00006655);
    // Length 6 goes in from bit 8, bit 30 starts the transfer, and bit 7 is clear for a write. The
    // window is little-endian, so 0x44332211 sends 0x11 first.
    unit.bar0Write32(I2CControl, (0x6C0036u | (6u << 8) | (1u << 30)) & ~(1u << 7));
    EXPECT_NE(unit.bar0Read32(I2CControl) & (1u << 31), 0u);
    clock.advance(milliseconds(1));
    EXPECT_EQ(unit.bar0Read32(I2CControl), 0x6C0036u);
    auto written = unit.i2cWritten();
    ASSERT_EQ(written.size(), 1024u);
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.begin() + 6),
              (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
    unit.setI2CReadData({9, 8, 7});
    unit.bar0Write32(I2CControl, 0x6C0036u | (3u << 8) | (1u << 30) | (1u << 7));
    clock.advance(milliseconds(1));
    EXPECT_EQ(unit.bar0Read32(I2CControl) & (1u << 31), 0u);
    // The first byte read lands lowest, so 9, 8, 7 reads as 0x00070809.
    EXPECT_EQ(unit.bar0Read32(I2CWindow), 0x00070809u);
}

TEST_F(UnitTest, SyncPauseShowsWhileInProgress) {
    unit.bar0Write32(MusyncCsr, 3);
    EXPECT_EQ(unit.bar0Read32(MusyncCsr), 3u | (1u << 23) | (3u << 24));
    clock.advance(milliseconds(31));
    EXPECT_EQ(unit.bar0Read32(MusyncCsr), 3u);
}
