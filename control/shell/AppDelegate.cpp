#include "control/shell/AppDelegate.h"

#include <algorithm>
#include <ostream>
#include <utility>

#include "control/access/AudioDevices.h"
#include "control/access/MenuItemState.h"
#include "control/shell/ShellSnapshotHost.h"
#include "control/shell/ViewController.h"
#include "control/snapshots/SnapshotManager.h"
#include "control/snapshots/SnapshotPanels.h"
#include "device-model/AudioDeviceMetering.h"
#include "device-model/AudioSubDevice.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Diagnostics.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Workspace.h"
#include "platform/runloop/RunLoop.h"

namespace zelmar {

std::shared_ptr<AppDelegate> delegate;
std::shared_ptr<DevicesManager> devicesManager;
std::filesystem::path GLOBALlaunchSnapshotURL;
bool GLOBALlaunchedFromSnapshotFile = false;

namespace {

std::shared_ptr<ViewController> controller() { return std::dynamic_pointer_cast<ViewController>(viewController); }

// Keeps the menu bar's titles in one place: the windows find their items by these.
constexpr const char* kAppMenu = "Zelmar Control";

std::shared_ptr<appkit::MenuItem> item(const std::string& title, const std::string& action, const std::string& key,
                                       uint64_t extraModifiers = 0) {
    auto i = std::make_shared<appkit::MenuItem>(title, action, key);
    if (extraModifiers) i->setKeyEquivalentModifierMask(i->keyEquivalentModifierMask() | extraModifiers);
    return i;
}

std::shared_ptr<appkit::MenuItem> topLevelItem(const std::string& title) {
    auto mainMenu = appkit::Application::shared().mainMenu();
    if (!mainMenu) return nullptr;
    for (const auto& top : mainMenu->items())
        if (top->title() == title) return top;
    return nullptr;
}

void describe(const char* notice, const std::shared_ptr<AudioDevice>& device) {
    if (auto unit = std::dynamic_pointer_cast<AudioSubDevice>(device)) {
        auto parent = unit->parentDevice();
        if (!parent) return;
        // The unit's name as the views show it: which model arrived under a reused ID.
        platform::diagnostics() << notice << ": AudioSubDevice " << unit->description()
                                << " parent= " << parent->description() << " \"" << unit->friendlyName(false) << "\""
                                << std::endl;
    } else {
        platform::diagnostics() << notice << ": Not AudioSubDevice " << device->description() << "????" << std::endl;
    }
}

}  // namespace

// The support pages' addresses: configuration values of the program's information dictionary.
constexpr const char* kFacetSupportKey = "ZelmarFacetSupportURL";
constexpr const char* kFacetSupportDefault = "https://www.example.com/support/facet";
constexpr const char* kChoraleSupportKey = "ZelmarChoraleSupportURL";
constexpr const char* kChoraleSupportDefault = "https://www.example.com/support/chorale";

std::string supportAddress(const char* key, const char* fallback) {
    const auto info = platform::Bundle::main().infoDictionary();
    if (const auto* value = info.find(key); value && value->string()) return *value->string();
    return fallback;
}

std::optional<platform::PlistDictionary> storedMasterDictionary() {
    auto stored = platform::UserDefaults::standard().object(snapshotManager()->masterDictkey);
    if (!stored || !stored->dictionary()) return std::nullopt;
    // A dictionary from names to dictionaries; anything else is not one we wrote.
    for (const auto& [key, value] : *stored->dictionary())
        if (!value.dictionary()) return std::nullopt;
    return *stored->dictionary();
}

std::optional<platform::PlistDictionary> storedWindowSettings() {
    auto master = storedMasterDictionary();
    if (!master) return std::nullopt;
    const auto* settings = master->find(snapshotManager()->guiDictKey);
    if (!settings || !settings->dictionary()) return std::nullopt;
    return *settings->dictionary();
}

AppDelegate::AppDelegate() {
    registerMenuActions();
}

AppDelegate::~AppDelegate() {
    if (openFileObserver_) platform::NotificationCenter::defaultCenter().removeObserver(openFileObserver_);
    if (windowCloseObserver_) platform::NotificationCenter::defaultCenter().removeObserver(windowCloseObserver_);
    if (occlusionObserver_) platform::NotificationCenter::defaultCenter().removeObserver(occlusionObserver_);
}

// ---- Application life ----------------------------------------------------------------------------

void AppDelegate::applicationDidFinishLaunching() {
    auto controller = std::make_shared<ViewController>();
    viewController = controller;
    setSnapshotHost(std::make_shared<ShellSnapshotHost>(controller));
    std::weak_ptr<appkit::Object> weak = weakSelf();
    openFileObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        kOpenFileNotification, nullptr, [weak](const platform::Notification& notice) {
            auto self = std::dynamic_pointer_cast<AppDelegate>(weak.lock());
            const auto* path = notice.userInfo.find("path");
            if (self && path && path->string()) self->openSnapshotDoubleClick(*path->string());
        });
    // Checked once the turn that closed a window is over: a recall or the first launch closes one
    // window and shows another within one turn.
    windowCloseObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        appkit::Window::kWillCloseNotification, nullptr, [weak, this](const platform::Notification&) {
            if (windowCheckPending_) return;
            windowCheckPending_ = true;
            // Not while an alert or panel is up (one may come before any window shows, as for a
            // file the program was started with that cannot be used): the check waits for its end.
            platform::RunLoop::main().post(
                [weak] {
                    if (auto self = std::dynamic_pointer_cast<AppDelegate>(weak.lock())) {
                        self->windowCheckPending_ = false;
                        self->quitWhenNoWindowIsLeft();
                    }
                },
                platform::TimerModes::Default);
        });
    buildMainMenu();
    removeStaleSnapshotTemporaries();
    auto self = std::dynamic_pointer_cast<devicesChangedListener>(shared_from_this());
    devicesManager = CoreAudioDevicesManager::make({self}, true);
    // A window that shows meters came on screen or left it (ordered, miniaturised, unmapped).
    occlusionObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        appkit::Window::kDidChangeOcclusionStateNotification, nullptr, [weak](const platform::Notification&) {
            if (auto self = std::dynamic_pointer_cast<AppDelegate>(weak.lock())) self->updateMeterConsumer();
        });
    if (auto settings = storedWindowSettings()) controller->recallWindowPositions(*settings);
    updateMeterConsumer();
}

