#include "control/io/OChannelStripView.h"

#include <algorithm>
#include <cmath>

#include "control/access/DeviceViewAccess.h"
#include "control/access/MeterAccess.h"
#include "control/io/ChannelOutputBlock.h"
#include "control/io/ChoraleOutputView.h"
#include "control/io/IOMainView.h"
#include "control/io/OutputChannelHeader.h"
#include "control/toolkit/MeterBlocks.h"
#include "control/toolkit/Ui.h"
#include "device-model/AudioDevice.h"
#include "device-model/AudioOutputChannel.h"

namespace zelmar {

double outputMeterHeight(const OutputMeterSizing& s) {
    const int rows = std::max(s.rows, 1);
    const double available = s.pageHeight - ui::scrollbarHeight - s.outputBlocks * ui::outputBlockHeight -
                             rows * ui::headerHeight - rows * ui::outputRoutingBlockHeight;
    const double perRow = std::floor(available / rows);
    const double height = s.monitorMeterHeight && *s.monitorMeterHeight < perRow ? *s.monitorMeterHeight : perRow;
    // A page too short for its rows leaves the meters without height, never with a negative one.
    return std::max(height, 0.0);
}

namespace {

// What the primary window tells of the page the strips stand on.
OutputMeterSizing pageSizing() {
    OutputMeterSizing sizing;
    auto* views = deviceViewAccess();
    if (!views) return sizing;
    sizing.pageHeight = views->mixerContentHeight();
    if (auto page = views->ioView()) {
        for (const auto& column : page->cV->ioDeviceViews) {
            for (const auto& row : column->outputViews) {
                ++sizing.rows;
                if (row->channelStrips.empty()) continue;
                for (const auto& block : row->channelStrips.front()->blocks)
                    if (std::dynamic_pointer_cast<ChannelOutputBlock>(block)) ++sizing.outputBlocks;
            }
        }
    }
    if (auto meter = meterAccess() ? meterAccess()->firstMonitorMeterBlock() : nullptr) sizing.monitorMeterHeight = meter->frame().height();
    return sizing;
}

}  // namespace

OChannelStripView::OChannelStripView(std::shared_ptr<AudioOutputChannel> ch, int index)
    : CustomNSView({100, 100, 100, 100}), outputChannel(std::move(ch)), channelIndex(index) {}

std::shared_ptr<OChannelStripView> OChannelStripView::make(const std::shared_ptr<AudioOutputChannel>& channel, int index) {
    auto strip = std::make_shared<OChannelStripView>(channel, index);
    strip->build();
    return strip;
}

void OChannelStripView::build() {
    setWantsLayer(true);
    setLayerBackgroundColor(appkit::Color::rgb255(0, 0, 0));
    setLayerCornerRadius(0);
    setLayerBorderWidth(0);

    outputHeader = OutputChannelHeader::make(outputChannel, channelIndex);
    outputMeter = OutputMeterBlock::make(outputChannel);
    outputMeter->layoutType = MeterLayoutType::output;
    addSubview(outputHeader);
    addSubview(outputMeter);
    blocks = {outputHeader, outputMeter};

    const uint32_t element = outputChannel->element;
    if (outputChannel->hardwareType == HardwareChannelType::isAnalog || element == 13 || element == 14) {
        channelOutputBlock = ChannelOutputBlock::make(outputChannel, channelIndex);
        addSubview(channelOutputBlock);
        blocks.push_back(channelOutputBlock);
    }
}

void OChannelStripView::layout() {
    // The meter, as tall as the page allows every row and no taller than the monitor meter.
    const double meterHeight = outputMeterHeight(pageSizing());
    outputMeter->setFrameSize({outputMeter->frame().width(), meterHeight});
    outputMeter->setMeterHeight(meterHeight);

    // The blocks top down, a point apart after the meter; hidden ones take no room.
    double y = 0;
    for (size_t k = 0; k < blocks.size(); ++k) {
        auto& block = *blocks[k];
        if (block.isHidden()) continue;
        block.setFrameOrigin({0, y});
        // A block is drawn one strip wide; in a wider strip it spans the strip, drawn centred.
        block.setFrameSize({stripWidth, block.frame().height()});
        block.setBoundsOrigin({-std::round((stripWidth - ui::channelStripWidth) / 2), 0});
        y += block.frame().height();
        if (k > 0) y += 1;
    }
    setFrameSize({stripWidth, y});

    // The cover while the unit is offline, gone or its flag does not read.
    auto owner = std::dynamic_pointer_cast<AudioDevice>(outputChannel->owner());
    setOffline(!owner || owner->offline()->value().value_or(true));
    CustomNSView::layout();
}

}  // namespace zelmar
