#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "control/binding/ButtonBinding.h"
#include "control/binding/BoundModel.h"
#include "device-model/CoreAudioNestedProperty.h"

namespace zelmar {

class CustomButton;
class CustomMenuButton;

// One choice value seen as the chosen entry of a menu: the value's list of choices and the
// number of the one chosen. In a menu with categories (`nested`) the number is the entry's
// number across all categories.
struct BoundChoice {
    // Puts the value's choices in the menu; a value without a list leaves the menu as it was.
    std::function<void(CustomMenuButton&)> fill;
    std::function<std::optional<int64_t>()> read;
    std::function<void(int64_t)> write;
    bool nested = false;
    // Where set, the choice is found in the menu by its title: the number read and written is a
    // position in this list, shown as the menu's entry of that title wherever the menu lists it
    // (grouped menus whose rows are not the positions); a pick writes the first position of the
    // title picked.
    std::function<std::optional<std::vector<std::string>>()> titles;
    BoundModel model;

    // Any choice value with selections() or categories, selectedIndex() and setSelectedIndex();
    // held weakly, so that a value that is gone reads as unreadable and takes no writes.
    template <typename T>
    static BoundChoice of(const std::shared_ptr<T>& value);
    // A number kept by `value` (value() and setValue()) that is a position in the selections() of
    // `list`, found in the menu by title; both held weakly, `value` followed under `listener`. The
    // block fills the menu (`fill`).
    template <typename V, typename L>
    static BoundChoice byTitle(const std::shared_ptr<V>& value, const std::shared_ptr<L>& list,
                               std::string listener = "FacetControl");
};

// Binds one menu button to one choice value in both directions:
// - show() puts the model's choice on the menu without reporting it (a value that cannot be read,
//   or a number outside the menu's entries, hides the menu, unless `keepUnread`; `shownWhen`
//   hides it too); with `refill`
//   it first fills the menu again from the value's list;
// - a choice made in the menu writes its number. An accepted write is shown when the model
//   reports it; a write the model refused leaves the old choice, so the menu shows it again at
//   once and the block's `refused` runs. A value without a choice on the menu (unreadable, or
//   beyond a flat menu's entries) takes no writes, unless `writeUnread`, nor does any pick while
//   `enabledWhen` says no (the menu shows the model's choice again). A pick that names no
//   entry writes nothing and counts as refused, as does a choice the block's `confirm` declines.
// - a value found by title (`titles`) shows the entry of its title, and a title the menu does not
//   list leaves the menu as it shows; a pick whose title the list no longer has names no entry.
// The binding belongs to the menu button (it is held by the button's click callback) and follows
// the model through subscriptions that end with it.
class MenuBinding : public FollowingBinding<MenuBinding> {
public:
    // Names the bound value at each read and write.
    using Source = std::function<BoundChoice()>;

    // What each option means and when it runs: BindingOptions.h.
    struct Options {
        // Fills the menu from the value's list at every show(), not only when bound (a list that
        // changes with the unit's state).
        bool refill = false;
        bool keepUnread = false;
        std::function<std::optional<bool>()> shownWhen = nullptr;
        // (a menu has no greyed look: only the pick is refused)
        std::function<bool()> enabledWhen = nullptr;
        // (a source the unit holds outside its list, which any entry may replace)
        bool writeUnread = false;
        // (a title the block shortens, what the block keeps along with the choice whatever the
        // unit does with it)
        std::function<void(CustomMenuButton&, int64_t)> alongWrite = nullptr;
        std::function<void(int64_t)> everyChannel = nullptr;
        std::function<void()> refused = nullptr;
        std::function<void()> afterWrite = nullptr;
        std::function<bool(int64_t)> confirm = nullptr;
        // Whenever show() hides or shows the menu, with whether it is hidden now (a caption that
        // goes and comes with the menu).
        std::function<void(bool)> alongHide = nullptr;
    };

    // Fills the menu from the value and shows its choice.
    static std::shared_ptr<MenuBinding> bind(const std::shared_ptr<CustomMenuButton>& menu, Source source,
                                             Options options);
    static std::shared_ptr<MenuBinding> bind(const std::shared_ptr<CustomMenuButton>& menu, BoundChoice value,
                                             Options options);

    // Puts the model's choice on the menu without reporting it.
    void show();
    // Writes the menu's chosen entry, as a choice in the menu does.
    void write();

    std::shared_ptr<CustomMenuButton> menu() const { return menu_.lock(); }

private:
    MenuBinding(const std::shared_ptr<CustomMenuButton>& menu, Source source, Options options);
    void fill(CustomMenuButton& menu);
    void setHidden(CustomMenuButton& menu, bool hidden);

    std::weak_ptr<CustomMenuButton> menu_;
    Source source_;
    Options options_;
};

// Fills a menu from a flat list of choices or from categories.
void fillMenu(CustomMenuButton& menu, TripletPropertyProtocol& choices);
void fillMenu(CustomMenuButton& menu, CoreAudioNestedProperty& choices);

template <typename T>
BoundChoice BoundChoice::of(const std::shared_ptr<T>& value) {
    std::weak_ptr<T> weak = value;
    BoundChoice c;
    c.nested = std::is_base_of_v<CoreAudioNestedProperty, T>;
    c.fill = [weak](CustomMenuButton& menu) {
        if (auto v = weak.lock()) fillMenu(menu, *v);
    };
    c.read = [weak]() -> std::optional<int64_t> {
        auto v = weak.lock();
        const auto index = v ? v->selectedIndex() : std::nullopt;
        if (!index) return std::nullopt;
        return *index;
    };
    c.write = [weak](int64_t index) {
        if (auto v = weak.lock()) v->setSelectedIndex(static_cast<int>(index));
    };
    c.model = BoundModel::of(value);
    return c;
}

template <typename V, typename L>
BoundChoice BoundChoice::byTitle(const std::shared_ptr<V>& value, const std::shared_ptr<L>& list, std::string listener) {
    std::weak_ptr<V> weakValue = value;
    std::weak_ptr<L> weakList = list;
    BoundChoice c;
    c.read = [weakValue]() -> std::optional<int64_t> {
        auto v = weakValue.lock();
        const auto held = v ? v->value() : std::nullopt;
        if (!held) return std::nullopt;
        return static_cast<int64_t>(*held);
    };
    c.write = [weakValue](int64_t position) {
        using Held = std::decay_t<decltype(*std::declval<V&>().value())>;
        if (auto v = weakValue.lock()) v->setValue(static_cast<Held>(position));
    };
    c.titles = [weakList]() -> std::optional<std::vector<std::string>> {
        auto l = weakList.lock();
        if (!l) return std::nullopt;
        return l->selections();
    };
    c.model = BoundModel::of(value, std::move(listener));
    return c;
}

}  // namespace zelmar
