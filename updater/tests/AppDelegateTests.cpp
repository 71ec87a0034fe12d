/*
 * Drives the updater's window through its views against an emulated unit and checks which view,
 * text, button and quit behaviour follows each event. The fixture redirects the global state,
 * which is the standard defaults, the screen list, the activity backend and the task runner, then
 * launch() builds the engine and the delegate on the emulator's loop. Tests click buttons or plug
 * and unplug units, then advance the virtual clock until the expected view appears, so the waits
 * measure virtual seconds. TearDown stops scans and lets a running update end before it releases
 * the objects and puts the global state back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "catalogue/DeviceSelectors.h"
#include "catalogue/StandardSelectors.h"
#include "updater/AppDelegate.h"
#include "emulator/tests/EmulatorTestSupport.h"
#include "emulator/firmware/FirmwareUpdateEmulation.h"
#include "platform/appkit/Screen.h"
#include "platform/foundation/ProcessActivity.h"
#include "platform/foundation/ProcessTask.h"
#include "platform/foundation/UserDefaults.h"

namespace updater {
namespace {

namespace cat = zelmar::catalogue;
namespace fw = zelmar::emulator::firmware;
using V = updaterViewType;

// The updater's window and view flow on the emulated plug-in, in virtual time. The checker
// program is recorded; its exit status and the driver's information file are the test's.
class UpdaterApp : public zelmar::emulator::test::EmulatorFixture {
protected:
    // Everything the delegate may read at launch is set here, before launch() creates it: a single
    // 1440 by 900 screen, the two driver paths and an acceptable driver version. A test that needs
    // other driver answers changes them afterwards.
    void SetUp() override {
        appkit::Application::resetForTesting();
        appkit::Screen::setScreensForTesting({appkit::Screen({0, 0, 1440, 900}, {0, 0, 1440, 875})});
        // Process id and test name together keep the folder apart from that of another test or of
        // a second run at the same time, so one TearDown cannot remove files another still uses.
        folder = std::filesystem::temp_directory_path() / ("updater-app-" + std::to_string(::getpid()) + "-" +
                                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        defaults = std::make_unique<platform::UserDefaults>("com.zelmarworks.updater.test", folder);
        previousDefaults = platform::UserDefaults::setStandard(defaults.get());
        defaults->set(AppDelegate::kDriverCheckerPathKey, std::string("/opt/zelmar/zelmar-driver-check"));
        defaults->set(AppDelegate::kDriverInfoPathKey, (folder / "Info.plist").string());
        writeDriverVersion("0.8.5");
        // The lambda reads checkerStatus through the captured fixture at each request, not once at
        // setup, so a test can change the exit status between two driver checks.
        runner.responder = [this](const platform::TaskRequest&) {
            platform::TaskResult r;
            r.launched = true;
            r.exitStatus = checkerStatus;
            return r;
        };
        previousActivityBackend = platform::ProcessActivity::shared().setBackend(
            std::make_unique<platform::ProcessActivity::RecordingBackend>());
    }
    // The order matters: scans are stopped while the delegate lives, the update ends while the
    // engine lives, and the base fixture goes last because the engine was built on its loop and
    // clock. The null checks cover a test that ended before launch() made them.
    void TearDown() override {
        if (delegate) {
            // Running scans see the abort at their next poll; the queue then ends them as it goes.
            delegate->abortScanningForUnit();
            settle(0.25);
        }
        // An update left halfway by a failed assertion is given up to 3600 virtual seconds to
        // finish, so the engine is not destroyed underneath it.
        if (engine && engine->updateIsInProgress()) clock.advanceUntil([&] { return !engine->updateIsInProgress(); }, platform::seconds(3600));
        // The delegate goes first because it was constructed on a reference to the engine.
        delegate.reset();
        engine.reset();
        appkit::Application::resetForTesting();
        appkit::Screen::setScreensForTesting({});
        platform::ProcessActivity::shared().setBackend(std::move(previousActivityBackend));
        // The earlier defaults become standard again here, before the fixture's own object is
        // destroyed with its members; otherwise the standard pointer would dangle.
        platform::UserDefaults::setStandard(previousDefaults);
        EmulatorFixture::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    // Opening the stream truncates the file, so each call replaces the previous version. The path
    // is the one stored under kDriverInfoPathKey.
    void writeDriverVersion(const std::string& version) {
        std::ofstream(folder / "Info.plist")
            << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleShortVersionString</key><string>"
            << version << "</string></dict></plist>";
    }
    // Starts the emulator first, since the engine needs the loop, then links engine, delegate and
    // application before finishLaunching(), so that launching already finds the delegate. Call it
    // once per test, before any helper that uses the delegate.
    void launch(const std::string& scenario) {
        start(scenario);
        engine = std::make_unique<FacetsFirmwareUpdateController>(loop->loop(), clock);
        delegate = std::make_shared<AppDelegate>(*engine, loop->loop());
        engine->setApplicationDelegate(delegate);
        appkit::Application::shared().setDelegate(delegate);
        appkit::Application::shared().finishLaunching();
        settle();
    }
    // With the default of 0 virtual time stands still, which lets a test make several changes at
    // the same instant.
    void settle(double seconds = 0) { clock.advance(seconds); }
    // Returns false if the view has not appeared within the limit. It is true at once when the
    // view is already shown, so a wait for a return to a view only proves something after that
    // view has been left.
    bool waitForView(V type, double seconds = 60) {
        return clock.advanceUntil([&] { return delegate->currentViewType() == type; }, platform::seconds(seconds));
    }
    // Works only while the current view is an OKBackViewController, because the cast gives null
    // for other kinds. The same holds for back() and mainText().
    void ok() { std::dynamic_pointer_cast<OKBackViewController>(delegate->currentViewController())->okButton.lock()->performClick(); }
    void back() { std::dynamic_pointer_cast<OKBackViewController>(delegate->currentViewController())->backButton.lock()->performClick(); }
    std::shared_ptr<VersionsViewController> box(VersionKind kind) {
        return delegate->mainUpdateViewController()->versionsViewControllers.at(kind);
    }
    std::string mainText() {
        return std::dynamic_pointer_cast<OKBackViewController>(delegate->currentViewController())->mainText.lock()->stringValue();
    }

    std::filesystem::path folder;
    std::unique_ptr<platform::UserDefaults> defaults;
    // Not owned: it is the object that was standard before SetUp, kept for TearDown.
    platform::UserDefaults* previousDefaults = nullptr;
    platform::RecordingTaskRunner runner;
    // Declared after runner so that it is destroyed before it, and the installed runner never
    // outlives its target.
    platform::ScopedTaskRunner scopedRunner{runner};
    std::unique_ptr<platform::ProcessActivity::Backend> previousActivityBackend;
    int checkerStatus = 0;
    std::unique_ptr<FacetsFirmwareUpdateController> engine;
    std::shared_ptr<AppDelegate> delegate;
};

// One launch serves all the rows: each sets the checker status and the information file, then asks
// the delegate to choose its start view again.
TEST_F(UpdaterApp, DriverChecksChooseTheFirstView) {
    struct Case {
        int checkerStatus;
        std::optional<std::string> version;
        V first;
    };
    // Versions 0.8 and 0.8.5 pass, while 0.7.9 just below and 0.9 just above are refused, as is a
    // missing file. The last row pairs a good version with a failing checker, which shows that the
    // exit status outranks the version.
    const Case cases[] = {
        {0, "0.8.5", V::askToConnectThunderboltViewType},
        {0, "0.8", V::askToConnectThunderboltViewType},
        {0, "0.7.9", V::badTBTDriverInstalledViewType},
        {0, "0.9", V::badTBTDriverInstalledViewType},
        {0, std::nullopt, V::badTBTDriverInstalledViewType},
        {1, "0.8.5", V::noTBTDriverInstalledViewType},
    };
    launch("FacetA");
    for (const auto& c : cases) {
        checkerStatus = c.checkerStatus;
        if (c.version) writeDriverVersion(*c.version);
        else std::filesystem::remove(folder / "Info.plist");
        delegate->modelTypeToUpdate = "Thunderbolt only";
        delegate->goToStartViewForMode();
        EXPECT_EQ(delegate->currentViewType(), c.first) << c.version.value_or("none");
    }
    // The last row's checker failed, yet its request is recorded like the others, so back() is the
    // latest driver check.
    const auto& request = runner.requests.back();
    EXPECT_EQ(request.executable, "/opt/zelmar/zelmar-driver-check");
    EXPECT_EQ(request.arguments, (std::vector<std::string>{"-n", "-q", "-b", "com.zelmarworks.kextFacetChorale"}));
    // OK or Back in a driver prompt leads to the connect view.
    ok();
    EXPECT_EQ(delegate->currentViewType(), V::askToConnectThunderboltViewType);
}

// Follows one update from the connect view to the quit, including both cable prompts. The unit is
// unplugged and plugged by hand here, since no automatic replug is started.
TEST_F(UpdaterApp, FullUpdateThroughTheViewsWithTheReplugCycle) {
    launch("FacetA");
    const uint32_t unit = unitID(0);
    // Set before the update so that the quit at the end can be expected to start Zelmar Control.
    // QuitWithoutAnUpdateLaunchesNothing sets the same value and expects no start.
    zelmar::emulator::test::setCustomU32(device(), address(cat::kAutoLaunch, cat::kScopeGlobal, 0), 1);
    ASSERT_EQ(delegate->currentViewType(), V::askToConnectThunderboltViewType);
    ASSERT_TRUE(delegate->window()->isVisible());
    ok();
    EXPECT_TRUE(waitForView(V::mainUpdaterViewType, 1));  // the unit is there: no pause

    auto hw = box(VersionKind::inHardware), files = box(VersionKind::inFiles);
    EXPECT_EQ(hw->versionsBoxTitle->stringValue(), "Hardware Versions For FacetA");
    EXPECT_EQ(files->versionsBoxTitle->stringValue(), "Updater Versions For FacetA");
    // The parts are hexadecimal, so the updater's 1.A.0 is above the unit's 1.9.4: A stands for
    // 10.
    EXPECT_EQ(hw->topVersionText->stringValue(), "1.9.4");
    EXPECT_EQ(files->topVersionText->stringValue(), "1.A.0");
    EXPECT_EQ(hw->midVersionText->stringValue(), "31");
    EXPECT_EQ(files->midVersionText->stringValue(), "32");
    EXPECT_TRUE(hw->bottomTitle->isHidden());
    EXPECT_TRUE(files->bottomVersionText->isHidden());
    auto main = delegate->mainUpdateViewController();
    EXPECT_FALSE(main->updateButton->isHidden());
    EXPECT_TRUE(main->noUpdateRequiredLabel->isHidden());

    main->updateButton->performClick();
    EXPECT_TRUE(delegate->inUpdatePhases());
    EXPECT_TRUE(main->quitButton->isHidden());
    EXPECT_FALSE(main->progressBar->isHidden());
    // A second start (the force-update menu shows the button again) is ignored.
    main->forceUpdateSelectionChanged(main->forceUpdateMenu->items()[1].get());
    EXPECT_FALSE(main->updateButton->isHidden());
    EXPECT_EQ(main->updateButton->title(), "Force Update");
    // The longer title fits, the button keeping its right edge.
    EXPECT_GE(main->updateButton->frame().width(), main->updateButton->fittingWidth());
    // The right edge is compared exactly because the title change may only move the left edge.
    EXPECT_EQ(main->updateButton->frame().maxX(), 540.0);
    main->updateButton->performClick();
    // Still one activity after the second click; a second start would have raised the count to 2.
    EXPECT_EQ(platform::ProcessActivity::shared().activeCount(), 1u);

    ASSERT_TRUE(waitForView(V::askToDisconnectThunderboltViewType, 120));
    EXPECT_EQ(mainText(), "Disconnect the Thunderbolt cable from FacetA");
    // Waiting for the cable counts as updating, so quitting is refused even though no progress is
    // being made.
    EXPECT_EQ(delegate->applicationShouldTerminate(), appkit::TerminateReply::Cancel);
    EXPECT_GT(main->progressBar->doubleValue(), 90.0);

    // The same unit ID is used for the unplug and the later plug, so the unit that returns is the
    // one being updated.
    fw::unplugForReplug(*emulator, unit);
    ASSERT_TRUE(waitForView(V::askToReconnectThunderboltViewType, 5));
    EXPECT_EQ(mainText(), "Connect FacetA to the computer via Thunderbolt");
    emulator->plugUnit(unit);
    ASSERT_TRUE(waitForView(V::mainUpdaterViewType, 5));
    // The main view returns before the update phases are over, so the final labels are checked
    // only after this second wait.
    ASSERT_TRUE(clock.advanceUntil([&] { return !delegate->inUpdatePhases(); }, platform::seconds(60)));

    EXPECT_FALSE(main->noUpdateRequiredLabel->isHidden());
    EXPECT_EQ(main->noUpdateRequiredLabel->stringValue(), "FacetA is up to date, no firmware update required.");
    EXPECT_FALSE(main->quitButton->isHidden());
    EXPECT_TRUE(main->progressBar->isHidden());
    // A single phase for the whole run confirms that neither the ignored click nor the replug
    // began another one.
    EXPECT_EQ(engine->updatePhaseCount(), 1);
    EXPECT_EQ(platform::ProcessActivity::shared().activeCount(), 0u);
    EXPECT_FALSE(delegate->holdsUpdateActivity());

    // Quit after the update: Zelmar Control is started by its identifier, then the application
    // ends 2 s later; the main run loop keeps running in between.
    auto& app = appkit::Application::shared();
    bool ended = false, ranMeanwhile = false;
    app.setTerminationHandler([&] { ended = true; });
    app.terminate(nullptr);
    ASSERT_FALSE(runner.requests.empty());
    EXPECT_EQ(runner.requests.back().executable.find("zelmar-control") != std::string::npos, true);
    // Posted after terminate(), this can only run if the pause before quitting leaves the loop
    // free instead of blocking it.
    loop->loop().post([&] { ranMeanwhile = true; });
    settle(1.9);
    EXPECT_TRUE(ranMeanwhile);
    EXPECT_FALSE(ended);
    // 1.9 s and 0.1 s add up to the 2 s pause, so the end is pinned between these two checks.
    settle(0.1);
    EXPECT_TRUE(ended);

    // Pulling the unit now shows the connect view.
    emulator->unplugUnit(unit);
    EXPECT_TRUE(waitForView(V::askToConnectThunderboltViewType, 5));
}

// A unit that goes and comes back between two looks at the list (the window looks every 100 ms)
// has been replugged: the update goes on without waiting for a disconnect it missed.
TEST_F(UpdaterApp, AReplugBetweenTwoLooksAtTheListIsSeen) {
    // Both settle() calls advance by 0, so the unplug and the plug share one instant and no look
    // at the list can fall between them. The reconnect view is therefore not expected.
    launch("FacetA");
    const uint32_t unit = unitID(0);
    ok();
    ASSERT_TRUE(waitForView(V::mainUpdaterViewType, 1));
    delegate->mainUpdateViewController()->updateButton->performClick();
    ASSERT_TRUE(waitForView(V::askToDisconnectThunderboltViewType, 120));
    fw::unplugForReplug(*emulator, unit);
    settle();
    emulator->plugUnit(unit);
    settle();
    EXPECT_TRUE(clock.advanceUntil([&] { return !delegate->inUpdatePhases(); }, platform::seconds(60)))
        << "still at view " << static_cast<int>(delegate->currentViewType());
    EXPECT_EQ(delegate->currentViewType(), V::mainUpdaterViewType);
    EXPECT_EQ(engine->updatePhaseCount(), 1);
}

TEST_F(UpdaterApp, QuitWithoutAnUpdateLaunchesNothing) {
    launch("FacetA");
    zelmar::emulator::test::setCustomU32(device(), address(cat::kAutoLaunch, cat::kScopeGlobal, 0), 1);
    // Counts the requests recorded so far, so that the comparison after the quit sees only what
    // quitting adds.
    const size_t checks = runner.requests.size();
    bool ended = false;
    appkit::Application::shared().setTerminationHandler([&] { ended = true; });
    appkit::Application::shared().terminate(nullptr);
    settle(2);
    EXPECT_TRUE(ended);
    EXPECT_EQ(runner.requests.size(), checks);
}

// Covers both sides of the quit rule in one run: refused from the start of the update, allowed
// once its phases are over.
TEST_F(UpdaterApp, ClosingTheWindowQuitsExceptWhileUpdating) {
    launch("FacetA");
    const uint32_t unit = unitID(0);
    bool ended = false;
    appkit::Application::shared().setTerminationHandler([&] { ended = true; });
    ok();
    ASSERT_TRUE(waitForView(V::mainUpdaterViewType, 1));
    delegate->mainUpdateViewController()->updateButton->performClick();
    // Makes sure the update really holds its activity, as otherwise the refusals below would prove
    // nothing.
    ASSERT_TRUE(delegate->holdsUpdateActivity());
    // The close box and Quit are refused alike while the update runs: the window stays.
    delegate->window()->performClose();
    appkit::Application::shared().terminate();
    EXPECT_TRUE(delegate->window()->isVisible());
    EXPECT_FALSE(ended);

    ASSERT_TRUE(waitForView(V::askToDisconnectThunderboltViewType, 120));
    fw::unplugForReplug(*emulator, unit);
    ASSERT_TRUE(waitForView(V::askToReconnectThunderboltViewType, 5));
    emulator->plugUnit(unit);
    ASSERT_TRUE(clock.advanceUntil([&] { return !delegate->inUpdatePhases(); }, platform::seconds(120)));
    // Afterwards closing the one window ends the program, through the quit rule (its 2 s pause).
    delegate->window()->performClose();
    EXPECT_FALSE(delegate->window()->isVisible());
    settle(1.9);
    EXPECT_FALSE(ended);
    // Reaches 2.1 s in total, just past the pause.
    settle(0.2);
    EXPECT_TRUE(ended);
}

// Goes from two online units to one online and one offline, then to a single unit, with the view
// following each change without a restart.
TEST_F(UpdaterApp, TwoUnitsAskToDisconnectOneOrToDeleteTheOfflineOne) {
    launch("FacetA+FacetB");
    ok();
    ASSERT_TRUE(waitForView(V::askToDisconnect2ndUnitViewType, 10));
    // One of the two goes offline while both stay listed: the confirm-delete view.
    emulator->setUnitOffline(unitID(1), true);
    ASSERT_TRUE(waitForView(V::confirmDeleteOfflineUnitViewType, 2));
    ok();  // deletes the offline unit and scans again
    ASSERT_TRUE(waitForView(V::mainUpdaterViewType, 10));
    // Deleting takes the offline unit off the list itself; hiding it would leave two entries.
    EXPECT_EQ(delegate->deviceManager()->devices().size(), 1u);
}

// The offline state exists before the scan begins, so this reaches the delete prompt through the
// scan result and not through a change seen while the disconnect prompt is up.
TEST_F(UpdaterApp, SecondUnitOfflineFromTheStartLeadsToConfirmDelete) {
    launch("FacetA+FacetB");
    emulator->setUnitOffline(unitID(1), true);
    ok();
    EXPECT_TRUE(waitForView(V::confirmDeleteOfflineUnitViewType, 10));
}

TEST_F(UpdaterApp, BackWhileScanningStopsTheScanWithoutALateViewChange) {
    launch("FacetA");
    const uint32_t unit = unitID(0);
    emulator->unplugUnit(unit);
    settle();
    ok();
    ASSERT_EQ(delegate->currentViewType(), V::scanningForUnitsViewType);
    back();
    EXPECT_EQ(delegate->currentViewType(), V::askToConnectThunderboltViewType);
    emulator->plugUnit(unit);  // would make the aborted scan report one unit
    // Ten seconds exceed the scan's time-out of about 5.5 s, so a result or time-out still pending
    // from the aborted scan would have shown itself by now.
    settle(10);
    EXPECT_EQ(delegate->currentViewType(), V::askToConnectThunderboltViewType);
}

TEST_F(UpdaterApp, NoUnitAfterTheTimeOutBackToConnectAndMainViewNeedsAUnit) {
    launch("FacetA");
    emulator->unplugUnit(unitID(0));
    settle();
    ok();
    // Nothing may happen up to 5.4 s, and the next line allows 0.2 s more, so the time-out must
    // fall between 5.4 s and 5.6 s. The first wait also proves that OK left the connect view.
    EXPECT_FALSE(waitForView(V::askToConnectThunderboltViewType, 5.4));
    EXPECT_TRUE(waitForView(V::askToConnectThunderboltViewType, 0.2));
    // The main view with no unit listed shows the connect view instead.
    delegate->goToView(V::mainUpdaterViewType);
    EXPECT_EQ(delegate->currentViewType(), V::askToConnectThunderboltViewType);
}

}  // namespace
}  // namespace updater
