/*
 * Shows an output's source as a menu in a block of its own, kept in step with the device model.
 * make() creates the block and then runs build(), which sizes it, binds the menu to the channel's
 * source and subscribes to the owning device. Model reports refresh the menu through the binding,
 * while a change of the offline flag runs layout(). fittedWidth() only measures the room the
 * source names need; setBlockWidth() is what applies a width.
 */
#include "control/io/ChannelOutputRoutingBlock.h"

#include <algorithm>
#include <cmath>

#include "control/access/DeviceLookups.h"
#include "control/binding/MenuBinding.h"
#include "control/toolkit/BlockStyle.h"
#include "control/toolkit/CustomMenuView.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "control/toolkit/Ui.h"
#include "device-model/AudioDevice.h"
#include "device-model/AudioOutputChannel.h"
#include "device-model/CoreAudioNestedProperty.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/FontTable.h"

namespace zelmar {

// The frame stays empty until build() sizes it. The channel must not be null, since the other
// methods dereference it.
ChannelOutputRoutingBlock::ChannelOutputRoutingBlock(std::shared_ptr<AudioOutputChannel> ch, int index)
    : CustomNSView(appkit::zeroRect()), channel(std::move(ch)), channelIndex(index) {}

std::shared_ptr<ChannelOutputRoutingBlock> ChannelOutputRoutingBlock::make(const std::shared_ptr<AudioOutputChannel>& channel,
                                                                           int channelIndex) {
    // build() needs a shared pointer to the block itself, which exists only after make_shared
    // returns.
    auto block = std::make_shared<ChannelOutputRoutingBlock>(channel, channelIndex);
    block->build();
    return block;
}

void ChannelOutputRoutingBlock::build() {
    auto self = sharedAs<ChannelOutputRoutingBlock>();
    // The subscription holds the block weakly, so it does not keep its own owner alive.
    std::weak_ptr<ChannelOutputRoutingBlock> weak = self;
    const auto type = channel->hardwareType;

    // The block, two strips wide for an analog pair, and its menu.
    outputRoutingButton = std::make_shared<CustomMenuButton>(appkit::Rect{8, 4, 100, 16}, "Setting",
                                                             appkit::Color::black(), appkit::Color::white());
    // Must follow the button's creation, because setBlockWidth() resizes the button too and
    // replaces its initial width of 100.
    setBlockWidth(type == HardwareChannelType::isAnalog ? 2 * ui::channelStripWidth + 1 : ui::channelStripWidth);
    setWantsLayer(true);
    descriptor = "channelOutputRoutingBlock";

    // The pair's source: the menu is filled again at every report so renamed sources show, and
    // hides while the source does not read or the main output mode takes the pair. A refused
    // pick shows the source the unit kept.
    std::weak_ptr<AudioOutputChannel> weakChannel = channel;
    routingBinding = MenuBinding::bind(outputRoutingButton, MenuBinding::Source([weakChannel] {
                                           auto ch = weakChannel.lock();
                                           auto choice = BoundChoice::of(ch ? ch->source() : std::shared_ptr<CoreAudioNestedProperty>());
                                           // Swapping in a read that yields nothing makes an
                                           // unavailable source look unread, which is what hides
                                           // the menu.
                                           if (ch && !ch->sourceIsAvailable()) choice.read = [] { return std::optional<int64_t>(); };
                                           return choice;
                                       }),
                                       {.refill = true});

    // The unit's offline flag and main output mode.
    if (auto owner = devices::ownerDevice(*channel)) {
        subscriptions_.add(owner->offline(), "FacetControl", [weak] {
            if (auto b = weak.lock()) b->layout();
        });
        // The mode affects whether the source is available, so a change of it must show the menu
        // anew.
        routingBinding->follow(owner->mainOutMode());
    }

    // 7-8.
    if (type != HardwareChannelType::isPlayBack && type != HardwareChannelType::isMaster)
        outputRoutingButton->setHoverHelpKey("HardwareOutputSource");
    addSubview(outputRoutingButton);
}

// A widest name of 83.4 gives ceil(83.4 + 8) + 16 = 108. The strip width is the lower bound, and
// the result when no names can be read. Analog pairs keep their fixed double width.
double ChannelOutputRoutingBlock::fittedWidth() const {
    if (channel->hardwareType == HardwareChannelType::isAnalog) return 2 * ui::channelStripWidth + 1;
    // The menu's title is centred in the button, clear of its rounded edge.
    constexpr double buttonInset = 16, textMargin = 4;
    appkit::TextAttributes attributes;
    attributes.font = appkit::fonts::helveticaNeue(10);
    double widest = 0;
    if (const auto names = channel->source()->selections())
        for (const auto& name : *names) widest = std::max(widest, appkit::sizeOfString(name, attributes).width);
    return std::max(ui::channelStripWidth, std::ceil(widest + 2 * textMargin) + buttonInset);
}

// The button starts at x = 8, so taking 16 off leaves 8 free on both sides.
void ChannelOutputRoutingBlock::setBlockWidth(double width) {
    setFrameSize({width, ui::outputRoutingBlockHeight});
    outputRoutingButton->setFrameSize({width - 16, 16});
}

void ChannelOutputRoutingBlock::layout() {
    auto owner = devices::ownerDevice(*channel);
    // A missing owner or an unread flag counts as offline.
    setOffline(!owner || owner->offline()->value().value_or(true));
    CustomNSView::layout();
}

void ChannelOutputRoutingBlock::drawRect(const appkit::Rect&) {
    // Fills the whole block in its own coordinates, whatever part was asked for.
    blocks::fillBlockBackground({0, 0, frame().width(), frame().height()});
}

}  // namespace zelmar
