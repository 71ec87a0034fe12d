#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device-model/AudioDevice.h"
#include "device-model/AudioSubDevice.h"

namespace zelmar {

using DeviceList = std::vector<std::shared_ptr<AudioDevice>>;

// Hears which devices (units included) arrived and left, filtered by model UID.
class devicesChangedListener {
public:
    virtual ~devicesChangedListener() = default;
    virtual void devicesAdded(const DeviceList& added, const DeviceList& currentDeviceList) = 0;
    virtual void devicesRemoved(const DeviceList& removed, const DeviceList& currentDeviceList) = 0;
    // The model UIDs of interest; nothing means every device.
    virtual std::optional<std::vector<std::string>> interestModelUIDs() const = 0;
};

// The model UIDs of the four units, in the order the listeners list them.
const std::vector<std::string>& zelmarUnitModelUIDs();

// Keeps the model of the Core Audio object tree in step with the audio server: one model object
// per owned object of the system object, the units of every device from its unit list, a meter
// timer per device, and the listeners told of arrivals and departures. Made with make() on the
// main thread; it follows the system's "ownd" and "srst" until it is destroyed.
class DevicesManager : public std::enable_shared_from_this<DevicesManager> {
public:
    static std::shared_ptr<DevicesManager> make(std::vector<std::shared_ptr<devicesChangedListener>> listeners);
    virtual ~DevicesManager();
    DevicesManager(const DevicesManager&) = delete;
    DevicesManager& operator=(const DevicesManager&) = delete;

    void updateObjects();
    // The audio server started afresh: every model object is dropped (listeners hear of them as
    // removed) and the tree is built again from what the new server run publishes, so an ID that
    // came back never keeps the model of the object it named before.
    void serviceRestarted();
    std::pair<std::vector<std::shared_ptr<AudioSubDevice>>, std::vector<std::shared_ptr<AudioSubDevice>>>
    updateSubDevices(const std::shared_ptr<AudioDevice>& device);
    void updateSnapshotKey(const std::shared_ptr<AudioDevice>& device);
    void notifyAddedRemovedListeners(const DeviceList& removed, const DeviceList& newDevices);
    // Units by index; otherwise by name, a missing name first.
    virtual bool sortFunction(const std::shared_ptr<AudioDevice>& lhs, const std::shared_ptr<AudioDevice>& rhs);
    // Sorts with sortFunction by a stable insertion sort, which stays defined for an ordering
    // that mixes index and name comparisons.
    DeviceList sorted(DeviceList list);

    const std::map<AudioObjectID, std::shared_ptr<AudioDevice>>& devices() const { return devices_; }
    const std::map<AudioObjectID, std::shared_ptr<AudioObject>>& objects() const { return objects_; }
    // The current list of devices (units included).
    DeviceList currentDevices() const;
    // The current list as `listener` is told it: the devices of its interest, sorted.
    DeviceList currentDevicesFor(const devicesChangedListener& listener);

    // Whether meter timers keep running; each CoreAudioDevicesManager construction sets it.
    static bool metersEnabled;

protected:
    // The devices of `list` that `listener` is interested in.
    static DeviceList interesting(const devicesChangedListener& listener, const DeviceList& list);
    explicit DevicesManager(std::vector<std::shared_ptr<devicesChangedListener>> listeners)
        : devicesListeners(std::move(listeners)) {}
    void start();

    std::vector<std::shared_ptr<devicesChangedListener>> devicesListeners;
    std::map<AudioObjectID, std::shared_ptr<AudioDevice>> devices_;
    std::map<AudioObjectID, std::shared_ptr<AudioObject>> objects_;
    bool duringInit = false;
    platform::AudioObjectPropertyListenerBlock ownedObjectsListener_;
    platform::AudioObjectPropertyListenerBlock restartListener_;
};

// The manager of the applications, with meters.
class CoreAudioDevicesManager : public DevicesManager {
public:
    static std::shared_ptr<CoreAudioDevicesManager> make(std::vector<std::shared_ptr<devicesChangedListener>> listeners,
                                                         bool withMeters);

protected:
    using DevicesManager::DevicesManager;
};

}  // namespace zelmar
