/*
 * Turns one unit's output channels into the column the output page shows for it. populate() works
 * downwards, from the unit to its rows and from a row's channels to strips and routing blocks;
 * layout() works upwards, with a row taking its size from its strips and blocks and the column
 * taking its size from the rows. The column may lay a row out twice, first at the row's own width
 * and then with fillWidth set to the widest row's. populate() places nothing itself, so a layout()
 * has to follow it.
 */
#include "control/io/ChoraleOutputView.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "control/io/ChannelOutputRoutingBlock.h"
#include "control/io/OChannelStripView.h"
#include "control/toolkit/Ui.h"
#include "device-model/AudioDevice.h"
#include "device-model/AudioOutputChannel.h"
#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/Palette.h"

namespace zelmar {

// ---- IODeviceView -------------------------------------------------------------------------------

IODeviceView::IODeviceView(appkit::Rect frame) : CustomNSView(frame) {
    setWantsLayer(true);
    setLayerCornerRadius(0);
    setLayerBorderWidth(0);
}

// The position in `channels` decides the pairing: an even index is a pair's first output, so the
// list has to begin with one. Four analog outputs followed by two digital ones give five strips,
// at 0 to 4, and three routing blocks, at 0, 2 and 4.
void IODeviceView::populate(const std::vector<std::shared_ptr<AudioOutputChannel>>& channels) {
    // Clearing the vectors does not detach the old views, so they leave the row first.
    for (const auto& strip : channelStrips) strip->removeFromSuperview();
    for (const auto& block : outputRoutingBlocks) block->removeFromSuperview();
    channelStrips.clear();
    outputRoutingBlocks.clear();
    for (size_t k = 0; k < channels.size(); ++k) {
        const auto& channel = channels[k];
        const int index = static_cast<int>(k);
        const bool even = k % 2 == 0;
        // Every analog output has a strip; a digital pair one, on its first output.
        if (channel->hardwareType == HardwareChannelType::isAnalog ||
            (channel->hardwareType == HardwareChannelType::isDigital && even)) {
            channelStrips.push_back(OChannelStripView::make(channel, index));
            addSubview(channelStrips.back());
        }
        // Every pair has a routing block, whatever its kind.
        if (even) {
            outputRoutingBlocks.push_back(ChannelOutputRoutingBlock::make(channel, index));
            addSubview(outputRoutingBlocks.back());
        }
    }
}

void IODeviceView::layout() {
    // The front() calls further down need an element in both lines.
    if (channelStrips.empty() || outputRoutingBlocks.empty()) return;
    const auto countVisible = [](const auto& views) {
        return static_cast<size_t>(std::count_if(views.begin(), views.end(), [](const auto& v) { return !v->isHidden(); }));
    };
    const size_t visibleStrips = countVisible(channelStrips);
    // The digital pairs, each strip with the routing block of its first output: both as wide as
    // the block needs for its source names.
    std::vector<std::pair<OChannelStripView*, ChannelOutputRoutingBlock*>> pairs;
    // Strip and block find each other by channelIndex, because their places in the two vectors
    // differ: the strip of a digital pair behind four analog outputs is the fifth, its block the
    // third.
    for (const auto& strip : channelStrips) {
        if (strip->outputChannel->hardwareType == HardwareChannelType::isAnalog) continue;
        for (const auto& block : outputRoutingBlocks)
            if (block->channelIndex == strip->channelIndex) pairs.emplace_back(strip.get(), block.get());
    }
    // Both widths change together, or the blocks would drift away from the strips above them.
    auto setPairWidth = [](const std::pair<OChannelStripView*, ChannelOutputRoutingBlock*>& pair, double width) {
        pair.first->stripWidth = width;
        pair.second->setBlockWidth(width);
    };
    // Every layout starts again from the fitted width, so widening from an earlier pass does not
    // add up.
    for (const auto& pair : pairs) setPairWidth(pair, pair.second->fittedWidth());
    auto placeStrips = [&] {
        double x = 0;
        for (size_t k = 0; k < channelStrips.size(); ++k) {
            auto& strip = *channelStrips[k];
            // The strip lays itself out before its frame is read, so that a width set just before
            // counts in x.
            strip.layout();
            strip.setFrameOrigin({x, 0});
            x += strip.frame().width();
            if (k + 1 < visibleStrips) x += 1;
        }
        return x;
    };
    double stripLine = placeStrips();
    // What the row lacks of the column's width goes to its digital pairs, in whole points, so
    // that no row ends short of the others.
    if (const double missing = std::floor(fillWidth - stripLine); missing > 0 && !pairs.empty()) {
        const auto count = static_cast<double>(pairs.size());
        // Whole points are shared evenly and the remainder goes one by one to the first pairs: 8
        // missing points over 3 pairs give 2 each with 2 left, so the pairs grow by 3, 3 and 2.
        const double each = std::floor(missing / count);
        double rest = missing - each * count;
        for (const auto& pair : pairs) {
            setPairWidth(pair, pair.first->stripWidth + each + (rest > 0 ? 1 : 0));
            rest -= 1;
        }
        // Widening one strip moves all strips to its right, so the line is placed again and
        // measured anew.
        stripLine = placeStrips();
    }
    const double stripHeight = channelStrips.front()->frame().height();

    const size_t visibleBlocks = countVisible(outputRoutingBlocks);
    double x = 0;
    for (size_t k = 0; k < outputRoutingBlocks.size(); ++k) {
        auto& block = *outputRoutingBlocks[k];
        if (block.isHidden()) continue;
        block.setFrameOrigin({x, stripHeight});
        block.layout();
        x += block.frame().width();
        if (k + 1 < visibleBlocks) x += 1;
    }
    setFrameSize({stripLine, stripHeight + outputRoutingBlocks.front()->frame().height()});
}

void IODeviceView::drawRect(const appkit::Rect&) {
    appkit::setFillColor(appkit::palette::windowBackground());
    appkit::rectFill({0, 0, frame().width(), ui::headerHeight});
}

// ---- ChoraleOutputView --------------------------------------------------------------------------

ChoraleOutputView::ChoraleOutputView() : CustomNSView(appkit::zeroRect()) {
    setWantsLayer(true);
    setLayerBackgroundColor(appkit::Color::rgb255(0, 0, 0));
    setLayerCornerRadius(0);
    setLayerBorderWidth(0);
}

void ChoraleOutputView::populate(const std::shared_ptr<AudioDevice>& unit) {
    device = unit;
    for (const auto& row : outputViews) row->removeFromSuperview();
    outputViews.clear();
    if (!device) return;
    auto addRow = [this](const std::vector<std::shared_ptr<AudioOutputChannel>>& channels) {
        auto row = std::make_shared<IODeviceView>();
        row->populate(channels);
        outputViews.push_back(row);
        addSubview(row);
    };
    addRow(device->topOutputPageChannels());
    if (!device->bottomOutputPageChannels().empty()) addRow(device->bottomOutputPageChannels());

    // The callback holds the column weakly, so that the registration does not keep a discarded
    // column alive. sharedAs() relies on a shared_ptr owning the column, as make() provides.
    std::weak_ptr<ChoraleOutputView> weak = sharedAs<ChoraleOutputView>();
    populated_.clear();
    populated_.add(device->offline(), "FacetControl", [weak] {
        if (auto column = weak.lock()) column->layout();
    });
}

void ChoraleOutputView::layout() {
    double width = 0, height = 0;
    for (size_t k = 0; k < outputViews.size(); ++k) {
        auto& row = *outputViews[k];
        // The second row reads the first row's height, which is current because the first was laid
        // out one turn earlier.
        row.setFrameOrigin({0, k == 0 ? 0 : outputViews.front()->frame().height()});
        // With the old fillWidth still set, a widened row would report that width again and the
        // column could not become narrower.
        row.fillWidth = 0;
        row.layout();
        width = std::max(width, row.frame().width());
        height += row.frame().height();
    }
    // The rows share the column's width: a narrower row widens its digital pairs to it, so that
    // no empty space opens beside it.
    for (const auto& row : outputViews) {
        // With rows of 600 and 450 points only the second is laid out again, and it spreads the
        // missing 150 over its digital pairs.
        if (row->frame().width() >= width) continue;
        row->fillWidth = width;
        row->layout();
    }
    setFrameSize({width, height});
}

}  // namespace zelmar
