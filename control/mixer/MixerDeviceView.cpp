/*
 * Lays the strips of one unit side by side and decides which of them are visible. populate() makes
 * a strip for each mixer channel and links their fields for Tab. layout() then hides inputs that
 * are off and one half of each linked pair. The choice of half is kept in the strips' stereoSwap
 * flags, which swapStereoStrip() changes before it lays out again.
 */
#include "control/mixer/MixerDeviceView.h"

#include <algorithm>

#include "control/mixer/ChannelHeader.h"
#include "control/mixer/MainMixer.h"
#include "control/mixer/MixerChannelStripView.h"
#include "control/mixer/MixerStyle.h"
#include "control/toolkit/Ui.h"
#include "device-model/AudioDevice.h"

namespace zelmar {

// The given rectangle is ignored: the width starts at 0 and layout() sets the real size.
MixerDeviceView::MixerDeviceView(appkit::Rect) : CustomNSView({0, 0, 0, 862}) {
    setWantsLayer(true);
    setLayerBackgroundColor(appkit::Color::black());
    setLayerCornerRadius(0);
    setLayerBorderWidth(0);
}

void MixerDeviceView::populate(const std::shared_ptr<AudioDevice>& device) {
    channelStrips.clear();
    const auto& inputs = device->mixerChannels();
    for (size_t i = 0; i < inputs.size(); ++i) {
        auto strip = MixerChannelStripView::make(inputs[i]);
        channelStrips.push_back(strip);
        addSubview(strip);
        // Tab goes along each row of fields and from the last strip back to the first.
        if (i > 0) {
            const auto& previous = *channelStrips[i - 1];
            previous.channelHeader->channelLabel->setNextKeyView(strip->channelHeader->channelLabel);
            previous.mainMixer->faderLabel->setNextKeyView(strip->mainMixer->faderLabel);
            previous.mainMixer->nameLabel->setNextKeyView(strip->mainMixer->nameLabel);
        }
        // With three strips each row runs 0, 1, 2 and back to 0. A single strip links to itself.
        if (i + 1 == inputs.size()) {
            const auto& first = *channelStrips.front();
            strip->channelHeader->channelLabel->setNextKeyView(first.channelHeader->channelLabel);
            strip->mainMixer->faderLabel->setNextKeyView(first.mainMixer->faderLabel);
            strip->mainMixer->nameLabel->setNextKeyView(first.mainMixer->nameLabel);
        }
    }
    std::weak_ptr<MixerDeviceView> weak = sharedAs<MixerDeviceView>();
    // Ends the subscription to the unit shown before, so that its changes no longer lay out this
    // column.
    populated_.clear();
    populated_.add(device->offline(), "FacetControl", [weak] {
        if (auto column = weak.lock()) column->layout();
    });
}

void MixerDeviceView::layout() {
    CustomNSView::layout();
    if (channelStrips.empty()) return;
    const double height = channelStrips.front()->frame().height();
    double x = 0;
    for (const auto& strip : channelStrips) {
        const auto& ch = *strip->channel;
        const bool master = ch.hardwareType == HardwareChannelType::isMaster;
        const bool shown = master || strip->channel->enabled()->value().value_or(false);
        if (shown) {
            bool visible = true;
            if (strip->channel->stereo()->value().value_or(false)) {
                // With elements 3 and 4 linked, a clear flag shows 3 and a set flag shows 4. Both
                // halves must hold the same flag, otherwise both or neither would be visible.
                const bool even = ch.element % 2 == 0;
                visible = strip->stereoSwap ? even : !even;
            }
            strip->setHidden(!visible);
        } else {
            strip->setHidden(true);
            strip->mainMixer->monoStereoButton->setHovered(false);
        }
        if (!strip->isHidden()) {
            strip->setFrameOrigin({x, 0});
            // The width is already valid, since a strip lays itself out when built. Two 70-point
            // strips start at 0 and 71 and leave x at 142, so the column is 141 wide.
            x += strip->frame().width() + 1;
        }
        strip->layout();
    }
    // Without a visible strip the column is empty, not -1 wide.
    setFrameSize({std::max(0.0, x - 1), height});
}

void MixerDeviceView::swapStereoStrip(size_t index, int channelIndex) {
    if (index >= channelStrips.size()) return;
    auto& strip = *channelStrips[index];
    strip.stereoSwap = !strip.stereoSwap;
    // The partner is the previous strip for a right side, the next for a left side; a strip at
    // either end of the list may have none.
    const bool right = channelIndex % 2 != 0;
    // The partner copies the new flag instead of toggling its own, so the two agree afterwards
    // even if they differed before.
    if (right && index > 0) channelStrips[index - 1]->stereoSwap = strip.stereoSwap;
    if (!right && index + 1 < channelStrips.size()) channelStrips[index + 1]->stereoSwap = strip.stereoSwap;
    layout();
}

// Paints just the header band across the full width, whatever part is asked for.
void MixerDeviceView::drawRect(const appkit::Rect&) { mixer::fillBlockBackground({0, 0, frame().width(), ui::headerHeight}); }

}  // namespace zelmar
