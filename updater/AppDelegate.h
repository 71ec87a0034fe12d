#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "updater/CoreAudioUpdateDevicesManager.h"
#include "updater/FacetsFirmwareUpdateController.h"
#include "updater/OperationQueue.h"
#include "updater/UpdateEngineDelegate.h"
#include "updater/UpdaterViewControllers.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Window.h"
#include "platform/runloop/RunLoop.h"

namespace updater {

enum class updaterViewType : uint8_t {
    askToConnectThunderboltViewType = 0,
    scanningForUnitsViewType = 1,
    mainUpdaterViewType = 2,
    askToDisconnectThunderboltViewType = 3,
    noTBTDriverInstalledViewType = 4,
    badTBTDriverInstalledViewType = 5,
    askToReconnectThunderboltViewType = 6,
    askToDisconnect2ndUnitViewType = 7,
    confirmDeleteOfflineUnitViewType = 8,
};

// The updater's application delegate: driver checks and the first view at launch, the view flow,
// the unit scans and the replug cycle, the start and end of an update, sleep prevention while
// updating, and quitting (with the relaunch of Zelmar Control).
class AppDelegate : public appkit::ApplicationDelegate, public appkit::WindowDelegate, public UpdateEngineDelegate {
public:
    AppDelegate(FacetsFirmwareUpdateController& engine, platform::RunLoop& mainLoop);
    ~AppDelegate() override;

    // Settings of the driver check (user defaults of the updater).
    static constexpr const char* kDriverCheckerPathKey = "DriverCheckerPath";
    static constexpr const char* kDriverInfoPathKey = "DriverInfoPath";
    static constexpr const char* kDriverBundleIdentifier = "com.zelmarworks.kextFacetChorale";
    std::string driverCheckerPath() const;
    std::string driverInfoPath() const;

    std::shared_ptr<appkit::Window> window() const { return window_; }
    void setWindow(std::shared_ptr<appkit::Window> w) { window_ = std::move(w); }
    std::shared_ptr<appkit::ViewController> currentViewController() const { return currentViewController_; }
    std::shared_ptr<UpdateDevicesManagerProtocol> deviceManager() const { return deviceManager_; }
    std::shared_ptr<CoreAudioUpdateDevicesManager> coreAudioDevicesManager() const { return coreAudioDevicesManager_; }
    OperationQueue& operationQueue() { return operationQueue_; }

    std::optional<std::string> modelTypeToUpdate;
    updaterViewType previousViewType() const { return previousViewType_; }
    updaterViewType currentViewType() const { return currentViewType_; }
    bool inUpdatePhases() const { return inUpdatePhases_; }
    bool updateCompletedViewActive() const { return updateCompletedViewActive_; }
    bool didUpdate() const { return didUpdate_; }
    bool holdsUpdateActivity() const { return updateActivity_.has_value(); }
    updaterViewType viewAfterScanSuccess = updaterViewType::mainUpdaterViewType;
    updaterViewType viewAfterScanFailure = updaterViewType::mainUpdaterViewType;
    std::atomic<bool> doAbortScanningForUnit{false};
    std::atomic<bool> reScanCycleInProgress{false};

    // ApplicationDelegate
    void applicationDidFinishLaunching() override;
    void applicationWillTerminate() override {}
    appkit::TerminateReply applicationShouldTerminate() override;
    // The updater is its one window: closing it quits (through the quit rule).
    bool applicationShouldTerminateAfterLastWindowClosed() override { return true; }

    // WindowDelegate: while an update runs the window cannot be closed, as Quit is refused then,
    // so an update never goes on without its window.
    bool windowShouldClose(appkit::Window&) override { return !updateActivity_.has_value(); }

    void goToStartViewForMode();
    void viewToNextOrPrevious(bool next);
    std::shared_ptr<appkit::ViewController> viewController(updaterViewType type);
    void goToView(updaterViewType type);
    bool thunderboltDriverIsInstalled();
    bool thunderboltDriverIsGoodVersion();
    void updateUIForUnitUpdateStatus();
    bool validateUserChoiceVersusDetected();
    void updateDisplayedVersionInfo();

    void abortScanningForUnit();
    void waitForOfflineUnit();
    void endWaitForOfflineUnit(size_t found);
    // Waits (0: without end) for one unit to be connected, or for none to be; with `leaving`, for
    // that unit to have left the list (it went, even when it is back by now), reported as none.
    void startScanningForUnit(int timeoutSeconds, bool lookForUnitIsConnected, UpdateDevicePtr leaving = nullptr);
    void endScanningForUnit(size_t numberOfUnits, bool lookForUnitIsConnected);
    void waitForRescanToComplete();

    void startFirmwareUpdate();
    void doAutoLaunch();
    void launchZelmarControl();

    // UpdateEngineDelegate
    void permitAppNappOrSleep(bool permit) override;
    void performUserAction(requiredUserAction action) override;
    void setUpdatePercentage(float percent) override;
    void endFirmwareUpdate() override;

    std::shared_ptr<MainUpdaterViewController> mainUpdateViewController();
    std::shared_ptr<ScanningForUnitViewController> scanningForUnitViewController();

private:
    std::vector<UpdateDevicePtr> units() const;
    void ensureDevicesManager();
    void ensureWindow();

    FacetsFirmwareUpdateController& engine_;
    platform::RunLoop& mainLoop_;
    platform::Clock& clock_;
    std::shared_ptr<appkit::Window> window_;
    std::shared_ptr<appkit::ViewController> currentViewController_;
    std::map<updaterViewType, std::shared_ptr<appkit::ViewController>> controllers_;
    OperationQueue operationQueue_;
    std::shared_ptr<UpdateDevicesManagerProtocol> deviceManager_;
    std::shared_ptr<CoreAudioUpdateDevicesManager> coreAudioDevicesManager_;
    updaterViewType previousViewType_ = updaterViewType::askToConnectThunderboltViewType;
    updaterViewType currentViewType_ = updaterViewType::askToConnectThunderboltViewType;
    bool inUpdatePhases_ = false;
    bool updateCompletedViewActive_ = false;
    bool didUpdate_ = false;
    std::optional<uint64_t> updateActivity_;
    // Reports of scans started before the latest abort are dropped.
    std::atomic<uint64_t> scanGeneration_{0};
    // The pause between the quit request and the reply (the run loop keeps running meanwhile).
    platform::TimerHandle quitTimer_;
};

}  // namespace updater
