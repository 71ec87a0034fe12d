/*
 * Drives the main window against an emulated HAL and checks which pages, sidebars, buttons and
 * menu marks follow from units arriving, leaving or changing, and which windows remain after a
 * close, a reopen or a file being opened. A test typically launches the application with a
 * scenario string naming the emulated units, acts through the view controller, the delegate or the
 * emulator, and then compares views, menu states and recorded calls. Changes made at the emulator
 * or through a property reach the views after settle(), so the checks come behind it. Tests that
 * launch more than once call quit() between the runs, because the units, windows and snapshot
 * manager are shared state of the fixture.
 */
#include <algorithm>

#include "catalogue/DeviceSelectors.h"
#include "control/access/MenuItemState.h"
#include "control/io/IoSidebar.h"
#include "control/mixer/MixerLabelView.h"
#include "control/shell/MainWindowView.h"
#include "control/shell/tests/RecordingSnapshotManager.h"
#include "control/shell/tests/ShellTestSupport.h"
#include "device-model/AudioSubDevice.h"
#include "device-model/MonitorControl.h"
#include "emulator/HALCallLog.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "platform/coreaudio/EnvelopeCoding.h"

namespace zelmar::test {
namespace {

namespace cat = catalogue;

// Adds two helpers to the application fixture: one flattens the monitors of all connected units
// into a list, the other translates a model property into the emulator's terms, so that a test can
// break or change exactly what the model reads.
class DeviceViewTest : public AppFixture {
protected:
    // The order is fixed: unit by unit, and within a unit first headphones, second headphones,
    // main output. Two units therefore give six entries, and back() is the main output of the last
    // unit.
    std::vector<std::shared_ptr<MonitorControl>> monitors() const {
        std::vector<std::shared_ptr<MonitorControl>> all;
        for (const auto& d : audioDevices)
            for (const auto& m : {d->hp1Monitor(), d->hp2Monitor(), d->mainOut()}) all.push_back(m);
        return all;
    }
    // The emulator's object and address of a property object.
    template <typename P>
    std::pair<AudioObjectID, AudioObjectPropertyAddress> where(const P& property) {
        // The owning object builds the address from the property's own selector, scope and
        // element, so a fault set with the result hits the same address the model uses.
        auto owner = property->owner();
        return {owner->audioObjectID(),
                owner->audioObjectPropertyAddress(property->selector(), property->scope(), property->element())};
    }
};

// A small interface has a single page, so the two page buttons exist but are in no view, and the
// View menu lacks both page items.
TEST_F(DeviceViewTest, SmallInterfaceHasNoPagesAndTheSingleMinimum) {
    launch("FacetB");
    ASSERT_EQ(audioDevices.size(), 1u);
    auto& c = *vc();
    EXPECT_FALSE(c.ioViewButton->superview());
    EXPECT_FALSE(c.mixerViewButton->superview());
    EXPECT_EQ(menuItem("View", "Mixer View"), nullptr);
    EXPECT_EQ(menuItem("View", "Output View"), nullptr);
    EXPECT_TRUE(c.primaryIsShowingMixer());
    // The minimum height is 28 less than the 623 expected for the larger interface below; the
    // width is the same.
    EXPECT_EQ(primary().minSize(), (appkit::Size{642, 595}));
    // Output View by selector changes nothing on a small interface.
    c.primarySelectIOView();
    EXPECT_TRUE(c.primaryIsShowingMixer());
    EXPECT_TRUE(c.mixerViewButton->state());
}

// A larger interface starts on the mixer page, and switching pages has to move four things
// together: the hidden flags of the views, the two menu marks, the two button states and the
// answer of primaryIsShowingMixer().
TEST_F(DeviceViewTest, LargerInterfaceGetsBothPagesOnce) {
    launch("Chorale2");
    auto& c = *vc();
    EXPECT_EQ(c.ioViewButton->superview(), c.view().get());
    EXPECT_EQ(c.mixerViewButton->superview(), c.view().get());
    // The launch has already set up the page items, so this is a repeated request. Comparing the
    // whole title list afterwards shows that a second call adds no duplicates.
    delegate->viewSwitchMenuItems(true);
    EXPECT_EQ(titles("View"), (std::vector<std::string>{"System Settings", "Device Settings", "Mixer View",
                                                        "Output View", "-"}));
    EXPECT_EQ(menuState("View", "Mixer View"), 1);
    EXPECT_EQ(primary().minSize(), (appkit::Size{642, 623}));
    EXPECT_GE(primary().frame().height(), 623);

    c.primarySelectIOView();
    EXPECT_FALSE(c.primaryIsShowingMixer());
    EXPECT_TRUE(surface().mixerView->isHidden());
    EXPECT_FALSE(surface().channelSidebar->ioSidebar->isHidden());
    EXPECT_EQ(menuState("View", "Output View"), 1);
    EXPECT_EQ(menuState("View", "Mixer View"), 0);
    EXPECT_TRUE(c.ioViewButton->state());
    EXPECT_FALSE(c.mixerViewButton->state());
}

// The mute button is on only while all monitors of all units report mute. The test moves it on,
// off and on again before it makes the values unreadable.
TEST_F(DeviceViewTest, MuteAllFollowsEveryMonitorAndIgnoresUnreadableOnes) {
    launch("FacetC,FacetA");
    ASSERT_EQ(audioDevices.size(), 2u);
    auto& button = *vc()->muteOuputButton;
    EXPECT_FALSE(button.state());
    for (const auto& m : monitors()) m->setMute(true);
    settle();
    EXPECT_TRUE(button.state());
    // One unmuted output out of six is enough to release the button, even when it belongs to the
    // second unit.
    monitors().back()->setMute(false);
    settle();
    EXPECT_FALSE(button.state());
    // The button has to be on again before the reads fail; otherwise the last expectation would
    // hold without anything having happened.
    monitors().back()->setMute(true);
    settle();
    ASSERT_TRUE(button.state());

    // Every mute unreadable: nothing says all are muted.
    for (const auto& m : monitors()) {
        auto [object, address] = where(m->Mute_());
        // The fault must be in place before the notification, since it is the notification that
        // makes the model read again. In the other order the model could still fetch the old value
        // and keep it.
        emulator->failReads(object, address);
        emulator->notify(object, address);
    }
    settle();
    // mute() yields an optional, so this checks that there is no value, not that the value is
    // false.
    for (const auto& m : monitors()) ASSERT_FALSE(m->mute());
    // With no readable monitor left, a plain "none is unmuted" test would be true of an empty set;
    // the button must be off in that case.
    EXPECT_FALSE(button.state());
}

// A change made by the unit itself must show as a pressed button without running the click
// handler, which would treat the echo as a new user action.
TEST_F(DeviceViewTest, TalkbackEchoShowsOnTheButtonSilently) {
    launch("FacetC");
    // The count is shared with the handler because the handler stays on the button after the
    // locals of this test are gone.
    auto clicks = std::make_shared<int>(0);
    auto& button = *vc()->talkbackButton;
    // The previous handler is copied into the capture before the new one is assigned, so the
    // button keeps its normal behaviour while clicks are counted.
    button.onClick = [clicks, owner = button.onClick](CustomButton& b) {
        ++*clicks;
        if (owner) owner(b);
    };
    // The unit switches talkback on (its own button): the echo reaches the model.
    auto [object, address] = where(audioDevices.front()->talkBackOn());
    // Writing at the emulator bypasses the model's own setter, so the value can reach the model
    // only as a change reported from the device. The expected 0 is the success status.
    ASSERT_EQ(emulator::test::setCustomU32(object, address, 1), 0);
    settle();
    ASSERT_EQ(audioDevices.front()->talkBackOn()->value(), std::optional<bool>(true));
    EXPECT_TRUE(vc()->talkbackButton->isPressed());
    EXPECT_EQ(*clicks, 0);
}

// Goes to the view for no devices and back. The auxiliary windows are opened first so that there
// is something to hide, and the marks must return from the sidebars' own state.
TEST_F(DeviceViewTest, NoDeviceViewAndBackRestoreSidebarsAndButtons) {
    launch("FacetC");
    auto& c = *vc();
    c.displayEssentialsWindow(true);
    c.displayRemoteWindow(true);
    c.displayHoverHelpWindow(true);
    // Hiding just one sidebar gives the two different states. If both were shown, a return that
    // simply switched every mark on would pass as well.
    c.displaySystemSidebarView(false);

    c.showNoDeviceView();
    for (appkit::Window* w : std::vector<appkit::Window*>{c.essentialsWindow.get(), c.remoteWindow.get(),
                                                         c.hoverHelpWindow.get()})
        EXPECT_FALSE(w->isVisible()) << w->title();
    // The marks go off even for Device Settings, whose sidebar is still unhidden underneath; the
    // mark tells what is on screen, not what the sidebar remembers.
    for (const auto& [menu, item] : std::vector<std::pair<std::string, std::string>>{
             {"Window", "Essentials"}, {"Window", "Remote"}, {"Window", "Hover Help"}, {"Help", "Hover Help"},
             {"View", "System Settings"}, {"View", "Device Settings"}})
        EXPECT_EQ(menuState(menu, item), 0) << menu << " " << item;
    EXPECT_FALSE(menuItem("View", "System Settings")->isEnabled());
    EXPECT_FALSE(menuItem("View", "Device Settings")->isEnabled());
    EXPECT_TRUE(primary().isVisible());
    EXPECT_TRUE(primary().isKeyWindow());
    EXPECT_EQ(c.mainWindowTitle->string(), "Zelmar Control");
    for (const auto& b : c.toolbarButtons()) EXPECT_TRUE(b->mouseEventsDisabled());
    EXPECT_FALSE(c.deviceSettingsButton->state());
    // The sidebars keep their own state.
    EXPECT_TRUE(surface().systemSidebar->isHidden());
    EXPECT_FALSE(surface().mixerSettingsView->isHidden());

    // Coming back, the marks and buttons are derived again from the sidebars: system hidden gives
    // 0, device settings shown gives 1.
    c.showDeviceView();
    EXPECT_EQ(menuState("View", "System Settings"), 0);
    EXPECT_EQ(menuState("View", "Device Settings"), 1);
    EXPECT_FALSE(c.systemSidebarButton->state());
    EXPECT_TRUE(c.deviceSettingsButton->state());
    EXPECT_TRUE(menuItem("View", "System Settings")->isEnabled());
    for (const auto& b : c.toolbarButtons()) EXPECT_FALSE(b->mouseEventsDisabled());
    EXPECT_EQ(primary().firstResponder(), surface().mixerView->superview());
}

// The mixer side column as it is drawn after the units arrive is what a layout for the strips on
// the page gives: its labels beside their rows, the aux rows with their Pre buttons (what a window
// written to a file shows without any event of the screen).
TEST_F(DeviceViewTest, MixerSideColumnIsLaidOutForTheStripsOnThePage) {
    for (const char* scenario : {"FacetA+FacetB", "FacetC", "Chorale2+Chorale2"}) {
        SCOPED_TRACE(scenario);
        launch(scenario);
        // Carries out any layout still pending, so the first picture is the one that would be
        // drawn.
        primary().layoutIfNeeded();
        auto& column = *surface().channelSidebar->mixerSidebar;
        // Records the frame and hidden flag of the direct subviews of the column and of its input
        // sidebar, in subview order, so two records can be compared as a whole.
        auto placed = [&] {
            std::vector<std::pair<appkit::Rect, bool>> views;
            for (const auto& v : column.subviews()) views.emplace_back(v->frame(), v->isHidden());
            for (const auto& v : column.inputSidebar->subviews()) views.emplace_back(v->frame(), v->isHidden());
            return views;
        };
        const auto shown = placed();
        // A forced second layout must change nothing. Had the first one run for an earlier set of
        // strips, frames or hidden flags would move here.
        column.layout();
        EXPECT_EQ(shown, placed());
        // The loop below indexes both lists with the same k, so unequal sizes must stop the test
        // first.
        ASSERT_EQ(column.preButtons.size(), column.mixerButtons.size());
        for (size_t k = 0; k < column.preButtons.size(); ++k)
            EXPECT_EQ(column.preButtons[k]->isHidden(), !column.mixerButtons[k]->state());
        quit();
    }
}

TEST_F(DeviceViewTest, DeviceViewOpensAtItsTop) {
    launch("FacetC");
    auto& scroll = *vc()->mainWindowView;
    const appkit::Rect document = scroll.documentView()->frame();
    // A document that fits its window has its origin at 0,0 whatever the code does, so the test
    // needs one taller than the visible part.
    ASSERT_GT(document.height(), scroll.contentSize().height) << "the view must be able to scroll";
    EXPECT_EQ(scroll.documentVisibleRect().origin, (appkit::Point{0, 0}));

    // Scrolled down, the units go and come back: the view opens at its top again.
    scroll.contentView()->scrollToPoint({0, document.maxY()});
    // Confirms that the scroll took effect; without it the final check would prove nothing about
    // the return to the top.
    ASSERT_GT(scroll.documentVisibleRect().minY(), 0);
    // The ID is taken while the system is connected, because the same ID is needed to plug it in
    // again.
    const auto system = emulator->systemDevices().front();
    emulator->unplugDevice(system);
    settle();
    emulator->plugDevice(system);
    settle();
    EXPECT_EQ(scroll.documentVisibleRect().origin, (appkit::Point{0, 0}));
}

// Removing one of two systems must leave the device view up; removing the second one as well must
// swap it for the view for no hardware.
TEST_F(DeviceViewTest, UnpluggingOneSystemKeepsTheDeviceViewForTheOther) {
    launch("FacetC,FacetA");
    ASSERT_EQ(audioDevices.size(), 2u);
    // Keeping the pointer lets the test show that the remaining unit is the same model object and
    // was not rebuilt when the other one left.
    const auto second = audioDevices[1];
    ASSERT_TRUE(emulator->unplugDevice(emulator->systemDevices().front()));
    settle();
    ASSERT_EQ(audioDevices.size(), 1u);
    EXPECT_EQ(audioDevices.front(), second);
    EXPECT_TRUE(defaults->object(snapshotManager()->masterDictkey)) << "window state stored first";
    EXPECT_TRUE(vc()->noHardwareView->isHidden());
    EXPECT_FALSE(vc()->mainWindowView->isHidden());
    EXPECT_EQ(surface().monitorSidebar->monitorSidebars.size(), 1u);
    EXPECT_NE(diagnostics.str().find("devicesRemoved: AudioSubDevice "), std::string::npos);
    // The removal message belongs in the diagnostics stream; the ordinary output stays empty.
    EXPECT_EQ(out.str(), "");

    // With the first system gone, front() now names the remaining one.
    ASSERT_TRUE(emulator->unplugDevice(emulator->systemDevices().front()));
    settle();
    EXPECT_TRUE(audioDevices.empty());
    EXPECT_FALSE(vc()->noHardwareView->isHidden());
    EXPECT_TRUE(vc()->mainWindowView->isHidden());
}

// The false makes this a first launch: the arrival of the unit shows the template window instead
// of the primary one, writes auto-launch off and stores the launched-before mark.
TEST_F(DeviceViewTest, FirstLaunchShowsTheTemplateWindowAndSwitchesAutoLaunchOff) {
    launch("FacetC", false);
    // The first launch's work is done by the arrival above; the HAL log shows its write.
    auto writes = emulator->log().calls(emulator::HALCall::Op::Set, cat::kAutoLaunch);
    // The emulated unit starts with auto-launch on, so one write of 0 is expected.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(platform::fromBytes<uint32_t>(writes.front().bytes), std::optional<uint32_t>(0));
    EXPECT_TRUE(defaults->boolForKey(kAppLaunchedBeforeKey));
    EXPECT_FALSE(primary().isVisible());
    EXPECT_TRUE(vc()->snapshotsWindow->isKeyWindow());
    EXPECT_EQ(menuState("Window", "Primary"), 0);
    EXPECT_EQ(audioDevices.front()->autoLaunch()->value(), std::optional<uint32_t>(0));
    // The meter refresh is connected for the units even though the primary window is not on
    // screen.
    for (const auto& d : audioDevices) EXPECT_TRUE(d->uiMeterRefreshBlock);
    EXPECT_FALSE(appkit::Application::shared().isTerminated()) << "the primary window made way for the templates";
}

// A first start with a file (a double-clicked snapshot) is a launch: the unit going and coming
// back brings back the primary window, not the first launch's template window in its place.
TEST_F(DeviceViewTest, AFirstStartWithAFileIsALaunch) {
    launch("FacetC", false, {}, {"/tmp/set.zmr"});
    // The mark is already stored by this start, so the arrival after the replug below takes the
    // path of a later launch.
    EXPECT_TRUE(defaults->boolForKey(kAppLaunchedBeforeKey));
    const auto system = emulator->systemDevices().front();
    emulator->unplugDevice(system);
    settle();
    emulator->plugDevice(system);
    settle();
    EXPECT_FALSE(vc()->snapshotsWindow->isVisible());
    EXPECT_TRUE(primary().isVisible());
    EXPECT_EQ(menuState("Window", "Primary"), 1);
}

// On the first launch the template window is the only one shown: closing it without a template
// (its close button, or Cancel) brings the primary window back instead of leaving nothing on
// screen; closing it while a main window is shown leaves that as it is.
TEST_F(DeviceViewTest, ClosingTheFirstLaunchsTemplateWindowBringsThePrimaryWindowBack) {
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "Cancel" : "close button");
        launch("FacetC", false);
        auto& templates = *vc()->snapshotsWindow;
        ASSERT_TRUE(templates.isVisible());
        if (cancel)
            templates.snapshotsMainView->cancelButton->setNotify(true);  // as a click tells it
        else
            templates.performClose();
        settle();
        EXPECT_FALSE(templates.isVisible());
        EXPECT_TRUE(primary().isVisible());
        EXPECT_TRUE(primary().isKeyWindow());
        EXPECT_EQ(menuState("Window", "Primary"), 1);
        EXPECT_FALSE(appkit::Application::shared().isTerminated());
        // The defaults outlive quit(), and the run just ended has stored the launched-before mark.
        // It is removed so that the next launch is a first one again.
        quit();
        defaults->remove(kAppLaunchedBeforeKey);
    }

