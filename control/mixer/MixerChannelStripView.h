#pragma once

#include <memory>
#include <vector>

#include "control/toolkit/CustomNSView.h"

namespace zelmar {

class AudioInputChannel;
class ChannelAux;
class ChannelHeader;
class ChannelInputBlock;
class MainMixer;
class MeterBlock;

// One mixer strip: the blocks of one mixer input, stacked from the top in the order of `blocks`
// (header, input meter, input settings, the sends from the highest mix down to mix 1, main mix).
// Block number (count - 1 - m) shows mix m.
class MixerChannelStripView : public CustomNSView {
public:
    // Makes the strip with its blocks.
    static std::shared_ptr<MixerChannelStripView> make(const std::shared_ptr<AudioInputChannel>& channel);
    explicit MixerChannelStripView(std::shared_ptr<AudioInputChannel> channel);

    // The channel's element - 1: even for the left side of a stereo pair.
    int channelIndex = 0;
    std::shared_ptr<MeterBlock> inputMeter;
    std::shared_ptr<ChannelInputBlock> channelInputBlock;
    // The send blocks, mix 1 first.
    std::vector<std::shared_ptr<ChannelAux>> channelAux;
    std::shared_ptr<MainMixer> mainMixer;
    std::shared_ptr<ChannelHeader> channelHeader;
    std::shared_ptr<AudioInputChannel> channel;
    // Whether the right side of a linked pair is shown instead of the left.
    bool stereoSwap = false;
    std::vector<std::shared_ptr<CustomNSView>> blocks;

    bool isFlipped() const override { return true; }
    // Stacks the visible blocks and sizes the input meter block for the sends shown.
    void layout() override;
    // Has the column show the other side of this strip's stereo pair.
    void swapStereoStrip();

private:
    void build();
};

}  // namespace zelmar
