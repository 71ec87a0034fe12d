#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/StandardSelectors.h"
#include "platform/coreaudio/AudioHardware.h"

namespace updater {

using platform::AudioObjectID;
using platform::AudioObjectPropertyAddress;

// The selectors and model identifiers of the plug-in.
namespace cat = zelmar::catalogue;

// A Core Audio object seen by the updater: its ID and the object it belongs to.
class CoreAudioObject : public std::enable_shared_from_this<CoreAudioObject> {
public:
    CoreAudioObject(AudioObjectID theID, const std::shared_ptr<CoreAudioObject>& owner);
    virtual ~CoreAudioObject() = default;
    CoreAudioObject(const CoreAudioObject&) = delete;
    CoreAudioObject& operator=(const CoreAudioObject&) = delete;

    // A device for an object of the device class, a plain object for any other, nothing when the
    // object's class cannot be read.
    static std::shared_ptr<CoreAudioObject> createCoreAudioObject(AudioObjectID theID,
                                                                  const std::shared_ptr<CoreAudioObject>& owner);

    AudioObjectID audioObjectID() const { return audioObjectID_; }
    // The owner is held weakly; its ID is kept, so a unit still addresses its device by ID.
    std::shared_ptr<CoreAudioObject> owningObject() const;
    void setOwningObject(const std::shared_ptr<CoreAudioObject>& owner);

    // The text at the object's address; nothing when the read fails or answers no text.
    std::optional<std::string> getStringProperty(const AudioObjectPropertyAddress& address) const;
    virtual AudioObjectPropertyAddress localAddress(const AudioObjectPropertyAddress& address) const;
    virtual AudioObjectID localAudioObjectID() const;

protected:
    // Custom properties in their envelope, at this object's local address and object.
    std::optional<std::vector<uint8_t>> readCustomBytes(uint32_t selector, uint32_t element) const;
    bool writeCustomBytes(uint32_t selector, uint32_t element, const std::vector<uint8_t>& bytes) const;
    AudioObjectID ownerObjectID() const;

private:
    const AudioObjectID audioObjectID_;
    mutable std::mutex ownerMutex_;
    std::weak_ptr<CoreAudioObject> owningObject_;
    AudioObjectID ownerID_ = 0;
    bool hasOwner_ = false;
};

inline AudioObjectPropertyAddress globalAddress(uint32_t selector, uint32_t element = 0) {
    return {selector, cat::kScopeGlobal, element};
}

}  // namespace updater
