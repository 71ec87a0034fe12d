#pragma once

#include <memory>

#include "device-model/ChangeSubscription.h"
#include "device-model/DevicesManager.h"

namespace zelmar::helper {

// Shows the messages that the audio server plug-in asks the helper to show: each device's dialog
// request ("Zdlg") is watched, and the text of every well-formed request appears in the dialog
// manager's driver-dialog window (title "Zelmar", one "OK"), each in its turn behind those that
// came before. Nothing is sent back.
class DriverDialogManager : public devicesChangedListener, public std::enable_shared_from_this<DriverDialogManager> {
public:
    // Makes its devices manager (meters off), which reports every device of every maker.
    static std::shared_ptr<DriverDialogManager> make();

    std::shared_ptr<CoreAudioDevicesManager> audioDevicesManager;
    DeviceList audioDevices;

    // Shows the device's current request, if it is one.
    void processOneDriverDialog(const std::shared_ptr<AudioDevice>& device);

    // devicesChangedListener
    void devicesAdded(const DeviceList& added, const DeviceList& currentDeviceList) override;
    void devicesRemoved(const DeviceList& removed, const DeviceList& currentDeviceList) override;
    std::optional<std::vector<std::string>> interestModelUIDs() const override { return std::nullopt; }

private:
    DriverDialogManager() = default;
    // What the added devices' requests register; ends with the manager.
    ChangeSubscriptions subscriptions_;
};

}  // namespace zelmar::helper
