#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/Event.h"
#include "platform/appkit/Geometry.h"
#include "platform/appkit/Object.h"

namespace appkit {

class Menu;
class View;

enum class ControlState { Mixed = -1, Off = 0, On = 1 };

// One entry of a menu. A key equivalent that is an upper-case letter implies Shift; the
// modifier mask (Command by default) names the other keys.
class MenuItem : public Object {
public:
    MenuItem(std::string title = {}, std::string action = {}, std::string keyEquivalent = {});
    static std::shared_ptr<MenuItem> separator();

    const std::string& title() const { return title_; }
    void setTitle(std::string t);
    const std::string& action() const { return action_; }
    void setAction(std::string a) { action_ = std::move(a); changed(); }
    std::shared_ptr<Object> target() const { return target_.lock(); }
    void setTarget(const std::shared_ptr<Object>& t) { target_ = t; }
    const std::string& keyEquivalent() const { return keyEquivalent_; }
    void setKeyEquivalent(std::string k) { keyEquivalent_ = std::move(k); changed(); }
    uint64_t keyEquivalentModifierMask() const { return modifierMask_; }
    void setKeyEquivalentModifierMask(uint64_t m) { modifierMask_ = m; changed(); }
    long tag() const { return tag_; }
    void setTag(long t) { tag_ = t; }
    ControlState state() const { return state_; }
    void setState(ControlState s) { state_ = s; changed(); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; changed(); }
    bool isHidden() const { return hidden_; }
    void setHidden(bool h) { hidden_ = h; changed(); }
    bool isSeparatorItem() const { return separator_; }
    std::shared_ptr<Menu> submenu() const { return submenu_; }
    void setSubmenu(const std::shared_ptr<Menu>& m);
    bool hasSubmenu() const { return submenu_ != nullptr; }
    Menu* menu() const { return menu_; }

    // Whether a key event matches this item's key equivalent.
    bool matchesKeyEquivalent(const Event& e) const;
    // A readable form of the shortcut, for example "Ctrl+Shift+S" on Linux.
    std::string shortcutText() const;

private:
    friend class Menu;
    void changed();
    std::string title_, action_, keyEquivalent_;
    std::weak_ptr<Object> target_;
    uint64_t modifierMask_;
    long tag_ = 0;
    ControlState state_ = ControlState::Off;
    bool enabled_ = true;
    bool hidden_ = false;
    bool separator_ = false;
    std::shared_ptr<Menu> submenu_;
    Menu* menu_ = nullptr;
};

// A list of items. With auto-enabling an item is enabled when some object takes its action
// and that object's validateMenuItem agrees.
class Menu : public Object {
public:
    explicit Menu(std::string title = {});
    ~Menu() override;

    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); changed(); }
    const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }
    size_t numberOfItems() const { return items_.size(); }
    std::shared_ptr<MenuItem> addItem(const std::shared_ptr<MenuItem>& item);
    std::shared_ptr<MenuItem> addItem(const std::string& title, const std::string& action, const std::string& key);
    void insertItem(const std::shared_ptr<MenuItem>& item, size_t index);
    void removeItem(const std::shared_ptr<MenuItem>& item);
    void removeItemAt(size_t index);
    void removeAllItems();
    std::shared_ptr<MenuItem> itemWithTitle(const std::string& title) const;
    std::shared_ptr<MenuItem> itemWithTag(long tag) const;
    std::shared_ptr<MenuItem> itemAt(size_t index) const;
    std::optional<size_t> indexOfItem(const MenuItem* item) const;
    Menu* supermenu() const { return supermenu_; }

    bool autoenablesItems() const { return autoenables_; }
    void setAutoenablesItems(bool a) { autoenables_ = a; changed(); }
    // Validates every item (auto-enabling) the way the menu does before it opens.
    void update();

    // Finds an enabled item of this menu or its submenus whose key equivalent matches, and sends
    // its action; answers whether one did.
    bool performKeyEquivalent(const Event& e);
    // Sends the item's action as the menu does when the item is chosen.
    bool performActionForItem(const std::shared_ptr<MenuItem>& item);

    // Shows the menu as a pop-up at a location of `view` (screen coordinates when view is null)
    // and answers the chosen item. The run loop runs in event-tracking mode meanwhile.
    std::shared_ptr<MenuItem> popUp(const std::shared_ptr<MenuItem>& positioningItem, Point location, View* view);

    // Something changed that a shown menu bar must reflect.
    void changed();
    // Called when this menu or an item changes.
    void setChangeHandler(std::function<void()> h) { changeHandler_ = std::move(h); }

private:
    std::string title_;
    std::vector<std::shared_ptr<MenuItem>> items_;
    bool autoenables_ = true;
    Menu* supermenu_ = nullptr;
    std::function<void()> changeHandler_;
};

}  // namespace appkit
