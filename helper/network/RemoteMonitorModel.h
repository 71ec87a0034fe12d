#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "helper/network/JSONForward.h"
#include "helper/network/RemoteEnums.h"

namespace zelmar::network {

// One monitor output (main, alternate, headphone 1 or 2, or the speaker selector) as remote
// clients see it. Every field but the type may be absent; absent fields are left out of the
// JSON dictionary. The meter fields never travel.
struct RemoteMonitorModel {
    std::optional<double> value;            // level in dB
    std::optional<double> normalizedValue;  // the level as a fraction of its range
    std::optional<bool> mute;
    std::optional<bool> dim;
    std::optional<bool> sumToMono;
    std::optional<bool> isHeadphone;
    std::optional<int64_t> sourceIndex;
    std::optional<std::vector<std::string>> sourceChoices;
    std::optional<int64_t> subdeviceIndex;
    std::optional<int64_t> itemIndex;
    RemoteMonitorType monitorType = RemoteMonitorType::Main;
    std::optional<bool> offline;
    float levelL = 0, levelR = 0, peakL = 0, peakR = 0;
    bool overL = false, overR = false;

    JSON toJSON() const;
    // Reading never fails: a missing or mistyped key leaves its field absent (the type Main).
    static std::optional<RemoteMonitorModel> fromJSON(const JSON& json);

    // Sets `value` and `normalizedValue` from the output's attenuation in whole dB and its level
    // range in dB (-64 to 0 when unknown); both absent without an attenuation. A range whose ends
    // are equal, or not finite, leaves the normalized value absent instead of dividing by zero.
    void setLevel(std::optional<uint32_t> attenuation, std::optional<RemoteValueRange> range);

    bool operator==(const RemoteMonitorModel&) const = default;
};

}  // namespace zelmar::network
