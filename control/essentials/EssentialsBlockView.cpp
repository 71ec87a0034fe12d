/*
 * Paints the background and icons that the blocks share, and runs the block of one input channel.
 * build() ties the name, input type, gain and six switches to the channel through bindings, which
 * show the values and write the user's changes. hardwareSync() refreshes what those bindings leave
 * out: the icon, the knob's picture and its focus ring. Text fields commit through their actions,
 * and controlTextDidEndEditing() covers sessions that end without one, with actionRanInSession_
 * guarding against a second write. Blocks must come from make(), since build() needs an owning
 * shared_ptr.
 */
#include "control/essentials/EssentialsBlockView.h"

#include <cmath>

#include "control/access/AudioDevices.h"
#include "control/binding/ButtonBinding.h"
#include "control/binding/FieldBinding.h"
#include "control/binding/InputBlockSettings.h"
#include "control/binding/InputKnobSetting.h"
#include "control/binding/KnobValues.h"
#include "control/binding/MenuBinding.h"
#include "control/binding/TextBinding.h"
#include "control/essentials/EssentialsView.h"
#include "control/essentials/EssentialsWindow.h"
#include "control/toolkit/CustomMenuView.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "control/toolkit/ToolkitResources.h"
#include "control/toolkit/Ui.h"
#include "device-model/AudioSubDevice.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/FontTable.h"
#include "platform/appkit/GraphicsContext.h"

