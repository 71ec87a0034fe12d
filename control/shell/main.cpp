// Zelmar Control: the mixer, outputs, monitors and settings of the connected Facet and Chorale
// units, on the emulated audio server.

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "control/access/AudioDevices.h"
#include "control/access/ControllerAccessPoints.h"
#include "control/access/SnapshotAccessPoints.h"
#include "control/shell/AppDelegate.h"
#include "emulator/EmbeddedEmulator.h"
#include "platform/appkit/Application.h"
#include "platform/foundation/Bundle.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    platform::Bundle::main().setInfo("com.zelmarworks.ZelmarControl", "1.0.0", "Zelmar Control");
    std::string error;
    auto emulator = zelmar::emulator::startEmbeddedEmulator(args, &error);
    if (!emulator) {
        std::cerr << "zelmar-control: " << error << "\n";
        return 2;
    }
    zelmar::delegate = std::make_shared<zelmar::AppDelegate>();
    appkit::Application::shared().setDelegate(zelmar::delegate);
    std::vector<char*> rest{argv[0]};
    for (auto& a : args) rest.push_back(a.data());
    rest.push_back(nullptr);
    const int status = appkit::Application::shared().run(static_cast<int>(rest.size() - 1), rest.data());
    // The windows go before the application object they tell of their going.
    zelmar::devicesManager.reset();
    zelmar::viewController.reset();
    zelmar::snapshotManager.reset();
    zelmar::audioDevices.clear();
    appkit::Application::shared().setDelegate(nullptr);
    zelmar::delegate.reset();
    return status;
}
