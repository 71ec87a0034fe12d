#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "control/binding/BindingOptions.h"
#include "control/binding/BoundModel.h"

namespace zelmar {

class CustomButton;

// One model value seen as the value of a button: 1 or 0 for an on/off value, the state number of
// a selector (mute: off, on, muted by a solo; solo: off, on and their solo-safe forms).
struct BoundState {
    std::function<std::optional<int64_t>()> read;
    std::function<void(int64_t)> write;
    BoundModel model;

    // Any model value with value() and setValue() of a bool or a state number; held weakly, so
    // that a value that is gone reads as unreadable and takes no writes.
    template <typename T>
    static BoundState of(const std::shared_ptr<T>& value) {
        std::weak_ptr<T> weak = value;
        BoundState s;
        s.read = [weak]() -> std::optional<int64_t> {
            auto v = weak.lock();
            if (!v) return std::nullopt;
            const auto held = v->value();
            if (!held) return std::nullopt;
            return static_cast<int64_t>(*held);
        };
        s.write = [weak](int64_t state) {
            using Held = std::decay_t<decltype(*std::declval<T&>().value())>;
            if (auto v = weak.lock()) v->setValue(static_cast<Held>(state));
        };
        s.model = BoundModel::of(value);
        return s;
    }
    // A value an owner keeps behind a getter and a setter of its own (a monitor's mute), held
    // weakly as above.
    template <typename T, typename Get, typename Set>
    static BoundState of(const std::shared_ptr<T>& owner, Get get, Set set) {
        std::weak_ptr<T> weak = owner;
        BoundState s;
        s.read = [weak, get]() -> std::optional<int64_t> {
            auto o = weak.lock();
            if (!o) return std::nullopt;
            const auto held = ((*o).*get)();
            if (!held) return std::nullopt;
            return static_cast<int64_t>(*held);
        };
        using Held = std::decay_t<decltype(*((std::declval<T&>()).*get)())>;
        s.write = [weak, set](int64_t state) {
            if (auto o = weak.lock()) ((*o).*set)(static_cast<Held>(state));
        };
        return s;
    }
    // The value an owner names through one of its getters (a strip's mute of the mix it shows),
    // asked anew at each read and write; the owner is held weakly, and one that is gone names no
    // value.
    template <typename T, typename V>
    static std::function<BoundState()> of(std::weak_ptr<T> owner, std::shared_ptr<V> (T::*get)() const) {
        return [owner = std::move(owner), get] {
            auto o = owner.lock();
            return of(o ? ((*o).*get)() : std::shared_ptr<V>());
        };
    }
};

// Whether the click a button reported last was made with Command held (a write to every channel).
bool commandClick(const CustomButton& button);

// What a button stands for: a three-state solo button its state number (0 to 3), any other button
// 1 while on and 0 while off. A mute button shows the state number (2: muted by a solo) but a
// click asks for on or off.
int64_t buttonValue(const CustomButton& button);
// Puts a model state on a button without reporting it.
void showButtonValue(CustomButton& button, int64_t value);

// Binds one toggle or state button to one model value in both directions:
// - show() puts the model's state on the button without reporting it (a value that cannot be
//   read hides the button, or shows it off where `hideUnread` is off, or with `keepUnread` shows
//   the state the model last had, so that a click that wrote nothing leaves no mark), and shows
//   or hides the button as `shownWhen` says;
// - a click writes what the button now stands for. An accepted write is shown when the model
//   reports it. A write the model refused leaves the old value and brings no report, so the
//   button shows the model's state again at once and the block's `refused` runs. A value that
//   cannot be read takes no writes (unless `writeUnread`), and the button shows the model again.
// The binding belongs to the button (it is held by the button's click callback) and follows the
// model through subscriptions that end with it.
class ButtonBinding : public FollowingBinding<ButtonBinding> {
public:
    // Names the bound value at each read and write.
    using Source = std::function<BoundState()>;

    // What each option means and when it runs: BindingOptions.h.
    struct Options {
        bool hideUnread = true;
        // (one button of a selection that may read as no selection at all)
        bool keepUnread = false;
        bool writeUnread = false;
        std::function<std::optional<bool>()> shownWhen = nullptr;
        // (a button has no greyed look: only the write is refused)
        std::function<bool()> enabledWhen = nullptr;
        std::function<void(CustomButton&, int64_t)> alongWrite = nullptr;
        std::function<void(int64_t)> everyChannel = nullptr;
        // Also after a click that was not allowed or wrote nothing (the block's other buttons of
        // the same value).
        std::function<void()> afterWrite = nullptr;
        std::function<void()> refused = nullptr;
    };

    static std::shared_ptr<ButtonBinding> bind(const std::shared_ptr<CustomButton>& button, Source source,
                                               Options options);
    static std::shared_ptr<ButtonBinding> bind(const std::shared_ptr<CustomButton>& button, BoundState value,
                                               Options options);

    // Puts the model's state on the button without reporting it.
    void show();
    // Writes what the button stands for, as a click does.
    void write();

    std::shared_ptr<CustomButton> button() const { return button_.lock(); }

private:
    ButtonBinding(const std::shared_ptr<CustomButton>& button, Source source, Options options);

    std::weak_ptr<CustomButton> button_;
    Source source_;
    Options options_;
    // The model's state as last put on the button (`keepUnread` shows it again after a click that
    // wrote nothing).
    std::optional<int64_t> shown_;
};

}  // namespace zelmar