namespace zelmar {

// The fill covers only the dirty area, while the black title band is painted at its full size each
// time. The band must come second or the fill would cover it. Outside a drawing pass there is no
// current context and nothing happens.
void drawEssentialsBlockBackground(const appkit::Rect& dirty, double blockWidth) {
    auto* g = appkit::GraphicsContext::current();
    if (!g) return;
    g->setFillColor(essentialsBlockBackground());
    g->fillRect(dirty);
    g->setFillColor(appkit::Color::black());
    g->fillRect({0, 0, blockWidth, ui::eLabelHeight});
}

void drawEssentialsIcon(const appkit::Image& image, appkit::Point origin) {
    auto* g = appkit::GraphicsContext::current();
    if (!g || image.isEmpty()) return;
    const appkit::Size size = image.size();
    // The size is cut to whole points, so an image of 15.5 by 12.9 is drawn 15 by 12.
    g->drawImage(image, {origin.x, origin.y, std::trunc(size.width), std::trunc(size.height)});
}

namespace {

const appkit::Color kSwitchText = appkit::Color::rgb255(166, 168, 171);
const appkit::Color kSwitchTextToggled = appkit::Color::rgb255(34, 31, 31);

std::shared_ptr<CustomButton> smallSwitch(int n, const appkit::Color& colour) {
    // Switch 0 starts at 11, and each next one starts a button's width plus a gap of 4 further
    // right, so n = 2 lies at 11 + 2 * (smallButtonSize + 4).
    const double x = 11 + (smallButtonSize + 4) * n;
    return std::make_shared<CustomButton>(appkit::Rect{x, 109, double(smallButtonSize), double(smallButtonSize)}, "",
                                          colour);
}

}  // namespace

// A sub-device gives its parent, one level up; any other device is returned as it is. A null
// pointer fails the cast and comes back as null, so callers must test the result.
std::shared_ptr<AudioDevice> systemDeviceOf(const std::shared_ptr<AudioDevice>& device) {
    if (auto unit = std::dynamic_pointer_cast<AudioSubDevice>(device)) return unit->parentDevice();
    return device;
}

// The knob counts as focused only if the owner is an AudioDevice, the knob has a focus number, the
// device's focus reads and the two are equal. In every other case the ring goes out rather than
// keeping its last state.
void showKnobFocus(CustomSlider& knob, std::optional<int> focusNumber, const std::shared_ptr<AudioObject>& owner) {
    bool focused = false;
    if (auto device = std::dynamic_pointer_cast<AudioDevice>(owner); device && focusNumber)
        if (const auto focus = device->controlFocus()) focused = *focus == *focusNumber;
    // This runs at each sync, so an unchanged state asks for no redraw.
    if (focused == knob.selected) return;
    knob.selected = focused;
    knob.setNeedsDisplay(true);
}

std::shared_ptr<AudioDevice> firstSystemDevice() {
    // The list must be tested first, because front() on an empty vector is undefined. A null first
    // entry passes through as null.
    return audioDevices.empty() ? nullptr : systemDeviceOf(audioDevices.front());
}

std::shared_ptr<EssentialsChannelBlock> EssentialsChannelBlock::make(const std::shared_ptr<AudioInputChannel>& channel,
                                                                     int index) {
    auto block = std::make_shared<EssentialsChannelBlock>(channel, index);
    block->build();
    return block;
}

// Even indices are left channels: 0 and 2 are left, 1 and 3 right.
EssentialsChannelBlock::EssentialsChannelBlock(const std::shared_ptr<AudioInputChannel>& ch, int index)
    : channel(ch), channelIndex(index), isLeft(index % 2 == 0) {
    inputSelectButton = std::make_shared<CustomMenuButton>(appkit::Rect{8, 23, ui::inputLevelWidth, 16}, "Setting",
                                                           appkit::Color::black(), appkit::Color::white());
    phantomPowerButton = smallSwitch(0, appkit::Color::rgb255(255, 130, 46));
    softLimitButton = smallSwitch(1, kSwitchText);
    groupButton = smallSwitch(2, appkit::Color::rgb255(0, 206, 195));
    phaseInvertButton = smallSwitch(3, kSwitchText);
    hiPassButton = smallSwitch(4, kSwitchText);
    insertButton = smallSwitch(5, kSwitchText);
    setFrameSize({ui::eBlockWidth, ui::eBlockHeight});
}

void EssentialsChannelBlock::build() {
    auto self = std::static_pointer_cast<EssentialsChannelBlock>(shared_from_this());
    std::weak_ptr<EssentialsChannelBlock> weak = self;
    // One callback serves several bindings and a subscription. It holds the block weakly, since
    // the block owns those bindings and a strong reference would keep it from being destroyed.
    const auto sync = [weak] {
        if (auto block = weak.lock()) block->hardwareSync();
    };

    // The field starts 3 points left of the block and is 6 points wider, so it overhangs by 3 on
    // both sides.
    channelLabel = std::make_shared<CustomTextView>(appkit::Rect{-3, 0, ui::eBlockWidth + 6, 17}, false);
    channelLabel->setEditable(true);
    channelLabel->setSelectable(true);
    channelLabel->setTextColor(appkit::Color::white());
    channelLabel->setBackgroundColor(appkit::Color::black());
    channelLabel->setDrawsBackground(true);
    channelLabel->setControlSize(appkit::ControlSize::Small);
    channelLabel->setStringValue("INPUT");
    channelLabel->setTarget(self);
    channelLabel->setAction("channelLabelAction:");
    channelLabel->setDelegate(self);
    channelLabel->setFont(appkit::fonts::helveticaNeue(10));
    addSubview(channelLabel);
    channelLabel->setHoverHelpKey("ChannelTopLabel");
    // The strings here must match those given to setAction() on the two fields, as they are all
    // that links a field to its handler.
    setActionHandler("channelLabelAction:", [weak](appkit::Object*) {
        if (auto block = weak.lock()) block->channelLabelAction();
    });
    setActionHandler("gainLabelAction:", [weak](appkit::Object*) {
        if (auto block = weak.lock()) block->gainLabelAction();
    });
    // The name: a typed one is written, then the field shows what the unit holds.
    nameBinding = TextBinding::bind(channelLabel, BoundText::of(channel->topLabel()), {.endEditing = [weak] {
        if (auto block = weak.lock()) {
            // The title goes back to the black it was built with before the field gives up the
            // keyboard focus.
            block->channelLabel->setBackgroundColor(appkit::Color::black());
            block->endEditing();
        }
    }});

    micImage = toolkitImageOrEmpty("input-icon-mic");

    meter = std::make_shared<Meter>(MeterType::mono);
    meter->setFrameOrigin({80, 49});
    meter->setHeights(50);
    meter->setBackdrop(essentialsBlockBackground());
    addSubview(meter);
    meter->setHoverHelpKey("ChannelLevelMeter");
    // The meter of a master channel leaves the view but not the member, so code that uses the
    // pointer still finds a meter. drawRect() leaves out the icon for the same kind of channel.
    if (channel->hardwareType == HardwareChannelType::isMaster) meter->removeFromSuperview();

    // The input type: the menu's items come from the list read now; a refused choice shows the
    // whole block again.
    inputTypeBinding = MenuBinding::bind(inputSelectButton, BoundChoice::of(channel->inputType()), inputTypeMenuOptions(channel));
    // The icon shows the input type too.
    inputTypeBinding->afterShow(sync);
    addSubview(inputSelectButton);
    inputSelectButton->setHoverHelpKey("AnalogLevelPopup");

    gainKnob = std::make_shared<CustomSlider>(appkit::Rect{9, 44, 56, 57}, "input-gain-knob", 57);
    gainKnob->setFrameOrigin({9, 44});
    addSubview(gainKnob);
    // A range without width (or an unreadable one) has no position: the knob rests at 0. The
    // knob and its field show only where the channel has a preamp gain.
    std::weak_ptr<AudioInputChannel> weakChannel = channel;
    // The knob and its field share this test so that they come and go together. It holds the
    // channel weakly, and a channel that is gone counts as not shown.
    const auto knobShown = [weakChannel] {
        auto ch = weakChannel.lock();
        return ch && inputKnobSetting(*ch) == InputKnobSetting::gain;
    };
    gainBinding = SliderBinding::bind(gainKnob, inputKnobSource(channel),
                                      {.hideUnread = false, .shownWhen = knobShown, .refused = [weak] {
                                           if (auto b = weak.lock()) b->hardwareSync();
                                       }});
    // Gain and trim are both followed because the knob's setting is worked out from the channel
    // and is not fixed to one of them.
    gainBinding->follow(channel->gain());
    gainBinding->follow(channel->trim());

    // The field takes the knob in its constructor and the knob is given the field further down, so
    // the knob has to be made first.
    gainLabel = std::make_shared<CustomTextView_Gain>(appkit::Rect{0, 65, 74, 14}, gainKnob, false);
    gainLabel->setControlSize(appkit::ControlSize::Small);
    gainLabel->setBackgroundColor(appkit::Color::clear());
    gainLabel->setTextColor(appkit::Color::white());
    gainLabel->setFont(appkit::fonts::helveticaNeue(11));
    gainLabel->setAlignment(appkit::TextAlignment::Center);
    gainLabel->setTarget(self);
    gainLabel->setAction("gainLabelAction:");
    gainLabel->setDelegate(self);
    gainKnob->setLabel(gainLabel);
    addSubview(gainLabel);
    gainKnob->setHoverHelpKey("InputGainControl");
    gainLabel->setHoverHelpKey("InputGainControl");
    // A typed number writes the knob's setting as the mixer's field does; then the block shows
    // what the unit holds.
    gainFieldBinding = FieldBinding::bind(gainLabel, inputFieldSource(channel), {.shownWhen = knobShown, .endEditing = [weak] {
        if (auto b = weak.lock()) b->endEditing();
    }});
    gainFieldBinding->follow(channel->gain());
    gainFieldBinding->follow(channel->trim());
    // The field shows what the knob's binding shows (the knob's text), and the block after it.
    gainFieldBinding->afterShow([weak] {
        // Showing runs one way: the field's binding shows the knob's, and the knob's hook then
        // runs hardwareSync(). That method calls no binding's show(), so the chain ends there;
        // showing the field from it would start a loop.
        if (auto b = weak.lock()) b->gainBinding->show();
    });

    // The six switches, each bound to its setting; a refused write shows the whole block again at
    // once rather than the click's state.
    for (const auto& s : inputSwitches(channel, {.phantomPower = phantomPowerButton,
                                                 .phaseInvert = phaseInvertButton,
                                                 .softLimit = softLimitButton,
                                                 .group = groupButton,
                                                 .highPass = hiPassButton,
                                                 .insert = insertButton})) {
        // The bindings are kept in switchBindings so that they last as long as the block.
        switchBindings.push_back(ButtonBinding::bind(s.button, s.value, {.refused = [weak] {
            if (auto b = weak.lock()) b->hardwareSync();
        }}));
        s.button->setToolTip(s.shortToolTip);
        s.button->radius = 0;
        s.button->canToggle = true;
        // All six switches get the same text colours; what sets phantom power and group apart is
        // the colour passed to smallSwitch() in the constructor.
        s.button->textColor = kSwitchText;
        s.button->textColorToggled = kSwitchTextToggled;
        addSubview(s.button);
        s.button->setHoverHelpKey(s.helpKey);
    }

    // What the block shows beside the bindings: the knob's picture, the focus ring (and the icon,
    // above).
    gainBinding->afterShow(sync);
    // Without a device there is nothing to subscribe to, and the ring is then refreshed only by
    // the other callers of hardwareSync().
    if (auto device = firstSystemDevice()) subscriptions_.add(device->_controlFocus(), "FacetControl", sync);

    hardwareSync();
}

void EssentialsChannelBlock::hardwareSync() {
    // Icon
    const auto type = channel->analogInputType();
    // An unread type gives an empty image, which drawEssentialsIcon() skips, so no stale icon
    // remains. Any type other than mic or line gets the instrument icon.
    micImage = !type                                   ? appkit::Image()
               : *type == AnalogInputType::isMic       ? toolkitImageOrEmpty("input-icon-mic")
               : *type == AnalogInputType::isLine      ? toolkitImageOrEmpty("input-icon-line")
                                                       : toolkitImageOrEmpty("input-icon-instrument");
    setNeedsDisplay(true);

    // The knob's picture for the gain's range (its binding shows its value, text and visibility).
    const auto gain = channel->gain();
    // While the level does not read, the knob keeps its last picture.
    if (gain->Level_()->value()) {
        // The sign of the minimum picks the picture: a range from -12 to 0 gets the calibration
        // dial, one from 10 to 65 the plain gain knob.
        gainKnob->setSliderGraphic(gain->minValue() < 0 ? "calibrationDial" : "input-gain-knob", 57);
        gainKnob->setNeedsDisplay(true);
    }

    // Focus ring of the knob
    showKnobFocus(*gainKnob, channel->getFocusNumber(), channel->owner());
}

void EssentialsChannelBlock::gainLabelAction() {
    // The flag is set before write(), because the write can lead to endEditing(), which moves the
    // first responder and may end the session while write() is still running.
    actionRanInSession_ = true;
    gainFieldBinding->write();
}

void EssentialsChannelBlock::channelLabelAction() {
    actionRanInSession_ = true;
    nameBinding->write();
}

// After Return the action has done the writing, so only the flag is cleared. After Tab with no
// action run, the flag is false and the field's own action is called here, which writes the text
// once.
void EssentialsChannelBlock::controlTextDidEndEditing(appkit::TextField& field, int movement) {
    // The field's action runs at the end of every session that commits; the other ways of ending
    // (Tab, a click elsewhere) commit here only when it did not.
    const bool ran = actionRanInSession_;
    // The flag is cleared before any return, so that it speaks only for the session now ending.
    actionRanInSession_ = false;
    if (movement == appkit::TextMovement::Return || ran) return;
    if (&field == gainLabel.get()) gainLabelAction();
    else if (&field == channelLabel.get()) channelLabelAction();
    // The action called just above set the flag again. Left set, it would make the next session
    // that ends with Tab look already written, and its text would be lost.
    actionRanInSession_ = false;
}

// Focus goes to the Essentials view only if this block sits in that view's window. In any other
// window it goes to no view in particular, and a block outside a window does nothing.
void EssentialsChannelBlock::endEditing() {
    auto* w = window();
    if (!w) return;
    std::shared_ptr<EssentialsView> essentials;
    if (auto essentialsWindow = controllerEssentialsWindow()) essentials = essentialsWindow->essentialsView;
    if (essentials && essentials->window() == w) w->makeFirstResponder(essentials.get());
    else w->makeFirstResponder(nullptr);
}

void EssentialsChannelBlock::drawRect(const appkit::Rect& dirty) {
    drawEssentialsBlockBackground(dirty, frame().width());
    if (channel->hardwareType != HardwareChannelType::isMaster) drawEssentialsIcon(micImage, {73, 22});
}

}  // namespace zelmar
