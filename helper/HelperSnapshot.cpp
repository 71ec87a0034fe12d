/*
 * Launches the helper without its event loop, fills the dialogs with texts for the first unit and
 * writes each window as a PNG. The run loop is driven by hand: once after launching, so that
 * device reports fill the dialog manager's list, and again after a driver request is posted. The
 * pictures are then taken from one table of windows and file names.
 */
#include "helper/HelperSnapshot.h"

#include <filesystem>
#include <iostream>

#include "helper/network/RemoteProxyServer.h"
#include "platform/foundation/ProcessTask.h"
#include "platform/runloop/RunLoop.h"

namespace zelmar::helper {

int writeHelperSnapshots(FacetHelperAppDelegate& delegate, emulator::Emulator* emulator, const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        std::cerr << "facet-helper: cannot make " << folder << ": " << ec.message() << "\n";
        return 1;
    }
    // The chain may reach its auto-launch step: record launches instead of starting programs.
    platform::RecordingTaskRunner recorder;
    // In force before launching and until this function returns, so launches asked for while the
    // loop runs are recorded too.
    platform::ScopedTaskRunner noLaunches(recorder);
    appkit::Application::shared().finishLaunching();
    auto& loop = platform::RunLoop::main();
    loop.runUntilIdle();

    auto& manager = *delegate.dialogManager;
    auto& windows = *delegate.controller;
    std::shared_ptr<AudioDevice> first = manager.deviceList.empty() ? nullptr : manager.deviceList.front();
    if (first) {
        // The default-device question names the whole device, so a sub-device gives way to its
        // parent, while the firmware warning names the unit itself. If the parent or its name is
        // absent, the unit's friendly name stands in.
        auto unit = std::dynamic_pointer_cast<AudioSubDevice>(first);
        auto parent = unit ? unit->parentDevice() : first;
        const auto name = parent ? parent->name()->value() : std::nullopt;
        windows.defaultIODialogWindow->dialogView->textLabel->setStringValue(
            DialogManager::defaultIOQuestion(name.value_or(first->friendlyName(true))));
        windows.firmwareWindow->dialogView->textLabel->setStringValue(
            DialogManager::firmwareWarning(first->friendlyName(true)));
    } else {
        std::cerr << "facet-helper: no unit connected; the dialogs keep their empty texts\n";
    }
    // A request of the plug-in, as the driver-dialog manager shows it.
    if (emulator && !emulator->systemDevices().empty()) {
        // The request takes the real path: the device's property changes, the driver-dialog
        // manager reads it and hands the text to the dialog manager. That needs the loop to run;
        // without an emulated device the text goes to the dialog manager directly.
        emulator->postDriverDialog(emulator->systemDevices().front(),
                                   "The sample rate of the system was changed to 48 kHz.", 0, 1);
        loop.runUntilIdle();
    } else {
        manager.throwDriverDialog("The sample rate of the system was changed to 48 kHz.");
    }

    // The table holds shared pointers, which keeps the permission window, made just for this,
    // alive until its picture is written.
    const std::pair<std::shared_ptr<DialogWindow>, const char*> shots[] = {
        {windows.defaultIODialogWindow, "DefaultIODialog.png"},
        {windows.firmwareWindow, "FirmwareDialog.png"},
        {windows.noMasterWindow, "NoMasterDialog.png"},
        {windows.driverDialogWindow, "DriverDialog.png"},
        // The network remote's question about a client.
        {network::RemoteProxyServer::makePermissionWindow("Studio iPad"), "RemoteConnectionDialog.png"},
    };
    // One window at a time, as each would be seen.
    for (const auto& [window, file] : shots) window->orderOut();
    bool ok = true;
    for (const auto& [window, file] : shots) {
        // Not show(), which could move the window clear of other dialogs or take the keyboard.
        window->setIsVisible(true);
        const std::string path = (fs::path(folder) / file).string();
        if (window->writePNG(path)) {
            std::cout << path << "\n";
        } else {
            std::cerr << "facet-helper: cannot write " << path << "\n";
            // One failed file does not stop the rest; it only turns the exit status to 1.
            ok = false;
        }
        window->orderOut();
    }
    return ok ? 0 : 1;
}

}  // namespace zelmar::helper
