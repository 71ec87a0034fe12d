#include <algorithm>
#include <functional>

#include "catalogue/DeviceSelectors.h"
#include "control/io/ChannelOutputRoutingBlock.h"
#include "control/io/ChoraleOutputView.h"
#include "control/io/IOMainView.h"
#include "control/mixer/MixerChannelStripView.h"
#include "control/mixer/MixerDeviceView.h"
#include "control/mixer/MixerMainView.h"
#include "control/settings/DeviceSettingsView.h"
#include "control/shell/MainWindowView.h"
#include "control/shell/tests/ShellTestSupport.h"
#include "control/snapshots/SnapshotManager.h"
#include "control/toolkit/CustomMenuView.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "device-model/AudioSubDevice.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "platform/coreaudio/AudioHardware.h"

namespace zelmar::test {
namespace {

using UnitRemoval = AppFixture;
using platform::UInt32;

// The emulator as the program talks to it, with a change of the units made the moment the program
// next subscribes to a value while `building` holds (as it builds its views), and the main loop run
// there, as the window system's reports run it inside a rebuild of the window.
class ChangeWhileBuilding : public emulator::test::ForwardingBackend {
public:
    using ForwardingBackend::ForwardingBackend;
    std::function<bool()> building;
    std::function<void()> next;

    OSStatus listenerAdded(AudioObjectID o, const AudioObjectPropertyAddress& a) override {
        if (next && building && building()) {
            std::exchange(next, nullptr)();
            platform::RunLoop::main().runUntilIdle();
        }
        return ForwardingBackend::listenerAdded(o, a);
    }
};

// Two units of a system go, or go and come back, one change after the other: at once, after the
// program heard the first, while it builds its window for the first (its loop running inside), or
// 3 s apart. Within a second of the last change the window shows what the unit list holds: the
// device view of the units that remain, or the no-hardware view, which has no page buttons.
TEST_F(UnitRemoval, TheWindowEndsOnTheUnitListWhateverTheOrderAndPaceOfTheChanges) {
    enum class Pace { Together, Heard, WhileBuilding, ThreeSecondsApart };
    struct Change {
        bool plug;
        size_t unit;
    };
    struct Case {
        Change first, second;
        Pace pace;
    };
    const Change unplug0{false, 0}, unplug1{false, 1}, plug0{true, 0};
    std::vector<Case> cases;
    for (const Pace pace : {Pace::Together, Pace::Heard, Pace::WhileBuilding, Pace::ThreeSecondsApart})
        for (const auto& [first, second] : {std::pair{unplug1, unplug0}, std::pair{unplug0, unplug1}, std::pair{unplug0, plug0}})
            cases.push_back({first, second, pace});
    for (const auto& c : cases) {
        const char* paces[] = {"together", "once the first was heard", "while the window is built for the first",
                               "3 s apart"};
        const std::string name = std::string(c.first.plug ? "plug " : "unplug ") + std::to_string(c.first.unit) +
                                 (c.second.plug ? ", plug " : ", unplug ") + std::to_string(c.second.unit) + ", " +
                                 paces[static_cast<int>(c.pace)];
        SCOPED_TRACE(name);
        launch("Chorale2+Chorale2");
        ASSERT_EQ(audioDevices.size(), 2u);
        ASSERT_TRUE(choose("View", "Output View"));
        const auto system = emulator->systemDevices().front();
        const std::vector<uint32_t> ids = emulator->unitIDs(system);
        auto apply = [&](const Change& change) {
            const uint32_t id = ids.at(change.unit);
            ASSERT_TRUE(change.plug ? emulator->plugUnit(id) : emulator->unplugUnit(id));
        };
        auto backend = std::make_shared<ChangeWhileBuilding>(platform::AudioHardware::shared().backend());
        platform::AudioHardware::shared().setBackend(backend);
        apply(c.first);
        switch (c.pace) {
            case Pace::Together: break;
            case Pace::Heard: settle(); break;
            case Pace::WhileBuilding:
                // The window being built for the list the first change left.
                backend->building = [&, before = audioDevices] {
                    return audioDevices != before && audioDevices == devicesManager->currentDevicesFor(*delegate);
                };
                backend->next = [&] { apply(c.second); };
                break;
            case Pace::ThreeSecondsApart: settle(3); break;
        }
        if (c.pace != Pace::WhileBuilding) apply(c.second);
        settle(1);
        EXPECT_FALSE(backend->next) << "the window was not built again after the first change";

        const size_t units = emulator->unitIDs(system).size();
        EXPECT_EQ(audioDevices.size(), units);
        if (audioDevices.size() != units) {
            quit();
            continue;
        }
        auto& controller = *vc();
        EXPECT_EQ(controller.noHardwareView->isHidden(), units > 0);
        EXPECT_EQ(controller.mainWindowView->isHidden(), units == 0);
        EXPECT_EQ(controller.ioViewButton->superview() != nullptr, units > 0) << "the output page's button";
        EXPECT_EQ(controller.mixerViewButton->superview() != nullptr, units > 0) << "the mixer page's button";
        EXPECT_EQ(menuItem("View", "Output View") != nullptr, units > 0);
        if (units > 0) {
            const auto& columns = surface().mixerView->cV->mixerDeviceViews;
            EXPECT_EQ(columns.size(), 1u) << "the mixer page: one column for the system";
            EXPECT_EQ(surface().ioView->cV->ioDeviceViews.size(), units);
            for (const auto& column : columns)
                for (const auto& strip : column->channelStrips)
                    EXPECT_NE(std::find(audioDevices.begin(), audioDevices.end(), strip->channel->owner()), audioDevices.end());
        }
        quit();
    }
}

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

// The first unit's Line 3-4 routing menu open at its Playback sub-menu as the unit goes and comes
// back: the page is built again and both menus close with their old button, so that no pick is made
// in a menu whose button is gone. The new page's menu opens and its pick reaches the unit.
TEST_F(UnitRemoval, AnOpenRoutingMenuClosesWhenItsUnitGoes) {
    launch("Chorale2+Chorale2");
    ASSERT_TRUE(choose("View", "Output View"));
    settle();
    auto line34Block = [&] { return surface().ioView->cV->ioDeviceViews.at(0)->outputViews.at(0)->outputRoutingBlocks.at(1); };
    auto line34 = [&] { return line34Block()->outputRoutingButton; };
    auto openPlayback = [&](CustomMenuButton& button) -> std::shared_ptr<CustomMenuWindow> {
        const auto at = clickablePoint(button);
        if (!at) return nullptr;
        click(primary(), *at);
        auto root = button.customMenuWindow();
        if (!root->isVisible()) return nullptr;
        const auto& items = root->menuView->menuItems();
        const auto playback = std::find_if(items.begin(), items.end(), [](const auto& i) { return i->title == "Playback"; });
        if (playback == items.end()) return nullptr;
        const double row = static_cast<double>(playback - items.begin());
        moveTo(*root, root->menuView->convertPointToView({40, 20 * row + 10}, nullptr));
        for (const auto& child : root->menuView->childWindows())
            if (child->isVisible()) return child;
        return nullptr;
    };
    const auto button = line34();
    ASSERT_EQ(line34Block()->channel->element, 3u);
    const auto root = button->customMenuWindow();
    const auto playback = openPlayback(*button);
    ASSERT_TRUE(playback) << "the Playback sub-menu did not open";

    const auto system = emulator->systemDevices().front();
    const uint32_t unitA = emulator->unitIDs(system).at(0);
    ASSERT_TRUE(emulator->unplugUnit(unitA));
    settle(0.5);
    ASSERT_TRUE(emulator->plugUnit(unitA));
    settle(0.5);
    ASSERT_EQ(audioDevices.size(), 2u);
    EXPECT_NE(line34(), button) << "the page was not built again";
    EXPECT_FALSE(root->isVisible()) << "the routing menu of the button gone stayed open";
    EXPECT_FALSE(playback->isVisible()) << "its Playback sub-menu stayed open";

    // The new page's menu: a pick in its Playback sub-menu reaches the unit.
    const auto again = openPlayback(*line34());
    ASSERT_TRUE(again);
    emulator->log().clear();
    const auto& entries = again->menuView->menuItems();
    ASSERT_GE(entries.size(), 5u);
    moveTo(*again, again->menuView->convertPointToView({40, 20 * 4 + 10}, nullptr));
    click(*again, again->menuView->convertPointToView({40, 20 * 4 + 10}, nullptr));
    settle();
    EXPECT_EQ(emulator->log().calls(emulator::HALCall::Op::Set, catalogue::kSource).size(), 1u) << entries[4]->title;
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
