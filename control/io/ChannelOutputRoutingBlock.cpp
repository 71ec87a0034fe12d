#include "control/io/ChannelOutputRoutingBlock.h"

#include "control/access/DeviceLookups.h"
#include "control/toolkit/BlockStyle.h"
#include "control/toolkit/CustomMenuView.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "control/toolkit/Ui.h"
#include "device-model/AudioDevice.h"
#include "device-model/AudioOutputChannel.h"
#include "device-model/CoreAudioNestedProperty.h"

namespace zelmar {

ChannelOutputRoutingBlock::ChannelOutputRoutingBlock(std::shared_ptr<AudioOutputChannel> ch, int index)
    : CustomNSView(appkit::zeroRect()), channel(std::move(ch)), channelIndex(index) {}

std::shared_ptr<ChannelOutputRoutingBlock> ChannelOutputRoutingBlock::make(const std::shared_ptr<AudioOutputChannel>& channel,
                                                                           int channelIndex) {
    auto block = std::make_shared<ChannelOutputRoutingBlock>(channel, channelIndex);
    block->build();
    return block;
}

void ChannelOutputRoutingBlock::build() {
    auto self = sharedAs<ChannelOutputRoutingBlock>();
    std::weak_ptr<ChannelOutputRoutingBlock> weak = self;
    const auto type = channel->hardwareType;

    // The block, two strips wide for an analog pair, and its menu.
    outputRoutingButton = std::make_shared<CustomMenuButton>(appkit::Rect{8, 4, 100, 16}, "Setting",
                                                             appkit::Color::black(), appkit::Color::white());
    const double width = type == HardwareChannelType::isAnalog ? 2 * ui::channelStripWidth + 1 : ui::channelStripWidth;
    setFrameSize({width, ui::outputRoutingBlockHeight});
    outputRoutingButton->setFrameSize({width - 16, 16});
    setWantsLayer(true);
    descriptor = "channelOutputRoutingBlock";

    // The menu follows the source list, rebuilt on every report so renamed sources show.
    fillMenu();
    subscriptions_.add(channel->source(), "FacetControl", [weak] {
        if (auto b = weak.lock()) {
            b->fillMenu();
            b->hardwareSync();
        }
    });
    outputRoutingButton->onClick = [weak](CustomButton&) {
        if (auto b = weak.lock()) b->routingChosen();
    };

    // The unit's offline flag and main output mode.
    if (auto owner = devices::ownerDevice(*channel)) {
        subscriptions_.add(owner->offline(), "FacetControl", [weak] {
            if (auto b = weak.lock()) b->layout();
        });
        subscriptions_.add(owner->mainOutMode(), "FacetControl", [weak] {
            if (auto b = weak.lock()) b->hardwareSync();
        });
    }

    // 7-8.
    if (type != HardwareChannelType::isPlayBack && type != HardwareChannelType::isMaster)
        outputRoutingButton->setHoverHelpKey("HardwareOutputSource");
    addSubview(outputRoutingButton);
    hardwareSync();
}

void ChannelOutputRoutingBlock::fillMenu() {
    if (auto source = channel->source()) outputRoutingButton->populate(*source);
}

void ChannelOutputRoutingBlock::hardwareSync() {
    auto source = channel->source();
    const auto index = source ? source->selectedIndex() : std::nullopt;
    if (!channel->sourceIsAvailable() || !index) {
        outputRoutingButton->setHidden(true);
        return;
    }
    outputRoutingButton->customMenuWindow()->menuView->setWithoutNotificationNested(*index);
    outputRoutingButton->setHidden(false);
}

void ChannelOutputRoutingBlock::layout() {
    auto owner = devices::ownerDevice(*channel);
    setOffline(!owner || owner->offline()->value().value_or(true));
    CustomNSView::layout();
}

void ChannelOutputRoutingBlock::routingChosen() {
    auto source = channel->source();
    const auto picked = outputRoutingButton->customMenuWindow()->menuView->pickedFlatIndex();
    if (!source || picked < 0) return;
    source->setSelectedIndex(static_cast<int>(picked));
    // A refused write brings no report: show the source the unit kept.
    if (source->selectedIndex() != picked) hardwareSync();
}

void ChannelOutputRoutingBlock::drawRect(const appkit::Rect&) {
    blocks::fillBlockBackground({0, 0, frame().width(), frame().height()});
}

}  // namespace zelmar
