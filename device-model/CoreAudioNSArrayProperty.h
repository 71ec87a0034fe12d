#pragma once

#include "device-model/CoreAudioProperty.h"

namespace zelmar {

// An array decoded from a property list (the version information). Reads call no callback; a
// refused write puts the previous array back once.
class CoreAudioNSArrayProperty : public CoreAudioProperty {
public:
    static std::shared_ptr<CoreAudioNSArrayProperty> make(const std::shared_ptr<AudioObject>& owner, uint32_t sel,
                                                          std::optional<uint32_t> el = std::nullopt,
                                                          std::optional<uint32_t> scope = std::nullopt) {
        return makeStarted<CoreAudioNSArrayProperty>(owner, sel, el, scope);
    }

    const std::optional<PlistArray>& value() const { return _value; }
    void setValue(const std::optional<PlistArray>& value);
    void updateFromHardware() override;

protected:
    friend class CoreAudioProperty;
    using CoreAudioProperty::CoreAudioProperty;
    void start() override {
        installListener();
        updateFromHardware();
    }
    // Answers the status of the write (0 when nothing was written).
    OSStatus store(const std::optional<PlistArray>& value);

    std::optional<PlistArray> _value;
};

}  // namespace zelmar
