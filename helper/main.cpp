// Facet Helper: the background program of the system. It asks and tells the user what the units
// and the driver need (default input and output, firmware mismatch, master unit missing, driver
// messages) and starts Zelmar Control when a unit asks for it.

#include <memory>
#include <string>

#include "emulator/EmbeddedEmulator.h"
#include "helper/FacetHelperAppDelegate.h"
#include "helper/HelperRemote.h"
#include "helper/HelperSnapshot.h"
#include "helper/network/NetworkRemoteManager.h"
#include "platform/foundation/ProgramStart.h"
#include "platform/net/NetService.h"

int main(int argc, char** argv) {
    platform::ProgramStart start(
        {.name = "facet-helper",
         .bundleIdentifier = "com.zelmarworks.FacetHelper",
         .displayName = "Facet Helper",
         .synopsis = "facet-helper [--emulate UNITS | --emulator shared|embedded] [--snapshot DIR] [--network-loopback] [--at-login] "
                     "[--remote emulated|hid] [--remote-trace] [--remote-script FILE]",
         .description = "The background program: tells the user what the units and the driver need and starts\n"
                        "Zelmar Control when a unit asks for it.\n",
         .window = true,
         .units = true,
         .verboseSwitch = true});
    bool networkLoopback = false;
    start.flag("--network-loopback", "the network remote on 127.0.0.1, published only to a recorder (tests, demonstrations)",
               &networkLoopback);
    bool atLogin = false;
    start.flag("--at-login",
               "started by the desktop at login (the autostart entry): nothing of the helper takes the keyboard or\n"
               "the top from the program the user types in",
               &atLogin);
    zelmar::helper::HelperRemote remote;
    remote.addOptions(start);
    if (auto exit = start.parse(argc, argv)) return *exit;
    if (auto exit = remote.install(start)) return *exit;
    std::string error;
    auto emulator = zelmar::emulator::startEmbeddedEmulator(start, &error);
    if (!emulator) return start.fail(error);
    platform::RecordingNetServicePublisher recordingPublisher;
    if (networkLoopback || start.snapshotFolder()) {
        zelmar::network::NetworkRemoteManager::listenOnLoopbackOnly = true;
        platform::NetServicePublisher::setCurrent(&recordingPublisher);
    }
    // The delegate lives until main returns (before the application object goes away).
    auto delegate = std::make_shared<zelmar::helper::FacetHelperAppDelegate>();
    appkit::Application::shared().setDelegate(delegate);
    appkit::Application::shared().setStartedByUser(!atLogin);
    delegate->afterLaunch = [&remote] { remote.started(); };
    if (auto folder = start.snapshotFolder())
        return zelmar::helper::writeHelperSnapshots(*delegate, emulator.embedded().get(), *folder);
    return appkit::Application::shared().run(start);
}
