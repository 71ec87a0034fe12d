#pragma once

#include <functional>
#include <memory>

#include "helper/Dialog/DialogManager.h"
#include "helper/Dialog/DialogManagerHolder.h"
#include "helper/Dialog/DriverDialogManager.h"
#include "helper/Dialog/ViewController.h"
#include "helper/PlayThrough/TalkbackController.h"
#include "helper/network/NetworkRemoteManager.h"
#include "helper/remote/RemoteControlManager.h"
#include "platform/appkit/Application.h"

namespace zelmar::helper {

// The helper's application delegate. When launching has finished it makes, in a fixed order,
// the dialog windows and the managers that do the helper's work, and keeps them for the life of
// the process; each manager follows the devices by itself. Nothing is shown by start-up. When the
// helper quits, every LED of the hardware remote goes dark and the remote's manager goes with it.
class FacetHelperAppDelegate : public appkit::ApplicationDelegate, public DialogManagerHolder {
public:
    FacetHelperAppDelegate() = default;

    void applicationDidFinishLaunching() override;
    void applicationWillTerminate() override;

    std::shared_ptr<DialogManager> dialogManager;
    std::shared_ptr<TalkbackController> talkBackController;
    std::shared_ptr<DriverDialogManager> driverDialogManager;
    std::shared_ptr<RemoteControlManager> hidDeviceManager;
    std::shared_ptr<ViewController> controller;
    std::shared_ptr<network::NetworkRemoteManager> networkRemoteManager;
    // Runs once start-up has made every manager.
    std::function<void()> afterLaunch;

    std::shared_ptr<DialogManager> heldDialogManager() const override { return dialogManager; }
};

}  // namespace zelmar::helper
