/*
 * Steers the firmware updater from view to view and runs the background polls that decide the next
 * one. goToView shows a view and starts the work belonging to it; a scan or wait polls the device
 * list on operationQueue_ and posts its count to the main loop, where endScanningForUnit or
 * endWaitForOfflineUnit picks the next view. viewAfterScanSuccess and viewAfterScanFailure hold
 * destinations and must be set before the count arrives. scanGeneration_ and
 * doAbortScanningForUnit retire unwanted polls. During an update performUserAction blocks its
 * calling thread while the main loop guides the user through replugging.
 */
#include "updater/AppDelegate.h"

#include <cstdio>
#include <fstream>

#include "updater/FirmwareVersionList.h"
#include "updater/UpdaterBundle.h"
#include "updater/UpdaterCommandLine.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/appkit/InterfaceFile.h"
#include "platform/foundation/ProcessActivity.h"
#include "platform/foundation/ProcessTask.h"
#include "platform/foundation/PropertyListSerialization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Workspace.h"

namespace updater {

using namespace appkit;
using V = updaterViewType;

namespace {

// The enum's value is the index, so the names must stay in the enum's order, and a new view type
// needs a name here.
std::string viewName(V type) {
    static const char* names[] = {"connect", "scanning", "main", "disconnect", "no driver",
                                  "bad driver", "reconnect", "disconnect second unit", "confirm delete"};
    return names[static_cast<int>(type)];
}

}  // namespace

// The queue and the polling sleeps take the main loop's own clock, so a loop built on another kind
// of clock changes the timing of both together.
AppDelegate::AppDelegate(FacetsFirmwareUpdateController& engine, platform::RunLoop& mainLoop)
    : engine_(engine), mainLoop_(mainLoop), clock_(mainLoop.clock()), operationQueue_(mainLoop.clock()) {}

AppDelegate::~AppDelegate() {
    doAbortScanningForUnit = true;
    ++scanGeneration_;
}

std::string AppDelegate::driverCheckerPath() const {
    // A setting in the user defaults overrides the built-in place; an empty one counts as not set.
    if (auto s = platform::UserDefaults::standard().string(kDriverCheckerPathKey); s && !s->empty()) return *s;
    return platform::currentExecutableDirectory() + "/zelmar-driver-check";
}

std::string AppDelegate::driverInfoPath() const {
    if (auto s = platform::UserDefaults::standard().string(kDriverInfoPathKey); s && !s->empty()) return *s;
    // A missing resource gives an empty path, which thunderboltDriverIsGoodVersion answers with
    // false.
    return UpdaterBundle::pathForResource("ZelmarFacetChorale-Info", "plist").value_or("");
}

std::vector<UpdateDevicePtr> AppDelegate::units() const {
    return deviceManager_ ? deviceManager_->devices() : std::vector<UpdateDevicePtr>{};
}

// ---------------------------------------------------------------------------------------------
// Start-up, driver checks, quit

void AppDelegate::ensureWindow() {
    if (window_) return;
    std::string error;
    auto self = std::static_pointer_cast<Object>(shared_from_this());
    // The outlet has to be registered before the load, which fills window_ through it.
    setOutlet("window", [this](const std::shared_ptr<Object>& o) { window_ = std::dynamic_pointer_cast<Window>(o); });
    InterfaceFile::load("FirmwareUpdaterWindow", self, &error);
    // When the interface file gives no window, a plain one is built, so that code after
    // ensureWindow can use window_ without a test.
    if (!window_) {
        window_ = Window::make<Window>(Rect{0, 0, 560, 360}, WindowStyle::Titled | WindowStyle::Closable);
        window_->setTitle("Zelmar Firmware Updater");
    }
    window_->setDelegate(std::dynamic_pointer_cast<WindowDelegate>(shared_from_this()));
}

void AppDelegate::applicationDidFinishLaunching() {
    ensureWindow();
    // The menu bar: the application menu with Hide and Quit.
    auto appMenu = std::make_shared<Menu>("Zelmar Firmware Updater");
    appMenu->addItem("Hide Zelmar Firmware Updater", "hide:", "h");
    appMenu->addItem(MenuItem::separator());
    appMenu->addItem("Quit Zelmar Firmware Updater", "terminate:", "q");
    auto mainMenu = std::make_shared<Menu>();
    mainMenu->addItem("Zelmar Firmware Updater", "", "")->setSubmenu(appMenu);
    Application::shared().setMainMenu(mainMenu);
    // Presence is tested before version: the version comes from a property list and says nothing
    // about whether the driver is installed.
    if (!thunderboltDriverIsInstalled()) goToView(V::noTBTDriverInstalledViewType);
    else if (!thunderboltDriverIsGoodVersion()) goToView(V::badTBTDriverInstalledViewType);
    else goToView(V::askToConnectThunderboltViewType);
    window_->center();
    window_->makeKeyAndOrderFront();
}

bool AppDelegate::thunderboltDriverIsInstalled() {
    // The call waits for the checker, for 30 seconds at most. A checker that fails to start or
    // reports failure reads the same as a missing driver.
    const auto result = platform::ProcessTask::run(driverCheckerPath(), {"-n", "-q", "-b", kDriverBundleIdentifier},
                                                   platform::seconds(30));
    return result.succeeded();
}

bool AppDelegate::thunderboltDriverIsGoodVersion() {
    const std::string path = driverInfoPath();
    if (path.empty()) return false;
    auto bytes = platform::readFile(path);
    if (!bytes) return false;
    auto info = platform::PropertyListSerialization::valueFromData(*bytes);
    if (!info || !info->isDictionary()) return false;
    const platform::PlistValue* version = info->get("CFBundleShortVersionString");
    if (version == nullptr || !version->isString()) return false;
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test: "0.8.3" passes, "1.0.8" and "0.9" do not.
    return version->string()->rfind("0.8", 0) == 0;
}

void AppDelegate::goToStartViewForMode() {
    // Until a model type has been chosen the current view stays.
    if (!modelTypeToUpdate) return;
    if (*modelTypeToUpdate == "Thunderbolt only") {
        if (!thunderboltDriverIsInstalled()) goToView(V::noTBTDriverInstalledViewType);
        else if (!thunderboltDriverIsGoodVersion()) goToView(V::badTBTDriverInstalledViewType);
        else goToView(V::askToConnectThunderboltViewType);
    } else {
        goToView(V::askToConnectThunderboltViewType);
    }
}

// The held token has two effects: the system is asked to let the update go on, and
// applicationShouldTerminate refuses to quit while it exists. Each refusal to permit must
// therefore be followed by a permit, as endFirmwareUpdate does; a permit without a token does
// nothing.
void AppDelegate::permitAppNappOrSleep(bool permit) {
    auto& activity = platform::ProcessActivity::shared();
    if (!permit) {
        // A token still held is ended rather than lost.
        if (updateActivity_) activity.end(*updateActivity_);
        updateActivity_ = activity.begin("FirmwareUpdateQRVX7");
    } else if (updateActivity_) {
        activity.end(*updateActivity_);
        updateActivity_.reset();
    }
}

TerminateReply AppDelegate::applicationShouldTerminate() {
    if (updateActivity_) return TerminateReply::Cancel;
    doAutoLaunch();
    // Two seconds pass before the application ends, whether or not anything was launched; the
    // main run loop goes on meanwhile (a timer, never a sleep on the main thread).
    if (quitTimer_) quitTimer_->cancel();
    // Later, returned below, leaves the application waiting for an answer. This timer gives it, so
    // without the timer the quit would stay pending.
    quitTimer_ = mainLoop_.after(platform::seconds(2), [] {
        appkit::Application::shared().replyToApplicationShouldTerminate(true);
    });
    return TerminateReply::Later;
}

void AppDelegate::doAutoLaunch() {
    // didUpdate_ is raised when an update starts, so a session that only looked at versions
    // launches nothing.
    if (!didUpdate_) return;
    const auto list = units();
    if (list.empty()) return;
    if (list.front()->hasAutolaunchSet()) launchZelmarControl();
}

void AppDelegate::launchZelmarControl() {
    platform::Workspace::shared().launchApplication("com.zelmarworks.ZelmarControl");
}

// ---------------------------------------------------------------------------------------------
// Views

std::shared_ptr<MainUpdaterViewController> AppDelegate::mainUpdateViewController() {
    return std::dynamic_pointer_cast<MainUpdaterViewController>(viewController(V::mainUpdaterViewType));
}

std::shared_ptr<ScanningForUnitViewController> AppDelegate::scanningForUnitViewController() {
    return std::dynamic_pointer_cast<ScanningForUnitViewController>(viewController(V::scanningForUnitsViewType));
}

std::shared_ptr<ViewController> AppDelegate::viewController(V type) {
    // Controllers are made on first use and kept, so a view shown again is the same object and
    // still holds the texts and hidden states set earlier. A view type without a case in the
    // switch would leave the slot null for the view() call at the end.
    auto& slot = controllers_[type];
    if (slot) return slot;
    switch (type) {
        case V::askToConnectThunderboltViewType: slot = std::make_shared<ConnectThunderboltViewController>(); break;
        case V::scanningForUnitsViewType: slot = std::make_shared<ScanningForUnitViewController>(); break;
        case V::mainUpdaterViewType: slot = std::make_shared<MainUpdaterViewController>(); break;
        case V::askToDisconnectThunderboltViewType: slot = std::make_shared<DisconnectThunderboltViewController>(); break;
        case V::noTBTDriverInstalledViewType: slot = std::make_shared<NoThunderboltDriverViewController>(); break;
        case V::badTBTDriverInstalledViewType: slot = std::make_shared<BadThunderboltDriverViewController>(); break;
        case V::askToReconnectThunderboltViewType: slot = std::make_shared<ReconnectThunderboltViewController>(); break;
        case V::askToDisconnect2ndUnitViewType: slot = std::make_shared<Disconnect2ndUnitViewController>(); break;
        case V::confirmDeleteOfflineUnitViewType: slot = std::make_shared<ConfirmDeleteOfflineUnitViewController>(); break;
    }
    slot->view();  // loads the interface file and connects the outlets
    return slot;
}

void AppDelegate::ensureDevicesManager() {
    // A device manager that is already set stays in use; the Core Audio one only fills the gap.
    if (!coreAudioDevicesManager_) coreAudioDevicesManager_ = CoreAudioUpdateDevicesManager::create(updaterModelUIDs(), clock_);
    if (!deviceManager_) deviceManager_ = coreAudioDevicesManager_;
}

void AppDelegate::goToView(V type) {
    ensureWindow();
    ensureDevicesManager();
    // The main view needs a unit to show; with none listed the user is asked to connect one.
    if (type == V::mainUpdaterViewType && units().empty()) type = V::askToConnectThunderboltViewType;
    myprint("goToView " + viewName(type));
    // type may have been changed just above, so the controller, the switch and currentViewType_
    // all work with the view really shown, not the one asked for.
    auto controller = viewController(type);
    currentViewController_ = controller;
    window_->setContentView(controller->view());

    switch (type) {
        case V::scanningForUnitsViewType:
            // The destinations are set before the scan starts. Its result is posted to the main
            // loop and so reaches endScanningForUnit only after this call has returned.
            viewAfterScanFailure = V::askToConnectThunderboltViewType;
            viewAfterScanSuccess = V::mainUpdaterViewType;
            startScanningForUnit(5, true);
            break;
        case V::mainUpdaterViewType:
            updateDisplayedVersionInfo();
            // The version texts come first and the buttons after them. Outside an update this last
            // call also starts the watch for the unit being unplugged.
            if (validateUserChoiceVersusDetected()) updateUIForUnitUpdateStatus();
            break;
        case V::askToDisconnectThunderboltViewType:
            // The text names the model, which the engine can tell only when it has a device;
            // otherwise the interface file's own text stays.
            if (auto c = std::dynamic_pointer_cast<OKBackViewController>(controller); c && engine_.device())
                if (auto text = c->mainText.lock())
                    text->setStringValue("Disconnect the Thunderbolt cable from " + engine_.nameForModel());
            break;
        case V::askToReconnectThunderboltViewType:
            if (auto c = std::dynamic_pointer_cast<OKBackViewController>(controller); c && engine_.device())
                if (auto text = c->mainText.lock())
                    text->setStringValue("Connect " + engine_.nameForModel() + " to the computer via Thunderbolt");
            break;
        case V::askToDisconnect2ndUnitViewType: waitForOfflineUnit(); break;
        default: break;
    }
    // Recorded last, so during the switch above currentViewType_ still means the view being left.
    // The scanning view's Back button relies on previousViewType_.
    previousViewType_ = currentViewType_;
    currentViewType_ = type;
}

void AppDelegate::viewToNextOrPrevious(bool next) {
    // The kind of the controller on show decides what the buttons mean. With no controller yet the
    // casts all give null, and the last branch leads to the connect view.
    ViewController* current = currentViewController_.get();
    if (dynamic_cast<ConnectThunderboltViewController*>(current)) {
        goToView(next ? V::scanningForUnitsViewType : V::askToConnectThunderboltViewType);
    } else if (dynamic_cast<ScanningForUnitViewController*>(current)) {
        if (next) {
            goToView(V::scanningForUnitsViewType);
        } else {
            // The abort comes first, because the view shown next may start a scan of its own,
            // which has to carry the new generation to have its report accepted.
            abortScanningForUnit();
            goToView(previousViewType_);
        }
    } else if (dynamic_cast<DisconnectThunderboltViewController*>(current)) {
        if (next) goToView(V::askToReconnectThunderboltViewType);
    } else if (dynamic_cast<ConfirmDeleteOfflineUnitViewController*>(current)) {
        if (!next) return;
        if (deviceManager_) {
            const auto list = units();
            // Only the case of exactly two units is handled, and at most one is deleted: the
            // second if it is offline, otherwise the first if that is. The scan that follows then
            // looks for a single unit again.
            if (list.size() == 2) {
                if (!list[1]->isOnline()) list[1]->deleteUnit();
                else if (!list[0]->isOnline()) list[0]->deleteUnit();
            }
        }
        goToView(V::scanningForUnitsViewType);
    } else {
        goToView(V::askToConnectThunderboltViewType);
    }
}

void AppDelegate::updateDisplayedVersionInfo() {
    const auto list = units();
    if (list.empty()) return;
    auto main = mainUpdateViewController();
    if (!main) return;
    // count is asked before the index, since operator[] would insert an empty entry for a missing
    // kind.
    auto h = main->versionsViewControllers.count(VersionKind::inHardware) ? main->versionsViewControllers[VersionKind::inHardware] : nullptr;
    auto f = main->versionsViewControllers.count(VersionKind::inFiles) ? main->versionsViewControllers[VersionKind::inFiles] : nullptr;
    if (!h || !f) return;
    const auto unit = list.front();
    // The unit's versions are refreshed and the engine bound to it before the texts below are
    // read, because they come through the engine and would otherwise describe the device it held
    // before.
    unit->updateHardwareVersionsAndTypes();
    engine_.setDevice(unit);
    h->topVersionText->setStringValue(longVersionText(engine_.versionInHardware(FacetFirmwareType::PSoC)));
    f->topVersionText->setStringValue(longVersionText(engine_.versionInFile(FacetFirmwareType::PSoC)));
    h->midVersionText->setStringValue(shortVersionText(engine_.versionInHardware(FacetFirmwareType::FPGA)));
    f->midVersionText->setStringValue(shortVersionText(engine_.versionInFile(FacetFirmwareType::FPGA)));
    h->versionsBoxTitle->setStringValue("Hardware Versions For " + engine_.nameForModel());
    f->versionsBoxTitle->setStringValue("Updater Versions For " + engine_.nameForModel());
    if (!unit->isChoraleSubDevice()) {
        for (auto& box : {h, f}) {
            box->bottomTitle->setHidden(true);
            box->bottomVersionText->setHidden(true);
        }
    } else {
        h->bottomVersionText->setStringValue(shortVersionText(engine_.versionInHardware(FacetFirmwareType::Resource)));
        f->bottomVersionText->setStringValue(shortVersionText(engine_.versionInFile(FacetFirmwareType::Resource)));
    }
}

// Binds the engine to the first listed unit. It fails only without a manager or with an empty
// list; modelTypeToUpdate plays no part in the answer.
bool AppDelegate::validateUserChoiceVersusDetected() {
    if (!deviceManager_) return false;
    const auto list = units();
    if (list.empty()) return false;  // nothing to bind to
    engine_.setDevice(list.front());
    return true;
}

void AppDelegate::updateUIForUnitUpdateStatus() {
    const auto list = units();
    if (list.empty()) return;
    engine_.setDevice(list.front());
    auto main = mainUpdateViewController();
    if (main->noUpdateRequiredLabel)
        main->noUpdateRequiredLabel->setStringValue(engine_.device() ? engine_.nameForModel() +
                                                                           " is up to date, no firmware update required."
                                                                     : "unknown device");
    updateCompletedViewActive_ = false;
    auto show = [](const std::shared_ptr<View>& v, bool shown) {
        if (v) v->setHidden(!shown);
    };
    // While an update runs only the progress is shown. Returning here also keeps the unplug watch
    // at the end from starting, since performUserAction runs its own scans for the replug cycle.
    if (inUpdatePhases_) {
        show(main->progressBar, true);
        show(main->progressLabel, true);
        show(main->updateButton, false);
        show(main->noUpdateRequiredLabel, false);
        show(main->quitButton, false);
        return;
    }
    if (engine_.isUpToDate()) {
        show(main->progressBar, false);
        show(main->progressLabel, false);
        show(main->noUpdateRequiredLabel, true);
        show(main->quitButton, true);
        // Tells endScanningForUnit that the work is finished, so that unplugging the unit leads
        // straight to the connect view.
        updateCompletedViewActive_ = true;
    } else {
        if (main->progressLabel) main->progressLabel->setStringValue("0.0%");
        if (main->progressBar) main->progressBar->setDoubleValue(0);
        show(main->noUpdateRequiredLabel, false);
        show(main->updateButton, true);
        show(main->quitButton, true);
    }
    // Watches without a time limit for the list to become empty, which is how the main view
    // notices that its unit was unplugged.
    startScanningForUnit(0, false);
}

// ---------------------------------------------------------------------------------------------
// Update

void AppDelegate::startFirmwareUpdate() {
    if (!deviceManager_) return;
    // A second start while an update runs (the force-update menu shows the button again) is ignored.
    if (inUpdatePhases_ || engine_.updateIsInProgress()) return;
    const auto list = units();
    // An update needs exactly one unit; with none or several it would be unclear which one is
    // meant.
    if (list.size() != 1) {
        goToView(viewAfterScanFailure);
        return;
    }
    // Raised before the engine starts, so that a redraw or a second press from now on sees an
    // update in progress.
    inUpdatePhases_ = true;
    didUpdate_ = true;
    auto main = mainUpdateViewController();
    if (main->progressBar) main->progressBar->setHidden(false);
    if (main->progressLabel) main->progressLabel->setHidden(false);
    if (main->updateButton) main->updateButton->setHidden(true);
    if (main->quitButton) main->quitButton->setHidden(true);
    engine_.setDevice(list.front());
    engine_.startFirmwareUpdate();
}

void AppDelegate::endFirmwareUpdate() {
    // Cleared before the redraw, which would otherwise take the progress-only branch and leave the
    // buttons hidden.
    inUpdatePhases_ = false;
    updateUIForUnitUpdateStatus();
    // Written after the redraw, because that resets the progress label to "0.0%" or hides it.
    if (const std::string why = engine_.updateFailure(); !why.empty()) {
        auto main = mainUpdateViewController();
        if (main->progressLabel) {
            main->progressLabel->setStringValue("Update failed: " + why);
            main->progressLabel->setHidden(false);
        }
    }
    // Ending the activity is also what lets the user quit again.
    permitAppNappOrSleep(true);
}

void AppDelegate::setUpdatePercentage(float percent) {
    auto main = mainUpdateViewController();
    if (main->progressBar) main->progressBar->setDoubleValue(percent);
    if (main->progressLabel) {
        char text[32];
        // One decimal and a literal percent sign: 42.5 becomes "42.5%".
        std::snprintf(text, sizeof text, "%0.1f%%", static_cast<double>(percent));
        main->progressLabel->setStringValue(text);
    }
}

// ---------------------------------------------------------------------------------------------
// Scans and the replug cycle

void AppDelegate::startScanningForUnit(int timeoutSeconds, bool lookForUnitIsConnected, UpdateDevicePtr leaving) {
    doAbortScanningForUnit = false;
    if (auto scanning = scanningForUnitViewController())
        if (auto spinner = scanning->progress.lock()) spinner->startAnimation(this);
    myprint("startScanningForUnit " + std::to_string(timeoutSeconds) + (lookForUnitIsConnected ? " connect" : " remove"));
    // A scan for a connection waits for exactly one unit, a scan for a removal for none.
    const size_t wished = lookForUnitIsConnected ? 1 : 0;
    // The generation is taken when the scan is requested. abortScanningForUnit raises the member,
    // and the difference marks this scan as outdated.
    const uint64_t generation = scanGeneration_;
    // The worker holds the delegate weakly, so a long scan does not keep it alive; the manager is
    // captured as a shared pointer, as the polls use it directly.
    std::weak_ptr<AppDelegate> weak = std::dynamic_pointer_cast<AppDelegate>(shared_from_this());
    auto manager = deviceManager_;
    platform::Clock& clock = clock_;
    platform::RunLoop& main = mainLoop_;
    operationQueue_.addOperation([weak, manager, wished, timeoutSeconds, lookForUnitIsConnected, generation, leaving,
                                  &clock, &main] {
        auto report = [&](size_t count) {
            // The views belong to the main loop, so the result is posted there. The generation is
            // compared on arrival, since an abort may come between the post and its turn.
            main.post([weak, count, lookForUnitIsConnected, generation] {
                auto self = weak.lock();
                if (self && self->scanGeneration_ == generation) self->endScanningForUnit(count, lookForUnitIsConnected);
            });
        };
        auto aborted = [&] {
            auto self = weak.lock();
            return !self || self->doAbortScanningForUnit || self->scanGeneration_ != generation;
        };
        if (!manager) return report(0);
        // The count seen, or none once the leaving unit is gone from the list.
        auto look = [&] {
            const auto units = manager->devices();
            // A unit unplugged and plugged in again between two polls leaves the count at 1, so
            // counting alone would miss it. It returns as a new object, so the old one is no
            // longer listed and that counts as gone.
            if (leaving && !lookForUnitIsConnected && !unitIsListed(units, leaving)) return size_t{0};
            return units.size();
        };
        // A timeout of 0 means no limit: the value starts at 1 and is never lowered, so only the
        // wished count or an abort ends the loop.
        int secondsLeft = timeoutSeconds == 0 ? 1 : timeoutSeconds;
        size_t count = look();
        // A count that is right already is reported at once, without a sleep.
        if (count == wished) return report(count);
        if (aborted()) return;
        int ticks = 10;
        for (;;) {
            count = look();
            // Ten ticks, then a tick that counts the second: 11 polls a nominal second.
            if (ticks > 0) {
                // With a timeout of 5 the seconds drop on polls 11, 22, 33, 44 and 55. At 100
                // milliseconds each, the scan gives up after about 5.5 seconds.
                --ticks;
            } else {
                ticks = 10;
                if (timeoutSeconds != 0) --secondsLeft;
            }
            clock.sleepFor(platform::milliseconds(100));
            // Tested before the abort, so a scan that has its answer still reports it; an outdated
            // report is dropped on the main loop.
            if (count == wished || secondsLeft <= 0) break;
            if (aborted()) return;
        }
        // After a timeout this is the last count seen, for instance 0 or 2 where 1 was wished, and
        // endScanningForUnit chooses the view by it.
        report(count);
    });
}

void AppDelegate::endScanningForUnit(size_t n, bool connected) {
    myprint("endScanningForUnit " + std::to_string(n));
    auto stopSpinner = [this] {
        if (auto scanning = scanningForUnitViewController())
            if (auto spinner = scanning->progress.lock()) spinner->stopAnimation(this);
    };
    if (n == 0 && !connected) {
        // The unit is gone. In a replug cycle the success view is the reconnect request. From the
        // main view it is usually the main view itself, which goToView turns into the connect view
        // as the list is empty.
        goToView(updateCompletedViewActive_ ? V::askToConnectThunderboltViewType : viewAfterScanSuccess);
        // Lets the thread blocked in waitForRescanToComplete go on. The view is switched first, so
        // the next step of the cycle finds it in place.
        reScanCycleInProgress = false;
    } else if (n == 0) {
        stopSpinner();
        goToView(viewAfterScanFailure);
    } else if (n == 1 && connected) {
        goToView(viewAfterScanSuccess);
        reScanCycleInProgress = false;
    } else if (n == 1) {
        // A removal scan ended with the unit still listed.
        goToView(viewAfterScanFailure);
    } else if (connected) {
        stopSpinner();
        if (!deviceManager_) return;
        const auto list = units();
        // More than one unit is listed. Two that are online need one unplugged; if one is offline,
        // its entry can be deleted instead.
        const bool bothOnline = list.size() >= 2 && list[0]->isOnline() && list[1]->isOnline();
        goToView(bothOnline ? V::askToDisconnect2ndUnitViewType : V::confirmDeleteOfflineUnitViewType);
    } else {
        goToView(viewAfterScanFailure);
    }
}

void AppDelegate::abortScanningForUnit() {
    // Every running scan and wait sees the flag or the new generation at its next poll and ends
    // without a report; a report already posted is dropped by its generation. Nothing to wait
    // for on the main thread.
    doAbortScanningForUnit = true;
    ++scanGeneration_;
}

void AppDelegate::waitForOfflineUnit() {
    doAbortScanningForUnit = false;
    const uint64_t generation = scanGeneration_;
    std::weak_ptr<AppDelegate> weak = std::dynamic_pointer_cast<AppDelegate>(shared_from_this());
    auto manager = deviceManager_;
    platform::Clock& clock = clock_;
    platform::RunLoop& main = mainLoop_;
    operationQueue_.addOperation([weak, manager, generation, &clock, &main] {
        auto report = [&](size_t count) {
            main.post([weak, count, generation] {
                auto self = weak.lock();
                if (self && self->scanGeneration_ == generation) self->endWaitForOfflineUnit(count);
            });
        };
        // Without a manager there are no units, and 0 leads to the failure view.
        if (!manager) return report(0);
        auto list = manager->devices();
        while (list.size() == 2) {
            // One of the two has gone offline, which is what this wait is for. The 2 in the report
            // says that both are still listed.
            if (!(list[0]->isOnline() && list[1]->isOnline())) return report(2);
            auto self = weak.lock();
            if (!self || self->doAbortScanningForUnit || self->scanGeneration_ != generation) return;
            // The strong reference is given up before the sleep, so that this thread does not keep
            // the delegate alive through it.
            self.reset();
            clock.sleepFor(platform::milliseconds(100));
            list = manager->devices();
        }
        // The list no longer holds two units, for instance because one left it altogether; the new
        // size is reported.
        report(list.size());
    });
}

void AppDelegate::endWaitForOfflineUnit(size_t n) {
    // With one unit left, or three, there is no offline entry to choose, so the user starts again
    // from the failure view.
    if (n != 2) {
        goToView(viewAfterScanFailure);
        return;
    }
    if (!deviceManager_) return;
    const auto list = units();
    // Looked up afresh, because the offline unit may have come back while the report waited for
    // its turn.
    const bool bothOnline = list.size() >= 2 && list[0]->isOnline() && list[1]->isOnline();
    goToView(bothOnline ? viewAfterScanFailure : V::confirmDeleteOfflineUnitViewType);
}

void AppDelegate::performUserAction(requiredUserAction) {
    std::weak_ptr<AppDelegate> weak = std::dynamic_pointer_cast<AppDelegate>(shared_from_this());
    // Raised before the scan is posted. Raised afterwards, it could overwrite the end of a quick
    // scan, and the wait below would never finish.
    reScanCycleInProgress = true;
    // The unit the update runs on has gone once the list no longer holds it, however quickly it
    // came back (the list holds a unit that came back as a new object).
    UpdateDevicePtr leaving = engine_.device();
    // The views and the start of the scan run on the main loop while this thread sleeps in
    // waitForRescanToComplete. This method must therefore not be called on the main loop's own
    // thread, which could then never run the posted work.
    mainLoop_.post([weak, leaving] {
        if (auto self = weak.lock()) {
            self->goToView(V::askToDisconnectThunderboltViewType);
            self->viewAfterScanSuccess = V::askToReconnectThunderboltViewType;
            // No time limit, as the user may take as long as needed to pull the cable. The leaving
            // unit is passed so that a quick replug is noticed.
            self->startScanningForUnit(0, false, leaving);
        }
    });
    waitForRescanToComplete();
    // The first half cleared the flag, so it is raised again before the second half is posted.
    reScanCycleInProgress = true;
    mainLoop_.post([weak] {
        if (auto self = weak.lock()) {
            self->viewAfterScanSuccess = V::mainUpdaterViewType;
            // Waits, again without a limit, for one unit to be listed. The main view then shows
            // progress only, since inUpdatePhases_ is still set during an update.
            self->startScanningForUnit(0, true);
        }
    });
    waitForRescanToComplete();
}

void AppDelegate::waitForRescanToComplete() {
    while (reScanCycleInProgress) clock_.sleepFor(platform::seconds(1));
}

}  // namespace updater
