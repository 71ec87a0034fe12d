#pragma once

#include <memory>

#include "helper/Dialog/DialogView.h"
#include "platform/appkit/Window.h"

namespace zelmar::helper {

// The helper's dialog window: a DialogView as its content, centred, movable by its background,
// above normal windows (level 2), and its own delegate. Closing only hides it, so the same window
// with its texts is shown again the next time. Showing it (setIsVisible(true)) neither activates
// the helper nor takes the keyboard focus.
class DialogWindow : public appkit::Window, public appkit::WindowDelegate {
public:
    static constexpr int kLevel = 2;
    // The window of a dialog: titled, closable and miniaturizable, never resizable.
    static constexpr unsigned kStyle = appkit::WindowStyle::Titled | appkit::WindowStyle::Closable |
                                       appkit::WindowStyle::Miniaturizable |
                                       appkit::WindowStyle::FullSizeContentView;

    // `backing` is kept for the window system's buffered backing and has no other effect here.
    DialogWindow(appkit::Rect contentRect, unsigned styleMask, int backing, bool defer);

    static std::shared_ptr<DialogWindow> make(appkit::Rect contentRect, unsigned styleMask = kStyle, int backing = 2,
                                              bool defer = false) {
        return appkit::Window::make<DialogWindow>(contentRect, styleMask, backing, defer);
    }

    // WindowDelegate: nothing to do on either.
    void windowDidResize(appkit::Window&) override {}
    void windowWillClose(appkit::Window&) override {}

    std::shared_ptr<DialogView> dialogView;

protected:
    friend class appkit::Window;
    void didMake() override;
};

}  // namespace zelmar::helper
