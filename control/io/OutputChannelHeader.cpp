#include "control/io/OutputChannelHeader.h"

#include "control/access/DeviceLookups.h"
#include "control/access/StereoPairLabel.h"
#include "control/toolkit/BlockStyle.h"
#include "control/toolkit/Ui.h"
#include "device-model/AudioDevice.h"
#include "device-model/AudioOutputChannel.h"
#include "platform/appkit/FontTable.h"

namespace zelmar {

OutputChannelHeader::OutputChannelHeader(std::shared_ptr<AudioOutputChannel> ch, int index)
    : channel(std::move(ch)), channelIndex(index) {}

std::shared_ptr<OutputChannelHeader> OutputChannelHeader::make(const std::shared_ptr<AudioOutputChannel>& channel, int index) {
    auto header = std::make_shared<OutputChannelHeader>(channel, index);
    header->build();
    return header;
}

namespace {
bool isPairedOutput(const AudioOutputChannel& channel) {
    return channel.hardwareType == HardwareChannelType::isDigital || channel.hardwareType == HardwareChannelType::isPlayBack;
}
std::shared_ptr<AudioOutputChannel> siblingOutput(const std::shared_ptr<AudioOutputChannel>& channel) {
    auto owner = devices::ownerDevice(*channel);
    return owner ? std::dynamic_pointer_cast<AudioOutputChannel>(owner->siblingChannel(channel)) : nullptr;
}
}  // namespace

void OutputChannelHeader::build() {
    std::weak_ptr<OutputChannelHeader> weak = sharedAs<OutputChannelHeader>();
    const bool master = channel->hardwareType == HardwareChannelType::isMaster;
    const double width = master ? ui::masterChannelStripWidth : ui::channelStripWidth;
    setFrameSize({width, componentHeight});
    setWantsLayer(true);
    setLayerBackgroundColor(appkit::Color::rgb255(0, 0, 0));
    setLayerCornerRadius(0);
    descriptor = "channelHeaderBlock";

    channelLabel = std::make_shared<CustomTextView>(appkit::Rect{-3, 0, width + 6, ui::headerHeight}, true);
    channelLabel->setTextColor(appkit::Color::white());
    channelLabel->setStringValue("OUTPUT");
    channelLabel->setFont(appkit::fonts::helveticaNeue(10));
    channelLabel->setEditable(false);
    channelLabel->setSelectable(false);
    addSubview(channelLabel);

    const auto sync = [weak] {
        if (auto h = weak.lock()) h->hardwareSync();
    };
    subscriptions_.add(channel->outputType(), "FacetControl", sync);
    subscriptions_.add(channel->label(), "FacetControl", sync);
    if (isPairedOutput(*channel))
        if (auto sibling = siblingOutput(channel)) subscriptions_.add(sibling->label(), "FacetControl", sync);
    if (!master) setHoverHelpKey("OutputLabel");
    hardwareSync();
}

void OutputChannelHeader::hardwareSync() {
    if (channel->hardwareType == HardwareChannelType::isMaster) channelLabel->setSelectable(false);
    if (isPairedOutput(*channel)) {
        auto sibling = siblingOutput(channel);
        if (auto name = pairLabel(channel->element, channel->label()->value(), sibling ? sibling->label()->value() : std::nullopt))
            channelLabel->setStringValue(*name);
        return;
    }
    channelLabel->setStringValue(channel->label()->value().value_or(""));
}

}  // namespace zelmar
