/*
 * Assembles one mixer strip from its blocks and stacks them. build() creates the blocks, records
 * their order in one list and ends with layout(), which places whatever in that list is not
 * hidden. Hiding a block therefore only needs its flag changed and another layout(). When the
 * hardware focus changes, a hidden half of a linked pair asks the column that contains it to swap
 * sides, as the column decides which strips are visible.
 */
#include "control/mixer/MixerChannelStripView.h"

#include <algorithm>

#include "control/access/DeviceLookups.h"
#include "control/mixer/ChannelAux.h"
#include "control/mixer/ChannelHeader.h"
#include "control/mixer/ChannelInputBlock.h"
#include "control/mixer/MainMixer.h"
#include "control/mixer/MixerDeviceView.h"
#include "control/mixer/MixerMainView.h"
#include "control/mixer/MixerStyle.h"
#include "control/toolkit/CustomButton.h"
#include "control/toolkit/MeterBlocks.h"
#include "control/toolkit/Ui.h"
#include "device-model/AudioDevice.h"
#include "device-model/AudioInputChannel.h"

namespace zelmar {

// The element is read before ch is moved from, because channelIndex is declared before channel in
// the class. Reordering those members would break this.
MixerChannelStripView::MixerChannelStripView(std::shared_ptr<AudioInputChannel> ch)
    : channelIndex(static_cast<int>(ch->element) - 1), channel(std::move(ch)) {}

std::shared_ptr<MixerChannelStripView> MixerChannelStripView::make(const std::shared_ptr<AudioInputChannel>& channel) {
    auto strip = std::make_shared<MixerChannelStripView>(channel);
    strip->build();
    return strip;
}

void MixerChannelStripView::build() {
    setFrame({100, 100, 100, 100});
    setWantsLayer(true);
    setLayerBackgroundColor(appkit::Color::rgb255(0, 0, 0));
    setLayerCornerRadius(0);
    setLayerBorderWidth(0);

    channelInputBlock = ChannelInputBlock::make(channel, channelIndex);
    mainMixer = MainMixer::make(channel, channelIndex);
    addSubview(mainMixer);
    // One send per further mix; a channel that knows fewer than two mixes still gets three
    // blocks, whose controls stay hidden while their mixes have no values.
    const int faders = static_cast<int>(channel->faders().size());
    // A channel with 4 faders gets 3 sends, for mixes 1 to 3, as mix 0 belongs to the main block.
    const int sends = faders >= 2 ? faders - 1 : 3;
    for (int m = 1; m <= sends; ++m) {
        channelAux.push_back(ChannelAux::make(channel, m));
        addSubview(channelAux.back());
    }
    if (!channelAux.empty()) channelAux.back()->setAuxType();
    inputMeter = MeterBlock::make(channel, false);
    inputMeter->layoutType = MeterLayoutType::mixer;
    channelHeader = ChannelHeader::make(channel, channelIndex, false);
    addSubview(channelInputBlock);
    addSubview(channelHeader);
    addSubview(inputMeter);

    blocks = {channelHeader, inputMeter, channelInputBlock};
    // hideChannelBlock() relies on this order. With three sends the list has 7 entries: mix 3 at
    // 3, mix 2 at 4, mix 1 at 5 and the main mix at 6.
    for (auto it = channelAux.rbegin(); it != channelAux.rend(); ++it) blocks.push_back(*it);
    blocks.push_back(mainMixer);

    // The knob's focus belongs to the system: a unit's channel follows its parent's.
    if (auto owner = devices::ownerDevice(*channel)) {
        std::weak_ptr<MixerChannelStripView> weak = sharedAs<MixerChannelStripView>();
        subscriptions_.add(owner->_controlFocus(), "FacetControl", [weak] {
            if (auto strip = weak.lock()) strip->swapStereoStripIfNecessary();
        });
    }
    layout();
}

// The meter is sized first because its height enters the stack below. Hidden blocks take no space:
// visible blocks of 20, 100 and 50 points start at 0, 20 and 121.
void MixerChannelStripView::layout() {
    resizeToSpec(*inputMeter, inputMeter->layoutType);
    inputMeter->setMeterHeight(inputMeter->frame().height());
    // The meter block follows the header directly; every later block leaves a 1-point gap below.
    double y = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const auto& b = blocks[i];
        if (b->isHidden()) continue;
        b->setFrameOrigin({0, y});
        y += b->frame().height() + (i >= 1 ? 1 : 0);
    }
    const bool master = channel->hardwareType == HardwareChannelType::isMaster;
    setFrameSize({master ? ui::masterChannelStripWidth : ui::channelStripWidth, y + 11});
    // Offline unless the unit says it is not.
    auto owner = devices::ownerDevice(*channel);
    setOffline(!owner || owner->offline()->value().value_or(true));
    CustomNSView::layout();
}

// Does nothing while the strip is not inside a column or is not in the column's list.
void MixerChannelStripView::swapStereoStrip() {
    auto* column = dynamic_cast<MixerDeviceView*>(superview());
    if (!column) return;
    const auto& strips = column->channelStrips;
    auto it = std::find_if(strips.rbegin(), strips.rend(), [this](const auto& s) { return s.get() == this; });
    if (it == strips.rend()) return;
    // Turns the reverse iterator into a forward index: for the strip at 3 of 5, rend() - it is 4,
    // less 1 gives 3.
    column->swapStereoStrip(static_cast<size_t>(strips.rend() - it - 1), channelIndex);
}

// Both halves of a pair get the focus change, and the visible one returns at once. After a swap
// this strip is visible, so a repeated notice does not swap it back.
void MixerChannelStripView::swapStereoStripIfNecessary() {
    // Only the hidden half of a linked pair: a strip hidden because its input is off stays so.
    if (!isHidden() || !channel->getFocusNumber() || !channel->stereo()->value().value_or(false)) return;
    auto owner = devices::ownerDevice(*channel);
    if (!owner) return;
    const auto focus = owner->controlFocus();
    if (focus && *focus == *channel->getFocusNumber()) swapStereoStrip();
}

void MixerChannelStripView::hideChannelBlock(const CustomButton& button) {
    // Computed with signs, so an index beyond the list gives a negative k that the next test
    // rejects. With 7 blocks, index 0 gives 6 (main mix) and index 6 gives 0 (the header).
    const auto k = static_cast<int64_t>(blocks.size()) - 1 - button.index;
    if (k > 0 && k < static_cast<int64_t>(blocks.size())) blocks[static_cast<size_t>(k)]->setHidden(!button.state());
    layout();
}

}  // namespace zelmar
