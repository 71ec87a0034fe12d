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

// One model text seen as the text of a name field (a channel's name at the top of its strip):
// what it reads and how it takes a typed text.
struct BoundText {
    std::function<std::optional<std::string>()> read;
    std::function<void(const std::string&)> write;
    BoundModel model;

    // Any model value with value() and setValue() of a text; held weakly, so that a value that is
    // gone reads as unreadable and takes no text.
    template <typename T>
    static BoundText of(const std::shared_ptr<T>& value) {
        std::weak_ptr<T> weak = value;
        BoundText t;
        t.read = [weak]() -> std::optional<std::string> {
            auto v = weak.lock();
            return v ? v->value() : std::nullopt;
        };
        t.write = [weak](const std::string& text) {
            if (auto v = weak.lock()) v->setValue(text);
        };
        t.model = BoundModel::of(value);
        return t;
    }
};

// Binds one name field to one model text:
// - show() puts the model's text on the field unless the user is typing in it (a text that
//   cannot be read shows `unread`, or with `keepUnread` leaves the field's text), and shows or
//   hides the field as `shownWhen` says;
// - write() writes the field's text once, as its action does (nothing while `enabledWhen` says
//   no); then `endEditing` closes the
//   typing session and the field shows what the unit holds.
// The binding belongs to its owner (the block whose action commits the field).
class TextBinding : public FollowingBinding<TextBinding> {
public:
    // Names the bound text at each read and write (a pair's name, made of two inputs' names).
    using Source = std::function<BoundText()>;

    // What each option means and when it runs: BindingOptions.h.
    struct Options {
        std::string unread = "";
        bool keepUnread = false;
        std::function<std::optional<bool>()> shownWhen = nullptr;
        // (a name another setting holds: no text is written)
        std::function<bool()> enabledWhen = nullptr;
        // Ends the typing session, after the write and before the field shows the unit's text
        // again (a focus that goes back to the window).
        std::function<void()> endEditing = nullptr;
    };

    static std::shared_ptr<TextBinding> bind(const std::shared_ptr<appkit::TextField>& field, Source source,
                                             Options options);
    static std::shared_ptr<TextBinding> bind(const std::shared_ptr<appkit::TextField>& field, BoundText text,
                                             Options options);

    // Puts the model's text on the field, then runs what depends on it.
    void show();
    // Writes the field's text, as the field's action does.
    void write();

private:
    TextBinding(const std::shared_ptr<appkit::TextField>& field, Source source, Options options);

    std::weak_ptr<appkit::TextField> field_;
    Source source_;
    Options options_;
};

}  // namespace zelmar
