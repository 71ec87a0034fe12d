#include "control/mixer/ChannelInputBlock.h"

#include <algorithm>
#include <cmath>

#include "control/access/DeviceLookups.h"
#include "control/access/MainWindowFocus.h"
#include "control/binding/ButtonBinding.h"
#include "control/binding/InputBlockSettings.h"
#include "control/binding/InputKnobSetting.h"
#include "control/binding/KnobValues.h"
#include "control/binding/MenuBinding.h"
#include "control/mixer/MixerChannelStripView.h"
#include "control/mixer/MixerStyle.h"
#include "control/toolkit/CustomMenuView.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "control/toolkit/ToolkitResources.h"
#include "control/toolkit/Ui.h"
#include "control/toolkit/ValueDisplay.h"
#include "device-model/AudioDevice.h"
#include "platform/appkit/FontTable.h"

namespace zelmar {

using mixer::rgb;

ChannelInputBlock::ChannelInputBlock(std::shared_ptr<AudioInputChannel> ch, int index)
    : channel(std::move(ch)), channelIndex(index) {}

std::shared_ptr<ChannelInputBlock> ChannelInputBlock::make(const std::shared_ptr<AudioInputChannel>& channel,
                                                           int channelIndex) {
    auto block = std::make_shared<ChannelInputBlock>(channel, channelIndex);
    block->build();
    return block;
}

void ChannelInputBlock::build() {
    auto self = sharedAs<ChannelInputBlock>();
    std::weak_ptr<ChannelInputBlock> weak = self;
    const auto sync = [weak] {
        if (auto b = weak.lock()) b->hardwareSync();
    };
    const auto type = channel->hardwareType;
    const bool master = type == HardwareChannelType::isMaster;

    inputSelectButton = std::make_shared<CustomMenuButton>(appkit::Rect{8, 5, ui::inputLevelWidth, 16}, "Setting",
                                                           appkit::Color::black(), appkit::Color::white());
    digitalReferenceButton = std::make_shared<CustomMenuButton>(appkit::Rect{8, 90, ui::inputLevelWidth, 16}, "Setting",
                                                                appkit::Color::black(), rgb(255, 255, 255));
    auto gridButton = [](int column, int row, const std::string& title, const appkit::Color& colour) {
        const appkit::Rect frame{ui::inputBlockButtonLeftMargin + column * (ui::inputBlockButtonWidth + ui::inputBlockButtonSpacing),
                                 ui::inputBlockButtonTopMargin + row * (ui::inputBlockButtonHeight + ui::inputBlockButtonSpacing),
                                 ui::inputBlockButtonWidth, ui::inputBlockButtonHeight};
        return std::make_shared<CustomButton>(frame, title, colour);
    };
    phantomPowerButton = gridButton(0, 0, "48V", rgb(255, 130, 46));
    groupButton = gridButton(1, 0, "G", rgb(0, 206, 195));
    softLimitButton = gridButton(0, 1, "SL", mixer::buttonText());
    phaseInvertButton = gridButton(1, 1, "\u00f8", mixer::buttonText());
    highPassButton = gridButton(0, 2, "\u29a7", mixer::buttonText());
    insertButton = gridButton(1, 2, "IN", mixer::buttonText());
    leftToggleButton = std::make_shared<CustomImageButton>(appkit::Rect{3, 5, 10, 16}, mixer::buttonOff(),
                                                           toolkitImageOrEmpty("input-stereo-toggle-buttons-left-on"),
                                                           toolkitImageOrEmpty("input-stereo-toggle-buttons-left-on"));
    rightToggleButton = std::make_shared<CustomImageButton>(appkit::Rect{61, 5, 10, 16}, mixer::buttonOff(),
                                                            toolkitImageOrEmpty("input-stereo-toggle-buttons-right-on"),
                                                            toolkitImageOrEmpty("input-stereo-toggle-buttons-right-on"));

    // The block itself, as high as its three rows of switches need on every system (the
    // lower height leaves the third row half under the block below).
    setFrame({100, 100, master ? ui::masterChannelStripWidth : ui::channelStripWidth, ui::inputBlockHeightWithPre});
    setWantsLayer(true);
    descriptor = "channelInputBlock";

    // The menus: the input type's list is read once, the reference levels' at each show.
    inputTypeBinding = MenuBinding::bind(inputSelectButton, BoundChoice::of(channel->inputType()),
                                         inputTypeMenuOptions(channel));
    addSubview(inputSelectButton);
    digitalReferenceBinding = MenuBinding::bind(digitalReferenceButton, BoundChoice::of(channel->digitalRefLevel()),
                                                digitalReferenceMenuOptions(channel));
    addSubview(digitalReferenceButton);

    // The knob, resetting the trim on Option-click (every input's on Option-Command-click).
    gainKnob = std::make_shared<CustomSlider>(appkit::Rect{80, 450, 56, 57}, "calibrationDial", 57);
    gainKnob->setFrameOrigin({9, 26});
    auto ch = channel;
    addSubview(gainKnob);
    // The knob shows and writes the setting it stands for (the gain where the channel has one,
    // else the trim), and shows with its field only where the channel has either; after a refused
    // write the whole block shows what the unit kept.
    std::weak_ptr<AudioInputChannel> weakChannel = channel;
    const auto knobShown = [weakChannel] {
        auto ch = weakChannel.lock();
        return ch && inputKnobSetting(*ch) != InputKnobSetting::none;
    };
    gainBinding = SliderBinding::bind(gainKnob, inputKnobSource(channel),
                                      {.hideUnread = false,
                                       .shownWhen = knobShown,
                                       .refused = [weak] {
                                           if (auto b = weak.lock()) b->hardwareSync();
                                       },
                                       .reset = [ch] {
                                           if (ch->trim()->value()) ch->trim()->setValue(0.0);
                                       },
                                       .resetEvery = [ch](const ChangeAllowed& allowed) {
                                           if (!ch->trim()->value()) return;
                                           if (auto owner = devices::ownerDevice(*ch)) owner->defaultAllInputTrims(allowed);
                                       }});
    gainBinding->follow(channel->gain());
    gainBinding->follow(channel->trim());

    // The value field under the knob.
    setActionHandler("labelAction:", [weak](appkit::Object*) {
        if (auto b = weak.lock()) b->labelAction();
    });
    label = makeKnobValueField(gainKnob, channelIndex, self, "labelAction:");
    addSubview(label);
    // A typed number writes the knob's setting; then the whole block shows what the unit holds.
    fieldBinding = FieldBinding::bind(label, inputFieldSource(channel), {.shownWhen = knobShown, .endEditing = [weak] {
        if (auto b = weak.lock()) {
            b->label->setEditable(false);
            returnFocusToMainWindow(*b);
        }
    }});
    fieldBinding->follow(channel->gain());
    fieldBinding->follow(channel->trim());
    // The field shows what the knob's binding shows (the knob's text), and the block after it.
    fieldBinding->afterShow([weak] {
        if (auto b = weak.lock()) b->gainBinding->show();
    });

    // The six switches, each bound to its setting; after a refused write the whole block shows
    // what the unit kept.
    const auto switches = inputSwitches(channel, {.phantomPower = phantomPowerButton,
                                                  .phaseInvert = phaseInvertButton,
                                                  .softLimit = softLimitButton,
                                                  .group = groupButton,
                                                  .highPass = highPassButton,
                                                  .insert = insertButton});
    for (const auto& s : switches) {
        auto& b = *s.button;
        switchBindings.push_back(ButtonBinding::bind(s.button, s.value, {.refused = [weak] {
            if (auto block = weak.lock()) block->hardwareSync();
        }}));
        b.setToolTip(s.toolTip);
        mixer::styleBlockButton(b);
        if (s.button == phaseInvertButton) {
            b.font = appkit::fonts::helveticaNeue(13);
            b.textOffsetY = -2;
        } else if (s.button == highPassButton) {
            b.font = appkit::fonts::stixGeneral(12);
            b.textOffsetY = -2;
        }
        addSubview(s.button);
    }

    // Hover help, except on playback and master channels.
    if (type != HardwareChannelType::isPlayBack && !master) {
        inputSelectButton->setHoverHelpKey("AnalogLevelPopup");
        digitalReferenceButton->setHoverHelpKey("InputDigitalRef");
        gainKnob->setHoverHelpKey("InputGainControl");
        label->setHoverHelpKey("InputGainControl");
        for (const auto& s : switches) s.button->setHoverHelpKey(s.helpKey);
    }

    // What the block shows beside the bindings: the knob's picture (the gain's range may change
    // with the input type) and its focus ring.
    gainBinding->afterShow(sync);
    inputTypeBinding->afterShow(sync);
    if (auto first = devices::firstDevice()) subscriptions_.add(first->_controlFocus(), "FacetControl", sync);

    // The side markers, on channels that can be linked as a pair.
    const auto guitar = channel->isGuitarChannel()->value();
    if (guitar.value_or(false) || (!guitar && type == HardwareChannelType::isAnalog)) addMonoStereoButtons();

    hardwareSync();
}

void ChannelInputBlock::styleKnob(const std::string& image) {
    gainKnob->offset = 57;
    gainKnob->capImage = toolkitImageOrEmpty(image);
    gainKnob->positions = std::max(1, static_cast<int>(gainKnob->capImage.size().height / 57));
    gainKnob->setNeedsDisplay(true);
}

void ChannelInputBlock::hardwareSync() {
    // The knob's picture for the range of the one setting it writes (the gain where the channel
    // has one, else the trim); its binding shows its value, text and visibility.
    switch (inputKnobSetting(*channel)) {
        case InputKnobSetting::gain:
            styleKnob(channel->gain()->minValue() < 0 ? "calibrationDial" : "input-gain-knob");
            break;
        case InputKnobSetting::trim: {
            const auto& range = channel->trimRange()->value();
            const bool signedRange = !range || range->mMinimum < 0;
            label->myNumberFormatter->maximumFractionDigits = signedRange ? 1 : 0;
            styleKnob(signedRange ? "calibrationDial" : "input-gain-knob");
            break;
        }
        case InputKnobSetting::none:
            break;
    }
    // The focus ring of the hardware knob.
    bool focused = false;
    if (auto owner = devices::ownerDevice(*channel)) {
        const auto number = channel->getFocusNumber();
        const auto focus = owner->controlFocus();
        focused = number && focus && *number == *focus;
    }
    if (focused != gainKnob->selected) {
        gainKnob->selected = focused;
        gainKnob->setNeedsDisplay(true);
    }
}

void ChannelInputBlock::addMonoStereoButtons() {
    auto self = sharedAs<ChannelInputBlock>();
    struct Marker {
        std::shared_ptr<CustomImageButton> button;
        const char* off;
        const char* hover;
    };
    for (const auto& m : {Marker{leftToggleButton, "input-stereo-toggle-buttons-left-off", "input-stereo-toggle-buttons-left-hover"},
                          Marker{rightToggleButton, "input-stereo-toggle-buttons-right-off", "input-stereo-toggle-buttons-right-hover"}}) {
        addSubview(m.button);
        m.button->onClick = [weak = std::weak_ptr<ChannelInputBlock>(self)](CustomButton&) {
            auto b = weak.lock();
            if (auto* strip = b ? dynamic_cast<MixerChannelStripView*>(b->superview()) : nullptr) strip->swapStereoStrip();
        };
        m.button->buttonOffImage = toolkitImageOrEmpty(m.off);
        m.button->buttonHoverImage = toolkitImageOrEmpty(m.hover);
        m.button->canToggle = false;
    }
    // The marker of the channel's own side is lit. Its listeners hear it, but the block has no
    // strip yet, so nothing swaps.
    auto& own = channelIndex % 2 ? *rightToggleButton : *leftToggleButton;
    own.setState(true, Notify::Yes);
    std::weak_ptr<ChannelInputBlock> weak = self;
    subscriptions_.add(channel->stereo()->theUInt32Property(), "FacetControl", [weak] {
        if (auto b = weak.lock()) b->syncStereo();
    });
    syncStereo();
}

void ChannelInputBlock::syncStereo() {
    const auto linked = channel->stereo()->value();
    if (!linked) return;
    const bool show = *linked && channel->hardwareType == HardwareChannelType::isAnalog;
    leftToggleButton->setHidden(!show);
    rightToggleButton->setHidden(!show);
}

void ChannelInputBlock::labelAction() { fieldBinding->write(); }

void ChannelInputBlock::drawRect(const appkit::Rect& dirtyRect) { mixer::fillBlockBackground(dirtyRect); }

}  // namespace zelmar
