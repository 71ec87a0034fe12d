#pragma once

#include <memory>
#include <string>

namespace zelmar {

class CustomButton;
class CustomImageButton;
class CustomMenuWindow;
class EssentialsWindow;
class HoverHelpContentManager;
class HoverHelpWindow;
class TooltipWindow;

// The members of Zelmar Control's main window controller that other code reaches through
// `viewController`: the hover-help table and panel, the panel's toolbar button, the value tooltip
// and the drop-down menu window that was opened last. The controller of the application shell
// (control/shell/ViewController.h) is one of these; the drawn controls see only this part of it,
// so the toolkit needs nothing of the shell.
class ControllerAccessPoints {
public:
    ControllerAccessPoints();
    virtual ~ControllerAccessPoints();
    ControllerAccessPoints(const ControllerAccessPoints&) = delete;
    ControllerAccessPoints& operator=(const ControllerAccessPoints&) = delete;

    std::shared_ptr<HoverHelpContentManager> hoverHelpManager;
    std::shared_ptr<HoverHelpWindow> hoverHelpWindow;
    std::shared_ptr<CustomImageButton> helpWindowButton;
    std::shared_ptr<TooltipWindow> tooltipWindow;
    // Set by the menu button that opens a menu window; never cleared.
    std::shared_ptr<CustomMenuWindow> currentPopupWindow;

    // The Essentials window (made by the controller at start-up), the toolbar button that shows
    // it, and its orientation: true horizontal. Only EssentialsWindow::setOrientation writes it.
    std::shared_ptr<EssentialsWindow> essentialsWindow;
    std::shared_ptr<CustomButton> essentialsButton;
    bool horizontalEssentials = true;

    // Hides the open drop-down menu window, if any, and turns its menu button off without
    // telling the button's listeners. Scroll views call it when they are scrolled.
    virtual void closeOpenPopup() = 0;
    // Replaces the title and the description shown in the hover-help panel; the hover-help table
    // writes through this.
    virtual void writeHoverHelpTexts(const std::string& title, const std::string& description) = 0;
    // What the Essentials window asks of the shell; a controller without windows does nothing.
    // Shows on the Mute All buttons (toolbar and Essentials) whether every monitor output is muted.
    virtual void updateMuteAllButton() {}
    // Ticks (1) or unticks (0) every item titled `itemTitle` in the main menu's `menuTitle` menu.
    virtual void setMenuItemState(const std::string& menuTitle, const std::string& itemTitle, int state) {
        (void)menuTitle, (void)itemTitle, (void)state;
    }
    // Asks the snapshot manager whether the window settings now differ from the current snapshot.
    virtual void checkDirtyGUISnapshot() {}

    // What the settings views ask of the main window. The application shell implements them; a
    // controller without a main window does nothing (and its mixer page has no height).
    // Lays out the primary window (title bar, toolbar, main view) for the current sizes.
    virtual void layout() {}
    // Switches the primary window to the no-hardware view.
    virtual void showNoDeviceView() {}
    // The height of the mixer page's content: the least height of the device settings column.
    virtual double mixerContentHeight() const { return 0; }
    // Stores the current window state with the snapshot manager and writes its snapshot
    // dictionary to the user defaults ("masterDictionary").
    virtual void saveCurrentGUIState() {}
};

// The one main window controller of the process; absent until the application delegate makes it.
extern std::shared_ptr<ControllerAccessPoints> viewController;

// Asks the hover-help manager of the main window controller for the texts of `key` (the empty key
// when the pointer leaves a view); nothing happens while there is no controller.
void showHoverHelpFor(const std::string& key);

}  // namespace zelmar
