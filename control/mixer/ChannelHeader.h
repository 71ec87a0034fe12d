#pragma once

#include <memory>
#include <string>

#include "control/toolkit/CustomNSView.h"
#include "control/toolkit/CustomTextView.h"
#include "device-model/ChangeSubscription.h"

namespace zelmar {

class AudioInputChannel;

// The name band at the top of a mixer strip: the input's name, or one name for a linked pair,
// edited in place.
class ChannelHeader : public CustomNSView {
public:
    static std::shared_ptr<ChannelHeader> make(const std::shared_ptr<AudioInputChannel>& channel, int index,
                                               bool ignoreMixerStereo);
    ChannelHeader(std::shared_ptr<AudioInputChannel> channel, int index, bool ignoreMixerStereo);

    // True: digital and playback inputs are paired by their kind, not by the mixer's link.
    bool ignoreMixerStereo;
    std::shared_ptr<CustomTextView> channelLabel;
    double borderWidth = 2;
    std::shared_ptr<AudioInputChannel> channel;
    int channelIndex = 0;
    double textSize = 12;

    bool isFlipped() const override { return true; }
    void hardwareSync();
    // Writes the typed name (to both inputs of a linked pair when typed on its left strip).
    void channelLabelAction();

private:
    void build();
    // What the header follows; ends with it.
    ChangeSubscriptions subscriptions_;
};

}  // namespace zelmar
