#include "control/mixer/MixerChannelStripView.h"

#include <algorithm>

#include "control/mixer/ChannelBlockView.h"
#include "control/mixer/ChannelInputBlock.h"
#include "control/mixer/MixerDeviceView.h"
#include "control/mixer/MixerMainView.h"
#include "control/toolkit/MeterBlocks.h"
#include "control/toolkit/Ui.h"
#include "device-model/AudioInputChannel.h"

namespace zelmar {

MixerChannelStripView::MixerChannelStripView(std::shared_ptr<AudioInputChannel> ch)
    : channelIndex(static_cast<int>(ch->element) - 1), channel(std::move(ch)) {}

std::shared_ptr<MixerChannelStripView> MixerChannelStripView::make(const std::shared_ptr<AudioInputChannel>& channel) {
    auto strip = std::make_shared<MixerChannelStripView>(channel);
    strip->build();
    return strip;
}

void MixerChannelStripView::build() {
    const bool master = channel->hardwareType == HardwareChannelType::isMaster;
    setFrame({0, 0, master ? ui::masterChannelStripWidth : ui::channelStripWidth, 0});

    channelHeader = ChannelHeader::make(channel, channelIndex, false);
    inputMeter = MeterBlock::make(channel, false);
    inputMeter->layoutType = MeterLayoutType::mixer;
    inputMeter->setFrameSize({frame().width(), ui::componentHeight});
    channelInputBlock = ChannelInputBlock::make(channel, channelIndex);
    // One send per further mix; a channel that knows fewer than two mixes still gets three
    // blocks, whose controls stay hidden while their mixes have no values.
    const int faders = static_cast<int>(channel->faders().size());
    const int sends = faders >= 2 ? faders - 1 : 3;
    for (int m = 1; m <= sends; ++m) channelAux.push_back(ChannelAux::make(channel, m));
    if (!channelAux.empty()) channelAux.back()->setAuxType();
    mainMixer = MainMixer::make(channel, channelIndex);

    blocks = {channelHeader, inputMeter, channelInputBlock};
    for (auto it = channelAux.rbegin(); it != channelAux.rend(); ++it) blocks.push_back(*it);
    blocks.push_back(mainMixer);
    for (const auto& b : blocks) addSubview(b);
    layout();
}

void MixerChannelStripView::layout() {
    CustomNSView::layout();
    resizeToSpec(*inputMeter, inputMeter->layoutType);
    inputMeter->setMeterHeight(inputMeter->frame().height());
    // The meter block follows the header directly; every later block leaves a 1-point gap below.
    double y = 0;
    for (const auto& b : blocks) {
        if (b->isHidden()) continue;
        b->setFrameOrigin({0, y});
        y += b->frame().height();
        if (b != blocks.front()) y += 1;
    }
    setFrameSize({frame().width(), y + 11});
}

void MixerChannelStripView::swapStereoStrip() {
    auto* column = dynamic_cast<MixerDeviceView*>(superview());
    if (!column) return;
    const auto& strips = column->channelStrips;
    auto it = std::find_if(strips.begin(), strips.end(), [this](const auto& s) { return s.get() == this; });
    if (it == strips.end()) return;
    column->swapStereoStrip(static_cast<size_t>(it - strips.begin()), channelIndex);
}

}  // namespace zelmar
