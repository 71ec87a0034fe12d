/*
 * Keeps a merged list of Core Audio devices and their units in step with the system object. An
 * enumeration builds fresh candidates, the model filter thins them, and the merge compares them by
 * ID with the stored list. A change in the owned objects runs the same update again on queue_, and
 * registered listeners are told after a merge that added or dropped something. mutex_ covers the
 * stored list, the filter and the listeners, and is released before listeners are called.
 */
#include "updater/CoreAudioUpdateDevicesManager.h"

#include <algorithm>
#include <set>

#include "catalogue/StandardSelectors.h"
#include "updater/ChoraleFacetSubDevice.h"

namespace updater {

using namespace platform;

std::shared_ptr<CoreAudioUpdateDevicesManager> CoreAudioUpdateDevicesManager::create(
    std::optional<std::vector<std::string>> modelUIDs, Clock& clock) {
    auto manager = std::make_shared<CoreAudioUpdateDevicesManager>(std::move(modelUIDs), clock);
    // Both steps follow construction because the listener needs weak_from_this(), which is empty
    // until a shared_ptr owns the manager. No change listeners are set yet, so the first
    // enumeration notifies nobody.
    manager->updateCoreAudioDeviceList();
    manager->installDevicesListener();
    return manager;
}

std::shared_ptr<CoreAudioUpdateDevicesManager> CoreAudioUpdateDevicesManager::create(const std::string& modelUID,
                                                                                     Clock& clock) {
    return create(std::vector<std::string>{modelUID}, clock);
}

CoreAudioUpdateDevicesManager::CoreAudioUpdateDevicesManager(std::optional<std::vector<std::string>> modelUIDs,
                                                             Clock& clock)
    : systemObject_(std::make_shared<CoreAudioObject>(kAudioObjectSystemObject, nullptr)),
      queue_(std::make_unique<SerialQueue>("com.zelmarworks.coreAudioDevicesChanged", clock)),
      devicesOfInterestModelUID_(std::move(modelUIDs)) {}

// Removal passes the same address, queue and block that installDevicesListener() registered.
// listener_ is empty if that was never called.
CoreAudioUpdateDevicesManager::~CoreAudioUpdateDevicesManager() {
    if (listener_) {
        const AudioObjectPropertyAddress address = globalAddress(cat::kOwnedObjects);
        AudioObjectRemovePropertyListenerBlock(kAudioObjectSystemObject, &address, queue_.get(), listener_);
    }
    // The queue ends after the tasks already posted to it; they find the provider gone.
}

std::vector<std::shared_ptr<CoreAudioDevice>> CoreAudioUpdateDevicesManager::coreAudioDevices() const {
    std::lock_guard lock(mutex_);
    return coreAudioDevices_;
}

std::optional<std::vector<std::string>> CoreAudioUpdateDevicesManager::devicesOfInterestModelUID() const {
    std::lock_guard lock(mutex_);
    return devicesOfInterestModelUID_;
}

// Only stores the filter; the list follows at the next updateCoreAudioDeviceList(), which also
// drops listed devices that no longer match.
void CoreAudioUpdateDevicesManager::setDevicesOfInterestModelUID(std::optional<std::vector<std::string>> modelUIDs) {
    std::lock_guard lock(mutex_);
    devicesOfInterestModelUID_ = std::move(modelUIDs);
}

std::vector<UpdateDevicePtr> CoreAudioUpdateDevicesManager::devices() const {
    std::vector<UpdateDevicePtr> units;
    // Works on a copy of the list, so the casts run without the lock. Whole devices and plain
    // units fail the cast and are left out.
    for (const auto& device : coreAudioDevices()) {
        if (auto unit = std::dynamic_pointer_cast<ChoraleFacetSubDevice>(device)) units.push_back(unit);
    }
    return units;
}

std::vector<std::weak_ptr<devicesChangedNotificationProtocol>> CoreAudioUpdateDevicesManager::deviceChangeListeners()
    const {
    std::lock_guard lock(mutex_);
    return deviceChangeListeners_;
}

void CoreAudioUpdateDevicesManager::setDeviceChangeListeners(
    std::vector<std::weak_ptr<devicesChangedNotificationProtocol>> listeners) {
    std::lock_guard lock(mutex_);
    deviceChangeListeners_ = std::move(listeners);
}

std::optional<std::vector<std::shared_ptr<CoreAudioDevice>>> CoreAudioUpdateDevicesManager::enumerate() const {
    const AudioObjectPropertyAddress address = globalAddress(cat::kOwnedObjects);
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, &address, 0, nullptr, &size) != 0)
        return std::nullopt;
    std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID), 0);
    UInt32 ioSize = static_cast<UInt32>(ids.size() * sizeof(AudioObjectID));
    if (!ids.empty() &&
        AudioObjectGetPropertyData(kAudioObjectSystemObject, &address, 0, nullptr, &ioSize, ids.data()) != 0)
        return std::nullopt;
    // The list can shrink between the size query and the read: with 12 bytes announced and 8
    // delivered, only the first 2 of the 3 slots hold IDs.
    ids.resize(std::min<size_t>(ids.size(), ioSize / sizeof(AudioObjectID)));

    std::vector<std::shared_ptr<CoreAudioDevice>> candidates;
    for (AudioObjectID id : ids) {
        // An object whose class cannot be read gives null, and one of another class fails the
        // cast; both are skipped without ending the enumeration.
        auto device = std::dynamic_pointer_cast<CoreAudioDevice>(CoreAudioObject::createCoreAudioObject(id, systemObject_));
        if (!device) continue;
        candidates.push_back(device);
        for (auto& unit : device->subAudioDevices()) candidates.push_back(unit);
    }
    return candidates;
}

