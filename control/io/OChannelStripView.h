#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "control/toolkit/CustomNSView.h"
#include "control/toolkit/Ui.h"

namespace zelmar {

class AudioOutputChannel;
class ChannelOutputBlock;
class OutputChannelHeader;
class OutputMeterBlock;

// The inputs of an output meter's height: the height of the page, the rows on it, the output
// blocks among the rows' first strips, and the monitor column's meter, which no output meter
// outgrows. Absent members leave the height to the others.
struct OutputMeterSizing {
    double pageHeight = 0;
    int rows = 0;
    int outputBlocks = 0;
    std::optional<double> monitorMeterHeight;
};

// The height of every output meter on the page: what the page leaves for one row's meter after
// the scroller, the output blocks, the headers and the routing blocks, but no more than the
// monitor column's meter, and never below 0.
double outputMeterHeight(const OutputMeterSizing& sizing);

// One output (an analog output or a digital pair) on the output page: its header, its meter and,
// for analog outputs and the outputs at elements 13 and 14, its output block, stacked top down.
// The meter is sized so that every row fits the page; the strip covers itself while its unit is
// offline. Flipped, opaque black.
class OChannelStripView : public CustomNSView {
public:
    static std::shared_ptr<OChannelStripView> make(const std::shared_ptr<AudioOutputChannel>& channel, int index);
    OChannelStripView(std::shared_ptr<AudioOutputChannel> channel, int index);

    std::shared_ptr<AudioOutputChannel> outputChannel;
    int channelIndex;
    std::shared_ptr<OutputChannelHeader> outputHeader;
    std::shared_ptr<OutputMeterBlock> outputMeter;
    // Absent on outputs without an output block.
    std::shared_ptr<ChannelOutputBlock> channelOutputBlock;
    // Header, meter, then the output block when there is one.
    std::vector<std::shared_ptr<CustomNSView>> blocks;

    // A digital pair's strip is as wide as its routing block, one strip or more (its row decides;
    // see IODeviceView::layout): its blocks widen with it, their content centred.
    double stripWidth = ui::channelStripWidth;

    // Sizes the meter from the primary window's pages, stacks the blocks, sizes the strip to
    // `stripWidth` and shows or hides the offline cover.
    void layout() override;
    bool isFlipped() const override { return true; }

private:
    void build();
};

}  // namespace zelmar
