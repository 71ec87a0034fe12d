/*
 * Runs a SystemSidebar against emulated units and checks which rows it shows and where, what its
 * menus list and what reaches the device when an item is chosen. The fixture connects a scenario,
 * builds and lays out the sidebar, then clears the emulator's log, so that a test sees just the
 * calls made afterwards. Two paths are exercised: choose() plays the user and the log shows the
 * writes that follow, while fromUnit() changes the emulated device and drains the loop before the
 * rows are read. The sidebar works from the shared audioDevices list, which connect() fills and
 * the test without devices empties and replaces.
 */
#include "catalogue/DeviceSelectors.h"
#include "catalogue/StandardSelectors.h"
#include "control/settings/SystemSidebarView.h"
#include "control/settings/tests/SettingsTestSupport.h"
#include "device-model/AudioSubDevice.h"
#include "device-model/MeterClock.h"
#include "platform/appkit/Alert.h"

namespace zelmar::test {
namespace {

class SystemSidebarTest : public SettingsFixture {
protected:
    // The order matters: populate() reads the device list that connect() fills, and layout()
    // places the rows by the hidden flags populate() leaves. The log is cleared last so that the
    // calls of the set-up are not counted.
    void show(const std::string& scenario, bool withMeters = false) {
        connect(scenario, withMeters);
        sidebar = SystemSidebar::make();
        sidebar->populate();
        sidebar->layout();
        emulator->log().clear();
    }
    // The unit changes a system setting itself; the sidebar hears it through its callbacks.
    void fromUnit(uint32_t selector, uint32_t value) {
        // A failed ASSERT returns from this helper alone, so the calling test still runs on after
        // it.
        ASSERT_TRUE(emulator->changeFromUnit(device(), systemAddress(selector), EmulatedValue::u32(value)));
        drain();
    }
    // Goes through the first unit, so it needs a connected scenario: with an empty list, at()
    // inside unit() throws.
    std::shared_ptr<AudioDevice> system() { return unit(0)->parentDevice(); }
    std::shared_ptr<SystemSidebar> sidebar;
};

// Rows stack from y 95, a hidden row giving its place to the next; the separators follow the
// groups, the master's only while its row is shown.
TEST_F(SystemSidebarTest, RowsAndSeparatorsStackWithAndWithoutTheMasterRow) {
    // Rows of one group are 38 apart and a new group starts 50 below the last row, with its
    // separator 28 below that row's top. With two units the master is at 95, its separator at 95 +
    // 28 = 123 and the clock source at 95 + 50 = 145. With one unit the master row is gone and
    // everything stands 50 higher, so the clock source takes 95.
    struct Case {
        const char* scenario;
        std::vector<double> buttonY;
        std::vector<double> separatorY;
    } cases[] = {
        {"FacetA+FacetB", {95, 145, 183, 233, 271, 321, 359, 409}, {123, 211, 299, 387}},
        {"FacetC", {95, 133, 183, 221, 271, 309, 359}, {161, 249, 337}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        show(c.scenario);
        std::vector<double> ys;
        // Listed from top to bottom, so comparing the whole vector checks the order and the number
        // of visible rows as well as their places.
        for (auto* b : {sidebar->masterDeviceButton.get(), sidebar->clockSourceButton.get(), sidebar->sampleRateButton.get(),
                        sidebar->peakHoldButton.get(), sidebar->overHoldButton.get(), sidebar->talkbackSourceButton.get(),
                        sidebar->talkbackDestinationButton.get(), sidebar->keyboardVolumeButton.get()}) {
            if (b->isHidden()) continue;
            ys.push_back(b->frame().minY());
        }
        EXPECT_EQ(ys, c.buttonY);
        EXPECT_EQ(sidebar->keyboardVolumeLabel->frame().minY(), sidebar->keyboardVolumeButton->frame().minY() - 12);
        for (auto* b : {sidebar->talkbackDestinationButton.get(), sidebar->keyboardVolumeButton.get()})
            EXPECT_EQ(b->frame().minX(), 10);
        for (auto* b : {sidebar->clockSourceButton.get(), sidebar->talkbackSourceButton.get()})
            EXPECT_EQ(b->frame().minX(), 11);

        auto drawing = sidebar->record();
        // Separators are picked out by shape alone, a fill 1 high and 108 wide, and are kept in
        // drawing order.
        std::vector<double> separators;
        for (const auto& op : drawing->operationsNamed("fillRect"))
            if (op.rect.height() == 1 && op.rect.width() == 108) separators.push_back(op.rect.minY());
        EXPECT_EQ(separators, c.separatorY);
        EXPECT_GE(controller->count("layout"), 1u);
    }
}

TEST_F(SystemSidebarTest, StatusDotIsGreenOnlyForReady) {
    show("FacetC");
    EXPECT_EQ(sidebar->statusLabel->string(), "Ready") << "copied from the device";
    struct Case {
        const char* text;
        bool green;
    } cases[] = {{"Ready", true}, {"ready", false}, {"READY", false}, {"", false}, {"No System", false}, {"Unit offline", false}};
    // Only the label changes between passes, so the dot must take its colour from the label's text
    // while drawing. The match is exact: "ready" and the empty text both give red.
    for (const auto& c : cases) {
        sidebar->statusLabel->setString(c.text);
        auto drawing = sidebar->record();
        // The dot is found by its rectangle. Staying empty when no such path is drawn lets the
        // ASSERT below report a missing dot before its colour is read.
        std::optional<appkit::Color> dot;
        for (const auto& op : drawing->operationsNamed("fillPath"))
            if (op.rect == Rect{61, 32, 8, 8}) dot = op.color;
        ASSERT_TRUE(dot) << c.text;
        EXPECT_EQ(*dot, c.green ? appkit::Color::rgb255(57, 181, 74) : appkit::Color::rgb255(237, 28, 36)) << c.text;
    }
}

// Hold rows show the stored number as a position; one past the three items hides the row.
TEST_F(SystemSidebarTest, HoldRowsShowTheStoredPositionAndWriteTheChosenOne) {
    show("FacetC");
    // Positions count from 0, so a stored 2 is the third item, "Infinite".
    fromUnit(cat::kPeakHoldMode, 2);
    EXPECT_EQ(sidebar->peakHoldButton->buttonText(), "Infinite");
    choose(*sidebar->peakHoldButton, 0);
    EXPECT_EQ(written(cat::kPeakHoldMode), std::vector<uint32_t>{0});
    // The write is in the log already; the text is read only after the loop has delivered what was
    // pending.
    drain();
    EXPECT_EQ(sidebar->peakHoldButton->buttonText(), "Off");

    fromUnit(cat::kPeakHoldMode, 5);
    EXPECT_TRUE(sidebar->peakHoldButton->isHidden());
    EXPECT_TRUE(sidebar->peakHoldLabel->isHidden());
    EXPECT_EQ(menu(*sidebar->peakHoldButton)->selectedIndex(), 0) << "no selection past the items";
    sidebar->layout();
    // With all rows shown in this scenario, peak hold stands at 183 and over hold at 221; hiding
    // the first moves the second up by 38.
    EXPECT_EQ(sidebar->overHoldButton->frame().minY(), 183) << "the over-hold row takes its place";
    fromUnit(cat::kPeakHoldMode, 1);
    EXPECT_FALSE(sidebar->peakHoldButton->isHidden());
    // Showing the row changes its hidden flag but moves nothing; over hold goes back to 221 when
    // layout() next runs.
    EXPECT_EQ(sidebar->overHoldButton->frame().minY(), 183) << "rows move only at the next layout";
}

TEST_F(SystemSidebarTest, MasterChangeOnlyAfterConfirmation) {
    // The second argument builds the manager with meters, which the check of meter reads behind
    // the alert depends on.
    show("FacetA+FacetB", true);
    auto& button = *sidebar->masterDeviceButton;
    ASSERT_EQ(titles(button), (std::vector<std::string>{"A Facet A", "B Facet B"}));
    appkit::ScriptedModalResponder responder;

    choose(button, 0);
    EXPECT_TRUE(responder.alerts().empty()) << "the current master asks nothing";
    EXPECT_EQ(writes(cat::kMasterDevice), 0u);

    // The meters keep running while the alert waits for its answer (the program holds the meter
    // tick for as long as it runs).
    const auto meterConsumer = MeterClock::shared().addConsumer();
    unit(0)->meteringControl->enabled = true;
    size_t meterReads = 0;
    // The answer is prepared before the choice, because choose() returns only once the alert has
    // been answered. The callback runs while the alert is up.
    responder.press("Cancel", [&] {
        // Cleared before the clock moves, so meterReads counts only the reads made during the
        // wait.
        emulator->log().clear();
        clock.advance(0.2);
        loop->loop().runUntilIdle();
        meterReads = emulator->log().calls(HALCall::Op::Get, cat::kMeterData).size();
        emulator->log().clear();
    });
    choose(button, 1);
    EXPECT_GT(meterReads, 0u);
    ASSERT_EQ(responder.alerts().size(), 1u);
    const auto& alert = responder.alerts()[0];
    EXPECT_EQ(alert.style, appkit::AlertStyle::Warning);
    EXPECT_EQ(alert.messageText, "Are you sure you want to change the Master Device?");
    EXPECT_EQ(alert.informativeText, "Routing and monitoring are affected when a new Master Device is selected.");
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Cancel", "Change Master"}));
    EXPECT_EQ(writes(cat::kMasterDevice), 0u);
    // choose() had already set the menu's index to 1, so after Cancel the button must be back on
    // the old master.
    EXPECT_EQ(button.buttonText(), "A Facet A");

    responder.press("Change Master");
    choose(button, 1);
    // The value written is not the menu position: index 1, the second unit, goes out as 2.
    EXPECT_EQ(written(cat::kMasterDevice), std::vector<uint32_t>{2});
}

// A unit leaving a two-unit system leaves nothing to choose: the master row hides at once, as
// at a fresh start with one unit, and comes back with both choices when the unit does.
TEST_F(SystemSidebarTest, MasterRowFollowsTheUnitsThatRemain) {
    show("FacetA+FacetB");
    auto& button = *sidebar->masterDeviceButton;
    ASSERT_FALSE(button.isHidden());
    // Taken before the unplug, so that the same unit can be plugged back in.
    const uint32_t second = unitID(1);
    ASSERT_TRUE(emulator->unplugUnit(second));
    drain();
    // Neither show() nor populate() runs again here, so the sidebar has to notice the lost unit by
    // itself.
    EXPECT_TRUE(button.isHidden());
    EXPECT_TRUE(sidebar->masterDeviceLabel->isHidden());
    ASSERT_TRUE(emulator->plugUnit(second));
    drain();
    EXPECT_FALSE(button.isHidden());
    EXPECT_EQ(titles(button), (std::vector<std::string>{"A Facet A", "B Facet B"}));
}

TEST_F(SystemSidebarTest, RateAndTalkbackRowsWriteTheChosenEntry) {
    show("FacetA+FacetB");
    const auto ranges = system()->sampleRate()->rateRanges()->value();
    // Guards the (*ranges)[3] below, which needs four entries.
    ASSERT_TRUE(ranges && ranges->size() == 4);
    EXPECT_EQ(titles(*sidebar->sampleRateButton), (std::vector<std::string>{"44.1kHz", "48kHz", "88.2kHz", "96kHz"}));
    choose(*sidebar->sampleRateButton, 3);
    // Menu positions match the device's ranges: index 3, "96kHz", writes the minimum of the fourth
    // range. The rate is a double, so the bytes are read directly and not through written(), which
    // takes 32-bit numbers.
    auto sets = emulator->log().calls(HALCall::Op::Set, cat::kNominalSampleRate);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(platform::fromBytes<double>(sets[0].bytes), (*ranges)[3].mMinimum);

    // The talkback rows, with the sources the helper publishes.
    EXPECT_FALSE(sidebar->talkbackSourceButton->isHidden());
    EXPECT_EQ(titles(*sidebar->talkbackSourceButton), (std::vector<std::string>{"Facet A", "USB Microphone"}));
    EXPECT_FALSE(sidebar->talkbackDestinationButton->isHidden());
    emulator->log().clear();
    choose(*sidebar->talkbackDestinationButton, 1);
    // Here the number written equals the menu position, unlike the master's.
    EXPECT_EQ(written(cat::kTalkBackDestination), std::vector<uint32_t>{1});
}

// A change the unit makes itself shows in the bound menu at once, and nothing is written back.
TEST_F(SystemSidebarTest, EveryRowShowsAChangeFromTheUnitAtOnce) {
    show("FacetA+FacetB");
    // Each case refers to a button of the current sidebar, so show() must not run inside the loop:
    // it would replace the sidebar and leave the references dangling.
    struct Case {
        CustomMenuButton& button;
        uint32_t selector;
        uint32_t value;
        const char* title;
    } cases[] = {
        {*sidebar->masterDeviceButton, cat::kMasterDevice, 2, "B Facet B"},
        {*sidebar->clockSourceButton, cat::kClockSource, 3, "S/PDIF"},
        {*sidebar->overHoldButton, cat::kOverHoldMode, 2, "Infinite"},
        {*sidebar->talkbackDestinationButton, cat::kTalkBackDestination, 1, "Playback 3-4"},
        {*sidebar->keyboardVolumeButton, cat::kKeyboardVolumeControls, 3, "HP2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        fromUnit(c.selector, c.value);
        EXPECT_EQ(c.button.buttonText(), c.title);
        EXPECT_FALSE(c.button.isHidden());
    }
    // The log has not been cleared since show(), so this covers all five changes together.
    EXPECT_EQ(emulator->log().calls(HALCall::Op::Set).size(), 0u);
}

// The clock-source and talkback-source menus are filled again when their lists change; a list
// without the unit's choice hides the row, caption and all, until the choice is back.
TEST_F(SystemSidebarTest, ListsThatChangeFillTheirMenusAgain) {
    show("FacetC;notalkback");
    ASSERT_TRUE(sidebar->talkbackSourceLabel->isHidden());
    emulator->publishTalkbackDevices();
    drain();
    EXPECT_FALSE(sidebar->talkbackSourceButton->isHidden());
    EXPECT_FALSE(sidebar->talkbackSourceLabel->isHidden());
    EXPECT_EQ(titles(*sidebar->talkbackSourceButton), (std::vector<std::string>{"Facet C", "USB Microphone"}));

    const auto clock = systemAddress(cat::kClockSource);
    // Each choice pairs the device's number with a title, and the number need not follow the
    // position: "AES" is second in the list but 5 to the device.
    ASSERT_TRUE(emulator->setChoices(device(), clock, {{1, "Internal"}, {5, "AES"}}));
    drain();
    EXPECT_EQ(titles(*sidebar->clockSourceButton), (std::vector<std::string>{"Internal", "AES"}));
    // The device still holds 1, which this list lacks, so the row hides until the unit itself
    // moves to 5.
    ASSERT_TRUE(emulator->setChoices(device(), clock, {{5, "AES"}}));
    drain();
    EXPECT_TRUE(sidebar->clockSourceButton->isHidden());
    EXPECT_TRUE(sidebar->clockSourceLabel->isHidden());
    fromUnit(cat::kClockSource, 5);
    EXPECT_FALSE(sidebar->clockSourceLabel->isHidden());
    EXPECT_EQ(sidebar->clockSourceButton->buttonText(), "AES");
    EXPECT_EQ(writes(cat::kClockSource) + writes(cat::kTalkBackSource), 0u);
}

// A write the device refuses shows the device's choice again at once; choosing the current item
// writes nothing.
TEST_F(SystemSidebarTest, RefusedOrUnchangedChoicesLeaveTheDeviceAsItIs) {
    show("FacetC");
    auto& button = *sidebar->clockSourceButton;
    ASSERT_EQ(button.buttonText(), "Internal");
    choose(button, 0);
    EXPECT_EQ(writes(cat::kClockSource), 0u);
    emulator->refuseWrites(device(), systemAddress(cat::kClockSource));
    choose(button, 2);
    // The refused write is logged too, which proves it was tried. There is no drain() before the
    // text is read, so the old choice must be back by the time choose() returns.
    EXPECT_EQ(writes(cat::kClockSource), 1u);
    EXPECT_EQ(button.buttonText(), "Internal");
}

TEST_F(SystemSidebarTest, WithoutDevicesNothingChangesAndTheTalkbackSourceRowHidesWithoutSources) {
    show("FacetC;notalkback");
    EXPECT_TRUE(sidebar->talkbackSourceButton->isHidden());
    EXPECT_TRUE(sidebar->masterDeviceButton->isHidden()) << "one unit has no master choice";

    audioDevices.clear();
    sidebar->statusLabel->setString("Ready");
    sidebar->populate();
    sidebar->hardwareSync();
    choose(*sidebar->clockSourceButton, 1);
    // The whole log is checked, reads included, so none of these calls may reach the device at
    // all.
    EXPECT_EQ(emulator->log().size(), 0u);
    EXPECT_EQ(sidebar->statusLabel->string(), "Ready");

    // A unit whose system is gone counts as no device.
    auto orphan = AudioSubDevice::make(unitID(0), nullptr, 0);
    // The list is no longer empty, so the sidebar must also cope with a unit whose parent is null.
    audioDevices = {orphan};
    sidebar->populate();
    choose(*sidebar->clockSourceButton, 1);
    EXPECT_EQ(emulator->log().size(), 0u);
}

TEST_F(SystemSidebarTest, BeforeTheFirstPopulateRowsShowTheirTitles) {
    // No scenario is connected, so these values come from make() alone.
    auto fresh = SystemSidebar::make();
    EXPECT_EQ(fresh->frame(), (Rect{100, 100, 130, 100}));
    EXPECT_EQ(fresh->statusLabel->string(), "No System");
    EXPECT_EQ(fresh->talkbackSourceButton->buttonText(), "Facet B");
    EXPECT_EQ(fresh->header->stringValue(), "System");
}

}  // namespace
}  // namespace zelmar::test
