#include "control/access/ControllerAccessPoints.h"

#include "control/access/AudioDevices.h"
#include "control/access/HoverHelpContentManager.h"

namespace zelmar {

std::shared_ptr<ControllerAccessPoints> viewController;
std::vector<std::shared_ptr<AudioDevice>> audioDevices;

ControllerAccessPoints::ControllerAccessPoints() = default;
ControllerAccessPoints::~ControllerAccessPoints() = default;

void showHoverHelpFor(const std::string& key) {
    if (viewController && viewController->hoverHelpManager) viewController->hoverHelpManager->updateHoverHelpText(key);
}

}  // namespace zelmar
