/*
 * Shows the name of an output channel above its strip. make() constructs the header and runs
 * build(), which creates the label and binds its text to shownName(); the binding follows the
 * channel's type and label and, for a paired output, the sibling's label too. An unpaired output
 * shows its own label, a paired one a name made from both.
 */
#include "control/io/OutputChannelHeader.h"

#include "control/access/DeviceLookups.h"
#include "control/access/StereoPairLabel.h"
#include "control/binding/TextBinding.h"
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
// Digital and playback outputs are named as pairs; the other types, such as analog and master, go
// by their own label.
bool isPairedOutput(const AudioOutputChannel& channel) {
    return channel.hardwareType == HardwareChannelType::isDigital || channel.hardwareType == HardwareChannelType::isPlayBack;
}
std::shared_ptr<AudioOutputChannel> siblingOutput(const std::shared_ptr<AudioOutputChannel>& channel) {
    // Looked up through the owning device, so the result is null when the owner is gone, and also
    // when the sibling is missing or is not an output channel; callers must test it.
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

    // Starts 3 points left of the header and ends 3 points right of it, hence the width + 6.
    channelLabel = std::make_shared<CustomTextView>(appkit::Rect{-3, 0, width + 6, ui::headerHeight}, true);
    channelLabel->setTextColor(appkit::Color::white());
    channelLabel->setStringValue("OUTPUT");
    channelLabel->setFont(appkit::fonts::helveticaNeue(10));
    channelLabel->setEditable(false);
    channelLabel->setSelectable(false);
    addSubview(channelLabel);

    // The header holds the binding, so the reader captures it weakly and yields no name once the
    // header is gone.
    nameBinding = TextBinding::bind(channelLabel,
                                    TextBinding::Source([weak] {
                                        return BoundText{.read = [weak] {
                                            auto h = weak.lock();
                                            return h ? h->shownName() : std::nullopt;
                                        }};
                                    }),
                                    {.keepUnread = true});
    nameBinding->follow(channel->outputType());
    nameBinding->follow(channel->label());
    // The pair's name uses the sibling's label as well; without following it, a rename of the
    // sibling alone would leave the old text standing.
    if (isPairedOutput(*channel))
        if (auto sibling = siblingOutput(channel)) nameBinding->follow(sibling->label());
    if (!master) setHoverHelpKey("OutputLabel");
}

std::optional<std::string> OutputChannelHeader::shownName() const {
    // An unread label becomes an empty string here, so an unpaired output always yields a name;
    // for a pair, unread labels go to pairLabel() as they are, and its answer is passed on.
    if (!isPairedOutput(*channel)) return channel->label()->value().value_or("");
    auto sibling = siblingOutput(channel);
    return pairLabel(channel->element, channel->label()->value(), sibling ? sibling->label()->value() : std::nullopt);
}

}  // namespace zelmar
