// Facet Helper: the background program of the system. It asks and tells the user what the units
// and the driver need (default input and output, firmware mismatch, master unit missing, driver
// messages) and starts Zelmar Control when a unit asks for it.

#include <string>

#include "emulator/EmbeddedEmulator.h"
#include "helper/FacetHelperAppDelegate.h"
#include "helper/HelperRemote.h"
#include "helper/HelperSnapshot.h"
#include "helper/QuitOnSignal.h"
#include "platform/foundation/ProgramStart.h"

int main(int argc, char** argv) {
    platform::ProgramStart start({.name = "facet-helper",
                                  .bundleIdentifier = "com.zelmarworks.FacetHelper",
                                  .displayName = "Facet Helper",
                                  .synopsis = "facet-helper [--emulate UNITS | --emulator shared|embedded] [--snapshot DIR] "
                                              "[--remote emulated|hid] [--remote-trace] [--remote-script FILE]",
                                  .description = "The background program: tells the user what the units and the driver "
                                                 "need and starts\nZelmar Control when a unit asks for it.\n",
                                  .window = true,
                                  .units = true});
    zelmar::helper::HelperRemote remote;
    remote.addOptions(start);
    if (auto exit = start.parse(argc, argv)) return *exit;
    if (auto exit = remote.install(start)) return *exit;
    std::string error;
    auto emulator = zelmar::emulator::startEmbeddedEmulator(start, &error);
    if (!emulator) return start.fail(error);
    // The delegate lives until main returns (before the application object goes away).
    auto delegate = std::make_shared<zelmar::helper::FacetHelperAppDelegate>();
    appkit::Application::shared().setDelegate(delegate);
    delegate->afterLaunch = [&remote] { remote.started(); };
    zelmar::helper::QuitOnSignal quitOnSignal([] { appkit::Application::shared().terminate(); });
    if (auto folder = start.snapshotFolder())
        return zelmar::helper::writeHelperSnapshots(*delegate, emulator.embedded().get(), *folder);
    return appkit::Application::shared().run(start);
}
