#pragma once

#include <string>

namespace zelmar {

// Check marks and enabled states of the application's menu items, found by the title of their
// top-level menu and their own title (whole strings, exactly). A title that matches nothing, or a
// main menu not installed yet, changes nothing.

// Sets the state (0 off, 1 on) of every item titled `item` in the menu titled `menu`.
void setMenuItemState(const std::string& menu, const std::string& item, int state);
// The same one level deeper: the item titled `item` in the submenu of `menu`'s item `submenu`.
void setSubMenuItemState(const std::string& menu, const std::string& submenu, const std::string& item, int state);
// Enables or disables every item titled `item` in the menu titled `menu`.
void setMenuItemEnabled(const std::string& menu, const std::string& item, bool enabled);

}  // namespace zelmar