void AppDelegate::updateMeterConsumer() {
    auto vc = controller();
    if (!vc || !vc->showsMetersOnScreen()) {
        meterConsumer_.reset();
        return;
    }
    if (!meterConsumer_) meterConsumer_ = MeterClock::shared().addConsumer();
}

bool AppDelegate::applicationOpenFile(const std::string& path) {
    // One question at a time: while an alert or panel is up (its modal loop hands files over)
    // the file waits for its end.
    if (platform::RunLoop::main().currentMode() != platform::RunLoopMode::Default) {
        openFileLater(path);
        return true;
    }
    // With units at hand the file is opened now, through the observer; otherwise (at launch, or
    // while no unit is connected) it waits for the units' arrival. A file opened now is not opened
    // again by the next arrival: that arrival offers to reload the open snapshot, as any other does.
    const bool waitsForUnits = audioDevices.empty();
    platform::NotificationCenter::defaultCenter().post(kOpenFileNotification, nullptr,
                                                       platform::PlistDictionary{{"path", path}});
    if (waitsForUnits) {
        GLOBALlaunchedFromSnapshotFile = true;
        GLOBALlaunchSnapshotURL = path;
    }
    return true;
}

void AppDelegate::openSnapshotDoubleClick(const std::string& path) {
    if (path.empty()) return;
    openingSnapshot_ = path;
    snapshotManager()->loadSnapshotFromFile(path, false);
    openingSnapshot_.reset();
}

void AppDelegate::openFileLater(const std::string& path) {
    // The file being asked about again is the question showing, and a file already waiting is
    // opened once; every other waits its turn, in the order handed over.
    if (openingSnapshot_ == path ||
        std::find(filesToOpenLater_.begin(), filesToOpenLater_.end(), path) != filesToOpenLater_.end())
        return;
    filesToOpenLater_.push_back(path);
    if (filesToOpenLater_.size() == 1) openNextFileLater();
}

