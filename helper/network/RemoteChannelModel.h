#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "helper/network/JSONForward.h"
#include "helper/network/RemoteEnums.h"

namespace zelmar::network {

// One input channel as remote clients see it. `element` and `mixIndex` are always there; the
// other fields may be absent and are then left out of the JSON dictionary. The meter fields
// never travel and are never copied.
struct RemoteChannelModel {
    uint32_t element = 0;
    uint32_t mixIndex = 0;  // position in the device's mixer channel list: the channel's identity
    std::optional<std::string> name;
    std::optional<bool> isInput;
    std::optional<bool> offline;
    std::optional<RemoteHardwareChannelType> hardwareType;
    std::optional<RemoteAnalogInputType> analogInputType;
    std::optional<int64_t> inputTypeIndex;
    std::optional<std::vector<std::string>> inputTypeChoices;
    std::optional<bool> lineLevel;
    std::optional<double> gain;     // the gain as a fraction of its range
    std::optional<double> rawgain;  // the gain level as the device reports it
    std::optional<bool> phaseInvert;
    std::optional<bool> phantomPower;
    std::optional<bool> softLimit;
    std::optional<bool> group;
    std::optional<bool> highPassFilter;
    std::optional<bool> insertEnable;
    float meterLevel = 0;
    float meterPeak = 0;
    bool meterOver = false;

    // Keys in the order "element", "name", "isInput", "offline", "mixIndex", "lineLevel",
    // "hardwareType", "analogInputType", "gain", "rawgain", "phaseInvert", "phantomPower",
    // "softLimit", "group", "highPassFilter", "insertEnable", "inputTypeIndex", "inputTypeChoices".
    JSON toJSON() const;
    // None when "element" or "mixIndex" is missing or not an unsigned 32-bit number; any other
    // missing, mistyped or out-of-range value leaves its field absent.
    static std::optional<RemoteChannelModel> fromJSON(const JSON& json);

    // Takes every field of `other` except `mixIndex`, `offline` and the meter fields.
    void copyFrom(const RemoteChannelModel& other);

    // The mixer position as `mixIndex`: a negative position counts as 0, one beyond the 32-bit
    // range as its largest value.
    void setMixIndex(int64_t position);
    // Sets `rawgain` and `gain` from the gain level and the gain range (0 to 64 when unknown);
    // both 0 without a level. A range whose ends are equal, or not finite, gives a gain of 0
    // instead of a division by zero.
    void setGain(std::optional<double> level, std::optional<RemoteValueRange> range);

    bool operator==(const RemoteChannelModel&) const = default;
};

}  // namespace zelmar::network
