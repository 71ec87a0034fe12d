/*
 * Keeps menus and their items linked, validates the items and turns a key press or a pop-up choice
 * into an action sent through the shared Application. A menu shares ownership of its items and an
 * item of its submenu, while the links back up are raw pointers. Changes travel up those links
 * through changed(); validation travels down through update(). performKeyEquivalent() and popUp()
 * run update() first, because both then rely on the enabled flags.
 */
#include "platform/appkit/Menu.h"

#include <algorithm>
#include <cctype>

#include "platform/appkit/Application.h"
#include "platform/appkit/ModalBackend.h"
#include "platform/appkit/View.h"
#include "platform/appkit/Window.h"
#include "platform/runloop/RunLoop.h"

namespace appkit {

MenuItem::MenuItem(std::string title, std::string action, std::string keyEquivalent)
    : title_(std::move(title)), action_(std::move(action)), keyEquivalent_(std::move(keyEquivalent)),
      modifierMask_(ModifierFlags::Command) {}

std::shared_ptr<MenuItem> MenuItem::separator() {
    auto item = std::make_shared<MenuItem>();
    item->separator_ = true;
    item->enabled_ = false;
    return item;
}

void MenuItem::setTitle(std::string t) {
    title_ = std::move(t);
    changed();
}

void MenuItem::setSubmenu(const std::shared_ptr<Menu>& m) {
    submenu_ = m;
    changed();
}

void MenuItem::changed() {
    if (menu_) menu_->changed();
}

static bool isUpperLetter(const std::string& k) {
    return k.size() == 1 && std::isupper(static_cast<unsigned char>(k[0]));
}

static std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool MenuItem::matchesKeyEquivalent(const Event& e) const {
    if (keyEquivalent_.empty() || separator_) return false;
    const uint64_t relevant = ModifierFlags::Shift | ModifierFlags::Control | ModifierFlags::Option | ModifierFlags::Command;
    uint64_t wanted = modifierMask_ & relevant;
    const bool letter = keyEquivalent_.size() == 1 && std::isalpha(static_cast<unsigned char>(keyEquivalent_[0]));
    // With the default mask, "S" wants Command and Shift while "s" wants Command alone; the
    // characters are compared without case, so only the modifiers tell the two apart.
    if (isUpperLetter(keyEquivalent_)) wanted |= ModifierFlags::Shift;
    uint64_t have = e.modifierFlags & relevant;
    if (!letter) {
        // Punctuation such as "?" needs Shift on most layouts: Shift is not compared.
        wanted &= ~ModifierFlags::Shift;
        have &= ~ModifierFlags::Shift;
    }
    if (wanted != have) return false;
    std::string chars = e.charactersIgnoringModifiers;
    if (letter) return lower(chars) == lower(keyEquivalent_);
    return chars == keyEquivalent_;
}

std::string MenuItem::shortcutText() const {
    if (keyEquivalent_.empty()) return {};
    std::string s;
    uint64_t m = modifierMask_;
    // Shift is added as in matchesKeyEquivalent(), since the key is shown in upper case either
    // way: "s" gives "Ctrl+S", "S" gives "Ctrl+Shift+S".
    if (isUpperLetter(keyEquivalent_)) m |= ModifierFlags::Shift;
    if (m & ModifierFlags::Command) s += "Ctrl+";
    if (m & ModifierFlags::Option) s += "Alt+";
    if (m & ModifierFlags::Control) s += "Meta+";
    if (m & ModifierFlags::Shift) s += "Shift+";
    std::string k = keyEquivalent_;
    if (k == "\r") k = "Return";
    else if (k.size() == 1) k[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(k[0])));
    return s + k;
}

Menu::Menu(std::string title) : title_(std::move(title)) {}

// Items and submenus are shared and may outlive this menu, so their raw pointers to it are
// cleared.
Menu::~Menu() {
    for (auto& i : items_) {
        i->menu_ = nullptr;
        if (i->submenu_) i->submenu_->supermenu_ = nullptr;
    }
}

std::shared_ptr<MenuItem> Menu::addItem(const std::shared_ptr<MenuItem>& item) {
    insertItem(item, items_.size());
    return item;
}

std::shared_ptr<MenuItem> Menu::addItem(const std::string& title, const std::string& action, const std::string& key) {
    return addItem(std::make_shared<MenuItem>(title, action, key));
}

