#include "device-model/CoreAudioNSArrayProperty.h"

namespace zelmar {

void CoreAudioNSArrayProperty::updateFromHardware() {
    if (auto owner = _owner.lock()) {
        auto [status, array] = owner->getNSArray(_selector, 0, nullptr, _element, _scope);
        _value = status == 0 ? std::move(array) : std::nullopt;
    }
    _changeComingFromHAL = false;
}

OSStatus CoreAudioNSArrayProperty::store(const std::optional<PlistArray>& value) {
    if (value == _value) return 0;
    _value = value;
    auto owner = _owner.lock();
    if (!value || _changeComingFromHAL || !owner) return 0;
    return owner->setPlistInEnvelope(platform::PlistValue(*value), _selector, _element, _scope);
}

void CoreAudioNSArrayProperty::setValue(const std::optional<PlistArray>& value) {
    const auto old = _value;
    if (store(value) == 0) return;
    // Refused: put the previous array back and write it once more. If that write is refused too,
    // stop there with the previous array cached, so two refusals never start an endless exchange.
    _value = value;
    store(old);
    _value = old;
}

}  // namespace zelmar
