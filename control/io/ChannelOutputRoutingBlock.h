#pragma once

#include <functional>
#include <memory>

#include "control/toolkit/CustomButton.h"
#include "control/toolkit/CustomMenuButton.h"
#include "device-model/ChangeSubscription.h"

namespace zelmar {

class AudioOutputChannel;

// The routing line under the output strips: the menu of what feeds one output pair, two strips
// wide for an analog pair. The menu hides while the main output mode takes the pair; the block
// covers itself while its unit is offline. Flipped.
class ChannelOutputRoutingBlock : public CustomNSView {
public:
    static std::shared_ptr<ChannelOutputRoutingBlock> make(const std::shared_ptr<AudioOutputChannel>& channel,
                                                           int channelIndex);
    ChannelOutputRoutingBlock(std::shared_ptr<AudioOutputChannel> channel, int channelIndex);

    std::shared_ptr<CustomMenuButton> outputRoutingButton;
    // The first output of the pair.
    std::shared_ptr<AudioOutputChannel> channel;
    // The block's (even) position in its row.
    int channelIndex;

    // Shows the pair's current source, or hides the menu when the source does not read or is
    // not available under the main output mode.
    void hardwareSync();
    // Covers the block while the unit is offline, gone or its offline flag does not read.
    void layout() override;
    // The menu's choice writes the picked source; a refused one shows the kept source at once.
    void routingChosen();
    bool isFlipped() const override { return true; }
    void drawRect(const appkit::Rect& dirtyRect) override;

private:
    void build();
    // Fills the menu from the pair's source list.
    void fillMenu();
    // What the block follows (the source list, the unit's offline flag and output mode).
    ChangeSubscriptions subscriptions_;
};

}  // namespace zelmar
