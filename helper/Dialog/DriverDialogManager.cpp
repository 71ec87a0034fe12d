#include "helper/Dialog/DriverDialogManager.h"

#include "helper/Dialog/DialogManager.h"
#include "helper/Dialog/DialogManagerHolder.h"
#include "helper/Dialog/WeakDevicesListener.h"
#include "platform/appkit/Application.h"

namespace zelmar::helper {

std::shared_ptr<DriverDialogManager> DriverDialogManager::make() {
    auto manager = std::shared_ptr<DriverDialogManager>(new DriverDialogManager());
    std::weak_ptr<devicesChangedListener> weak = manager;
    manager->audioDevicesManager = CoreAudioDevicesManager::make({std::make_shared<WeakDevicesListener>(weak)}, false);
    return manager;
}

void DriverDialogManager::devicesAdded(const DeviceList& added, const DeviceList& currentDeviceList) {
    audioDevices = currentDeviceList;
    std::weak_ptr<DriverDialogManager> weak = weak_from_this();
    for (const auto& device : added) {
        auto request = device->driverDialogBox();
        // The property's own listener keeps the value current; with reads from the device on
        // every access, the callback below would run again from inside its own read.
        request->alwaysUpdateFromHardware = false;
        // The callback is kept by the device's own property: it holds the device weakly, or the
        // two would keep each other alive.
        std::weak_ptr<AudioDevice> weakDevice = device;
        subscriptions_.add(request, "DriverDialogManager", [weak, weakDevice] {
            auto self = weak.lock();
            auto device = weakDevice.lock();
            if (self && device) self->processOneDriverDialog(device);
        });
        // A request already waiting when the device arrives is shown now.
        processOneDriverDialog(device);
    }
}

void DriverDialogManager::devicesRemoved(const DeviceList& removed, const DeviceList& currentDeviceList) {
    audioDevices = currentDeviceList;
    for (const auto& device : removed) device->driverDialogBox()->removeListener();
}

void DriverDialogManager::processOneDriverDialog(const std::shared_ptr<AudioDevice>& device) {
    if (!device->modelUID()->value()) return;
    const auto& request = device->driverDialogBox()->value();
    if (!request) return;
    const platform::PlistValue* message = request->find("messageText");
    const platform::PlistValue* alertStyle = request->find("alertStyle");
    const platform::PlistValue* dialogID = request->find("dialogID");
    // "infoText" is not shown; the style and the ID select nothing but must be numbers.
    if (!alertStyle || !alertStyle->isNumber()) return;
    if (!dialogID || !dialogID->isNumber()) return;
    // Only the helper's own delegate holds a dialog manager.
    auto delegate = std::dynamic_pointer_cast<DialogManagerHolder>(appkit::Application::shared().delegate());
    const auto dialogManager = delegate ? delegate->heldDialogManager() : nullptr;
    if (!dialogManager) return;
    if (message && message->string()) dialogManager->throwDriverDialog(*message->string());
}

}  // namespace zelmar::helper
