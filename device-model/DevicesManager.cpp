/*
 * Mirrors Core Audio's devices and their units and tells listeners what came and went.
 * updateObjects does the main work: it compares the system's owned objects with objects_, has
 * updateSubDevices compare the unit lists, and updates both maps before notifying. It runs once in
 * start(), then when the owned-objects list changes and after a service restart, which empties the
 * maps first. Removals are told at once, arrivals on a later turn of the main run loop.
 */
#include "device-model/DevicesManager.h"

#include <algorithm>
#include <iterator>
#include <iostream>

#include "catalogue/DeviceSelectors.h"
#include "catalogue/ModelTable.h"
#include "catalogue/StandardSelectors.h"
#include "platform/foundation/Diagnostics.h"
#include "platform/runloop/RunLoop.h"

namespace zelmar {

namespace cat = catalogue;
using namespace platform;

bool DevicesManager::metersEnabled = false;

// Table positions count from 1 and 0 leaves a model out, so position 3 fills slot 2. Slots left
// empty are erased afterwards. A position beyond the number of models makes at() throw.
const std::vector<std::string>& zelmarUnitModelUIDs() {
    static const std::vector<std::string> uids = [] {
        std::vector<std::string> listed(std::size(cat::kModels));
        for (const auto& m : cat::kModels)
            if (m.listPosition > 0) listed.at(m.listPosition - 1) = m.modelUID;
        listed.erase(std::remove(listed.begin(), listed.end(), std::string()), listed.end());
        return listed;
    }();
    return uids;
}

std::shared_ptr<DevicesManager> DevicesManager::make(std::vector<std::shared_ptr<devicesChangedListener>> listeners) {
    auto manager = std::shared_ptr<DevicesManager>(new DevicesManager(std::move(listeners)));
    manager->start();
    return manager;
}

std::shared_ptr<CoreAudioDevicesManager> CoreAudioDevicesManager::make(
    std::vector<std::shared_ptr<devicesChangedListener>> listeners, bool withMeters) {
    // Static, so it holds for the whole class. It is set before start(), whose first pass queues
    // the meter timers that consult it.
    metersEnabled = withMeters;
    auto manager = std::shared_ptr<CoreAudioDevicesManager>(new CoreAudioDevicesManager(std::move(listeners)));
    manager->start();
    return manager;
}

void DevicesManager::start() {
    // During the first pass a listener with no matching devices still gets a devicesAdded call,
    // with empty lists.
    duringInit = true;
    updateObjects();
    duringInit = false;
    // The blocks hold the manager weakly: they stay registered until the destructor removes them,
    // and a strong hold would keep that destructor from running.
    std::weak_ptr<DevicesManager> weak = weak_from_this();
    // Registered first, so that a restart announced with a new owned-objects list drops the old
    // objects before the list is read.
    restartListener_ = makeListenerBlock([weak](UInt32, const AudioObjectPropertyAddress*) {
        if (auto self = weak.lock()) self->serviceRestarted();
    });
    const AudioObjectPropertyAddress srst{kAudioHardwarePropertyServiceRestarted, cat::kScopeGlobal, 0};
    AudioObjectAddPropertyListenerBlock(kAudioObjectSystemObject, &srst, &RunLoop::main(), restartListener_);
    ownedObjectsListener_ = makeListenerBlock([weak](UInt32, const AudioObjectPropertyAddress*) {
        if (auto self = weak.lock()) self->updateObjects();
    });
    const AudioObjectPropertyAddress ownd{cat::kOwnedObjects, cat::kScopeGlobal, 0};
    AudioObjectAddPropertyListenerBlock(kAudioObjectSystemObject, &ownd, &RunLoop::main(), ownedObjectsListener_);
}

// Removal takes the same address and block as registration, so the addresses are built again with
// equal contents. Devices held elsewhere can outlive the manager, hence their meters are stopped
// here.
DevicesManager::~DevicesManager() {
    const AudioObjectPropertyAddress ownd{cat::kOwnedObjects, cat::kScopeGlobal, 0};
    if (ownedObjectsListener_)
        AudioObjectRemovePropertyListenerBlock(kAudioObjectSystemObject, &ownd, &RunLoop::main(), ownedObjectsListener_);
    const AudioObjectPropertyAddress srst{kAudioHardwarePropertyServiceRestarted, cat::kScopeGlobal, 0};
    if (restartListener_)
        AudioObjectRemovePropertyListenerBlock(kAudioObjectSystemObject, &srst, &RunLoop::main(), restartListener_);
    for (auto& [id, device] : devices_) device->stopMetering();
}

void DevicesManager::serviceRestarted() {
    platform::diagnostics() << "serviceRestarted" << std::endl;
    DeviceList removed;
    for (const auto& [id, device] : devices_) {
        device->stopMetering();
        if (auto unit = std::dynamic_pointer_cast<AudioSubDevice>(device); unit && unit->meteringControl)
            unit->meteringControl->enabled = false;
        removed.push_back(device);
    }
    // With both maps empty, updateObjects makes a new object even for an ID known before the
    // restart. The removal is told before that, so listeners see an empty current list.
    devices_.clear();
    objects_.clear();
    if (!removed.empty()) notifyAddedRemovedListeners(removed, {});
    updateObjects();
}

DeviceList DevicesManager::currentDevices() const {
    DeviceList list;
    for (const auto& [id, device] : devices_) list.push_back(device);
    return list;
}

void DevicesManager::updateObjects() {
    platform::diagnostics() << "updateObjects" << std::endl;
    if (objects_.empty()) {
        auto system = AudioObject::CreateAudioObject(kAudioObjectSystemObject);
        if (!system) return;
        objects_[kAudioObjectSystemObject] = system;
    }
    const AudioObjectPropertyAddress ownd{cat::kOwnedObjects, cat::kScopeGlobal, 0};
    UInt32 size = 0;
    // If either call fails, the known devices stay as they are and nobody is told, since an unread
    // list is not an empty one.
    if (AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, &ownd, 0, nullptr, &size) != 0) return;
    std::vector<AudioObjectID> owned(size / 4);
    UInt32 ioSize = static_cast<UInt32>(owned.size() * 4);
    if (AudioObjectGetPropertyData(kAudioObjectSystemObject, &ownd, 0, nullptr, &ioSize, owned.data()) != 0) return;
    // The list may have shrunk between the two calls: 12 bytes announced make three slots, and 8
    // delivered cut them to two IDs. Leftover zero slots would otherwise count as object IDs.
    owned.resize(ioSize / 4);

