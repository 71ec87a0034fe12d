// Facet Helper: the background program of the system. It asks and tells the user what the units
// and the driver need (default input and output, firmware mismatch, master unit missing, driver
// messages) and starts Zelmar Control when a unit asks for it.

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "emulator/EmbeddedEmulator.h"
#include "helper/FacetHelperAppDelegate.h"
#include "helper/HelperSnapshot.h"
#include "platform/foundation/Bundle.h"
#include "platform/net/NetService.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    platform::Bundle::main().setInfo("com.zelmarworks.FacetHelper", "1.0.0", "Facet Helper");
    std::optional<std::string> snapshotFolder;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--snapshot") continue;
        if (i + 1 >= args.size()) {
            std::cerr << "facet-helper: --snapshot needs a folder\n";
            return 2;
        }
        snapshotFolder = args[i + 1];
        args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
        break;
    }
    // The network remote on 127.0.0.1, published only to a recorder: for tests and demonstrations.
    bool networkLoopback = false;
    if (auto flag = std::find(args.begin(), args.end(), "--network-loopback"); flag != args.end()) {
        networkLoopback = true;
        args.erase(flag);
    }
    const char* usage =
        "usage: facet-helper [--emulate UNITS | --emulator shared|embedded] [--snapshot DIR] [--network-loopback]\n";
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << usage;
        return 0;
    }
    std::string error;
    auto emulator = zelmar::emulator::startEmbeddedEmulator(args, &error);
    if (!emulator) {
        std::cerr << "facet-helper: " << error << "\n" << usage;
        return 2;
    }
    // The helper takes no other arguments.
    if (!args.empty()) {
        std::cerr << "facet-helper: unknown argument \"" << args[0] << "\"\n" << usage;
        return 2;
    }
    platform::RecordingNetServicePublisher recordingPublisher;
    if (networkLoopback || snapshotFolder) {
        zelmar::network::NetworkRemoteManager::listenOnLoopbackOnly = true;
        platform::NetServicePublisher::setCurrent(&recordingPublisher);
    }
    // The delegate lives until main returns (before the application object goes away).
    auto delegate = std::make_shared<zelmar::helper::FacetHelperAppDelegate>();
    appkit::Application::shared().setDelegate(delegate);
    if (snapshotFolder) {
        if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return zelmar::helper::writeHelperSnapshots(*delegate, emulator.embedded().get(), *snapshotFolder);
    }
    std::vector<char*> rest{argv[0]};
    for (auto& a : args) rest.push_back(a.data());
    rest.push_back(nullptr);
    return appkit::Application::shared().run(static_cast<int>(rest.size() - 1), rest.data());
}
