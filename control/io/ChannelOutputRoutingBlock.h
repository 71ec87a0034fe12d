#pragma once

#include <functional>
#include <memory>

#include "control/toolkit/CustomButton.h"
#include "control/toolkit/CustomMenuButton.h"
#include "device-model/ChangeSubscription.h"

namespace zelmar {

class AudioOutputChannel;
class MenuBinding;

// The routing line under the output strips: the menu of what feeds one output pair, two strips
// wide for an analog pair, one for any other pair unless a source name needs more (the row widens
// the pair's strip with it). The menu hides while the main output mode takes the pair; the block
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

    // The narrowest width that shows every source the unit offers whole in the menu: two strips
    // for an analog pair, else one strip or the widest name with its margins.
    double fittedWidth() const;
    // Sizes the block and its menu (block width - 16) to `width`.
    void setBlockWidth(double width);

    // Covers the block while the unit is offline, gone or its offline flag does not read.
    void layout() override;
    bool isFlipped() const override { return true; }
    void drawRect(const appkit::Rect& dirtyRect) override;

private:
    void build();
    // The menu and the pair's source, followed with the unit's main output mode.
    std::shared_ptr<MenuBinding> routingBinding;
    // The unit's offline flag.
    ChangeSubscriptions subscriptions_;
};

}  // namespace zelmar
