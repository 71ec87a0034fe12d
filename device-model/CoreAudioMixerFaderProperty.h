#pragma once

#include "device-model/CompositeProperty.h"
#include "device-model/ScaleTable.h"

namespace zelmar {

// The level of one input in one mix ("ZFMl", dB) on the fader scale: +6 dB at the top of a 134-step
// travel, 0 dB at 95, -60 dB at the bottom; -60 dB and below read as minus infinity.
class CoreAudioMixerFaderProperty : public CompositeProperty, public SliderPropertyProtocol {
public:
    static std::shared_ptr<CoreAudioMixerFaderProperty> make(const std::shared_ptr<AudioObject>& owner, uint32_t sel,
                                                             std::optional<uint32_t> el = std::nullopt,
                                                             std::optional<uint32_t> scope = std::nullopt) {
        return makeStarted<CoreAudioMixerFaderProperty>(owner, sel, el, scope);
    }
    static const std::vector<scaleTableEntry>& scaleInfoArray();
    static std::vector<scaleTableEntry> CreateScaleArray();

    void installListener() override;
    std::optional<double> value() const override;
    void setValue(std::optional<double> value) override;
    std::optional<double> normalizedValue() const override;
    void setNormalizedValue(std::optional<double> position) override;
    void addChangeNotificationForName(const std::string& name, ChangeCallback notification) override {
        CoreAudioProperty::addChangeNotificationForName(name, std::move(notification));
    }
    const std::shared_ptr<CoreAudioValueProperty<double>>& _floatProperty() const { return _float; }

protected:
    friend class CoreAudioProperty;
    using CompositeProperty::CompositeProperty;
    std::shared_ptr<CoreAudioValueProperty<double>> _float;
};

}  // namespace zelmar
