/*
 * Reads and writes the properties of one Core Audio object by selector, scope and element. Before
 * a value is packed or unpacked, the typed getters and setters ask isCustom: a selector in the
 * object's custom list travels as a reference to an envelope, a standard one as plain bytes or a
 * plain reference. That list is fetched once and shared between objects that address the same ID.
 * Writes first ask whether the property is settable. CreateAudioObject goes the other way, from a
 * bare ID to an object of the fitting class.
 */
#include "device-model/AudioObject.h"

#include "catalogue/StandardSelectors.h"
#include "device-model/AudioDevice.h"
#include "device-model/AudioSystemObjects.h"
#include "device-model/CoreAudioStringProperty.h"
#include "device-model/CoreAudioValueArrayProperty.h"
#include "platform/foundation/PropertyListSerialization.h"

namespace zelmar {

using namespace platform;
namespace cat = catalogue;

AudioObject::~AudioObject() = default;

// Made on first use and then kept. Like ownedObjectIDs, it needs the object to be held by a
// shared_ptr already, because shared_from_this throws otherwise; neither may be called from a
// constructor.
std::shared_ptr<CoreAudioStringProperty> AudioObject::_name() {
    if (!name_) name_ = CoreAudioStringProperty::make(shared_from_this(), cat::kObjectName, std::nullopt, std::nullopt);
    return name_;
}

std::shared_ptr<CoreAudioValueArrayProperty<uint32_t>> AudioObject::ownedObjectIDs() {
    if (!ownedObjectIDs_) ownedObjectIDs_ = CoreAudioValueArrayProperty<uint32_t>::make(shared_from_this(), cat::kOwnedObjects);
    return ownedObjectIDs_;
}

// Only an absent scope or element is replaced by the object's default. An element given as 0 stays
// 0, even where the default is something else.
AudioObjectPropertyAddress AudioObject::audioObjectPropertyAddress(uint32_t selector, std::optional<uint32_t> scope,
                                                                   std::optional<uint32_t> element) const {
    return {selector, scope.value_or(defaultScope()), element.value_or(defaultElement())};
}

const std::optional<std::map<uint32_t, bool>>& AudioObject::getCustomPropertyListFromHardware() {
    if (customListRead_) return customPropertiesList;
    // When another object stands for the same ID, its list is used, so the hardware is asked once
    // for both. The comparison with `this` keeps an object that names itself from calling itself
    // without end. This object's own flag stays unset, so later calls are forwarded again.
    if (auto addressed = addressedObject(); addressed && addressed.get() != this &&
                                            addressed->audioObjectID() == audioObjectID())
        return addressed->getCustomPropertyListFromHardware();
    // Set before the hardware is asked, so a failed or empty answer is remembered as well and not
    // asked for again. The list then stays unset, and isCustom says false to each selector.
    customListRead_ = true;
    const AudioObjectPropertyAddress address{cat::kCustomPropertyInfoList, kAudioObjectPropertyScopeGlobal, 0};
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize(audioObjectID(), &address, 0, nullptr, &size) != 0 || size == 0) return customPropertiesList;
    // The division drops a partial entry at the end. If an entry takes 12 bytes, a size of 40
    // gives 3 entries, and the next line asks for 36 bytes.
    std::vector<AudioServerPlugInCustomPropertyInfo> entries(size / sizeof(AudioServerPlugInCustomPropertyInfo));
    UInt32 ioSize = static_cast<UInt32>(entries.size() * sizeof(AudioServerPlugInCustomPropertyInfo));
    if (AudioObjectGetPropertyData(audioObjectID(), &address, 0, nullptr, &ioSize, entries.data()) != 0)
        return customPropertiesList;
    std::map<uint32_t, bool> list;
    // Selectors serve as map keys, so one that is listed twice is held once.
    for (const auto& e : entries) list[e.mSelector] = true;
    customPropertiesList = std::move(list);
    return customPropertiesList;
}

// The first call may go to the hardware for the list; later ones only look it up.
bool AudioObject::isCustom(uint32_t selector) {
    const auto& list = getCustomPropertyListFromHardware();
    return list && list->count(selector) != 0;
}

