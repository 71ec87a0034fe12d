#pragma once

#include <memory>
#include <string>

#include "control/toolkit/CustomNSTextView.h"
#include "control/toolkit/MixerIOScrollView.h"
#include "platform/appkit/Window.h"

namespace zelmar {

class EssentialsView;
class EssentialsWindow;

// The main window controller's Essentials window; absent without a controller or window.
std::shared_ptr<EssentialsWindow> controllerEssentialsWindow();

// The compact companion window: for every device of the list a status block, its analog inputs
// and its monitor outputs, laid out in bands (horizontal) or columns (vertical). It keeps one
// frame per orientation in the named-frame store and sizes its limits from its content. The
// window is its own delegate; closing hides it.
class EssentialsWindow : public appkit::Window, public appkit::WindowDelegate {
public:
    static constexpr const char* kHorizontalFrameName = "essentialsHorizontal";
    static constexpr const char* kVerticalFrameName = "essentialsVertical";

    EssentialsWindow(appkit::Rect contentRect, unsigned styleMask, bool defer);

    // The current content; absent until the first populate.
    std::shared_ptr<EssentialsView> essentialsView;
    // The scroll view the content lies in: on a screen too small for the window it scrolls the
    // content as a whole, each of its parts kept at what it needs (Window::frameSizeToLayOut).
    std::shared_ptr<WindowContentScroller> contentScroller;
    std::shared_ptr<CustomNSTextView> titleText;

    // Rebuilds the content for the device list, then sizes and places the window.
    void populate();
    // Switches to the horizontal (true) or vertical layout.
    void setOrientation(bool horizontal);
    // Lays the content out and takes the window's minimum and maximum size from it.
    void setMinAndMaxWindowSize();
    // Restores the frame stored for the current orientation and fits the content.
    void setWindowState();
    void saveWindowState() const;
    // Fits the content below the title strip and centres the title.
    void layout();
    // The name under which the current orientation's frame is stored.
    static std::string currentFrameName();

    // The height of the title strip above the content.
    static constexpr double kTitleHeight = 20;
    // The window's smallest and largest size for a laid-out view in an orientation.
    struct SizeLimits {
        appkit::Size min, max;
    };
    static SizeLimits sizeLimits(EssentialsView& view, bool horizontal);
    // The size of an orientation's first frame: the smallest size with one block more, so that at
    // least one input shows.
    static appkit::Size firstFrameSize(const appkit::Size& min, bool horizontal);

    void windowDidResize(appkit::Window&) override;
    void windowWillClose(appkit::Window&) override;
    // Made through Window::make: the window becomes its own delegate.
    void didMake() override;

private:
    void fitContent();
    void restoreFrame();
};

}  // namespace zelmar
