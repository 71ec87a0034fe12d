/*
 * Wraps a Core Audio object ID in an object of the fitting type and carries its property reads and
 * writes. The accessors first map the address and the target ID through localAddress() and
 * localAudioObjectID(); here both pass through unchanged, and a subclass redirects its traffic by
 * overriding them. The owner's pointer, ID and flag change together under ownerMutex_.
 */
#include "updater/CoreAudioObject.h"

#include "catalogue/StandardSelectors.h"
#include "updater/CoreAudioDevice.h"

namespace updater {

using namespace platform;

CoreAudioObject::CoreAudioObject(AudioObjectID theID, const std::shared_ptr<CoreAudioObject>& owner)
    : audioObjectID_(theID) {
    setOwningObject(owner);
}

std::shared_ptr<CoreAudioObject> CoreAudioObject::createCoreAudioObject(AudioObjectID theID,
                                                                       const std::shared_ptr<CoreAudioObject>& owner) {
    const AudioObjectPropertyAddress address = globalAddress(cat::kClass);
    UInt32 classID = 0;
    UInt32 size = sizeof classID;
    // A reply of another size counts as unreadable too, so a partly filled classID is never
    // compared.
    if (AudioObjectGetPropertyData(theID, &address, 0, nullptr, &size, &classID) != 0 || size != sizeof classID)
        return nullptr;
    if (classID == cat::kClassDevice) return CoreAudioDevice::create(theID, owner);
    return std::make_shared<CoreAudioObject>(theID, owner);
}

std::shared_ptr<CoreAudioObject> CoreAudioObject::owningObject() const {
    std::lock_guard lock(ownerMutex_);
    return owningObject_.lock();
}

// The ID is stored beside the weak pointer, so ownerObjectID() still answers after the owner is
// destroyed; a null owner resets it to 0.
void CoreAudioObject::setOwningObject(const std::shared_ptr<CoreAudioObject>& owner) {
    std::lock_guard lock(ownerMutex_);
    owningObject_ = owner;
    hasOwner_ = owner != nullptr;
    ownerID_ = owner ? owner->audioObjectID() : 0;
}

AudioObjectID CoreAudioObject::ownerObjectID() const {
    std::lock_guard lock(ownerMutex_);
    return hasOwner_ ? ownerID_ : 0;
}

AudioObjectPropertyAddress CoreAudioObject::localAddress(const AudioObjectPropertyAddress& address) const {
    return address;
}

AudioObjectID CoreAudioObject::localAudioObjectID() const {
    return audioObjectID_;
}

// The read fills in a reference to a property list value; a value that is not a string gives
// nothing, not an empty text.
std::optional<std::string> CoreAudioObject::getStringProperty(const AudioObjectPropertyAddress& address) const {
    const AudioObjectPropertyAddress local = localAddress(address);
    PlistRef text;
    UInt32 size = kReferenceDataSize;
    if (AudioObjectGetPropertyData(localAudioObjectID(), &local, 0, nullptr, &size, &text) != 0 || !text)
        return std::nullopt;
    const std::string* s = text->string();
    if (s == nullptr) return std::nullopt;
    return *s;
}

// The bytes are returned as a copy, so they outlast the local envelope. An empty payload gives an
// empty vector, which callers can tell from the nothing of a failed read.
std::optional<std::vector<uint8_t>> CoreAudioObject::readCustomBytes(uint32_t selector, uint32_t element) const {
    const AudioObjectPropertyAddress local = localAddress(globalAddress(selector, element));
    PlistRef envelope;
    UInt32 size = kReferenceDataSize;
    if (AudioObjectGetPropertyData(localAudioObjectID(), &local, 0, nullptr, &size, &envelope) != 0 || !envelope)
        return std::nullopt;
    const PlistValue* payload = envelope->get(kCustomPropertyDataKey);
    if (payload == nullptr || !payload->isData()) return std::nullopt;
    return *payload->data();
}

// Wraps the bytes under the same key that readCustomBytes() looks up, so both directions share one
// layout.
bool CoreAudioObject::writeCustomBytes(uint32_t selector, uint32_t element, const std::vector<uint8_t>& bytes) const {
    const AudioObjectPropertyAddress local = localAddress(globalAddress(selector, element));
    const PlistRef envelope = makePlistRef(PlistDictionary{{kCustomPropertyDataKey, Bytes(bytes)}});
    return AudioObjectSetPropertyData(localAudioObjectID(), &local, 0, nullptr, kReferenceDataSize, &envelope) == 0;
}

}  // namespace updater
