#pragma once

#include <memory>

#include "helper/Dialog/DialogManager.h"
#include "helper/Dialog/DriverDialogManager.h"
#include "helper/Dialog/ViewController.h"
#include "helper/network/NetworkRemoteManager.h"
#include "platform/appkit/Application.h"

namespace zelmar::helper {

// The helper's application delegate. When launching has finished it makes, in a fixed order,
// the dialog windows and the managers that do the helper's work, and keeps them for the life of
// the process; each manager follows the devices by itself. Nothing is shown by start-up.
class FacetHelperAppDelegate : public appkit::ApplicationDelegate {
public:
    FacetHelperAppDelegate() = default;

    void applicationDidFinishLaunching() override;

    std::shared_ptr<DialogManager> dialogManager;
    std::shared_ptr<DriverDialogManager> driverDialogManager;
    std::shared_ptr<ViewController> controller;
    std::shared_ptr<network::NetworkRemoteManager> networkRemoteManager;
};

}  // namespace zelmar::helper
