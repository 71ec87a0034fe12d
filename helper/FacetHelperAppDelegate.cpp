#include "helper/FacetHelperAppDelegate.h"

namespace zelmar::helper {

void FacetHelperAppDelegate::applicationDidFinishLaunching() {
    // The order matters: every manager sets the process-wide meters switch just before it makes
    // its own devices manager, and the last one made decides its value.
    // 1. The four dialog windows, hidden.
    controller = std::make_shared<ViewController>();
    // 2. The dialog manager (meters off).
    dialogManager = DialogManager::make(controller);
    // 3. The hardware-remote manager (meters off).
    hidDeviceManager = RemoteControlManager::make();
    // 4. The talkback controller (meters off), which hears of every device of every maker.
    talkBackController = TalkbackController::make();
    // 5. The driver-dialog manager (meters off), which hears of every device of every maker.
    driverDialogManager = DriverDialogManager::make();
    // 6. The network remote manager comes last (meters on).
    networkRemoteManager = network::NetworkRemoteManager::make();
    if (afterLaunch) afterLaunch();
}

void FacetHelperAppDelegate::applicationWillTerminate() {
    // Every LED of every remote off.
    if (hidDeviceManager) hidDeviceManager->sendMessage(std::vector<uint8_t>(64, 0));
}

}  // namespace zelmar::helper
