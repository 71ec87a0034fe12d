#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device-model/BlankInit.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/coreaudio/EnvelopeCoding.h"
#include "platform/foundation/PlistValue.h"

namespace zelmar {

using platform::AudioObjectID;
using platform::AudioObjectPropertyAddress;
using platform::OSStatus;
using platform::PlistArray;
using platform::PlistDictionary;

class CoreAudioStringProperty;
template <BlankInit T>
class CoreAudioValueArrayProperty;

inline constexpr OSStatus kStatusNope = platform::kAudioHardwareUnsupportedOperationError;  // "nope"
inline constexpr OSStatus kStatusWho = platform::kAudioHardwareUnknownPropertyError;         // "who?"

// The system's handle on one Core Audio object: builds property addresses, knows which selectors
// are the plug-in's custom ones, and reads and writes typed values, wrapping custom values in the
// "PropertyData" envelope. Made through std::make_shared (property objects hold it weakly); used
// on the main thread only.
class AudioObject : public std::enable_shared_from_this<AudioObject> {
public:
    explicit AudioObject(AudioObjectID objectID) : _audioObjectID(objectID) {}
    virtual ~AudioObject();
    AudioObject(const AudioObject&) = delete;
    AudioObject& operator=(const AudioObject&) = delete;

    // The object every call goes to (a unit answers its parent's).
    virtual AudioObjectID audioObjectID() const { return _audioObjectID; }
    virtual uint32_t defaultElement() const { return platform::kAudioObjectPropertyElementMain; }
    virtual uint32_t defaultScope() const { return platform::kAudioObjectPropertyScopeGlobal; }
    // The name property ("lnam"), made on first use.
    std::shared_ptr<CoreAudioStringProperty> name() { return _name(); }
    virtual std::shared_ptr<CoreAudioStringProperty> _name();
    // The objects this one owns ("ownd", the owner's default scope and element), made on first
    // use and kept current by its listener; absent when the list cannot be read.
    std::shared_ptr<CoreAudioValueArrayProperty<uint32_t>> ownedObjectIDs();

    // {selector; scope or defaultScope; element or defaultElement}. Channels and units replace it.
    virtual AudioObjectPropertyAddress audioObjectPropertyAddress(uint32_t selector, std::optional<uint32_t> scope,
                                                                  std::optional<uint32_t> element) const;

    // The custom-property list, read once (an absent list included) and kept. An object that
    // addresses another's HAL object (a channel its owner's, a unit its parent's) takes the list
    // of that object's model, so that a view of hundreds of channels reads it once.
    const std::optional<std::map<uint32_t, bool>>& getCustomPropertyListFromHardware();
    bool isCustom(uint32_t selector);

    // Typed write of a fixed-size value: settable test ("nope" when not settable), then the
    // envelope with data size 8 for a custom selector or the plain bytes otherwise.
    template <BlankInit T>
    OSStatus setValue(const T& value, uint32_t sel, std::optional<uint32_t> element = std::nullopt,
                      std::optional<uint32_t> scope = std::nullopt, uint32_t inQualifierDataSize = 0,
                      const void* inQualifierData = nullptr) {
        return setBytes(platform::toBytes(value), sel, inQualifierDataSize, inQualifierData, element, scope);
    }
    OSStatus setString(const std::string& value, uint32_t sel, uint32_t inQualifierDataSize = 0,
                       const void* inQualifierData = nullptr, std::optional<uint32_t> element = std::nullopt,
                       std::optional<uint32_t> scope = std::nullopt);

    // Typed read: absent on any failure; a custom value must be exactly the type's size.
    template <BlankInit T>
    std::optional<T> getValue(uint32_t sel, std::optional<uint32_t> element = std::nullopt,
                              std::optional<uint32_t> scope = std::nullopt, uint32_t inQualifierDataSize = 0,
                              const void* inQualifierData = nullptr) {
        auto bytes = getBytes(sel, sizeof(T), inQualifierDataSize, inQualifierData, element, scope, true);
        if (!bytes) return std::nullopt;
        T value{};
        std::memcpy(&value, bytes->data(), std::min(bytes->size(), sizeof(T)));
        return value;
    }

