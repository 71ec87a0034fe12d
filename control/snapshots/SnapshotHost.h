#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/Geometry.h"
#include "platform/foundation/PlistValue.h"

namespace appkit {
class ScrollView;
class Window;
}  // namespace appkit

namespace zelmar {

class CustomButton;

// What the snapshots need of the main window controller: the windows and views whose state a
// snapshot keeps, the two title texts and the recall of a GUI settings dictionary. The
// application shell provides it (installed with setSnapshotHost, or as its controller). A window
// or view that is not built yet answers nullptr (or no buttons), and reads as hidden, not key, at
// level 0, scrolled to the origin.
class SnapshotHost {
public:
    virtual ~SnapshotHost() = default;

    virtual appkit::Window* primaryWindow() = 0;
    virtual appkit::Window* essentialsWindow() = 0;
    virtual appkit::Window* hoverHelpWindow() = 0;
    virtual appkit::Window* remoteWindow() = 0;
    // The mixer show-hide buttons of the mixer sidebar, in display order.
    virtual std::vector<std::shared_ptr<CustomButton>> mixerButtons() = 0;
    // The mixer page, the output page and the Essentials window's channel scroller.
    virtual appkit::ScrollView* mixerView() = 0;
    virtual appkit::ScrollView* ioView() = 0;
    virtual appkit::ScrollView* essentialsScroller() = 0;
    virtual bool horizontalEssentials() = 0;
    virtual bool systemSidebarHidden() = 0;
    virtual bool deviceSidebarHidden() = 0;
    // True while the mixer page is the one shown.
    virtual bool outputViewHidden() = 0;

    // The primary window's title text; setting writes it and the Essentials window's title.
    virtual std::string mainWindowTitle() = 0;
    virtual void setWindowTitles(const std::string& text) = 0;

    // Apply a GUI settings dictionary: the window frames, then the windows and views on screen.
    virtual void recallWindowPositions(const platform::PlistDictionary& gui) = 0;
    virtual void recallWindowsOnScreen(const platform::PlistDictionary& gui) = 0;
};

// The snapshot host: the one installed with setSnapshotHost, else the module-wide controller
// when it is one; nullptr otherwise.
SnapshotHost* snapshotHost();
// Installs the host the snapshots read (nullptr removes it).
void setSnapshotHost(std::shared_ptr<SnapshotHost> host);

// The state of the windows and views that a snapshot keeps, read in one place.
struct SnapshotGUIState {
    struct WindowState {
        bool visible = false;
        std::string frame;  // the saved-frame string
        bool key = false;
        int level = 0;
    };
    std::vector<bool> mixersVisible;
    appkit::Point mixerScrollPoint, ioScrollPoint, essentialsScrollPoint;
    WindowState essentials, help, remote, primary;
    bool essentialsHorizontal = false;
    bool systemSidebarHidden = false;
    bool deviceSidebarHidden = false;
    bool outputViewHidden = false;
};

SnapshotGUIState readGUIState(SnapshotHost& host);

}  // namespace zelmar
