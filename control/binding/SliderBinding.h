#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/binding/BindingOptions.h"
#include "control/binding/BoundModel.h"

namespace zelmar {

class CustomSlider;

// One model value seen as a widget position from 0 to 1, through the value's own mapping
// (normalizedValue / setNormalizedValue). `step` is the position width of one step of the value
// (1 / range for a whole-number level), 0 for a value without steps.
struct BoundPosition {
    std::function<std::optional<double>()> read;
    std::function<void(double)> write;
    std::function<double()> step;
    BoundModel model;
    // The value's level as its text shows it, and how (ValueTexts.h): where both are set, the
    // slider shows the text (and the value field attached to it); else the slider's text is left.
    std::function<std::optional<double>()> level;
    std::function<std::string(double)> text;

    // Any model value with normalizedValue() and setNormalizedValue(); held weakly, so that a
    // value that is gone reads as unreadable and takes no writes.
    template <typename T>
    static BoundPosition of(const std::shared_ptr<T>& value, std::function<double()> step = {}) {
        std::weak_ptr<T> weak = value;
        BoundPosition p;
        p.read = [weak]() -> std::optional<double> {
            auto v = weak.lock();
            return v ? v->normalizedValue() : std::nullopt;
        };
        p.write = [weak](double position) {
            if (auto v = weak.lock()) v->setNormalizedValue(position);
        };
        p.step = std::move(step);
        p.model = BoundModel::of(value);
        if constexpr (requires(T& t) { std::optional<double>(t.value()); })
            p.level = [weak]() -> std::optional<double> {
                auto v = weak.lock();
                return v ? std::optional<double>(v->value()) : std::nullopt;
            };
        return p;
    }
    // The same, its level shown as `text` writes it.
    template <typename T>
    static BoundPosition of(const std::shared_ptr<T>& value, std::function<double()> step,
                            std::function<std::string(double)> text) {
        auto p = of(value, std::move(step));
        p.text = std::move(text);
        return p;
    }
    // The value an owner names through one of its getters (a strip's entry of the mix it shows),
    // asked anew at each read and write; the owner is held weakly, and one that is gone names no
    // value.
    template <typename T, typename V>
    static std::function<BoundPosition()> of(std::weak_ptr<T> owner, std::shared_ptr<V> (T::*get)() const,
                                             std::function<double()> step = {},
                                             std::function<std::string(double)> text = {}) {
        return [owner = std::move(owner), get, step = std::move(step), text = std::move(text)] {
            auto o = owner.lock();
            return of(o ? ((*o).*get)() : std::shared_ptr<V>(), step, text);
        };
    }
};

// Shows `level` in the value tooltip over `slider` (a fader's or a pan's level as it moves).
void showLevelTooltip(CustomSlider& slider, double level);

// An afterWrite that shows, in the value tooltip over `slider`, the level of the value the owner's
// getter names, as it reads after the write.
template <typename T, typename V>
std::function<void()> levelTooltip(const std::shared_ptr<CustomSlider>& slider, std::weak_ptr<T> owner,
                                   std::shared_ptr<V> (T::*get)() const) {
    return [weakSlider = std::weak_ptr<CustomSlider>(slider), owner = std::move(owner), get] {
        auto s = weakSlider.lock();
        auto o = owner.lock();
        auto value = o ? ((*o).*get)() : nullptr;
        if (s && value) showLevelTooltip(*s, value->value().value_or(0));
    };
}

// Shows `text` as the slider's text (a fader's level as it moves).
void showLevelText(CustomSlider& slider, const std::string& text);

// An afterWrite that shows, as the slider's text, the level of the value the owner's getter names
// as it reads after the write, written by `text` (ValueTexts.h); no level reads as minus infinity.
template <typename T, typename V>
std::function<void()> levelReadout(const std::shared_ptr<CustomSlider>& slider, std::weak_ptr<T> owner,
                                   std::shared_ptr<V> (T::*get)() const, std::function<std::string(double)> text) {
    return [weakSlider = std::weak_ptr<CustomSlider>(slider), owner = std::move(owner), get, text = std::move(text)] {
        auto s = weakSlider.lock();
        auto o = owner.lock();
        auto value = o ? ((*o).*get)() : nullptr;
        if (s && value) showLevelText(*s, text(value->value().value_or(-std::numeric_limits<double>::infinity())));
    };
}

// Binds one slider to one model value in both directions:
// - show() puts the model's position on the slider without reporting it (NaN or a value that
//   cannot be read: the slider hides, or rests at 0 where `hideUnread` is off; a position
//   outside 0...1 is held at its end), and the value's text where it has one (BoundPosition::text);
//   it shows or hides the slider (`shownWhen`) and greys it (`enabledWhen`) as the model's rules say;
// - a press or drag writes the slider's working value (held within 0...1; one that is not a
//   number writes nothing, nor one equal to the model's position) through the value's own
//   mapping. An accepted write is shown when the model reports it. An action that writes nothing
//   (`enabledWhen` says no, the value cannot be read, the working value is not a number) or that
//   the model refused (it keeps the old value and brings no report) keeps nothing of itself: the
//   slider shows the model's position again at once and its working value returns there, so the
//   next press or drag starts from what the unit holds.
// - an Option-click on the slider, or on the value field made under it (makeKnobValueField),
//   runs `reset`, and an Option-Command-click `resetEvery`, through the same door as a drag: only
//   while `enabledWhen` allows and the value can be read; else nothing is written and the slider
//   shows the model again. The binding gives the slider these actions; no block does.
// The binding belongs to the slider (it is held by the slider's change callback) and follows the
// model through subscriptions that end with it: when the slider goes, nothing of it stays
// registered with the model.
class SliderBinding : public FollowingBinding<SliderBinding> {
public:
    // Names the bound value at each read and write (a knob whose setting follows the channel's
    // mode names it anew each time).
    using Source = std::function<BoundPosition()>;

