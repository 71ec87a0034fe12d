#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/PlistValue.h"

namespace appkit {
struct Event;
class View;
class Window;
}  // namespace appkit

namespace zelmar {

class CustomImageButton;
class CustomImageMouseDownButton;
class CustomMenuWindow;
class HoverHelpContentManager;
class HoverHelpWindow;
class IOMainView;
class MeterBlockView;
class MixerMainView;
class MixerSidebar;
class TooltipWindow;

}  // namespace zelmar

namespace appkit {
class View;
}

namespace zelmar {

// The members of Zelmar Control's main window controller that other code reaches through
// `viewController`: the hover-help table and panel, the value tooltip, the drop-down menu window
// that was opened last, the toolbar buttons, the windows and the display operations the views
// call. The controller of the application shell (control/shell/ViewController.h) is one of these;
// the drawn controls and the pages see only this part of it, so they need nothing of the shell.
//
// The windows are seen here as platform windows; a view that owns one of them knows its class.
class ControllerAccessPoints {
public:
    ControllerAccessPoints();
    virtual ~ControllerAccessPoints();
    ControllerAccessPoints(const ControllerAccessPoints&) = delete;
    ControllerAccessPoints& operator=(const ControllerAccessPoints&) = delete;

    std::shared_ptr<HoverHelpContentManager> hoverHelpManager;
    std::shared_ptr<HoverHelpWindow> hoverHelpWindow;
    std::shared_ptr<TooltipWindow> tooltipWindow;
    // Set by the menu button that opens a menu window; never cleared.
    std::shared_ptr<CustomMenuWindow> currentPopupWindow;

    // Whether the Essentials window uses its horizontal layout (the Essentials window and the
    // snapshot code read and write it).
    bool horizontalEssentials = true;

    // The toolbar of the primary window.
    std::shared_ptr<CustomImageButton> systemSidebarButton;
    std::shared_ptr<CustomImageButton> deviceSettingsButton;
    std::shared_ptr<CustomImageButton> essentialsButton;
    std::shared_ptr<CustomImageButton> remoteButton;
    std::shared_ptr<CustomImageButton> ioViewButton;
    std::shared_ptr<CustomImageButton> mixerViewButton;
    std::shared_ptr<CustomImageButton> clearMetersButton;
    std::shared_ptr<CustomImageButton> muteOuputButton;
    std::shared_ptr<CustomImageMouseDownButton> talkbackButton;
    std::shared_ptr<CustomImageButton> helpWindowButton;

    // The windows the controller owns, as platform windows.
    virtual std::shared_ptr<appkit::Window> primaryPlatformWindow() const { return nullptr; }
    virtual std::shared_ptr<appkit::Window> essentialsPlatformWindow() const { return nullptr; }
    virtual std::shared_ptr<appkit::Window> remotePlatformWindow() const { return nullptr; }
    virtual std::shared_ptr<appkit::Window> snapshotsPlatformWindow() const { return nullptr; }
    virtual std::shared_ptr<appkit::Window> aboutPlatformWindow() const { return nullptr; }
    // The primary window's device surface (the main window view's content view): the view the
    // mixer's text fields make first responder again after typing.
    virtual appkit::View* mainWindowContentView() const { return nullptr; }

    // Hides the open drop-down menu window, if any, and turns its menu button off without
    // telling the button's listeners. Scroll views call it when they are scrolled.
    virtual void closeOpenPopup() = 0;
    // Replaces the title and the description shown in the hover-help panel; the hover-help table
    // writes through this.
    virtual void writeHoverHelpTexts(const std::string& title, const std::string& description) = 0;

    // What the pages, sidebars and windows ask of the main window. The application shell
    // implements them; a controller without a main window (a test's) does nothing.
    // Keyboard control of the primary window: views that take keys pass them on unchanged.
    virtual void keyDown(appkit::Event& event) { (void)event; }
    virtual void keyUp(appkit::Event& event) { (void)event; }
    // Lays the primary window out again (after a column or a page changed its size).
    virtual void layout() {}
    // Builds every device-dependent view for `audioDevices`; shows the device or no-hardware view.
    virtual void populate() {}
    virtual void showDeviceView() {}
    virtual void showNoDeviceView() {}
    // Sets the toolbar's (and the Essentials window's) mute-all button from the monitor mutes.
    virtual void updateMuteAllButton() {}
    // Window display, keeping each window's toolbar button and menu item in step.
    virtual void displayPrimaryWindow(bool show) { (void)show; }
    virtual void displayEssentialsWindow(bool show) { (void)show; }
    virtual void displayRemoteWindow(bool show) { (void)show; }
    virtual void displayHoverHelpWindow(bool show) { (void)show; }
    virtual void displayAboutWindow(bool show) { (void)show; }
    virtual void displayTemplateWindow(bool show) { (void)show; }
    // Pages and sidebars of the primary window.
    virtual void primarySelectMixerView() {}
    virtual void primarySelectIOView() {}
    virtual bool primaryIsShowingMixer() const { return true; }
    virtual void displaySystemSidebarView(bool show) { (void)show; }
    virtual void displayDeviceSettingsView(bool show) { (void)show; }
    // Window state: the snapshot code hands the window-settings dictionary to restore.
    virtual void recallWindowPositions(const platform::PlistDictionary& settings) { (void)settings; }
    virtual void recallWindowsOnScreen(const platform::PlistDictionary& settings) { (void)settings; }
    virtual void recallWindowsOnScreenFromPersistentStorage() {}
    virtual void setInitialMixerVisibility(const std::optional<std::vector<bool>>& visible) { (void)visible; }
    // Both window titles (the primary window's toolbar title and the Essentials window's).
    virtual void setWindowTitle(const std::string& title) { (void)title; }
    virtual void setEssentialsOnTop(bool onTop) { (void)onTop; }
    // The value tooltip over a control that is in a window (faders and sends while they move).
    virtual void showTooltip(double value, appkit::View& view, int decimals) {
        (void)value, (void)view, (void)decimals;
    }
    // The height of the mixer page's content: the least height of the device settings column.
    virtual double mixerContentHeight() const { return 0; }
    // Stores the current window state with the snapshot manager and writes its snapshot
    // dictionary to the user defaults ("masterDictionary").
    virtual void saveCurrentGUIState() {}

    // The mixer page and the mixer side column of the primary window, absent until the controller
    // has built them.
    virtual std::shared_ptr<MixerMainView> mixerView() const { return nullptr; }
    virtual std::shared_ptr<MixerSidebar> mixerSidebar() const { return nullptr; }
    // The output page of the primary window, absent until the controller has built it.
    virtual std::shared_ptr<IOMainView> ioView() const { return nullptr; }
    // The meter block of the first unit's section of the monitor column: the output meters grow
    // no taller than it. Absent while the column holds no section.
    virtual std::shared_ptr<MeterBlockView> firstMonitorMeterBlock() const { return nullptr; }
    // Lays out the monitor column on the right of the primary window.
    virtual void layoutMonitorSidebar() {}
    // Lays out the Essentials window's view, when there is one.
    virtual void layoutEssentialsView() {}
    // Has the snapshot manager compare the windows with the window state of the open snapshot.
    virtual void checkDirtyGUISnapshot() {}
};

// The one main window controller of the process; absent until the application delegate makes it.
extern std::shared_ptr<ControllerAccessPoints> viewController;

// Asks the hover-help manager of the main window controller for the texts of `key` (the empty key
// when the pointer leaves a view); nothing happens while there is no controller.
void showHoverHelpFor(const std::string& key);

}  // namespace zelmar