void Menu::insertItem(const std::shared_ptr<MenuItem>& item, size_t index) {
    if (!item) return;
    // An item coming from another menu is taken out there first; done after the insertion,
    // removeItem() would clear the new menu_ link.
    if (item->menu_ && item->menu_ != this) item->menu_->removeItem(item);
    // An index past the end appends: 9 in a menu of three items becomes 3.
    index = std::min(index, items_.size());
    items_.insert(items_.begin() + static_cast<long>(index), item);
    item->menu_ = this;
    if (item->submenu_) item->submenu_->supermenu_ = this;
    changed();
}

void Menu::removeItem(const std::shared_ptr<MenuItem>& item) {
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end()) return;
    (*it)->menu_ = nullptr;
    items_.erase(it);
    changed();
}

void Menu::removeItemAt(size_t index) {
    if (index < items_.size()) removeItem(items_[index]);
}

void Menu::removeAllItems() {
    for (auto& i : items_) i->menu_ = nullptr;
    items_.clear();
    changed();
}

std::shared_ptr<MenuItem> Menu::itemWithTitle(const std::string& title) const {
    for (auto& i : items_)
        if (i->title() == title) return i;
    return nullptr;
}

std::shared_ptr<MenuItem> Menu::itemWithTag(long tag) const {
    for (auto& i : items_)
        if (i->tag() == tag) return i;
    return nullptr;
}

std::shared_ptr<MenuItem> Menu::itemAt(size_t index) const {
    return index < items_.size() ? items_[index] : nullptr;
}

std::optional<size_t> Menu::indexOfItem(const MenuItem* item) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item) return i;
    return std::nullopt;
}

void Menu::update() {
    auto& app = Application::shared();
    if (app.windowsMenu().get() == this) app.updateWindowsMenu();
    // Without auto-enabling the flags set by hand stand, and submenus are not visited from here
    // either.
    if (!autoenables_) return;
    for (auto& item : items_) {
        if (item->isSeparatorItem()) continue;
        if (item->hasSubmenu()) {
            // An item with a submenu is enabled whatever its own action or the state of the
            // entries below.
            item->enabled_ = true;
            item->submenu()->update();
            continue;
        }
        bool enabled = false;
        if (!item->action().empty()) {
            Object* target = app.targetForAction(item->action(), item->target().get());
            enabled = target && target->validateMenuItem(*item);
        }
        // Written directly, because setEnabled() would call changed() and a mere validation would
        // then report changes.
        item->enabled_ = enabled;
    }
}

bool Menu::performKeyEquivalent(const Event& e) {
    update();
    // The copy keeps the items alive and the iteration intact if an action or a nested update()
    // edits this menu.
    for (auto& item : std::vector<std::shared_ptr<MenuItem>>(items_)) {
        if (item->isHidden()) continue;
        if (item->hasSubmenu()) {
            if (item->isEnabled() && item->submenu()->performKeyEquivalent(e)) return true;
            continue;
        }
        if (item->isEnabled() && item->matchesKeyEquivalent(e)) {
            // The key counts as used even when sendAction() answers false, so the search stops at
            // the first match.
            performActionForItem(item);
            return true;
        }
    }
    return false;
}

bool Menu::performActionForItem(const std::shared_ptr<MenuItem>& item) {
    if (!item || item->action().empty()) return false;
    // A target that has since been destroyed reads as null here, the same as none set. The
    // temporary shared pointer keeps a living one alive until the call returns.
    return Application::shared().sendAction(item->action(), item->target().get(), item.get());
}

std::shared_ptr<MenuItem> Menu::popUp(const std::shared_ptr<MenuItem>& positioningItem, Point location, View* view) {
    update();
    Point screen = location;
    if (view) screen = view->convertPointToScreen(location);
    std::optional<size_t> chosen;
    {
        // The block ends the event-tracking scope before the chosen action is sent.
        platform::RunLoop::ModeScope mode(platform::RunLoop::main(), platform::RunLoopMode::EventTracking);
        PopUpMenuRequest req{this, screen, positioningItem ? indexOfItem(positioningItem.get()) : std::nullopt};
        chosen = ModalBackend::current().popUpMenu(req);
    }
    if (!chosen || *chosen >= items_.size()) return nullptr;
    auto item = items_[*chosen];
    if (!item->isEnabled() || item->isSeparatorItem()) return nullptr;
    performActionForItem(item);
    return item;
}

// Handlers run from the innermost menu outwards, so a top menu's handler also hears of edits in
// the submenus linked to it.
void Menu::changed() {
    if (changeHandler_) changeHandler_();
    if (supermenu_) supermenu_->changed();
}

}  // namespace appkit
