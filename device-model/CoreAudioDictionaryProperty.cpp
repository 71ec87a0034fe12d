/*
 * Keeps a cached dictionary in step with the device. Reads and writes meet in setValue(), where
 * _changeComingFromHAL decides between calling the callbacks and sending the data out as a
 * property list.
 */
#include "device-model/CoreAudioDictionaryProperty.h"

namespace zelmar {

const std::optional<PlistDictionary>& CoreAudioDictionaryProperty::value() {
    if (alwaysUpdateFromHardware) updateFromHardware();
    return _value;
}

void CoreAudioDictionaryProperty::updateFromHardware() {
    _changeComingFromHAL = true;
    if (auto owner = _owner.lock()) {
        auto [status, dictionary] = owner->getDictionary(_selector, 0, nullptr, _element, _scope);
        if (status == 0 && dictionary) {
            _value = dictionary;
            setValue(dictionary);
        } else {
            // A failed read empties the cache without calling the callbacks.
            _value = std::nullopt;
        }
    } else {
        _value = std::nullopt;
    }
    _changeComingFromHAL = false;
}

void CoreAudioDictionaryProperty::setValue(const std::optional<PlistDictionary>& value) {
    if (!value) return;
    _value = value;
    // Without this early return, data just read would be written straight back to the device.
    if (_changeComingFromHAL) {
        notifyChangeListeners();
        return;
    }
    auto owner = _owner.lock();
    if (!owner) return;
    if (owner->setPlistInEnvelope(platform::PlistValue(*value), _selector, _element, _scope) != 0) _value = std::nullopt;
}

}  // namespace zelmar
