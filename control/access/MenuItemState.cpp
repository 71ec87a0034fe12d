/*
 * Changes menu items found by title in the application's main menu. The three public functions
 * share forEachItem, which walks the top-level menus and calls an action on each matching entry,
 * so duplicate titles are all changed.
 */
#include "control/access/MenuItemState.h"

#include <functional>
#include <memory>

#include "platform/appkit/Application.h"
#include "platform/appkit/Menu.h"

namespace zelmar {
namespace {

// Calls `act` on every item titled `item` of the submenus of the main menu's items titled `menu`.
void forEachItem(const std::string& menu, const std::string& item,
                 const std::function<void(appkit::MenuItem&)>& act) {
    auto mainMenu = appkit::Application::shared().mainMenu();
    if (!mainMenu) return;
    for (const auto& top : mainMenu->items()) {
        if (top->title() != menu || !top->submenu()) continue;
        for (const auto& entry : top->submenu()->items())
            if (entry->title() == item) act(*entry);
    }
}

// Any nonzero value counts as On, so 2 or -1 sets the mark just as 1 does.
appkit::ControlState stateOf(int state) { return state ? appkit::ControlState::On : appkit::ControlState::Off; }

}  // namespace

void setMenuItemState(const std::string& menu, const std::string& item, int state) {
    forEachItem(menu, item, [state](appkit::MenuItem& i) { i.setState(stateOf(state)); });
}

void setSubMenuItemState(const std::string& menu, const std::string& submenu, const std::string& item, int state) {
    // The item that holds the submenu is itself an entry of the top-level menu, so forEachItem
    // finds it by title and the action searches one level further down.
    forEachItem(menu, submenu, [&](appkit::MenuItem& holder) {
        if (!holder.submenu()) return;
        for (const auto& entry : holder.submenu()->items())
            if (entry->title() == item) entry->setState(stateOf(state));
    });
}

void setMenuItemEnabled(const std::string& menu, const std::string& item, bool enabled) {
    forEachItem(menu, item, [enabled](appkit::MenuItem& i) { i.setEnabled(enabled); });
}

}  // namespace zelmar
