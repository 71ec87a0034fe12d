/*
 * Keeps a cached text in step with Core Audio in both directions. updateFromHardware reads the
 * text and hands it to setValue, which tells the directions apart by _changeComingFromHAL: when
 * set it stores and notifies, when clear it writes to the owner.
 */
#include "device-model/CoreAudioStringProperty.h"

namespace zelmar {

using namespace platform;

void CoreAudioStringProperty::updateFromHardware() {
    // Clears the flag on each way out, after the callbacks have run, so a later program write is
    // not taken for a plug-in change.
    struct ClearFlag {
        bool& flag;
        ~ClearFlag() { flag = false; }
    } clear{_changeComingFromHAL};
    auto owner = _owner.lock();
    if (!owner) {
        _value = std::nullopt;
        return;
    }
    // The size is asked at the owner's default address for the selector.
    const auto defaultAddress = owner->audioObjectPropertyAddress(_selector, std::nullopt, std::nullopt);
    UInt32 size = 0;
    bool customPath = false;
    if (!(AudioObjectGetPropertyDataSize(owner->audioObjectID(), &defaultAddress, 0, nullptr, &size) == 0 &&
          size == kReferenceDataSize)) {
        const auto& list = owner->getCustomPropertyListFromHardware();
        if (!list || !list->count(_selector)) {
            _value = std::nullopt;
            return;
        }
        customPath = true;
    }
    auto [status, text] = owner->getString(_selector, 0, nullptr, _element, _scope);
    if (status != 0) {
        _value = std::nullopt;
        return;
    }
    // For a read without a change notice, storing first makes setValue find equal texts and
    // return; otherwise it would write the text just read back to the owner.
    if (!_changeComingFromHAL) _value = text;
    setValue(text);
    // setValue is silent when the text is unchanged, so this is what carries a custom property's
    // notice to the callbacks in that case.
    if (customPath && _changeComingFromHAL) notifyChangeListeners();
}

void CoreAudioStringProperty::setValue(const std::optional<std::string>& value) {
    if (value == _value) return;
    const auto old = _value;
    _value = value;
    if (_changeComingFromHAL) {
        notifyChangeListeners();
        return;
    }
    auto owner = _owner.lock();
    if (!value || !owner) return;
    if (owner->setString(*value, _selector, 0, nullptr, _element, _scope) != 0) {
        _value = old;
        notifyChangeListeners();
    }
}

}  // namespace zelmar
