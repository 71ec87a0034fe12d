#pragma once

#include <memory>

#include "control/toolkit/CustomNSView.h"
#include "control/toolkit/CustomTextView.h"
#include "device-model/ChangeSubscription.h"

namespace zelmar {

class AudioOutputChannel;

// The name band at the top of an output strip; digital and playback outputs show their pair's
// joint name. Not editable.
class OutputChannelHeader : public CustomNSView {
public:
    static std::shared_ptr<OutputChannelHeader> make(const std::shared_ptr<AudioOutputChannel>& channel, int index);
    OutputChannelHeader(std::shared_ptr<AudioOutputChannel> channel, int index);

    std::shared_ptr<CustomTextView> channelLabel;
    double borderWidth = 2;
    double componentHeight = 20;
    std::shared_ptr<AudioOutputChannel> channel;
    int channelIndex = 0;
    double textSize = 12;

    bool isFlipped() const override { return true; }
    void hardwareSync();

private:
    void build();
    // What the header follows; ends with it.
    ChangeSubscriptions subscriptions_;
};

}  // namespace zelmar
