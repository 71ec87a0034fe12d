#include "control/shell/ViewController.h"

#include "control/access/HoverHelpContentManager.h"
#include "control/shell/HoverHelpWindow.h"
#include "control/toolkit/CustomMenuButton.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "control/toolkit/Ui.h"

namespace zelmar {

ViewController::ViewController() {
    hoverHelpManager = std::make_shared<HoverHelpContentManager>();
    hoverHelpWindow = appkit::Window::make<HoverHelpWindow>(
        appkit::Rect{0, 0, ui::remoteWindowWidth, ui::remoteWindowHeight},
        appkit::WindowStyle::Titled | appkit::WindowStyle::Closable | appkit::WindowStyle::Miniaturizable, true);
}

ViewController::~ViewController() = default;

void ViewController::closeOpenPopup() {
    if (!currentPopupWindow || !currentPopupWindow->isVisible()) return;
    currentPopupWindow->setIsVisible(false);
    if (auto owner = currentPopupWindow->menuView->menuOwner.lock()) {
        owner->toggleState = false;
        owner->setNeedsDisplay(true);
    }
}

void ViewController::writeHoverHelpTexts(const std::string& title, const std::string& description) {
    if (!hoverHelpWindow) return;
    auto& view = hoverHelpWindow->hoverHelpView;
    if (!view) return;
    view->helpDisplayTitle->setString(title);
    view->helpDisplayText->setString(description);
}

}  // namespace zelmar
