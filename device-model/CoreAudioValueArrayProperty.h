/*
 * Caches an array read from Core Audio and reads it again as a whole on a change notice. make()
 * installs the listener and then does the first read with _changeComingFromHAL still clear, so
 * that read runs no callbacks.
 */
#pragma once

#include "device-model/CoreAudioProperty.h"

namespace zelmar {

// An array of fixed-size values (the available sample-rate ranges). Read only; a change that the
// plug-in reports calls the callbacks once per update.
template <BlankInit T>
class CoreAudioValueArrayProperty : public CoreAudioProperty {
public:
    static std::shared_ptr<CoreAudioValueArrayProperty> make(const std::shared_ptr<AudioObject>& owner, uint32_t sel,
                                                             std::optional<uint32_t> el = std::nullopt,
                                                             std::optional<uint32_t> scope = std::nullopt) {
        return makeStarted<CoreAudioValueArrayProperty>(owner, sel, el, scope);
    }

    const std::optional<std::vector<T>>& value() const { return _value; }

    void updateFromHardware() override {
        if (auto owner = _owner.lock()) {
            auto [status, array] = owner->template getArray<T>(_selector, _element, _scope);
            // A failed read drops the cached array, while a missing owner leaves the last one in
            // place.
            _value = status == 0 ? std::move(array) : std::nullopt;
        }
        if (_changeComingFromHAL) notifyChangeListeners();
        // Cleared after the callbacks, so they can still see through changeComingFromHAL() that
        // the plug-in caused the update.
        _changeComingFromHAL = false;
    }

protected:
    friend class CoreAudioProperty;
    using CoreAudioProperty::CoreAudioProperty;
    void start() override {
        installListener();
        updateFromHardware();
    }

    std::optional<std::vector<T>> _value;
};

}  // namespace zelmar