void AppDelegate::openNextFileLater() {
    std::weak_ptr<appkit::Object> weak = weakSelf();
    platform::RunLoop::main().post(
        [weak] {
            auto self = std::dynamic_pointer_cast<AppDelegate>(weak.lock());
            if (!self || self->filesToOpenLater_.empty()) return;
            const std::string file = self->filesToOpenLater_.front();
            self->filesToOpenLater_.pop_front();
            // The next one's turn comes once this one's questions are answered (a posted task
            // runs in the default mode only).
            if (!self->filesToOpenLater_.empty()) self->openNextFileLater();
            self->applicationOpenFile(file);
        },
        platform::TimerModes::Default);
}

void AppDelegate::applicationWillBecomeActive() {
    for (const auto& device : audioDevices) device->clearMeterFlag = true;
}

appkit::TerminateReply AppDelegate::applicationShouldTerminate() {
    if (snapshotManager()->offerSaveSnapshot()) return appkit::TerminateReply::Cancel;
    return appkit::TerminateReply::Now;
}

void AppDelegate::applicationWillTerminate() {
    if (!audioDevices.empty()) storeWindowState();
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    auto vc = controller();
    if (!hasVisibleWindows && vc) vc->displayPrimaryWindow(true);
    return true;
}

void AppDelegate::quitWhenNoWindowIsLeft() {
    auto& app = appkit::Application::shared();
    if (!app.isRunning() || app.isTerminated() || app.isHidden()) return;
    // Windows with a title bar are the ones a user sees and closes; tooltips and menus are not.
    for (appkit::Window* w : app.windows())
        if (w->hasStyle(appkit::WindowStyle::Titled) && (w->isVisible() || w->isMiniaturized())) return;
    app.terminate(this);
    if (app.isTerminated()) return;
    if (auto vc = controller()) vc->displayPrimaryWindow(true);
}

void AppDelegate::storeWindowState() {
    if (viewController) viewController->saveCurrentGUIState();
}

// ---- Devices ---------------------------------------------------------------------------------------

void AppDelegate::devicesAdded(const DeviceList& added, const DeviceList&) {
    for (const auto& device : added) describe("devicesAdded", device);
    arrivalPending_ = true;
    followUnitList();
}

void AppDelegate::followUnitList() {
    auto vc = controller();
    if (!vc) return;
    // A pass may run the main loop inside it (the window system reporting back at once): a change
    // heard there is taken up once the pass is over, from the list as it is then, so that the
    // windows end on the unit list whatever the order and pace of the changes.
    if (following_) {
        followAgain_ = true;
        return;
    }
    following_ = true;
    do {
        followAgain_ = false;
        const DeviceList current = devicesManager ? devicesManager->currentDevicesFor(*this) : DeviceList{};
        const DeviceList gone = std::exchange(departures_, {});
        const bool arrived = std::exchange(arrivalPending_, false);
        if (!current.empty()) {
            // What remains keeps the device view, rebuilt for the list as an arrival does.
            if (!gone.empty()) vc->depopulate(gone);
            showDevices(current, !arrived);
        } else if (arrived || !gone.empty() || !audioDevices.empty()) {
            // The no-hardware view only when nothing remains.
            vc->showNoDeviceView();
            vc->depopulate(gone);
            audioDevices.clear();
        }
    } while (followAgain_);
    following_ = false;
    // The windows have caught up with every arrival and departure heard so far.
    platform::diagnostics() << "unitListFollowed: " << audioDevices.size() << " unit(s)" << std::endl;
    // Asked once the windows show the units: the changes that come while it waits are followed at
    // once (and do not ask it again).
    if (!audioDevices.empty()) vc->snapshotWasOpenDialog();
}

void AppDelegate::showDevices(const DeviceList& currentDeviceList, bool restoring) {
    auto vc = controller();
    audioDevices = currentDeviceList;
    vc->populate();
    // A file the program was opened with that cannot be used (its alert says why) leaves the
    // windows as a start without a file brings them.
    const bool loaded = !restoring && GLOBALlaunchedFromSnapshotFile &&
                        snapshotManager()->loadSnapshotFromFile(GLOBALlaunchSnapshotURL, false);
    auto& defaults = platform::UserDefaults::standard();
    // A first start with a file is a launch too: the unit's next arrival brings back the
    // user's windows, not the first launch's template window in their place.
    if (loaded) defaults.set(kAppLaunchedBeforeKey, true);
    if (!restoring && !loaded) {
        if (defaults.boolForKey(kAppLaunchedBeforeKey)) {
            vc->recallWindowsOnScreenFromPersistentStorage();
            if (auto settings = storedWindowSettings()) vc->recallWindowPositions(*settings);
        } else {
            vc->primaryWindow->close();
            setMenuItemState("Window", "Primary", 0);
            snapshotManager()->checkDirtyGUISnapshot();
            vc->snapshotsWindow->makeKeyAndOrderFront();
            defaults.set(kAppLaunchedBeforeKey, true);
            // The property writes "ZFac" only when its cached value is not already 0.
            audioDevices.front()->autoLaunch()->setValue(0u);
        }
    }
    // The meters run before the device view may ask to reload the snapshot: the windows on screen
    // keep their meters moving while that question waits for the user.
    installMeterProcessing(currentDeviceList);
    vc->showDeviceView();
}

