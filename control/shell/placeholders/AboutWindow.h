/*
 * Builds a centered, titled window around one fixed-size view that records its populate calls. The
 * window creates the view in its constructor and attaches it in didMake, so it exists before the
 * content view takes it.
 */
#pragma once

// PLACEHOLDER of the About box (control/shell, the About issue): replace this file's content by
// the include of the real header.

#include <memory>

#include "control/access/MenuItemState.h"
#include "control/shell/placeholders/PlaceholderView.h"
#include "platform/appkit/Window.h"

namespace zelmar {

class AboutViewPlaceholder : public PlaceholderView {
public:
    AboutViewPlaceholder() : PlaceholderView({410, 340}, appkit::Color::rgb255(37, 37, 40)) {}
    void populate() { calls.push_back("populate"); }
};

class AboutWindowPlaceholder : public appkit::Window {
public:
    AboutWindowPlaceholder(appkit::Rect contentRect, unsigned styleMask, bool defer)
        : Window(contentRect, styleMask, defer), aboutView(std::make_shared<AboutViewPlaceholder>()) {
        setTitle("About Zelmar Control");
        center();
    }
    // The base class step runs first, and the view joins the content view after it.
    void didMake() override {
        Window::didMake();
        contentView()->addSubview(aboutView);
    }
    std::shared_ptr<AboutViewPlaceholder> aboutView;
    void close() override {
        Window::close();
        // State 0 takes the mark off the menu item, so the menu agrees with the closed window.
        setMenuItemState("Zelmar Control", "About Zelmar Control", 0);
    }
};
using AboutView = AboutViewPlaceholder;
using AboutWindow = AboutWindowPlaceholder;

}  // namespace zelmar
