/*
 * Builds the name band of a mixer strip and keeps its text field tied to the channel's name
 * through one text binding. Reads go through shownName, which asks paired whether to show the
 * input's own name or a joint one. A typed name travels from the field's action through
 * channelLabelAction and the binding to writeName, which sets the device properties. The binding
 * follows those same properties, so a name or link changed elsewhere reaches the field too.
 */
#include "control/access/StereoPairLabel.h"
#include "control/access/DeviceLookups.h"
#include "control/access/MainWindowFocus.h"
#include "control/binding/TextBinding.h"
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
    // Two steps, because build takes a shared pointer to the header itself, which does not exist
    // while the constructor runs.
    auto header = std::make_shared<ChannelHeader>(channel, index, ignoreMixerStereo);
    header->build();
    return header;
}

void ChannelHeader::build() {
    auto self = sharedAs<ChannelHeader>();
    // The callbacks below hold the header weakly: it owns the binding that stores them, so a
    // strong pointer would keep both alive forever.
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
    // The handler's name must match the string given to setAction below, or Return in the field
    // reaches nothing.
    setActionHandler("channelLabelAction:", [weak](appkit::Object*) {
        if (auto h = weak.lock()) h->channelLabelAction();
    });
    channelLabel->setTarget(self);
    channelLabel->setAction("channelLabelAction:");
    addSubview(channelLabel);

    // The name through its binding; a blank input of a fixed pair shows none.
    const bool blank = ignoreMixerStereo && channel->hardwareType == HardwareChannelType::isBlank;
    nameBinding = TextBinding::bind(channelLabel,
                                    TextBinding::Source([weak] {
                                        BoundText name;
                                        name.read = [weak] {
                                            auto h = weak.lock();
                                            return h ? h->shownName() : std::nullopt;
                                        };
                                        name.write = [weak](const std::string& text) {
                                            if (auto h = weak.lock()) h->writeName(text);
                                        };
                                        return name;
                                    }),
                                    {.keepUnread = true,
                                     .shownWhen = [blank]() -> std::optional<bool> {
                                         // Only a blank input gets a definite answer here. The
                                         // flag is worked out once in build, so a later change of
                                         // hardwareType would not alter it.
                                         return blank ? std::optional(false) : std::nullopt;
                                     },
                                     .endEditing = [weak] {
                                         if (auto h = weak.lock()) returnFocusToMainWindow(*h);
                                     }});
    nameBinding->follow(channel->stereo());
    nameBinding->follow(channel->inputType());
    nameBinding->follow(channel->topLabel());
    // A joint name is made from both inputs' labels, so the sibling's must be followed as well. An
    // input may have no sibling.
    if (auto sibling = devices::siblingInput(channel)) nameBinding->follow(sibling->topLabel());

    // This has to come after the general setup above, since it takes back the editing and
    // background set there.
    if (master) {
        channelLabel->setEditable(false);
        channelLabel->setSelectable(false);
        channelLabel->setDrawsBackground(false);
    } else {
        channelLabel->setHoverHelpKey("ChannelTopLabel");
    }
}

bool ChannelHeader::paired() const {
    const auto type = channel->hardwareType;
    if (ignoreMixerStereo) return type == HardwareChannelType::isDigital || type == HardwareChannelType::isPlayBack;
    // A link that has not been read counts as unlinked, and a master is never paired here.
    return channel->stereo()->value().value_or(false) && type != HardwareChannelType::isMaster;
}

std::optional<std::string> ChannelHeader::shownName() const {
    // An unread name becomes an empty string here, whereas the paired branch can pass on no value
    // at all.
    if (!paired()) return channel->topLabel()->value().value_or("");
    auto sibling = devices::siblingInput(channel);
    return pairLabel(channel->element, channel->topLabel()->value(), sibling ? sibling->topLabel()->value() : std::nullopt);
}

void ChannelHeader::channelLabelAction() { nameBinding->write(); }

void ChannelHeader::writeName(const std::string& text) {
    channel->topLabel()->setValue(text);
    // Even indexes are the left side: with the link on, a name typed at index 4 goes to both
    // inputs, one typed at index 5 only to its own.
    if (channel->stereo()->value().value_or(false) && channelIndex % 2 == 0)
        if (auto sibling = devices::siblingInput(channel)) sibling->topLabel()->setValue(text);
}

}  // namespace zelmar
