#pragma once

#include <memory>
#include <vector>

#include "control/toolkit/CustomNSView.h"
#include "device-model/ChangeSubscription.h"

namespace zelmar {

class AudioDevice;
class AudioOutputChannel;
class ChannelOutputRoutingBlock;
class OChannelStripView;

// One row of the output page: a line of output strips (one per analog output and one per pair of
// digital outputs) over a line of routing blocks (one per output pair), each block under the
// strips of its pair. Flipped; a dark band runs behind the strips' headers.
class IODeviceView : public CustomNSView {
public:
    explicit IODeviceView(appkit::Rect frame = {100, 100, 100, 1000});

    std::vector<std::shared_ptr<OChannelStripView>> channelStrips;
    std::vector<std::shared_ptr<ChannelOutputRoutingBlock>> outputRoutingBlocks;

    // Builds the strips and routing blocks of these outputs, replacing the previous ones.
    void populate(const std::vector<std::shared_ptr<AudioOutputChannel>>& channels);
    // The width the column asks the row to fill (0: the row's own width). A row narrower than
    // that shares the rest out among its digital pairs.
    double fillWidth = 0;

    // Places the strips side by side one point apart and the visible routing blocks below them,
    // and takes the strip line's width and the strips' and blocks' height. A digital pair's strip
    // is as wide as its routing block, which is wide enough for every source name (at least one
    // strip), and wider where the row fills `fillWidth`. Does nothing while either line is empty.
    void layout() override;
    bool isFlipped() const override { return true; }
    void drawRect(const appkit::Rect& dirtyRect) override;
};

// One unit of the larger interface on the output page: the row of its analog outputs and first
// digital pair, and, when it has more digital outputs, a row of those below. It lays itself out
// again when the unit goes offline or comes back, so that its strips and blocks cover themselves.
class ChoraleOutputView : public CustomNSView {
public:
    ChoraleOutputView();
    // A column that registers its offline callback (which holds it weakly) on populate.
    static std::shared_ptr<ChoraleOutputView> make() { return std::make_shared<ChoraleOutputView>(); }

    std::shared_ptr<AudioDevice> device;
    // The rows, top row first; also the column's subviews.
    std::vector<std::shared_ptr<IODeviceView>> outputViews;

    void populate(const std::shared_ptr<AudioDevice>& unit);
    // Stacks and lays out the rows and takes the widest row's width and their total height.
    void layout() override;
    bool isFlipped() const override { return true; }

private:
    // The unit's offline state, followed for the last populate().
    ChangeSubscriptions populated_;
};

}  // namespace zelmar
