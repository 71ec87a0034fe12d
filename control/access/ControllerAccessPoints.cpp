#include "control/access/ControllerAccessPoints.h"

#include "control/access/AudioDevices.h"
#include "control/access/HoverHelpContentManager.h"
#include "control/access/SnapshotAccessPoints.h"

namespace zelmar {

std::shared_ptr<ControllerAccessPoints> viewController;
std::shared_ptr<SnapshotAccessPoints> snapshotManager;
std::vector<std::shared_ptr<AudioDevice>> audioDevices;

ControllerAccessPoints::ControllerAccessPoints() = default;
ControllerAccessPoints::~ControllerAccessPoints() = default;
SnapshotAccessPoints::SnapshotAccessPoints() = default;
SnapshotAccessPoints::~SnapshotAccessPoints() = default;

void showHoverHelpFor(const std::string& key) {
    if (viewController && viewController->hoverHelpManager) viewController->hoverHelpManager->updateHoverHelpText(key);
}

void checkDirtyGUISnapshot() {
    if (snapshotManager) snapshotManager->checkDirtyGUISnapshot();
}

}  // namespace zelmar
