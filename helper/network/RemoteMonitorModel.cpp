/*
 * Turns one monitor record into a JSON dictionary and back under the same key names, and derives
 * its two level fields from an attenuation. setLevel fills fields that toJSON writes, so it has to
 * run before the record is serialised.
 */
#include "helper/network/RemoteMonitorModel.h"

#include <cmath>

#include "helper/network/JSONFields.h"

namespace zelmar::network {

using namespace fields;

JSON RemoteMonitorModel::toJSON() const {
    JSON json = JSON::object();
    write(json, "value", value);
    write(json, "normalizedValue", normalizedValue);
    write(json, "mute", mute);
    write(json, "dim", dim);
    write(json, "sumToMono", sumToMono);
    write(json, "isHeadphone", isHeadphone);
    write(json, "sourceIndex", sourceIndex);
    write(json, "sourceChoices", sourceChoices);
    write(json, "subdeviceIndex", subdeviceIndex);
    write(json, "itemIndex", itemIndex);
    // The type is not optional, so it is stored directly and its key is present even when the
    // other fields are absent.
    json["monitorType"] = rawValue(monitorType);
    write(json, "offline", offline);
    return json;
}

std::optional<RemoteMonitorModel> RemoteMonitorModel::fromJSON(const JSON& json) {
    RemoteMonitorModel m;
    m.value = readDouble(json, "value");
    m.normalizedValue = readDouble(json, "normalizedValue");
    m.mute = readBool(json, "mute");
    m.dim = readBool(json, "dim");
    m.sumToMono = readBool(json, "sumToMono");
    m.isHeadphone = readBool(json, "isHeadphone");
    m.sourceIndex = readInt(json, "sourceIndex");
    m.sourceChoices = readStrings(json, "sourceChoices");
    m.subdeviceIndex = readInt(json, "subdeviceIndex");
    m.itemIndex = readInt(json, "itemIndex");
    m.monitorType = readEnum<RemoteMonitorType>(json, "monitorType").value_or(RemoteMonitorType::Main);
    m.offline = readBool(json, "offline");
    return m;
}

void RemoteMonitorModel::setLevel(std::optional<uint32_t> attenuation, std::optional<RemoteValueRange> range) {
    // Both fields are cleared together, so a reused record keeps no fraction from an earlier
    // level.
    if (!attenuation) {
        value.reset();
        normalizedValue.reset();
        return;
    }
    const double L = static_cast<double>(*attenuation);
    const double minimum = range ? range->mMinimum : -64.0;
    const double maximum = range ? range->mMaximum : 0.0;
    const double width = maximum - minimum;
    value = -L;
    // The fraction equals (value - minimum) / width and is not clamped. With the default range, an
    // attenuation of 16 gives 1 - 16 / 64 = 0.75, and 80 gives -0.25.
    if (!std::isfinite(width) || width == 0.0) normalizedValue.reset();
    else normalizedValue = 1.0 - (L + maximum) / width;
}

}  // namespace zelmar::network