// Sends a reference, so the data passed on is the reference itself and its size is that of a
// reference, whatever the value holds. An error from the settable query goes back unchanged, and a
// property that is not settable gives kStatusNope without a write.
OSStatus AudioObject::writeReference(const AudioObjectPropertyAddress& address, const PlistRef& ref,
                                     uint32_t qualifierSize, const void* qualifier) {
    bool settable = false;
    if (OSStatus s = AudioObjectIsPropertySettable(audioObjectID(), &address, &settable)) return s;
    if (!settable) return kStatusNope;
    return AudioObjectSetPropertyData(audioObjectID(), &address, qualifierSize, qualifier, kReferenceDataSize, &ref);
}

OSStatus AudioObject::setBytes(const Bytes& bytes, uint32_t sel, uint32_t qualifierSize, const void* qualifier,
                               std::optional<uint32_t> element, std::optional<uint32_t> scope) {
    const auto address = audioObjectPropertyAddress(sel, scope.value_or(defaultScope()), element.value_or(defaultElement()));
    // writeReference does the settable check for the custom case; the plain case below has to do
    // its own, because it sends the bytes themselves.
    if (isCustom(sel)) return writeReference(address, makeEnvelopeRef(PlistValue(bytes)), qualifierSize, qualifier);
    bool settable = false;
    if (OSStatus s = AudioObjectIsPropertySettable(audioObjectID(), &address, &settable)) return s;
    if (!settable) return kStatusNope;
    return AudioObjectSetPropertyData(audioObjectID(), &address, qualifierSize, qualifier,
                                      static_cast<UInt32>(bytes.size()), bytes.data());
}

// A string goes by reference in both cases. Only the wrapping differs: an envelope for a custom
// selector, the bare string for a standard one.
OSStatus AudioObject::setString(const std::string& value, uint32_t sel, uint32_t qualifierSize, const void* qualifier,
                                std::optional<uint32_t> element, std::optional<uint32_t> scope) {
    const auto address = audioObjectPropertyAddress(sel, scope.value_or(defaultScope()), element.value_or(defaultElement()));
    PlistRef ref = isCustom(sel) ? makeEnvelopeRef(PlistValue(value)) : makePlistRef(PlistValue(value));
    return writeReference(address, ref, qualifierSize, qualifier);
}

// Packs the value in an envelope without asking isCustom, so the caller must know that the
// selector expects one. The settable check comes first: a property that cannot be written gives
// kStatusNope even if the value could not have been packed either.
OSStatus AudioObject::setPlistInEnvelope(const PlistValue& value, uint32_t sel, std::optional<uint32_t> element,
                                         std::optional<uint32_t> scope) {
    const auto address = audioObjectPropertyAddress(sel, scope, element);
    bool settable = false;
    if (OSStatus s = AudioObjectIsPropertySettable(audioObjectID(), &address, &settable)) return s;
    if (!settable) return kStatusNope;
    auto envelope = makePlistEnvelope(value);
    // A value that cannot be written as a property list is refused before anything is sent.
    if (!envelope) return kAudioHardwareIllegalOperationError;
    PlistRef ref = makePlistRef(std::move(*envelope));
    return AudioObjectSetPropertyData(audioObjectID(), &address, 0, nullptr, kReferenceDataSize, &ref);
}

// Fetches the reference and leaves the unpacking to the caller, which is why getString can use it
// for standard selectors too. After a failed call the reference is null; after a successful one it
// may still be null or hold another kind of value, so callers check both.
std::pair<OSStatus, PlistRef> AudioObject::getEnvelope(const AudioObjectPropertyAddress& address, uint32_t qualifierSize,
                                                       const void* qualifier) {
    PlistRef ref;
    UInt32 size = kReferenceDataSize;
    OSStatus s = AudioObjectGetPropertyData(audioObjectID(), &address, qualifierSize, qualifier, &size, &ref);
    return {s, s == 0 ? ref : nullptr};
}

