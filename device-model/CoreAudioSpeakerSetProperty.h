/*
 * Reads and writes the choice of speaker sets as a bit mask held in one inner 32-bit value
 * property. The inner property does the Core Audio traffic and caches the mask; this class
 * converts between mask and enum and passes on the changes.
 */
#pragma once

#include "catalogue/DeviceSelectors.h"
#include "device-model/CompositeProperty.h"

namespace zelmar {

// The speaker sets fed by the main output: bit 0 main, bit 1 alternate 1, bit 2 alternate 2.
enum class SpeakerSet : uint32_t { main = 1, alt1 = 2, alt2 = 4, mainAlt1 = 3, mainAlt2 = 5, alt1Alt2 = 6, all = 7 };

// Each mask from 1 to 7 has an enumerator, so the range check is enough for the cast: 5 (bits 0
// and 2) is mainAlt2, while 0 and 8 are absent.
inline std::optional<SpeakerSet> speakerSetFromRaw(uint32_t raw) {
    if (raw < 1 || raw > 7) return std::nullopt;
    return static_cast<SpeakerSet>(raw);
}

// "ZFDs" element 3 (global scope) as a SpeakerSet.
class CoreAudioSpeakerSetProperty : public CompositeProperty {
public:
    static constexpr uint32_t kSelector = catalogue::kDeviceSwitches;
    static constexpr uint32_t kElement = 3;

    static std::shared_ptr<CoreAudioSpeakerSetProperty> make(const std::shared_ptr<AudioObject>& owner) {
        return makeStarted<CoreAudioSpeakerSetProperty>(owner, kSelector, kElement,
                                                        platform::kAudioObjectPropertyScopeGlobal);
    }

    void installListener() override {
        _speakerSetSelections = CoreAudioValueProperty<uint32_t>::make(_owner.lock(), kSelector, kElement,
                                                                        platform::kAudioObjectPropertyScopeGlobal);
        forwardChangesOf(_speakerSetSelections);
    }
    std::optional<SpeakerSet> value() const {
        const auto& mask = _speakerSetSelections->value();
        return mask ? speakerSetFromRaw(*mask) : std::nullopt;
    }
    void setValue(std::optional<SpeakerSet> value) {
        // A write needs a mask that was read before; without one it is dropped. The test is on the
        // raw mask, so a mask of 0, which value() reports as absent, can still be replaced.
        if (!value || !_speakerSetSelections->value()) return;
        _speakerSetSelections->setValue(static_cast<uint32_t>(*value));
    }
    const std::shared_ptr<CoreAudioValueProperty<uint32_t>>& speakerSetSelections() const { return _speakerSetSelections; }

protected:
    friend class CoreAudioProperty;
    using CompositeProperty::CompositeProperty;
    std::shared_ptr<CoreAudioValueProperty<uint32_t>> _speakerSetSelections;
};

}  // namespace zelmar
