#pragma once

#include <memory>

namespace zelmar {

class CustomMenuWindow;

// The drop-down menu window that is open: set by the menu button that opens it, closed by the
// views that scroll.
class PopupMenuAccess {
public:
    virtual ~PopupMenuAccess() = default;

    // Set by the menu button that opens a menu window; never cleared.
    std::shared_ptr<CustomMenuWindow> currentPopupWindow;

    // Hides the open drop-down menu window, if any, and turns its menu button off without
    // telling the button's listeners. Scroll views call it when they are scrolled.
    virtual void closeOpenPopup() = 0;
};

// The drop-down menu access of the main window controller; nullptr while there is no controller.
PopupMenuAccess* popupMenuAccess();

}  // namespace zelmar
