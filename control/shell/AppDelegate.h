#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device-model/DevicesManager.h"
#include "device-model/MeterClock.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Menu.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlistValue.h"

namespace zelmar {

// The application delegate of Zelmar Control: starts the program in its fixed order (window
// controller, file-open notification, menu bar, devices manager, window positions), follows
// devices as they arrive and leave, installs the meter callbacks and stores the window state when
// devices leave and when the program quits. Its menu commands are registered as actions by name.
class AppDelegate : public appkit::ApplicationDelegate, public devicesChangedListener {
public:
    AppDelegate();
    ~AppDelegate() override;

    // The in-process notice of a snapshot file opened while the program runs.
    static constexpr const char* kOpenFileNotification = "com.zelmarworks.ZelmarControl.openfile";

    // ---- Application life --------------------------------------------------------------------
    void applicationDidFinishLaunching() override;
    bool applicationOpenFile(const std::string& path) override;
    void applicationWillBecomeActive() override;
    appkit::TerminateReply applicationShouldTerminate() override;
    void applicationWillTerminate() override;
    bool applicationShouldHandleReopen(bool hasVisibleWindows) override;
    void openSnapshotDoubleClick(const std::string& path);
    // The desktop gives the program no menu bar or icon of its own to come back through: when a
    // turn of the main loop in which a window closed ends with none of the program's windows
    // shown or minimised, the program quits as closing its last window does. A quit refused at
    // the offer to save brings the primary window back.
    void quitWhenNoWindowIsLeft();

    // ---- Devices -----------------------------------------------------------------------------
    void devicesAdded(const DeviceList& added, const DeviceList& currentDeviceList) override;
    void devicesRemoved(const DeviceList& removed, const DeviceList& currentDeviceList) override;
    std::optional<std::vector<std::string>> interestModelUIDs() const override;
    // Gives every entry of the list its meter callback, carrying its position in the list.
    void installMeterProcessing(const DeviceList& currentDeviceList);

    // ---- Menu bar ----------------------------------------------------------------------------
    // Builds the menu bar and installs it as the application's main menu.
    void buildMainMenu();
    // Adds (true) or removes (false) "Mixer View" and "Output View" of the View menu.
    void viewSwitchMenuItems(bool show);
    bool validateMenuItem(appkit::MenuItem&) override { return true; }
    // The menu commands, each with the item that sent it. Those that act on a device or on
    // device-dependent windows do nothing while the device list is empty.
    void toggleAbout(appkit::MenuItem* sender);
    void toggleAutoLaunch(appkit::MenuItem* sender);
    void toggleEssentialsOnTop(appkit::MenuItem* sender);
    void openSnapshot(appkit::MenuItem* sender);
    void openTemplate(appkit::MenuItem* sender);
    void saveSnapshot(appkit::MenuItem* sender);
    void saveSnapshotAs(appkit::MenuItem* sender);
    void toggleSystemSettings(appkit::MenuItem* sender);
    void toggleDeviceSettings(appkit::MenuItem* sender);
    void primaryShowMixerView(appkit::MenuItem* sender);
    void primaryShowIOView(appkit::MenuItem* sender);
    void toggleEssentials(appkit::MenuItem* sender);
    void togglePrimary(appkit::MenuItem* sender);
    // Also "openHoverHelp:" of the Help menu, with its own item.
    void toggleHelp(appkit::MenuItem* sender);
    void toggleRemote(appkit::MenuItem* sender);
    void openOnlineHelpFacet(appkit::MenuItem* sender);
    void openOnlineHelpChorale(appkit::MenuItem* sender);
    void launchFirmwareUpdater(appkit::MenuItem* sender);

    static constexpr const char* kFirmwareUpdaterBundleIdentifier = "com.zelmarworks.Zelmar-Thunderbolt-Firmware-Updater";
    // The Essentials window's level while kept on top (above floating panels).
    static constexpr int kEssentialsOnTopLevel = 4;

private:
    // Stores the window state into the master dictionary and the dictionary into user defaults.
    void storeWindowState();
    // Shows the units the devices manager lists now: the device view rebuilt for them, or the
    // no-hardware view when there are none. The one way the windows follow arrivals and departures.
    void followUnitList();
    // Populates and shows the device view for a non-empty list; with the snapshot and first-launch
    // branches unless `restoring` (a rebuild after a removal).
    void showDevices(const DeviceList& currentDeviceList, bool restoring);
    void registerMenuActions();

    // A file handed over while an alert or panel is up waits for its end, and each is opened in
    // turn, in the order handed over: each would otherwise open its own questions inside the one
    // showing.
    void openFileLater(const std::string& path);
    void openNextFileLater();

    platform::NotificationCenter::Token openFileObserver_ = 0;
    platform::NotificationCenter::Token windowCloseObserver_ = 0;
    std::optional<std::string> openingSnapshot_;  // the file whose opening is asking its questions
    std::deque<std::string> filesToOpenLater_;
    platform::NotificationCenter::Token occlusionObserver_ = 0;
    bool windowCheckPending_ = false;
    // What followUnitList() has yet to take up: units gone, whether any arrived; whether a pass
    // runs, and whether a change came during it.
    DeviceList departures_;
    bool arrivalPending_ = false;
    bool following_ = false;
    bool followAgain_ = false;
    // Held while a window that shows meters is on screen: the meter tick runs only then.
    std::unique_ptr<MeterClock::Consumer> meterConsumer_;
    void updateMeterConsumer();
};

// The globals of Zelmar Control (main thread only).
extern std::shared_ptr<AppDelegate> delegate;
extern std::shared_ptr<DevicesManager> devicesManager;
extern std::filesystem::path GLOBALlaunchSnapshotURL;
extern bool GLOBALlaunchedFromSnapshotFile;

// The user-defaults key that marks the first arrival of devices as done.
inline constexpr const char* kAppLaunchedBeforeKey = "appLaunchedBefore";

// The stored "masterDictionary": absent when missing or not a dictionary of dictionaries.
std::optional<platform::PlistDictionary> storedMasterDictionary();
// Its window-state entry, when it is a dictionary.
std::optional<platform::PlistDictionary> storedWindowSettings();

}  // namespace zelmar
