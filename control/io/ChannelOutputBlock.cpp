#include "control/io/ChannelOutputBlock.h"

#include <algorithm>
#include <cmath>

#include "control/access/DeviceLookups.h"
#include "control/access/MainWindowFocus.h"
#include "control/binding/ButtonBinding.h"
#include "control/binding/FieldBinding.h"
#include "control/binding/MenuBinding.h"
#include "control/binding/SliderBinding.h"
#include "control/binding/ValueTexts.h"
#include "control/toolkit/BlockStyle.h"
#include "control/toolkit/ToolkitResources.h"
#include "control/toolkit/Ui.h"
#include "control/toolkit/ValueDisplay.h"
#include "device-model/AudioDevice.h"
#include "device-model/AudioOutputChannel.h"
#include "platform/appkit/FontTable.h"

namespace zelmar {

using blocks::rgb;

namespace {
constexpr int kKnobFrameHeight = 57;
}  // namespace

ChannelOutputBlock::ChannelOutputBlock(std::shared_ptr<AudioOutputChannel> ch, int index)
    : channel(std::move(ch)), channelIndex(index) {}

std::shared_ptr<ChannelOutputBlock> ChannelOutputBlock::make(const std::shared_ptr<AudioOutputChannel>& channel,
                                                             int channelIndex) {
    auto block = std::make_shared<ChannelOutputBlock>(channel, channelIndex);
    block->build();
    return block;
}

void ChannelOutputBlock::build() {
    auto self = sharedAs<ChannelOutputBlock>();
    std::weak_ptr<ChannelOutputBlock> weak = self;
    const auto type = channel->hardwareType;
    const bool helpKeys = type != HardwareChannelType::isPlayBack && type != HardwareChannelType::isMaster;

    // The block and its two buttons.
    outputTypeButton = std::make_shared<CustomMenuButton>(appkit::Rect{8, 5, 58, 16}, "Setting", appkit::Color::black(),
                                                          appkit::Color::white());
    unityGainButton = std::make_shared<CustomButton>(appkit::Rect{18, 90, 40, 16}, "Unity", blocks::buttonText());
    setFrame({0, 0, type == HardwareChannelType::isMaster ? ui::masterChannelStripWidth : ui::channelStripWidth,
              ui::outputBlockHeight});
    setWantsLayer(true);
    descriptor = "channelOutputBlock";

    // The output type menu; a refused choice shows what the unit kept, a Command-click sets every
    // output of the unit of that kind alike.
    outputTypeBinding = MenuBinding::bind(outputTypeButton, BoundChoice::of(channel->outputType()),
                                          {.everyChannel = [weak](int64_t picked) {
                                               if (auto b = weak.lock()) b->everyOutputTakes(picked);
                                           }});
    if (helpKeys) outputTypeButton->setHoverHelpKey("OutputAnalogLevel");
    addSubview(outputTypeButton);

    // The unity switch.
    auto& unity = *unityGainButton;
    addSubview(unityGainButton);
    unity.setToolTip("Unity Gain");
    unity.radius = 2;
    unity.canToggle = true;
    unity.font = appkit::fonts::helveticaNeue(9);
    unity.textColor = blocks::buttonText();
    unity.textColorToggled = blocks::buttonTextToggled();
    unity.canHover = true;
    unity.buttonColorHover = blocks::buttonHover();
    unity.textOffsetY = -1;
    if (helpKeys) unity.setHoverHelpKey("OutputDigitalRef");
    // The model's rules for the level's controls: the unity entry of the output type (the first)
    // fixes the level and leaves neither knob nor switch; while unity gain is on it holds the
    // level, so the knob and its field grey and write nothing.
    std::weak_ptr<AudioOutputChannel> weakChannel = channel;
    const auto unityEntry = [weakChannel] {
        auto ch = weakChannel.lock();
        return ch && ch->outputType()->selectedIndex() == 0;
    };
    const auto levelShown = [weakChannel, unityEntry] {
        auto ch = weakChannel.lock();
        return ch && ch->trim()->value() && !(ch->unityGain()->value() && unityEntry());
    };
    const auto levelFree = [weakChannel] {
        auto ch = weakChannel.lock();
        return ch && !ch->unityGain()->value().value_or(false);
    };
    // A refused write shows what the unit kept, the knob's look with it.
    unityBinding = ButtonBinding::bind(unityGainButton, BoundState::of(channel->unityGain()),
                                       {.shownWhen = [unityEntry] { return !unityEntry(); }});
    unityBinding->follow(channel->outputType());

    // The level knob; Option-click sets 0 dB, Option-Command-click every trim of the device that
    // unity gain leaves free. Like a drag, neither writes while unity gain holds this level.
    gainKnob = std::make_shared<CustomSlider>(appkit::Rect{0, 0, 56, 57}, "calibrationDial", kKnobFrameHeight);
    gainKnob->setFrameOrigin({9, 26});
    styleKnob("gain-knob-reversed");
    gainKnob->reversed = true;
    addSubview(gainKnob);
    // A trim range without width has no position (the knob rests at 0) and takes no writes.
    gainBinding = SliderBinding::bind(gainKnob, BoundPosition::of(channel->trim(), {}, tenthText),
                                      {.hideUnread = false,
                                       .shownWhen = levelShown,
                                       .enabledWhen = levelFree,
                                       .reset = [weakChannel] {
                                           if (auto ch = weakChannel.lock()) ch->trim()->setValue(0.0);
                                       },
                                       .resetEvery = [weakChannel](const ChangeAllowed& allowed) {
                                           auto ch = weakChannel.lock();
                                           if (auto owner = ch ? devices::ownerDevice(*ch) : nullptr) owner->defaultAllOutputTrims(allowed);
                                       }});
    gainBinding->follow(channel->unityGain());
    gainBinding->follow(channel->outputType());

    // The value field under the knob.
    setActionHandler("labelAction:", [weak](appkit::Object*) {
        if (auto b = weak.lock()) b->labelAction();
    });
    label = makeKnobValueField(gainKnob, channelIndex, self, "labelAction:");
    addSubview(label);
    // A typed trim is held within the trim's range; a range without width takes none. The knob
    // and the field then show what the unit holds.
    fieldBinding = FieldBinding::bind(label, FieldBinding::Source([weakChannel]() -> BoundNumber {
                                          auto ch = weakChannel.lock();
                                          auto trim = ch ? ch->trim() : nullptr;
                                          const auto range = trim ? trim->range() : AudioValueRange{};
                                          if (!trim || !trim->value() || !(range.mMaximum > range.mMinimum)) return {};
                                          return BoundNumber::of(trim, [range] { return std::optional(std::pair{range.mMinimum, range.mMaximum}); });
                                      }),
                                      {.shownWhen = levelShown,
                                       .enabledWhen = levelFree,
                                       .endEditing = [weak] {
                                          if (auto b = weak.lock()) {
                                              b->label->setEditable(false);
                                              returnFocusToMainWindow(*b);
                                          }
                                      }});
    // The field shows the knob's text: after it shows, the knob shows. Both follow what their
    // rules read, wherever it is changed (front panel, remotes, recall), so that the knob never
    // drives the level while unity gain holds it.
    fieldBinding->afterShow([weak] {
        if (auto b = weak.lock()) b->gainBinding->show();
    });
    fieldBinding->follow(channel->trim());
    fieldBinding->follow(channel->unityGain());
    fieldBinding->follow(channel->outputType());

    // Hover help.
    if (helpKeys) {
        gainKnob->setHoverHelpKey("OutputTrimControl");
        label->setHoverHelpKey("OutputTrimControl");
    }
}

void ChannelOutputBlock::styleKnob(const std::string& image) { gainKnob->setSliderGraphic(image, kKnobFrameHeight); }

void ChannelOutputBlock::everyOutputTakes(int64_t picked) {
    auto type = channel->outputType();
    const auto ids = type->ids();
    if (!ids || picked < 0 || static_cast<size_t>(picked) >= ids->size()) return;
    // The device-wide step carries the picked ID, and only once this output holds it.
    const uint32_t id = (*ids)[static_cast<size_t>(picked)];
    if (type->currentID()->value() != id) return;
    auto owner = devices::ownerDevice(*channel);
    if (!owner) return;
    if (!channel->unityGain()->value()) owner->setAllOutAnalogReferences(id);
    else owner->setAllOutGuitarReferences(id);
}

void ChannelOutputBlock::labelAction() { fieldBinding->write(); }

void ChannelOutputBlock::drawRect(const appkit::Rect& dirtyRect) { blocks::fillBlockBackground(dirtyRect); }

}  // namespace zelmar
