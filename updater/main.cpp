// Zelmar Firmware Updater: a window that finds the connected unit, shows its firmware versions
// beside the updater's and updates it; "--cli" works in the terminal instead.

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "updater/AppDelegate.h"
#include "emulator/EmbeddedEmulator.h"
#include "emulator/firmware/FirmwareUpdateEmulation.h"
#include "updater/UpdaterCommandLine.h"
#include "platform/foundation/Bundle.h"

namespace {

// Writes the window in the connect view and in the main view as PNGs into `folder`.
int writeSnapshots(updater::AppDelegate& delegate, const std::string& folder) {
    namespace fs = std::filesystem;
    auto& app = appkit::Application::shared();
    auto snap = [&](const std::string& name) {
        const fs::path scratch = fs::path(folder) / (".snapshot-" + name);
        auto files = app.snapshotWindows(scratch.string());
        std::error_code ec;
        if (files.empty()) return false;
        fs::rename(files.front(), fs::path(folder) / (name + ".png"), ec);
        fs::remove_all(scratch, ec);
        if (!ec) std::cout << (fs::path(folder) / (name + ".png")).string() << "\n";
        return !ec;
    };
    std::error_code ec;
    fs::create_directories(folder, ec);
    app.finishLaunching();
    delegate.goToView(updater::updaterViewType::askToConnectThunderboltViewType);
    bool ok = snap("ConnectThunderboltView");
    delegate.goToView(updater::updaterViewType::mainUpdaterViewType);
    ok = snap("MainUpdaterView") && ok;
    delegate.abortScanningForUnit();
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const auto& a : args)
        if (a == "--cli") return updater::runUpdaterCommandLine(std::move(args), std::cout, std::cerr);

    platform::Bundle::main().setInfo("com.zelmarworks.Zelmar-Thunderbolt-Firmware-Updater", "1.0.0",
                                     "Zelmar Firmware Updater");
    std::optional<std::string> snapshotFolder;
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--snapshot") {
            snapshotFolder = args[i + 1];
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
            break;
        }
    }
    std::string error;
    auto emulator = zelmar::emulator::startEmbeddedEmulator(args, &error);
    if (!emulator) {
        std::cerr << "zelmar-firmware-updater: " << error << "\n";
        return 64;
    }
    // With the emulated unit nobody pulls a cable: it goes away and comes back on its own.
    if (!zelmar::emulator::firmware::startAutoReplug(emulator.embedded().get(), 3.0, args, &error)) {
        std::cerr << "zelmar-firmware-updater: " << error << "\n";
        return 64;
    }

    updater::registerUpdaterInterfaceClasses();
    auto& engine = updater::FacetsFirmwareUpdateController::sharedController();
    auto delegate = std::make_shared<updater::AppDelegate>(engine, platform::RunLoop::main());
    engine.setApplicationDelegate(delegate);
    appkit::Application::shared().setDelegate(delegate);

    if (snapshotFolder) {
        if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return writeSnapshots(*delegate, *snapshotFolder);
    }
    std::vector<char*> rest{argv[0]};
    for (auto& a : args) rest.push_back(a.data());
    rest.push_back(nullptr);
    return appkit::Application::shared().run(static_cast<int>(rest.size() - 1), rest.data());
}
