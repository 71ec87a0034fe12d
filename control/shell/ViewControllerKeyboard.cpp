// The main window controller's keyboard control: the arrows move the first device's control focus
// and step the focused control with an acceleration while the key is held, number keys and H jump
// to a control, Shift-M mutes every monitor output, C clears the meters and T is a momentary
// talkback key; a double click on the window's top band zooms it.

#include "control/access/AudioDevices.h"
#include "control/binding/BoundModel.h"
#include "control/binding/KnobValues.h"
#include "control/essentials/EssentialsView.h"
#include "control/shell/ViewController.h"
#include "device-model/AudioDevice.h"
#include "device-model/MonitorControl.h"
#include "platform/appkit/Event.h"
#include "platform/runloop/RunLoop.h"

namespace zelmar {
namespace {

namespace Key = appkit::KeyCode;

// The focus position a number key jumps to; absent for any other key.
std::optional<int> numberKeyFocus(uint16_t keyCode) {
    switch (keyCode) {
        case Key::Digit1: return 0;
        case Key::Digit2: return 1;
        case Key::Digit3: return 2;
        case Key::Digit4: return 3;
        case Key::Digit5: return 4;
        case Key::Digit6: return 5;
        case Key::Digit7: return 6;
        case Key::Digit8: return 7;
        default: return std::nullopt;
    }
}

// The focus the first device holds when it is a position of its focus list.
std::optional<int> heldFocus(AudioDevice& device, const FocusList& list) {
    const auto value = device._controlFocus()->value();
    if (!value || *value >= list.size()) return std::nullopt;
    return static_cast<int>(*value);
}

}  // namespace

CustomImageMouseDownButton* ViewController::essentialsTalkbackButton() const {
    const auto& view = essentialsWindow ? essentialsWindow->essentialsView : nullptr;
    if (!view || !view->mv || view->mv->blocks.empty()) return nullptr;
    const auto& block = view->mv->blocks.front()->cb;
    return block ? block->talkbackButton.get() : nullptr;
}

void ViewController::setTalkbackButtonsPressed(bool pressed, bool latchable) {
    for (auto* button : {talkbackButton.get(), essentialsTalkbackButton()}) {
        if (!button) continue;
        if (latchable) button->canToggle = true;
        button->setState(pressed, Notify::No);
    }
}

void ViewController::keyDown(appkit::Event& event) {
    if (audioDevices.empty()) return;
    const auto first = audioDevices.front();

    // Acceleration: steps of 1 for the first half second of a held key, then 2, 3, 4 ... growing
    // by one every 0.25 s; worked out for every key before the key is looked at. The time is the
    // event's own (in seconds since 1970), not when it is handled: a program held up while the key
    // repeats takes the waiting repeats in a burst, and they step as the key was held.
    const auto& clock = platform::RunLoop::main().clock();
    const double now = clock.wallSeconds() - (clock.nowSeconds() - event.timestamp);
    if (keypressedTime == 0) {
        keypressedTime = now;
    } else if (now - keypressedTime > 0.5) {
        increment = static_cast<int64_t>((now - keypressedTime) * 4);
    }

    const FocusList& list = first->focusChannels();
    const auto held = heldFocus(*first, list);
    const uint16_t key = event.keyCode;

    if (key == Key::UpArrow || key == Key::DownArrow) {
        // With no focus stored the arrows act on the first item; a stored focus outside the list
        // has nothing to act on.
        const bool stored = first->_controlFocus()->value().has_value();
        const std::optional<int> target = stored ? held : std::optional<int>(0);
        if (!target || static_cast<size_t>(*target) >= list.size()) return;
        const auto step = static_cast<int>(key == Key::UpArrow ? increment : -increment);
        // A step is the knob's action too: it writes only where the knob's rule allows.
        const auto& item = list[static_cast<size_t>(*target)];
        if (userMayChange(knobValueOf(item))) item->increment(step);
        return;
    }
    if (key == Key::LeftArrow || key == Key::RightArrow) {
        if (!held) return;
        const int direction = key == Key::LeftArrow ? -1 : 1;
        first->setControlFocus(*held + direction, direction);
        return;
    }
    if (auto position = numberKeyFocus(key)) {
        if (held) first->setControlFocus(*position, 0);
        return;
    }
    switch (key) {
        case Key::H: {
            const auto number = first->hp1Monitor()->getFocusNumber();
            if (held && number) first->setControlFocus(*number, 0);
            return;
        }
        case Key::M:
            if (!event.has(appkit::ModifierFlags::Shift)) return;
            for (const auto& device : audioDevices) device->setMasterMute(true);
            return;
        case Key::C: {
            auto clear = first->clearPeakOverMeters();
            const auto value = clear->value();
            if (!value) return;
            clear->setValue(!*value);
            first->clearMetersUI();
            return;
        }
        case Key::T:
            first->talkBackOn()->setValue(true);
            setTalkbackButtonsPressed(true, true);
            return;
        default:
            return;
    }
}

void ViewController::keyUp(appkit::Event& event) {
    keypressedTime = 0;
    increment = 1;
    if (event.keyCode != Key::T || audioDevices.empty()) return;
    audioDevices.front()->talkBackOn()->setValue(false);
    setTalkbackButtonsPressed(false, false);
}

void ViewController::mouseUp(appkit::Event& event) {
    if (event.clickCount != 2) return;
    if (event.locationInWindow.y > primaryWindow->frame().height() - 70) primaryWindow->performZoom();
}

}  // namespace zelmar