// Only `exact` makes `size` binding for a custom selector. With size 4 and a payload of 8 bytes,
// an exact read gives nothing, while any other read gives all 8 bytes. For a standard selector
// `exact` is not looked at, and the result has `size` bytes.
std::optional<Bytes> AudioObject::getBytes(uint32_t sel, size_t size, uint32_t qualifierSize, const void* qualifier,
                                           std::optional<uint32_t> element, std::optional<uint32_t> scope, bool exact) {
    const auto address = audioObjectPropertyAddress(sel, scope, element);
    if (isCustom(sel)) {
        auto [status, ref] = getEnvelope(address, qualifierSize, qualifier);
        const PlistValue* payload = status == 0 ? envelopePayload(ref) : nullptr;
        if (!payload || !payload->data()) return std::nullopt;
        if (exact && payload->data()->size() != size) return std::nullopt;
        return *payload->data();
    }
    // Bytes the call does not write keep their blank value.
    Bytes bytes(size, 0);
    // With size 4 and an answer of 2 bytes, the result still has 4 bytes, the last two of them 0.
    UInt32 ioSize = static_cast<UInt32>(size);
    if (AudioObjectGetPropertyData(audioObjectID(), &address, qualifierSize, qualifier, &ioSize, bytes.data()) != 0)
        return std::nullopt;
    return bytes;
}

std::pair<OSStatus, std::optional<Bytes>> AudioObject::getArrayBytes(uint32_t sel, size_t elementSize,
                                                                     uint32_t qualifierSize, const void* qualifier,
                                                                     std::optional<uint32_t> element,
                                                                     std::optional<uint32_t> scope) {
    const auto address = audioObjectPropertyAddress(sel, scope, element);
    if (isCustom(sel)) {
        auto [status, ref] = getEnvelope(address, qualifierSize, qualifier);
        const PlistValue* payload = status == 0 ? envelopePayload(ref) : nullptr;
        // A failed read and an answer without data both end in kStatusWho; the status of the call
        // itself is not passed on in the custom case.
        if (!payload || !payload->data()) return {kStatusWho, std::nullopt};
        return {0, *payload->data()};
    }
    UInt32 size = 0;
    if (OSStatus s = AudioObjectGetPropertyDataSize(audioObjectID(), &address, qualifierSize, qualifier, &size))
        return {s, std::nullopt};
    // Rounds down to whole elements: 10 bytes at an element size of 4 give 2 elements and a buffer
    // of 8 bytes. `elementSize` must not be 0, as it is the divisor. The custom payload above is
    // returned in its full length without this rounding.
    const size_t count = size / elementSize;
    Bytes bytes(count * elementSize, 0);
    UInt32 ioSize = static_cast<UInt32>(bytes.size());
    if (OSStatus s = AudioObjectGetPropertyData(audioObjectID(), &address, qualifierSize, qualifier, &ioSize,
                                                bytes.empty() ? nullptr : bytes.data()))
        return {s, std::nullopt};
    // The array keeps its counted length even when fewer bytes came back.
    return {0, std::move(bytes)};
}

// Status 0 with no string means that the read went through but the answer was not a string;
// callers must check both parts of the pair.
std::pair<OSStatus, std::optional<std::string>> AudioObject::getString(uint32_t sel, uint32_t qualifierSize,
                                                                       const void* qualifier,
                                                                       std::optional<uint32_t> element,
                                                                       std::optional<uint32_t> scope) {
    const auto address = audioObjectPropertyAddress(sel, scope, element);
    auto [status, ref] = getEnvelope(address, qualifierSize, qualifier);
    if (status != 0) return {status, std::nullopt};
    if (isCustom(sel)) {
        const PlistValue* payload = envelopePayload(ref);
        if (payload && payload->string()) return {0, *payload->string()};
        return {0, std::nullopt};
    }
    if (ref && ref->string()) return {0, *ref->string()};
    return {0, std::nullopt};
}

std::optional<std::string> AudioObject::getStringForID(uint32_t sel, uint32_t theID, uint32_t qualifierSize,
                                                       const void* qualifier, std::optional<uint32_t> element,
                                                       std::optional<uint32_t> scope) {
    const auto address = audioObjectPropertyAddress(sel, scope, element);
    if (isCustom(sel)) {
        // The ID travels as a 4-byte envelope of size 8; the caller's qualifier is not used.
        PlistRef idEnvelope = makeEnvelopeRef(PlistValue(toBytes(theID)));
        auto [status, ref] = getEnvelope(address, kReferenceDataSize, &idEnvelope);
        const PlistValue* payload = status == 0 ? envelopePayload(ref) : nullptr;
        if (payload && payload->string()) return *payload->string();
        return std::nullopt;
    }
    PlistRef name;
    // For a standard selector the ID goes in and the name comes out through the two pointers in
    // this structure. The size passed is that of the structure, and the result is found in `name`
    // afterwards, not in the returned data.
    AudioValueTranslation translation{&theID, 4, &name, kReferenceDataSize};
    UInt32 size = kAudioValueTranslationDataSize;
    if (AudioObjectGetPropertyData(audioObjectID(), &address, qualifierSize, qualifier, &size, &translation) != 0)
        return std::nullopt;
    if (name && name->string()) return *name->string();
    return std::nullopt;
}

