#include "control/binding/SliderBinding.h"

#include <algorithm>
#include <cmath>

#include "control/access/HoverHelpAccess.h"
#include "control/toolkit/CustomSlider.h"

namespace zelmar {

namespace {
// A readable, finite position held within 0...1; anything else counts as unreadable.
std::optional<double> usable(std::optional<double> position) {
    if (!position || std::isnan(*position)) return std::nullopt;
    return std::clamp(*position, 0.0, 1.0);
}
}  // namespace

void showLevelTooltip(CustomSlider& slider, double level) {
    if (auto* help = hoverHelpAccess()) help->showTooltip(level, slider, 1);
}

void showLevelText(CustomSlider& slider, const std::string& text) { slider.setStringValue(text); }

SliderBinding::SliderBinding(const std::shared_ptr<CustomSlider>& slider, Source source, Options options)
    : slider_(slider), source_(std::move(source)), options_(std::move(options)) {}

std::shared_ptr<SliderBinding> SliderBinding::bind(const std::shared_ptr<CustomSlider>& slider, Source source,
                                                   Options options) {
    std::shared_ptr<SliderBinding> binding(new SliderBinding(slider, std::move(source), std::move(options)));
    // The slider holds its binding: both go together.
    slider->onChange = [binding](CustomSlider&) { binding->write(); };
    slider->optionClickAction = [binding] { binding->reset(); };
    slider->optionCommandClickAction = [binding] { binding->resetEvery(); };
    binding->gate(binding->options_.enabledWhen, binding->source_);
    binding->follows_.add(binding->source_().model, binding->showAgain());
    binding->show();
    return binding;
}

std::shared_ptr<SliderBinding> SliderBinding::bind(const std::shared_ptr<CustomSlider>& slider, BoundPosition value,
                                                   Options options) {
    return bind(slider, Source([value = std::move(value)] { return value; }), std::move(options));
}

void SliderBinding::show() {
    auto slider = slider_.lock();
    if (!slider) return;
    const auto value = source_();
    const auto position = usable(value.read ? value.read() : std::nullopt);
    if (!position && options_.hideUnread) {
        slider->setHidden(true);
    } else {
        slider->setUIValue(position.value_or(0));
        if (const auto shown = options_.shownWhen ? options_.shownWhen() : true) slider->setHidden(!*shown);
    }
    if (options_.enabledWhen) slider->setGreyed(!admits());
    showText(*slider, value);
    shown();
}

void SliderBinding::showText(CustomSlider& slider, const BoundPosition& value) const {
    if (!value.text || !value.level) return;
    if (const auto level = value.level()) slider.setStringValue(value.text(*level));
}

void SliderBinding::write() {
    auto slider = slider_.lock();
    if (!slider) return;
    const double asked = slider->value();
    const auto value = source_();
    // A value that cannot be read takes no writes: there is no position to start from.
    const auto before = usable(value.read ? value.read() : std::nullopt);
    bool kept = false, refused = false;
    if (admits() && before && value.write && !std::isnan(asked)) {
        const double position = std::clamp(asked, 0.0, 1.0);
        kept = true;
        if (position != *before) {
            value.write(position);
            // Kept the old value: refused, unless the asked position lies within one step of it
            // (a slow drag that has not yet reached the next whole level).
            const double step = value.step ? value.step() : 0;
            refused = usable(value.read()) == before && !(std::abs(position - *before) < step);
            kept = !refused;
        }
    }
    // An action that wrote nothing (not allowed, nothing to write to, refused) keeps nothing of
    // itself: the slider shows the model again and the next press or drag starts from there.
    if (!kept) showUnitAgain(*slider);
    if (refused && options_.refused) options_.refused();
    if (options_.afterWrite) options_.afterWrite();
}

void SliderBinding::showUnitAgain(CustomSlider& slider) {
    show();
    slider.setValue(slider.uiValue(), Notify::No);
}

bool SliderBinding::admitted(CustomSlider& slider) {
    const auto value = source_();
    if (admits() && usable(value.read ? value.read() : std::nullopt) && value.write) return true;
    showUnitAgain(slider);
    return false;
}

void SliderBinding::reset() {
    auto slider = slider_.lock();
    if (!slider || !options_.reset || !admitted(*slider)) return;
    options_.reset();
    showUnitAgain(*slider);
}

void SliderBinding::resetEvery() {
    auto slider = slider_.lock();
    if (!slider || !options_.resetEvery || !admitted(*slider)) return;
    options_.resetEvery(userMayChange);
    showUnitAgain(*slider);
}

}  // namespace zelmar
