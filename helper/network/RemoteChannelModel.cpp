/*
 * Converts one input channel record to and from a JSON dictionary, and turns raw device numbers
 * into its position and gain fields. Data leaves through toJSON and comes back through fromJSON;
 * the two share no table of keys, so a key changed in one must be changed in the other. The
 * setters bring out-of-range numbers to defined values before they are stored.
 */
#include "helper/network/RemoteChannelModel.h"

#include <cmath>
#include <limits>

#include "helper/network/JSONFields.h"

namespace zelmar::network {

using namespace fields;

JSON RemoteChannelModel::toJSON() const {
    JSON json = JSON::object();
    // Written without the helper for optional fields, as is "mixIndex" below, because fromJSON
    // rejects a dictionary that lacks either.
    json["element"] = element;
    write(json, "name", name);
    write(json, "isInput", isInput);
    write(json, "offline", offline);
    json["mixIndex"] = mixIndex;
    write(json, "lineLevel", lineLevel);
    writeEnum(json, "hardwareType", hardwareType);
    writeEnum(json, "analogInputType", analogInputType);
    write(json, "gain", gain);
    write(json, "rawgain", rawgain);
    write(json, "phaseInvert", phaseInvert);
    write(json, "phantomPower", phantomPower);
    write(json, "softLimit", softLimit);
    write(json, "group", group);
    write(json, "highPassFilter", highPassFilter);
    write(json, "insertEnable", insertEnable);
    write(json, "inputTypeIndex", inputTypeIndex);
    write(json, "inputTypeChoices", inputTypeChoices);
    return json;
}

std::optional<RemoteChannelModel> RemoteChannelModel::fromJSON(const JSON& json) {
    auto element = readUInt32(json, "element");
    if (!element) return std::nullopt;
    auto mixIndex = readUInt32(json, "mixIndex");
    if (!mixIndex) return std::nullopt;
    RemoteChannelModel m;
    m.element = *element;
    m.mixIndex = *mixIndex;
    m.name = readString(json, "name");
    m.isInput = readBool(json, "isInput");
    m.offline = readBool(json, "offline");
    m.lineLevel = readBool(json, "lineLevel");
    m.hardwareType = readEnum<RemoteHardwareChannelType>(json, "hardwareType");
    m.analogInputType = readEnum<RemoteAnalogInputType>(json, "analogInputType");
    m.gain = readDouble(json, "gain");
    m.rawgain = readDouble(json, "rawgain");
    m.phaseInvert = readBool(json, "phaseInvert");
    m.phantomPower = readBool(json, "phantomPower");
    m.softLimit = readBool(json, "softLimit");
    m.group = readBool(json, "group");
    m.highPassFilter = readBool(json, "highPassFilter");
    m.insertEnable = readBool(json, "insertEnable");
    m.inputTypeIndex = readInt(json, "inputTypeIndex");
    m.inputTypeChoices = readStrings(json, "inputTypeChoices");
    return m;
}

// Copied field by field, so a field added to the struct is not carried over until it is named
// here. The target keeps its own `mixIndex` and so still stands for the same mixer position.
void RemoteChannelModel::copyFrom(const RemoteChannelModel& other) {
    element = other.element;
    name = other.name;
    isInput = other.isInput;
    hardwareType = other.hardwareType;
    analogInputType = other.analogInputType;
    inputTypeIndex = other.inputTypeIndex;
    inputTypeChoices = other.inputTypeChoices;
    lineLevel = other.lineLevel;
    gain = other.gain;
    rawgain = other.rawgain;
    phaseInvert = other.phaseInvert;
    phantomPower = other.phantomPower;
    softLimit = other.softLimit;
    group = other.group;
    highPassFilter = other.highPassFilter;
    insertEnable = other.insertEnable;
}

void RemoteChannelModel::setMixIndex(int64_t position) {
    if (position < 0) position = 0;
    // The comparison runs in 64 bits before the cast; a bare cast would wrap 4294967296 to 0,
    // while here it becomes 4294967295.
    constexpr int64_t largest = std::numeric_limits<uint32_t>::max();
    mixIndex = static_cast<uint32_t>(position > largest ? largest : position);
}

void RemoteChannelModel::setGain(std::optional<double> level, std::optional<RemoteValueRange> range) {
    // NaN and infinity count as no level, so neither reaches the JSON through these two fields.
    if (!level || !std::isfinite(*level)) {
        gain = 0.0;
        rawgain = 0.0;
        return;
    }
    const double minimum = range ? range->mMinimum : 0.0;
    const double maximum = range ? range->mMaximum : 64.0;
    const double width = maximum - minimum;
    rawgain = *level;
    // A level of 32 without a range gives (32 - 0) / 64 = 0.5; a level of 20 in a range of 10 to
    // 50 gives 10 / 40 = 0.25. With an unusable range only `gain` falls to 0, and `rawgain` keeps
    // the level.
    gain = (!std::isfinite(width) || width == 0.0) ? 0.0 : (*level - minimum) / width;
}

}  // namespace zelmar::network
