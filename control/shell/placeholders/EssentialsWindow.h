#pragma once

// PLACEHOLDER of the Essentials window (control/essentials): replace this file's content by the
// include of the real header.

#include <memory>
#include <string>
#include <vector>

#include "control/access/ControllerAccessPoints.h"
#include "control/access/MenuItemState.h"
#include "control/shell/placeholders/PlaceholderView.h"
#include "control/toolkit/CustomImageButton.h"
#include "control/toolkit/CustomNSTextView.h"
#include "platform/appkit/Window.h"

namespace zelmar {

class EssentialsViewPlaceholder : public PlaceholderView {
public:
    EssentialsViewPlaceholder() : PlaceholderView({400, 200}, appkit::Color::rgb255(37, 37, 40)) {}
    void layout() override {
        calls.push_back("layout");
        PlaceholderView::layout();
    }
};

class EssentialsWindowPlaceholder : public appkit::Window {
public:
    EssentialsWindowPlaceholder(appkit::Rect contentRect, unsigned styleMask, bool defer)
        : Window(contentRect, styleMask, defer), titleText(std::make_shared<CustomNSTextView>()) {
        setContentSize({400, 200});
        setTitle("Essentials");
    }
    void didMake() override {
        Window::didMake();
        contentView()->addSubview(titleText);
        titleText->setFrame({0, 0, 400, 14});
    }
    std::shared_ptr<CustomNSTextView> titleText;
    // Absent until the window is first populated with devices.
    std::shared_ptr<EssentialsViewPlaceholder> essentialsView;
    std::vector<std::string> calls;
    bool horizontal = true;

    void populate() {
        calls.push_back("populate");
        if (!essentialsView) {
            essentialsView = std::make_shared<EssentialsViewPlaceholder>();
            contentView()->addSubview(essentialsView);
        }
    }
    void setOrientation(bool isHorizontal) { horizontal = isHorizontal; }
    // Closing clears the Window menu's mark and sets the toolbar's Essentials button off.
    void close() override {
        Window::close();
        setMenuItemState("Window", "Essentials", 0);
        if (viewController && viewController->essentialsButton) viewController->essentialsButton->setWithoutNotification(false);
    }
};
using EssentialsView = EssentialsViewPlaceholder;
using EssentialsWindow = EssentialsWindowPlaceholder;

}  // namespace zelmar
