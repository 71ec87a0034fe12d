#pragma once

#include <cmath>

#include "device-model/CompositeProperty.h"

namespace zelmar {

// A 64-bit float with a fixed range (trim in dB, pan -64..64); the position 0..1 is linear over
// the range. A range of zero width has no position: the read answers absent and a position write
// writes the minimum.
class CoreAudioRangedFloat64Property : public CompositeProperty, public SliderPropertyProtocol {
public:
    static std::shared_ptr<CoreAudioRangedFloat64Property> make(const std::shared_ptr<AudioObject>& owner, uint32_t sel,
                                                                AudioValueRange range,
                                                                std::optional<uint32_t> el = std::nullopt,
                                                                std::optional<uint32_t> scope = std::nullopt) {
        return makeStarted<CoreAudioRangedFloat64Property>(owner, sel, el, scope, range);
    }

    void installListener() override {
        _float = CoreAudioValueProperty<double>::make(_owner.lock(), _selector, _element, _scope);
        forwardChangesOf(_float);
    }
    std::optional<double> value() const override { return _float->value(); }
    void setValue(std::optional<double> value) override {
        if (!value || !_float->value()) return;
        _float->setValue(*value);
    }
    std::optional<double> normalizedValue() const override {
        const auto& v = _float->value();
        const double width = _range.mMaximum - _range.mMinimum;
        if (!v || width == 0 || !std::isfinite(width)) return std::nullopt;
        return (*v - _range.mMinimum) / width;
    }
    void setNormalizedValue(std::optional<double> position) override {
        if (!position || !_float->value()) return;
        const double width = _range.mMaximum - _range.mMinimum;
        if (width == 0 || !std::isfinite(width)) {
            _float->setValue(_range.mMinimum);
            return;
        }
        _float->setValue(_range.mMinimum + *position * width);
    }
    void addChangeNotificationForName(const std::string& name, ChangeCallback notification) override {
        CoreAudioProperty::addChangeNotificationForName(name, std::move(notification));
    }
    const AudioValueRange& range() const { return _range; }

protected:
    friend class CoreAudioProperty;
    CoreAudioRangedFloat64Property(const std::shared_ptr<AudioObject>& owner, uint32_t sel, std::optional<uint32_t> el,
                                   std::optional<uint32_t> scope, AudioValueRange range)
        : CompositeProperty(owner, sel, el, scope), _range(range) {}

    AudioValueRange _range;
    std::shared_ptr<CoreAudioValueProperty<double>> _float;
};

}  // namespace zelmar
