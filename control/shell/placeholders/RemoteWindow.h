/*
 * Pairs a fixed-size view, which carries a title text and records populate and hardwareSync calls,
 * with the window that owns it. The view passes key events on to the shared view controller, while
 * the window itself swallows the keys that reach it. Closing the window also resets the menu mark
 * and the toolbar button.
 */
#pragma once

// PLACEHOLDER of the remote-assignment window (control/settings): replace this file's content by
// the include of the real header.

#include <memory>
#include <string>
#include <vector>

#include "control/access/ControllerAccessPoints.h"
#include "control/access/MenuItemState.h"
#include "control/shell/placeholders/PlaceholderView.h"
#include "control/toolkit/CustomImageButton.h"
#include "control/toolkit/CustomNSTextView.h"
#include "control/toolkit/Ui.h"
#include "platform/appkit/Window.h"

namespace zelmar {

class RemoteViewPlaceholder : public PlaceholderView {
public:
    RemoteViewPlaceholder()
        : PlaceholderView({ui::remoteWindowWidth, ui::remoteWindowHeight}, appkit::Color::rgb255(37, 37, 40)),
          remoteWindowTitle(std::make_shared<CustomNSTextView>(appkit::Rect{0, 0, ui::remoteWindowWidth, 14})) {
        addSubview(remoteWindowTitle);
    }
    std::shared_ptr<CustomNSTextView> remoteWindowTitle;
    void populate() { calls.push_back("populate"); }
    void hardwareSync() { calls.push_back("hardwareSync"); }
    // Keys are handled by the controller, so they act the same while this view has the focus. With
    // no controller the event is dropped.
    void keyDown(appkit::Event& event) override {
        if (zelmar::viewController) zelmar::viewController->keyDown(event);
    }
    void keyUp(appkit::Event& event) override {
        if (zelmar::viewController) zelmar::viewController->keyUp(event);
    }
};

class RemoteWindowPlaceholder : public appkit::Window {
public:
    RemoteWindowPlaceholder(appkit::Rect contentRect, unsigned styleMask, bool defer)
        : Window(contentRect, styleMask, defer), remoteView(std::make_shared<RemoteViewPlaceholder>()) {
        setTitle("Front Panel & Remote Assignments");
    }
    void didMake() override {
        Window::didMake();
        contentView()->addSubview(remoteView);
    }
    std::shared_ptr<RemoteViewPlaceholder> remoteView;
    // Closing clears the Window menu's mark and sets the toolbar's remote button off.
    void close() override {
        Window::close();
        setMenuItemState("Window", "Remote", 0);
        // Both pointers are checked, so closing also works before the controller or its button
        // exists. The button is set without notification because the window is already closing.
        if (viewController && viewController->remoteButton) viewController->remoteButton->setWithoutNotification(false);
    }
    // The empty override ends key handling here; the event does not go on to the base class.
    void keyDown(appkit::Event&) override {}
};
using RemoteView = RemoteViewPlaceholder;
using RemoteWindow = RemoteWindowPlaceholder;

}  // namespace zelmar
