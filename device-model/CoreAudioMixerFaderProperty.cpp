/*
 * Converts a mix level in dB to a fader position and back through a table of straight segments,
 * with position 1 at the top and 0 at the bottom. An inner double property holds the level; the
 * getters derive their answers from it, and the setters do nothing until it has a value.
 */
#include "device-model/CoreAudioMixerFaderProperty.h"

#include <limits>

namespace zelmar {

namespace {
// The two lists are parallel and both fall from first to last; a point added to one needs its
// partner in the other. Eleven points make ten segments.
constexpr double kFaderLevels[] = {6, 3, 0, -3, -6, -10, -15, -20, -30, -40, -60};
constexpr double kFaderPositions[] = {134, 113, 95, 80, 68, 54, 41, 31, 17, 10, 0};
constexpr double kFaderTravel = 134;
constexpr double kFaderFloor = -60;
}  // namespace

std::vector<scaleTableEntry> CoreAudioMixerFaderProperty::CreateScaleArray() {
    std::vector<scaleTableEntry> table;
    for (size_t i = 0; i + 1 < std::size(kFaderLevels); ++i) {
        scaleTableEntry e;
        e.topAbs = kFaderLevels[i];
        e.bottomAbs = kFaderLevels[i + 1];
        e.deltaAbs = e.topAbs - e.bottomAbs;
        e.topScale = kFaderPositions[i] / kFaderTravel;
        e.bottomScale = kFaderPositions[i + 1] / kFaderTravel;
        // For the segment from 0 to -3 dB, topScale is 95/134 (about 0.709), bottomScale 80/134
        // (about 0.597) and deltaScale 15/134 (about 0.112).
        e.deltaScale = (kFaderPositions[i] - kFaderPositions[i + 1]) / kFaderTravel;
        table.push_back(e);
    }
    return table;
}

const std::vector<scaleTableEntry>& CoreAudioMixerFaderProperty::scaleInfoArray() {
    // Built at the first call and then shared by all faders, so the returned reference stays
    // valid.
    static const std::vector<scaleTableEntry> table = CreateScaleArray();
    return table;
}

void CoreAudioMixerFaderProperty::installListener() {
    _float = CoreAudioValueProperty<double>::make(_owner.lock(), _selector, _element, _scope);
    forwardChangesOf(_float);
}

std::optional<double> CoreAudioMixerFaderProperty::value() const {
    const auto& v = _float->value();
    if (v && *v <= kFaderFloor) return -std::numeric_limits<double>::infinity();
    return v;
}

void CoreAudioMixerFaderProperty::setValue(std::optional<double> value) {
    if (!value || !_float->value()) return;
    _float->setValue(*value);
}

std::optional<double> CoreAudioMixerFaderProperty::normalizedValue() const {
    const auto& v = _float->value();
    if (!v) return std::nullopt;
    // Uses the same floor as value(), so the shown number and the fader position agree.
    const double level = *v <= kFaderFloor ? -std::numeric_limits<double>::infinity() : *v;
    return scalePositionForValue(scaleInfoArray(), level);
}

void CoreAudioMixerFaderProperty::setNormalizedValue(std::optional<double> position) {
    if (!position || !_float->value()) return;
    _float->setValue(scaleValueForPosition(scaleInfoArray(), *position));
}

}  // namespace zelmar
