#include "control/shell/ViewController.h"

#include "control/shell/HoverHelpContentManager.h"
#include "control/shell/HoverHelpWindow.h"
#include "control/toolkit/HoverTracking.h"
#include "control/toolkit/CustomMenuButton.h"
#include "control/toolkit/CustomMenuWindow.h"
#include "control/toolkit/Ui.h"

namespace zelmar {

std::shared_ptr<ViewController> viewController;

void showHoverHelpFor(const std::string& key) {
    if (viewController && viewController->hoverHelpManager) viewController->hoverHelpManager->updateHoverHelpText(key);
}

ViewController::ViewController()
    : hoverHelpManager(std::make_shared<HoverHelpContentManager>()),
      hoverHelpWindow(appkit::Window::make<HoverHelpWindow>(
          appkit::Rect{0, 0, ui::remoteWindowWidth, ui::remoteWindowHeight},
          appkit::WindowStyle::Titled | appkit::WindowStyle::Closable | appkit::WindowStyle::Miniaturizable, true)) {}

ViewController::~ViewController() = default;

void ViewController::closeOpenPopup() {
    if (!currentPopupWindow || !currentPopupWindow->isVisible()) return;
    currentPopupWindow->setIsVisible(false);
    if (auto owner = currentPopupWindow->menuView->menuOwner.lock()) {
        owner->toggleState = false;
        owner->setNeedsDisplay(true);
    }
}

}  // namespace zelmar

#include "control/shell/AudioDevices.h"

namespace zelmar {
std::vector<std::shared_ptr<AudioDevice>> audioDevices;
}  // namespace zelmar
