#pragma once

#include "device-model/CoreAudioProperty.h"

namespace zelmar {

// A text (names, model UID, labels, the status line). A refused write puts the old text back and
// calls the callbacks so views show it again.
class CoreAudioStringProperty : public CoreAudioProperty {
public:
    static std::shared_ptr<CoreAudioStringProperty> make(const std::shared_ptr<AudioObject>& owner, uint32_t sel,
                                                         std::optional<uint32_t> el = std::nullopt,
                                                         std::optional<uint32_t> scope = std::nullopt) {
        return makeStarted<CoreAudioStringProperty>(owner, sel, el, scope);
    }

    const std::optional<std::string>& value() const { return _value; }
    void setValue(const std::optional<std::string>& value);
    void updateFromHardware() override;

protected:
    friend class CoreAudioProperty;
    using CoreAudioProperty::CoreAudioProperty;
    void start() override {
        installListener();
        updateFromHardware();
    }

    std::optional<std::string> _value;
};

}  // namespace zelmar
