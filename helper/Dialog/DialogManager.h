#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device-model/AudioSystemObjects.h"
#include "device-model/ChangeSubscription.h"
#include "device-model/DevicesManager.h"
#include "helper/Dialog/ViewController.h"
#include "platform/appkit/Object.h"

namespace zelmar::helper {

// Talks to the user when units of the maker's interfaces arrive, leave or go offline. On every
// report it runs one chain: offer the device as the default input and output, warn of a firmware
// mismatch, warn when the master unit of a system is not connected, and start Zelmar Control when
// the device asks for it. Each step finishes by itself or shows its window and lets the buttons
// go on. Every step passes the pop-up gate first: the first unit's "ZMG4" switch must read on.
// It also owns the driver-dialog window: its text and button, and the driver's messages waiting
// behind the one up.
class DialogManager : public appkit::Object, public devicesChangedListener {
public:
    static constexpr const char* kZelmarControlBundleID = "com.zelmarworks.ZelmarControl";

    // Configures the four windows, then makes its devices manager (meters off).
    static std::shared_ptr<DialogManager> make(std::shared_ptr<ViewController> viewController);
    ~DialogManager() override;

    std::shared_ptr<CoreAudioDevicesManager> devicesManager;
    DeviceList deviceList;
    std::shared_ptr<ViewController> viewController;
    // The firmware updater named by the last firmware warning.
    std::optional<std::string> fwuBundleID;
    std::string defaultDontAskAgainKey = "Default I/O Don't ask again";

    virtual void closeAllDialogs();
    virtual bool isPopupEnabled();
    virtual bool isMasterOffline();
    virtual void doNoMasterDialog(bool autoLaunch);
    virtual void throwNoMasterDialog();
    virtual void resetConfiguration();
    virtual void launchFirmwareUpdater();
    virtual void displayDefaultIODialog();
    virtual void doIsDefaultInputOutputDialog();
    virtual void setDefaultDevice();
    virtual void saveDoNotAsk();
    virtual void doFirmwareDialog();
    virtual void doAutoLaunch();
    virtual void launchZelmarControl();

    // Shows a message of the driver in the driver-dialog window. While a message is up (on top,
    // below another program, or minimized, which brings it back) the new one waits behind it; each
    // answer (OK or the close box) brings up the next in its place, oldest first. None is dropped.
    void throwDriverDialog(const std::string& text);
    // "OK": the message up is answered.
    void closeDriverDialog();
    void noDefaultDevice();
    void noFirmware();
    void noMaster();
    std::optional<std::string> fwuBundleIDIfMisMatched(const std::shared_ptr<AudioDevice>& device);
    bool isDefaultInputOutputDevice(const std::shared_ptr<AudioDevice>& device);

    // The texts of the default-device question and the firmware warning.
    static std::string defaultIOQuestion(const std::string& deviceName);
    static std::string firmwareWarning(const std::string& modelName);
    static constexpr const char* kNoMasterText =
        "The Master device is disconnected or turned off. Connect and turn on the Master device, or launch "
        "Zelmar Control to delete it in Device Settings by clicking the trashcan icon.";

    // devicesChangedListener
    void devicesAdded(const DeviceList& added, const DeviceList& currentDeviceList) override;
    void devicesRemoved(const DeviceList& removed, const DeviceList& currentDeviceList) override;
    std::optional<std::vector<std::string>> interestModelUIDs() const override;

protected:
    explicit DialogManager(std::shared_ptr<ViewController> viewController);

private:
    void configureWindows();
    void registerActions();
    // Steps that stop unless there is a device and the gate passes.
    bool chainMayGoOn();
    // A one-shot timer on the main run loop; it fires even after the chain restarted.
    void schedule(double seconds, void (DialogManager::*step)());
    void offlineChanged();
    std::shared_ptr<AudioSystemObject> systemObject() const;
    // Puts the oldest waiting message of the driver up; answers false when none waits.
    bool showNextDriverMessage();
    // What the reports register; ends with the manager.
    ChangeSubscriptions subscriptions_;
    // The driver's messages that came while another was up, oldest first.
    std::deque<std::string> waitingDriverMessages_;
};

// Starts one of the programs the helper starts (Zelmar Control, the firmware updater) by bundle
// identifier, without waiting and ignoring the result. Any other identifier starts nothing and
// leaves one line in the log.
void launchHelperApplication(const std::string& bundleIdentifier);

}  // namespace zelmar::helper
