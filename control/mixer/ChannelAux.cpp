/*
 * Builds the block with which a channel strip controls one mix: a fader, a pan and a mute for an
 * input, or a fader, a mute, a stereo meter and the mix's name for a master. Creation goes through
 * the factory, which constructs the block and then builds its views and bindings. The bindings
 * look up the channel's entries for this mix and both show and write them, while modified clicks
 * reset or mute through the owning device. A subscription to the channel's stereo link keeps the
 * fader's cap picture up to date.
 */
#include <cstdint>

#include "control/access/DeviceLookups.h"
#include "control/binding/ButtonBinding.h"
#include "control/binding/SliderBinding.h"
#include "control/mixer/ChannelAux.h"
#include "control/mixer/MixerStyle.h"
#include "control/toolkit/ToolkitResources.h"
#include "control/toolkit/Ui.h"
#include "control/toolkit/ValueDisplay.h"
#include "device-model/AudioDevice.h"
#include "platform/appkit/FontTable.h"
#include "platform/appkit/TextView.h"

namespace zelmar {

// The label exists from the start even though an input never adds it as a subview, because its
// text is set later without checking for a master.
ChannelAux::ChannelAux(std::shared_ptr<AudioInputChannel> ch, int mix) : channel(std::move(ch)), mixerIndex(mix) {
    nameLabel = std::make_shared<CustomTextView>(appkit::Rect{}, true);
    muteButton = std::make_shared<TripleCustomButton>(appkit::Rect{10, 73, 24, 22}, "M", mixer::muteOn());
}

std::shared_ptr<ChannelAux> ChannelAux::make(const std::shared_ptr<AudioInputChannel>& channel, int mixerIndex) {
    auto block = std::make_shared<ChannelAux>(channel, mixerIndex);
    // Building needs a shared pointer to the block itself, which does not exist until construction
    // has finished, so the constructor can't do this step.
    block->build();
    return block;
}

bool ChannelAux::isMaster() const { return channel->hardwareType == HardwareChannelType::isMaster; }

// The entry is looked up on each call and may be null, which is why the reset handlers test it.
// The bindings are given these functions and not an entry.
std::shared_ptr<SliderPropertyProtocol> ChannelAux::fader() const { return mixer::mixEntry(channel->faders(), mixerIndex); }
std::shared_ptr<SliderPropertyProtocol> ChannelAux::pan() const { return mixer::mixEntry(channel->pans(), mixerIndex); }
std::shared_ptr<ZelmarMixerMuteControl> ChannelAux::mute() const { return mixer::mixEntry(channel->mutes(), mixerIndex); }

void ChannelAux::build() {
    auto self = sharedAs<ChannelAux>();
    // The block owns its bindings and subscriptions, so a strong pointer captured in their
    // callbacks would keep it alive for good.
    std::weak_ptr<ChannelAux> weak = self;
    const bool master = isMaster();
    const double width = master ? ui::masterChannelStripWidth : ui::channelStripWidth;

    // The block and its background picture.
    setFrame({100, 100, width, componentHeight});
    setWantsLayer(true);
    descriptor = "channelAuxBlock";
    auto background = std::make_shared<appkit::ImageView>(master ? appkit::Rect{27, 23, 77, 74} : appkit::Rect{10, 7, 54, 88});
    background->setImage(toolkitImageOrEmpty(master ? "input-aux-master-mixer-background" : "aux-background"));
    background->setImageAlignment(appkit::ImageAlignment::TopLeft);
    addSubview(background);

    // The mute.
    if (master) muteButton->setFrameOrigin({50, 73});
    muteButton->setToolTip("Mute");
    mixer::styleBlockButton(*muteButton);
    muteButton->styleMute();
    addSubview(muteButton);
    muteButton->setHoverHelpKey(master ? "MixerMasterMuteButton" : "ChannelMuteButton");

    // The fader.
    const int m = mixerIndex;
    // The channel and mix index are copied for the handlers that act on the whole mix, so those
    // don't need the block to be alive.
    auto ch = channel;
    faderSlider = std::make_shared<FaderSlider>(appkit::Rect{43, 26, 16, 71}, "fader-cap-aux", 49);
    // The cap travels the 48 points of the scale.
    faderSlider->faderRect = {0, 0, 16, 23};
    // The slider's 71 points less the cap's 23 leave 48 of travel, the same as this scale's
    // height. It starts at 11, about half a cap up, so the cap's middle runs along it.
    faderSlider->backgroundRect = {7, 11, 2, 48};
    faderSlider->backgroundColor = mixer::fxSendColor();
    if (master) faderSlider->setFrameOrigin({83, 26});
    addSubview(faderSlider);
    faderSlider->setHoverHelpKey(master ? "MixerMasterFader" : "ChannelFader");

    // The pan, which a master never shows.
    panSlider = std::make_shared<PanSlider>(appkit::Rect{10, 8, 55, 16}, "pan-cap-aux", 49);
    panSlider->faderRect = {0, 0, 10, 16};
    panSlider->backgroundRect = {1, 8, 2, 2};
    panSlider->backgroundColor = mixer::fxSendColor();
    if (!master) {
        addSubview(panSlider);
        panSlider->setHoverHelpKey("ChannelPanControl");
    }

    // A master's meter and mix name.
    if (master) {
        meter = std::make_shared<Meter>(MeterType::stereo);
        meter->setFrameOrigin({13, 23});
        meter->setBackdrop(mixer::blockBackground());
        addSubview(meter);
        meter->setHoverHelpKey("MixerMasterMeter");
        nameLabel = std::make_shared<CustomTextView>(appkit::Rect{0, 6, width, 14}, true);
        nameLabel->setEditable(false);
        nameLabel->setSelectable(false);
        nameLabel->setTextColor(mixer::titleText());
        nameLabel->setFont(appkit::fonts::helveticaNeue(10));
        // This text stands for index 0 and for any index above 3; indexes 1 to 3 are renamed
        // further down.
        nameLabel->setStringValue("Mixer 1");
        addSubview(nameLabel);
    }

    // The mix's colour and name, by the first device's mix count.
    const auto colour = mixer::mixColor(m, devices::firstDeviceMixerCount());
    panSlider->backgroundColor = colour;
    faderSlider->backgroundColor = colour;
    // Names count from one, so index 2 reads "Mixer 3".
    if (m >= 1 && m <= 3) nameLabel->setStringValue("Mixer " + std::to_string(m + 1));

    // The fader and the pan show and write this mix's entries; each move shows the level in a
    // tooltip. Option-click sets the fader to 0 dB and centres the pan, Option-Command-click every
    // input's of the mix alike.
    faderBinding = SliderBinding::bind(faderSlider, BoundPosition::of(weak, &ChannelAux::fader),
                                       {.afterWrite = levelTooltip(faderSlider, weak, &ChannelAux::fader),
                                        .reset = [weak] {
                                            // Nothing happens if the block is gone or the mix has
                                            // no fader entry.
                                            if (auto b = weak.lock())
                                                if (auto f = b->fader()) f->setValue(0.0);
                                        },
                                        .resetEvery = [ch, m](const ChangeAllowed& allowed) {
                                            // The owning device sets the faders of this mix, with
                                            // the caller's condition passed along; a channel
                                            // without an owner is skipped.
                                            if (auto owner = devices::ownerDevice(*ch)) owner->defaultAllFaders(m, allowed);
                                        }});
    panBinding = SliderBinding::bind(panSlider, BoundPosition::of(weak, &ChannelAux::pan),
                                     {.afterWrite = levelTooltip(panSlider, weak, &ChannelAux::pan),
                                      .reset = [weak] {
                                          if (auto b = weak.lock())
                                              if (auto p = b->pan()) p->setValue(0.0);
                                      },
                                      .resetEvery = [ch, m](const ChangeAllowed& allowed) {
                                          if (auto owner = devices::ownerDevice(*ch)) owner->defaultAllPans(m, allowed);
                                      }});
    // The mute shows and writes this mix's entry; a Command-click mutes the mix's every input.
    muteBinding = ButtonBinding::bind(muteButton, BoundState::of(weak, &ChannelAux::mute), {.everyChannel = [weak](int64_t asked) {
        // The owner is looked up only while the block lives. One requested state is sent for the
        // whole mix, so inputs that differed before end up being asked for the same state, not
        // toggled one by one.
        auto b = weak.lock();
        if (auto owner = b ? devices::ownerDevice(*b->channel) : nullptr) owner->muteAll(static_cast<muteState>(asked), b->mixerIndex);
    }});

    // The fader's cap shows whether the input is linked.
    subscriptions_.add(channel->stereo()->theUInt32Property(), "FacetControl", [weak] {
        if (auto b = weak.lock()) b->hardwareSync();
    });
    // Run once here so that the cap is right before any link change is reported. A master needs it
    // too, as its slider was made with the mono cap.
    hardwareSync();
}

// Call this after the block is built, because building sets the mix's own name and colour and
// would overwrite these. The bindings stay as they are, so the controls still act on the same mix.
void ChannelAux::setAuxType() {
    nameLabel->setStringValue("FX Send");
    panSlider->backgroundColor = mixer::fxSendColor();
    faderSlider->backgroundColor = mixer::fxSendColor();
    setNeedsDisplay(true);
}

void ChannelAux::hardwareSync() {
    // A link state that hasn't been read counts as mono, while a master shows the stereo cap
    // whatever its link says.
    const bool stereo = channel->stereo()->value().value_or(false) || isMaster();
    faderSlider->capImage = toolkitImageOrEmpty(stereo ? "input-fader-cap-stereo-aux" : "fader-cap-aux");
    faderSlider->setNeedsDisplay(true);
}

// Only the background is painted here; the picture and controls are subviews that draw themselves
// on top.
void ChannelAux::drawRect(const appkit::Rect& dirtyRect) { mixer::fillBlockBackground(dirtyRect); }

}  // namespace zelmar
