#pragma once

#include <memory>
#include <vector>

#include "control/toolkit/CustomNSView.h"
#include "device-model/ChangeSubscription.h"

namespace zelmar {

class AudioInputChannel;
class ChannelAux;
class ChannelHeader;
class ChannelInputBlock;
class MainMixer;
class CustomButton;
class MeterBlock;

// One mixer strip: the blocks of one mixer input, stacked from the top in the order of `blocks`
// (header, input meter, input settings, the sends from the highest mix down to mix 1, main mix).
// Block number (count - 1 - m) shows mix m. It covers itself while its unit is offline, and shows
// the other half of a linked pair when the hardware knob's focus moves there.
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
    // Stacks the visible blocks, sizes the strip and the input meter block for the sends shown,
    // and covers the strip while its unit is offline (or its state cannot be read).
    void layout() override;
    // Has the column show the other side of this strip's stereo pair.
    virtual void swapStereoStrip();
    // Swaps when this strip is the hidden half of a linked pair and the knob's focus is on it.
    virtual void swapStereoStripIfNecessary();
    // Shows (button on) or hides (off) the block that `button.index` addresses (0 the main mix,
    // k the send of mix k); the header and indexes past it change nothing. Lays out in any case.
    void hideChannelBlock(const CustomButton& button);

private:
    void build();
    // What the strip follows; ends with it.
    ChangeSubscriptions subscriptions_;
};

}  // namespace zelmar
