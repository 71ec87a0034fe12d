/*
 * Turns a device's nominal rate and its list of available rate ranges into one menu choice. The
 * two inner properties do the reading and writing and forward their changes here, so a new rate or
 * a new list reaches this object's callbacks.
 */
#include "device-model/CoreAudioSampleRateProperty.h"

#include "catalogue/StandardSelectors.h"

#include <cmath>
#include <cstdio>

namespace zelmar {

void CoreAudioSampleRateProperty::installListener() {
    auto owner = _owner.lock();
    _nominalRate = CoreAudioValueProperty<double>::make(owner, catalogue::kNominalSampleRate);
    forwardChangesOf(_nominalRate);
    _rateRanges = CoreAudioValueArrayProperty<AudioValueRange>::make(owner, catalogue::kAvailableNominalSampleRates);
    forwardChangesOf(_rateRanges);
}

std::optional<int> CoreAudioSampleRateProperty::selectedIndex() const {
    const auto& rate = _nominalRate->value();
    const auto& ranges = _rateRanges->value();
    if (!rate || !ranges) return std::nullopt;
    // Both ends count and the first match wins: with ranges 44100-48000 and 48000-96000, a rate of
    // 48000 gives index 0.
    for (size_t i = 0; i < ranges->size(); ++i)
        if ((*ranges)[i].mMinimum <= *rate && *rate <= (*ranges)[i].mMaximum) return static_cast<int>(i);
    return std::nullopt;
}

void CoreAudioSampleRateProperty::setSelectedIndex(std::optional<int> index) {
    const auto& ranges = _rateRanges->value();
    if (!index || !ranges || *index < 0 || static_cast<size_t>(*index) >= ranges->size()) return;
    _nominalRate->setValue((*ranges)[static_cast<size_t>(*index)].mMinimum);
}

// Counts in hundreds of hertz, so the last digit tells whether a decimal is needed: 44100 gives n
// = 441 and "44.1kHz", 48000 gives 480 and "48kHz".
std::string CoreAudioSampleRateProperty::rateText(double maximum) {
    const double q = maximum / 100.0;
    // The cast to int64_t below is undefined outside that type's range, so NaN, infinity and huge
    // rates end here.
    if (!std::isfinite(q) || std::fabs(q) >= 9.2e18) return "?";
    const auto n = static_cast<int64_t>(q);
    char buf[64];
    std::snprintf(buf, sizeof buf, n % 10 != 0 ? "%0.1fkHz" : "%0.0fkHz", q / 10.0);
    return buf;
}

std::optional<std::vector<std::string>> CoreAudioSampleRateProperty::selections() const {
    const auto& ranges = _rateRanges->value();
    if (!ranges) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& r : *ranges) out.push_back(rateText(r.mMaximum));
    return out;
}

}  // namespace zelmar
