#include "control/binding/MenuBinding.h"

#include <algorithm>

#include "control/toolkit/CustomMenuButton.h"
#include "control/toolkit/CustomMenuView.h"
#include "control/toolkit/CustomMenuWindow.h"

namespace zelmar {

void fillMenu(CustomMenuButton& menu, TripletPropertyProtocol& choices) { menu.populate(choices); }
void fillMenu(CustomMenuButton& menu, CoreAudioNestedProperty& choices) { menu.populate(choices); }

MenuBinding::MenuBinding(const std::shared_ptr<CustomMenuButton>& menu, Source source, Options options)
    : menu_(menu), source_(std::move(source)), options_(std::move(options)) {}

std::shared_ptr<MenuBinding> MenuBinding::bind(const std::shared_ptr<CustomMenuButton>& menu, Source source,
                                               Options options) {
    std::shared_ptr<MenuBinding> binding(new MenuBinding(menu, std::move(source), std::move(options)));
    // The menu button holds its binding: both go together.
    menu->onClick = [binding](CustomButton&) { binding->write(); };
    binding->gate(binding->options_.enabledWhen, binding->source_);
    if (!binding->options_.refill) binding->fill(*menu);
    binding->follows_.add(binding->source_().model, binding->showAgain());
    binding->show();
    return binding;
}

std::shared_ptr<MenuBinding> MenuBinding::bind(const std::shared_ptr<CustomMenuButton>& menu, BoundChoice value,
                                               Options options) {
    return bind(menu, Source([value = std::move(value)] { return value; }), std::move(options));
}

namespace {
// The title of a position of a value found by title, when its list has that position.
std::optional<std::string> titleAt(const BoundChoice& value, std::optional<int64_t> position) {
    const auto titles = value.titles();
    if (!position || !titles || *position < 0 || *position >= static_cast<int64_t>(titles->size())) return std::nullopt;
    return (*titles)[static_cast<size_t>(*position)];
}

// The first position of the title picked in the menu; -1 when the list has none.
int64_t pickedPosition(const BoundChoice& value, const CustomMenuView& view) {
    const auto titles = value.titles();
    if (!titles) return -1;
    const auto found = std::find(titles->begin(), titles->end(), view.getSelectedItemString());
    return found == titles->end() ? -1 : found - titles->begin();
}

// The model's choice as an entry of the menu: a flat menu's entries come from the list it was
// filled with, so a number beyond them names no entry.
std::optional<int64_t> entryOf(const BoundChoice& value, CustomMenuButton& menu) {
    const auto index = value.read ? value.read() : std::nullopt;
    if (value.titles) return titleAt(value, index) ? index : std::nullopt;
    const auto entries = static_cast<int64_t>(menu.customMenuWindow()->menuView->menuItems().size());
    if (index && !value.nested && (*index < 0 || *index >= entries)) return std::nullopt;
    return index;
}
}  // namespace

void MenuBinding::fill(CustomMenuButton& menu) {
    const auto value = source_();
    if (value.fill) value.fill(menu);
}

void MenuBinding::show() {
    auto menu = menu_.lock();
    if (!menu) return;
    if (options_.refill) fill(*menu);
    const auto value = source_();
    const auto index = entryOf(value, *menu);
    auto& view = *menu->customMenuWindow()->menuView;
    // Without a rule of its own a menu shows whenever it has a choice, unless `keepUnread`.
    const auto visible = options_.shownWhen ? options_.shownWhen()
                         : options_.keepUnread ? std::nullopt
                                               : std::optional<bool>(true);
    if (!index && !options_.keepUnread) {
        setHidden(*menu, true);
    } else {
        if (index && value.titles) view.selectItemWithTitle(*titleAt(value, index));
        else if (index && value.nested) view.setWithoutNotificationNested(*index);
        else if (index) view.setSelectedIndex(*index, Notify::No);
        if (visible) setHidden(*menu, !*visible);
    }
    shown();
}

void MenuBinding::setHidden(CustomMenuButton& menu, bool hidden) {
    menu.setHidden(hidden);
    if (options_.alongHide) options_.alongHide(hidden);
}

void MenuBinding::write() {
    auto menu = menu_.lock();
    if (!menu) return;
    const auto value = source_();
    if (!admits() || (!options_.writeUnread && !entryOf(value, *menu)) || !value.write) {
        show();
        if (options_.afterWrite) options_.afterWrite();
        return;
    }
    const auto& view = *menu->customMenuWindow()->menuView;
    const int64_t chosen = value.titles ? pickedPosition(value, view)
                           : value.nested ? view.pickedFlatIndex()
                                          : view.selectedIndex();
    const bool confirmed = chosen >= 0 && (!options_.confirm || options_.confirm(chosen));
    if (confirmed) {
        if (options_.alongWrite) options_.alongWrite(*menu, chosen);
        value.write(chosen);
    }
    // Kept the old choice (or named none, or was not confirmed): refused.
    if (!confirmed || value.read() != std::optional<int64_t>(chosen)) {
        show();
        if (options_.refused) options_.refused();
    } else if (options_.everyChannel && commandClick(*menu)) {
        options_.everyChannel(chosen);
    }
    if (options_.afterWrite) options_.afterWrite();
}

}  // namespace zelmar