void AppDelegate::devicesRemoved(const DeviceList& removed, const DeviceList&) {
    for (const auto& device : removed) describe("devicesRemoved", device);
    if (!audioDevices.empty()) storeWindowState();
    departures_.insert(departures_.end(), removed.begin(), removed.end());
    followUnitList();
}

std::optional<std::vector<std::string>> AppDelegate::interestModelUIDs() const {
    // Facet C, Facet B, Facet A, Chorale, in that order.
    return zelmarUnitModelUIDs();
}

void AppDelegate::installMeterProcessing(const DeviceList& currentDeviceList) {
    for (size_t k = 0; k < currentDeviceList.size(); ++k) {
        const auto& entry = currentDeviceList[k];
        if (auto unit = std::dynamic_pointer_cast<AudioSubDevice>(entry); unit && unit->meteringControl)
            unit->meteringControl->enabled = true;
        std::weak_ptr<AudioDevice> weakEntry = entry;
        std::weak_ptr<ViewController> weakController = controller();
        entry->uiMeterRefreshBlock = [weakEntry, weakController, k] {
            auto device = weakEntry.lock();
            auto vc = weakController.lock();
            if (device && vc) vc->distributeMeters(*device, k);
        };
    }
}

// ---- Menu bar --------------------------------------------------------------------------------------

void AppDelegate::buildMainMenu() {
    namespace Mod = appkit::ModifierFlags;
    auto mainMenu = std::make_shared<appkit::Menu>("Main Menu");
    auto addTop = [&](const std::string& title) {
        auto top = std::make_shared<appkit::MenuItem>(title);
        top->setSubmenu(std::make_shared<appkit::Menu>(title));
        mainMenu->addItem(top);
        return top->submenu();
    };
    auto app = addTop(kAppMenu);
    app->addItem(appkit::MenuItem::separator());
    app->addItem(appkit::MenuItem::separator());
    app->addItem(item("Hide Zelmar Control", "hide:", "h"));
    app->addItem(item("Hide Others", "hideOtherApplications:", "h", Mod::Option));
    app->addItem(item("Show All", "unhideAllApplications:", ""));
    app->addItem(appkit::MenuItem::separator());
    app->addItem(item("Quit Zelmar Control", "terminate:", "q"));
    auto file = addTop("File");
    file->addItem(appkit::MenuItem::separator());
    auto view = addTop("View");
    view->addItem(appkit::MenuItem::separator());
    view->setAutoenablesItems(false);
    auto window = addTop("Window");
    window->addItem(item("Minimize", "performMiniaturize:", ""));
    window->addItem(item("Zoom", "performZoom:", ""));
    window->addItem(item("Close", "performClose:", "w"));
    window->addItem(appkit::MenuItem::separator());
    window->addItem(item("Bring All to Front", "arrangeInFront:", ""));
    window->addItem(appkit::MenuItem::separator());
    window->addItem(appkit::MenuItem::separator());
    auto help = addTop("Help");
    help->addItem(item("Hover Help", "openHoverHelp:", "?"));
    help->addItem(item("Facet Support Online", "openOnlineHelpFacet:", ""));
    help->addItem(item("Chorale Support Online", "openOnlineHelpChorale:", ""));
    help->addItem(item("Firmware Updater", "launchFirmwareUpdater:", ""));

    auto& application = appkit::Application::shared();
    application.setMainMenu(mainMenu);
    application.setWindowsMenu(window);

    for (const auto& top : application.mainMenu()->items()) {
        auto menu = top->submenu();
        if (!menu) continue;
        if (top->title() == kAppMenu) {
            auto preferences = item("Preferences...", "", ",");
            preferences->setSubmenu(std::make_shared<appkit::Menu>("Preferences..."));
            preferences->submenu()->insertItem(item("Auto Launch", "toggleAutoLaunch:", ""), 0);
            preferences->submenu()->insertItem(item("Keep Essentials Window On Top", "toggleEssentialsOnTop:", ""), 1);
            menu->insertItem(item("About Zelmar Control", "toggleAbout:", ""), 0);
            menu->insertItem(preferences, 2);
        } else if (top->title() == "File") {
            menu->insertItem(item("Open Snapshot", "openSnapshot:", "o"), 0);
            menu->insertItem(item("Open Snapshot Template", "openTemplate:", "t"), 1);
            menu->insertItem(item("Save...", "saveSnapshot:", "s"), 2);
            menu->insertItem(item("Save As", "saveSnapshotAs:", "S"), 3);
        } else if (top->title() == "Window") {
            menu->insertItem(item("Essentials", "toggleEssentials:", "1"), 5);
            auto primary = item("Primary", "togglePrimary:", "2");
            primary->setState(appkit::ControlState::On);
            menu->insertItem(primary, 6);
            menu->insertItem(item("Hover Help", "toggleHelp:", "3"), 7);
            menu->insertItem(item("Remote", "toggleRemote:", "4"), 8);
        } else if (top->title() == "View") {
            auto system = item("System Settings", "toggleSystemSettings:", "f");
            system->setState(appkit::ControlState::On);
            auto device = item("Device Settings", "toggleDeviceSettings:", "d");
            device->setState(appkit::ControlState::On);
            menu->insertItem(system, 0);
            menu->insertItem(device, 1);
        }
    }
}

