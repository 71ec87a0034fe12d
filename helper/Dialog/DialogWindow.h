#pragma once

#include <functional>
#include <memory>
#include <vector>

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

    // Shows the dialog with its texts as set. A dialog that comes while others of the helper are
    // up is placed clear of them (below them, else above, else a title bar's height aside of
    // each), so no dialog hides another; and while the helper holds the keyboard (one of its
    // dialogs has it) the dialog shown last, on top, takes it, so no key answers a dialog under
    // it. While the user works in another program the dialog waits below it, as any window the
    // helper shows.
    void show();
    // Where the dialog goes when it is shown beside `others` (frames of the helper's dialogs on
    // screen), on a screen whose visible frame is `visible`.
    static appkit::Rect placeClearOf(appkit::Rect frame, const std::vector<appkit::Rect>& others, appkit::Rect visible);

    // What the close box does first: answers whether the window closes (a dialog that shows its
    // next message in its place stays). None: it closes.
    std::function<bool()> shouldClose;

    // WindowDelegate: the close box asks `shouldClose`; nothing to do on the others.
    bool windowShouldClose(appkit::Window&) override { return !shouldClose || shouldClose(); }
    void windowDidResize(appkit::Window&) override {}
    void windowWillClose(appkit::Window&) override {}

    std::shared_ptr<DialogView> dialogView;

protected:
    friend class appkit::Window;
    void didMake() override;
};

}  // namespace zelmar::helper
