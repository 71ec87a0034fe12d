#pragma once

#include <memory>
#include <vector>

#include "control/toolkit/CustomNSView.h"
#include "device-model/ChangeSubscription.h"

namespace zelmar {

class AudioDevice;
class MixerChannelStripView;

// The column of strips of one device: one strip per mixer input, of which only the inputs shown
// in the mixer appear, one strip per linked stereo pair, side by side with a 1-point gap.
class MixerDeviceView : public CustomNSView {
public:
    explicit MixerDeviceView(appkit::Rect frame = {});

    std::vector<std::shared_ptr<MixerChannelStripView>> channelStrips;

    // Makes the strips of the device's mixer inputs, rings the Tab order of their name and value
    // fields, and lays the column out again whenever the device goes offline or comes back.
    void populate(const std::shared_ptr<AudioDevice>& device);
    // Decides which strips show, places them and takes their total width.
    void layout() override;
    // Flips which side of the pair of the strip at `index` is shown.
    void swapStereoStrip(size_t index, int channelIndex);
    bool isFlipped() const override { return true; }
    void drawRect(const appkit::Rect& dirtyRect) override;

private:
    // The device's offline state, followed for the last populate().
    ChangeSubscriptions populated_;
};

}  // namespace zelmar