    // What each option means and when it runs: BindingOptions.h.
    struct Options {
        bool hideUnread = true;
        std::function<std::optional<bool>()> shownWhen = nullptr;
        // (a knob whose level another setting holds)
        std::function<bool()> enabledWhen = nullptr;
        // Also after a press or drag equal to the model (a tooltip or readout of the level).
        std::function<void()> afterWrite = nullptr;
        std::function<void()> refused = nullptr;
        // Option-click: the value's resting level (0 dB, a centred pan).
        std::function<void()> reset = nullptr;
        // Option-Command-click: the resting level for every value of the kind across the unit.
        // Each value it reaches it writes only where `allowed` says so (a value whose control is
        // greyed takes nothing).
        std::function<void(const ChangeAllowed& allowed)> resetEvery = nullptr;
    };

    static std::shared_ptr<SliderBinding> bind(const std::shared_ptr<CustomSlider>& slider, Source source,
                                               Options options);
    static std::shared_ptr<SliderBinding> bind(const std::shared_ptr<CustomSlider>& slider, BoundPosition value,
                                               Options options);

    // Puts the model's position on the slider without reporting it.
    void show();
    // Writes the slider's working value, as a press or drag does.
    void write();
    // Option-click and Option-Command-click: `reset` and `resetEvery`, where the door allows.
    void reset();
    void resetEvery();

    std::shared_ptr<CustomSlider> slider() const { return slider_.lock(); }

private:
    SliderBinding(const std::shared_ptr<CustomSlider>& slider, Source source, Options options);
    void showText(CustomSlider& slider, const BoundPosition& value) const;
    // The door of every action: the slider is there, the value reads and the rule allows.
    // Otherwise the slider shows the model again, its working value with it.
    bool admitted(CustomSlider& slider);
    void showUnitAgain(CustomSlider& slider);

    std::weak_ptr<CustomSlider> slider_;
    Source source_;
    Options options_;
};

}  // namespace zelmar