    launch("FacetC", false);
    // The Essentials window has to be up before the templates close, since the close is the moment
    // that decides whether a main window is still shown.
    vc()->displayEssentialsWindow(true);
    vc()->snapshotsWindow->performClose();
    settle();
    EXPECT_FALSE(primary().isVisible()) << "the Essentials window is shown";
    EXPECT_FALSE(appkit::Application::shared().isTerminated());
}

// No menu bar or icon of the program stays on the desktop: closing the last of its windows ends
// it, and a quit cancelled at the offer to save brings the primary window back.
TEST_F(DeviceViewTest, ClosingTheLastWindowQuits) {
    // Each case names what is open besides, or what happens around, the closing window; quits is
    // the expected outcome and what labels the trace.
    enum class Besides { Nothing, Essentials, EssentialsOnTop, Remote, MinimisedPrimaryThenEssentials, CancelAtOffer };
    const struct {
        Besides besides;
        const char* what;
        bool quits;
    } cases[] = {
        {Besides::Nothing, "the primary window alone", true},
        {Besides::Essentials, "the Essentials window stays", false},
        {Besides::EssentialsOnTop, "the Essentials window kept on top stays", false},
        {Besides::Remote, "the remote window stays", false},
        {Besides::MinimisedPrimaryThenEssentials, "the primary window is minimised", false},
        {Besides::CancelAtOffer, "Cancel at the offer to save", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        launch("FacetC");
        auto& app = appkit::Application::shared();
        int ended = 0;
        // Counting the calls instead of setting a flag makes a second termination show up as 2.
        app.setTerminationHandler([&] { ++ended; });
        // The cast is to a reference, so a snapshot manager of another type throws here instead of
        // giving a null pointer.
        auto& manager = dynamic_cast<RecordingSnapshotManager&>(*snapshotManager());
        auto& controller = *vc();
        switch (c.besides) {
            case Besides::Nothing: primary().performClose(); break;
            case Besides::Essentials: controller.displayEssentialsWindow(true); primary().performClose(); break;
            case Besides::EssentialsOnTop:
                controller.displayEssentialsWindow(true);
                controller.setEssentialsOnTop(true);
                primary().performClose();
                break;
            case Besides::Remote: controller.displayRemoteWindow(true); primary().performClose(); break;
            case Besides::MinimisedPrimaryThenEssentials:
                controller.displayEssentialsWindow(true);
                // A minimised window still counts as open, so closing Essentials afterwards leaves
                // one window and does not end the program.
                primary().performMiniaturize();
                controller.essentialsWindow->performClose();
                break;
            case Besides::CancelAtOffer:
                // Set before the close, because the offer to save is made while the close is being
                // handled.
                manager.cancelAtOffer = true;
                primary().performClose();
                break;
        }
        settle();
        EXPECT_EQ(ended, c.quits ? 1 : 0);
        EXPECT_EQ(app.isTerminated(), c.quits);
        if (c.besides == Besides::CancelAtOffer) {
            EXPECT_EQ(manager.count("offerSaveSnapshot"), 1u);
            EXPECT_TRUE(primary().isVisible());
            EXPECT_EQ(menuState("Window", "Primary"), 1);
        }
        // The primary window closed first and ended is still 0. Closing Essentials leaves no
        // window, and the count goes to 1.
        if (c.besides == Besides::Essentials) {
            // The last one of the two closes.
            controller.essentialsWindow->performClose();
            settle();
            EXPECT_EQ(ended, 1);
        }
        quit();
    }
}

// The mark on the Auto Launch item must follow the value the device holds, not the click.
TEST_F(DeviceViewTest, RefusedAutoLaunchWriteLeavesTheMarkOnTheDevicesValue) {
    launch("FacetC");
    auto property = audioDevices.front()->autoLaunch();
    const auto held = property->value();
    ASSERT_TRUE(held);
    auto [object, address] = where(property);
    emulator->refuseWrites(object, address);
    auto item = menuItem("Zelmar Control", "Preferences...")->submenu()->itemWithTitle("Auto Launch");
    // Two refused clicks in a row, checked after each one: a mark that flipped by itself would be
    // wrong after the first and look right again after the second.
    for (int i = 0; i < 2; ++i) {
        item->menu()->performActionForItem(item);
        EXPECT_EQ(property->value(), held);
        EXPECT_EQ(item->state() == appkit::ControlState::On, *held != 0);
    }
    emulator->clearFaults();
    item->menu()->performActionForItem(item);
    // With held at 1 the click writes 0 and the mark goes off; with held at 0 it writes 1 and the
    // mark goes on.
    EXPECT_EQ(property->value(), std::optional<uint32_t>(*held ? 0 : 1));
    EXPECT_EQ(item->state() == appkit::ControlState::On, *held == 0);
}

// A file opened while units are connected is loaded at once, and only then; a file opened
// without units waits for their arrival and is loaded once.
TEST_F(DeviceViewTest, FileOpenedWhileRunningLoadsNowOrAtTheNextArrival) {
    launch("FacetC");
    auto& manager = dynamic_cast<RecordingSnapshotManager&>(*snapshotManager());
    // Dropping the calls recorded so far lets the next comparison cover just what opening the file
    // causes.
    manager.calls.clear();
    delegate->applicationOpenFile("/tmp/set.zmr");
    // No settle() comes before this check, so the load has to happen within the call itself.
    EXPECT_EQ(manager.calls, std::vector<std::string>{"loadSnapshotFromFile /tmp/set.zmr"});

    const auto system = emulator->systemDevices().front();
    // Settling between the two steps lets the departure be handled as an event of its own before
    // the same system returns.
    auto replug = [&] {
        emulator->unplugDevice(system);
        settle();
        emulator->plugDevice(system);
        settle();
    };
    // The flag stands for a file still waiting. It must be clear after an immediate load, or the
    // next arrival would load the file a second time.
    EXPECT_FALSE(GLOBALlaunchedFromSnapshotFile);
    manager.calls.clear();
    replug();
    EXPECT_EQ(std::count(manager.calls.begin(), manager.calls.end(), "loadSnapshotFromFile /tmp/set.zmr"), 0);

    emulator->unplugDevice(system);
    settle();
    delegate->applicationOpenFile("/tmp/later.zmr");
    EXPECT_TRUE(GLOBALlaunchedFromSnapshotFile);
    manager.calls.clear();
    emulator->plugDevice(system);
    settle();
    // The matching calls are counted, not the whole list compared, as an arrival may record other
    // calls too.
    EXPECT_EQ(std::count(manager.calls.begin(), manager.calls.end(), "loadSnapshotFromFile /tmp/later.zmr"), 1);
    // The load uses up the waiting file, which is why the replug after it must load nothing.
    EXPECT_FALSE(GLOBALlaunchedFromSnapshotFile);
    manager.calls.clear();
    replug();
    EXPECT_EQ(std::count(manager.calls.begin(), manager.calls.end(), "loadSnapshotFromFile /tmp/later.zmr"), 0);
    EXPECT_TRUE(primary().isVisible());
}

// What a second start of the program hands over: its file, or a reopen when it names none.
TEST_F(DeviceViewTest, HandOverOpensTheFileAndBringsTheProgramForward) {
    launch("FacetC");
    auto& app = appkit::Application::shared();
    auto& manager = dynamic_cast<RecordingSnapshotManager&>(*snapshotManager());
    manager.calls.clear();
    // Hiding the whole application takes the primary window off screen, so the hand-over has to
    // unhide the program as well as open the file.
    app.hide();
    ASSERT_FALSE(primary().isVisible());
    app.handOver({"/tmp/set.zmr"}, false);
    EXPECT_EQ(manager.calls, std::vector<std::string>{"loadSnapshotFromFile /tmp/set.zmr"});
    EXPECT_FALSE(app.isHidden());
    EXPECT_TRUE(primary().isVisible());
    EXPECT_TRUE(primary().isKeyWindow());

    // This time only the primary window is put away and the application stays unhidden; a
    // hand-over without a file must bring the window back and load nothing.
    vc()->displayPrimaryWindow(false);
    manager.calls.clear();
    app.handOver({}, true);
    for (const auto& call : manager.calls) EXPECT_EQ(call.find("loadSnapshotFromFile"), std::string::npos) << call;
    EXPECT_TRUE(primary().isVisible());
    EXPECT_TRUE(primary().isKeyWindow());
    EXPECT_EQ(menuState("Window", "Primary"), 1);
}

// As in AppKit, the argument tells whether any window is visible; with false, the primary window
// and its menu mark must come back.
TEST_F(DeviceViewTest, ReopenBringsThePrimaryWindowBack) {
    launch("FacetC");
    vc()->displayPrimaryWindow(false);
    EXPECT_EQ(menuState("Window", "Primary"), 0);
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(false));
    EXPECT_TRUE(primary().isVisible());
    EXPECT_EQ(menuState("Window", "Primary"), 1);
}

// Works on the stored defaults alone, without a launch. Text where a dictionary is expected makes
// both readers return nothing, instead of passing on a value of the wrong type.
TEST_F(DeviceViewTest, MasterDictionaryOfAnotherShapeCountsAsMissing) {
    defaults->set(snapshotManager()->masterDictkey, platform::PlistDictionary{{"GUISettingsData", "text"}});
    EXPECT_FALSE(storedMasterDictionary());
    EXPECT_FALSE(storedWindowSettings());
    // The same key holding a real dictionary is accepted, which shows that the shape was the
    // reason for the refusal above.
    defaults->set(snapshotManager()->masterDictkey,
                  platform::PlistDictionary{{"GUISettingsData", platform::PlistDictionary{{"helpKey", true}}}});
    ASSERT_TRUE(storedWindowSettings());
    EXPECT_TRUE(storedWindowSettings()->contains("helpKey"));
}

}  // namespace
}  // namespace zelmar::test
