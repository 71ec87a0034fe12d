#pragma once

#include <memory>

#include "control/settings/RemoteView.h"
#include "platform/appkit/ScrollView.h"
#include "platform/appkit/Window.h"

namespace zelmar {

// The remote assignment window: a borderless-looking window (its title bar hidden and
// transparent, the content reaching under it) showing one RemoteView on the view's own dark,
// rounded layer. It is its own delegate, lives for the whole run and is hidden, not released,
// when closed. Made with Window::make.
class RemoteWindow : public appkit::Window, public appkit::WindowDelegate {
public:
    RemoteWindow(appkit::Rect contentRect, unsigned styleMask, bool defer);

    std::shared_ptr<RemoteView> remoteView;
    // Shows the view: all of it where the screen holds it, else scrolled (the window is never
    // taller than the screen).
    std::shared_ptr<appkit::ScrollView> scroller;

    void didMake() override;
    // However the window closes: the Window menu's "Remote" is unticked and the toolbar's remote
    // button turned off, telling none of its listeners.
    void windowWillClose(appkit::Window&) override;
    void windowDidResize(appkit::Window&) override {}
    // Key presses no view took are dropped without a beep.
    void keyDown(appkit::Event&) override {}
};

}  // namespace zelmar