namespace {

// A dictionary or array answered in the envelope (as a property list of any format) or, for a
// standard selector, by reference. Data that is no property list reads as absent.
template <typename Pick>
auto getPlist(AudioObject& object, uint32_t sel, uint32_t qualifierSize, const void* qualifier,
              std::optional<uint32_t> element, std::optional<uint32_t> scope, Pick pick)
    -> std::pair<OSStatus, decltype(pick(std::declval<const PlistValue&>()))> {
    const auto address = object.audioObjectPropertyAddress(sel, scope, element);
    PlistRef ref;
    UInt32 size = kReferenceDataSize;
    OSStatus s = AudioObjectGetPropertyData(object.audioObjectID(), &address, qualifierSize, qualifier, &size, &ref);
    // Only a failed call gives a status other than 0. An answer that is missing, cannot be parsed
    // or is of the wrong kind gives status 0 and no value.
    if (s != 0) return {s, std::nullopt};
    // A custom payload is serialized data and has to be parsed first; a standard answer is already
    // a value and goes straight to `pick`.
    if (object.isCustom(sel)) {
        const PlistValue* payload = envelopePayload(ref);
        if (!payload || !payload->data()) return {0, std::nullopt};
        auto parsed = PropertyListSerialization::valueFromData(*payload->data());
        if (!parsed) return {0, std::nullopt};
        return {0, pick(*parsed)};
    }
    if (!ref) return {0, std::nullopt};
    return {0, pick(*ref)};
}

}  // namespace

std::pair<OSStatus, std::optional<PlistDictionary>> AudioObject::getDictionary(uint32_t sel, uint32_t qualifierSize,
                                                                               const void* qualifier,
                                                                               std::optional<uint32_t> element,
                                                                               std::optional<uint32_t> scope) {
    // The dictionary is copied out, because the value it is picked from is local to getPlist and
    // gone once that returns. An answer that is no dictionary becomes an empty optional;
    // getNSArray does the same for arrays.
    return getPlist(*this, sel, qualifierSize, qualifier, element, scope, [](const PlistValue& v) {
        return v.dictionary() ? std::optional<PlistDictionary>(*v.dictionary()) : std::nullopt;
    });
}

std::pair<OSStatus, std::optional<PlistArray>> AudioObject::getNSArray(uint32_t sel, uint32_t qualifierSize,
                                                                       const void* qualifier,
                                                                       std::optional<uint32_t> element,
                                                                       std::optional<uint32_t> scope) {
    return getPlist(*this, sel, qualifierSize, qualifier, element, scope, [](const PlistValue& v) {
        return v.array() ? std::optional<PlistArray>(*v.array()) : std::nullopt;
    });
}

// Asks the object for its class and makes the matching type. Null comes back only when the class
// cannot be read, so AudioDevice::createAudioStreams can pass over such IDs.
std::shared_ptr<AudioObject> AudioObject::CreateAudioObject(AudioObjectID objectID) {
    const AudioObjectPropertyAddress address{cat::kClass, kAudioObjectPropertyScopeGlobal, 0};
    uint32_t classID = 0;
    UInt32 size = sizeof classID;
    if (AudioObjectGetPropertyData(objectID, &address, 0, nullptr, &size, &classID) != 0) return nullptr;
    // The class must match exactly. An aggregate device is handled as a device, and both go
    // through AudioDevice::make instead of make_shared. A class not listed here becomes a plain
    // AudioObject, on which the general reads and writes still work.
    switch (classID) {
    case cat::kClassDevice:
    case cat::kClassAggregateDevice: return AudioDevice::make(objectID);
    case cat::kClassPlugIn: return std::make_shared<AudioHALPlugIn>(objectID);
    case cat::kClassStream: return std::make_shared<AudioStream>(objectID);
    case cat::kClassSystemObject: return std::make_shared<AudioSystemObject>(objectID);
    default: return std::make_shared<AudioObject>(objectID);
    }
}

}  // namespace zelmar
