/*
 * Runs one drop-down menu's panel: it hosts the menu view, turns plain key presses into highlight
 * moves or a pick, and ties closing the panel to the owner button's state. Construction has two
 * stages, since the delegate and subview are attached in didMake. Losing the key closes a root
 * menu, hides its sub-menus and turns the button off; a sub-menu's panel ignores that event. The
 * view's private flags childWindow_ and preventClose_ decide which path is taken.
 */
#include "control/toolkit/CustomMenuWindow.h"

#include "control/toolkit/CustomMenuButton.h"
#include "platform/appkit/Event.h"
#include "platform/runloop/RunLoop.h"

namespace zelmar {

double CustomMenuWindow::now() {
    return platform::RunLoop::main().clock().wallSeconds();
}

CustomMenuWindow::CustomMenuWindow(appkit::Rect contentRect, unsigned styleMask, bool defer)
    : Panel(contentRect, styleMask, defer), menuView(std::make_shared<CustomMenuView>(appkit::zeroRect())) {
    setTitle("CustomMenuWindow");
    setOpaque(false);
    setMovableByWindowBackground(false);
    setMovable(false);
    setBackgroundColor(appkit::Color::clear());
    setAcceptsMouseMovedEvents(true);
    setHasShadow(false);
}

void CustomMenuWindow::didMake() {
    Panel::didMake();
    // shared_from_this needs a shared_ptr that already owns the window, so this cannot move into
    // the constructor, where it would throw.
    setDelegate(std::dynamic_pointer_cast<appkit::WindowDelegate>(shared_from_this()));
    contentView()->addSubview(menuView);
    setMovableByWindowBackground(false);
}

std::shared_ptr<CustomMenuWindow> CustomMenuWindow::makeMenuWindow() {
    return appkit::Window::make<CustomMenuWindow>(appkit::Rect{0, 0, 0, 0}, appkit::WindowStyle::FullSizeContentView, true);
}

void CustomMenuWindow::windowDidResignKey(appkit::Window&) {
    // The local shared_ptr keeps the view alive to the end of the handler, even if closing
    // replaces menuView.
    auto v = menuView;
    if (!v->childWindow_ && !v->preventClose_) {
        close();
        v->hideAllNestedViews();
        if (auto owner = v->menuOwner.lock()) {
            owner->setState(false, Notify::No);
            owner->setNeedsDisplay(true);
        }
    }
    // The exemption lasts for one loss of the key: it is cleared here on every path, so the next
    // loss closes a root menu again.
    v->preventClose_ = false;
}

void CustomMenuWindow::keyDown(appkit::Event& event) {
    // Shift is not tested, so Shift+Down still moves the highlight; with Command, Option or
    // Control the key goes straight to the panel.
    const bool plain = !event.has(appkit::ModifierFlags::Command) && !event.has(appkit::ModifierFlags::Option) &&
                       !event.has(appkit::ModifierFlags::Control);
    if (plain) {
        switch (event.keyCode) {
            case appkit::KeyCode::UpArrow:
                if (menuView->moveHighlight(-1)) return;
                break;
            case appkit::KeyCode::DownArrow:
                if (menuView->moveHighlight(1)) return;
                break;
            case appkit::KeyCode::Return:
            case appkit::KeyCode::KeypadEnter:
                if (menuView->pickHighlighted()) return;
                break;
            default: break;
        }
    }
    Panel::keyDown(event);
}

void CustomMenuWindow::hideQuietly() {
    // A window already hidden returns before the owner is touched, so its button keeps its state.
    if (!isVisible()) return;
    setIsVisible(false);
    if (auto owner = menuView->menuOwner.lock()) {
        owner->setState(false, Notify::No);
        owner->setNeedsDisplay(true);
    }
}

void CustomMenuWindow::windowWillClose(appkit::Window&) {
    if (menuView->childWindow_) return;
    menuView->hideAllNestedViews();
    // Only a menu that was open closes (a press on its button that closed it must not open it
    // again): a change shown in a closed menu closes nothing, and the next click opens it.
    if (isVisible()) lastCloseTime = now();
}

}  // namespace zelmar