    std::vector<std::shared_ptr<AudioObject>> newObjects, removedObjects;
    DeviceList newDevices, removedDevices;
    // New objects, by class.
    for (AudioObjectID id : owned) {
        if (objects_.count(id)) continue;
        auto object = AudioObject::CreateAudioObject(id);
        if (!object) continue;  // tried again in the next pass
        newObjects.push_back(object);
        if (auto device = std::dynamic_pointer_cast<AudioDevice>(object)) newDevices.push_back(device);
    }
    // Gone objects (units leave with their device or through its unit list).
    for (const auto& [id, object] : objects_) {
        if (std::find(owned.begin(), owned.end(), id) != owned.end()) continue;
        // The system object is entered by hand above, so its absence from the owned list must not
        // remove it. Units are compared with their device's own list instead.
        if (id == kAudioObjectSystemObject || std::dynamic_pointer_cast<AudioSubDevice>(object)) continue;
        removedObjects.push_back(object);
        if (auto device = std::dynamic_pointer_cast<AudioDevice>(object)) {
            removedDevices.push_back(device);
            device->stopMetering();
        }
    }
    // Units of gone devices.
    const DeviceList goneDevices = removedDevices;
    // goneDevices is a copy because the loop appends to removedDevices, and growing a vector while
    // walking it invalidates the iterators.
    for (const auto& device : goneDevices)
        for (const auto& unit : device->subDevices) {
            if (unit->meteringControl) unit->meteringControl->enabled = false;
            removedObjects.push_back(unit);
            removedDevices.push_back(unit);
        }
    // The qualified call takes AudioObject's own version even where a derived class overrides it,
    // so the maps are filled under one kind of ID.
    auto idOf = [](const std::shared_ptr<AudioObject>& o) { return o->AudioObject::audioObjectID(); };
    for (const auto& object : removedObjects) objects_.erase(idOf(object));
    for (const auto& device : removedDevices) devices_.erase(idOf(device));
    // Units of every device.
    DeviceList visit = currentDevices();
    visit.insert(visit.end(), newDevices.begin(), newDevices.end());
    for (const auto& device : visit) {
        auto [added, removed] = updateSubDevices(device);
        for (const auto& unit : removed) {
            removedDevices.push_back(unit);
            removedObjects.push_back(unit);
            objects_.erase(unit->unitObjectID());
            devices_.erase(unit->unitObjectID());
        }
        for (const auto& unit : added) {
            newDevices.push_back(unit);
            newObjects.push_back(unit);
        }
        updateSnapshotKey(device);
    }
    // Stored after the erasures, because one ID can be both removed and added in a pass when a
    // unit is rebuilt at a new position; the other order would drop the new object.
    for (const auto& object : newObjects) objects_[idOf(object)] = object;
    for (const auto& device : newDevices) devices_[idOf(device)] = device;
    notifyAddedRemovedListeners(removedDevices, newDevices);
}

