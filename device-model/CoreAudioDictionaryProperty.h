#pragma once

#include "device-model/CoreAudioProperty.h"

namespace zelmar {

// A dictionary (the snapshot data). With alwaysUpdateFromHardware (the default) every read of the
// value reads the device again; every successful read calls the callbacks. A refused write drops
// the value.
class CoreAudioDictionaryProperty : public CoreAudioProperty {
public:
    static std::shared_ptr<CoreAudioDictionaryProperty> make(const std::shared_ptr<AudioObject>& owner, uint32_t sel,
                                                             std::optional<uint32_t> el = std::nullopt,
                                                             std::optional<uint32_t> scope = std::nullopt) {
        return makeStarted<CoreAudioDictionaryProperty>(owner, sel, el, scope);
    }

    const std::optional<PlistDictionary>& value();
    void setValue(const std::optional<PlistDictionary>& value);
    void updateFromHardware() override;
    bool alwaysUpdateFromHardware = true;

protected:
    friend class CoreAudioProperty;
    using CoreAudioProperty::CoreAudioProperty;
    void start() override {
        installListener();
        updateFromHardware();
    }

    std::optional<PlistDictionary> _value;
};

}  // namespace zelmar