    // Array read: a custom read that brings no data answers "who?"; the count is the length over
    // the element size, the remainder dropped.
    template <BlankInit T>
    std::pair<OSStatus, std::optional<std::vector<T>>> getArray(uint32_t sel, std::optional<uint32_t> element = std::nullopt,
                                                                std::optional<uint32_t> scope = std::nullopt,
                                                                uint32_t inQualifierDataSize = 0,
                                                                const void* inQualifierData = nullptr) {
        auto [status, bytes] = getArrayBytes(sel, sizeof(T), inQualifierDataSize, inQualifierData, element, scope);
        if (status != 0 || !bytes) return {status, std::nullopt};
        std::vector<T> out(bytes->size() / sizeof(T));
        if (!out.empty()) std::memcpy(static_cast<void*>(out.data()), bytes->data(), out.size() * sizeof(T));
        return {status, std::move(out)};
    }

    std::pair<OSStatus, std::optional<std::string>> getString(uint32_t sel, uint32_t qualifierSize = 0,
                                                              const void* qualifierData = nullptr,
                                                              std::optional<uint32_t> element = std::nullopt,
                                                              std::optional<uint32_t> scope = std::nullopt);
    std::optional<std::string> getStringForID(uint32_t sel, uint32_t theID, uint32_t inQualifierDataSize = 0,
                                              const void* inQualifierData = nullptr,
                                              std::optional<uint32_t> element = std::nullopt,
                                              std::optional<uint32_t> scope = std::nullopt);
    std::pair<OSStatus, std::optional<PlistDictionary>> getDictionary(uint32_t sel, uint32_t inQualifierDataSize = 0,
                                                                      const void* inQualifierData = nullptr,
                                                                      std::optional<uint32_t> element = std::nullopt,
                                                                      std::optional<uint32_t> scope = std::nullopt);
    std::pair<OSStatus, std::optional<PlistArray>> getNSArray(uint32_t sel, uint32_t inQualifierDataSize = 0,
                                                              const void* inQualifierData = nullptr,
                                                              std::optional<uint32_t> element = std::nullopt,
                                                              std::optional<uint32_t> scope = std::nullopt);

    // Builds the model class for an object by its "clas"; nothing when the class cannot be read.
    static std::shared_ptr<AudioObject> CreateAudioObject(AudioObjectID objectID);

    // A dictionary or array written through the envelope as an XML property list (the dictionary
    // and array property classes write them this way whether the selector is custom or not).
    OSStatus setPlistInEnvelope(const platform::PlistValue& value, uint32_t sel, std::optional<uint32_t> element,
                                std::optional<uint32_t> scope);

protected:
    // The model of the HAL object this one addresses, when that is another model's; nothing
    // otherwise (or when it is gone).
    virtual std::shared_ptr<AudioObject> addressedObject() const { return nullptr; }

private:
    OSStatus setBytes(const platform::Bytes& bytes, uint32_t sel, uint32_t qualifierSize, const void* qualifier,
                      std::optional<uint32_t> element, std::optional<uint32_t> scope);
    std::optional<platform::Bytes> getBytes(uint32_t sel, size_t size, uint32_t qualifierSize, const void* qualifier,
                                            std::optional<uint32_t> element, std::optional<uint32_t> scope, bool exact);
    std::pair<OSStatus, std::optional<platform::Bytes>> getArrayBytes(uint32_t sel, size_t elementSize,
                                                                      uint32_t qualifierSize, const void* qualifier,
                                                                      std::optional<uint32_t> element,
                                                                      std::optional<uint32_t> scope);
    // Reads the envelope of a custom selector: status and the reference.
    std::pair<OSStatus, platform::PlistRef> getEnvelope(const AudioObjectPropertyAddress& address, uint32_t qualifierSize,
                                                        const void* qualifier);
    // The settable test and the write of an envelope.
    OSStatus writeReference(const AudioObjectPropertyAddress& address, const platform::PlistRef& ref,
                            uint32_t qualifierSize, const void* qualifier);

    std::shared_ptr<CoreAudioStringProperty> name_;
    std::shared_ptr<CoreAudioValueArrayProperty<uint32_t>> ownedObjectIDs_;
    AudioObjectID _audioObjectID;
    bool customListRead_ = false;
    std::optional<std::map<uint32_t, bool>> customPropertiesList;
};

}  // namespace zelmar