void AppDelegate::viewSwitchMenuItems(bool show) {
    auto top = topLevelItem("View");
    if (!top || !top->submenu()) return;
    auto menu = top->submenu();
    if (!show) {
        for (const char* title : {"Mixer View", "Output View"})
            if (auto existing = menu->itemWithTitle(title)) menu->removeItem(existing);
        return;
    }
    auto vc = controller();
    const bool outputShown = vc && !vc->mainWindowView->cV->ioView->isHidden();
    if (!menu->itemWithTitle("Mixer View")) {
        auto mixer = item("Mixer View", "primaryShowMixerView:", "m");
        mixer->setState(outputShown ? appkit::ControlState::Off : appkit::ControlState::On);
        menu->insertItem(mixer, 2);
    }
    if (!menu->itemWithTitle("Output View")) {
        auto output = item("Output View", "primaryShowIOView:", "i");
        output->setState(outputShown ? appkit::ControlState::On : appkit::ControlState::Off);
        menu->insertItem(output, 3);
    }
}

void AppDelegate::toggleAutoLaunch(appkit::MenuItem* sender) {
    if (audioDevices.empty() || !sender) return;
    const uint32_t wanted = sender->state() == appkit::ControlState::Off ? 1 : 0;
    auto property = audioDevices.front()->autoLaunch();
    property->setValue(wanted);
    // The mark shows what the device holds: a refused write leaves the old value.
    const auto held = property->value();
    setSubMenuItemState(kAppMenu, "Preferences...", "Auto Launch", held && *held ? 1 : 0);
}

void AppDelegate::registerMenuActions() {
    using Item = appkit::MenuItem;
    auto command = [this](const std::string& name, void (AppDelegate::*handler)(Item*)) {
        setActionHandler(name, [this, handler](appkit::Object* sender) { (this->*handler)(dynamic_cast<Item*>(sender)); });
    };
    command("toggleAbout:", &AppDelegate::toggleAbout);
    command("toggleAutoLaunch:", &AppDelegate::toggleAutoLaunch);
    command("toggleEssentialsOnTop:", &AppDelegate::toggleEssentialsOnTop);
    command("openSnapshot:", &AppDelegate::openSnapshot);
    command("openTemplate:", &AppDelegate::openTemplate);
    command("saveSnapshot:", &AppDelegate::saveSnapshot);
    command("saveSnapshotAs:", &AppDelegate::saveSnapshotAs);
    command("toggleSystemSettings:", &AppDelegate::toggleSystemSettings);
    command("toggleDeviceSettings:", &AppDelegate::toggleDeviceSettings);
    command("primaryShowMixerView:", &AppDelegate::primaryShowMixerView);
    command("primaryShowIOView:", &AppDelegate::primaryShowIOView);
    command("toggleEssentials:", &AppDelegate::toggleEssentials);
    command("togglePrimary:", &AppDelegate::togglePrimary);
    command("toggleHelp:", &AppDelegate::toggleHelp);
    command("openHoverHelp:", &AppDelegate::toggleHelp);
    command("toggleRemote:", &AppDelegate::toggleRemote);
    command("openOnlineHelpFacet:", &AppDelegate::openOnlineHelpFacet);
    command("openOnlineHelpChorale:", &AppDelegate::openOnlineHelpChorale);
    command("launchFirmwareUpdater:", &AppDelegate::launchFirmwareUpdater);
}

