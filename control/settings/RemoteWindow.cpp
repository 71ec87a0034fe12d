/*
 * Hosts a RemoteView in a window that acts as its own delegate. The constructor creates the view
 * and sets the window's look; didMake then places the view in a scroller, which lets
 * RemoteView::populate find the window and fit it to the view's height. On closing, the menu item
 * and toolbar button are brought into step.
 */
#include "control/settings/RemoteWindow.h"

#include "control/access/MainWindowCommands.h"
#include "control/access/MenuItemState.h"
#include "control/toolkit/CustomImageButton.h"
#include "control/toolkit/Ui.h"

namespace zelmar {

RemoteWindow::RemoteWindow(appkit::Rect contentRect, unsigned styleMask, bool defer)
    : Window(contentRect, styleMask, defer),
      remoteView(RemoteView::make({0, 0, ui::remoteWindowWidth, ui::remoteWindowHeight})) {
    setTitle("Remote Window");
    setOpaque(false);
    center();
    setMovableByWindowBackground(true);
    setBackgroundColor(appkit::Color::clear());
    for (auto button : {appkit::WindowButton::Miniaturize, appkit::WindowButton::Zoom, appkit::WindowButton::Close})
        if (auto standard = standardWindowButton(button)) standard->setHidden(true);
    setReleasedWhenClosed(false);
}

// Runs once a shared_ptr owns the window: shared_from_this, needed for the delegate, cannot work
// in the constructor.
void RemoteWindow::didMake() {
    Window::didMake();
    setDelegate(std::static_pointer_cast<RemoteWindow>(shared_from_this()));
    scroller = std::make_shared<appkit::ScrollView>(contentView()->bounds());
    // Follows the content view both ways, since RemoteView::populate resizes the window.
    scroller->setAutoresizingMask(static_cast<unsigned>(appkit::AutoresizingMask::WidthSizable) |
                                  static_cast<unsigned>(appkit::AutoresizingMask::HeightSizable));
    scroller->setDrawsBackground(false);
    scroller->setScrollerStyle(appkit::ScrollerStyle::Overlay);
    scroller->setHasVerticalScroller(true);
    scroller->setAutohidesScrollers(true);
    scroller->setScrollerKnobStyle(appkit::ScrollerKnobStyle::Light);
    scroller->setDocumentView(remoteView);
    contentView()->addSubview(scroller);
    setTitleVisibility(appkit::TitleVisibility::Hidden);
    setTitlebarAppearsTransparent(true);
    // Added to the present mask, so the styles given at construction stay.
    setStyleMask(styleMask() | appkit::WindowStyle::FullSizeContentView);
    setBackgroundColor(appkit::Color::clear());
    setMovableByWindowBackground(true);
}

void RemoteWindow::windowWillClose(appkit::Window&) {
    setMenuItemState("Window", "Remote", 0);
    // The menu item is unticked even when there is no toolbar button to turn off.
    if (mainWindowCommands() && mainWindowCommands()->remoteButton)
        mainWindowCommands()->remoteButton->setState(false, Notify::No);
}

}  // namespace zelmar
