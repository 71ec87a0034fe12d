#pragma once

#include <string>
#include <vector>

#include "platform/appkit/Geometry.h"

namespace appkit {

// A display, in screen coordinates (y-up, origin at the lower-left corner of the primary one).
// The visible frame leaves out panels and docks of the desktop.
class Screen {
public:
    Screen(Rect frame, Rect visibleFrame, std::string name = {})
        : frame_(frame), visibleFrame_(visibleFrame), name_(std::move(name)) {}
    Rect frame() const { return frame_; }
    Rect visibleFrame() const { return visibleFrame_; }
    const std::string& name() const { return name_; }

    // Every screen, the primary first. Headless: one 1920 × 1080 screen unless a test sets others.
    static const std::vector<Screen>& screens();
    // The screen of the key window, else the primary one.
    static const Screen& mainScreen();
    static void setScreensForTesting(std::vector<Screen> screens);
    // Reads the screens from the window system again.
    static void refresh();

private:
    Rect frame_, visibleFrame_;
    std::string name_;
};

// Whether the program sees where its windows lie on the screens. A Wayland compositor places
// them and tells no client where: a pop-up is placed relative to its window only.
bool windowPlacesKnown();

}  // namespace appkit
