#include "control/access/StereoPairLabel.h"
#include "control/access/DeviceLookups.h"
#include "control/access/MainWindowFocus.h"
#include "control/mixer/ChannelHeader.h"
#include "control/mixer/MixerStyle.h"
#include "control/toolkit/Ui.h"
#include "device-model/AudioDevice.h"
#include "platform/appkit/FontTable.h"

namespace zelmar {

namespace {

std::shared_ptr<CustomTextView> nameField(appkit::Rect frame, const std::string& text) {
    auto field = std::make_shared<CustomTextView>(frame, true);
    field->setTextColor(appkit::Color::white());
    field->setStringValue(text);
    field->setFont(appkit::fonts::helveticaNeue(10));
    return field;
}

}  // namespace

// ---- ChannelHeader ------------------------------------------------------------------------------

ChannelHeader::ChannelHeader(std::shared_ptr<AudioInputChannel> ch, int index, bool ignore)
    : ignoreMixerStereo(ignore), channel(std::move(ch)), channelIndex(index) {}

std::shared_ptr<ChannelHeader> ChannelHeader::make(const std::shared_ptr<AudioInputChannel>& channel, int index,
                                                   bool ignoreMixerStereo) {
    auto header = std::make_shared<ChannelHeader>(channel, index, ignoreMixerStereo);
    header->build();
    return header;
}

void ChannelHeader::build() {
    auto self = sharedAs<ChannelHeader>();
    std::weak_ptr<ChannelHeader> weak = self;
    const bool master = channel->hardwareType == HardwareChannelType::isMaster;
    const double width = master ? ui::masterChannelStripWidth : ui::channelStripWidth;
    setFrameSize({width, ui::headerHeight});
    setWantsLayer(true);
    setLayerBackgroundColor(appkit::Color::rgb255(0, 0, 0));
    setLayerCornerRadius(0);
    descriptor = "channelHeaderBlock";

    channelLabel = nameField({(width - ui::inputLabelTextWidth) / 2, 0, ui::inputLabelTextWidth, ui::headerHeight - 1}, "INPUT");
    channelLabel->setEditable(true);
    channelLabel->setSelectable(true);
    channelLabel->setDrawsBackground(true);
    channelLabel->setBackgroundColor(appkit::Color::black());
    setActionHandler("channelLabelAction:", [weak](appkit::Object*) {
        if (auto h = weak.lock()) h->channelLabelAction();
    });
    channelLabel->setTarget(self);
    channelLabel->setAction("channelLabelAction:");
    addSubview(channelLabel);

    const auto sync = [weak] {
        if (auto h = weak.lock()) h->hardwareSync();
    };
    subscriptions_.add(channel->stereo(), "FacetControl", sync);
    subscriptions_.add(channel->inputType(), "FacetControl", sync);
    subscriptions_.add(channel->topLabel(), "FacetControl", sync);
    if (auto sibling = devices::siblingInput(channel)) subscriptions_.add(sibling->topLabel(), "FacetControl", sync);

    if (master) {
        channelLabel->setEditable(false);
        channelLabel->setSelectable(false);
        channelLabel->setDrawsBackground(false);
    } else {
        channelLabel->setHoverHelpKey("ChannelTopLabel");
    }
    hardwareSync();
}

void ChannelHeader::hardwareSync() {
    const auto type = channel->hardwareType;
    if (type == HardwareChannelType::isMaster) channelLabel->setSelectable(false);
    bool pair = false;
    if (!ignoreMixerStereo) {
        pair = channel->stereo()->value().value_or(false) && type != HardwareChannelType::isMaster;
    } else {
        if (type == HardwareChannelType::isBlank) channelLabel->setHidden(true);
        pair = type == HardwareChannelType::isDigital || type == HardwareChannelType::isPlayBack;
    }
    if (channelLabel->currentEditor()) return;
    if (!pair) {
        channelLabel->setStringValue(channel->topLabel()->value().value_or(""));
        return;
    }
    auto sibling = devices::siblingInput(channel);
    if (auto name = pairLabel(channel->element, channel->topLabel()->value(), sibling ? sibling->topLabel()->value() : std::nullopt))
        channelLabel->setStringValue(*name);
}

void ChannelHeader::channelLabelAction() {
    const std::string text = channelLabel->stringValue();
    channel->topLabel()->setValue(text);
    if (channel->stereo()->value().value_or(false) && channelIndex % 2 == 0)
        if (auto sibling = devices::siblingInput(channel)) sibling->topLabel()->setValue(text);
    returnFocusToMainWindow(*this);
}

}  // namespace zelmar
