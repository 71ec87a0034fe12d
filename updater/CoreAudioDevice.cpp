/*
 * Reads a device's identity texts and unit list from Core Audio and builds an object for each unit
 * found. create() constructs the object first, then reads the texts, then the units; a unit's
 * model UID decides its type. A unit keeps its own ID but sends its property traffic to its owner
 * device, with its own top byte placed in the element. The device's list of units only grows, and
 * unitsMutex_ guards it.
 */
#include "updater/CoreAudioDevice.h"

#include <algorithm>
#include <cstring>

#include "catalogue/DeviceSelectors.h"
#include "catalogue/ModelTable.h"
#include "catalogue/StandardSelectors.h"
#include "updater/ChoraleFacetSubDevice.h"
#include "updater/UpdaterTypes.h"

namespace updater {

using namespace platform;

std::shared_ptr<CoreAudioDevice> CoreAudioDevice::create(AudioObjectID theID,
                                                         const std::shared_ptr<CoreAudioObject>& owner) {
    auto device = std::make_shared<CoreAudioDevice>(theID, owner);
    device->readIdentity();
    device->updateSubAudioDeviceList();
    return device;
}

CoreAudioDevice::CoreAudioDevice(AudioObjectID theID, const std::shared_ptr<CoreAudioObject>& owner)
    : CoreAudioObject(theID, owner) {}

// Must run after construction: getStringProperty() goes through the virtual localAddress() and
// localAudioObjectID(), and a base constructor would not reach a unit's overrides.
void CoreAudioDevice::readIdentity() {
    name_ = getStringProperty(globalAddress(cat::kObjectName));
    modelUID_ = getStringProperty(globalAddress(cat::kModelUID));
    deviceUID_ = getStringProperty(globalAddress(cat::kDeviceUID));
    manufName_ = getStringProperty(globalAddress(cat::kManufacturer));
}

std::vector<std::shared_ptr<CoreAudioSubDevice>> CoreAudioDevice::subAudioDevices() const {
    std::lock_guard lock(unitsMutex_);
    return subAudioDevices_;
}

void CoreAudioDevice::updateSubAudioDeviceList() {
    // Read on the device's own object, whatever its local addressing.
    const AudioObjectPropertyAddress address = globalAddress(cat::kUnitList);
    PlistRef envelope;
    UInt32 size = kReferenceDataSize;
    if (AudioObjectGetPropertyData(audioObjectID(), &address, 0, nullptr, &size, &envelope) != 0 || !envelope) return;
    const PlistValue* payload = envelope->get(kCustomPropertyDataKey);
    if (payload == nullptr || !payload->isData()) return;
    const Bytes& bytes = *payload->data();
    // Four bytes per unit ID; a remainder is dropped, so 10 bytes give 2 units.
    const size_t count = bytes.size() / 4;
    myprint("There are " + std::to_string(count) + " sub-devices here");

    // shared_from_this() needs a shared_ptr that already owns the device, so this method cannot be
    // called from the constructor.
    auto self = std::static_pointer_cast<CoreAudioObject>(shared_from_this());
    std::vector<std::shared_ptr<CoreAudioSubDevice>> built;
    built.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        uint32_t unitID = 0;
        std::memcpy(&unitID, bytes.data() + 4 * i, 4);
        built.push_back(CoreAudioSubDevice::createCoreAudioSubDevice(unitID, self));
    }
    // The units are built before the lock is taken, so their Core Audio reads do not hold up
    // subAudioDevices(). The check runs against the growing list, so an ID repeated in the payload
    // is added once.
    std::lock_guard lock(unitsMutex_);
    for (auto& unit : built) {
        const bool known = std::any_of(subAudioDevices_.begin(), subAudioDevices_.end(),
                                       [&](const auto& u) { return u->audioObjectID() == unit->audioObjectID(); });
        if (!known) subAudioDevices_.push_back(std::move(unit));
    }
}

// ---------------------------------------------------------------------------------------------

std::shared_ptr<CoreAudioSubDevice> CoreAudioSubDevice::create(AudioObjectID theID,
                                                               const std::shared_ptr<CoreAudioObject>& owner) {
    auto unit = std::make_shared<CoreAudioSubDevice>(theID, owner);
    unit->initialise();
    return unit;
}

std::shared_ptr<CoreAudioSubDevice> CoreAudioSubDevice::createCoreAudioSubDevice(
    AudioObjectID theID, const std::shared_ptr<CoreAudioObject>& owner) {
    // A plain unit is built first to read the model UID; for a known model it is dropped and a
    // typed unit with the same ID takes its place.
    auto plain = create(theID, owner);
    const auto model = plain->modelUID();
    if (!model) return plain;
    const auto facets = facetsModelForUID(*model);
    if (!facets) return plain;
    if (*facets == FacetsModel::chorale) return ChoraleSubDevice::create(theID, owner);
    return FacetSubDevice::create(*facets, theID, owner);
}

CoreAudioSubDevice::CoreAudioSubDevice(AudioObjectID theID, const std::shared_ptr<CoreAudioObject>& owner)
    : CoreAudioDevice(theID, owner) {}

// Unit 0x03000012 and element 0x00000004 give element 0x03000004.
AudioObjectPropertyAddress CoreAudioSubDevice::localAddress(const AudioObjectPropertyAddress& address) const {
    return {address.mSelector, address.mScope, unitElement(audioObjectID(), address.mElement)};
}

AudioObjectID CoreAudioSubDevice::localAudioObjectID() const {
    return ownerObjectID();
}

}  // namespace updater
