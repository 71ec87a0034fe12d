#pragma once

#include "device-model/CompositeProperty.h"

namespace zelmar {

// How long meters hold their peak and over indications.
enum class meterMode { off, twoSeconds, infinite };

// A hold number ("ZFs6" peak, "ZFs5" over) as a three-entry choice and as a meterMode:
// 0 off, 1 two seconds, anything else infinite.
class CoreAudioHoldProperty : public CompositeProperty, public TripletPropertyProtocol {
public:
    static std::shared_ptr<CoreAudioHoldProperty> make(const std::shared_ptr<AudioObject>& owner, uint32_t sel) {
        return makeStarted<CoreAudioHoldProperty>(owner, sel, std::nullopt, std::nullopt);
    }

    void installListener() override {
        _hold = CoreAudioValueProperty<uint32_t>::make(_owner.lock(), _selector);
        forwardChangesOf(_hold);
    }
    std::optional<meterMode> mode() const {
        const auto& n = _hold->value();
        if (!n) return std::nullopt;
        return *n == 0 ? meterMode::off : *n == 1 ? meterMode::twoSeconds : meterMode::infinite;
    }
    std::optional<int> selectedIndex() const override {
        const auto& n = _hold->value();
        if (!n) return std::nullopt;
        return static_cast<int>(*n);
    }
    // Menu positions 0..2; a negative index is ignored.
    void setSelectedIndex(std::optional<int> index) {
        if (!index || *index < 0 || !_hold->value()) return;
        _hold->setValue(static_cast<uint32_t>(*index));
    }
    std::optional<std::vector<std::string>> selections() const override {
        if (!_hold->value()) return std::nullopt;
        return std::vector<std::string>{"Off", "2 seconds", "Infinite"};
    }
    const std::shared_ptr<CoreAudioValueProperty<uint32_t>>& hold() const { return _hold; }

protected:
    friend class CoreAudioProperty;
    using CompositeProperty::CompositeProperty;
    std::shared_ptr<CoreAudioValueProperty<uint32_t>> _hold;
};

}  // namespace zelmar
