/*
 * Holds the process's controller pointer and device list, and hands the one controller out as each
 * of its narrow base classes, so that a caller depends only on the interface it uses.
 */
#include "control/access/ControllerAccessPoints.h"

#include "control/access/AudioDevices.h"
#include "control/access/HoverHelpContentManager.h"

namespace zelmar {

std::shared_ptr<ControllerAccessPoints> viewController;
std::vector<std::shared_ptr<AudioDevice>> audioDevices;

ControllerAccessPoints::ControllerAccessPoints() = default;
ControllerAccessPoints::~ControllerAccessPoints() = default;

MainWindowCommands* mainWindowCommands() { return viewController.get(); }
DeviceViewAccess* deviceViewAccess() { return viewController.get(); }
MeterAccess* meterAccess() { return viewController.get(); }
HoverHelpAccess* hoverHelpAccess() { return viewController.get(); }
PopupMenuAccess* popupMenuAccess() { return viewController.get(); }

void showHoverHelpFor(const std::string& key) {
    // A controller can be there before its help manager is set, so both pointers are tested.
    if (auto* help = hoverHelpAccess(); help && help->hoverHelpManager)
        help->hoverHelpManager->updateHoverHelpText(key);
}

}  // namespace zelmar
