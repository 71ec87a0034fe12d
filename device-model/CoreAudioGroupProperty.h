/*
 * Shows a channel's group number as an on/off switch on top of an inner 32-bit property, whose
 * changes are forwarded to this object's callbacks. While the inner property has no number, reads
 * are empty and writes are ignored.
 */
#pragma once

#include "catalogue/ChannelSelectors.h"
#include "device-model/CompositeProperty.h"

namespace zelmar {

// Gain-group membership ("ZFgp") as on/off: on writes the number of the channel's pair,
// (element + 1) / 2, off writes 0.
class CoreAudioGroupProperty : public CompositeProperty, public BoolPropertyProtocol {
public:
    static std::shared_ptr<CoreAudioGroupProperty> make(const std::shared_ptr<AudioObject>& owner,
                                                        std::optional<uint32_t> el = std::nullopt) {
        return makeStarted<CoreAudioGroupProperty>(owner, kGroupSelector, el, std::nullopt);
    }
    static constexpr uint32_t kGroupSelector = catalogue::kGroup;

    // This cannot move into the constructor: forwardChangesOf() uses weak_from_this(), which is
    // empty until a shared_ptr owns the object.
    void installListener() override {
        _groupID = CoreAudioValueProperty<uint32_t>::make(_owner.lock(), kGroupSelector, std::nullopt, std::nullopt);
        forwardChangesOf(_groupID);
    }
    std::optional<bool> value() const override {
        const auto& n = _groupID->value();
        if (!n) return std::nullopt;
        // Any non-zero number reads as on, even one that belongs to another pair.
        return *n != 0;
    }
    void setValue(std::optional<bool> value) override {
        if (!value || !_groupID->value()) return;
        uint32_t number = 0;
        if (*value) {
            auto owner = _owner.lock();
            if (!owner) return;
            const uint32_t e = _element.value_or(owner->defaultElement());
            // Integer division puts an odd element and the next even one together: 1 and 2 give 1,
            // 3 and 4 give 2. Element 0 would give 0, the number for off.
            number = (e + 1) / 2;
        }
        _groupID->setValue(number);
    }
    void addChangeNotificationForName(const std::string& name, ChangeCallback notification) override {
        CoreAudioProperty::addChangeNotificationForName(name, std::move(notification));
    }
    const std::shared_ptr<CoreAudioValueProperty<uint32_t>>& groupID() const { return _groupID; }

protected:
    friend class CoreAudioProperty;
    using CompositeProperty::CompositeProperty;
    std::shared_ptr<CoreAudioValueProperty<uint32_t>> _groupID;
};

}  // namespace zelmar
