#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "control/binding/BindingOptions.h"
#include "control/binding/BoundModel.h"

namespace appkit {
class TextField;
}

namespace zelmar {

// One model number as a number typed into a field: what it holds, how it takes a number, and the
// range a typed number is held within.
struct BoundNumber {
    std::function<std::optional<double>()> read;
    // Empty: the value takes no typed number (it cannot be read, or its range has no width).
    std::function<void(double)> write;
    // The lowest and highest number written; empty where the value holds a number to its range
    // itself, or has none.
    std::function<std::optional<std::pair<double, double>>()> range;
    // What the field follows itself: empty, as of() leaves it, for a field whose text another
    // binding shows (the value field under a knob shows what the knob's binding shows).
    BoundModel model;

    // Any model value with value() and setValue() of a number; held weakly, so that a value that
    // is gone reads as unreadable and takes no numbers.
    template <typename T>
    static BoundNumber of(const std::shared_ptr<T>& value) {
        std::weak_ptr<T> weak = value;
        BoundNumber n;
        n.read = [weak]() -> std::optional<double> {
            auto v = weak.lock();
            const auto held = v ? v->value() : std::nullopt;
            if (!held) return std::nullopt;
            return static_cast<double>(*held);
        };
        if (value)
            n.write = [weak](double number) {
                if (auto v = weak.lock()) v->setValue(number);
            };
        return n;
    }
    // The same, each typed number held within the value's present `range` (first, last).
    template <typename T>
    static BoundNumber of(const std::shared_ptr<T>& value,
                          std::function<std::optional<std::pair<double, double>>()> range) {
        auto n = of(value);
        n.range = std::move(range);
        return n;
    }
};

// The number a readout field takes as typed: a text that reads as a number, held within the
// value's range where it has one; nothing for any other text, nor for the number that marks no
// level in a readout (never a level of its own).
std::optional<double> typedNumber(const std::string& text, const BoundNumber& value);

// Binds one value field (the readout under a knob or a fader, where a number may be typed) to
// one model number:
// - show() puts the model's number on the field as `text` writes it, unless the user is typing
//   in it (without `text` the field shows what another binding puts there), and whether it may
//   be opened for typing, with its greyed look where not (`enabledWhen`), and whether it shows
//   (`shownWhen`);
// - write() reads the committed text (typedNumber) and writes the number once; a text that names
//   no number writes nothing, nor does any text while `enabledWhen` says no. Then `endEditing` closes the session and the field shows what the
//   unit holds: nothing was written, the write was refused, or an accepted write whose report
//   brings the same value.
// The binding belongs to its owner (the block whose action commits the field).
class FieldBinding : public FollowingBinding<FieldBinding> {
public:
    // Names the bound value at each read and write (a field whose setting follows the channel's
    // mode names it anew each time).
    using Source = std::function<BoundNumber()>;

    // What each option means and when it runs: BindingOptions.h.
    struct Options {
        // How the field shows the model's number (ValueTexts.h); one that cannot be read shows
        // `unread`.
        std::function<std::string(double)> text = nullptr;
        std::string unread = "--";
        bool keepUnread = false;
        std::function<std::optional<bool>()> shownWhen = nullptr;
        // (a level another setting holds)
        std::function<bool()> enabledWhen = nullptr;
        // Ends the typing session, after the write and before the field shows the unit's value
        // again (a focus that goes back to the window).
        std::function<void()> endEditing = nullptr;
    };

    static std::shared_ptr<FieldBinding> bind(const std::shared_ptr<appkit::TextField>& field, Source source,
                                              Options options);
    static std::shared_ptr<FieldBinding> bind(const std::shared_ptr<appkit::TextField>& field, BoundNumber value,
                                              Options options);

    // Puts the model's number on the field (with `text`), then runs what depends on it.
    void show();
    // Writes the committed text, as the field's action does.
    void write();

private:
    FieldBinding(const std::shared_ptr<appkit::TextField>& field, Source source, Options options);

    std::weak_ptr<appkit::TextField> field_;
    Source source_;
    Options options_;
};

}  // namespace zelmar
