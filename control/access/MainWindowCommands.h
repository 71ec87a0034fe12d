#pragma once

#include <memory>

namespace appkit {
struct Event;
class Window;
}  // namespace appkit

namespace zelmar {

class CustomImageButton;

// What the windows and the settings views ask of the main window: keys passed on, a new layout,
// the Mute All button brought in step, the window state saved or compared with the open
// snapshot, the no-hardware view, and what the Essentials and remote windows keep in step with
// (the Essentials layout and window, their toolbar buttons). A controller without a main window
// (a test's) does nothing.
class MainWindowCommands {
public:
    virtual ~MainWindowCommands() = default;

    // Whether the Essentials window uses its horizontal layout (the Essentials window and the
    // snapshot code read and write it).
    bool horizontalEssentials = true;
    // The toolbar buttons of the windows that keep them in step.
    std::shared_ptr<CustomImageButton> essentialsButton;
    std::shared_ptr<CustomImageButton> remoteButton;

    // The Essentials window, as a platform window.
    virtual std::shared_ptr<appkit::Window> essentialsPlatformWindow() const { return nullptr; }
    // Keyboard control of the primary window: views that take keys pass them on unchanged.
    virtual void keyDown(appkit::Event& event) { (void)event; }
    virtual void keyUp(appkit::Event& event) { (void)event; }
    // Lays the primary window out again (after a column or a page changed its size).
    virtual void layout() {}
    virtual void showNoDeviceView() {}
    // Sets the toolbar's (and the Essentials window's) mute-all button from the monitor mutes.
    virtual void updateMuteAllButton() {}
    // Stores the current window state with the snapshot manager and writes its snapshot
    // dictionary to the user defaults ("masterDictionary").
    virtual void saveCurrentGUIState() {}
    // Has the snapshot manager compare the windows with the window state of the open snapshot.
    virtual void checkDirtyGUISnapshot() {}
};

// The main window controller's commands; nullptr while there is no controller.
MainWindowCommands* mainWindowCommands();

}  // namespace zelmar
