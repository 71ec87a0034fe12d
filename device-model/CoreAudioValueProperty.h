#pragma once

#include "device-model/CoreAudioProperty.h"

namespace zelmar {

// One fixed-size value of a Core Audio property, kept in step with the plug-in. A program write
// goes to Core Audio and is cached when accepted; callbacks run only when the change notice
// arrives and the value was re-read.
template <BlankInit T>
class CoreAudioValueProperty : public CoreAudioProperty {
public:
    static std::shared_ptr<CoreAudioValueProperty> make(const std::shared_ptr<AudioObject>& owner, uint32_t sel,
                                                        std::optional<uint32_t> el = std::nullopt,
                                                        std::optional<uint32_t> scope = std::nullopt) {
        return makeStarted<CoreAudioValueProperty>(owner, sel, el, scope);
    }

    const std::optional<T>& value() const { return _value; }

    void setValue(const std::optional<T>& newValue) {
        if (optionalBlankEquals(newValue, _value)) return;
        if (_changeComingFromHAL) {
            _value = newValue;
            valueChanged();
            notifyChangeListeners();
            return;
        }
        if (!newValue) return;
        auto owner = _owner.lock();
        if (!owner) return;
        if (owner->setValue(*newValue, _selector, _element, _scope) == 0) {
            _value = newValue;
            valueChanged();
        }
    }

    void updateFromHardware() override {
        struct ClearFlag {
            bool& flag;
            ~ClearFlag() { flag = false; }
        } clear{_changeComingFromHAL};
        auto owner = _owner.lock();
        if (owner && owner->isCustom(_selector)) {
            auto fresh = owner->template getValue<T>(_selector, _element, _scope);
            // A custom property notifies on every notice, changed or not.
            if (!optionalBlankEquals(fresh, _value)) setValue(fresh);
            else notifyChangeListeners();
            return;
        }
        if (!updateSizeFromHardware()) return;
        auto fresh = owner->template getValue<T>(_selector, _element, _scope);
        if (!optionalBlankEquals(fresh, _value)) setValue(fresh);
    }

    // The data size Core Audio reports, when it is exactly the type's size.
    std::optional<uint32_t> updateSizeFromHardware() {
        auto owner = _owner.lock();
        if (!owner) return std::nullopt;
        const auto address = owner->audioObjectPropertyAddress(_selector, _scope, _element);
        platform::UInt32 size = 0;
        if (platform::AudioObjectGetPropertyDataSize(owner->audioObjectID(), &address, 0, nullptr, &size) != 0 ||
            size != sizeof(T))
            return std::nullopt;
        return size;
    }

    // Stores a value that came from the plug-in without running callbacks; answers whether it
    // changed (the caller then notifies, outside any lock it holds).
    bool storeFromHAL(const std::optional<T>& newValue) {
        if (optionalBlankEquals(newValue, _value)) return false;
        _value = newValue;
        valueChanged();
        return true;
    }

protected:
    using CoreAudioProperty::CoreAudioProperty;
    friend class CoreAudioProperty;
    void start() override {
        installListener();
        _changeComingFromHAL = true;
        updateFromHardware();
    }

    std::optional<T> _value;
};

}  // namespace zelmar
