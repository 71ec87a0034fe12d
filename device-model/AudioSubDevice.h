#pragma once

#include "AudioDevice.h"
#include "catalogue/ZelmarPropertyCatalogue.h"

namespace zelmar {

// One unit of a system: an AudioDevice whose traffic goes to its parent device's object, with the
// unit's top byte in every element it addresses.
class AudioSubDevice : public AudioDevice {
public:
    static std::shared_ptr<AudioSubDevice> make(AudioObjectID unitID, const std::shared_ptr<AudioDevice>& parent,
                                                int subDeviceIndex) {
        return std::make_shared<AudioSubDevice>(unitID, parent, subDeviceIndex);
    }
    AudioSubDevice(AudioObjectID unitID, const std::shared_ptr<AudioDevice>& parent, int subDeviceIndex)
        : AudioDevice(unitID), parent(parent), _subDeviceIndex(subDeviceIndex) {}

    // The parent's object (0 when the parent is gone, so every call fails).
    AudioObjectID audioObjectID() const override {
        auto p = parent.lock();
        return p ? p->audioObjectID() : 0;
    }
    // Scope "glob" when absent; element (0 when absent) in the low 24 bits, the unit in the top byte.
    AudioObjectPropertyAddress audioObjectPropertyAddress(uint32_t selector, std::optional<uint32_t> scope,
                                                          std::optional<uint32_t> element) const override {
        return {selector, scope.value_or(platform::kAudioObjectPropertyScopeGlobal),
                catalogue::subDeviceElement(unitObjectID(), element.value_or(0))};
    }
    // The unit's own ID from the parent's unit list.
    AudioObjectID unitObjectID() const { return AudioObject::audioObjectID(); }
    int subDeviceIndex() const { return _subDeviceIndex; }
    std::shared_ptr<AudioDevice> parentDevice() const { return parent.lock(); }

protected:
    std::weak_ptr<AudioDevice> parent;
    int _subDeviceIndex = 0;
};

}  // namespace zelmar
