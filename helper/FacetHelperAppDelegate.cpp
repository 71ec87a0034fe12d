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
    if (!hidDeviceManager) return;
    // Every LED of every remote off, and off for good: the run loop may still deliver a change
    // notice, a blink frame or the knob's timer before the process ends, and the manager would
    // light the remotes again. Letting it go closes the remotes and ends its timers and listeners.
    hidDeviceManager->sendMessage(std::vector<uint8_t>(64, 0));
    hidDeviceManager.reset();
}

}  // namespace zelmar::helper