void CoreAudioUpdateDevicesManager::updateCoreAudioDeviceList() {
    myprint("updateCoreAudioDeviceList");
    auto found = enumerate();
    if (!found) {
        std::lock_guard lock(mutex_);
        coreAudioDevices_.clear();
        return;
    }
    std::vector<std::shared_ptr<CoreAudioDevice>> candidates = std::move(*found);
    // No filter keeps everything, while a filter that is set but empty drops everything. With a
    // filter set, a device without a model UID never matches.
    if (auto filter = devicesOfInterestModelUID()) {
        std::erase_if(candidates, [&](const auto& c) {
            auto model = c->modelUID();
            return !model || std::find(filter->begin(), filter->end(), *model) == filter->end();
        });
    }
    std::set<AudioObjectID> candidateIDs;
    for (const auto& c : candidates) candidateIDs.insert(c->audioObjectID());

    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        // A known ID keeps its existing object, so pointers handed out earlier still refer to the
        // listed one. With 40 and 41 stored and 41 and 52 found, 40 goes, the old 41 stays, and
        // the new 52 is appended.
        std::vector<std::shared_ptr<CoreAudioDevice>> kept;
        std::set<AudioObjectID> keptIDs;
        for (auto& existing : coreAudioDevices_) {
            if (candidateIDs.count(existing->audioObjectID())) {
                keptIDs.insert(existing->audioObjectID());
                kept.push_back(existing);
            } else {
                changed = true;
            }
        }
        for (auto& candidate : candidates) {
            // insert() reports false for an ID already kept, which also stops a candidate that
            // occurs twice from being listed twice.
            if (keptIDs.insert(candidate->audioObjectID()).second) {
                kept.push_back(candidate);
                changed = true;
            }
        }
        coreAudioDevices_ = std::move(kept);
    }
    if (!changed) return;
    // Runs without mutex_, so a listener may call devices() from devicesChanged() without
    // deadlock. Listeners that no longer exist are passed over.
    for (const auto& weak : deviceChangeListeners()) {
        if (auto listener = weak.lock()) listener->devicesChanged();
    }
}

void CoreAudioUpdateDevicesManager::installDevicesListener() {
    // The block is stored in listener_, so a strong pointer here would form a cycle and the
    // manager would never be destroyed.
    std::weak_ptr<CoreAudioUpdateDevicesManager> weak = weak_from_this();
    listener_ = makeListenerBlock([weak](UInt32, const AudioObjectPropertyAddress*) {
        if (auto self = weak.lock()) self->updateCoreAudioDeviceList();
    });
    const AudioObjectPropertyAddress address = globalAddress(cat::kOwnedObjects);
    AudioObjectAddPropertyListenerBlock(kAudioObjectSystemObject, &address, queue_.get(), listener_);
}

// Compares IDs only, but each call rebuilds every device and unit, with all their property reads.
// An unreadable object list counts as not connected.
bool CoreAudioUpdateDevicesManager::isCurrentlyConnected(const CoreAudioObject& unit) const {
    auto found = enumerate();
    if (!found) return false;
    return std::any_of(found->begin(), found->end(),
                       [&](const auto& c) { return c->audioObjectID() == unit.audioObjectID(); });
}

}  // namespace updater
