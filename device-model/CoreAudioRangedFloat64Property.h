#pragma once

#include <cmath>

#include "device-model/CompositeProperty.h"

namespace zelmar {

// A 64-bit float with a range (trim in dB, pan -64..64); the position 0..1 is linear over the
// range. The range is fixed, or follows a range property of the unit (a trim's): a new range then
// reaches this object's callbacks as a new value does, so that whatever shows the value or its
// position follows it, and a range that does not read has no width. A range without width (or
// upside down) has no position: the read answers absent and a position write writes the minimum.
class CoreAudioRangedFloat64Property : public CompositeProperty, public SliderPropertyProtocol {
public:
    using RangeProperty = CoreAudioValueProperty<AudioValueRange>;
    static std::shared_ptr<CoreAudioRangedFloat64Property> make(const std::shared_ptr<AudioObject>& owner, uint32_t sel,
                                                                AudioValueRange range,
                                                                std::optional<uint32_t> el = std::nullopt,
                                                                std::optional<uint32_t> scope = std::nullopt) {
        return makeStarted<CoreAudioRangedFloat64Property>(owner, sel, el, scope, range, nullptr);
    }
    static std::shared_ptr<CoreAudioRangedFloat64Property> makeFollowingRange(const std::shared_ptr<AudioObject>& owner,
                                                                              uint32_t sel,
                                                                              std::shared_ptr<RangeProperty> rangeProperty,
                                                                              std::optional<uint32_t> el = std::nullopt,
                                                                              std::optional<uint32_t> scope = std::nullopt) {
        return makeStarted<CoreAudioRangedFloat64Property>(owner, sel, el, scope, AudioValueRange{0, 0},
                                                           std::move(rangeProperty));
    }

    void installListener() override {
        _float = CoreAudioValueProperty<double>::make(_owner.lock(), _selector, _element, _scope);
        forwardChangesOf(_float);
        if (_rangeProperty) forwardChangesOf(_rangeProperty);
    }
    std::optional<double> value() const override { return _float->value(); }
    void setValue(std::optional<double> value) override {
        if (!value || !_float->value()) return;
        _float->setValue(*value);
    }
    std::optional<double> normalizedValue() const override {
        const auto& v = _float->value();
        const AudioValueRange r = range();
        const double width = r.mMaximum - r.mMinimum;
        if (!v || !(width > 0) || !std::isfinite(width)) return std::nullopt;
        return (*v - r.mMinimum) / width;
    }
    void setNormalizedValue(std::optional<double> position) override {
        if (!position || !_float->value()) return;
        const AudioValueRange r = range();
        const double width = r.mMaximum - r.mMinimum;
        if (!(width > 0) || !std::isfinite(width)) {
            _float->setValue(r.mMinimum);
            return;
        }
        _float->setValue(r.mMinimum + *position * width);
    }
    void addChangeNotificationForName(const std::string& name, ChangeCallback notification) override {
        CoreAudioProperty::addChangeNotificationForName(name, std::move(notification));
    }
    // The range as it stands now.
    AudioValueRange range() const {
        if (_rangeProperty) return _rangeProperty->value().value_or(AudioValueRange{0, 0});
        return _range;
    }

protected:
    friend class CoreAudioProperty;
    CoreAudioRangedFloat64Property(const std::shared_ptr<AudioObject>& owner, uint32_t sel, std::optional<uint32_t> el,
                                   std::optional<uint32_t> scope, AudioValueRange range,
                                   std::shared_ptr<RangeProperty> rangeProperty)
        : CompositeProperty(owner, sel, el, scope), _range(range), _rangeProperty(std::move(rangeProperty)) {}

    AudioValueRange _range;
    std::shared_ptr<RangeProperty> _rangeProperty;
    std::shared_ptr<CoreAudioValueProperty<double>> _float;
};

}  // namespace zelmar
