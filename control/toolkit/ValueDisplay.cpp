/*
 * Builds a knob's value field and rounds numbers to one decimal. The field is given the knob, and
 * the knob gets the field as its label in the last step, once it is fully set up. Clicks with
 * Option go back through the field to the knob's own handlers.
 */
#include "control/toolkit/ValueDisplay.h"

#include <cmath>

#include "control/toolkit/CustomSlider.h"
#include "control/toolkit/CustomTextView.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/FontTable.h"

namespace zelmar {

std::shared_ptr<CustomTextView_Gain> makeKnobValueField(const std::shared_ptr<CustomSlider>& knob, int index,
                                                        const std::shared_ptr<appkit::Object>& target,
                                                        const std::string& action) {
    // Read once: the field's place is fixed from here, and a 57-point knob gives a 37-point field.
    // The knob must not be null.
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
    field->setFont(appkit::fonts::helveticaNeue(11));
    field->setAlignment(appkit::TextAlignment::Center);
    field->setTarget(target);
    field->setAction(action);
    field->currentIndex = index;
    // An Option-click on the field is the knob's, whatever the knob's binding gave it.
    std::weak_ptr<CustomSlider> weakKnob = knob;
    // The handler is looked up at click time, so one assigned to the knob later still counts. The
    // weak pointer keeps this closure from holding the knob alive; a missing knob or handler makes
    // the click do nothing.
    field->optionClickAction = [weakKnob] {
        auto k = weakKnob.lock();
        if (auto action = k ? k->optionClickAction : nullptr) action();
    };
    field->optionCommandClickAction = [weakKnob] {
        auto k = weakKnob.lock();
        if (auto action = k ? k->optionCommandClickAction : nullptr) action();
    };
    knob->setLabel(field);
    return field;
}

double roundedToTenth(double value) {
    if (!std::isnormal(value)) return value;
    // For example, -0.25 becomes -2.5, then -3, and returns -0.3.
    return std::round(value * 10) / 10;
}

}  // namespace zelmar
