// The dialog chain on the emulated units: which window shows, when, with which text, what is
// written and what is started.

#include "catalogue/DeviceSelectors.h"
#include "catalogue/ModelTable.h"
#include "catalogue/StandardSelectors.h"
#include "catalogue/ZelmarModel.h"
#include "helper/tests/HelperTestSupport.h"

namespace zelmar::helper::test {
namespace {

namespace cat = catalogue;
using Names = std::vector<std::string>;

// These titles are compared whole with what visibleDialogs() returns, so their spelling has to
// match the windows' titles exactly.
const char* const kDefaultIO = "Default Input/Ouput Device";
const char* const kFirmware = "Firmware Mismatch";
const char* const kNoMaster = "Master Device Not Connected";

// Helpers that change state from the unit's side through changeFromUnit, and one that reads from
// the emulator's log what the dialog code wrote in return.
class DialogChain : public HelperFixture {
protected:
    // The global scope and element 0 serve for the device's own properties and for those of the
    // system object alike.
    AudioObjectPropertyAddress system(uint32_t sel) const { return {sel, cat::kScopeGlobal, 0}; }
    void setSwitch(uint32_t sel, uint32_t value) { emulator->changeFromUnit(device(), system(sel), EmulatedValue::u32(value)); }
    void pointDefaultsAt(AudioObjectID input, AudioObjectID output) {
        emulator->changeFromUnit(kAudioObjectSystemObject, system(cat::kDefaultInputDevice), EmulatedValue::u32(input));
        emulator->changeFromUnit(kAudioObjectSystemObject, system(cat::kDefaultOutputDevice), EmulatedValue::u32(output));
    }
    // Replaces the first system's version information by one child with these values.
    void versionChild(platform::PlistValue matches, platform::PlistValue updater) {
        platform::PlistDictionary child{{"name", "Units"}, {"firmwareMatchesInstalledSoftwareFacet", std::move(matches)}};
        // A null updater leaves the key out altogether, which is how a test gets version
        // information that names no updater.
        if (!updater.isNull()) child.set("firmwareUpdaterBundleID", std::move(updater));
        // The string ahead of the real child makes the reader step over entries that are not
        // dictionaries before it finds the version flag.
        platform::PlistDictionary root{{"name", "Facet C"},
                                       {"Children", platform::PlistArray{platform::PlistValue("not a dictionary"),
                                                                         platform::PlistValue(child)}}};
        emulator->changeFromUnit(device(), system(cat::kVersionInfo), EmulatedValue::array({platform::PlistValue(root)}));
    }
    // The default-device writes, in order: selector and value.
    std::vector<std::pair<uint32_t, uint32_t>> defaultWrites() const {
        // A write whose bytes do not make a 32-bit value is listed as 0, so it still shows up and
        // fails the comparison.
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto& c : emulator->log().calls(HALCall::Op::Set))
            if (c.address.mSelector == cat::kDefaultInputDevice || c.address.mSelector == cat::kDefaultOutputDevice)
                out.emplace_back(c.address.mSelector, platform::fromBytes<uint32_t>(c.bytes).value_or(0));
        return out;
    }
};

// What the first report leads to, with no button pressed: the window shown (and when), its text,
// and what is started.
TEST_F(DialogChain, FirstReportScenarios) {
    // One row of the table: launch() gets the scenario and the prepare step, then the clock moves
    // on by wait, and windows, text and launches are compared. With no window expected, the text
    // is not looked at.
    struct Case {
        const char* what;
        const char* scenario;
        std::function<void()> prepare;
        double wait;  // seconds after the report
        Names visible;
        std::string text;  // of the visible window
        Names launches;
    };
    // A real function that does nothing, because calling an empty std::function would throw.
    const std::function<void()> noop = [] {};
    // Pairs of rows hold each delay from both sides: no question at 1.0 s but one at 1.1 s, no
    // master warning at 4.9 s but one at 5.0 s. The rows that wait 10 s outlast both delays, so a
    // window that came late would be seen.
    const Case cases[] = {
        {"defaults on the unit, firmware matches, ZFac 1: Zelmar Control", "FacetC", noop, 0, {}, "", {"zelmar-control"}},
        {"defaults elsewhere: not yet asked", "FacetC;otherdefaults", noop, 1.0, {}, "", {}},
        {"defaults elsewhere: asked after 1.1 s, naming the device", "FacetC;otherdefaults", noop, 1.1, {kDefaultIO},
         "Would you like to choose Facet C for computer sound input and output?", {}},
        {"only the output elsewhere: asked", "FacetC",
         [this] { pointDefaultsAt(device(), emulator->otherDevices().at(0)); }, 1.1, {kDefaultIO},
         "Would you like to choose Facet C for computer sound input and output?", {}},
        {"\"Don't ask again\" stored: no question, on to the next steps", "FacetC;otherdefaults",
         [this] { defaults->set("Default I/O Don't ask again", true); }, 2, {}, "", {"zelmar-control"}},
        {"ZMG4 off: nothing at all", "FacetC;otherdefaults;mismatch", [this] { setSwitch(cat::kPopupEnabled, 0); },
         10, {}, "", {}},
        {"ZMG4 unread: nothing at all", "FacetC",
         [this] { emulator->failReads(device(), system(cat::kPopupEnabled)); }, 10, {}, "", {}},
        {"firmware mismatch: warned, nothing started", "FacetC;mismatch", noop, 10, {kFirmware},
         "Facet C Firmware does not match installed software. Please run Firmware Updater.", {}},
        {"mismatch with the first unit offline: the next unit is warned", "FacetA+FacetB;mismatch",
         [this] {
             // Both units have the mismatch, so a text that names Facet B shows that the offline
             // first unit was passed over.
             emulator->setUnitOffline(unitID(0), true);
             // Unit B is the master, so the master is there.
             emulator->changeFromUnit(device(), system(cat::kMasterDevice), EmulatedValue::u32(2));
         },
         10, {kFirmware}, "Facet B Firmware does not match installed software. Please run Firmware Updater.", {}},
        {"mismatch on a unit that is offline alone: no warning", "FacetC;mismatch",
         [this] { emulator->setUnitOffline(unitID(0), true); }, 10, {}, "", {"zelmar-control"}},
        {"master offline: no warning before 5 s", "FacetA+FacetB",
         [this] { emulator->setUnitOffline(unitID(0), true); }, 4.9, {}, "", {}},
        {"master offline: warned after 5 s", "FacetA+FacetB",
         [this] { emulator->setUnitOffline(unitID(0), true); }, 5.0, {kNoMaster},
         DialogManager::kNoMasterText, {}},
        {"a unit other than the master offline: no warning", "FacetA+FacetB",
         [this] { emulator->setUnitOffline(unitID(1), true); }, 10, {}, "", {"zelmar-control"}},
        {"ZFac 0: nothing started", "FacetC", [this] { setSwitch(cat::kAutoLaunch, 0); }, 10, {}, "", {}},
        {"ZFac 2: nothing started", "FacetC", [this] { setSwitch(cat::kAutoLaunch, 2); }, 10, {}, "", {}},
        {"ZFac unread: nothing started", "FacetC",
         [this] { emulator->failReads(device(), system(cat::kAutoLaunch)); }, 10, {}, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        launch(c.scenario, c.prepare);
        clock.advance(c.wait);
        // The whole list is compared, so a second window open beside the expected one fails the
        // row too.
        EXPECT_EQ(visibleDialogs(), c.visible);
        if (!c.visible.empty()) {
            // The window is picked by the expected title, and any title other than the first two
            // stands for the master warning. A new kind of window in the table needs its own
            // branch here.
            const auto& w = c.visible[0] == std::string(kDefaultIO) ? windows().defaultIODialogWindow
                          : c.visible[0] == std::string(kFirmware) ? windows().firmwareWindow
                                                                   : windows().noMasterWindow;
            EXPECT_EQ(label(w), c.text);
        }
        EXPECT_EQ(launched(), c.launches);
        // Gives the next row a fresh fixture, so stored answers, open windows and launches do not
        // carry over. The last SetUp is matched by the TearDown that gtest itself runs. The
        // prepare steps call device() and unitID() only when run, so they use the new fixture's
        // values.
        TearDown();
        SetUp();
    }
}

TEST_F(DialogChain, GatedChainRegistersNoOfflineCallbacks) {
    launch("FacetA+FacetB", [&] { setSwitch(cat::kPopupEnabled, 0); });
    // The units are listed even with the switch off. What the gate holds back is the callback on
    // each unit's offline property.
    ASSERT_EQ(dialogs().deviceList.size(), 2u);
    EXPECT_TRUE(dialogs().deviceList[0]->offline()->theUInt32Property()->changeListeners().empty());
    // Switched on later, a new report registers one callback per unit and repor
    setSwitch(cat::kPopupEnabled, 1);
    // Turning the switch on is followed by a new system, whose arrival brings the report that runs
    // the chain again. Its unit joins the two others, which makes three.
    emulator->addSystem({cat::ZelmarModel::FacetC});
    drain();
    EXPECT_EQ(dialogs().deviceList.size(), 3u);
    // Looked up by key: at() throws if nothing was registered, and a size of 1 shows that the
    // callback was not added twice.
    EXPECT_EQ(dialogs().deviceList[0]->offline()->theUInt32Property()->changeListeners().at("dialogManager").size(), 1u);
}

TEST_F(DialogChain, DefaultDeviceQuestionButtons) {
    // Yes: the output default first, then the input default, then the firmware step (no
    // mismatch: Zelmar Control starts).
    launch("FacetC;otherdefaults");
    clock.advance(1.1);
    ASSERT_EQ(visibleDialogs(), Names{kDefaultIO});
    // Cleared after the window is up, so the writes compared below come from the click alone.
    emulator->log().clear();
    windows().defaultIODialogWindow->dialogView->yesButton->performClick();
    drain();
    EXPECT_EQ(defaultWrites(), (std::vector<std::pair<uint32_t, uint32_t>>{{cat::kDefaultOutputDevice, device()},
                                                                           {cat::kDefaultInputDevice, device()}}));
    EXPECT_EQ(visibleDialogs(), Names{});
    EXPECT_EQ(launched(), Names{"zelmar-control"});
    TearDown();
    SetUp();

    // No: nothing written, on to the firmware step.
    launch("FacetC;otherdefaults;mismatch");
    clock.advance(1.1);
    emulator->log().clear();
    windows().defaultIODialogWindow->dialogView->noButton->performClick();
    EXPECT_TRUE(defaultWrites().empty());
    // The clock does not move between the click and this check, so the firmware step has to follow
    // without a delay of its own.
    EXPECT_EQ(visibleDialogs(), Names{kFirmware});
    TearDown();
    SetUp();

    // The check box stores its state on every click; the next report asks no more.
    launch("FacetC;otherdefaults");
    clock.advance(1.1);
    auto box = windows().defaultIODialogWindow->dialogView->doNotShowButton;
    EXPECT_FALSE(box->isHidden());
    box->performClick();
    EXPECT_TRUE(defaults->boolForKey("Default I/O Don't ask again"));
    box->performClick();
    EXPECT_FALSE(defaults->boolForKey("Default I/O Don't ask again"));
    // A missing key could read as false as well, so the stored object itself is looked up.
    ASSERT_TRUE(defaults->object("Default I/O Don't ask again").has_value()) << "unticking stores false";
    // The third click leaves the box ticked again (true, false, true), which is the state the next
    // report has to respect.
    box->performClick();
    emulator->addSystem({cat::ZelmarModel::FacetA});
    drain();
    EXPECT_EQ(visibleDialogs(), Names{}) << "the new report closed the question";
    // 2 s is well past the 1.1 s after which a new question would have shown.
    clock.advance(2.0);
    EXPECT_EQ(visibleDialogs(), Names{}) << "and asked no more";
}

TEST_F(DialogChain, MadeDefaultBeforeTheQuestionIsDueEndsTheChain) {
    launch("FacetC;otherdefaults");
    clock.advance(0.5);
    // Done at 0.5 s, before the question is due, and the next check is at 1.5 s, after it. Unlike
    // defaults that are right when the report arrives, which lead on to Zelmar Control, this ends
    // the chain with nothing started.
    pointDefaultsAt(device(), device());
    clock.advance(1.0);
    EXPECT_EQ(visibleDialogs(), Names{});
    EXPECT_EQ(launched(), Names{}) << "no later step runs";
}

TEST_F(DialogChain, ANewDeviceWhileAQuestionIsOpenAsksAgainFromTheStart) {
    launch("FacetC;otherdefaults");
    clock.advance(1.1);
    ASSERT_EQ(visibleDialogs(), Names{kDefaultIO});
    emulator->addSystem({cat::ZelmarModel::FacetA});
    drain();
    EXPECT_EQ(visibleDialogs(), Names{});
    // The delay counts from the new report: the window closes when the system is added and needs
    // another full 1.1 s to come back.
    clock.advance(1.1);
    EXPECT_EQ(visibleDialogs(), Names{kDefaultIO});
}

TEST_F(DialogChain, SetDefaultDeviceForAUnitWithoutItsDeviceWritesNothing) {
    launch("FacetC;otherdefaults");
    auto parent = AudioDevice::make(device());
    auto orphan = AudioSubDevice::make(unitID(0), parent, 0);
    // The sub-device does not keep its parent alive. With the last owner gone its audioObjectID()
    // reads 0, which is no device that could be made the default.
    parent.reset();
    ASSERT_EQ(orphan->audioObjectID(), 0u);
    // Replaces the list the report built, so the call below has only the orphan to work with.
    dialogs().deviceList = {orphan};
    emulator->log().clear();
    dialogs().setDefaultDevice();
    drain();
    EXPECT_TRUE(defaultWrites().empty());
    EXPECT_EQ(visibleDialogs(), Names{});
}

TEST_F(DialogChain, FirmwareWarningButtons) {
    // "Update" starts the updater the version information names, if it is one the helper starts.
    struct Case {
        // A warning needs both a numeric or boolean flag that is zero or false and an updater
        // identifier that is a string. If either has another type or the identifier is absent, the
        // chain goes on and Zelmar Control starts.
        const char* what;
        platform::PlistValue matches, updater;
        bool warned;
        Names launches;
    } cases[] = {
        {"the updater", 0, std::string(cat::kFirmwareUpdaterBundleID), true, {"zelmar-firmware-updater"}},
        {"a false boolean is a mismatch", false, std::string(cat::kFirmwareUpdaterBundleID), true,
         {"zelmar-firmware-updater"}},
        {"an identifier outside the table starts nothing", 0, "com.example.Other", true, {}},
        {"the helper's own identifier starts nothing", 0, "com.zelmarworks.FacetHelper", true, {}},
        {"no identifier: no warning", 0, platform::PlistValue(), false, {"zelmar-control"}},
        {"an identifier that is no string: no warning", 0, 7, false, {"zelmar-control"}},
        {"a flag that is no number: no warning", "0", std::string(cat::kFirmwareUpdaterBundleID), false, {"zelmar-control"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        launch("FacetC", [&] { versionChild(c.matches, c.updater); });
        EXPECT_EQ(windows().firmwareWindow->isVisible(), c.warned);
        // Clicked only where the window is expected. The rows with a foreign identifier start
        // nothing at all, so "Update" ends the chain whether or not an updater was started.
        if (c.warned) windows().firmwareWindow->dialogView->yesButton->performClick();
        // Longer than the 5 s of the master warning, so a later step that wrongly ran would have
        // shown its window or its launch by now.
        clock.advance(10);
        EXPECT_EQ(launched(), c.launches);
        EXPECT_EQ(visibleDialogs(), Names{});
        TearDown();
        SetUp();
    }
    // "Not now" ends the chain: no master warning, no auto-launch.
    launch("FacetA+FacetB;mismatch", [&] { emulator->setUnitOffline(unitID(1), true); });
    // Makes the offline second unit the master. A master warning would now be due if the chain
    // went on, so its absence after "Not now" means something.
    emulator->changeFromUnit(device(), system(cat::kMasterDevice), EmulatedValue::u32(2));
    drain();
    // Facet A is online and has the mismatch, so the firmware step comes first and holds back the
    // master step.
    ASSERT_EQ(visibleDialogs(), Names{kFirmware});
    EXPECT_EQ(windows().firmwareWindow->dialogView->noButton->title(), "Not now");
    EXPECT_TRUE(windows().firmwareWindow->dialogView->doNotShowButton->isHidden());
    windows().firmwareWindow->dialogView->noButton->performClick();
    clock.advance(10);
    EXPECT_EQ(visibleDialogs(), Names{});
    EXPECT_EQ(launched(), Names{});
}

TEST_F(DialogChain, MasterWarningFollowsTheUnitAndItsButtons) {
    // Offline after the report: the warning 5 s later, only if still offline then.
    launch("FacetA+FacetB");
    // The first report has already started Zelmar Control, and that launch must not be counted
    // with the ones the buttons cause.
    runner.requests.clear();
    emulator->setUnitOffline(unitID(0), true);
    drain();
    clock.advance(3);
    // Back after 3 s of the 5 s. At 6 s the first check is past due and finds the unit online, so
    // no window shows.
    emulator->setUnitOffline(unitID(0), false);
    clock.advance(3);
    EXPECT_EQ(visibleDialogs(), Names{});
    emulator->setUnitOffline(unitID(0), true);
    // The full 5 s count again from the second time the unit goes offline; the 3 s from before are
    // not carried over.
    clock.advance(5);
    ASSERT_EQ(visibleDialogs(), Names{kNoMaster});
    // "OK": Zelmar Control, where the missing master can be deleted.
    windows().noMasterWindow->dialogView->yesButton->performClick();
    EXPECT_EQ(visibleDialogs(), Names{});
    EXPECT_EQ(launched(), Names{"zelmar-control"});

    // "Ignore": on to the auto-launch step.
    runner.requests.clear();
    // The unit is still offline from the step before, so it comes back first to make going offline
    // a change again.
    emulator->setUnitOffline(unitID(0), false);
    emulator->setUnitOffline(unitID(0), true);
    clock.advance(5);
    ASSERT_EQ(visibleDialogs(), Names{kNoMaster});
    EXPECT_EQ(windows().noMasterWindow->dialogView->noButton->title(), "Ignore");
    windows().noMasterWindow->dialogView->noButton->performClick();
    // The same launch as for "OK", but reached by the auto-launch step, which starts Zelmar
    // Control only while its switch is 1.
    EXPECT_EQ(launched(), Names{"zelmar-control"});

    // The master unit unplugged from a two-unit system: the removal report checks again.
    runner.requests.clear();
    emulator->setUnitOffline(unitID(0), false);
    // Lets any check still pending from the last offline change run out before the unplugging, so
    // that it cannot be mistaken for one caused by the removal.
    clock.advance(5);
    emulator->unplugUnit(unitID(1));
    drain();
    // Twice the 5 s delay, with the first unit back online, so a warning set off by the removal
    // report would have shown by now.
    clock.advance(10);
    EXPECT_EQ(visibleDialogs(), Names{});
}

}  // namespace
}  // namespace zelmar::helper::test