// ---- Menu commands ---------------------------------------------------------------------------------

void AppDelegate::toggleAbout(appkit::MenuItem* sender) {
    auto vc = controller();
    if (!vc || !sender) return;
    const bool show = sender->state() == appkit::ControlState::Off;
    sender->setState(show ? appkit::ControlState::On : appkit::ControlState::Off);
    vc->displayAboutWindow(show);
}

void AppDelegate::toggleEssentialsOnTop(appkit::MenuItem* sender) {
    auto vc = controller();
    if (!vc || !sender || audioDevices.empty()) return;
    vc->setEssentialsOnTop(sender->state() == appkit::ControlState::Off);
}

void AppDelegate::openSnapshot(appkit::MenuItem*) {
    const auto file = openFile_URL();
    if (file.empty()) return;
    snapshotManager()->loadSnapshotFromFile(file, false);
}

void AppDelegate::openTemplate(appkit::MenuItem*) {
    if (auto vc = controller()) vc->displayTemplateWindow(true);
}

void AppDelegate::saveSnapshot(appkit::MenuItem*) {
    snapshotManager()->saveSnapshot();
}

void AppDelegate::saveSnapshotAs(appkit::MenuItem*) {
    const auto file = saveFile_URL();
    if (file.empty()) return;
    snapshotManager()->saveSnapshotToFile(file);
}

void AppDelegate::toggleSystemSettings(appkit::MenuItem*) {
    auto vc = controller();
    if (!vc || audioDevices.empty()) return;
    vc->resizeSystemSidebarView();
}

void AppDelegate::toggleDeviceSettings(appkit::MenuItem*) {
    auto vc = controller();
    if (!vc || audioDevices.empty()) return;
    vc->openDeviceSettingsView();
}

void AppDelegate::primaryShowMixerView(appkit::MenuItem*) {
    auto vc = controller();
    if (!vc || audioDevices.empty()) return;
    vc->primarySelectMixerView();
}

void AppDelegate::primaryShowIOView(appkit::MenuItem*) {
    auto vc = controller();
    if (!vc || audioDevices.empty()) return;
    vc->primarySelectIOView();
}

void AppDelegate::toggleEssentials(appkit::MenuItem*) {
    auto vc = controller();
    if (!vc || audioDevices.empty()) return;
    vc->displayEssentialsWindow(true);
}

void AppDelegate::togglePrimary(appkit::MenuItem*) {
    if (auto vc = controller()) vc->displayPrimaryWindow(true);
}

void AppDelegate::toggleHelp(appkit::MenuItem* sender) {
    auto vc = controller();
    if (!vc || !sender || audioDevices.empty()) return;
    const bool show = sender->state() == appkit::ControlState::Off;
    sender->setState(show ? appkit::ControlState::On : appkit::ControlState::Off);
    vc->displayHoverHelpWindow(show);
}

void AppDelegate::toggleRemote(appkit::MenuItem*) {
    auto vc = controller();
    if (!vc || audioDevices.empty()) return;
    vc->displayRemoteWindow(true);
}

void AppDelegate::openOnlineHelpFacet(appkit::MenuItem*) {
    platform::Workspace::shared().openURL(supportAddress(kFacetSupportKey, kFacetSupportDefault));
}

void AppDelegate::openOnlineHelpChorale(appkit::MenuItem*) {
    platform::Workspace::shared().openURL(supportAddress(kChoraleSupportKey, kChoraleSupportDefault));
}

void AppDelegate::launchFirmwareUpdater(appkit::MenuItem*) {
    platform::Workspace::shared().launchApplication(kFirmwareUpdaterBundleIdentifier);
}

}  // namespace zelmar
