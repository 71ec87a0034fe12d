#include "control/mixer/MixerChannelStripView.h"
#include "control/mixer/MixerDeviceView.h"
#include "control/mixer/MixerMainView.h"
#include "control/settings/DeviceSettingsView.h"
#include "control/shell/MainWindowView.h"
#include "control/shell/tests/ShellTestSupport.h"
#include "control/snapshots/SnapshotManager.h"
#include "device-model/AudioSubDevice.h"

namespace zelmar::test {
namespace {

using UnitRemoval = AppFixture;

// Deleting an offline unit of a two-unit system: the plug-in forgets it, and the primary window
// is built again for the unit that remains, with the status of what remains.
TEST_F(UnitRemoval, TheTrashButtonLeavesTheViewOfTheRemainingUnitAndItsStatus) {
    launch("FacetA+FacetB");
    ASSERT_EQ(audioDevices.size(), 2u);
    const auto system = emulator->systemDevices().front();
    const uint32_t unitB = emulator->unitIDs(system).at(1);
    const auto a = audioDevices.front();
    ASSERT_TRUE(emulator->setUnitOffline(unitB, true));
    settle(0.1);
    auto& cV = surface();
    EXPECT_EQ(cV.systemSidebar->statusLabel->string(), "Unit offline");

    auto& panels = cV.mixerSettingsView->deviceSettingsViews;
    ASSERT_EQ(panels.size(), 2u);
    ASSERT_FALSE(panels[1]->trashDeviceButton->isHidden());
    panels[1]->trashDeviceButton->setNotify(true);  // as a click tells it
    settle(0.1);

    EXPECT_EQ(emulator->unitIDs(system).size(), 1u);
    ASSERT_EQ(audioDevices.size(), 1u);
    EXPECT_EQ(audioDevices.front(), a);
    EXPECT_FALSE(vc()->mainWindowView->isHidden());
    EXPECT_TRUE(vc()->noHardwareView->isHidden());
    // The strips are those of the remaining unit, none of them dimmed.
    const auto& columns = cV.mixerView->cV->mixerDeviceViews;
    ASSERT_EQ(columns.size(), 1u);
    size_t shown = 0;
    for (const auto& strip : columns.front()->channelStrips) {
        EXPECT_EQ(strip->channel->owner(), a) << strip->channel->topLabel()->value().value_or("?");
        EXPECT_FALSE(strip->offline());
        shown += !strip->isHidden();
    }
    EXPECT_GT(shown, 0u);
    EXPECT_EQ(cV.mixerSettingsView->deviceSettingsViews.size(), 1u);
    EXPECT_EQ(cV.systemSidebar->statusLabel->string(), "Ready");

    // Unplugged and plugged again, the remaining unit still reads ready.
    const uint32_t unitA = emulator->unitIDs(system).at(0);
    ASSERT_TRUE(emulator->unplugUnit(unitA));
    settle(0.1);
    ASSERT_TRUE(emulator->plugUnit(unitA));
    settle(0.1);
    ASSERT_EQ(audioDevices.size(), 1u);
    EXPECT_EQ(surface().systemSidebar->statusLabel->string(), "Ready");
}

// The Essentials and Remote windows show units: they close when the last unit goes and come
// back where they were when it returns (the window state stored as the units left).
TEST_F(UnitRemoval, EssentialsAndRemoteWindowsGoWithTheUnitsAndComeBack) {
    setSnapshotManager(std::make_shared<SnapshotManager>());
    launch("FacetC", true);
    vc()->displayEssentialsWindow(true);
    vc()->displayRemoteWindow(true);
    ASSERT_TRUE(vc()->essentialsWindow->isVisible());
    ASSERT_TRUE(vc()->remoteWindow->isVisible());
    vc()->essentialsWindow->setFrameOrigin({140, 90});
    vc()->remoteWindow->setFrameOrigin({420, 60});
    const auto essentialsFrame = vc()->essentialsWindow->frame();
    const auto remoteFrame = vc()->remoteWindow->frame();
    const auto system = emulator->systemDevices().front();
    ASSERT_TRUE(emulator->unplugDevice(system));
    settle(0.1);
    ASSERT_TRUE(audioDevices.empty());
    EXPECT_FALSE(vc()->essentialsWindow->isVisible());
    EXPECT_FALSE(vc()->remoteWindow->isVisible());
    ASSERT_TRUE(emulator->plugDevice(system));
    settle(0.1);
    ASSERT_EQ(audioDevices.size(), 1u);
    EXPECT_TRUE(vc()->essentialsWindow->isVisible());
    EXPECT_TRUE(vc()->remoteWindow->isVisible());
    EXPECT_EQ(vc()->essentialsWindow->frame(), essentialsFrame);
    EXPECT_EQ(vc()->remoteWindow->frame(), remoteFrame);
}

}  // namespace
}  // namespace zelmar::test
