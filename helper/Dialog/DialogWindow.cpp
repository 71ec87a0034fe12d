#include "helper/Dialog/DialogWindow.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/Screen.h"

namespace zelmar::helper {

DialogWindow::DialogWindow(appkit::Rect contentRect, unsigned styleMask, int /*backing*/, bool defer)
    : appkit::Window(contentRect, styleMask, defer),
      dialogView(std::make_shared<DialogView>(contentRect)) {
    setTitle("Dialog Window");
    center();
    setMovableByWindowBackground(true);
    setLevel(kLevel);
    setReleasedWhenClosed(false);
    setBackgroundColor(DialogView::kBackgroundColor);
    contentView()->addSubview(dialogView);
}

appkit::Rect DialogWindow::placeClearOf(appkit::Rect frame, const std::vector<appkit::Rect>& others,
                                        appkit::Rect visible) {
    const auto clear = [&](const appkit::Rect& place) {
        for (const auto& other : others)
            if (place.intersects(other)) return false;
        return true;
    };
    const auto onScreen = [&](const appkit::Rect& place) { return visible.isEmpty() || visible.containsRect(place); };
    if (clear(frame)) return frame;
    // Below the dialogs already up, then above them: a whole dialog's height (and a gap) at a time.
    constexpr double kGap = 12;
    const double step = frame.height() + kGap;
    for (const double direction : {-1.0, 1.0}) {
        for (int k = 1; k <= static_cast<int>(others.size()); ++k) {
            const appkit::Rect place = frame.offsetBy(0, direction * k * step);
            if (!onScreen(place)) break;
            if (clear(place)) return place;
        }
    }
    // No room: aside by a title bar's height, down and to the right, so every title stays in view.
    const auto sameOrigin = [&](const appkit::Rect& place) {
        for (const auto& other : others)
            if (other.x() == place.x() && other.y() == place.y()) return true;
        return false;
    };
    appkit::Rect place = frame;
    for (size_t k = 0; k <= others.size() && sameOrigin(place); ++k)
        place = place.offsetBy(kTitleBarHeight, -kTitleBarHeight);
    return place;
}

void DialogWindow::show() {
    auto& app = appkit::Application::shared();
    if (!isVisible()) {
        std::vector<appkit::Rect> others;
        for (appkit::Window* w : app.orderedWindows())
            if (w != this && w->isVisible() && dynamic_cast<DialogWindow*>(w)) others.push_back(w->frame());
        const appkit::Screen* s = screen();
        const appkit::Rect visible = s ? s->visibleFrame() : appkit::Screen::mainScreen().visibleFrame();
        const appkit::Rect place = placeClearOf(frame(), others, visible);
        if (place.x() != frame().x() || place.y() != frame().y()) setFrameOrigin({place.x(), place.y()});
    }
    // While the helper has the keyboard (one of its windows has it, or had it until it was hidden
    // and this one shown again), the dialog coming on top takes it. Shown otherwise, it takes
    // nothing: not from another program (whose window keeps the keyboard and the top), and on a free
    // keyboard only as any window the helper shows.
    if (app.isActive() && app.keyWindow() != this) makeKeyAndOrderFront();
    else setIsVisible(true);
}

void DialogWindow::didMake() {
    appkit::Window::didMake();
    setDelegate(std::dynamic_pointer_cast<appkit::WindowDelegate>(shared_from_this()));
}

}  // namespace zelmar::helper
