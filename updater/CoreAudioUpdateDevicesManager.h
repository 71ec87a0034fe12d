#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "updater/CoreAudioDevice.h"
#include "updater/UpdateDeviceProtocol.h"
#include "platform/runloop/SerialQueue.h"

namespace updater {

// The updater's unit list: enumerates the Core Audio devices and their units, keeps those of the
// models of interest, and follows devices arriving and leaving through a listener on the system
// object's owned objects. The list is replaced on the change queue and read from other threads;
// a lock guards the list itself, never the Core Audio reads.
class CoreAudioUpdateDevicesManager : public UpdateDevicesManagerProtocol,
                                      public std::enable_shared_from_this<CoreAudioUpdateDevicesManager> {
public:
    // Builds the provider, enumerates once on the calling thread and installs the listener.
    // Without model UIDs every model is kept.
    static std::shared_ptr<CoreAudioUpdateDevicesManager> create(
        std::optional<std::vector<std::string>> modelUIDs = std::nullopt,
        platform::Clock& clock = platform::Clock::real());
    static std::shared_ptr<CoreAudioUpdateDevicesManager> create(const std::string& modelUID,
                                                                 platform::Clock& clock = platform::Clock::real());
    ~CoreAudioUpdateDevicesManager() override;

    // The devices and units that passed the model filter, as a copy.
    std::vector<std::shared_ptr<CoreAudioDevice>> coreAudioDevices() const;
    std::shared_ptr<CoreAudioObject> systemObject() const { return systemObject_; }
    std::optional<std::vector<std::string>> devicesOfInterestModelUID() const;
    void setDevicesOfInterestModelUID(std::optional<std::vector<std::string>> modelUIDs);

    // UpdateDevicesManagerProtocol
    std::vector<UpdateDevicePtr> devices() const override;
    std::vector<std::weak_ptr<devicesChangedNotificationProtocol>> deviceChangeListeners() const override;
    void setDeviceChangeListeners(std::vector<std::weak_ptr<devicesChangedNotificationProtocol>> listeners) override;

    // One enumeration and merge; tells the listeners when the list changed.
    void updateCoreAudioDeviceList();
    void installDevicesListener();
    // Whether a unit or device with this unit's ID is present now (a fresh enumeration, no filter).
    bool isCurrentlyConnected(const CoreAudioObject& unit) const;

    platform::SerialQueue& coreAudioDevicesChangedDispatchQueue() { return *queue_; }

    explicit CoreAudioUpdateDevicesManager(std::optional<std::vector<std::string>> modelUIDs, platform::Clock& clock);

private:
    // The candidates (each device followed by its units); nothing when 'ownd' cannot be read.
    std::optional<std::vector<std::shared_ptr<CoreAudioDevice>>> enumerate() const;

    std::shared_ptr<CoreAudioObject> systemObject_;
    std::unique_ptr<platform::SerialQueue> queue_;
    platform::AudioObjectPropertyListenerBlock listener_;

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<CoreAudioDevice>> coreAudioDevices_;
    std::vector<std::weak_ptr<devicesChangedNotificationProtocol>> deviceChangeListeners_;
    std::optional<std::vector<std::string>> devicesOfInterestModelUID_;
};

}  // namespace updater
