#pragma once

#include <memory>
#include <string>

namespace zelmar {

class CustomImageButton;
class CustomMenuWindow;
class HoverHelpContentManager;
class HoverHelpWindow;
class MixerMainView;
class MixerSidebar;
class TooltipWindow;

}  // namespace zelmar

namespace appkit {
class View;
}

namespace zelmar {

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

    // Hides the open drop-down menu window, if any, and turns its menu button off without
    // telling the button's listeners. Scroll views call it when they are scrolled.
    virtual void closeOpenPopup() = 0;
    // Replaces the title and the description shown in the hover-help panel; the hover-help table
    // writes through this.
    virtual void writeHoverHelpTexts(const std::string& title, const std::string& description) = 0;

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

    // The parts of the primary window that the pages' views reach, absent until the controller
    // has built them: the content of the main window view (the first responder after a typed
    // entry), the mixer page and the mixer side column.
    virtual appkit::View* mainWindowContentView() const { return nullptr; }
    virtual std::shared_ptr<MixerMainView> mixerView() const { return nullptr; }
    virtual std::shared_ptr<MixerSidebar> mixerSidebar() const { return nullptr; }
    // Lays out the monitor column on the right of the primary window.
    virtual void layoutMonitorSidebar() {}
    // Lays out the Essentials window's view, when there is one.
    virtual void layoutEssentialsView() {}
    // Has the snapshot manager compare the windows with the current snapshot's window state.
    virtual void checkDirtyGUISnapshot() {}
    // Shows `value` in the value tooltip, centred above `view`, for about a second.
    virtual void showTooltip(double value, appkit::View& view, int decimals) {
        (void)value;
        (void)view;
        (void)decimals;
    }
};

// The one main window controller of the process; absent until the application delegate makes it.
extern std::shared_ptr<ControllerAccessPoints> viewController;

// Asks the hover-help manager of the main window controller for the texts of `key` (the empty key
// when the pointer leaves a view); nothing happens while there is no controller.
void showHoverHelpFor(const std::string& key);

}  // namespace zelmar
