/*
 * Shows a panel whose view offers a Cancel button and listens to that button itself. The view
 * registers as listener once it is moved to a window, and a click may bring back the primary
 * window before closing the panel. That path reads the shared view controller for the two other
 * windows and tells the shared snapshot manager when the primary window returns. Closing the panel
 * by any route through close() clears its menu mark.
 */
#pragma once

// PLACEHOLDER of the snapshot-template window (control/snapshots): replace this file's content by
// the include of the real header.

#include <memory>
#include <string>
#include <vector>

#include "control/access/ControllerAccessPoints.h"
#include "control/access/MenuItemState.h"
#include "control/shell/placeholders/SnapshotManager.h"
#include "control/shell/placeholders/PlaceholderView.h"
#include "control/toolkit/CustomButton.h"
#include "control/toolkit/Ui.h"
#include "platform/appkit/Window.h"

namespace zelmar {

// The template chooser with only its Cancel button.
class SnapshotsMainViewPlaceholder : public PlaceholderView, public CustomButtonListener {
public:
    SnapshotsMainViewPlaceholder()
        : PlaceholderView({ui::templateWindowWidth, ui::templateWindowHeight}, appkit::Color::rgb255(37, 37, 40)),
          cancelButton(std::make_shared<CustomButton>(appkit::Rect{280, 474, 100, 20}, "Cancel",
                                                      appkit::Color::rgb255(62, 62, 66))) {
        addSubview(cancelButton);
    }
    void viewDidMoveToWindow() override {
        // shared_from_this needs a shared_ptr that already owns the view, so this cannot be done
        // in the constructor. The flag keeps a later move from registering the view twice, which
        // would handle one click twice.
        if (!listening_) cancelButton->addListener(std::dynamic_pointer_cast<SnapshotsMainViewPlaceholder>(shared_from_this()));
        listening_ = true;
    }
    std::shared_ptr<CustomButton> cancelButton;
    void populate() { calls.push_back("populate"); }
    void layout() override {
        calls.push_back("layout");
        PlaceholderView::layout();
    }
    // Cancel: brings the primary window back when neither it nor the Essentials window is visible
    // (the first launch hides it), then closes the template window.
    void buttonClicked(CustomButton& button) override {
        // A click from another button, or one that comes without a controller, leaves all windows
        // as they are.
        if (&button != cancelButton.get() || !zelmar::viewController) return;
        auto primary = zelmar::viewController->primaryPlatformWindow();
        auto essentials = zelmar::viewController->essentialsPlatformWindow();
        const bool essentialsVisible = essentials && essentials->isVisible();
        // With the primary window hidden and Essentials visible, this is false and the primary
        // stays hidden. With both hidden, the primary is shown, made key and marked in the menu.
        if (primary && !primary->isVisible() && !essentialsVisible) {
            primary->setIsVisible(true);
            primary->makeKeyAndOrderFront();
            setMenuItemState("Window", "Primary", 1);
            snapshotManager()->checkDirtyGUISnapshot();
        }
        // Runs whether or not the primary window was brought back.
        if (auto w = window()) w->close();
    }

private:
    bool listening_ = false;
};

class SnapshotsWindowPlaceholder : public appkit::Panel {
public:
    SnapshotsWindowPlaceholder(appkit::Rect contentRect, unsigned styleMask, bool defer)
        : Panel(contentRect, styleMask, defer), snapshotsMainView(std::make_shared<SnapshotsMainViewPlaceholder>()) {
        setTitle("Snapshot Templates");
        center();
    }
    void didMake() override {
        Panel::didMake();
        contentView()->addSubview(snapshotsMainView);
    }
    std::shared_ptr<SnapshotsMainViewPlaceholder> snapshotsMainView;
    void close() override {
        Panel::close();
        setMenuItemState("File", "Open Snapshot Template", 0);
    }
    void keyDown(appkit::Event&) override {}
};
using SnapshotsMainView = SnapshotsMainViewPlaceholder;
using SnapshotsWindow = SnapshotsWindowPlaceholder;

}  // namespace zelmar
