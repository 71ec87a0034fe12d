/*
 * Carries one value between the model and a button. A click runs write(), which reads the button
 * and hands the state to the model; the model's report comes back through showAgain() to show(),
 * which sets the button without notifying, so no second write follows. The source is asked anew on
 * each pass, and the button is held weakly because its click callback owns the binding.
 */
#include "control/binding/ButtonBinding.h"

#include <algorithm>

#include "control/toolkit/TripleCustomButton.h"

namespace zelmar {

bool commandClick(const CustomButton& button) {
    return button.lastEvent() && button.lastEvent()->has(appkit::ModifierFlags::Command);
}

int64_t buttonValue(const CustomButton& button) {
    const auto* triple = dynamic_cast<const TripleCustomButton*>(&button);
    if (triple && triple->isSoloStyle()) return std::clamp<int64_t>(triple->selectedIndex(), 0, 3);
    return button.state() ? 1 : 0;
}

// A three-state button of either style takes the state number itself; any other is on for every
// nonzero value, so 2 shows as on.
void showButtonValue(CustomButton& button, int64_t value) {
    if (auto* triple = dynamic_cast<TripleCustomButton*>(&button)) triple->setSelectedIndex(value, Notify::No);
    else button.setState(value != 0, Notify::No);
}

ButtonBinding::ButtonBinding(const std::shared_ptr<CustomButton>& button, Source source, Options options)
    : button_(button), source_(std::move(source)), options_(std::move(options)) {}

std::shared_ptr<ButtonBinding> ButtonBinding::bind(const std::shared_ptr<CustomButton>& button, Source source,
                                                   Options options) {
    std::shared_ptr<ButtonBinding> binding(new ButtonBinding(button, std::move(source), std::move(options)));
    // The button holds its binding: both go together.
    button->onClick = [binding](CustomButton&) { binding->write(); };
    // Needs the shared pointer made above, since gate() calls shared_from_this(); the constructor
    // could not do this.
    binding->gate(binding->options_.enabledWhen, binding->source_);
    binding->follows_.add(binding->source_().model, binding->showAgain());
    binding->show();
    return binding;
}

std::shared_ptr<ButtonBinding> ButtonBinding::bind(const std::shared_ptr<CustomButton>& button, BoundState value,
                                                   Options options) {
    return bind(button, Source([value = std::move(value)] { return value; }), std::move(options));
}

void ButtonBinding::show() {
    auto button = button_.lock();
    if (!button) return;
    const auto value = source_();
    const auto state = value.read ? value.read() : std::nullopt;
    if (state) shown_ = state;
    // No value here means the button stays hidden or shown as it is.
    const auto visible = options_.shownWhen ? options_.shownWhen()
                         : options_.keepUnread ? std::nullopt
                                               : std::optional<bool>(true);
    if (options_.keepUnread) {
        // Unread: the state last shown, which a click that wrote nothing may have changed.
        if (shown_) showButtonValue(*button, *shown_);
        if (visible) button->setHidden(!*visible);
    } else if (!state && options_.hideUnread) {
        // An unreadable value hides the button even where `shownWhen` answered true.
        button->setHidden(true);
    } else {
        showButtonValue(*button, state.value_or(0));
        if (visible) button->setHidden(!*visible);
    }
    shown();
}

void ButtonBinding::write() {
    auto button = button_.lock();
    if (!button) return;
    const auto value = source_();
    const auto before = value.read ? value.read() : std::nullopt;
    // Example: the model holds 0, 1 is asked and 0 is read back, so the write was refused. With
    // nothing readable before the write, this stays false.
    bool refused = false;
    if (!admits() || (!before && !options_.writeUnread) || !value.write) {
        show();
    } else {
        const int64_t asked = buttonValue(*button);
        if (options_.alongWrite) options_.alongWrite(*button, asked);
        value.write(asked);
        // Kept the old value while asked for another: refused.
        refused = before && asked != *before && value.read() == before;
        if (refused) show();
        else if (options_.everyChannel && commandClick(*button)) options_.everyChannel(asked);
    }
    // Runs after show(), so the callback finds the button back on the model's state.
    if (refused && options_.refused) options_.refused();
    if (options_.afterWrite) options_.afterWrite();
}

}  // namespace zelmar
