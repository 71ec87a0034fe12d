#include "device-model/CoreAudioBoolProperty.h"

namespace zelmar {

std::optional<bool> CoreAudioBoolProperty::value() const {
    const auto& v = _theUInt32Property->value();
    if (!v) return std::nullopt;
    return *v != 0;
}

void CoreAudioBoolProperty::setValue(std::optional<bool> value) {
    auto& p = *_theUInt32Property;
    if (!value) {
        // Only a change from the plug-in can take the value away.
        if (p.value() && p.changeComingFromHAL()) p.setValue(std::nullopt);
        return;
    }
    // Compared with the stored number, not its Boolean reading: a stored 5 and true differ.
    p.setValue(*value ? 1u : 0u);
}

void CoreAudioBoolProperty::addChangeNotificationForName(const std::string& name, ChangeCallback notification) {
    _theUInt32Property->addChangeNotificationForName(name, std::move(notification));
}

}  // namespace zelmar