std::pair<std::vector<std::shared_ptr<AudioSubDevice>>, std::vector<std::shared_ptr<AudioSubDevice>>>
DevicesManager::updateSubDevices(const std::shared_ptr<AudioDevice>& device) {
    platform::diagnostics() << "updateSubDevices" << std::endl;
    std::vector<std::shared_ptr<AudioSubDevice>> added, removed;
    auto [status, list] = device->getArray<uint32_t>(cat::kUnitList, 0u, cat::kScopeGlobal);
    // A failed read leaves the units in place, whereas an empty list that was read removes them.
    if (status != 0 || !list) return {added, removed};
    // The first unit that no longer matches its position, and every unit after it, are removed.
    auto& units = device->subDevices;
    // Units 10, 11, 12 against a list of 10, 12 match at position 0 alone, so keep is 1: 11 and 12
    // are removed and 12 is made anew. make() is given the position, so a unit that moved is not
    // reused.
    size_t keep = 0;
    while (keep < units.size() && keep < list->size() && units[keep]->unitObjectID() == (*list)[keep]) ++keep;
    removed.assign(units.begin() + static_cast<long>(keep), units.end());
    units.resize(keep);
    for (size_t i = keep; i < list->size(); ++i) {
        auto unit = AudioSubDevice::make((*list)[i], device, static_cast<int>(i));
        unit->meteringControl = std::make_shared<AudioDeviceMetering>(unit);
        units.push_back(unit);
        added.push_back(unit);
        unit->initMetering();
    }
    if (!added.empty() || !removed.empty()) device->unitsChanged();
    // The meter timer, started from the main queue; a device runs at most one.
    std::weak_ptr<AudioDevice> weak = device;
    RunLoop::main().post([weak] {
        if (auto d = weak.lock()) d->startMeterTimer([] { return DevicesManager::metersEnabled; });
    });
    return {added, removed};
}

// Joins the unit names with semicolons in position order, so it has to follow updateSubDevices.
// Three units with the second unnamed give "A;MISSINGNAME;C"; a device without units gets an empty
// key.
void DevicesManager::updateSnapshotKey(const std::shared_ptr<AudioDevice>& device) {
    std::string key;
    for (size_t i = 0; i < device->subDevices.size(); ++i) {
        key += device->subDevices[i]->_subname()->value().value_or("MISSINGNAME");
        if (i + 1 < device->subDevices.size()) key += ";";
    }
    device->_snapShotTemplateKey = key;
}

// Two units compare by position, other pairs by name with nameless devices last. Two nameless
// devices count as equal, as neither comes before the other.
bool DevicesManager::sortFunction(const std::shared_ptr<AudioDevice>& lhs, const std::shared_ptr<AudioDevice>& rhs) {
    const auto li = lhs->subDeviceIndex(), ri = rhs->subDeviceIndex();
    if (li && ri) return *li < *ri;
    const auto& ln = lhs->name()->value();
    const auto& rn = rhs->name()->value();
    if (!rn) return false;
    if (!ln) return true;
    return *ln < *rn;
}

// An insertion sort that moves an item past strictly later ones. It ends whatever sortFunction
// answers, which matters because a mix of units and devices can compare in a circle: unit 0 "Z"
// precedes unit 1 "A", "A" precedes device "M", and "M" precedes "Z". std::sort requires a
// consistent order.
DeviceList DevicesManager::sorted(DeviceList list) {
    for (size_t i = 1; i < list.size(); ++i) {
        auto item = list[i];
        size_t j = i;
        while (j > 0 && sortFunction(item, list[j - 1])) {
            list[j] = list[j - 1];
            --j;
        }
        list[j] = item;
    }
    return list;
}

DeviceList DevicesManager::currentDevicesFor(const devicesChangedListener& listener) {
    return sorted(interesting(listener, currentDevices()));
}

// An absent list of model UIDs means interest in everything, an empty one interest in nothing. A
// device without a model UID value is kept just for listeners whose list is absent.
DeviceList DevicesManager::interesting(const devicesChangedListener& listener, const DeviceList& list) {
    const auto uids = listener.interestModelUIDs();
    if (!uids) return list;
    DeviceList kept;
    for (const auto& d : list) {
        const auto& uid = d->modelUID()->value();
        if (uid && std::find(uids->begin(), uids->end(), *uid) != uids->end()) kept.push_back(d);
    }
    return kept;
}

void DevicesManager::notifyAddedRemovedListeners(const DeviceList& removed, const DeviceList& newDevices) {
    for (const auto& listener : devicesListeners) {
        const DeviceList rem = interesting(*listener, removed);
        const DeviceList add = interesting(*listener, newDevices);
        if (!rem.empty()) listener->devicesRemoved(sorted(rem), currentDevicesFor(*listener));
        if (!add.empty()) {
            // The posted block holds manager and listener strongly, so both still exist when it
            // runs.
            auto self = shared_from_this();
            // Told on a later turn, with the list as it is then: a change that came meanwhile (a
            // unit gone again, another one arrived) is in it, and an arrival already gone again
            // is not told at all (its departure was).
            RunLoop::main().post([self, listener, add] {
                const DeviceList current = self->currentDevicesFor(*listener);
                DeviceList arrived;
                for (const auto& d : add)
                    if (std::find(current.begin(), current.end(), d) != current.end()) arrived.push_back(d);
                if (!arrived.empty()) listener->devicesAdded(self->sorted(arrived), current);
            });
        } else if (duringInit) {
            RunLoop::main().post([listener] { listener->devicesAdded({}, {}); });
        }
    }
}

}  // namespace zelmar
