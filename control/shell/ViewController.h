#pragma once

#include <memory>
#include <string>

#include "platform/appkit/ViewController.h"

namespace zelmar {

class HoverHelpContentManager;
class HoverHelpWindow;
class CustomImageButton;
class TooltipWindow;
class CustomMenuWindow;

// The main window controller. The members here are the ones the drawn views reach through the
// module-wide `viewController`: the hover-help table and panel, the panel's toolbar button, the
// value tooltip and the drop-down menu window that was opened last.
class ViewController : public appkit::ViewController {
public:
    ViewController();
    ~ViewController() override;

    std::shared_ptr<HoverHelpContentManager> hoverHelpManager;
    std::shared_ptr<HoverHelpWindow> hoverHelpWindow;
    std::shared_ptr<CustomImageButton> helpWindowButton;
    std::shared_ptr<TooltipWindow> tooltipWindow;
    // Set by the menu button that opens a menu window; never cleared.
    std::shared_ptr<CustomMenuWindow> currentPopupWindow;

    // Hides the open drop-down menu window, if any, and turns its menu button off without
    // telling the button's listeners. Scroll views call it when they are scrolled.
    void closeOpenPopup();
};

// The one main window controller of the process; absent until the application delegate makes it.
extern std::shared_ptr<ViewController> viewController;

}  // namespace zelmar
