/*
 * Converts a device record with its nested channel and monitor lists to and from JSON, and merges
 * single channel records into the channel list. Each list element is converted by its own model
 * type, while enumerations travel as raw numbers. The channel list has to exist before channels
 * can be merged into it.
 */
#include "helper/network/RemoteDeviceModel.h"

#include "helper/network/JSONFields.h"

namespace zelmar::network {

using namespace fields;

JSON RemoteDeviceModel::toJSON(bool update) const {
    JSON json = JSON::object();
    json["id"] = deviceId;
    json["name"] = name;
    json["modelType"] = rawValue(modelType);
    write(json, "manufName", manufName);
    write(json, "talkbackOn", talkbackOn);
    if (!update) writeModels(json, "inputChannels", inputChannels);
    writeModels(json, "mainOuts", mainOuts);
    writeModels(json, "hp1Outs", hp1Outs);
    writeModels(json, "hp2Outs", hp2Outs);
    writeModels(json, "altOuts", altOuts);
    json["mainOutMode"] = rawValue(mainOutMode);
    json["speakerSet"] = rawValue(speakerSet);
    return json;
}

std::optional<RemoteDeviceModel> RemoteDeviceModel::fromJSON(const JSON& json) {
    auto id = readString(json, "id");
    auto name = readString(json, "name");
    // Both strings are checked before anything is moved out of them, so a rejected dictionary
    // never yields a half-filled record.
    if (!id || !name) return std::nullopt;
    RemoteDeviceModel m;
    m.deviceId = std::move(*id);
    m.name = std::move(*name);
    m.modelType = readEnum<RemoteDeviceModelType>(json, "modelType").value_or(RemoteDeviceModelType::Unknown);
    m.manufName = readString(json, "manufName");
    m.talkbackOn = readBool(json, "talkbackOn");
    m.inputChannels = readModels<RemoteChannelModel>(json, "inputChannels");
    m.mainOutMode = readEnum<RemoteMainOutMode>(json, "mainOutMode").value_or(RemoteMainOutMode::Speaker);
    m.speakerSet = readEnum<RemoteSpeakerSet>(json, "speakerSet").value_or(RemoteSpeakerSet::main);
    m.mainOuts = readModels<RemoteMonitorModel>(json, "mainOuts");
    m.hp1Outs = readModels<RemoteMonitorModel>(json, "hp1Outs");
    m.hp2Outs = readModels<RemoteMonitorModel>(json, "hp2Outs");
    m.altOuts = readModels<RemoteMonitorModel>(json, "altOuts");
    return m;
}

void RemoteDeviceModel::updateOrAppendInputChannel(const RemoteChannelModel& channel) {
    if (!inputChannels) return;
    for (RemoteChannelModel& existing : *inputChannels) {
        // `mixIndex` alone decides the match; `element` and the name may differ.
        if (existing.mixIndex == channel.mixIndex) {
            // Plain assignment replaces the whole record, including `offline` and the meter fields
            // that copyFrom would leave alone.
            existing = channel;
            return;
        }
    }
    inputChannels->push_back(channel);
}

}  // namespace zelmar::network
