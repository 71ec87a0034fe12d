#include "control/mixer/MixerStyle.h"

#include <cmath>

#include "control/access/AudioDevices.h"
#include "control/access/ControllerAccessPoints.h"
#include "control/mixer/MixerMainView.h"
#include "control/toolkit/CustomButton.h"
#include "control/toolkit/CustomSlider.h"
#include "control/toolkit/CustomTextView.h"
#include "device-model/AudioDevice.h"
#include "platform/appkit/Window.h"

namespace zelmar::mixer {

appkit::Color mixColor(int mix, int mixCount) {
    if (mix == mixCount - 1) return fxSendColor();
    if (mix == 1) return rgb(57, 181, 74);
    if (mix == 2) return rgb(247, 148, 30);
    return rgb(160, 45, 160);
}

std::string mixName(int mix, int mixCount) {
    if (mix == mixCount - 1) return "FX Send";
    return "Mixer " + std::to_string(mix + 1);
}

appkit::Font fontNamed(const std::string& name, double size) {
    if (auto f = appkit::Font::named(name, size)) return *f;
    return appkit::Font::systemFont(size);
}

std::shared_ptr<AudioDevice> firstDevice() { return audioDevices.empty() ? nullptr : audioDevices.front(); }

bool firstDeviceIsChorale() {
    auto d = firstDevice();
    return d && d->isChoraleSystem();
}

int firstDeviceMixerCount() {
    auto d = firstDevice();
    return d ? d->numberOfMixers() : 0;
}

std::shared_ptr<AudioDevice> ownerDevice(const AudioChannel& channel) {
    return std::dynamic_pointer_cast<AudioDevice>(channel.owner());
}

std::shared_ptr<AudioInputChannel> siblingInput(const std::shared_ptr<AudioInputChannel>& channel) {
    if (!channel) return nullptr;
    auto owner = ownerDevice(*channel);
    if (!owner) return nullptr;
    return std::dynamic_pointer_cast<AudioInputChannel>(owner->siblingChannel(channel));
}

void returnFocusToMainWindow(appkit::View& view) {
    auto* w = view.window();
    if (!w || !zelmar::viewController) return;
    w->makeFirstResponder(zelmar::viewController->mainWindowContentView());
}

void relayoutMixerPage() {
    if (!zelmar::viewController) return;
    if (auto page = zelmar::viewController->mixerView()) page->layout();
}

void styleBlockButton(CustomButton& b) {
    b.radius = 2;
    b.canToggle = true;
    b.font = fontNamed("Helvetica Neue", 9);
    b.textColor = buttonText();
    b.textColorToggled = buttonTextToggled();
    b.textOffsetY = 2;
    b.canHover = true;
    b.buttonColorHover = buttonHover();
}

void showSliderPosition(CustomSlider& slider, std::optional<double> position) {
    if (!position) {
        slider.setHidden(true);
        return;
    }
    slider.setUIValue(*position);
    slider.setHidden(false);
}

std::shared_ptr<CustomTextView_Gain> makeKnobValueField(const std::shared_ptr<CustomSlider>& knob, int index,
                                                        const std::shared_ptr<appkit::Object>& target,
                                                        const std::string& action) {
    const auto knobFrame = knob->frame();
    auto field = std::make_shared<CustomTextView_Gain>(
        appkit::Rect{knobFrame.minX() + 10, 47, knobFrame.width() - 20, 15}, knob, true);
    field->dcEditable = true;
    field->isEssentials = false;
    field->myNumberFormatter = std::make_shared<OnlyNumberFormatter>();
    field->myNumberFormatter->numberStyle = appkit::NumberStyle::Decimal;
    field->myNumberFormatter->maximumFractionDigits = 1;
    field->setFormatter(field->myNumberFormatter);
    field->setControlSize(appkit::ControlSize::Small);
    field->setEditable(false);
    field->setBackgroundColor(appkit::Color::clear());
    field->setTextColor(appkit::Color::white());
    field->setFont(fontNamed("Helvetica Neue", 11));
    field->setAlignment(appkit::TextAlignment::Center);
    field->setTarget(target);
    field->setAction(action);
    field->currentIndex = index;
    field->optionClickAction = knob->optionClickAction;
    field->optionCommandClickAction = knob->optionCommandClickAction;
    knob->setLabel(field);
    return field;
}

void fillBlockBackground(const appkit::Rect& rect) {
    auto* g = appkit::GraphicsContext::current();
    if (!g) return;
    g->setFillColor(blockBackground());
    g->fillRect(rect);
}

double roundedToTenth(double value) {
    if (!std::isnormal(value)) return value;
    return std::round(value * 10) / 10;
}

}  // namespace zelmar::mixer
