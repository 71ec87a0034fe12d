#pragma once

#include <optional>
#include <string>
#include <vector>

#include "helper/network/JSONForward.h"
#include "helper/network/RemoteChannelModel.h"
#include "helper/network/RemoteEnums.h"
#include "helper/network/RemoteMonitorModel.h"

namespace zelmar::network {

// One served device as remote clients see it: identity, model, device-wide monitoring settings,
// its four lists of monitor outputs and (in the full form) its input channels.
struct RemoteDeviceModel {
    std::string deviceId;  // travels as "id"
    std::string name;
    RemoteDeviceModelType modelType = RemoteDeviceModelType::Unknown;
    std::optional<std::string> manufName;
    std::optional<bool> talkbackOn;
    std::optional<std::vector<RemoteChannelModel>> inputChannels;
    RemoteMainOutMode mainOutMode = RemoteMainOutMode::Speaker;
    RemoteSpeakerSet speakerSet = RemoteSpeakerSet::main;
    std::optional<std::vector<RemoteMonitorModel>> mainOuts;
    std::optional<std::vector<RemoteMonitorModel>> hp1Outs;
    std::optional<std::vector<RemoteMonitorModel>> hp2Outs;
    std::optional<std::vector<RemoteMonitorModel>> altOuts;

    // The full form; the update form (true) leaves "inputChannels" out.
    JSON toJSON(bool update = false) const;
    // None when "id" or "name" is missing or not a string. A missing or invalid model type, main
    // output mode or speaker set reads as Unknown, Speaker and main.
    static std::optional<RemoteDeviceModel> fromJSON(const JSON& json);

    // Replaces the first channel with the same `mixIndex`, or appends; nothing without a list.
    void updateOrAppendInputChannel(const RemoteChannelModel& channel);

    bool operator==(const RemoteDeviceModel&) const = default;
};

}  // namespace zelmar::network
