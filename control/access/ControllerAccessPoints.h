#pragma once

#include <memory>

#include "control/access/DeviceViewAccess.h"
#include "control/access/HoverHelpAccess.h"
#include "control/access/MainWindowCommands.h"
#include "control/access/MeterAccess.h"
#include "control/access/PopupMenuAccess.h"

namespace zelmar {

// Zelmar Control's main window controller as the rest of the program reaches it: one object
// that answers every narrow access point. A view includes the access point it uses (window
// commands, the device view, the meters, the hover help, the drop-down menus) and reaches it
// through that header's function; only the code that makes or replaces the controller names
// this class. The controller of the application shell (control/shell/ViewController.h) is one;
// the drawn controls and the pages need nothing of the shell.
class ControllerAccessPoints : public MainWindowCommands,
                               public DeviceViewAccess,
                               public MeterAccess,
                               public HoverHelpAccess,
                               public PopupMenuAccess {
public:
    ControllerAccessPoints();
    ~ControllerAccessPoints() override;
    ControllerAccessPoints(const ControllerAccessPoints&) = delete;
    ControllerAccessPoints& operator=(const ControllerAccessPoints&) = delete;
};

// The one main window controller of the process; absent until the application delegate makes it.
extern std::shared_ptr<ControllerAccessPoints> viewController;

}  // namespace zelmar
