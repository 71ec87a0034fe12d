/*
 * Checks the two cycling timers by moving the fixture's clock: one takes the emulated systems away
 * and brings them back, the other switches the offline property of a single unit. Each advance
 * lands just beside a tick.
 */
#include "catalogue/DeviceSelectors.h"
#include "catalogue/ElementRules.h"
#include "emulator/SystemCycling.h"
#include "emulator/tests/EmulatorTestSupport.h"

namespace zelmar::emulator::test {
namespace {

class SystemCyclingTest : public EmulatorFixture {};

TEST_F(SystemCyclingTest, SystemsGoAndComeBackEveryInterval) {
    start("FacetC,FacetA+FacetB");
    const auto present = emulator->systemDevices();
    ASSERT_EQ(present.size(), 2u);
    auto timer = startSystemCycling(emulator, 2.0);
    // Ticks fall at 2 and 4 seconds: 1.9 is before the first, 2.1 after it and 4.1 after the
    // second.
    clock.advance(1.9);
    EXPECT_EQ(emulator->systemDevices(), present);
    clock.advance(0.2);
    EXPECT_TRUE(emulator->systemDevices().empty());
    clock.advance(2.0);
    EXPECT_EQ(emulator->systemDevices(), present);
    timer->cancel();
    // Five more ticks would fall by 14.1 seconds, an odd number, so a timer still running would
    // leave the systems away.
    clock.advance(10);
    EXPECT_EQ(emulator->systemDevices(), present);
}

TEST_F(SystemCyclingTest, LastUnitOfTheFirstSystemGoesOfflineAndBack) {
    start("FacetA+FacetB");
    const auto unit = unitID(1);
    const AudioObjectPropertyAddress offline{cat::kOffline, platform::kAudioObjectPropertyScopeGlobal,
                                             cat::subDeviceElement(unit, 0)};
    auto timer = startOfflineCycling(emulator, 3.0);
    EXPECT_EQ(getCustomU32(device(), offline), 0u);
    clock.advance(3.1);
    EXPECT_EQ(getCustomU32(device(), offline), 1u);
    clock.advance(3.0);
    EXPECT_EQ(getCustomU32(device(), offline), 0u);
    EXPECT_EQ(emulator->unitIDs(device()).size(), 2u) << "the unit stays known";
}

}  // namespace
}  // namespace zelmar::emulator::test
