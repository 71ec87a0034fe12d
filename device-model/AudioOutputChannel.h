#pragma once

#include "catalogue/ChannelSelectors.h"
#include "catalogue/DeviceSelectors.h"
#include "device-model/AudioChannel.h"
#include "device-model/CoreAudioBoolProperty.h"
#include "device-model/CoreAudioNestedProperty.h"
#include "device-model/CoreAudioStringProperty.h"
#include "device-model/CoreAudioTripletProperty.h"

namespace zelmar {

// An output channel: its name, output type, unity gain and the source of its stereo pair.
class AudioOutputChannel : public AudioChannel {
public:
    static std::shared_ptr<AudioOutputChannel> make(const std::shared_ptr<AudioObject>& owner, uint32_t element) {
        return makeStarted<AudioOutputChannel>(owner, element);
    }

    uint32_t defaultScope() const override { return platform::kAudioObjectPropertyScopeOutput; }
    std::shared_ptr<CoreAudioStringProperty> label() { return lazy(_label, catalogue::kChannelName); }
    std::shared_ptr<CoreAudioTripletProperty> outputType() { return lazy(_outputType, catalogue::kReferenceLevel); }
    // One source per stereo pair: element 16 + (element - 1) / 2. None for element 0.
    std::shared_ptr<CoreAudioNestedProperty> source();
    std::shared_ptr<CoreAudioBoolProperty> unityGain() { return lazy(_unityGain, catalogue::kUnityGain); }

    // Whether the output carries one of the speaker outputs of the main output mode.
    bool isActiveSpeakerChannel();
    // Whether the output's source can be chosen under the main output mode.
    bool sourceIsAvailable();

protected:
    friend class AudioChannel;
    using AudioChannel::AudioChannel;
    std::shared_ptr<CoreAudioStringProperty> _label;
    std::shared_ptr<CoreAudioTripletProperty> _outputType;
    std::shared_ptr<CoreAudioNestedProperty> _source;
    std::shared_ptr<CoreAudioBoolProperty> _unityGain;
};

}  // namespace zelmar
